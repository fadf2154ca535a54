// The Ripping tab: its texts, state and view.
#include "app/stage/ripping_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/market/prices/comps.h"
#include "app/model/card/money_headline.h"
#include "app/search/sealed_packs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/next_turn.h"
#include "app/shell/kit/theme.h"
#include "app/stage/intake_screen.h"
#include "app/stage/rip_strip.h"
#include "app/stream/live/intake_client.h"
#include "app/stream/rips/sealed_pick.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- texts

namespace ripping_screen {

// Formats the figures of a rip, keeps the tab's state and shows both as a header above a list of
// packs. A notice from the session or the sealed sheet runs `rebuild`, which reads the view and
// totals once, swaps the header parts that look different and hands each pack to its list item.
// Rows are made later, in short slices, for packs in or near view. The price travels from the
// field through `basisField` to the session and comes back when the field has no focus. Work
// resumed after a wait first checks that the tab still exists.
QString dollars(double amount)
{
    return u"$"_s + QString::number(amount, 'f', 2);
}

QString gameLabel(const QString &game)
{
    return game == u"slab"_s ? u"Graded slabs"_s : binder_io::gameLabel(game);
}

// No labels give an empty string and one label gives itself. Three give "A, B and C": all but the
// last are joined by commas, then the last follows "and".
QString joinGames(const QStringList &labels)
{
    if (labels.size() < 2)
        return labels.value(0);
    return labels.mid(0, labels.size() - 1).join(u", "_s) + u" and "_s + labels.last();
}

// Parts that say nothing are left out. 1 card in 1 pack with nothing banked reads "1 card pulled";
// 12 cards in 3 packs with 2 banked add "3 packs" and "2 out of the box".
QString countLine(const RipTotals &totals, qint64 packsInView)
{
    QString line = QString::number(totals.cards) + (totals.cards == 1 ? u" card"_s : u" cards"_s) + u" pulled"_s;
    if (packsInView >= 2)
        line += u"  ·  "_s + QString::number(packsInView) + u" packs"_s;
    if (totals.banked >= 1)
        line += u"  ·  "_s + QString::number(totals.banked) + u" out of the box"_s;
    return line;
}

// `cost` is the product already worked out, not the price of one pack: 6 packs with a cost of 24
// read "x 6 packs = $24.00".
QString packsTimesLine(qint64 packs, double cost)
{
    return u"x "_s + QString::number(packs) + u" packs = "_s + dollars(cost);
}

QString mixedKicker(qsizetype games)
{
    return games == 2 ? u"TWO GAMES IN THIS PACK"_s : QString::number(games) + u" GAMES IN THIS PACK"_s;
}

QString mixedText(const QStringList &labels)
{
    return joinGames(labels)
        + u" are all in the pack you're filling. Every card was kept exactly as scanned — none dropped, none "
          u"relabelled. If that's a new pack, start one; if you meant it, leave it. Saving to binders splits them "
          u"either way: a binder holds one game."_s;
}

// The money is the average over the game's packs: a value of 13.50 over 3 packs reads "$4.50 a
// pack", with a "+" when some cards have no price. The test for `packs` keeps the division from
// meeting zero.
QString perGameLine(const RipGameStats &stats)
{
    QString line = QString::number(stats.packs) + (stats.packs == 1 ? u" pack"_s : u" packs"_s) + u"  ·  "_s
        + QString::number(stats.cards) + (stats.cards == 1 ? u" card"_s : u" cards"_s) + u"  ·  "_s;
    if (stats.anyPriced && stats.packs > 0)
        line += dollars(stats.value / double(stats.packs)) + (stats.anyUnpriced ? u"+"_s : QString()) + u" a pack"_s;
    else
        line += u"no prices yet"_s;
    return line;
}

// A pack of two games counts once under each, so the per-game pack counts can sum to more than
// `packsInView`, which counts a pack once. The verbs follow `mixed`: "1 pack here holds", "2 packs
// here hold".
QString mixedPacksNote(qint64 mixed, qint64 packsInView)
{
    const bool one = mixed == 1;
    return QString::number(mixed) + (one ? u" pack"_s : u" packs"_s) + u" here "_s + (one ? u"holds"_s : u"hold"_s)
        + u" more than one game, so "_s + (one ? u"it is"_s : u"they are"_s)
        + u" counted under each of them — that is why the pack counts above can add up to more than "_s
        + QString::number(packsInView) + u"."_s;
}

// Has three kinds of result. "$1,250.50" gives 1250.5 once the dollar sign and commas are removed.
// Empty text, a negative number or one that is not finite gives no amount, which the caller stores
// as no basis. Text such as "1.2.3" is refused, and the caller then keeps what is stored.
BasisRead readBasis(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(u'$');
    cleaned.remove(u',');
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return {};
    bool ok = false;
    // The C locale reads the period as the decimal point whatever the system's language is.
    const double value = QLocale::c().toDouble(cleaned, &ok);
    if (!ok)
        return {true, std::nullopt};
    if (!std::isfinite(value) || value < 0)
        return {};
    return {false, value};
}

// Throws when the tab is being registered, not when it is first opened, if the scan hook is
// absent. The returned function owns a copy of the hooks and looks up the two shared instances at
// the moment it makes a tab.
std::function<QWidget *()> tabBuilder(Hooks hooks)
{
    if (!hooks.openSealedScan)
        throw std::invalid_argument(
            "the Ripping tab needs the sealed box scan (ripping_screen::Hooks::openSealedScan)");
    return [hooks]() -> QWidget * { return new RippingScreen(RipSession::instance(), SealedPacks::instance(), hooks); };
}

}  // namespace ripping_screen

// ---------------------------------------------------------------- state

namespace {

// Kept for the life of the program, like the collapsed packs it belongs to, so a tab that is
// closed and opened again does not take the same epoch for a new one.
qint64 &lastEpoch()
{
    static qint64 epoch = 0;
    return epoch;
}

}  // namespace

RippingScreenState::RippingScreenState(RipSession &rip_, SealedPacks &sealed_, ripping_screen::Hooks hooks_)
    : rip(rip_)
    , sealed(sealed_)
    , hooks(std::move(hooks_))
{
    // Callers can then use `now` without testing it.
    if (!hooks.now)
        hooks.now = [] { return QDateTime::currentDateTime(); };
}

RippingScreenState::~RippingScreenState() = default;

// Once a basis is stored its own mode counts. `perPackChoice` stands in while there is none, so
// the chips can show a choice made before a price was typed.
bool RippingScreenState::perPack() const
{
    return rip.basis() ? rip.basisPerPack() : perPackChoice;
}

// Shared by every state object and kept when the tab is destroyed, so packs stay collapsed when it
// is made again. It holds pack indexes, which mean something within one epoch; `noteEpoch` empties
// it when that changes.
QSet<qint64> &RippingScreenState::collapsedPacks()
{
    static QSet<qint64> collapsed;
    return collapsed;
}

// Has to run before a rebuild reads the collapsed set: under a new epoch the old indexes could
// collapse packs the user has not touched.
void RippingScreenState::noteEpoch()
{
    const qint64 epoch = rip.packEpoch();
    if (epoch != lastEpoch()) {
        lastEpoch() = epoch;
        collapsedPacks().clear();
    }
}

void RippingScreenState::togglePack(qint64 index)
{
    QSet<qint64> &collapsed = collapsedPacks();
    // `remove` reports whether the index was there, so one call both opens a collapsed pack and
    // detects an open one.
    if (!collapsed.remove(index))
        collapsed.insert(index);
}

// Sends the typed text to the session, then writes the stored amount back in its standard form, so
// "12.5" becomes "12.50" in `basisField`. The actions that depend on the price call this first, so
// text still being typed is not left out of them.
void RippingScreenState::_commitBasis()
{
    const ripping_screen::BasisRead read = ripping_screen::readBasis(basisField);
    if (read.refused) {
        // Not a number at all: the field goes back to what is stored, nothing else changes.
        const bool focus = basisFocus;
        basisFocus = false;
        _syncBasisField();
        basisFocus = focus;
        return;
    }
    // Both sides are optionals: two empty ones are equal, and an emptied field differs from a
    // stored amount and so clears it. Skipping an equal amount spares the session a change that is
    // none.
    if (read.amount != rip.basis())
        rip.setCostBasis(read.amount, perPack());
    // `_syncBasisField` does nothing while the focus flag is set, so the flag is lowered for the
    // call and then put back as it was.
    const bool focus = basisFocus;
    basisFocus = false;
    _syncBasisField();
    basisFocus = focus;
}

