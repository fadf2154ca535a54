/*
 * Shows the binders as a searchable list under a value head, and opens one either in a pane beside
 * the list or as a page over the window, depending on the width. The state object holds the query,
 * the open binder, the shares and the listeners and runs each action; the widget holds what is
 * drawn. Changes end in rebuild(), which goes through head, body and pane and redoes only what
 * differs. Cards are made when their places scroll into view. Waiting tasks guard the screen with
 * a QPointer, since the tab may close meanwhile.
 */
#include "app/collection/tab/collection_screen.h"
#include "app/collection/page/binder_add_page.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/rules/collection_lines.h"
#include "app/binders/rules/shared_add_rules.h"
#include "app/collection/page/binder_dialogs.h"
#include "app/collection/page/binder_screen.h"
#include "app/collection/tab/binder_drag_list.h"
#include "app/collection/tab/binder_merge.h"
#include "app/collection/tab/collection_views.h"
#include "app/collection/tab/shared_add.h"
#include "app/diag/diag.h"
#include "app/index/search_core.h"
#include "app/market/prices/your_value_view.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/share/share_screen_rules.h"
#include "app/sharing/share_label.h"
#include "app/sharing/shared_binders_screen.h"
#include "app/shell/coach/coach_marks_model.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tours.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/desktop/import_door.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/source_badge.h"
#include "app/shell/window/tandrel_shell.h"
#include "app/stream/rips/binder_roi.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <unordered_map>
#include <unordered_set>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

const QColor kSourceBlue = kit::argb(0xFF5AA9FF);

// A zero-width break after every hyphen, so hyphenated names wrap there.
QString breakAfterHyphens(QString name)
{
    // The hyphen itself stays and the break comes after it, so a wrapped line ends with the
    // hyphen. A name without one comes back unchanged.
    return name.replace(u"-"_s, u"-\u200B"_s);
}

// A card's box: a rounded fill with a 1 px border, painted here (a style sheet per card costs a style
// of its own per widget).
class RoundBox final : public QFrame {
public:
    RoundBox(QColor fill, QColor border, double radius, QWidget *parent = nullptr)
        : QFrame(parent)
        , _fill(fill)
        , _border(border)
        , _radius(radius)
    {
    }
    // The card as a merge target: tinted green (ok) or red (blocked); none gives its own look back.
    void setHover(BinderMergeHover hover)
    {
        if (hover == _hover)
            return;
        // The card's own colours are saved only on leaving the resting state. When the hover goes
        // straight from ok to blocked the current colours are already tinted, and saving those
        // would leave the tint on the card after the drag.
        if (_hover == BinderMergeHover::none) {
            _restFill = _fill;
            _restBorder = _border;
        }
        _hover = hover;
        if (hover == BinderMergeHover::none) {
            _fill = _restFill;
            _border = _restBorder;
        } else {
            const QColor tint = hover == BinderMergeHover::ok ? kit::kOk : kit::kDanger;
            // The border takes the full tint, the fill only 18 parts in 100 of it over the resting
            // colour. A channel at 0.2 under a tint of 1.0 becomes 0.164 + 0.18 = 0.344. Mixing
            // from the resting fill keeps the colour from growing stronger with each change of
            // hover.
            _border = tint;
            _fill = QColor::fromRgbF(_restFill.redF() * 0.82 + tint.redF() * 0.18,
                _restFill.greenF() * 0.82 + tint.greenF() * 0.18, _restFill.blueF() * 0.82 + tint.blueF() * 0.18);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cards of a list share a few sizes and looks: each is drawn once and kept (an antialiased
        // outline costs far more than its copy, and a list paints a dozen cards at a time).
        const qreal ratio = devicePixelRatioF();
        // The key names everything the drawing depends on: size, pixel ratio, both colours and the
        // radius. A new painted property has to join it, or cards that differ in it would share
        // one picture.
        const QString key = u"td-round-box:%1x%2@%3:%4:%5:%6"_s.arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(_fill.rgba(), 0, 16)
                                .arg(_border.rgba(), 0, 16)
                                .arg(_radius);
        QPixmap box;
        if (!QPixmapCache::find(key, &box)) {
            // The picture is made in device pixels and told its ratio, so the outline stays sharp
            // on a scaled screen: a card of 300 × 80 at ratio 2 gets a picture of 600 × 160.
            box = QPixmap((QSizeF(size()) * ratio).toSize());
            box.setDevicePixelRatio(ratio);
            box.fill(Qt::transparent);
            QPainter p(&box);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(_border, 1));
            p.setBrush(_fill);
            // The inset of half a pixel puts the whole 1 px line inside the box; without it the
            // outer half of the line would be cut off.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
            p.end();
            QPixmapCache::insert(key, box);
        }
        QPainter(this).drawPixmap(0, 0, box);
    }

private:
    QColor _fill;
    QColor _border;
    double _radius;
    BinderMergeHover _hover = BinderMergeHover::none;
    QColor _restFill;
    QColor _restBorder;
};

// A frame that runs its action on a click anywhere in it.
class TapCard final : public QFrame {
public:
    TapCard(std::function<void()> onTap, QWidget *parent = nullptr)
        : QFrame(parent)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the release and only inside the frame, so a press can still be taken back by moving
    // off the card before letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            // A copy of the action is run, because the tap may rebuild the list and delete this
            // card together with the function it holds. Nothing here may touch the card after the
            // call.
            const auto tap = _onTap;
            tap();
        }
    }

private:
    std::function<void()> _onTap;
};

// The grab bar at a binder row's left: 72 × 72 with three short bars; a hold on it lifts the binder.
class BinderGrabBar final : public QWidget {
public:
    explicit BinderGrabBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(binder_drag::kGrabBar, binder_drag::kGrabBar);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Three bars of 2 px with 3 px between them are 12 px high, so in a bar of 72 the first
        // starts at 30 and the others at 35 and 40. Across, 14 px are centred from 29.
        const double left = (width() - 14) / 2.0;
        const double top = (height() - (3 * 2 + 2 * 3)) / 2.0;
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRectF(left, top + i * 5, 14, 2), kit::kInk42);
    }
};

// A binder card's place in the list: the card itself is made once the place scrolls into view, so
// a list of hundreds of binders builds only the cards that show. A card once made is kept under the
// facts it shows: a rebuild makes it again only when they change, and a new list that shows the same
// binder keeps it.
class CardSlot final : public QWidget {
public:
    // `make` makes the card, as the list's first card or not.
    CardSlot(std::shared_ptr<Binder> binder, std::function<QWidget *(bool first)> make, int estimate, QWidget *parent)
        : QWidget(parent)
        , _binder(std::move(binder))
        , _make(std::move(make))
    {
        setObjectName(u"binder-slot"_s);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        // Until the card exists the place takes an estimated height, which keeps the scroll range
        // and the places below roughly where they will be. fill() drops it so that the card's own
        // height counts.
        setMinimumHeight(estimate);
    }
    const std::shared_ptr<Binder> &binder() const { return _binder; }
    bool filled() const { return _card != nullptr; }
    QWidget *card() const { return _card; }
    // The facts the card was made from (empty before it is made).
    const QString &facts() const { return _facts; }
    // A place that has a card is left as it is, whatever the facts; changing a card goes through
    // remake(), which empties the place first.
    void fill(const QString &facts, bool first)
    {
        if (_card)
            return;
        _card = _make(first);
        _facts = facts;
        _column->addWidget(_card);
        // Shown now, not at the layout's next turn: the tour looks for the first card at once.
        _card->show();
        setMinimumHeight(0);
    }
    // The card is deleted (at once: a search for the card's name must not find the old one); the place
    // waits to be filled again.
    void empty(int estimate)
    {
        if (_card) {
            _column->removeWidget(_card);
            // The pointer is cleared before the delete begins, so filled() already says no to
            // anything that asks while the card is going.
            delete std::exchange(_card, nullptr);
            _facts.clear();
        }
        setMinimumHeight(estimate);
    }
    // The card is made again now if it was made, else waits to be filled.
    void remake(const QString &facts, bool first, int estimate)
    {
        if (!_card) {
            setMinimumHeight(estimate);
            return;
        }
        // The card has to go first, since fill() does nothing on a filled place. The estimate
        // holds the height for the moment between the two.
        empty(estimate);
        fill(facts, first);
    }

private:
    std::shared_ptr<Binder> _binder;
    std::function<QWidget *(bool first)> _make;
    QVBoxLayout *_column;
    QWidget *_card = nullptr;
    QString _facts;
};

// Holds a column's layout while its rows are shown, hidden or filled, then lays it out once: a
// widget shown under a shown parent lays out every shown parent above it at once, so a hundred rows
// shown one by one would lay out the whole list a hundred times. A layout held already (the drag list
// draws its rows by hand while a binder is lifted or the rows settle) stays held: its holder lays it
// out when it hears of the change.
class LayoutHeld final {
public:
    // Remembers whether the layout was on, so holders can be nested: an inner one finds it off and
    // leaves it off, and the one that turned it off lays out at its end. A null layout makes the
    // holder do nothing.
    explicit LayoutHeld(QLayout *layout)
        : _layout(layout)
        , _wasEnabled(layout && layout->isEnabled())
    {
        if (_layout)
            _layout->setEnabled(false);
    }
    ~LayoutHeld()
    {
        if (!_layout || !_wasEnabled)
            return;
        _layout->setEnabled(true);
        _layout->activate();
    }
    Q_DISABLE_COPY_MOVE(LayoutHeld)

private:
    // Guarded, because the layout may be deleted while it is held; the destructor then has nothing
    // to turn on.
    QPointer<QLayout> _layout;
    bool _wasEnabled;
};

// The height a card will take before it is built: the cover row, and the return lines under it.
int cardEstimate(Binder &binder)
{
    int lines = 0;
    // There is a second line only when the binder has a cost, as in the card itself. The results
    // are 80 without a return line, 96 with one and 112 with two.
    if (binder_roi::binderRoiLine(binder.cost(), binder.soldCount(), binder.soldTotal()))
        lines = binder.cost() ? 2 : 1;
    return 80 + 16 * lines;
}

