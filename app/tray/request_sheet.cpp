// The request sheet: its rules over one cart (lines, worth, expiry, send) and its body, drawn again
// on every change of the cart, of the prices and at each countdown tick.
#include "app/tray/request_overlay.h"

#include "app/binders/ops/binder_prices.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/timer_source.h"
#include "app/share/binder_share.h"
#include "app/share/share_countdown.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/kit/toasts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace request_overlay {

// Matches the exact lowercase words; any other finish, the empty one included, reads Non-foil, so
// a new finish needs its own branch here.
QString finishWord(const QString &finish)
{
    if (finish == u"foil"_s)
        return u"Foil"_s;
    if (finish == u"etched"_s)
        return u"Etched"_s;
    return u"Non-foil"_s;
}

}  // namespace request_overlay

namespace {

QString dollars(double amount)
{
    return u"$"_s + QString::number(amount, 'f', 2);
}

}  // namespace

// ---- state ----

RequestSheetState::RequestSheetState(std::shared_ptr<RequestCart> cart, TimerSource &timers, Sender sender)
    : _cart(std::move(cart))
    , _timers(timers)
    , _sender(std::move(sender))
{
}

// A send() may still be suspended when the sheet closes. It holds its own reference to this flag,
// and reads it on waking to learn that the members are gone.
RequestSheetState::~RequestSheetState()
{
    *_alive = false;
    // Zero means no tick is armed. A pending one must be cancelled, because its callback captures
    // this object.
    if (_expiryTimer)
        _timers.cancel(_expiryTimer);
}

QString RequestSheetState::subtitle() const
{
    return _cart->copy()->name + u"  ·  "_s + plural::countNoun(_cart->count(), u"card"_s);
}

// Builds a fresh snapshot from the cart on each call, so a tile goes stale with the next cart or
// price change and must be asked for again.
std::vector<RequestSheetState::Tile> RequestSheetState::tiles() const
{
    std::vector<Tile> out;
    for (const RequestCart::Line &line : _cart->lines()) {
        Tile t;
        const SharedRow &row = line.row;
        t.key = row.key();
        t.name = row.name;
        t.meta = row.setName + u" · #"_s + row.cn + u" · "_s + request_overlay::finishWord(row.finish)
            + RequestCart::kindWords(row);
        t.qty = line.qty;
        const std::optional<double> unit = _cart->unitPrice(row);
        // The price is the whole line's: two copies at 1.50 show $3.00. A row without a price
        // shows a dash, not $0.00.
        t.priceText = unit ? dollars(*unit * double(line.qty)) : u"—"_s;
        // At or above, so a line already holding more than its cap counts as capped too.
        t.atCap = line.qty >= _cart->capOf(t.key);
        t.minusEnabled = !sending;
        t.plusEnabled = !sending && !t.atCap;
        t.image = row.img ? binder_share::sharedImageUrl(*row.img) : std::nullopt;
        t.set = row.set;
        t.cn = row.cn;
        out.push_back(std::move(t));
    }
    return out;
}

// The headline gets both facts besides the total: whether any line has a price and whether any
// lacks one. That tells a partly priced cart from one with no prices at all.
QString RequestSheetState::worth() const
{
    bool anyPriced = false;
    for (const RequestCart::Line &line : _cart->lines())
        anyPriced = anyPriced || _cart->unitPrice(line.row).has_value();
    return theme::tdMoneyHeadline(anyPriced, _cart->anyUnpriced(), _cart->total());
}

bool RequestSheetState::expired() const
{
    const SharedCopyPtr &copy = _cart->copy();
    // A permanent share never expires, whatever its expires field holds. For the others the
    // boundary is inclusive: the share is over at the very millisecond of expires.
    return !copy->permanent && share_countdown::shareNowMs() >= copy->expires;
}

bool RequestSheetState::stopped() const
{
    return _cart->copy()->stopped;
}

// The one rule for sending: the button's look and the click in _send() both ask it, so a new
// condition belongs here.
bool RequestSheetState::canSend() const
{
    return !sending && !expired() && !stopped() && !_cart->lines().empty();
}