// Copies the stored basis into `basisField` and tells whether the text changed. While the field
// has the focus the typed text is left alone, so a notice from the session cannot overwrite half a
// number.
bool RippingScreenState::_syncBasisField()
{
    if (basisFocus)
        return false;
    const std::optional<double> basis = rip.basis();
    const QString text = basis ? QString::number(*basis, 'f', 2) : QString();
    if (text == basisField)
        return false;
    basisField = text;
    return true;
}

// The price is committed under the old mode first, then the mode is changed. With 20 typed and not
// yet committed, "Per pack" thus applies to the 20 rather than to the amount stored before.
void RippingScreenState::_setPerPack(bool choice)
{
    _commitBasis();
    const std::optional<double> basis = rip.basis();
    if (!basis) {
        perPackChoice = choice;
        // Without a basis nothing in the session changes, so the listeners are called by hand;
        // otherwise the chips would go on showing the old choice.
        rip.notifyListeners();
        return;
    }
    if (rip.basisPerPack() != choice)
        rip.setCostBasis(basis, choice);
}

void RippingScreenState::_clearSealed()
{
    // Cleared before the session is touched, so a rebuild caused by either call below already
    // finds the date gone.
    sealedAsOf = 0;
    rip.setSealedBox(nullptr);
    rip.stampProduct(std::nullopt);
}

QCoro::Task<void> RippingScreenState::_openSealedScan(QWidget *context, std::function<void()> focusField)
{
    _commitBasis();
    if (!hooks.openSealedScan)
        co_return;
    // `this` may be destroyed while the scan is open. The weak pointer expires with the state
    // object and is tested before a member is used again; the context widget is guarded in the
    // same way.
    const std::weak_ptr<int> alive = _alive;
    const QPointer<QWidget> shown(context);
    auto scanning = hooks.openSealedScan(context);
    const std::optional<SealedScanResult> result = co_await scanning;
    // A tab closed meanwhile keeps nothing of the answer.
    if (alive.expired() || !shown || !result)
        co_return;
    if (result->product) {
        const SealedProduct product = *result->product;
        // The date is stored ahead of the product, so a rebuild brought on by `setSealedBox` shows
        // the two together.
        sealedAsOf = sealed.asOf();
        rip.setSealedBox(std::make_shared<const SealedProduct>(product));
        rip.stampProduct(RipProductStamp {product.game, product.name, product.set});
    } else if (result->manual && focusField) {
        // The scan ended with a wish to enter things by hand and no product, so the cursor goes to
        // the price field.
        focusField();
    }
}

// The price is committed before the pack closes. After the wait no member is used, so no check for
// a closed tab is needed here.
QCoro::Task<void> RippingScreenState::_nextPack(QWidget *context)
{
    _commitBasis();
    co_await rip_strip::ripNextPack(context, rip);
}

IntakeClient RippingScreenState::_client() const
{
    // The hook lets a caller supply its own client; without it the program's client is used.
    return hooks.intakeClient ? hooks.intakeClient() : IntakeClient::program();
}

QCoro::Task<void> RippingScreenState::_askEverSent(std::function<void()> changed)
{
    const std::weak_ptr<int> alive = _alive;
    // The client is a local of the coroutine, so it lives in its frame for as long as `everSent`
    // is awaited.
    IntakeClient client = _client();
    const bool sent = co_await client.everSent();
    if (alive.expired())
        co_return;
    // `changed` runs on a real difference, so an unchanged answer costs no rebuild.
    if (sent != suggestionsSent) {
        suggestionsSent = sent;
        changed();
    }
}

// Whether something was sent is asked of the client again after the form closes, rather than taken
// from the form. The title button thus follows what the client reports, whichever way the form
// ended.
QCoro::Task<void> RippingScreenState::_openSuggestions(QWidget *context, std::function<void()> changed)
{
    const std::weak_ptr<int> alive = _alive;
    if (hooks.openSuggestions)
        co_await hooks.openSuggestions(context, _client());
    else
        co_await IntakeScreen::open(context, _client());
    // `_askEverSent` is a member and reads `this` at once, so the test has to come before the
    // call.
    if (alive.expired())
        co_return;
    co_await _askEverSent(std::move(changed));
}

// ---------------------------------------------------------------- view pieces

namespace {

// A wrapping label that keeps its height for the last width asked: the layouts of the long list ask
// it many times a turn, and each answer otherwise lays the text out again.
class WrapLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override
    {
        // The answer depends on width, text and font here, so a change in one of them measures
        // again. The starting width of -1 makes the first real request miss.
        if (width != _width || text() != _text || font() != _font) {
            _width = width;
            _text = text();
            _font = font();
            _height = QLabel::heightForWidth(width);
        }
        return _height;
    }

private:
    mutable int _width = -1;
    mutable QString _text;
    mutable QFont _font;
    mutable int _height = 0;
};

QLabel *ripText(
    const QString &text, const QFont &font, const QColor &colour, const QString &name = {}, bool wrap = true)
{
    QLabel *label = nullptr;
    // The label is made without a parent; the layout it is added to gives it one.
    if (wrap) {
        // As the kit's text label, wrapping.
        label = new WrapLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    } else {
        label = kit::textLabel(text, font, colour);
        label->setWordWrap(false);
    }
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A fresh fill of one of the header's containers, built hidden beside the one shown.
struct Fill {
    QWidget *widget = nullptr;
    QVBoxLayout *column = nullptr;
};

Fill freshFill(QWidget *box)
{
    Fill fill;
    fill.widget = new QWidget(box);
    // The widget is a child of the box but not in its layout, and it is hidden, so it cannot
    // appear on top of the fill still shown while it is being filled.
    fill.widget->hide();
    fill.column = new QVBoxLayout(fill.widget);
    fill.column->setContentsMargins(0, 0, 0, 0);
    fill.column->setSpacing(6);
    return fill;
}

// What a fill shows: its widgets in the order made, with their names and states, and the texts of its
// labels unless `labelTexts` is off (then their fonts, colours and wrapping stand for them).
QString lookOf(const QWidget *root, bool labelTexts)
{
    // The result is compared, not displayed. Whatever can differ between two rebuilds has to be
    // part of it, or `placeFill` would keep the old widgets; a new kind of widget in a fill may
    // need a branch here.
    QString look;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        look += QLatin1StringView(w->metaObject()->className()) + u'|' + w->objectName() + u'|';
        if (const auto *label = qobject_cast<const QLabel *>(w))
            look += labelTexts ? label->text()
                               : label->font().key() + u'|' + label->palette().color(QPalette::WindowText).name()
                    + (label->wordWrap() ? u"|wrap"_s : u"|line"_s);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            look += button->text() + (button->isEnabled() ? u"|on"_s : u"|off"_s);
        else if (const auto *tag = dynamic_cast<const TdTag *>(w))
            look += tag->shownText();
        else if (const auto *kicker = dynamic_cast<const TdKicker *>(w))
            look += kicker->shownText();
        // A mode chip sets this property, as its text and enabled state are the same whether it is
        // chosen or not.
        if (const QVariant chosen = w->property("chosen"); chosen.isValid())
            look += chosen.toBool() ? u"|chosen"_s : u"|not"_s;
        // A widget not yet shown also reports itself hidden. Asking for an explicit hide as well
        // keeps the children of a fresh fill from looking different from those already on screen.
        if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden())
            look += u"|hidden"_s;
        // A separator after each widget keeps the text of one from running into the next.
        look += QChar(0x1e);
    }
    return look;
}