// Everything a binder's card shows and how it is laid out: a card made under the same facts is the
// same card. The binder object itself is among them, since the card's tap holds it. (A card made in a
// searched list is the same as one in the whole list: the drag list is told of the cards it watches
// each time it gets its rows.)
QString cardFacts(Binder &binder, const QStringList &covers, bool first, bool wide, bool open, const QString &shares)
{
    QStringList facts {QString::number(reinterpret_cast<quintptr>(&binder), 16), binder.id(), binder.name(),
        binder.game(), collection_views::binderCardsLabel(binder.cardCount()),
        collection_views::binderValueHeadline(binder), covers.join(u'\n')};
    // The sign is kept beside the text because it decides the line's colour: a change of sign has
    // to give a new card even where the words read the same.
    if (const auto line = binder_roi::binderRoiLine(binder.cost(), binder.soldCount(), binder.soldTotal())) {
        facts << line->text << (line->positive ? u"+"_s : u"-"_s);
        if (binder.cost())
            facts << binder_roi::binderCostLine(*binder.cost());
    }
    // Three yes-or-no facts share one number: first counts 1, wide 2 and open 4, so a card that is
    // open in the wide layout but not the first gives 6. The share codes follow because they
    // decide whether the card has a cloud button.
    facts << QString::number(int(first) | int(wide) << 1 | int(open) << 2) << shares;
    // The parts are joined by a control character and not by a plain space or comma, which a
    // binder's name may well contain and which would let two different sets of facts read the
    // same.
    return facts.join(u'\x1f');
}

// A followed copy's card: a gradient from deep blue-violet to the card colour, a violet border.
class SharedBox final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, kit::argb(0xFF2A2350));
        fill.setColorAt(1, kit::kSurface);
        p.setPen(QPen(kit::argb(0xFF6E5BD8), 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

QLabel *chevron(QWidget *parent)
{
    return collection_views::plainLabel(u"chevron_right"_s, kit::icons(20), kit::kInk42, parent);
}

}  // namespace

// --- state ---

void CollectionSharing::require() const
{
    add.require();
    share.require();
}

// Only checks the services and sets up the pane's timer. Listening waits for start(), because the
// listeners call rebuild() and that needs the screen's widgets.
_CollectionScreenState::_CollectionScreenState(CollectionScreen &view, BinderStore &store)
    : _view(view)
    , _store(store)
    , _sharing(CollectionScreen::sharingServices())
{
    _sharing.require();
    _paneWatch.setInterval(kPaneWatchMs);
    QObject::connect(&_paneWatch, &QTimer::timeout, &_view, [this] { _paneTick(); });
}

// Takes back what start() and _openBinder() registered: each of those callbacks holds this object
// by plain pointer and would be called after it has gone. A state that was not started has nothing
// to take back, and the back hook is cleared only if this tab set it.
_CollectionScreenState::~_CollectionScreenState()
{
    if (!_started)
        return;
    BinderPrices::removeListener(_priceListener);
    _store.removeMergeListener(_mergeListener);
    desktop_files::droppedFile().removeListener(_dropListener);
    _paneWatch.stop();
    if (_hookSet)
        DesktopBackKeys::paneBackHook() = {};
    if (_tutorials)
        _tutorials->removeListener(_tipsListener);
    coachShowing().removeListener(_coachListener);
    _sharing.add.followed->removeListener(_sharedListener);
}

// Runs once; a second call returns at the flag. Each listener is added before the matching load is
// started, so a change the load brings is heard.
void _CollectionScreenState::start()
{
    if (_started)
        return;
    _started = true;
    TandrelShellState::warmScanner().set(true);
    _priceListener = BinderPrices::addListener([this] { _view.rebuild(); });
    _mergeListener = _store.addMergeListener([this] { _view.rebuild(); });
    _dropListener
        = desktop_files::droppedFile().addListener([this](const std::optional<QString> &path) { _onDropped(path); });
    _tutorials = &TutorialPrefs::instance();
    _tipsListener = _tutorials->addListener([this] { _maybeBindersTour(); });
    _coachListener = coachShowing().addListener([this](const bool &) { _maybeBindersTour(); });
    _sharedListener = _sharing.add.followed->addListener([this] { _onSharedChanged(); });
    // The loads end in some later turn, when the tab may be closed. Their continuations hold this
    // guard and ask it before touching the screen.
    QPointer<CollectionScreen> view(&_view);
    QCoro::connect(_sharing.add.followed->load(), &_view, [view] {
        if (view)
            view->rebuild();
    });
    QCoro::connect(_loadMyShares(), &_view, [] {});
    QCoro::connect(_tutorials->load(), &_view, [view] {
        if (view)
            view->state()._maybeBindersTour();
    });
    // The start-up import door: files named in TANDREL_IMPORT go into binders named after them.
    QCoro::connect(import_door::runAtStart(QPointer<QObject>(&_view), QProcessEnvironment::systemEnvironment(),
                       import_door::packReady,
                       [view] {
                           if (view)
                               view->rebuild();
                       }),
        &_view, [](const QList<DesktopImportOutcome> &) {});
}

void _CollectionScreenState::setQuery(const QString &text)
{
    _query = text;
    _view.rebuild();
}

// Asks for the query's terms and not for its text: a query that yields no term is no search, and
// the whole list stays shown and can be dragged.
bool _CollectionScreenState::searching() const
{
    return !search_core::searchTerms(_query).isEmpty();
}

BinderList _CollectionScreenState::shownBinders() const
{
    return search_core::filterByName(
        _store.binders(), [](const std::shared_ptr<Binder> &b) { return b->name(); }, _query);
}

// Without a search the copies are given as they are followed; with one they go through the same
// name filter as the own binders, so one query narrows both.
std::vector<SharedCopyPtr> _CollectionScreenState::shownCopies() const
{
    std::vector<SharedCopyPtr> copies = _sharing.add.followed->copies();
    if (!searching())
        return copies;
    return search_core::filterByName(
        copies, [](const SharedCopyPtr &c) { return c->name; }, _query);
}

// Adds up the whole store and not the search result, so the head stands still while the user
// types.
CollectionHead _CollectionScreenState::head() const
{
    double total = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    qint64 cards = 0;
    for (const auto &b : _store.binders()) {
        total += b->value();
        anyPriced = anyPriced || b->anyPriced();
        anyUnpriced = anyUnpriced || b->anyUnpriced();
        cards = binders::clampedSum(cards, b->cardCount());
    }
    CollectionHead head;
    // Both flags go along with the total, as the sum alone cannot tell an empty value from one
    // with some cards left unpriced.
    head.value = theme::tdMoneyHeadline(anyPriced, anyUnpriced, total);
    head.badge = anyPriced;
    head.counts = collection_views::headCounts(cards, static_cast<qint64>(_store.binders().size()));
    const YourValueSummary mine = _store.yourValueSummary();
    // Left unset when no row carries a value of the user's own; _buildHead() then leaves the whole
    // line out.
    if (mine.valuedRows > 0)
        head.yourValue = mine;
    return head;
}

quint64 _CollectionScreenState::_listSig() const
{
    return collection_lines::listSig(_store.binders());
}

void _CollectionScreenState::setWidth(double width)
{
    const bool wide = width >= kWideFrom;
    const bool changed = wide != _wide;
    _wide = wide;
    // Getting too narrow closes the pane, but in the next turn, so that the page is not taken down
    // inside the resize event. The width is asked again then: a window pulled back to wide in the
    // meantime keeps its pane.
    if (!_wide && _paneBinder) {
        QPointer<CollectionScreen> view(&_view);
        QTimer::singleShot(0, &_view, [view] {
            if (view && !view->state().wide())
                view->state()._closePane();
        });
    }
    if (changed)
        _view.rebuild();
}

// In the wide layout the binder goes into the pane and the task ends once its page is shown. In
// the narrow one a page covers the window and the task lasts until that page and any that follow
// it are closed.
QCoro::Task<void> _CollectionScreenState::_openBinder(
    std::shared_ptr<Binder> binder, bool openAdd, SharedCopyPtr shared)
{
    if (!binder)
        co_return;
    if (_wide) {
        // Each open takes a new key, even for the binder already shown. After each wait a
        // different key means that a later open has taken over and this one stops. _syncPane()
        // compares the same key to see whether the page it has belongs to the current open.
        ++_paneStackKey;
        _paneBinder = std::move(binder);
        _paneShared = std::move(shared);
        _paneOpenAdd = openAdd;
        // Lets the back key reach _paneBack() while a binder is in the pane. _closePane() and the
        // destructor take the hook away again, and _hookSet tells them that it is this tab's.
        DesktopBackKeys::paneBackHook() = [this] { return _paneBack(); };
        _hookSet = true;
        // Taken at the open, so that the first tick compares with the list as it stands now and
        // does not rebuild without a change.
        _paneListSig = _listSig();
        if (!_paneWatch.isActive())
            _paneWatch.start();
        // The list shows the binder open in this turn and its page is built in the next, so the two are
        // not laid out and painted in one turn. A later open or a close before then has the last word.
        _view._paneLater = true;
        _view.rebuild();
        _view._paneLater = false;
        // Made hidden in the next turn, shown in the one after: its building, then its first layout and
        // paint, each in a turn of its own.
        const QPointer<CollectionScreen> view(&_view);
        const int key = _paneStackKey;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!view || _paneStackKey != key || !_paneBinder)
            co_return;
        // A rebuild from elsewhere during the wait may already have made this page through
        // _syncPane(). It is then kept, since a second one would throw away a page just built.
        if (!(_view._paneStack && _view._paneKeyShown == key))
            _view._makePane(false);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (view && _paneStackKey == key && _paneBinder)
            _view._showPane();
        co_return;
    }
    QPointer<CollectionScreen> view(&_view);
    QWidget *root = _view.window();
    // A page that closes naming a binder (the one a merge from its menu went into) opens that one next.
    while (binder) {
        auto *page = new BinderScreen(_store, std::move(binder), openAdd, {}, {}, root);
        page->setObjectName(u"binder-page"_s);
        page->mergeServices = _view._mergeServices;
        page->followed = _sharing.add.followed;
        page->sharedAdd = _sharing.add;
        // The page can be gone by the time the wait ends, so it is watched by a guard and its
        // result is read only while it still exists.
        const QPointer<BinderScreen> shown(page);
        // The count is read by onTop(), which keeps the tour and the hint for a dropped file from
        // appearing beneath an open page. It must not be touched once the screen has gone, as this
        // object goes with it.
        ++_fullPages;
        co_await screen_over_window::showUntilClosed(shown);
        if (!view)
            co_return;
        --_fullPages;
        // The named binder is opened only if the store still holds it; anything else leaves null
        // and ends the loop. When Bulk was merged into Trade from Bulk's page, the page names
        // Trade and the next round opens Trade, this time without the add page.
        binder = shown && shown->result() && _store.holds(shown->result()) ? shown->result() : nullptr;
        openAdd = false;
        shared.reset();
    }
    _afterReturn();
}