void RequestSheetState::minus(const QString &key)
{
    if (sending)
        return;
    // There is no floor at one copy: from a quantity of 1 this asks the cart for 0.
    _cart->setQty(key, _cart->qtyOf(key) - 1);
}

void RequestSheetState::plus(const QString &key)
{
    const qint64 qty = _cart->qtyOf(key);
    // With a cap of 2, a press at 1 goes on to 2 and the next press changes nothing. The check
    // stands here as well as on the button, so the rule holds for any caller.
    if (sending || qty >= _cart->capOf(key))
        return;
    _cart->setQty(key, qty + 1);
}

// Keeps a single callback and starts the countdown. Call it once per state: arming again
// overwrites the id of a tick still pending, which the destructor could then no longer cancel.
void RequestSheetState::watchExpiry(std::function<void()> changed)
{
    _changed = std::move(changed);
    _scheduleExpiry();
}

// A chain of single ticks: each one reports and then arms the next from the time left at that
// moment, so the delays follow the clock and do not add up drift.
void RequestSheetState::_scheduleExpiry()
{
    // Cleared before the early return, so an expired share leaves no old id behind for the
    // destructor.
    _expiryTimer = 0;
    const qint64 left = _cart->copy()->expires - share_countdown::shareNowMs();
    // Once expired, nothing is left to count down to.
    if (left <= 0)
        return;
    _expiryTimer = _timers.start(share_countdown::nextShareTick(left), [this] {
        _expiryTimer = 0;
        // Reports before rescheduling, so a tick past the expiry still gets the expired state
        // drawn before the chain ends. The callback must not destroy this object, which is used
        // again right after it.
        if (_changed)
            _changed();
        _scheduleExpiry();
    });
}

// Runs at once up to its first suspension, as QCoro tasks do, so sending is already true when the
// caller gets the task. The texts are taken by value to outlive the caller's strings.
QCoro::Task<RequestSheetState::Sent> RequestSheetState::send(QString name, QString note)
{
    sending = true;
    error.reset();
    // These copies live in the coroutine's frame. After the wait this object may be destroyed, so
    // nothing up to the alive check may read a member.
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<RequestCart> cart = _cart;
    const Sender sender = _sender;
    // Both outcomes are only noted in locals inside the try and reach the members after the alive
    // check.
    std::optional<ShareError> failed;
    bool threw = false;
    try {
        // An empty sender means the cart sends the request itself. Trimming turns "  Ann  " into
        // "Ann" and a text of blanks alone into an empty one.
        auto call = sender ? sender(name.trimmed(), note.trimmed()) : cart->send(name.trimmed(), note.trimmed());
        const ShareResult<ShareDone> sent = co_await std::move(call);
        if (!sent.ok())
            failed = sent.error;
    } catch (const std::exception &e) {
        // Goes through the local cart, since this can run after the sheet has closed.
        Diag::log(u"shared: the request to "_s + cart->copy()->code + u" failed: "_s + QString::fromUtf8(e.what()));
        threw = true;
    } catch (...) {
        Diag::log(u"shared: the request to "_s + cart->copy()->code + u" failed"_s);
        threw = true;
    }
    // Must stay ahead of every write below: sending and error belong to an object that may no
    // longer exist.
    if (!*alive)
        co_return Sent::gone;
    sending = false;
    if (threw) {
        // An exception shows a fixed line, its details going to the log only; a refusal shows the
        // message that came with it.
        error = request_overlay::kSendFailed;
        co_return Sent::failed;
    }
    if (failed) {
        error = failed->message;
        co_return Sent::failed;
    }
    co_return Sent::sent;
}

// ---- the sheet's body ----