// Puts a fresh fill in its container in place of the one shown, unless both show the same: then the
// shown one stays and nothing moves; when only texts of labels differ, the shown labels take them. The
// one replaced goes once the loop is back (it may hold the button whose tap asked for the rebuild).
// Gives the fill now shown.
QWidget *placeFill(QWidget *box, QWidget *fill)
{
    auto *column = static_cast<QVBoxLayout *>(box->layout());
    if (!column) {
        column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    QWidget *shown = column->count() > 0 ? column->itemAt(0)->widget() : nullptr;
    // Equal looks mean the same widgets in the same order, so the label lists have equal length
    // and can be paired by position. The buttons kept here also keep their old callbacks, so
    // callbacks in a fill should look up current state when they run instead of capturing figures
    // of one rebuild.
    if (shown && lookOf(shown, false) == lookOf(fill, false)) {
        const QList<QLabel *> now = shown->findChildren<QLabel *>();
        const QList<QLabel *> next = fill->findChildren<QLabel *>();
        for (qsizetype i = 0; i < now.size(); ++i)
            if (now[i]->text() != next[i]->text())
                now[i]->setText(next[i]->text());
        // The fresh fill was not shown, so none of its buttons can be in the middle of a click and
        // it can go at once.
        delete fill;
        return shown;
    }
    if (shown) {
        // The old fill leaves the layout before it is deleted, so it takes up no room beside its
        // replacement in the meantime.
        column->removeWidget(shown);
        for (QWidget *child : shown->findChildren<QWidget *>())
            child->hide();
        shown->hide();
        shown->deleteLater();
    }
    column->addWidget(fill);
    fill->show();
    return fill;
}

// A choice of the basis mode.
class ModeChip final : public QAbstractButton {
public:
    // The chip does not change its own state when clicked. It runs `onTap`, and the rebuild that
    // follows makes chips with the new choice.
    ModeChip(const QString &label, bool chosen, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _chosen(chosen)
    {
        setText(label);
        setProperty("chosen", chosen);
        setCursor(Qt::PointingHandCursor);
        setFont(kit::font(12, 500));
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    // The width leaves 11 pixels on either side of the text.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 22, 28}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_chosen ? kit::kAccent : kit::kHairline, 1));
        p.setBrush(_chosen ? kit::alpha(kit::kAccent, 30) : QColor(Qt::transparent));
        // Moving the edges in by half a pixel puts the one-pixel border on whole pixels, and a
        // radius of 14 at a height of 28 gives round ends.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.setPen(_chosen ? kit::kInk : kit::kInk55);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _chosen;
};

// A list item built the first time it scrolls into view; until then it holds its estimated height.
// Its content is made again only when its key changes.
class LazyItem final : public QWidget {
public:
    explicit LazyItem(QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    bool built() const { return _content != nullptr; }
    // Before the first build only the newest builder and the estimated height are kept, so several
    // changes out of view cost no widgets. Once there is content, a new key builds at once and
    // goes through `placeFill`, which may keep the old widgets and change their texts.
    void setContent(const QString &key, std::function<QWidget *(QWidget *)> build, int estimate)
    {
        // The second half lets the first call through even when its key is empty, like the initial
        // `_key`.
        if (key == _key && (_content || _build))
            return;
        _key = key;
        _build = std::move(build);
        if (!_content) {
            setMinimumHeight(estimate);
            return;
        }
        auto next = std::move(_build);
        // A moved-from function may still test as set, so it is emptied by hand; `ensureBuilt` and
        // the key check rely on that test.
        _build = nullptr;
        QWidget *fill = next(this);
        fill->hide();
        _content = placeFill(this, fill);
    }
    // Runs the stored builder once. A second call, or one before `setContent`, does nothing.
    void ensureBuilt()
    {
        if (_content || !_build)
            return;
        auto build = std::move(_build);
        _build = nullptr;
        _content = build(this);
        layout()->addWidget(_content);
        // The estimate was a minimum height; left in place it would hold open space below shorter
        // content.
        setMinimumHeight(0);
        _content->show();
    }

private:
    std::function<QWidget *(QWidget *)> _build;
    QString _key;
    QWidget *_content = nullptr;
};

// What one row of a pack shows. Two rows with the same key look the same, so a row's widget can stand
// for any row of its key.
struct RowLook {
    bool banked = false;
    std::optional<QString> img;
    QString set;
    QString cn;
    QString name;
    QString line;
    QString tag;
    std::optional<QString> price;

    // The "+" before an optional value tells an empty string from no value: no image gives "", an
    // empty image gives "+". Every field that `rowView` draws has to be in the key, or a row could
    // be given a widget that shows something else.
    QString key() const
    {
        return QStringList {banked ? u"b"_s : u"s"_s, img ? u"+"_s + *img : QString(), set, cn, name, line, tag,
            price ? u"+"_s + *price : QString()}
            .join(QChar(0x1f));
    }
};

RowLook rowLook(const ScanEntry &row, bool mixed)
{
    RowLook look;
    look.img = row.result.img();
    look.set = row.result.set();
    look.cn = row.result.cn();
    look.name = row.result.name();
    // The game's name leads the line in a mixed pack; in a pack of one game the header already
    // names it.
    look.line = mixed ? ripping_screen::gameLabel(row.game) + u" · "_s : QString();
    look.line += row.result.set().toUpper() + u" · "_s + row.result.cn();
    if (row.qty >= 2)
        look.line += u" · ×"_s + QString::number(row.qty);
    if (const QString finish = row.shownFinish(); finish != u"nonfoil"_s)
        look.tag = finish;
    // The price is for the whole row: 3 copies at 0.25 show $0.75. Without a unit price the field
    // stays empty and `rowView` draws a dash.
    if (const std::optional<double> unit = row.price())
        look.price = ripping_screen::dollars(*unit * row.qty);
    return look;
}

// The game is named here whatever the pack holds. Image, set and number stay empty, as `rowView`
// draws no thumbnail for a banked row and the line already contains them.
RowLook rowLook(const RipBanked &row)
{
    RowLook look;
    look.banked = true;
    look.name = row.n;
    look.line = ripping_screen::gameLabel(row.g) + u" · "_s + row.s.toUpper() + u" · "_s + row.cn;
    if (row.q >= 2)
        look.line += u" · ×"_s + QString::number(row.q);
    look.tag = u"filed"_s;
    // A unit price of zero is treated like a missing one, so it shows a dash and not $0.00.
    if (row.u && *row.u != 0.0)
        look.price = ripping_screen::dollars(*row.u * double(row.q));
    return look;
}

QWidget *rowView(const RowLook &look, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(look.banked ? u"ripping-banked-row"_s : u"ripping-row"_s);
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(10);
    if (!look.banked)
        h->addWidget(new TdCardThumb(look.img, look.set, look.cn, 34, 48, line));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ripText(look.name, kit::rowTitle(), kit::kInk, u"ripping-row-name"_s, false));
    text->addWidget(ripText(look.line, kit::caption(), kit::kInk55, u"ripping-row-line"_s, false));
    h->addLayout(text, 1);
    if (!look.tag.isEmpty())
        h->addWidget(new TdTag(look.tag, false, line));
    h->addWidget(ripText(look.price.value_or(u"—"_s), kit::rowTitle(), look.price ? kit::kInk : kit::kInk42,
        u"ripping-row-price"_s, false));
    return line;
}

// The header row of a pack: a tap opens or collapses it.
class PackHeader final : public QAbstractButton {
public:
    PackHeader(std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    // The size comes from the header's own layout, with 36 as the least height; before a layout is
    // set it is just that height.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint().expandedTo({0, 36}) : QSize(0, 36); }

protected:
    // Draws nothing: the labels inside the header make up its whole look.
    void paintEvent(QPaintEvent *) override { }
};

QWidget *rule(QWidget *parent)
{
    auto *line = new TdRule(kit::kHairline, parent);
    line->setFixedHeight(1);
    return line;
}

// What a pack's block shows above its rows.
struct PackLook {
    // The head shows `number`, while taps and the collapsed set use the pack's index.
    qint64 number = 1;
    bool open = true;
    bool mixed = false;
    // The game under the pack's number, for a pack of one game.
    QString game;
    QString value;
    std::optional<QString> product;
    // The games of a mixed pack, while it is open.
    std::optional<QString> games;

    // `product` and `games` are left out, as they are captions under the head that `_syncLabel`
    // changes by itself. Adding something to the head means adding it here, or the old head would
    // stay.
    QString headKey() const
    {
        return QStringList {QString::number(number), open ? u"o"_s : u"c"_s, mixed ? u"m"_s : QString(), game, value}
            .join(QChar(0x1f));
    }
};

// A pack of the list. Built the first time it scrolls into view, its rows a slice at a time; a built
// pack takes a new state in place: the widgets of the rows that look the same stay, and only the rows
// that are new are made.
class PackItem final : public QWidget {
public:
    // `_onToggle` is copied into each head built, so replacing a head keeps the taps working.
    PackItem(std::function<void(qint64)> onToggle, QWidget *parent)
        : QWidget(parent)
        , _onToggle(std::move(onToggle))
    {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(6);
    }

    qint64 index() const { return _pack.index; }
    // The head is built (the rows may still be coming).
    bool built() const { return _head != nullptr; }
    // Rows still to be made.
    bool pending() const { return _pending > 0; }

    // Takes a new state. A pack not yet built only stores it and reserves room; a built one
    // updates its widgets in place, but new rows wait for `build`.
    void setPack(RipPack pack, PackLook look)
    {
        _pack = std::move(pack);
        _look = std::move(look);
        const int rows = int(_pack.rows.size() + qsizetype(_pack.banked.size()));
        // A row counts 61 pixels: a 48-pixel thumbnail, margins of 6 above and below, and a rule
        // of 1. An open pack of 10 rows with a product is estimated at 44 + 22 + 610 + 12 = 688; a
        // collapsed one without a product at 44.
        _estimate = 44 + (_look.product ? 22 : 0) + (_look.open ? rows * 61 + 12 : 0);
        if (!_head) {
            setMinimumHeight(_estimate);
            return;
        }
        _sync();
    }

    // Builds the head when not yet built, then the missing rows until `deadline`; true when nothing is
    // left to make.
    bool build(const QDeadlineTimer &deadline)
    {
        if (!_head) {
            _sync();
            // Until its rows are all made the block keeps its estimate, so the packs below it stay out
            // of view and unbuilt.
            if (_pending > 0)
                setMinimumHeight(_estimate);
        }
        // Makes one row or more per call while some are missing, so repeated calls finish even
        // when the deadline has already passed.
        _fill(deadline);
        if (_pending == 0)
            setMinimumHeight(0);
        return _pending == 0;
    }

    // The row widgets in the order shown.
    std::vector<QWidget *> rowWidgets() const
    {
        // Slots whose row is not yet made are skipped, so during a build the result is shorter
        // than the pack.
        std::vector<QWidget *> out;
        for (const Slot &slot : _slots)
            if (slot.row)
                out.push_back(slot.row);
        return out;
    }

private:
    // `look` is kept beside the widget so that `_fill` can make the row in a later turn; `row` is
    // null until then.
    struct Slot {
        QString key;
        RowLook look;
        QWidget *row = nullptr;
    };

    // Rows, rules and captions take no taps: they go at once.
    static void drop(QWidget *&widget)
    {
        // Deleting a widget also takes its item out of the layout, and the pointer is cleared so
        // the field cannot be used afterwards.
        delete widget;
        widget = nullptr;
    }
    // The header may be the button whose tap asked for this: it goes once the loop is back.
    static void dropLater(QWidget *&widget)
    {
        if (!widget)
            return;
        // Taken out of the layout now, so the new head does not share the column with the old one
        // until the loop is back.
        if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
            parent->layout()->removeWidget(widget);
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->hide();
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    }

    // Brings the widgets in line with `_pack` and `_look`. The head comes first because the
    // captions are placed after it. Missing rows are counted here and made in `_fill`.
    void _sync()
    {
        // The head: made again when what it shows changed.
        if (const QString key = _look.headKey(); !_head || key != _headKey) {
            dropLater(_head);
            _head = _buildHead();
            _headKey = key;
            _column->insertWidget(0, _head);
            _head->show();
        }
        _syncLabel(_product, _look.product, u"ripping-pack-product"_s, _head);
        // The games caption follows the product when there is one, otherwise the head.
        _syncLabel(_games, _look.games, u"ripping-pack-games"_s, _product ? _product : _head);
        if (!_look.open) {
            // The rows and rules are children of the panel. They are deleted and their pointers
            // cleared before the panel, which would otherwise delete them and leave the slots
            // pointing at nothing.
            for (Slot &slot : _slots)
                drop(slot.row);
            _slots.clear();
            for (QWidget *&line : _rules)
                drop(line);
            _rules.clear();
            _shown.clear();
            drop(_panel);
            _pending = 0;
            return;
        }
        if (!_panel) {
            auto *panel = new QFrame(this);
            panel->setObjectName(u"ripping-pack-panel"_s);
            panel->setStyleSheet(
                u"QFrame#ripping-pack-panel{background:%1;border-radius:12px;}"_s.arg(kit::kSurface.name()));
            auto *rows = new QVBoxLayout(panel);
            rows->setContentsMargins(0, 4, 0, 4);
            rows->setSpacing(0);
            _panel = panel;
            _column->addWidget(_panel);
            // Shown with its first rows, in one pass, rather than row by row.
            _panel->hide();
        }
        // The rows wanted, in order; each takes a made row of its key when one is left.
        const bool mixed = _look.mixed;
        // Several rows may have the same key, such as two scans of one card, so the hash holds a
        // list of widgets per key.
        QMultiHash<QString, QWidget *> made;
        for (Slot &slot : _slots)
            if (slot.row)
                made.insert(slot.key, slot.row);
        std::vector<Slot> wanted;
        wanted.reserve(size_t(_pack.rows.size()) + _pack.banked.size());
        const auto want = [&](RowLook look) {
            Slot slot;
            slot.key = look.key();
            slot.look = std::move(look);
            if (auto found = made.find(slot.key); found != made.end()) {
                slot.row = found.value();
                // Taken out once used, so two equal rows cannot be given the same widget.
                made.erase(found);
            }
            wanted.push_back(std::move(slot));
        };
        for (const ScanEntry &row : _pack.rows)
            want(rowLook(row, mixed));
        for (const RipBanked &row : _pack.banked)
            want(rowLook(row));
        // What is left belongs to no wanted row: a card that was removed, or one whose text or
        // price changed and so has a new key.
        for (QWidget *row : std::as_const(made))
            drop(row);
        _slots = std::move(wanted);
        _pending = 0;
        for (const Slot &slot : _slots)
            if (!slot.row)
                ++_pending;
        // Placed again before `_fill` makes new rows. `_shown` is compared by address, and this
        // removes the addresses of rows just deleted before new widgets could reuse them.
        _place();
    }

    // A caption of the block, right after `after`, made, changed or removed to show `text`.
    void _syncLabel(QLabel *&label, const std::optional<QString> &text, const QString &name, QWidget *after)
    {
        if (!text) {
            // `drop` takes a reference to a QWidget pointer, which a QLabel pointer cannot bind
            // to, hence the copy and the separate clearing of `label`.
            QWidget *gone = label;
            drop(gone);
            label = nullptr;
            return;
        }
        if (!label) {
            label = ripText(*text, kit::caption(), kit::kInk55, name);
            _column->insertWidget(_column->indexOf(after) + 1, label);
            label->show();
        } else if (label->text() != *text) {
            label->setText(*text);
        }
    }

    QWidget *_buildHead()
    {
        // The index is captured by value. The screen matches items to packs by index, so an item
        // keeps its index even when its pack's shown number changes.
        const qint64 index = _pack.index;
        auto *header = new PackHeader([toggle = _onToggle, index] { toggle(index); }, this);
        header->setObjectName(u"ripping-pack-header"_s);
        auto *headRow = new QHBoxLayout(header);
        headRow->setContentsMargins(4, 0, 4, 0);
        headRow->setSpacing(8);
        QLabel *caret = ripText(_look.open ? u"expand_more"_s : u"chevron_right"_s, kit::icons(18), kit::kInk55,
            u"ripping-pack-caret"_s, false);
        // The parts of the head let the mouse through, so a click on the caret, a tag or the value
        // reaches the header button.
        caret->setAttribute(Qt::WA_TransparentForMouseEvents);
        headRow->addWidget(caret);
        auto *kicker = new TdKicker(u"PACK "_s + QString::number(_look.number), std::nullopt, header);
        kicker->setAttribute(Qt::WA_TransparentForMouseEvents);
        headRow->addWidget(kicker);
        if (_look.mixed) {
            auto *tag = new TdTag(u"mixed"_s, true, header);
            tag->setObjectName(u"ripping-pack-mixed"_s);
            tag->setAttribute(Qt::WA_TransparentForMouseEvents);
            headRow->addWidget(tag);
        } else if (!_look.game.isEmpty()) {
            QLabel *game = ripText(_look.game, kit::tag(), kit::kInk55, u"ripping-pack-game"_s, false);
            game->setAttribute(Qt::WA_TransparentForMouseEvents);
            headRow->addWidget(game);
        }
        headRow->addStretch(1);
        QLabel *value = ripText(_look.value, kit::rowTitle(), kit::kInk, u"ripping-pack-value"_s, false);
        value->setAttribute(Qt::WA_TransparentForMouseEvents);
        headRow->addWidget(value);
        return header;
    }

    // Makes the missing rows in order until `deadline` (at least one each call), then places them.
    void _fill(const QDeadlineTimer &deadline)
    {
        if (_pending == 0 || !_panel)
            return;
        for (Slot &slot : _slots) {
            if (slot.row)
                continue;
            slot.row = rowView(slot.look, _panel);
            // Polished now, inside the slice, rather than all together on the next turn.
            slot.row->ensurePolished();
            // `_pending` is the number of slots without a row; the loop and `build` both use it to
            // know when the pack is complete.
            --_pending;
            if (_pending == 0 || deadline.hasExpired())
                break;
        }
        _place();
    }

    // The made rows into the panel in their order, a rule between two; nothing moves when the order
    // is the one shown.
    void _place()
    {
        if (!_panel)
            return;
        // Rows still missing are not in this order, so a partly built pack shows the rows it has
        // without gaps.
        std::vector<QWidget *> order = rowWidgets();
        if (order == _shown)
            return;
        auto *rows = static_cast<QVBoxLayout *>(_panel->layout());
        if (_insertOnly(order, *rows)) {
            _shown = std::move(order);
            if (_panel->isHidden())
                _panel->show();
            return;
        }
        // This deletes layout items, not widgets: the rows and rules stay children of the panel
        // and are added again below.
        while (QLayoutItem *item = rows->takeAt(0))
            delete item;
        // Three rows need two rules, one row or none needs no rule. Rules look alike, so those on
        // hand are reused in whatever order they stand.
        const size_t lines = order.empty() ? 0 : order.size() - 1;
        while (_rules.size() > lines) {
            drop(_rules.back());
            _rules.pop_back();
        }
        while (_rules.size() < lines)
            _rules.push_back(rule(_panel));
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0)
                rows->addWidget(_rules[i - 1]);
            rows->addWidget(order[i]);
        }
        _shown = std::move(order);
        if (!_shown.empty() && _panel->isHidden())
            _panel->show();
    }

    // When the order shown only gains rows (a slice of the first build, a scanned row), the new rows
    // and their rules go in at their places and the rows already in the panel keep their layout items
    // and the sizes those hold. False, with nothing changed, when a shown row has gone or moved.
    bool _insertOnly(const std::vector<QWidget *> &order, QVBoxLayout &rows)
    {
        // A row deleted since takes its layout item with it: the count tells.
        const int expected = _shown.empty() ? 0 : int(_shown.size() * 2 - 1);
        if (rows.count() != expected)
            return false;
        // Checks that the shown rows appear in the new order in the same sequence. With A, C
        // shown, the order A, B, C matches both and passes; C, A matches A alone and fails.
        size_t kept = 0;
        for (QWidget *row : order)
            if (kept < _shown.size() && row == _shown[kept])
                ++kept;
        if (kept != _shown.size())
            return false;
        kept = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (kept < _shown.size() && order[i] == _shown[kept]) {
                ++kept;
                continue;
            }
            // Rows stand at the even places, a rule between two.
            const int at = int(i) * 2;
            // The very first row in an empty panel is the one that brings no rule with it.
            const bool alone = i == 0 && rows.count() == 0;
            if (!alone) {
                QWidget *line = rule(_panel);
                _rules.push_back(line);
                // With A, rule, C shown and B wanted second, `at` is 2: the new rule goes in at 1
                // and B at 2, which gives A, rule, B, rule, C. A new first row puts its rule at 0
                // and then itself before it.
                rows.insertWidget(i == 0 ? 0 : at - 1, line);
            }
            rows.insertWidget(at, order[i]);
        }
        return true;
    }

    std::function<void(qint64)> _onToggle;
    RipPack _pack;
    PackLook _look;
    // Height reserved while the pack is unbuilt or its first rows are still being made.
    int _estimate = 0;
    QVBoxLayout *_column = nullptr;
    QWidget *_head = nullptr;
    QString _headKey;
    QLabel *_product = nullptr;
    QLabel *_games = nullptr;
    QWidget *_panel = nullptr;
    std::vector<Slot> _slots;
    std::vector<QWidget *> _rules;
    // The rows as they now stand in the panel's layout. It can lag behind `_slots` until `_place`
    // runs.
    std::vector<QWidget *> _shown;
    int _pending = 0;
};

}  // namespace