// The binder is let go before the rebuild, because _syncPane() takes the page down when it finds
// none. The shares are read again afterwards, since they may have been changed while the page was
// open.
void _CollectionScreenState::_closePane()
{
    _paneWatch.stop();
    if (_hookSet) {
        DesktopBackKeys::paneBackHook() = {};
        _hookSet = false;
    }
    _paneBinder.reset();
    _paneShared.reset();
    _view.rebuild();
    _afterReturn();
}

// True tells the caller that the key was used. Pages stacked over the binder's page go one press
// at a time, and with only the binder's page left the pane itself closes. A hidden tab or an empty
// pane leaves the key to others.
bool _CollectionScreenState::_paneBack()
{
    if (!_paneBinder || !visible())
        return false;
    QStackedWidget *stack = _view.paneStack();
    if (stack && stack->count() > 1) {
        QWidget *top = stack->widget(stack->count() - 1);
        // Taken out at once, so the page below shows, but deleted later: the key press may still
        // be on its way through the page.
        stack->removeWidget(top);
        top->deleteLater();
        return true;
    }
    _closePane();
    return true;
}

void _CollectionScreenState::_paneTick()
{
    if (!_paneBinder)
        return;
    // A page whose own merge or delete took its binder out of the store is still running that flow's
    // store steps: it says where the pane goes when they end (a merge opens the receiver), and closing
    // it under them would drop that answer.
    BinderScreen *page = _view.panePage();
    const bool pageLeaving = page && page->state().leaving();
    // A followed copy is shown through a display binder that the store does not hold, so being
    // absent from the store closes the pane only for an own binder.
    if (!_paneShared && !pageLeaving && !_store.holds(_paneBinder)) {
        _closePane();
        return;
    }
    // The rows are drawn again only when the list's signature has moved, and the new one is kept
    // so that the next tick stays quiet.
    const quint64 sig = _listSig();
    if (sig != _paneListSig) {
        _paneListSig = sig;
        _view.rebuild();
    }
}

// The list is drawn at once with the shares known so far. Their new answer comes later and brings
// a rebuild of its own.
void _CollectionScreenState::_afterReturn()
{
    _view.rebuild();
    QCoro::connect(_loadMyShares(), &_view, [] {});
}

QCoro::Task<void> _CollectionScreenState::_createAndOpen()
{
    QPointer<CollectionScreen> view(&_view);
    auto creating = collection_screen::createBinder(&_view, _store);
    std::shared_ptr<Binder> made = co_await std::move(creating);
    if (!made || !view)
        co_return;
    // The new binder gets its row before its page opens. The page then starts with the add page,
    // as a new binder has no cards to show.
    _view.rebuild();
    co_await _openBinder(std::move(made), true);
}

// The lifted object decides what is meant: a current followed copy is unfollowed, an own binder is
// deleted. An object with a shared: id but no current copy was replaced or dropped since the lift,
// so nothing is removed and a toast says so.
QCoro::Task<void> _CollectionScreenState::_trashDropped(std::shared_ptr<Binder> binder)
{
    if (!binder)
        co_return;
    QPointer<CollectionScreen> view(&_view);
    if (const SharedCopyPtr copy = _copyOfDisplay(binder)) {
        auto asking = theme::tdConfirm(&_view, shared_add::kLeavesThisPc, u"Unfollow"_s, u"Unfollow this binder?"_s);
        const bool yes = co_await std::move(asking);
        if (!yes || !view)
            co_return;
        SharedWithMeStore &followed = *_sharing.add.followed;
        // Looked up again after the question, because the copy under this code may have been
        // replaced while the user was deciding. remove() goes by the code, so without this test an
        // answer about the old copy would remove the new one.
        if (followed.byCode(copy->code) != copy) {
            theme::tdToastOver(&_view, shared_add::kChangedNothingRemoved);
            co_return;
        }
        auto removing = followed.remove(copy->code);
        co_await std::move(removing);
        if (view)
            view->rebuild();
        co_return;
    }
    if (binder->id().startsWith(u"shared:"_s)) {
        theme::tdToastOver(&_view, shared_add::kChangedNothingRemoved);
        co_return;
    }
    if (!_store.holds(binder))
        co_return;
    auto asking = collection_screen::confirmDeleteBinder(&_view, binder->cardCount());
    const bool yes = co_await std::move(asking);
    // The store is asked a second time as well: the binder may have been deleted or merged from
    // elsewhere while the question was up.
    if (!yes || !view || !_store.holds(binder))
        co_return;
    // The store outlives the tab: what follows the save runs even when the tab has gone meanwhile.
    auto deleting = collection_screen::deleteBinderAndSave(view, _store, std::move(binder));
    co_await std::move(deleting);
    if (view)
        view->rebuild();
}

// The same drop has two meanings. Cards of a followed copy are added to the target and the copy
// stays, while an own binder is merged into it. A copy that was replaced since the lift is caught
// by its shared: id and adds nothing.
QCoro::Task<void> _CollectionScreenState::_mergeDropped(std::shared_ptr<Binder> lifted, std::shared_ptr<Binder> target)
{
    if (!lifted)
        co_return;
    QPointer<CollectionScreen> view(&_view);
    if (const SharedCopyPtr copy = _copyOfDisplay(lifted)) {
        auto adding = shared_add::offerSharedAdd(&_view, _store, copy, target, false, {}, _sharing.add);
        co_await std::move(adding);
    } else if (lifted->id().startsWith(u"shared:"_s)) {
        theme::tdToastOver(&_view, shared_add::kChangedNothingAdded);
    } else {
        auto merging = binder_merge::offerBinderMerge(&_view, _store, lifted, target, _view._mergeServices);
        co_await std::move(merging);
    }
    if (view)
        view->rebuild();
}

QCoro::Task<void> _CollectionScreenState::_loadMyShares()
{
    // Each load takes the next number. If load 1 answers after load 2 was asked for, 1 no longer
    // equals the counter and its list is dropped, so a slow old answer cannot overwrite a newer
    // one.
    const qint64 asked = ++_sharesAsked;
    QPointer<CollectionScreen> view(&_view);
    BinderShareClient *client = _sharing.share.client;
    // The function in the services goes before the client's own read whenever it is set.
    auto reading = _sharing.myShares ? _sharing.myShares() : client->myShares();
    std::vector<MyShare> shares = co_await std::move(reading);
    // A tab gone, or a newer load asked meanwhile: this answer is dropped.
    if (!view || asked != _sharesAsked)
        co_return;
    std::map<QString, std::vector<MyShare>> byBinder;
    // Sorted by binder id, because a card looks its shares up by that id and one binder can have
    // several.
    for (MyShare &share : shares)
        byBinder[share.binderId].push_back(std::move(share));
    _mySharesByBinder = std::move(byBinder);
    _view.rebuild();
}

// Forgets the display binders of copies no longer followed. One whose copy was only replaced stays
// here until _sharedBinder() sees the difference and makes it anew.
void _CollectionScreenState::_onSharedChanged()
{
    QSet<QString> codes;
    for (const SharedCopyPtr &copy : _sharing.add.followed->copies())
        codes.insert(copy->code);
    for (auto it = _sharedDisplay.begin(); it != _sharedDisplay.end();)
        it = codes.contains(it->first) ? std::next(it) : _sharedDisplay.erase(it);
    _view.rebuild();
}

// Gives the same binder object for as long as the copy object is the same. A drag depends on that:
// the lifted object is all that _copyOfDisplay() has to find the copy by. A new copy under an old
// code gets a new object.
std::shared_ptr<Binder> _CollectionScreenState::_sharedBinder(const SharedCopyPtr &copy)
{
    auto it = _sharedDisplay.find(copy->code);
    if (it != _sharedDisplay.end() && it->second.copy == copy)
        return it->second.binder;
    std::shared_ptr<Binder> binder = copy->toBinder();
    _sharedDisplay[copy->code] = SharedDisplay {copy, binder};
    return binder;
}

// Null has two meanings: the binder is no display of a copy, or its copy has been replaced or
// dropped since. Callers tell them apart by the shared: prefix of the id.
SharedCopyPtr _CollectionScreenState::_copyOfDisplay(const std::shared_ptr<Binder> &binder) const
{
    for (const auto &[code, shown] : _sharedDisplay)
        if (shown.binder == binder)
            return _sharing.add.followed->byCode(code) == shown.copy ? shown.copy : nullptr;
    return nullptr;
}

QCoro::Task<void> _CollectionScreenState::_addSharedFromList(SharedCopyPtr copy)
{
    QPointer<CollectionScreen> view(&_view);
    auto adding = shared_add::addSharedThroughSheet(&_view, _store, std::move(copy), _sharing.add);
    co_await std::move(adding);
    if (view)
        view->rebuild();
}