namespace {

// The body in three parts: a top and a bottom that are emptied and refilled on each rebuild, and
// between them the two text fields, which are made once.
class RequestSheetBody final : public QWidget {
public:
    RequestSheetBody(std::shared_ptr<RequestCart> cart, QPointer<QWidget> toastOn, KitModal &sheet)
        : _state(std::move(cart), RequestOverlay::timers())
        , _toastOn(std::move(toastOn))
        , _sheet(&sheet)
    {
        setObjectName(u"request-sheet"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        _top = new QWidget(this);
        _topColumn = new QVBoxLayout(_top);
        _topColumn->setContentsMargins(0, 0, 0, 0);
        _topColumn->setSpacing(6);
        column->addWidget(_top);

        // The fields live across the rebuilds, so what is typed stays.
        _name = new QLineEdit(this);
        _name->setObjectName(u"request-name"_s);
        _name->setPlaceholderText(u"Your name (optional)"_s);
        _name->setAccessibleName(u"Your name (optional)"_s);
        column->addWidget(_name);
        _note = new QPlainTextEdit(this);
        _note->setObjectName(u"request-note"_s);
        _note->setPlaceholderText(u"Note (optional)"_s);
        _note->setAccessibleName(u"Note (optional)"_s);
        // Tab moves on to the next control instead of typing a tab into the note.
        _note->setTabChangesFocus(true);
        const int line = _note->fontMetrics().lineSpacing();
        // Room for two lines of text plus the document's margin and the frame, above and below.
        // With a line of 16, a margin of 4 and a frame of 1 that is 32 + 8 + 2 = 42.
        _note->setFixedHeight(2 * line + 2 * int(_note->document()->documentMargin()) + 2 * _note->frameWidth());
        column->addWidget(_note);
        // The hairline is written with its alpha; the plain name() of the ink colour leaves alpha
        // out.
        const QString field = u"border: 1px solid %1; border-radius: 8px; padding: 4px 6px; color: %2;"_s.arg(
            kit::kHairline.name(QColor::HexArgb), kit::kInk.name());
        _name->setStyleSheet(field);
        _note->setStyleSheet(field);

        _bottom = new QWidget(this);
        _bottomColumn = new QVBoxLayout(_bottom);
        _bottomColumn->setContentsMargins(0, 4, 0, 0);
        column->addWidget(_bottom);

        // The listeners capture this and call rebuild(), so they are added once both columns
        // exist, and the destructor has to remove them.
        _cartListener = _state.cart()->addListener([this] { rebuild(); });
        _priceListener = BinderPrices::addListener([this] { rebuild(); });
        _state.watchExpiry([this] { rebuild(); });
        // None of the three registrations above is relied on to draw, so the first drawing is
        // asked for here.
        rebuild();
    }
    ~RequestSheetBody() override
    {
        // Members are still alive in the destructor's body, so the cart can be reached through
        // _state. The countdown needs no line here: the state cancels it itself.
        _state.cart()->removeListener(_cartListener);
        BinderPrices::removeListener(_priceListener);
    }
    Q_DISABLE_COPY_MOVE(RequestSheetBody)

    void rebuild()
    {
        clear(_topColumn);
        clear(_bottomColumn);
        auto *title = collection_views::plainLabel(u"Your request"_s, kit::headline(), kit::kInk, _top);
        title->setObjectName(u"request-title"_s);
        _topColumn->addWidget(title);
        // The share's name is the sharer's text: never read as markup.
        auto *subtitle = collection_views::plainLabel(_state.subtitle(), kit::body(), kit::kInk55, _top);
        subtitle->setObjectName(u"request-subtitle"_s);
        _topColumn->addWidget(subtitle);

        const std::vector<RequestSheetState::Tile> tiles = _state.tiles();
        // An empty cart still gets its worth row and send button; canSend() keeps the button off.
        if (tiles.empty()) {
            auto *none = collection_views::plainLabel(u"Nothing asked for yet."_s, kit::body(), kit::kInk55, _top);
            none->setObjectName(u"request-empty"_s);
            _topColumn->addWidget(none);
        }
        for (const RequestSheetState::Tile &tile : tiles)
            _topColumn->addWidget(_tileWidget(tile));

        auto *rule = new QFrame(_top);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(u"color: %1;"_s.arg(kit::kHairline.name(QColor::HexArgb)));
        _topColumn->addWidget(rule);
        auto *worthRow = new QHBoxLayout;
        worthRow->addWidget(collection_views::plainLabel(u"Worth"_s, kit::body(), kit::kInk55, _top));
        auto *worth = collection_views::plainLabel(_state.worth(), kit::headline(), kit::kInk, _top);
        worth->setObjectName(u"request-worth"_s);
        worthRow->addWidget(worth);
        worthRow->addWidget(collection_views::plainLabel(u"at current prices"_s, kit::caption(), kit::kInk55, _top));
        worthRow->addStretch(1);
        _topColumn->addLayout(worthRow);

        // The warnings are independent, so an expired share that was also stopped and has refused
        // a send shows all three lines.
        const auto warning = [this](const QString &key, const QString &text) {
            QLabel *line = kit::textLabel(text, kit::body(), kit::kDanger);
            line->setObjectName(key);
            _topColumn->addWidget(line);
        };
        if (_state.expired())
            warning(u"request-expired"_s, request_overlay::kExpiredLine);
        if (_state.stopped())
            warning(u"request-stopped"_s, request_overlay::kStoppedLine);
        // The error may be the service's text: plain, like every outside text.
        if (_state.error)
            warning(u"request-error"_s, *_state.error);

        auto *send = new TdButton(
            u"Send request"_s, _state.canSend() ? std::function<void()>([this] { _send(); }) : std::function<void()>());
        send->setObjectName(u"request-send"_s);
        send->setEnabled(_state.canSend());
        _bottomColumn->addWidget(send);
        // A turn later: the new rows show (and count in the layouts) once the event loop has run.
        QTimer::singleShot(0, this, [this] { _fit(); });
    }

    RequestSheetState &state() { return _state; }

private:
    // Empties a layout together with the widgets in it, going into nested layouts such as the
    // worth row, whose labels belong to the panel and would otherwise stay on it.
    static void clear(QLayout *layout)
    {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                // Deletion waits for the event loop, so the old widget is hidden now to keep it
                // from showing beside its replacement.
                w->hide();
                // Deferred because a rebuild can start inside a click on one of these buttons:
                // plus changes the cart, the cart calls its listener, and the button is still
                // handling its click.
                w->deleteLater();
            }
            if (QLayout *inner = item->layout())
                clear(inner);
            // takeAt() hands the item over to us. For a nested layout the item is the layout
            // itself, emptied just above.
            delete item;
        }
    }