// ---------------------------------------------------------------- view

RippingScreen::RippingScreen(RipSession &rip, SealedPacks &sealed, ripping_screen::Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , _state(std::make_unique<RippingScreenState>(rip, sealed, std::move(hooks)))
{
    setObjectName(u"ripping-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title row is outside the scroll area, so it stays in place while the list moves.
    _buildTitle(*column);

    _scroll = kit::scrollArea(this, {.seeThrough = false});
    _scroll->setObjectName(u"ripping-list"_s);
    _scroll->setStyleSheet(u"QScrollArea{background:transparent;}"_s);
    auto *inner = new QWidget(_scroll);
    inner->setObjectName(u"ripping-items"_s);
    inner->setStyleSheet(u"QWidget#ripping-items{background:transparent;}"_s);
    _items = new QVBoxLayout(inner);
    _items->setContentsMargins(32, 8, 32, 32);
    _items->setSpacing(14);

    // The header block: its PRICE field stays put across rebuilds, so typing is never interrupted.
    auto *header = new QWidget(inner);
    header->setObjectName(u"ripping-header"_s);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    // This and the other bare containers of the header stay for the life of the tab; the rebuild
    // puts fills into them through `placeFill`.
    _headerTop = new QWidget(header);
    headerColumn->addWidget(_headerTop);
    auto *metrics = new QWidget(header);
    auto *metricsRow = new QHBoxLayout(metrics);
    metricsRow->setContentsMargins(0, 4, 0, 4);
    metricsRow->setSpacing(24);
    auto *price = new QWidget(metrics);
    auto *priceColumn = new QVBoxLayout(price);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(6);
    priceColumn->addWidget(new TdKicker(u"PRICE"_s, std::nullopt, price));
    auto *fieldBox = new QFrame(price);
    fieldBox->setObjectName(u"ripping-price-box"_s);
    fieldBox->setStyleSheet(u"QFrame#ripping-price-box{background:%1;border:1px solid %2;border-radius:10px;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb)));
    auto *fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(10, 2, 6, 2);
    fieldRow->addWidget(ripText(u"$"_s, kit::font(15, 500), kit::kInk55, {}, false));
    _field = new QLineEdit(fieldBox);
    _field->setObjectName(u"ripping-price"_s);
    _field->setPlaceholderText(u"0.00"_s);
    _field->setFrame(false);
    _field->setFont(kit::font(15, 500));
    _field->setStyleSheet(u"background:transparent;color:%1;"_s.arg(kit::kInk.name()));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    static const QRegularExpression allowed(u"[0-9.,$]*"_s);
    // Limits typing to digits, periods, commas and dollar signs. A text such as "1.2.3" still
    // passes, so `readBasis` has to judge the whole.
    _field->setValidator(new QRegularExpressionValidator(allowed, _field));
    _field->installEventFilter(this);
    // `textEdited` follows the user's edits and not `setText`, so writing the stored price back in
    // `_syncField` does not come round again.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &text) { _state->basisField = text; });
    // Return commits while the field keeps the focus, so the text on screen stays as typed; it
    // takes the two-decimal form when the focus leaves.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        _state->basisField = _field->text();
        _state->_commitBasis();
        _syncField();
    });
    fieldRow->addWidget(_field, 1);
    fieldBox->setFixedWidth(200);
    priceColumn->addWidget(fieldBox);
    _priceBelow = new QWidget(price);
    priceColumn->addWidget(_priceBelow);
    priceColumn->addStretch(1);
    metricsRow->addWidget(price);
    _pulled = new QWidget(metrics);
    metricsRow->addWidget(_pulled, 1);
    headerColumn->addWidget(metrics);
    _headerBottom = new QWidget(header);
    headerColumn->addWidget(_headerBottom);
    // The header is item 0 and the stretch below is last. The per-game block and the packs are
    // inserted between them by index, which depends on this order.
    _items->addWidget(header);
    _items->addStretch(1);
    _scroll->setWidget(inner);
    column->addWidget(_scroll, 1);

    // Scrolling brings unbuilt packs into view, and they are built within one slice so the
    // movement is not held up.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { _buildVisible(QDeadlineTimer(kSliceMs)); });

    RippingScreenState &state = *_state;
    // The field is synced before the rebuild, so both show the same basis.
    _ripListener = state.rip.addListener([this] {
        _syncField();
        rebuild();
    });
    _sealedListener = state.sealed.addListener([this] { rebuild(); });
    _syncField();
    rebuild();
    const QPointer<RippingScreen> self(this);
    // The answer comes later and may find the tab gone, so the callback holds a guarded pointer
    // instead of `this`.
    QCoro::connect(state._askEverSent([self] {
        if (self)
            self->rebuild();
    }),
        this, [] {});
}

RippingScreen::~RippingScreen()
{
    // Both listeners capture `this`, so they are removed here while `_state` and its references
    // still exist.
    _state->rip.removeListener(_ripListener);
    _state->sealed.removeListener(_sealedListener);
}

bool RippingScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field) {
        if (event->type() == QEvent::FocusIn) {
            _state->basisFocus = true;
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus commits what was typed.
            _state->basisFocus = false;
            _state->basisField = _field->text();
            _state->_commitBasis();
            _syncField();
        }
    }
    // The event is watched, not consumed: the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void RippingScreen::_syncField()
{
    // The flag is read from the widget each time, so it is right even when a notice arrives
    // between two focus events.
    _state->basisFocus = _field->hasFocus();
    _state->_syncBasisField();
    if (!_state->basisFocus && _field->text() != _state->basisField)
        _field->setText(_state->basisField);
}