// One sheet lists every share of a binder, each with its two buttons. A button answers with an
// action and the share's place, so Stop sharing on the second share gives stop and 1.
QCoro::Task<void> _CollectionScreenState::_openCloudSheet(std::vector<MyShare> shares)
{
    QPointer<CollectionScreen> view(&_view);
    auto asking = theme::showTdSheet(
        [shares](KitModal &sheet, QVBoxLayout &body) {
            auto *box = new QWidget;
            box->setObjectName(u"cloud-sheet"_s);
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            for (size_t i = 0; i < shares.size(); ++i) {
                const MyShare &share = shares[i];
                if (i > 0) {
                    column->addSpacing(14);
                    auto *rule = new QFrame(box);
                    rule->setObjectName(u"cloud-rule"_s);
                    rule->setFixedHeight(1);
                    rule->setStyleSheet(u"background: "_s + kit::kHairline.name(QColor::HexArgb));
                    column->addWidget(rule);
                    column->addSpacing(14);
                }
                auto *title = collection_views::plainLabel(
                    shared_binders_screen::cloudShareTitle(share), kit::rowTitle(), kit::kInk, box);
                title->setObjectName(u"cloud-title-"_s + share.code);
                title->setWordWrap(true);
                column->addWidget(title);
                column->addSpacing(14);
                const int index = static_cast<int>(i);
                auto *requests = new TdButton(
                    u"See requests"_s,
                    [&sheet, index] {
                        sheet.finish(QVariant(QStringList {u"requests"_s, QString::number(index)}));
                    },
                    TdButtonKind::primary, 48);
                requests->setObjectName(u"cloud-requests-"_s + share.code);
                column->addWidget(requests);
                column->addSpacing(8);
                auto *stop = new TdButton(
                    u"Stop sharing"_s,
                    [&sheet, index] {
                        sheet.finish(QVariant(QStringList {u"stop"_s, QString::number(index)}));
                    },
                    TdButtonKind::secondary, 48);
                stop->setObjectName(u"cloud-stop-"_s + share.code);
                column->addWidget(stop);
            }
            body.addWidget(box);
        },
        &_view);
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer || !view)
        co_return;
    const QStringList picked = answer->toStringList();
    // The list asked about is kept in this task, so the place still fits it after the wait. An
    // answer of any other shape becomes -1 and ends at the range check.
    const int index = picked.size() == 2 ? picked[1].toInt() : -1;
    if (index < 0 || index >= static_cast<int>(shares.size()))
        co_return;
    if (picked[0] == u"requests"_s) {
        auto seeing = _seeRequests(shares[size_t(index)]);
        co_await std::move(seeing);
    } else if (picked[0] == u"stop"_s) {
        auto stopping = _stopSharing(shares[size_t(index)]);
        co_await std::move(stopping);
    }
}

QCoro::Task<void> _CollectionScreenState::_stopSharing(MyShare share)
{
    QPointer<CollectionScreen> view(&_view);
    auto stopping = shared_binders_screen::stopSharing(&_view, *_sharing.share.client, share);
    const bool stopped = co_await std::move(stopping);
    // The shares are read again only after one was really stopped. That load rebuilds the list,
    // and a card whose last share has gone loses its cloud.
    if (!stopped || !view)
        co_return;
    auto reloading = _loadMyShares();
    co_await std::move(reloading);
}

QCoro::Task<void> _CollectionScreenState::_seeRequests(MyShare share)
{
    QPointer<CollectionScreen> view(&_view);
    auto seeing = shared_binders_screen::openShareRequests(&_view, _store, _sharing.share, std::move(share));
    co_await std::move(seeing);
    if (view)
        _afterReturn();
}

// The two numbers are places in the store's whole list, which is why a searched list cannot be
// dragged. The list shows the new order at once and the save runs on behind it.
void _CollectionScreenState::_onReorder(qint64 from, qint64 to)
{
    _store.move(from, to);
    _view.rebuild();
    QCoro::connect(_store.save(), &_view, [](bool) {});
}

bool _CollectionScreenState::visible() const
{
    return _view.isVisible();
}

// A page or a sheet over the window leaves this tab visible in Qt's sense, so visible() alone does
// not tell whether the user can see it. Both kinds of cover are asked for here.
bool _CollectionScreenState::onTop() const
{
    QWidget *root = _view.window();
    return _fullPages == 0 && root && !KitModal::topOn(root);
}

// Imports nothing: the list only tells the user where a file can go, with one line for a CSV file
// and another for anything else. With a binder in the pane it stays silent.
void _CollectionScreenState::_onDropped(const std::optional<QString> &path)
{
    if (!path || !visible() || !onTop() || _paneBinder)
        return;
    theme::tdToastOver(&_view,
        desktop_files::isCsvPath(*path)
            ? u"Open the binder to import into, then drop the file on it"_s
            : u"Drop a CSV file to import it. Scanning from a picture isn't supported yet."_s);
}

void _CollectionScreenState::_maybeBindersTour()
{
    // This is called from many places, so the flag lets one attempt run at a time and the tests
    // that need no waiting come first.
    if (_tourPending || !_tutorials)
        return;
    if (!_tutorials->due(u"binders"_s) || _store.binders().empty() || searching() || !visible())
        return;
    _tourPending = true;
    QPointer<CollectionScreen> view(&_view);
    // The start waits a turn, so that a card made in this one is in place. Everything is asked
    // again then, as a page, a sheet or another tour may have come up and the first card may not
    // be there.
    QTimer::singleShot(0, &_view, [this, view] {
        if (!view)
            return;
        const bool go = visible() && !coachShowing().value() && onTop() && _tutorials->due(u"binders"_s)
            && !_store.binders().empty() && CoachTarget::isMounted(u"binders.first"_s);
        if (!go) {
            // Gives the attempt back, so that the next rebuild or show can try again. When the
            // tour does start, the flag is held until the tour has ended.
            _tourPending = false;
            return;
        }
        QCoro::connect(runBindersTour(QPointer<QWidget>(view.data()), *_tutorials), view.data(), [view] {
            if (view)
                view->state()._tourPending = false;
        });
    });
}

// --- view ---

CollectionSharing &CollectionScreen::sharingServices()
{
    // One set of services for the whole program, handed out by reference so that it can be filled
    // or replaced. A screen takes it up and checks it while it is being constructed, so changes
    // belong before that.
    static CollectionSharing services {shared_add::defaultSharedAddServices(), defaultShareServices(), {}};
    return services;
}

// Empty until somebody sets it, and while it is empty the Master Sets tile is left out. _bodyKey()
// records which of the two holds, so the top of the list is built again when that changes.
std::function<void(QWidget *, BinderStore &)> &CollectionScreen::openCollector()
{
    static std::function<void(QWidget *, BinderStore &)> hook;
    return hook;
}

CollectionScreen::CollectionScreen(BinderStore &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    setObjectName(u"binders-tab"_s);
    // Fires once in the next turn, which lets _buildHead() work out the values in pieces with the
    // window staying responsive between them.
    _headNext.setSingleShot(true);
    _headNext.setInterval(0);
    connect(&_headNext, &QTimer::timeout, this, [this] { _buildHead(); });
    // The state is made before the widgets, because their signals call it, but started only at the
    // end of the constructor, when everything rebuild() touches exists.
    _state = std::make_unique<_CollectionScreenState>(*this, store);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _listColumn = new QWidget(this);
    _listColumn->setObjectName(u"collection-list"_s);
    auto *column = new QVBoxLayout(_listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _head = new QWidget(_listColumn);
    _head->setObjectName(u"collection-head"_s);
    column->addWidget(_head);
    auto *rule = new QFrame(_listColumn);
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: "_s + kit::kHairline.name(QColor::HexArgb));
    _rule = rule;
    column->addWidget(rule);

    _searchRow = new QWidget(_listColumn);
    auto *searchLine = new QHBoxLayout(_searchRow);
    searchLine->setContentsMargins(16, 12, 16, 4);
    searchLine->setSpacing(8);
    auto *field = new QFrame(_searchRow);
    field->setObjectName(u"binder-search-box"_s);
    field->setStyleSheet(
        u"QFrame#binder-search-box { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
            kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb)));
    auto *fieldLine = new QHBoxLayout(field);
    fieldLine->setContentsMargins(10, 2, 4, 2);
    fieldLine->addWidget(collection_views::plainLabel(u"search"_s, kit::icons(18), kit::kInk55, field));
    _search = new QLineEdit(field);
    _search->setObjectName(u"binder-search"_s);
    _search->setPlaceholderText(u"Search binder names"_s);
    _search->setFrame(false);
    _search->setStyleSheet(u"background: transparent;"_s);
    fieldLine->addWidget(_search, 1);
    _clear = new TdPlateButton(
        u"close"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, false, false, [this] { _search->clear(); },
        u"Clear search"_s, u"Clear search"_s, field);
    _clear->setObjectName(u"binder-search-clear"_s);
    fieldLine->addWidget(_clear);
    searchLine->addWidget(field, 1);
    auto *add = new TdPlateButton(
        u"add"_s, u"New binder"_s, TdPlateTone::plain, 40, 20, std::nullopt, false, false,
        [this] { QCoro::connect(_state->_createAndOpen(), this, [] {}); }, u"New binder"_s, u"New binder"_s,
        _searchRow);
    add->setObjectName(u"new-binder-top"_s);
    searchLine->addWidget(add);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->setQuery(text); });
    column->addWidget(_searchRow);

    _scroll = kit::scrollArea(_listColumn, {.seeThrough = false});
    _scroll->setObjectName(u"collection-scroll"_s);
    column->addWidget(_scroll, 1);
    // Scrolling is what gets further cards made: each move of the bar fills the places that have
    // come near the view.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _fillVisible(); });
    _dragList = new BinderDragList(*_scroll, _dragConfig());
    row->addWidget(_listColumn, 1);

    _divider = new QFrame(this);
    _divider->setFixedWidth(1);
    _divider->setStyleSheet(u"background: "_s + kit::kHairline.name(QColor::HexArgb));
    row->addWidget(_divider);
    _pane = new QWidget(this);
    _pane->setObjectName(u"collection-pane"_s);
    auto *paneColumn = new QVBoxLayout(_pane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    _paneEmpty = collection_views::plainLabel(u"Pick a binder to open it here"_s, kit::body(), kit::kInk42, _pane);
    _paneEmpty->setObjectName(u"pane-empty"_s);
    static_cast<QLabel *>(_paneEmpty)->setAlignment(Qt::AlignCenter);
    paneColumn->addWidget(_paneEmpty, 1);
    row->addWidget(_pane, 1);

    _state->start();
    rebuild();
}