    // The sheet grows with its lines and warnings (scrolling past the kit's height), so the send button
    // never hides under the fold of a sheet sized for what it showed when it opened.
    void _fit()
    {
        QScrollArea *scroll = nullptr;
        for (QWidget *up = parentWidget(); up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QScrollArea *>(up);
        // Not yet in the sheet while it is first built: the sheet fits it when it opens.
        if (!scroll || !scroll->widget())
            return;
        // Content 300 high gets a minimum of 300; content 700 high gets 480 and scrolls.
        scroll->setMinimumHeight(std::min(scroll->widget()->sizeHint().height(), 480));
        if (_sheet)
            _sheet->refit();
    }

    QWidget *_tileWidget(const RequestSheetState::Tile &tile)
    {
        auto *row = new QWidget(_top);
        row->setObjectName(u"request-line"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        line->addWidget(new TdCardThumb(tile.image, tile.set, tile.cn, 40, 56, row));
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        auto *name = collection_views::plainLabel(tile.name, kit::rowTitle(), kit::kInk, row);
        name->setObjectName(u"request-line-name"_s);
        words->addWidget(name);
        auto *meta = collection_views::plainLabel(tile.meta, kit::caption(), kit::kInk55, row);
        meta->setObjectName(u"request-line-meta"_s);
        words->addWidget(meta);
        line->addLayout(words, 1);

        // The buttons capture a copy of the key, because the tile belongs to a vector that ends
        // with rebuild().
        const QString key = tile.key;
        auto *minus = new TdPlateButton(
            u"remove"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, false, false, [this, key] { _state.minus(key); },
            u"One fewer"_s, u"One fewer "_s + tile.name, row);
        minus->setObjectName(u"request-minus"_s);
        minus->setEnabled(tile.minusEnabled);
        line->addWidget(minus);
        auto *qty = collection_views::plainLabel(QString::number(tile.qty), kit::rowTitle(), kit::kInk, row);
        qty->setObjectName(u"request-line-qty"_s);
        line->addWidget(qty);
        // Dimmer once the share offers no more copies.
        auto *plus = new TdPlateButton(
            u"add"_s, {}, TdPlateTone::plain, 32, 18, tile.atCap ? std::optional<QColor>(kit::kInk42) : std::nullopt,
            false, false, [this, key] { _state.plus(key); }, u"One more"_s, u"One more "_s + tile.name, row);
        plus->setObjectName(u"request-plus"_s);
        plus->setEnabled(tile.plusEnabled);
        line->addWidget(plus);
        auto *price = collection_views::plainLabel(tile.priceText, kit::rowTitle(), kit::kInk, row);
        price->setObjectName(u"request-line-price"_s);
        // A common minimum width with right alignment lines up short prices such as $3.00 and
        // $12.50 from row to row.
        price->setMinimumWidth(56);
        price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(price);
        return row;
    }

    void _send()
    {
        // Asked again at the click: the share may have run out since the button was last drawn,
        // between two ticks.
        if (!_state.canSend())
            return;
        const QString name = _name->text();
        const QString note = _note->toPlainText();
        auto sending = _state.send(name, note);
        // Comes after send() has set sending, so the buttons are drawn disabled, and before the
        // wait, since a finished send may close the sheet.
        rebuild();
        // Everything is passed as a parameter and nothing captured: the parameters live in the
        // coroutine's frame, while the lambda itself is gone at the end of this statement.
        [](QPointer<RequestSheetBody> self, QCoro::Task<RequestSheetState::Sent> sending) -> Detached {
            const RequestSheetState::Sent sent = co_await std::move(sending);
            // A sheet closed meanwhile ends quietly.
            if (sent == RequestSheetState::Sent::gone || !self)
                co_return;
            if (sent == RequestSheetState::Sent::failed) {
                // Shows the error and turns the buttons back on; name and note keep their text for
                // another try.
                self->rebuild();
                co_return;
            }
            // Copied out first, because finishing the sheet may destroy the body. After that call
            // self is not touched again.
            const QPointer<QWidget> toastOn = self->_toastOn;
            if (self->_sheet)
                self->_sheet->finish(QVariant(true));
            if (toastOn)
                theme::tdToastOver(toastOn.data(), u"Request sent"_s);
        }(QPointer<RequestSheetBody>(this), std::move(sending));
    }

    RequestSheetState _state;
    // The window and the sheet are not owned here and may go first, so both are tested before use.
    QPointer<QWidget> _toastOn;
    QPointer<KitModal> _sheet;
    QWidget *_top = nullptr;
    QVBoxLayout *_topColumn = nullptr;
    QWidget *_bottom = nullptr;
    QVBoxLayout *_bottomColumn = nullptr;
    QLineEdit *_name = nullptr;
    QPlainTextEdit *_note = nullptr;
    qint64 _cartListener = 0;
    qint64 _priceListener = 0;
};

}  // namespace

namespace request_overlay {

// Completes when the sheet closes and drops its result, so the caller does not learn whether a
// request was sent. A null context or cart shows nothing.
QCoro::Task<void> showRequestSheet(QWidget *context, std::shared_ptr<RequestCart> cart)
{
    if (!context || !cart)
        co_return;
    // The toast goes over the window, which stays when the sheet closes; the guarded pointer
    // covers a window closed in the meantime.
    QPointer<QWidget> toastOn(context->window());
    // Capturing the cart by value keeps it alive until the body has taken its own share of it.
    auto showing
        = theme::showTdSheet([cart, toastOn](KitModal &sheet,
                                 QVBoxLayout &body) { body.addWidget(new RequestSheetBody(cart, toastOn, sheet)); },
            context);
    co_await std::move(showing);
}

}  // namespace request_overlay

}  // namespace tandrel