void RippingScreen::_buildTitle(QVBoxLayout &column)
{
    _titleRow = new QWidget(this);
    _titleRow->setObjectName(u"ripping-title-row"_s);
    auto *row = new QHBoxLayout(_titleRow);
    row->setContentsMargins(32, 24, 32, 8);
    row->addWidget(ripText(u"Ripping"_s, kit::screenTitle(), kit::kInk, u"ripping-title"_s, false));
    row->addStretch(1);
    column.addWidget(_titleRow);
}

// Brings the whole tab up to date and can be called at any change. Parts that look the same are
// kept, and rows not covered by the budget are left to queued turns.
void RippingScreen::rebuild()
{
    RippingScreenState &state = *_state;
    state.noteEpoch();
    // What the rebuild may spend making rows of packs already built; the rest comes a turn at a time.
    const QDeadlineTimer budget(kSliceMs);

    // The title row's button follows the form's answer.
    const QString label = state.suggestionsSent ? u"Sent — send another?"_s : u"Suggestions"_s;
    // The button is replaced only when its label differs. The old one is hidden now and deleted
    // later, as its own click may have led here.
    if (!_suggestions || _suggestions->text() != label) {
        if (_suggestions) {
            _suggestions->hide();
            _suggestions->deleteLater();
        }
        const QPointer<RippingScreen> self(this);
        auto *suggest = new TdButton(
            label,
            [self] {
                if (!self)
                    return;
                QCoro::connect(self->_state->_openSuggestions(self,
                                   [self] {
                                       if (self)
                                           self->rebuild();
                                   }),
                    self.data(), [] {});
            },
            TdButtonKind::ghost, 36, std::nullopt, {}, _titleRow);
        suggest->setObjectName(u"ripping-suggestions"_s);
        static_cast<QHBoxLayout *>(_titleRow->layout())->addWidget(suggest);
        _suggestions = suggest;
    }

    // The rip's figures once for the whole rebuild.
    _view = state.rip.view();
    _totals = state.rip.totals();
    _buildHeaderTop();
    _buildPriceBelow();
    _buildPulled();
    _buildHeaderBottom();
    // Until the list has had its first turn the header alone is made; `_queueWork` brings the list
    // in afterwards.
    if (!_listWaiting) {
        _syncPerGame(_view);
        _syncPacks(_view, budget);
    }
    _queueWork();
}