BinderDragList::Config CollectionScreen::_dragConfig()
{
    // Each drop is acted on after the event that ended the lift: acting rebuilds the list, which
    // would take away the row that event is still delivered to.
    BinderDragList::Config config;
    config.onReorder
        = [this](int from, int to) { QTimer::singleShot(0, this, [this, from, to] { _state->_onReorder(from, to); }); };
    // Both binders are captured as shared pointers, so they live until the next turn even if the
    // store lets one go in between.
    config.onMerge = [this](std::shared_ptr<Binder> lifted, std::shared_ptr<Binder> target) {
        QTimer::singleShot(
            0, this, [this, lifted, target] { QCoro::connect(_state->_mergeDropped(lifted, target), this, [] {}); });
    };
    // Only the games are compared while a binder hovers. Other reasons to refuse, such as a shared
    // source, are found after the drop, when the merge is offered.
    config.mergeHover = [](const std::shared_ptr<Binder> &lifted, const std::shared_ptr<Binder> &target) {
        return lifted && target && lifted->game() == target->game() ? BinderMergeHover::ok : BinderMergeHover::blocked;
    };
    config.onHover = [this](const std::shared_ptr<Binder> &target, BinderMergeHover hover) {
        if (!target)
            return;
        // A target whose card has not been made yet has no box, and then there is nothing to tint.
        // The box is found as a QFrame by its name and cast afterwards, since RoundBox has no meta
        // object to search by.
        if (auto *box = dynamic_cast<RoundBox *>(findChild<QFrame *>(u"binder-card-box-"_s + target->id())))
            box->setHover(hover);
    };
    config.onTrash = [this](std::shared_ptr<Binder> lifted) {
        QTimer::singleShot(0, this, [this, lifted] { QCoro::connect(_state->_trashDropped(lifted), this, [] {}); });
    };
    return config;
}

CollectionScreen::~CollectionScreen()
{
    // The pane's page listens to the store through its own state: it goes first.
    delete _paneRetired;
    _paneRetired = nullptr;
    delete _paneStack;
    _paneStack = nullptr;
    _state.reset();
}

// The binder's own page stands at place 0 of the stack and further pages are laid over it. Null
// when the pane has no stack or an empty one.
BinderScreen *CollectionScreen::panePage() const
{
    return _paneStack && _paneStack->count() > 0 ? dynamic_cast<BinderScreen *>(_paneStack->widget(0)) : nullptr;
}

void CollectionScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The state hears of the width first, as it may rebuild and so show or hide the pane.
    // isHidden() is asked and not isVisible(), because the pane may be meant to show while the tab
    // itself is not on screen yet.
    _state->setWidth(event->size().width());
    if (!_pane->isHidden())
        _listColumn->setFixedWidth(static_cast<int>(desktop_wide::wideMasterWidth(event->size().width())));
    // A larger window shows more places, but their positions are right only after the new size has
    // been laid out, hence the wait of a turn.
    QTimer::singleShot(0, this, [this] { _fillVisible(); });
}

// Cards are not made while the tab is hidden, so coming into view has to ask for them.
void CollectionScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { _fillVisible(); });
    _state->_maybeBindersTour();
}