// Makes the list's items for the first time, from the view of the last rebuild. Once the flag is
// down, `rebuild` keeps the list current itself and this does nothing.
void RippingScreen::_syncList()
{
    if (!_listWaiting)
        return;
    _listWaiting = false;
    _syncPerGame(_view);
    // No rows yet: the items are placed first and built once in view.
    _syncPacks(_view, QDeadlineTimer(0));
}

// With fewer than two games the block would repeat the header, so it is removed. Otherwise one
// lazy item is kept and given a key made of every text it shows, so equal figures cause no build.
void RippingScreen::_syncPerGame(const RipView &view)
{
    if (view.games.size() < 2) {
        if (_perGame) {
            _items->removeWidget(_perGame);
            _perGame->hide();
            _perGame->deleteLater();
            _perGame = nullptr;
        }
        return;
    }
    std::vector<GameLook> games;
    QStringList key;
    for (const RipGameStats &stats : view.games) {
        GameLook look {ripping_screen::gameLabel(stats.game),
            money_headline::tdMoneyHeadline(stats.anyPriced, stats.anyUnpriced, stats.value),
            ripping_screen::perGameLine(stats), rip::bestPullLine(stats)};
        key << look.label << look.value << look.line << look.best.value_or(QString());
        games.push_back(std::move(look));
    }
    std::optional<QString> note;
    if (const qint64 mixed = view.mixedPacks(); mixed > 0)
        note = ripping_screen::mixedPacksNote(mixed, qint64(view.packs.size()));
    key << note.value_or(QString());
    if (!_perGame) {
        auto *item = new LazyItem(_scroll->widget());
        item->setObjectName(u"ripping-per-game"_s);
        // Index 1 is right below the header; `_syncPacks` counts on it when it places the packs.
        _items->insertWidget(1, item);
        // Shown now, not on the layout's queued show: a second rebuild in the same turn would otherwise
        // have its items placed as hidden (at the top, all "in view") and every one of them built.
        item->show();
        _perGame = item;
    }
    // Two games reserve 40 + 128 = 168 pixels until the block is built.
    const int estimate = 40 + int(view.games.size()) * 64;
    static_cast<LazyItem *>(_perGame.data())
        ->setContent(
            key.join(QChar(0x1f)),
            [this, games = std::move(games), note](QWidget *parent) { return _buildPerGame(games, note, parent); },
            estimate);
}

// Matches packs to existing items by index, so a changed pack keeps its widgets. What remains in
// `had` after the loop has no pack any more and is removed.
void RippingScreen::_syncPacks(const RipView &view, const QDeadlineTimer &budget)
{
    RippingScreenState &state = *_state;
    QHash<qint64, PackItem *> had;
    for (const QPointer<QWidget> &item : _packs)
        if (item)
            had.insert(static_cast<PackItem *>(item.data())->index(), static_cast<PackItem *>(item.data()));
    const QSet<qint64> &collapsed = RippingScreenState::collapsedPacks();
    const std::optional<double> basis = state.rip.basis();
    const bool perPack = state.rip.basisPerPack();
    const QPointer<RippingScreen> self(this);
    std::vector<QPointer<QWidget>> packs;
    packs.reserve(view.packs.size());
    for (const RipPack &pack : view.packs) {
        PackLook look;
        look.number = pack.number;
        look.open = !collapsed.contains(pack.index);
        look.mixed = pack.games.size() >= 2;
        if (!look.mixed && !pack.games.isEmpty())
            look.game = ripping_screen::gameLabel(pack.game()).toUpper();
        look.value = money_headline::tdMoneyHeadline(pack.anyPriced(), pack.anyUnpriced(), pack.value());
        if (pack.product) {
            QString line = pack.product->n;
            // The price is repeated under the product in per-pack mode alone, as a price for
            // everything together is not what one pack cost.
            if (basis && perPack)
                line += u"  ·  you paid "_s + ripping_screen::dollars(*basis);
            look.product = line;
        }
        // The sentence about the games is left out while the pack is collapsed, which leaves just
        // its head and product.
        if (look.open && look.mixed) {
            QStringList labels;
            for (const QString &game : pack.games)
                labels << ripping_screen::gameLabel(game);
            look.games = ripping_screen::joinGames(labels)
                + u" were scanned into this one pack. Kept as they came — a pack holds whatever you put in it."_s;
        }
        PackItem *item = had.take(pack.index);
        if (!item) {
            item = new PackItem(
                [self](qint64 index) {
                    if (!self)
                        return;
                    self->_state->togglePack(index);
                    self->rebuild();
                },
                _scroll->widget());
            // Shown now for the same reason as the per-game block.
            item->show();
        }
        // Set every time, since a kept item may now show another number.
        item->setObjectName(u"ripping-pack-"_s + QString::number(pack.number));
        item->setPack(pack, std::move(look));
        // A pack on screen takes its new rows now while the budget lasts.
        if (item->built() && item->pending() && !budget.hasExpired())
            item->build(budget);
        packs.emplace_back(item);
    }
    for (PackItem *gone : std::as_const(had)) {
        _items->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // The packs follow the header and the per-game block in the view's order.
    const int first = _perGame ? 2 : 1;
    bool inOrder = true;
    // Checks the standing order first, so a rebuild that adds or moves no pack leaves the layout
    // alone. A new item is not in the layout yet and makes this fail.
    for (size_t i = 0; i < packs.size() && inOrder; ++i) {
        QLayoutItem *at = _items->itemAt(first + int(i));
        inOrder = at && at->widget() == packs[i].data();
    }
    if (!inOrder) {
        // All packs are taken out before the first is put back, so each insert index counts the
        // items already in their final places.
        for (const QPointer<QWidget> &item : packs)
            _items->removeWidget(item);
        for (size_t i = 0; i < packs.size(); ++i)
            _items->insertWidget(first + int(i), packs[i]);
    }
    _packs = std::move(packs);
}

// One queued turn at a time: several rebuilds in a row share it.
void RippingScreen::_queueWork()
{
    if (_workQueued)
        return;
    _workQueued = true;
    const QPointer<RippingScreen> self(this);
    // What is in view is built once the layout has placed the new items, at a turn of its own: not in
    // the one that lays out and paints what came before.
    kit::atNextTurn(this, [self] {
        if (!self)
            return;
        // Lowered before the work, because `_buildVisible` and the branch below may have to queue
        // the next turn.
        self->_workQueued = false;
        if (self->_listWaiting) {
            self->_syncList();
            // The items have just been inserted and have no positions yet, so looking for those in
            // view is left to a further turn.
            self->_queueWork();
            return;
        }
        self->_buildVisible(QDeadlineTimer(kSliceMs));
    });
}

// Builds what lies in or near the viewport until the deadline and queues another turn while it
// still finds work. The chain ends with a pass in which every pack in view is complete.
void RippingScreen::_buildVisible(const QDeadlineTimer &deadline)
{
    QWidget *inner = _scroll->widget();
    if (!inner)
        return;
    // The list is made tall enough for every item's estimate before the items are placed; until the
    // scroll area catches up, the layout would squeeze them all into the old height and build them all.
    QLayout *items = inner->layout();
    items->activate();
    const int width = _scroll->viewport()->width();
    const int tall
        = items->hasHeightForWidth() ? items->totalHeightForWidth(width) : items->totalMinimumSize().height();
    if (inner->height() < tall)
        inner->resize(width, tall);
    const int top = _scroll->verticalScrollBar()->value();
    // Looks 400 pixels past the lower edge, and takes the viewport as at least 200 high. At scroll
    // position 1000 with a height of 600, items touching 1000 to 2000 count as in view.
    const int bottom = top + std::max(_scroll->viewport()->height(), 200) + 400;
    const auto inView = [top, bottom](QWidget *item) {
        const QRect box = item->geometry();
        return box.bottom() >= top && box.top() <= bottom;
    };
    if (_perGame && inView(_perGame))
        static_cast<LazyItem *>(_perGame.data())->ensureBuilt();
    // A slice at a time: once a pack is done the layout moves the ones below, so another turn looks again.
    bool again = false;
    for (const QPointer<QWidget> &item : _packs) {
        auto *pack = static_cast<PackItem *>(item.data());
        if (!pack || (pack->built() && !pack->pending()) || !inView(pack))
            continue;
        // Set even when the pack is finished in this pass: its real height replaces the estimate,
        // and packs below may move into view.
        again = true;
        if (deadline.hasExpired())
            break;
        pack->build(deadline);
    }
    if (again)
        _queueWork();
}

// Builds everything at once, wherever it stands, including a list still waiting for its first
// turn. There is no deadline, so the call blocks until the last row is made.
void RippingScreen::buildAll()
{
    _syncList();
    if (_perGame)
        static_cast<LazyItem *>(_perGame.data())->ensureBuilt();
    for (const QPointer<QWidget> &item : _packs)
        if (item)
            static_cast<PackItem *>(item.data())->build(QDeadlineTimer(QDeadlineTimer::Forever));
}

int RippingScreen::builtItems() const
{
    // The header counts as one. A pack counts as soon as its head exists, even with rows still to
    // come.
    int built = 1;
    if (_perGame && static_cast<LazyItem *>(_perGame.data())->built())
        ++built;
    for (const QPointer<QWidget> &item : _packs)
        if (item && static_cast<PackItem *>(item.data())->built())
            ++built;
    return built;
}

// Answers for a widget that is one of the list's packs and gives an empty list for another one.
// Rows not made yet are missing from the result.
std::vector<QWidget *> RippingScreen::packRows(const QWidget *pack) const
{
    for (const QPointer<QWidget> &item : _packs)
        if (item == pack)
            return static_cast<PackItem *>(item.data())->rowWidgets();
    return {};
}

void RippingScreen::_buildHeaderTop()
{
    const Fill fill = freshFill(_headerTop);
    QVBoxLayout *column = fill.column;
    const RipTotals &totals = _totals;
    const RipView &view = _view;
    column->addWidget(new TdKicker(u"PULLED THIS SESSION"_s, std::nullopt, fill.widget));
    column->addWidget(ripText(money_headline::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value),
        kit::font(34, 600), kit::kInk, u"ripping-headline"_s, false));
    column->addWidget(ripText(
        ripping_screen::countLine(totals, qint64(view.packs.size())), kit::body(), kit::kInk55, u"ripping-count"_s));
    placeFill(_headerTop, fill.widget);
}

// The chips show the state's mode, which may be a choice made before a price exists; the
// multiplied line below needs a stored basis, in per-pack mode and for more than one pack.
void RippingScreen::_buildPriceBelow()
{
    const Fill fill = freshFill(_priceBelow);
    QVBoxLayout *column = fill.column;
    RippingScreenState &state = *_state;
    auto *choices = new QHBoxLayout;
    choices->setSpacing(6);
    const bool perPack = state.perPack();
    auto *each = new ModeChip(
        u"Per pack"_s, perPack, [this] { _state->_setPerPack(true); }, fill.widget);
    each->setObjectName(u"ripping-per-pack"_s);
    auto *whole = new ModeChip(
        u"All together"_s, !perPack, [this] { _state->_setPerPack(false); }, fill.widget);
    whole->setObjectName(u"ripping-all-together"_s);
    choices->addWidget(each);
    choices->addWidget(whole);
    choices->addStretch(1);
    column->addLayout(choices);
    const RipTotals &totals = _totals;
    if (state.rip.basis() && state.rip.basisPerPack() && totals.packs > 1) {
        if (const std::optional<double> cost = state.rip.effectiveCost(totals))
            column->addWidget(ripText(ripping_screen::packsTimesLine(totals.packs, *cost), kit::caption(), kit::kInk55,
                u"ripping-packs-line"_s));
    }
    placeFill(_priceBelow, fill.widget);
}

void RippingScreen::_buildPulled()
{
    const Fill fill = freshFill(_pulled);
    QVBoxLayout *column = fill.column;
    const RipTotals &totals = _totals;
    column->addWidget(new TdKicker(u"PULLED VS PAID"_s, std::nullopt, fill.widget));
    const std::optional<QString> delta
        = rip::ripDeltaLine(_state->rip.effectiveCost(totals), totals.anyPriced, totals.anyUnpriced, totals.value);
    // No delta line leads to the prompt to enter a price; otherwise the line comes with a note on
    // what the pulled value stands for.
    if (!delta) {
        column->addWidget(ripText(
            u"Enter what you paid to see what you pulled against it."_s, kit::body(), kit::kInk55, u"ripping-delta"_s));
    } else {
        column->addWidget(ripText(*delta, kit::font(22, 600), kit::kInk, u"ripping-delta"_s, false));
        column->addWidget(
            ripText(u"Pulled value is TCGplayer Market for singles — what you'd actually clear selling them "
                    u"is lower."_s,
                kit::caption(), kit::kInk42, u"ripping-delta-note"_s));
    }
    column->addStretch(1);
    placeFill(_pulled, fill.widget);
}