// Meant to be called freely after any change: head, body and pane each compare with what they
// show. The body comes before the pane, so the list already marks the open binder when its page is
// made.
void CollectionScreen::rebuild()
{
    const bool any = !_store.binders().empty();
    // Splitting needs the width and something to put beside the list. Without any binder, and with
    // none open, the empty state gets the whole width.
    const bool split = _state->wide() && (_state->paneBinder() || any);
    if (split) {
        _listColumn->setFixedWidth(static_cast<int>(desktop_wide::wideMasterWidth(width())));
    } else {
        // setFixedWidth() had set both limits, so both have to be lifted for the list to fill the
        // tab again.
        _listColumn->setMinimumWidth(0);
        _listColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _divider->setVisible(split);
    _pane->setVisible(split);
    _searchRow->setVisible(any);
    _clear->setVisible(!_state->query().isEmpty());
    _buildHead();
    _buildBody();
    _syncPane();
}

void CollectionScreen::_buildHead()
{
    // A head already shown keeps its figures while the binders' values are worked out again (after
    // prices moved, every row of the collection is valued anew): a few milliseconds a turn, then the
    // head is built. The first head is built at once.
    if (_head->layout() && !_valuesReady()) {
        // The timer comes back to this method, which then goes on with the binders still to be
        // valued and builds the head once none is left.
        _headNext.start();
        return;
    }
    const CollectionHead head = _state->head();
    // The same head again: nothing to build or paint.
    QStringList key {head.value, head.badge ? u"badge"_s : QString(), head.counts};
    if (head.yourValue) {
        key << QString::number(head.yourValue->yourValueCents) << QString::number(head.yourValue->currentCents)
            << QString::number(head.yourValue->unvaluedRows);
    }
    if (_head->layout() && key == _headKey)
        return;
    _headKey = key;
    // A widget takes only one layout, so the old one is deleted at once to make room. The old
    // labels are deleted later; direct children are enough, as nested widgets go with their
    // parents.
    delete _head->layout();
    for (QWidget *child : _head->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto *band = new QHBoxLayout(_head);
    band->setContentsMargins(16, 14, 16, 12);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(new TdKicker(u"COLLECTION VALUE"_s, std::nullopt, _head));
    auto *valueRow = new QHBoxLayout;
    valueRow->setSpacing(8);
    auto *value = new FitOneLine(head.value, _head);
    value->setObjectName(u"collection-value"_s);
    valueRow->addWidget(value, 1, Qt::AlignBottom);
    if (head.badge) {
        auto *badge = new TdSourceBadge(u"TCG"_s, u"Market"_s, kSourceBlue, _head);
        badge->setObjectName(u"collection-source-badge"_s);
        valueRow->addWidget(badge, 0, Qt::AlignBottom);
    }
    left->addLayout(valueRow);
    if (head.yourValue) {
        auto *mine = new YourValueLine(head.yourValue->yourValueCents,
            your_value_view::gainCents(head.yourValue->currentCents, head.yourValue->yourValueCents),
            head.yourValue->unvaluedRows, 12, _head);
        mine->setObjectName(u"collection-your-value"_s);
        left->addWidget(mine);
    }
    band->addLayout(left, 1);
    auto *counts = collection_views::plainLabel(head.counts, kit::font(12), kit::kInk55, _head);
    counts->setObjectName(u"collection-counts"_s);
    band->addWidget(counts, 0, Qt::AlignRight | Qt::AlignBottom);
}

bool CollectionScreen::_valuesReady()
{
    QElapsedTimer slice;
    slice.start();
    const BinderList &binders = _store.binders();
    for (size_t i = _headFrom; i < binders.size(); ++i) {
        // The first binder of a slice is valued whatever time it takes, so each turn moves on by
        // at least one. If the time runs out at place 40, the next turn starts at 40 and not at
        // the beginning.
        if (i > _headFrom && slice.elapsed() >= _headSliceMs) {
            _headFrom = i;
            return false;
        }
        // Each is kept by the binder under its edits and the price stamp: a binder valued already
        // costs nothing here.
        Binder &b = *binders[i];
        b.value();
        b.cardCount();
        b.yourValueSummary();
    }
    _headFrom = 0;
    return true;
}

void CollectionScreen::_fillVisible()
{
    QWidget *content = _scroll->widget();
    // A hidden tab builds its cards when it shows.
    if (!content || !isVisible())
        return;
    // Building a card changes the heights below it: look again until nothing new shows.
    bool any = false;
    // Filling a place can pull later ones into view when the card is lower than its estimate, so
    // the search is repeated, at most four times. Whatever is still missing comes with the next
    // scroll or rebuild.
    for (int round = 0; round < 4; ++round) {
        content->layout()->activate();
        const int top = _scroll->verticalScrollBar()->value();
        // The area reaches 200 px beyond the view at both ends and assumes a view of at least 600
        // px, which covers a viewport not yet laid out. Scrolled to 1000 with a view of 700, it
        // runs from 800 to 1900.
        const QRect shown(0, top - 200, content->width(), std::max(_scroll->viewport()->height(), 600) + 400);
        bool built = false;
        // Held for one round only. At the round's end the column is laid out once with all the new
        // cards, and the next round measures their real heights.
        LayoutHeld held(content->layout());
        for (const QPointer<QWidget> &place : _slots) {
            // Every place in the list is a CardSlot (it has no meta object of its own to cast by).
            auto *slot = static_cast<CardSlot *>(place.data());
            if (slot && !slot->filled() && QRect(slot->mapTo(content, QPoint(0, 0)), slot->size()).intersects(shown)) {
                // The first place is known by its address in the list of shown places. A searched
                // list has no first card in this sense, so the tour finds no target there.
                const bool first = &place == &_slots.front() && !_state->searching();
                slot->fill(_factsOf(slot->binder(), first), first);
                built = true;
            }
        }
        if (!built)
            break;
        any = true;
    }
    // The first card may have just come: the tour points at it.
    if (any)
        _state->_maybeBindersTour();
}

const QStringList &CollectionScreen::_coversOf(const std::shared_ptr<Binder> &binder) const
{
    // Kept under the binder's id but good only for one binder object at one edit count. Another
    // object with the same id, or any edit, has the covers read again. The weak pointer does not
    // keep a removed binder alive.
    Covers &covers = _covers[binder->id()];
    if (covers.binder.lock() != binder || covers.edits != binder->edits())
        covers = {binder, binder->edits(), collection_lines::coverImages(*binder)};
    return covers.images;
}

// These facts decide whether a card is kept. Whatever _binderCard() shows has to be among them, or
// a change in it would leave the old card standing.
QString CollectionScreen::_factsOf(const std::shared_ptr<Binder> &binder, bool first) const
{
    const bool open = _state->paneBinder() && !_state->paneShared() && _state->paneBinder()->id() == binder->id();
    QStringList codes;
    const auto shares = _state->mySharesByBinder().find(binder->id());
    if (shares != _state->mySharesByBinder().end())
        for (const MyShare &share : shares->second)
            codes << share.code;
    return cardFacts(*binder, _coversOf(binder), first, _state->wide(), open, codes.join(u','));
}

// Works on two levels. If the structure key is the same, the top and the rows stay and only cards
// with changed facts are made again. If it differs, the top is built anew, the rows are matched to
// the store and the drag list gets them, after _showRows() has told which of them show.
void CollectionScreen::_buildBody()
{
    const bool searching = _state->searching();
    const bool empty = _store.binders().empty();
    const BinderList shown = empty ? BinderList() : searching ? _state->shownBinders() : _store.binders();
    // With no own binder there is no search field: every followed copy shows.
    const std::vector<SharedCopyPtr> copies = empty ? _state->sharing().add.followed->copies() : _state->shownCopies();
    const QString structureKey = _bodyKey(searching, shown, copies);
    // The key counts only once a body stands: on the first call there is nothing to keep, whatever
    // the key says.
    const bool sameList = _scroll->widget() && structureKey == _structureKey;
    _structureKey = structureKey;
    if (empty) {
        if (!sameList)
            _buildEmptyBody(!copies.empty(), copies);
        return;
    }
    if (!sameList) {
        _ensureRowsBody();
        _buildTop(searching, shown, copies);
        _syncRows();
    }
    auto [rows, grips] = _showRows(searching, shown);
    if (!sameList)
        _handRowsToDragList(searching, std::move(rows), std::move(grips));
    _fillVisible();
    _state->_maybeBindersTour();
}

// The query is part of the key only when nothing matches, because only then is it quoted on the
// screen. Two queries with the same matches give the same key and leave the list as it is.
QString CollectionScreen::_bodyKey(
    bool searching, const BinderList &shown, const std::vector<SharedCopyPtr> &copies) const
{
    const bool empty = _store.binders().empty();
    const bool sharedOnly = empty && !copies.empty();
    QStringList structure {sharedOnly ? u"shared"_s
            : empty                   ? u"empty"_s
            : searching               ? u"search"_s
                                      : u"all"_s,
        _state->wide() ? u"wide"_s : QString(), openCollector() ? u"sets"_s : QString(),
        searching && shown.empty() && copies.empty() ? _state->query() : QString()};
    // A followed copy shows what its copy object holds: a new object is a new card.
    for (const auto &c : copies)
        structure << u"c"_s + QString::number(reinterpret_cast<quintptr>(c.get()), 16);
    // Binders count by object and in the order shown, so a new one, a removed one or a move
    // changes the key, while an edit inside a binder does not and is left to the card's facts.
    for (const auto &b : shown)
        structure << QString::number(reinterpret_cast<quintptr>(b.get()), 16);
    return structure.join(u'|');
}

void CollectionScreen::_buildEmptyBody(bool sharedOnly, const std::vector<SharedCopyPtr> &copies)
{
    // No own binder: the empty state or the followed copies alone; no rows to keep.
    _forgetRows();
    _slots.clear();
    // The drag list lets go of its rows before the old content, and the rows with it, is deleted
    // further down.
    _dragList->setRows({}, {}, {});
    auto *content = new QWidget;
    content->setObjectName(u"collection-body"_s);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 12, 16, 96);
    list->setSpacing(10);
    if (sharedOnly) {
        list->addWidget(_sharedOnly(copies));
        // No own binder to drop on: the shared cards do not lift here.
        _sharedSources.clear();
        list->addStretch(1);
    } else {
        list->setContentsMargins(40, 12, 40, 12);
        list->addStretch(1);
        list->addWidget(_emptyState());
        list->addStretch(1);
    }
    // Taking the widget out hands its ownership over, so it is deleted here; the rows that
    // _forgetRows() dropped from the books go with it.
    delete _scroll->takeWidget();
    _scroll->setWidget(content);
    _state->_maybeBindersTour();
}

// Walks through the whole store and not just the matches: a row that does not match is hidden and
// not deleted, so clearing the search brings it back without building it again. The result holds
// the shown rows and their grab bars in the store's order.
std::pair<std::vector<BinderDragRow *>, std::vector<QWidget *>> CollectionScreen::_showRows(
    bool searching, const BinderList &shown)
{
    std::unordered_set<const Binder *> inList;
    if (searching)
        for (const auto &b : shown)
            inList.insert(b.get());
    _slots.clear();
    std::vector<BinderDragRow *> rows;
    std::vector<QWidget *> grips;
    // Nothing in the loop deletes a row or takes one out of the column. A card made again is laid out
    // once, at its own height, so the rows below it do not move and are not painted again.
    LayoutHeld held(_rowsColumn);
    for (const auto &b : _store.binders()) {
        const BinderRow &parts = _rows.at(b.get());
        auto *slot = static_cast<CardSlot *>(parts.slot);
        if (searching && !inList.count(b.get())) {
            // A row that does not match gives up its card. When it comes back, its place has the
            // estimated height and is filled like any other once it is in view.
            slot->empty(cardEstimate(*b));
            if (!parts.row->isHidden())
                parts.row->hide();
            continue;
        }
        // Nothing has been added yet, so this is the first place shown. It is the one whose card
        // will carry the tour's target.
        const bool first = _slots.empty() && !searching;
        _slots.emplace_back(slot);
        // Names are set only when they change: each set tells assistive technology, for every row.
        if (parts.row->accessibleName() != b->name()) {
            parts.row->setAccessibleName(b->name());
            parts.grip->setAccessibleName(u"Hold to move "_s + b->name());
        }
        // Only the whole list can be dragged: a searched one lifts nothing.
        if (parts.grip->isHidden() != searching)
            parts.grip->setVisible(!searching);
        if (searching)
            parts.row->actions.clear();
        if (parts.row->isHidden())
            parts.row->show();
        // An empty place only gets a fresh estimate here, for which remake() needs no facts;
        // _fillVisible() makes the card if it is in view.
        if (!slot->filled())
            slot->remake({}, first, cardEstimate(*b));
        else if (const QString facts = _factsOf(b, first); facts != slot->facts())
            // A card made again joins the drag list's bodies itself.
            slot->remake(facts, first, cardEstimate(*b));
        rows.push_back(parts.row);
        grips.push_back(parts.grip);
    }
    return {std::move(rows), std::move(grips)};
}

void CollectionScreen::_handRowsToDragList(
    bool searching, std::vector<BinderDragRow *> rows, std::vector<QWidget *> grips)
{
    if (searching) {
        _dragList->setRows({}, {}, {});
        _sharedSources.clear();
        return;
    }
    // setRows() comes first because it drops what was watched before. The shared cards and the
    // kept own cards are therefore registered after it, while cards made later register themselves
    // in _binderCard().
    _dragList->setRows(_store.binders(), std::move(rows), std::move(grips));
    for (auto &[card, display] : _sharedSources)
        _dragList->watchShared(card, display);
    // The list's bodies were forgotten with its old rows: the cards kept are watched again.
    for (const QPointer<QWidget> &place : _slots) {
        auto *slot = static_cast<CardSlot *>(place.data());
        if (!slot->filled())
            continue;
        // The first card stands in its tour target.
        const QString name = u"binder-card-"_s + slot->binder()->id();
        QWidget *card = slot->card();
        _dragList->watchBody(
            card->objectName() == name ? card : card->findChild<QWidget *>(name), slot->binder()->id());
    }
    // These pairs serve this one hand-over. Their cards are deleted the next time the top is
    // built, so the pointers are not kept.
    _sharedSources.clear();
}

// Returns at once while the rows' body is the one in the scroll area, which is what lets rows live
// on from one rebuild to the next. The column has a fixed shape: the top at place 0, then the
// rows, then a stretch.
void CollectionScreen::_ensureRowsBody()
{
    if (_rowsBody && _scroll->widget() == _rowsBody)
        return;
    _forgetRows();
    _rowsBody = new QWidget;
    _rowsBody->setObjectName(u"collection-body"_s);
    _rowsColumn = new QVBoxLayout(_rowsBody);
    _rowsColumn->setContentsMargins(16, 12, 16, 96);
    _rowsColumn->setSpacing(10);
    _top = new QWidget(_rowsBody);
    _top->setObjectName(u"collection-top"_s);
    auto *topColumn = new QVBoxLayout(_top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(10);
    _rowsColumn->addWidget(_top);
    _rowsColumn->addStretch(1);
    delete _scroll->takeWidget();
    _scroll->setWidget(_rowsBody);
}

// Clears only the records; the widgets belong to the body. Callers replace the scroll area's
// content right after, and that deletes them.
void CollectionScreen::_forgetRows()
{
    _rows.clear();
    _rowOrder.clear();
    _rowsBody = nullptr;
    _rowsColumn = nullptr;
    _top = nullptr;
}

void CollectionScreen::_buildTop(bool searching, const BinderList &shown, const std::vector<SharedCopyPtr> &copies)
{
    auto *column = static_cast<QVBoxLayout *>(_top->layout());
    // takeAt() hands over the layout item alone, so the widget in it is deleted as well. For a
    // spacing there is no widget and the first delete does nothing.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The cards these pairs point to were deleted just above; _sharedSectionHeader() fills the
    // list again.
    _sharedSources.clear();
    if (searching) {
        if (shown.empty() && copies.empty()) {
            auto *none = collection_views::plainLabel(
                collection_views::noMatchLine(_state->query()), kit::body(), kit::kInk55, _top);
            none->setObjectName(u"binder-search-none"_s);
            none->setAlignment(Qt::AlignCenter);
            column->addSpacing(24);
            column->addWidget(none);
            column->addSpacing(24);
        }
        // Matching followed copies first, as plain cards with their "Add to a binder": none lifts.
        for (const auto &copy : copies) {
            auto *row = new BinderDragRow(_top);
            row->setObjectName(u"shared-search-row-"_s + copy->code);
            row->setAccessibleName(copy->name);
            const QPointer<CollectionScreen> self(this);
            row->actions.emplace_back(u"Add to a binder"_s, [self, copy] {
                if (self)
                    QCoro::connect(self->state()._addSharedFromList(copy), self.data(), [] {});
            });
            auto *line = new QVBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(_sharedBinderCard(copy));
            column->addWidget(row);
        }
    } else if (openCollector() || !copies.empty()) {
        auto *header = new QWidget(_top);
        header->setObjectName(u"collector-header"_s);
        auto *headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(0, 0, 0, 0);
        headerColumn->setSpacing(10);
        if (openCollector())
            headerColumn->addWidget(_collectorTile());
        if (!copies.empty())
            headerColumn->addWidget(_sharedSectionHeader(copies));
        column->addWidget(header);
    }
    // An empty top is hidden, as a shown one would still get the column's spacing of 10 px and
    // push the first row down.
    _top->setVisible(column->count() > 0);
}

// Brings the rows into line with the store by object: rows of binders that have left are deleted,
// new binders get a row, and the column is laid again only if that changed something or the order
// differs. Rows that stay keep their cards.
void CollectionScreen::_syncRows()
{
    const BinderList &binders = _store.binders();
    std::unordered_set<const Binder *> held;
    for (const auto &b : binders)
        held.insert(b.get());
    // A row made or deleted lays the column again, even where the order reads the same (a new binder
    // object may stand where a deleted one stood).
    bool changed = false;
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (held.count(it->first)) {
            ++it;
            continue;
        }
        // Has to come before the delete: the key is a plain pointer, and with the binder gone from
        // the store it may be only the row's own slot that still keeps the object alive.
        _covers.remove(it->first->id());
        _rowsColumn->removeWidget(it->second.row);
        delete it->second.row;
        it = _rows.erase(it);
        changed = true;
    }
    std::vector<const Binder *> order;
    order.reserve(binders.size());
    for (const auto &b : binders) {
        order.push_back(b.get());
        if (_rows.count(b.get()))
            continue;
        // A row: the grab bar that lifts the binder at once, then its card's place.
        BinderRow parts;
        parts.row = new BinderDragRow(_rowsBody);
        parts.row->setObjectName(u"binder-row-"_s + b->id());
        auto *line = new QHBoxLayout(parts.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        parts.grip = new BinderGrabBar(parts.row);
        parts.grip->setObjectName(u"binder-drag-"_s + b->id());
        line->addWidget(parts.grip, 0, Qt::AlignTop);
        // The slot and its function hold the binder by shared pointer, so the object lives as long
        // as its row. The plain pointers used as keys therefore stay good, and no new binder can
        // turn up at the address of one that still has a row.
        parts.slot = new CardSlot(
            b, [this, b](bool first) { return _binderCard(b, first); }, cardEstimate(*b), parts.row);
        line->addWidget(parts.slot, 1);
        _rows.emplace(b.get(), parts);
        changed = true;
    }
    if (!changed && order == _rowOrder)
        return;
    // The rows stand in the store's order: the column after the top is laid again.
    while (_rowsColumn->count() > 1)
        delete _rowsColumn->takeAt(1);
    // Deleting the layout items took only the places away, not the widgets in them, so the same
    // rows are added again in the new order.
    for (const Binder *b : order)
        _rowsColumn->addWidget(_rows.at(b).row);
    _rowsColumn->addStretch(1);
    _rowOrder = std::move(order);
}

QWidget *CollectionScreen::_sharedSectionHeader(const std::vector<SharedCopyPtr> &copies)
{
    auto *section = new QWidget;
    section->setObjectName(u"shared-section"_s);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *kicker = new TdKicker(u"SHARED WITH YOU"_s, std::nullopt, section);
    kicker->setObjectName(u"shared-kicker"_s);
    column->addWidget(kicker);
    column->addSpacing(8);
    const QPointer<CollectionScreen> self(this);
    for (const SharedCopyPtr &copy : copies) {
        // The card as a drag source of the list, with its spoken "Add to a binder".
        auto *source = new BinderDragRow(section);
        source->setObjectName(u"binder-source-shared:"_s + copy->code);
        source->setAccessibleName(copy->name);
        source->actions.emplace_back(u"Add to a binder"_s, [self, copy] {
            if (self)
                QCoro::connect(self->state()._addSharedFromList(copy), self.data(), [] {});
        });
        auto *line = new QVBoxLayout(source);
        line->setContentsMargins(0, 0, 0, 10);
        QWidget *card = _sharedBinderCard(copy);
        line->addWidget(card);
        column->addWidget(source);
        // Pairs the card with its display binder for _handRowsToDragList(), which is what makes
        // the card liftable. The drop then finds the copy through that same object.
        _sharedSources.emplace_back(card, _state->_sharedBinder(copy));
    }
    column->addSpacing(2);
    auto *rule = new QFrame(section);
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: "_s + kit::kHairline.name(QColor::HexArgb));
    column->addWidget(rule);
    column->addSpacing(14);
    auto *own = new TdKicker(u"YOUR BINDERS"_s, std::nullopt, section);
    own->setObjectName(u"own-kicker"_s);
    column->addWidget(own);
    column->addSpacing(8);
    return section;
}

QWidget *CollectionScreen::_sharedBinderCard(const SharedCopyPtr &copy)
{
    const std::shared_ptr<Binder> display = _state->_sharedBinder(copy);
    const QPointer<CollectionScreen> self(this);
    // The card does not keep the copy alive; once the copy has gone, a tap does nothing. A tap
    // opens a fresh binder made from the copy, not the display binder that drags are recognised
    // by.
    std::weak_ptr<const SharedCopy> weak = copy;
    auto *card = new TapCard([self, weak] {
        const SharedCopyPtr open = weak.lock();
        if (self && open)
            QCoro::connect(self->state()._openBinder(open->toBinder(), false, open), self.data(), [] {});
    });
    card->setObjectName(u"shared-card-"_s + copy->code);
    card->setAccessibleName(copy->name);
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SharedBox(card);
    box->setObjectName(u"shared-card-box-"_s + copy->code);
    outer->addWidget(box);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new CoverFan(collection_lines::coverImages(*display), box), 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *name = new OneLineLabel(copy->name, kit::rowTitle(), kit::kInk, box);
    name->setObjectName(u"shared-card-name-"_s + copy->code);
    top->addWidget(name, 1);
    top->addWidget(new GameTag(copy->game, box));
    text->addLayout(top);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(0);
    auto *count = collection_views::plainLabel(
        collection_views::binderCardsLabel(copy->cardCount()) + u"  ·  "_s, kit::font(11), kit::kInk55, box);
    count->setObjectName(u"shared-card-count-"_s + copy->code);
    facts->addWidget(count);
    facts->addWidget(
        share_label::shareLabel(*copy, kit::font(11), kit::kInk55, u"shared-card-label-"_s + copy->code, box), 1);
    text->addLayout(facts);
    row->addLayout(text, 1);
    auto *value = collection_views::plainLabel(
        collection_views::binderValueHeadline(*display), kit::font(14.5, 500), kit::kInk, box);
    value->setObjectName(u"shared-card-value-"_s + copy->code);
    row->addWidget(value, 0, Qt::AlignRight | Qt::AlignTop);
    row->addWidget(chevron(box), 0, Qt::AlignVCenter);
    return card;
}

QWidget *CollectionScreen::_sharedOnly(const std::vector<SharedCopyPtr> &copies)
{
    auto *box = new QWidget;
    box->setObjectName(u"shared-only"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_sharedSectionHeader(copies));
    auto *none = collection_views::plainLabel(u"No binders of your own yet."_s, kit::body(), kit::kInk55, box);
    none->setObjectName(u"shared-only-none"_s);
    column->addWidget(none);
    column->addSpacing(12);
    auto *make = new TdButton(
        u"New binder"_s, [this] { QCoro::connect(_state->_createAndOpen(), this, [] {}); }, TdButtonKind::ghost, 44);
    make->setObjectName(u"new-binder-shared-only"_s);
    column->addWidget(make, 0, Qt::AlignHCenter);
    return box;
}

// The button keeps its own copy of the shares as they were when the card was made. The share codes
// are among the card's facts, so a share added or stopped gives a new card and with it a new list.
QWidget *CollectionScreen::_cloudButton(const std::shared_ptr<Binder> &binder, const std::vector<MyShare> &shares)
{
    const QPointer<CollectionScreen> self(this);
    auto *cloud = new TdPlateButton(
        u"cloud"_s, {}, TdPlateTone::plain, 40, 20, kit::kAccent, false, false,
        [self, shares] {
            if (self)
                QCoro::connect(self->state()._openCloudSheet(shares), self.data(), [] {});
        },
        u"Shared — manage sharing"_s, u"Shared — manage sharing"_s);
    cloud->setObjectName(u"binder-cloud-"_s + binder->id());
    return cloud;
}

QWidget *CollectionScreen::_emptyState()
{
    auto *box = new QWidget;
    box->setObjectName(u"collection-empty"_s);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(12);
    auto *icon = collection_views::plainLabel(u"collections_bookmark"_s, kit::icons(44), kit::kInk42, box);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *title = collection_views::plainLabel(u"No binders yet"_s, kit::headline(), kit::kInk, box);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text
        = collection_views::plainLabel(u"Scan some cards, end the session, and save them into a binder — or make "
                                       u"an empty one now."_s,
            kit::body(), kit::kInk55, box);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *make = new TdButton(
        u"New binder"_s, [this] { QCoro::connect(_state->_createAndOpen(), this, [] {}); }, TdButtonKind::primary, 44);
    make->setObjectName(u"new-binder-empty"_s);
    column->addWidget(make, 0, Qt::AlignHCenter);
    auto *bridge = collection_views::plainLabel(u"Moving from Moxfield? Export your collection there, make a binder "
                                                u"here, then choose Import CSV from its menu — no need to scan it all "
                                                u"again."_s,
        kit::caption(), kit::kInk42, box);
    bridge->setObjectName(u"empty-import-bridge"_s);
    bridge->setAlignment(Qt::AlignCenter);
    bridge->setWordWrap(true);
    column->addWidget(bridge);
    return box;
}

QWidget *CollectionScreen::_collectorTile()
{
    auto *tile = new TapCard([this] {
        // The hook is asked again at the tap, since it may have been emptied after the tile was
        // made.
        if (openCollector())
            openCollector()(this, _store);
    });
    tile->setObjectName(u"collector-tile"_s);
    tile->setAccessibleName(u"Master Sets. Complete sets."_s);
    tile->setStyleSheet(u"QFrame#collector-tile { background: %1; border: 1px solid %2; border-radius: 14px; }"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new TileCover(tile));
    auto *text = new QVBoxLayout;
    text->addWidget(collection_views::plainLabel(u"Master Sets"_s, kit::rowTitle(), kit::kInk, tile));
    text->addWidget(collection_views::plainLabel(u"Complete sets"_s, kit::caption(), kit::kInk55, tile));
    row->addLayout(text, 1);
    row->addWidget(chevron(tile));
    return tile;
}

// Called by a slot when its place comes into view. In the wide layout the name may take two lines
// and the return lines stand under the facts; in the narrow one the name keeps one line and the
// return lines stand under the value.
QWidget *CollectionScreen::_binderCard(const std::shared_ptr<Binder> &binder, bool first)
{
    const QString id = binder->id();
    const bool wide = _state->wide();
    std::weak_ptr<Binder> weak = binder;
    auto *card = new TapCard([this, weak] {
        if (auto b = weak.lock())
            QCoro::connect(_state->_openBinder(b), this, [] {});
    });
    card->setObjectName(u"binder-card-"_s + id);
    // Registers a card made after the rows were handed over. Cards made during a search are left
    // out, as nothing lifts there, and are registered when the whole list is handed over again.
    if (!_state->searching())
        _dragList->watchBody(card, id);
    card->setAccessibleName(binder->name());
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    const bool open = _state->paneBinder() && _state->paneBinder()->id() == id;
    auto *box = new RoundBox(kit::kSurface, open ? kit::kAccent : kit::kHairline, 14, card);
    box->setObjectName(u"binder-card-box-"_s + id);
    outer->addWidget(box);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new CoverFan(_coversOf(binder), box), 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *name = collection_views::plainLabel(
        wide ? breakAfterHyphens(binder->name()) : binder->name(), kit::rowTitle(), kit::kInk, box);
    name->setObjectName(u"binder-card-name-"_s + id);
    // The name asks for no width of its own, so a long one gives way to the value and the buttons
    // instead of widening the list.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (wide) {
        name->setWordWrap(true);
        // Word wrap alone would let a long name grow down the card; the limit of two line heights
        // stops it there.
        name->setMaximumHeight(2 * QFontMetrics(kit::rowTitle()).lineSpacing());
    }
    text->addWidget(name);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(8);
    auto *count = collection_views::plainLabel(
        collection_views::binderCardsLabel(binder->cardCount()), kit::caption(), kit::kInk55, box);
    count->setObjectName(u"binder-card-count-"_s + id);
    if (wide) {
        facts->addWidget(count);
        facts->addWidget(new GameTag(binder->game(), box));
    } else {
        facts->addWidget(new GameTag(binder->game(), box));
        facts->addWidget(count);
    }
    facts->addStretch(1);
    text->addLayout(facts);

    // Built in both layouts and then put into one of two columns. Without a return line it is
    // hidden and takes no room.
    auto *roi = new QWidget(box);
    roi->setObjectName(u"binder-roi-"_s + id);
    auto *roiColumn = new QVBoxLayout(roi);
    roiColumn->setContentsMargins(0, 0, 0, 0);
    roiColumn->setSpacing(1);
    // The same question is asked in cardEstimate() and cardFacts(). The three have to agree, or
    // the places get wrong heights and cards are kept although their lines changed.
    if (const auto line = binder_roi::binderRoiLine(binder->cost(), binder->soldCount(), binder->soldTotal())) {
        auto *first = collection_views::plainLabel(
            line->text, kit::font(11, 600), line->positive ? kit::kOk : kit::kDanger, roi);
        first->setObjectName(u"binder-roi-line-"_s + id);
        roiColumn->addWidget(first);
        if (binder->cost()) {
            auto *cost = collection_views::plainLabel(
                binder_roi::binderCostLine(*binder->cost()), kit::font(11), kit::kInk55, roi);
            cost->setObjectName(u"binder-cost-line-"_s + id);
            roiColumn->addWidget(cost);
        }
    } else {
        roi->hide();
    }
    if (wide)
        text->addWidget(roi);
    row->addLayout(text, 1);

    auto *valueColumn = new QVBoxLayout;
    auto *value = collection_views::plainLabel(
        collection_views::binderValueHeadline(*binder), kit::font(14.5, 500), kit::kInk, box);
    value->setObjectName(u"binder-card-value-"_s + id);
    value->setAlignment(Qt::AlignRight);
    valueColumn->addWidget(value, 0, Qt::AlignRight);
    if (!wide)
        valueColumn->addWidget(roi, 0, Qt::AlignRight);
    valueColumn->addStretch(1);
    row->addLayout(valueColumn);
    if (const auto shares = _state->mySharesByBinder().find(id);
        shares != _state->mySharesByBinder().end() && !shares->second.empty()) {
        QWidget *cloud = _cloudButton(binder, shares->second);
        cloud->setParent(box);
        row->addWidget(cloud, 0, Qt::AlignVCenter);
    }
    row->addWidget(chevron(box), 0, Qt::AlignVCenter);
    // The first card is returned inside the tour's target, so the widget in the slot is then not
    // the card itself. That is why the hand-over to the drag list looks for the card by name.
    if (first)
        return new CoachTarget(u"binders.first"_s, card);
    return card;
}

// Settles the pane on one of three states: without a binder the stacks go and the hint shows, a
// page made for the current open is kept and shown, and otherwise a new one is made, unless
// _openBinder() is about to make it a turn later.
void CollectionScreen::_syncPane()
{
    const auto &binder = _state->paneBinder();
    if (!binder) {
        if (_paneRetired) {
            _paneRetired->deleteLater();
            _paneRetired = nullptr;
        }
        if (_paneStack) {
            _paneStack->deleteLater();
            _paneStack = nullptr;
        }
        // Matches no open, so the next one makes a page.
        _paneKeyShown = -1;
        _paneEmpty->show();
        return;
    }
    if (_paneStack && _paneKeyShown == _state->paneStackKey()) {
        // A page made hidden and not shown yet shows now, unless its open is still under way.
        if (!_paneLater)
            _showPane();
        return;
    }
    // A page to be made a turn later: what the pane shows stays until then.
    if (_paneLater)
        return;
    _makePane(true);
}

// With `shown` the old stack is replaced in one go. Without it the new stack is built hidden and
// the old one is set aside in _paneRetired until _showPane(), so the pane does not go blank while
// the page is being built.
void CollectionScreen::_makePane(bool shown)
{
    const auto &binder = _state->paneBinder();
    if (_paneStack) {
        if (shown) {
            _paneStack->deleteLater();
        } else {
            // The page shown now stays until the new one shows.
            if (_paneRetired)
                _paneRetired->deleteLater();
            _paneRetired = _paneStack;
        }
    }
    _paneStack = new QStackedWidget(_pane);
    _paneStack->setObjectName(u"pane-stack"_s);
    if (!shown)
        _paneStack->hide();
    _pane->layout()->addWidget(_paneStack);
    // Noted when the page is made and not when it shows, so a rebuild that falls in between finds
    // the page and does not make a second one.
    _paneKeyShown = _state->paneStackKey();
    QPointer<CollectionScreen> self(this);
    // The page gets two ways to answer: the first closes the pane, the second opens another binder
    // in its place. Both go through the guard, as they may be called when the tab has gone.
    auto *page = new BinderScreen(
        _store, binder, _state->paneOpenAdd(),
        [self] {
            if (self)
                self->state()._closePane();
        },
        [self](std::shared_ptr<Binder> into) {
            if (self)
                QCoro::connect(self->state()._openBinder(std::move(into)), self.data(), [] {});
        },
        _paneStack);
    const SharedCopyPtr &shared = _state->paneShared();
    page->setObjectName(u"pane-"_s + binder->id() + (shared ? u"-"_s + shared->code : u"-null"_s));
    page->mergeServices = _mergeServices;
    page->followed = _state->sharing().add.followed;
    page->sharedAdd = _state->sharing().add;
    _paneStack->addWidget(page);
    if (shown)
        _showPane();
}

// May be called again at any time: with nothing set aside and the stack already visible it changes
// nothing. This is what lets each rebuild call it without asking first.
void CollectionScreen::_showPane()
{
    if (!_paneStack)
        return;
    if (_paneRetired) {
        _paneRetired->deleteLater();
        _paneRetired = nullptr;
    }
    _paneEmpty->hide();
    _paneStack->show();
}

namespace collection_screen {

// Gives a function that makes the tab when it is called. The function holds the store by
// reference, so the store has to outlive both it and the tabs it makes.
std::function<QWidget *()> tabBuilder(BinderStore &store)
{
    return [&store]() -> QWidget * {
        // Every binder page offers the add page: the tab does not start without what it stands on.
        binder_add_page::services().require();
        return new CollectionScreen(store);
    };
}

}  // namespace collection_screen

}  // namespace tandrel