// Takes one of three forms: no product held, with the scan button; a product without a market
// price, which ends after its names; or a priced product with its source, date and comparison
// line.
QWidget *RippingScreen::_buildSealed(QWidget *parent)
{
    RippingScreenState &state = *_state;
    auto *box = new QWidget(parent);
    box->setObjectName(u"ripping-sealed"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QPointer<RippingScreen> self(this);
    const auto scan = [self] {
        if (!self)
            return;
        QCoro::connect(self->_state->_openSealedScan(self,
                           [self] {
                               if (self)
                                   self->_field->setFocus(Qt::OtherFocusReason);
                           }),
            self.data(), [] {});
    };
    const std::shared_ptr<const SealedProduct> &held = state.rip.sealedBox();
    auto *head = new QHBoxLayout;
    head->addWidget(new TdKicker(u"SEALED PRODUCT"_s, std::nullopt, box));
    head->addStretch(1);
    if (!held) {
        column->addLayout(head);
        // Offered only with a product on file and a scan screen to find it with.
        const bool offered = state.sealed.ready() && bool(state.hooks.openSealedScan);
        // An offer that does not stand gives the button no callback and disables it. The enabled
        // state is part of what `lookOf` compares, so the button is made again when the offer
        // changes.
        auto *button = new TdButton(u"Scan the box"_s, offered ? std::function<void()>(scan) : std::function<void()>(),
            TdButtonKind::secondary, 40, std::nullopt, u"qr_code_scanner"_s, box);
        button->setObjectName(u"ripping-scan-box"_s);
        button->setEnabled(offered);
        column->addWidget(button, 0, Qt::AlignLeft);
        column->addWidget(ripText(state.sealed.ready() ? sealed_scan_screen::sealedSupportBlurb(state.sealed.games())
                                                       : u"Sealed prices arrive with the daily update."_s,
            kit::caption(), kit::kInk55, u"ripping-sealed-blurb"_s));
        return box;
    }
    auto *rescan = new TdButton(u"Rescan"_s, scan, TdButtonKind::ghost, 32, std::nullopt, {}, box);
    rescan->setObjectName(u"ripping-sealed-rescan"_s);
    rescan->setEnabled(bool(state.hooks.openSealedScan));
    auto *clear = new TdButton(
        u"Clear"_s, [this] { _state->_clearSealed(); }, TdButtonKind::ghost, 32, std::nullopt, {}, box);
    clear->setObjectName(u"ripping-sealed-clear"_s);
    head->addWidget(rescan);
    head->addWidget(clear);
    column->addLayout(head);
    column->addWidget(ripText(held->name, kit::rowTitle(), kit::kInk, u"ripping-sealed-name"_s));
    column->addWidget(ripText(held->set, kit::caption(), kit::kInk55, u"ripping-sealed-set"_s));
    if (!held->priceCents) {
        column->addWidget(
            ripText(u"No market price for this one yet."_s, kit::body(), kit::kInk55, u"ripping-sealed-price"_s));
        return box;
    }
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    // The price is held in whole cents: 14999 shows as $149.99.
    priceRow->addWidget(ripText(ripping_screen::dollars(double(*held->priceCents) / 100.0), kit::font(18, 600),
        kit::kInk, u"ripping-sealed-price"_s, false));
    priceRow->addWidget(new TdTag(held->pcPriced ? u"PriceCharting"_s : u"TCG Market"_s, false, box));
    // Zero means that no date is known. The label is then left out, and the note further down
    // speaks of the sealed sheet instead of the date shown.
    if (state.sealedAsOf >= 1)
        priceRow->addWidget(
            ripText(comps::asOfLabel(QDateTime::fromSecsSinceEpoch(state.sealedAsOf), state.hooks.now()),
                kit::caption(), kit::kInk55, u"ripping-sealed-date"_s, false));
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    if (const std::optional<QString> line = sealed_pick::sealedBoxLine(*held, state.rip.totals())) {
        column->addWidget(rule(box));
        column->addWidget(ripText(*line, kit::body(), kit::kInk, u"ripping-sealed-box-line"_s));
    }
    column->addWidget(ripText(state.sealedAsOf >= 1
            ? u"That is the market price on the date shown — not a suggested retail price, and not what you paid."_s
            : u"That is a market price from the sealed sheet — not a suggested retail price, and not what you paid."_s,
        kit::caption(), kit::kInk42, u"ripping-sealed-note"_s));
    return box;
}

void RippingScreen::_buildHeaderBottom()
{
    const Fill fill = freshFill(_headerBottom);
    QVBoxLayout *column = fill.column;
    column->setSpacing(12);
    RippingScreenState &state = *_state;
    column->addWidget(_buildSealed(fill.widget));
    const bool canClose = state.rip.canCloseCurrentPack();
    const QPointer<RippingScreen> self(this);
    // Shared by both buttons that close the pack. It looks up the tab when it runs, so a button
    // kept over several rebuilds acts on the current state.
    const std::function<void()> next = [self] {
        if (self)
            QCoro::connect(self->_state->_nextPack(self), self.data(), [] {});
    };
    auto *button = new TdButton(u"Next pack"_s, canClose ? next : std::function<void()>(), TdButtonKind::primary, 44,
        std::nullopt, {}, fill.widget);
    button->setObjectName(u"ripping-next-pack"_s);
    button->setEnabled(canClose);
    column->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(
        ripText(u"Groups whatever you've scanned since the last press into one pack — a pack is whatever you "
                u"say it is. Nothing else ends a pack: not a card count, not a rare, not a game."_s,
            kit::caption(), kit::kInk55, u"ripping-help"_s));
    // The open pack's games, from its rows.
    QStringList open;
    // The open pack is found by its index. When the view does not hold it the list stays empty and
    // no notice is shown.
    for (const RipPack &pack : _view.packs)
        if (pack.index == state.rip.currentPackIndex())
            for (const QString &game : pack.games)
                if (!open.contains(game))
                    open << game;
    // The notice informs and offers a new pack, but it changes nothing by itself: the cards stay
    // in the pack they were scanned into.
    if (open.size() >= 2) {
        auto *notice = new QFrame(fill.widget);
        notice->setObjectName(u"ripping-mixed-notice"_s);
        notice->setStyleSheet(
            u"QFrame#ripping-mixed-notice{background:%1;border-radius:12px;}"_s.arg(kit::kSurface.name()));
        auto *box = new QVBoxLayout(notice);
        box->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        head->addWidget(new TdKicker(ripping_screen::mixedKicker(open.size()), std::nullopt, notice));
        head->addWidget(new TdTag(u"mixed"_s, true, notice));
        head->addStretch(1);
        box->addLayout(head);
        QStringList labels;
        for (const QString &game : open)
            labels << ripping_screen::gameLabel(game);
        box->addWidget(ripText(ripping_screen::mixedText(labels), kit::body(), kit::kInk, u"ripping-mixed-text"_s));
        auto *start = new TdButton(u"Start a new pack"_s, canClose ? next : std::function<void()>(),
            TdButtonKind::secondary, 36, std::nullopt, {}, notice);
        start->setObjectName(u"ripping-start-new-pack"_s);
        start->setEnabled(canClose);
        box->addWidget(start, 0, Qt::AlignLeft);
        column->addWidget(notice);
    }
    column->addWidget(rule(fill.widget));
    if (_view.empty())
        column->addWidget(
            ripText(u"Nothing pulled yet. Open your product and scan while you rip — every card lands here with "
                    u"its value, pack by pack."_s,
                kit::body(), kit::kInk55, u"ripping-empty"_s));
    placeFill(_headerBottom, fill.widget);
}

// Works from texts copied out of the view, not from the view itself, because the block may be
// built in a later turn than the rebuild that described it.
QWidget *RippingScreen::_buildPerGame(
    const std::vector<GameLook> &games, const std::optional<QString> &note, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TdKicker(u"PER GAME"_s, std::nullopt, block));
    bool first = true;
    for (const GameLook &game : games) {
        if (!first)
            column->addWidget(rule(block));
        first = false;
        auto *head = new QHBoxLayout;
        head->addWidget(ripText(game.label, kit::rowTitle(), kit::kInk, u"ripping-game-label"_s, false));
        head->addStretch(1);
        head->addWidget(ripText(game.value, kit::rowTitle(), kit::kInk, u"ripping-game-value"_s, false));
        column->addLayout(head);
        column->addWidget(ripText(game.line, kit::caption(), kit::kInk55, u"ripping-game-line"_s));
        if (game.best)
            column->addWidget(ripText(*game.best, kit::caption(), kit::kInk55, u"ripping-game-best"_s));
    }
    if (note)
        column->addWidget(ripText(*note, kit::caption(), kit::kInk42, u"ripping-mixed-note"_s));
    return block;
}

}  // namespace tandrel
