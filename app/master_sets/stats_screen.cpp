// The Stats tab: its texts, its state and its view.
#include "app/master_sets/stats_screen.h"

#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/stats_views.h"
#include "app/model/card/model.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/parts/source_badge.h"
#include "app/stage/ripping_screen.h"
#include "app/stream/rips/rip.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- texts

namespace stats_screen {

// Only exactly 1 takes the singular, so an empty count reads "0 cards".
QString cards(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

QString packs(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" pack"_s : u" packs"_s);
}

// A row's height: the part that grows with the text scale, rounded to the nearest pixel, plus a
// fixed 19. A scale of 1.0 gives 36 + 19 = 55, and 1.5 gives 54 + 19 = 73.
int statsRowExtent(double textScale)
{
    return int(std::lround(36.0 * textScale)) + 19;
}

// Art is decoded for a quarter of the screen's width, not for the size of the row it sits in: a
// screen 1920 wide asks for 480, and the device pixel ratio is passed on beside it.
int statsArtDecodePx(double devicePixelRatio, double screenWidth)
{
    return thumb_cache::tdDecodePx(devicePixelRatio, screenWidth / 4.0);
}

namespace {

// Two decimals whatever the amount, so 12.5 reads "$12.50". Thousands are not grouped.
QString dollars(double amount)
{
    return u"$"_s + QString::number(amount, 'f', 2);
}

// The figures' money line: something priced while fewer than all are unpriced.
QString moneyOf(qint64 cards, qint64 unpriced, double usd)
{
    // The first two arguments are separate comparisons, not a template argument list: whether
    // something is priced, and whether something is not. With 10 cards of which 3 are unpriced
    // both are true; with 10 of 10 unpriced the first turns false.
    return theme::tdMoneyHeadline(unpriced<cards, unpriced> 0, usd);
}

}  // namespace

// A best card whose entry is missing is treated like no best card at all. The placeholder leaves
// the price empty, and _buildBest goes by that empty price to leave out the price and the chevron.
BestCardCopy bestCardCopy(const std::optional<collection_stats::BestCard> &best)
{
    if (!best || !best->entry) {
        return {u"—"_s,
            u"Nothing in your binders has a price on file yet, so there is no most valuable card to name."_s, {}};
    }
    QString subtitle = best->binderName + u"  ·  "_s + model::cardSetCn(best->entry->card());
    // A single copy goes unsaid: the count joins the subtitle from two copies on.
    if (best->qty() > 1)
        subtitle += u"  ·  "_s + QString::number(best->qty()) + u" copies"_s;
    return {best->entry->card().name(), subtitle, dollars(best->unitPrice())};
}

// The spoken name of the whole best-card box, put together from the same texts the box shows so
// that the two cannot drift apart. The caller checks that there is an entry first; without one the
// placeholder texts would end up in this sentence.
QString bestCardLabel(const collection_stats::BestCard &best)
{
    const BestCardCopy copy = bestCardCopy(best);
    return copy.title + u", "_s + best.binderName + u", "_s + copy.subtitle + u", "_s + copy.price
        + u". Opens the card"_s;
}

// The total alone decides between the two forms: at zero the other arguments are not looked at.
// Otherwise 4 active days with a best day of 120 read "across 4 days  ·  best 120 on ...", and the
// second part is dropped when no busiest day is given.
ScanHistoryCopy scanHistoryCopy(qint64 activeDays, const std::optional<ScanCalendar::Day> &busiest, qint64 total)
{
    if (total == 0)
        return {u"0"_s, u"Nothing scanned yet"_s, u"Every card you commit is counted here, on this PC."_s};
    QString subline = u"across "_s + QString::number(activeDays) + (activeDays == 1 ? u" day"_s : u" days"_s);
    if (busiest)
        subline += u"  ·  best "_s + QString::number(busiest->second) + u" on "_s + pretty(busiest->first);
    return {QString::number(total), subline,
        u"Counted on this PC, in your own time zone, and never reset. Only the total leaves the PC, once a day, for "
        u"the Tandrel total in Account; the days stay here."_s};
}

// Turns a year-month-day key into day and month name: a month part of "03" and a day part of "05"
// give "5 Mar", the leading zeros lost in the conversion to int. The year is neither checked nor
// shown. A key that does not split into three parts, or whose month or day is not a usable number,
// comes back unchanged, so odd data is still displayed.
QString pretty(const QString &dayKey)
{
    static const QString months[] = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s, u"Jul"_s, u"Aug"_s,
        u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    const QStringList parts = dayKey.split(u'-');
    if (parts.size() != 3)
        return dayKey;
    bool monthOk = false;
    bool dayOk = false;
    const int month = parts[1].toInt(&monthOk);
    const int day = parts[2].toInt(&dayOk);
    if (!monthOk || !dayOk || month < 1 || month > 12)
        return dayKey;
    // Months count from 1 and the array from 0; the range check above keeps this index within 0 to
    // 11.
    return QString::number(day) + u" "_s + months[month - 1];
}

// Whether the section has figures hangs on the number of cards, not of binders. When there are
// none, just the sentence for the empty state is filled in and the other fields keep their
// defaults, so a caller has to look at anyCards before using them.
Head head(const CollectionStats &stats)
{
    Head h;
    h.anyCards = stats.cards > 0;
    if (!h.anyCards) {
        if (stats.binders == 0)
            h.empty = u"No binders yet. Everything here counts what you've filed, so it fills in as you save cards."_s;
        else if (stats.binders == 1)
            h.empty = u"Your binder is empty. Everything here counts what you've filed."_s;
        else
            h.empty = u"All "_s + QString::number(stats.binders)
                + u" of your binders are empty. Everything here counts what you've filed."_s;
        return h;
    }
    h.money = moneyOf(stats.cards, stats.unpriced, stats.usd);
    // The same condition as "something is priced" in moneyOf: the price source is named only when
    // at least one price stands behind the sum.
    h.badge = stats.unpriced < stats.cards;
    h.counts = cards(stats.cards) + u"  ·  "_s + QString::number(stats.binders)
        + (stats.binders == 1 ? u" binder"_s : u" binders"_s);
    h.note = theme::unpricedNote(stats.unpriced, stats.cards);
    return h;
}

namespace {

// A lone row is both the first and the last. Both builders below call this once their list is
// complete, as a row added later would leave the mark on the wrong one.
void markEnds(std::vector<StatsRow> &rows)
{
    if (rows.empty())
        return;
    rows.front().first = true;
    rows.back().last = true;
}

}  // namespace

// One row per game, in the order the tallies come in; nothing is sorted here. Without cards the
// result is empty, which is also what markEnds accepts.
std::vector<StatsRow> gameRows(const CollectionStats &stats)
{
    std::vector<StatsRow> rows;
    if (stats.cards <= 0)
        return rows;
    for (const collection_stats::GameTally &game : stats.games) {
        StatsRow row;
        row.title = ripping_screen::gameLabel(game.game);
        row.subtitle = cards(game.cards);
        // The unpriced count is mentioned from one card on, so a fully priced game shows just its
        // number of cards.
        if (game.unpriced >= 1)
            row.subtitle += u"  ·  "_s + QString::number(game.unpriced) + u" unpriced"_s;
        row.money = moneyOf(game.cards, game.unpriced, game.usd);
        row.tops = stats.topByGame.value(game.game);
        rows.push_back(std::move(row));
    }
    markEnds(rows);
    return rows;
}

// One row per binder in the order of the tallies, like gameRows, with the game's label in the
// subtitle in place of an unpriced count.
std::vector<StatsRow> binderRows(const CollectionStats &stats)
{
    std::vector<StatsRow> rows;
    if (stats.cards <= 0)
        return rows;
    // The top lists come as a sequence of id and list pairs. Indexing them by id first saves a
    // search through the sequence for each binder. The table holds pointers into `stats`, which
    // outlives this function.
    QHash<QString, const collection_stats::TopList *> tops;
    // The binding has to stay a reference: with a copy, `&list` would point at a loop variable
    // that is gone after each pass.
    for (const auto &[id, list] : stats.topByBinder)
        tops.insert(id, &list);
    for (const collection_stats::BinderTally &binder : stats.byBinder) {
        StatsRow row;
        row.title = binder.name;
        row.subtitle = ripping_screen::gameLabel(binder.game) + u"  ·  "_s + cards(binder.cards);
        row.money = moneyOf(binder.cards, binder.unpriced, binder.usd);
        // A binder without a top list yields a null pointer here, and its row keeps its default
        // `tops`.
        if (const collection_stats::TopList *list = tops.value(binder.id))
            row.tops = *list;
        rows.push_back(std::move(row));
    }
    markEnds(rows);
    return rows;
}

// Bars are scaled to the busiest day of the given days, not to an all-time best, so a quiet month
// still fills the strip. Days with 0, 5 and 10 scans give a default bar, then a share of 0.5 with
// height 20 and opacity 0.725, then a share of 1 with height 34 and opacity 1.
std::vector<ScanBar> scanBars(const std::vector<ScanCalendar::Day> &recent)
{
    qint64 max = 0;
    for (const ScanCalendar::Day &day : recent)
        max = std::max(max, day.second);
    std::vector<ScanBar> bars;
    bars.reserve(recent.size());
    for (const ScanCalendar::Day &day : recent) {
        ScanBar bar;
        // A day with scans gets more than 6 of height and 0.45 of opacity, so one scan beside a
        // very busy day can still be seen. The check on `max` also guards the division.
        if (day.second > 0 && max > 0) {
            const double share = double(day.second) / double(max);
            bar.height = 6 + 28 * share;
            bar.opacity = 0.45 + 0.55 * share;
            bar.scanned = true;
        }
        // A day without scans is added too, as a default bar, so that the strip keeps one place
        // per day.
        bars.push_back(bar);
    }
    return bars;
}

// The noun and both verbs follow `mixed`, so 1 reads "1 pack here holds ... and is counted" and 3
// reads "3 packs here hold ... and are counted". The last number is the real count of packs: one
// pack with two games adds one to each game's count, which is how those counts can exceed it.
QString mixedPacksNote(qint64 mixed, qint64 packsInView)
{
    const bool one = mixed == 1;
    return QString::number(mixed) + (one ? u" pack"_s : u" packs"_s) + u" here "_s + (one ? u"holds"_s : u"hold"_s)
        + u" more than one game and "_s + (one ? u"is"_s : u"are"_s)
        + u" counted under each — so these pack counts can add up to more than "_s + QString::number(packsInView)
        + u"."_s;
}

// Reads the session once and returns plain texts, so that _buildRip can compare them with what is
// on screen before it touches a widget. With an empty view anyPacks keeps its default and just the
// `empty` text is set.
RipCopy ripCopy(const RipSession &rip)
{
    RipCopy copy;
    const RipView view = rip.view();
    if (view.empty()) {
        copy.empty = u"Nothing open. Pack numbers live with the session that made them — the app keeps no rip history, "
                     u"so there is no all-time pack count to show here."_s;
        return copy;
    }
    copy.anyPacks = true;
    const RipTotals totals = rip.totals();
    // Packs are counted from the view, while cards and money come from the session's totals.
    const qint64 packsInView = qint64(view.packs.size());
    copy.money = theme::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value);
    copy.counts = packs(packsInView) + u"  ·  "_s + cards(totals.cards) + u" pulled"_s;
    copy.note = u"Only packs with cards in them are counted, and only this session — the app stores no rip history."_s;
    for (const RipGameStats &game : view.games) {
        copy.games.push_back(
            {ripping_screen::gameLabel(game.game), theme::tdMoneyHeadline(game.anyPriced, game.anyUnpriced, game.value),
                ripping_screen::perGameLine(game), rip::bestPullLine(game)});
    }
    // Without mixed packs the note stays unset, and _buildRip then adds no line for it.
    if (const qint64 mixed = view.mixedPacks(); mixed > 0)
        copy.mixedNote = mixedPacksNote(mixed, packsInView);
    return copy;
}

// Stops at the first service that is missing and names it in the exception. tabBuilder calls it
// before any widget exists, and StatsScreenState calls it again for a state made without the
// builder. The data directory is not checked. A service that later code uses without a null check
// belongs in this list.
void require(const Services &services)
{
    if (!services.store)
        throw std::invalid_argument("the Stats tab needs the binder store (stats_screen::Services::store)");
    if (!services.rip)
        throw std::invalid_argument("the Stats tab needs the rip session (stats_screen::Services::rip)");
    if (!services.calendar)
        throw std::invalid_argument("the Stats tab needs the scan calendar (stats_screen::Services::calendar)");
    if (!services.pace)
        throw std::invalid_argument("the Stats tab needs the pace switch (stats_screen::Services::pace)");
    if (!services.openCard)
        throw std::invalid_argument("the Stats tab needs the card page (stats_screen::Services::openCard)");
}

// Checks the services when the builder is made, so a wiring mistake shows at startup of the tab's
// wiring and not when the tab is first opened. The returned function keeps its own copy of the
// services and can be called more than once; each call makes a new screen without a parent, which
// the caller has to take over.
std::function<QWidget *()> tabBuilder(Services services)
{
    require(services);
    return [services] { return new StatsScreen(services); };
}

}  // namespace stats_screen

// ---------------------------------------------------------------- state

StatsScreenState::StatsScreenState(stats_screen::Services services, std::function<void()> changed)
    : _services(std::move(services))
    , _changed(std::move(changed))
{
    // The member is checked, not the parameter, which has been moved from by now.
    stats_screen::require(_services);
}

// The screen's destructor has usually called dispose already; the second call finds `_mounted`
// false and returns.
StatsScreenState::~StatsScreenState()
{
    dispose();
}

// Asks for the figures in one call. The view does not come this way: it uses _foldedStats, which
// spreads the work over several turns of the event loop.
std::shared_ptr<const CollectionStats> StatsScreenState::stats() const
{
    return CollectionStats::of(_services.store->bindersShared());
}

ScanHistoryCopy StatsScreenState::history() const
{
    const ScanCalendar &calendar = *_services.calendar;
    return stats_screen::scanHistoryCopy(calendar.activeDays(), calendar.busiest(), calendar.total());
}

std::vector<ScanCalendar::Day> StatsScreenState::recent() const
{
    return _services.calendar->recent();
}

// Subscribes to the rip session and starts loading the calendar; both report through _onChanged. A
// second call does nothing, so the listener is not registered twice.
void StatsScreenState::initState()
{
    if (_mounted)
        return;
    _mounted = true;
    _ripListener = _services.rip->addListener([this] { _onChanged(); });
    // Held weakly by the coroutine below: once the state is destroyed the lock fails, and `self`
    // is not touched after the load.
    const std::weak_ptr<int> alive = _alive;
    // What the coroutine needs is passed as parameters, not captured. Parameters are copied into
    // the coroutine's frame, while captures live in the lambda object, a temporary that is gone at
    // the end of this statement, possibly long before the load finishes.
    auto loading = [](ScanCalendar *calendar, std::weak_ptr<int> alive, StatsScreenState *self) -> QCoro::Task<void> {
        co_await calendar->load();
        if (alive.lock())
            self->_onChanged();
    }(_services.calendar, alive, this);
    // Nothing is left to do with the result, as the coroutine has already called _onChanged
    // itself; the empty callback just lets the task run on by itself.
    QCoro::connect(std::move(loading), &_context, [] {});
}

// The flag drops first, so a report that still comes in finds the state unmounted and goes
// nowhere. Safe to call again, and after it initState may subscribe anew.
void StatsScreenState::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    _services.rip->removeListener(_ripListener);
    _ripListener = 0;
}

// The one way out to the view, shared by the rip session, the calendar's load and the card page.
// After dispose it is silent, even if a coroutine is still finishing.
void StatsScreenState::_onChanged()
{
    if (_mounted && _changed)
        _changed();
}

// Opens the card page on the best card and waits until it is done. The binder and the row are
// taken by value, so the coroutine's frame keeps them alive while it is suspended. With a missing
// argument it ends without opening anything.
QCoro::Task<void> StatsScreenState::_open(
    QWidget *context, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row)
{
    if (!context || !binder || !row)
        co_return;
    CardDetailRequest request;
    request.context = context;
    request.store = _services.store;
    request.binder = std::move(binder);
    // The page gets this one row and not the whole binder, hence the start index of 0.
    request.rows = {std::move(row)};
    request.startIndex = 0;
    request.stayOpen = false;
    request.stackMode = BinderStackMode::name;
    // Taken before the wait, because the state may be destroyed while the page is open and no
    // member may be read after that without this check.
    const std::weak_ptr<int> alive = _alive;
    auto opening = _services.openCard(std::move(request));
    co_await std::move(opening);
    // The page may have changed or taken away the copy shown here: the figures are read again.
    if (alive.lock())
        _onChanged();
}

// ---------------------------------------------------------------- pace switch

PaceSwitch::PaceSwitch(PacePref &pace, QString dataDir, QWidget *parent)
    : QAbstractButton(parent)
    , _pace(pace)
    , _dataDir(std::move(dataDir))
{
    // The preference is the single source of truth: a click writes to it, and its notifier brings
    // the new value back through _sync. A change made elsewhere takes the same way back, so the
    // switch follows it too.
    setObjectName(u"pace-switch"_s);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(u"Cards per minute"_s);
    // Loaded before the toggle is made, which takes its first position from the value.
    _pace.load(_dataDir);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(10);
    _label = kit::textLabel(u"Cards per minute"_s, kit::body(), kit::kInk);
    _label->setWordWrap(false);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_label);
    _toggle = new TdToggle(_pace.value(), {}, false, this);
    // The row takes the tap, not the switch inside it.
    _toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row is the one stop for the keyboard as well; otherwise Tab would halt twice on one
    // control.
    _toggle->setFocusPolicy(Qt::NoFocus);
    row->addWidget(_toggle);
    // A checkable button has already flipped its own check mark when `clicked` arrives. The new
    // value is therefore worked out from the preference, and _sync sets the mark to match. _sync's
    // setChecked does not emit `clicked`, so this cannot loop.
    connect(this, &QAbstractButton::clicked, this, [this] { _pace.set(!_pace.value(), _dataDir); });
    _listener = _pace.notifier().addListener([this](const bool &) { _sync(); });
    _sync();
}

// The listener captures `this` and the preference is held by reference from outside, so it must be
// removed before the switch is gone.
PaceSwitch::~PaceSwitch()
{
    _pace.notifier().removeListener(_listener);
}

// As large as the label and the toggle need; the fixed size counts only while there is no layout.
QSize PaceSwitch::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(200, 36);
}

// Brings the check mark, the inner toggle and the label's colour in line with the preference in
// one go. Anything new that shows the value belongs here, or it will miss changes made outside
// this widget.
void PaceSwitch::_sync()
{
    const bool on = _pace.value();
    setChecked(on);
    _toggle->setValue(on);
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, on ? kit::kInk : kit::kInk55);
    _label->setPalette(pal);
}

// Paints just the faint hover surface. The label and the toggle are child widgets and draw
// themselves on top of it.
void PaceSwitch::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::alpha(kit::kInk, 6));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---------------------------------------------------------------- view

namespace stats_screen_impl {

// The longest the fold of the statistics holds the UI thread before it gives the event loop a turn; less
// in the turn that asked for the figures, which has the tab's own building to do (a small collection's
// fold still ends in it).
constexpr qint64 kSliceMs = 8;
constexpr qint64 kFirstSliceMs = 2;
// How long the steps of a section's build go on in one turn: a step may cost a few ms on its own (the
// first layout of a font's texts, the first rows' pictures) and the turn that puts the section in place
// still lays out and paints it.
constexpr qint64 kBuildSliceMs = 4;

// A rounded surface behind a block of the tab.
class RoundCard final : public QWidget {
public:
    explicit RoundCard(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::kSurface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The best-card box: one button over the whole box, or an inert line without a best card.
class BestBox final : public QAbstractButton {
public:
    // An empty `onTap` makes the box inert throughout: no hand cursor, no connection and, in
    // paintEvent, no raised colour under the mouse.
    explicit BestBox(std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(u"stats-best-card"_s);
        if (_onTap) {
            setCursor(Qt::PointingHandCursor);
            connect(this, &QAbstractButton::clicked, this, [this] { _onTap(); });
        }
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(320, 60); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_onTap && underMouse() ? kit::kRaised : kit::kSurface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    std::function<void()> _onTap;
};

// `key` becomes the object name, by which a label can be found again with findChild. The label has
// no parent yet; it gets one when the caller adds it to a layout. Callers turn wrapping off for
// short texts meant to stay on one line.
QLabel *text(const QString &value, const QFont &font, const QColor &colour, const QString &key, bool wrap = true)
{
    QLabel *label = kit::textLabel(value, font, colour);
    label->setObjectName(key);
    label->setWordWrap(wrap);
    return label;
}

QFont large()
{
    return kit::font(30, 500, -0.4);
}

// A section's holder, empty and hidden, outside the column.
QWidget *newSection(const QString &key, QWidget *parent)
{
    // Hidden before it has any content, so a half-filled section does not show over the column,
    // whose child it already is. The bottom margin of 28 is the gap between sections, since the
    // column itself has a spacing of 0.
    auto *fresh = new QWidget(parent);
    fresh->hide();
    fresh->setObjectName(key);
    auto *inner = new QVBoxLayout(fresh);
    inner->setContentsMargins(0, 0, 0, 28);
    inner->setSpacing(6);
    return fresh;
}

// `fresh` put in place of the section before it (or at the end of the column).
void putSection(QVBoxLayout &column, QWidget *old, QWidget *fresh)
{
    // Replacing keeps the section's place in the column, whatever the order in which sections are
    // rebuilt. The old one is hidden at once so that it does not linger beside the new one, and
    // deleted later, so code still running in one of its handlers does not lose its widget.
    if (old) {
        column.replaceWidget(old, fresh);
        old->hide();
        old->deleteLater();
    } else {
        // Before the stretch that keeps the sections at the top.
        column.insertWidget(column.count() - 1, fresh);
    }
}

// A section's holder put in place of the one before it (or at the end of the column). The caller shows
// it once filled: its children then show with it, not on the layout's queued show, so what is looked at
// or measured right after a rebuild (the rows in view) is there.
QWidget *replaceSection(QVBoxLayout &column, QWidget *old, const QString &key, QWidget *parent)
{
    QWidget *fresh = newSection(key, parent);
    putSection(column, old, fresh);
    return fresh;
}

}  // namespace stats_screen_impl

// The collection's section being built, hidden and outside the column until it is whole.
struct StatsScreen::PendingCollection {
    // Keeps the figures alive across turns. The pointer is also the identity of the build: rebuild
    // and _buildOn compare it to tell whether these are still the current figures.
    std::shared_ptr<const CollectionStats> stats;
    stats_screen::Head head;
    // Guarded pointers, because the widgets belong to the content widget and can be destroyed with
    // it while this record still exists.
    QPointer<QWidget> section;
    QPointer<StatsTallyList> games;
    QPointer<StatsTallyList> binders;
    // The step to run next, numbered as in the Step enum of _collectionStep.
    int step = 0;
};

// Sets up the fixed frame: the top bar, and a scroll area with an empty column. The sections come
// with rebuild, which does nothing until the tab is visible.
StatsScreen::StatsScreen(stats_screen::Services services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"stats-tab"_s);
    const QPointer<StatsScreen> self(this);
    _state = std::make_unique<StatsScreenState>(std::move(services), [self] {
        if (self)
            self->rebuild();
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(u"stats-top-bar"_s);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(32, 24, 32, 8);
    barRow->addWidget(stats_screen_impl::text(u"Stats"_s, kit::screenTitle(), kit::kInk, u"stats-title"_s, false));
    barRow->addStretch(1);
    const stats_screen::Services &s = _state->services();
    _pace = new PaceSwitch(*s.pace, s.dataDir, bar);
    barRow->addWidget(_pace);
    column->addWidget(bar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(u"stats-scroll"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(_scroll);
    content->setObjectName(u"stats-content"_s);
    content->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(32, 12, 32, 32);
    sections->setSpacing(0);
    // Goes in first and has to stay last: putSection inserts new sections just before it, at count
    // - 1. The first section lands at 0, the second at 1, and so on, so the order of the first
    // builds is the order on screen.
    sections->addStretch(1);
    _scroll->setWidget(content);
    column->addWidget(_scroll, 1);
    // Rows are made on demand, so each scroll has to ask for those that have come near the view.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _fillVisible(); });
    // Comes last, as a listener may call back into rebuild from here on, and rebuild works on the
    // scroll area made above.
    _state->initState();
}

// Unsubscribes before the members go, so no report reaches a screen that is being torn down.
StatsScreen::~StatsScreen()
{
    _state->dispose();
    // Its section goes with the content; the queued step finds no build.
    _pending.reset();
}

// Null while the loading text is shown and when the collection holds no cards; the same goes for
// binderList.
StatsTallyList *StatsScreen::gameList() const
{
    return _games.data();
}

StatsTallyList *StatsScreen::binderList() const
{
    return _binders.data();
}

void StatsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every time the shell brings the tab forward: binders and prices may have moved meanwhile.
    rebuild();
}

// The fill waits for the next turn of the event loop, when the layouts have taken up the new size;
// right here the rows' positions would still be the old ones.
void StatsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QPointer<StatsScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_fillVisible();
    });
}

void StatsScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nobody looks: the fold and the build stop, and the next show begins them again if still needed.
    _buildDue = false;
    // A callback for the next slice may still be queued. With the generation moved on, it will not
    // take a fold started by a later show for its own.
    if (_fold) {
        _fold.reset();
        ++_foldGeneration;
    }
    _dropPending();
}

// An empty function means real time. Both the fold and the section build read it, so a clock set
// here steers how many steps either one fits into a turn. It is static and therefore shared by all
// screens.
std::function<qint64()> &StatsScreen::sliceClockForTest()
{
    static std::function<qint64()> clock;
    return clock;
}

// Returns the figures of the current binders, or null while they are still being counted. Cached
// figures are returned straight away; otherwise a fold is started or carried on for one slice, and
// _foldOn is queued if it did not finish. Only _foldOn passes `continuing` as true. A call from
// rebuild while a valid fold is under way must not advance it, or each rebuild would add another
// chain of slices.
std::shared_ptr<const CollectionStats> StatsScreen::_foldedStats(bool continuing)
{
    const std::shared_ptr<const BinderList> binders = _state->services().store->bindersShared();
    if (auto kept = CollectionStats::cached(binders)) {
        _fold.reset();
        return kept;
    }
    // A fold is started over when there is none, when the store has another list of binders than
    // the one it was begun on, or when it calls itself stale. Going on would mix old and new data.
    const bool fresh = !_fold || _fold->binders() != binders || _fold->stale();
    if (fresh) {
        _fold = std::make_unique<CollectionStats::Fold>(binders);
        // Makes callbacks queued for the earlier fold worthless: one that carries 4 returns at
        // once when the generation is 5.
        ++_foldGeneration;
    } else if (!continuing) {
        // Its next slice is queued already.
        return nullptr;
    }
    const qint64 budget = fresh ? stats_screen_impl::kFirstSliceMs : stats_screen_impl::kSliceMs;
    QElapsedTimer steady;
    steady.start();
    const auto now = [&steady] {
        const auto &clock = sliceClockForTest();
        return clock ? clock() : steady.elapsed();
    };
    // The budget is measured as a difference, so the clock may start at any value, also one set
    // from a test.
    const qint64 sliceStart = now();
    // The function passed in tells the fold when to stop. True means that the fold has come to its
    // end, false that the time ran out first.
    if (_fold->advance([&] { return now() - sliceStart >= budget; })) {
        const std::shared_ptr<const CollectionStats> stats = _fold->result();
        _fold.reset();
        return stats;
    }
    // Copied now, so the queued slice can tell whether the fold it was meant for is still the
    // current one.
    const int generation = _foldGeneration;
    collector_frame::atNextTurn(this, [this, generation] { _foldOn(generation); });
    return nullptr;
}

// Carries the fold on from a queued turn. It does nothing if the fold was dropped or replaced in
// the meantime.
void StatsScreen::_foldOn(int generation)
{
    if (!_fold || generation != _foldGeneration)
        return;
    if (!isVisible()) {
        // The next show begins it again.
        _fold.reset();
        ++_foldGeneration;
        return;
    }
    // The next slice; once the fold has ended the sections are built from it at the next turn, not in
    // the turn of the fold's last slice.
    if (_foldedStats(true)) {
        // The flag marks a rebuild that is still owed. If rebuild runs for another reason before
        // the queued turn, or the tab is hidden, the flag is cleared and the turn does nothing.
        _buildDue = true;
        collector_frame::atNextTurn(this, [this] {
            if (!_buildDue)
                return;
            _buildDue = false;
            // Fetches the figures again through _foldedStats, this time from the cache. It depends
            // on the finished fold's result being found there; otherwise a new fold would begin.
            rebuild();
        });
    }
}

// The one entry for bringing the tab up to date: on show, on a report from the state, after a
// fold, and when a build was overtaken. It may be called often, since each section is left alone
// if what it shows has not changed. The collection is built over several turns, the history and
// the rip session at once.
void StatsScreen::rebuild()
{
    // A hidden tab builds when it shows: no art is decoded for a tab nobody sees.
    if (!isVisible())
        return;
    _buildDue = false;
    const std::shared_ptr<const CollectionStats> stats = _foldedStats();
    // Compares pointers, not contents: the same object as the one last put in place means the
    // section on screen is current. The second part covers the very first build.
    if (stats && (stats != _builtStats || !_collection)) {
        // A build of these figures under way goes on at its own pace.
        if (!_pending || _pending->stats != stats)
            _beginCollection(stats);
    } else {
        // Being folded again, or the figures shown are the current ones: a build of others is of no use.
        _dropPending();
    }
    // Reached without a section only on the first builds, and only if the build begun above did
    // not already finish within this turn. Later recounts keep the previous section on screen, so
    // the loading text does not flash up again.
    if (!_collection)
        _buildLoading();
    // On the first pass this must come after the collection or its loading text, because new
    // sections are appended and the order of building sets the order on screen.
    _buildHistory();
    _buildRip();
    _fillVisible();
}

// Gives up an unfinished build along with its hidden section. The new generation stops a step
// already queued from running on a later build.
void StatsScreen::_dropPending()
{
    if (!_pending)
        return;
    if (_pending->section)
        _pending->section->deleteLater();
    _pending.reset();
    ++_buildGeneration;
}

// Any build under way is dropped for this one. The first steps run within this very call, so a
// small section can be in place when it returns.
void StatsScreen::_beginCollection(std::shared_ptr<const CollectionStats> stats)
{
    _dropPending();
    _pending = std::make_unique<PendingCollection>();
    _pending->stats = std::move(stats);
    _buildOn(++_buildGeneration);
}

// Runs as many steps as fit into one turn and queues itself for the rest. The generation check
// ends a chain whose build has been dropped or replaced.
void StatsScreen::_buildOn(int generation)
{
    if (!_pending || generation != _buildGeneration)
        return;
    if (!isVisible()) {
        _dropPending();
        return;
    }
    // From the second turn on, the figures may have been overtaken.
    if (_pending->step > 0 && CollectionStats::cached(_state->services().store->bindersShared()) != _pending->stats) {
        // A binder or a price changed since the figures were folded: fold again, the section before stays.
        _dropPending();
        rebuild();
        return;
    }
    QElapsedTimer steady;
    steady.start();
    const auto now = [&steady] {
        const auto &clock = sliceClockForTest();
        return clock ? clock() : steady.elapsed();
    };
    const qint64 sliceStart = now();
    // At least one step runs per turn, however slow, so the build cannot stall. The time is
    // checked between steps and does not cut one short: with steps of 1, 2 and 3 ms the check sees
    // 1, 3 and then 6, and the rest waits for the next turn.
    do {
        if (_collectionStep(*_pending)) {
            // The section is now in the column, so just the record goes. _dropPending would delete
            // the section that was put in place a moment ago.
            _pending.reset();
            return;
        }
    } while (now() - sliceStart < stats_screen_impl::kBuildSliceMs);
    collector_frame::atNextTurn(this, [this, generation] { _buildOn(generation); });
}

// Stands in as the collection section itself, so that the finished one later takes exactly its
// place through putSection.
void StatsScreen::_buildLoading()
{
    auto &sections = *static_cast<QVBoxLayout *>(_scroll->widget()->layout());
    _collection = stats_screen_impl::replaceSection(sections, _collection, u"stats-collection"_s, _scroll->widget());
    auto &column = *static_cast<QVBoxLayout *>(_collection->layout());
    column.addWidget(new TdKicker(u"IN YOUR BINDERS"_s, std::nullopt, _collection));
    QWidget *loading = collector_frame::loading(u"Counting your cards\u2026"_s);
    loading->setObjectName(u"stats-loading"_s);
    column.addWidget(loading);
    // There are no lists now, which also makes _fillVisible return early.
    _games = nullptr;
    _binders = nullptr;
    _collection->show();
}

// Does one step and returns true once the section is on screen. The steps pass their results along
// in `build`, and nothing the user sees changes before the last one. Each step relies on those
// before it: the rows need the positions from the layout, and the layout needs the full content.
bool StatsScreen::_collectionStep(PendingCollection &build)
{
    const CollectionStats &stats = *build.stats;
    QWidget *content = _scroll->widget();
    // The order here is the order of running. The local `head` hides the function of that name,
    // hence the qualified call below.
    enum Step { head, lists, best, layOut, rows, place };
    switch (build.step++) {
    case head: {
        build.section = stats_screen_impl::newSection(u"stats-collection"_s, content);
        QWidget *section = build.section;
        auto &column = *static_cast<QVBoxLayout *>(section->layout());
        column.addWidget(new TdKicker(u"IN YOUR BINDERS"_s, std::nullopt, section));
        build.head = stats_screen::head(stats);
        if (!build.head.anyCards) {
            column.addWidget(stats_screen_impl::text(build.head.empty, kit::body(), kit::kInk, u"stats-empty"_s));
            // Overrides the increment above: with no cards there are neither lists nor a best
            // card, so the build goes straight to the layout. The step for the rows then finds
            // both lists null and passes over them.
            build.step = layOut;
            return false;
        }
        auto *moneyRow = new QHBoxLayout;
        moneyRow->setSpacing(10);
        moneyRow->addWidget(
            stats_screen_impl::text(build.head.money, stats_screen_impl::large(), kit::kInk, u"stats-money"_s, false),
            0, Qt::AlignBottom);
        // Follows the head's flag, so a sum without a single price behind it carries no source.
        if (build.head.badge) {
            auto *badge = new TdSourceBadge(u"TCG"_s, u"Market"_s, kit::kAccent, section);
            badge->setObjectName(u"stats-source-badge"_s);
            moneyRow->addWidget(badge, 0, Qt::AlignBottom);
        }
        moneyRow->addStretch(1);
        column.addLayout(moneyRow);
        column.addWidget(stats_screen_impl::text(build.head.counts, kit::body(), kit::kInk, u"stats-counts"_s));
        if (build.head.note)
            column.addWidget(stats_screen_impl::text(*build.head.note, kit::caption(), kit::kInk55, u"stats-note"_s));
        column.addSpacing(14);
        return false;
    }
    case lists: {
        QWidget *section = build.section;
        auto &column = *static_cast<QVBoxLayout *>(section->layout());
        const int extent = stats_screen::statsRowExtent(1.0);
        // The art size needs a screen; without one the tab's own width stands in.
        const QScreen *screen = this->screen();
        const int artPx = stats_screen::statsArtDecodePx(
            devicePixelRatioF(), screen ? double(screen->geometry().width()) : double(width()));
        build.games = new StatsTallyList(stats_screen::gameRows(stats), extent, artPx, section);
        build.games->setObjectName(u"stats-games"_s);
        column.addWidget(build.games);
        column.addSpacing(18);
        column.addWidget(new TdKicker(u"BY BINDER"_s, std::nullopt, section));
        build.binders = new StatsTallyList(stats_screen::binderRows(stats), extent, artPx, section);
        build.binders->setObjectName(u"stats-binders"_s);
        column.addWidget(build.binders);
        column.addSpacing(18);
        column.addWidget(new TdKicker(u"MOST VALUABLE CARD"_s, std::nullopt, section));
        return false;
    }
    case best:
        build.section->layout()->addWidget(_buildBest(stats, build.section));
        return false;
    case layOut: {
        // At the width and the place it will have: the texts are measured here, not in the turn that
        // shows them.
        QLayout &inner = *build.section->layout();
        // Wrapped texts grow taller as the width shrinks, so the plain size hint would be wrong
        // for them. It serves just for a layout whose height does not depend on its width.
        const auto heightAt = [&inner](int w) {
            return inner.hasHeightForWidth() ? inner.totalHeightForWidth(w) : inner.totalSizeHint().height();
        };
        const QMargins margins = content->layout()->contentsMargins();
        int width = std::max(1, content->width() - margins.left() - margins.right());
        int height = heightAt(width);
        // The scroll bar comes (or goes) with the section: the content is then narrower (or wider).
        QLayout &outer = *content->layout();
        // The height of all that surrounds the collection: the whole column less the section now
        // shown in it. The new section is not in the column yet, so it is not counted. A column of
        // 500 with a present section of 100 leaves 400.
        const int rest
            = (outer.hasHeightForWidth() ? outer.totalHeightForWidth(content->width()) : outer.totalSizeHint().height())
            - (_collection ? _collection->height() : 0);
        const QScrollBar *bar = _scroll->verticalScrollBar();
        // With those 400, a new height of 300 makes 700; in a viewport of 600 the bar will be
        // needed.
        const bool barAfter = rest + height > _scroll->viewport()->height();
        // If the bar is about to appear or vanish, the content's width changes by the width of the
        // bar, and the texts may wrap differently. The height is therefore taken again at the new
        // width.
        if (barAfter != bar->isVisible()) {
            width = std::max(1, width + (barAfter ? -1 : 1) * bar->sizeHint().width());
            height = heightAt(width);
        }
        // Lies where the present section begins, or at the top margin if there is none, so the
        // rows step finds the same positions as after the swap.
        build.section->setGeometry(margins.left(), _collection ? _collection->y() : margins.top(), width, height);
        // Moves the children to their places now. A hidden section would otherwise still have them
        // unplaced when the next step asks where the lists are.
        inner.activate();
        return false;
    }
    case rows: {
        // The rows that will be near the view, so that the turn that shows the section only paints them.
        const QRect near = _nearView();
        // The view is given in the content's coordinates and each list wants its own, hence the
        // shift by the list's position.
        for (StatsTallyList *list : {build.games.data(), build.binders.data()}) {
            if (list)
                list->fill(near.translated(-list->mapTo(content, QPoint(0, 0))));
        }
        return false;
    }
    case place:
    default: {
        // From here on the section is the tab's. The lists and the figures are taken over together
        // with it, so `_builtStats` describes what is on screen and not a build that was dropped
        // halfway.
        auto &sections = *static_cast<QVBoxLayout *>(content->layout());
        stats_screen_impl::putSection(sections, _collection, build.section);
        _collection = build.section;
        _games = build.games;
        _binders = build.binders;
        _builtStats = build.stats;
        _collection->show();
        // The tab may have been scrolled or resized since the rows were filled, so the view is
        // looked at once more.
        _fillVisible();
        return true;
    }
    }
}

// Builds the box in one go. Without a best card it shows the placeholder texts and cannot be
// tapped.
QWidget *StatsScreen::_buildBest(const CollectionStats &stats, QWidget *parent)
{
    const BestCardCopy copy = stats_screen::bestCardCopy(stats.best);
    std::function<void()> onTap;
    if (stats.best && stats.best->entry) {
        const QPointer<StatsScreen> self(this);
        // Holds the binder and the row by value, so a tap opens the card that the box names even
        // if newer figures have been folded by then.
        onTap = [self, binder = stats.best->binder, row = stats.best->entry] {
            if (!self)
                return;
            QCoro::connect(self->_state->_open(self, binder, row), self.data(), [] {});
        };
    }
    auto *box = new stats_screen_impl::BestBox(onTap, parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 14, 10);
    row->setSpacing(12);
    if (stats.best && stats.best->entry) {
        const CardResult &card = stats.best->entry->card();
        const QScreen *screen = this->screen();
        row->addWidget(new StatsBestThumb(card.img(), card.set(), card.cn(),
            stats_screen::statsArtDecodePx(devicePixelRatioF(), screen ? double(screen->geometry().width()) : 1280.0),
            box));
        box->setAccessibleName(stats_screen::bestCardLabel(*stats.best));
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = stats_screen_impl::text(copy.title, kit::rowTitle(), kit::kInk, u"stats-best-title"_s, false);
    // The texts let the mouse through, so that a click on them counts as a click on the box.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    QLabel *subtitle = stats_screen_impl::text(copy.subtitle, kit::caption(), kit::kInk55, u"stats-best-subtitle"_s);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // Empty only in the placeholder; a box that opens nothing then has no chevron either.
    if (!copy.price.isEmpty()) {
        QLabel *price
            = stats_screen_impl::text(copy.price, kit::font(15, 500), kit::kInk, u"stats-best-price"_s, false);
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(price);
        QLabel *chevron
            = stats_screen_impl::text(u"chevron_right"_s, kit::icons(20), kit::kInk55, u"stats-best-chevron"_s, false);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron);
    }
    return box;
}

// Builds the section anew only when something in it has changed.
void StatsScreen::_buildHistory()
{
    const ScanHistoryCopy copy = _state->history();
    const std::vector<ScanCalendar::Day> recent = _state->recent();
    // All that the section shows goes into the key, the days one by one: the strip can change
    // while headline and texts stay the same. Whatever is added to the section must be added here
    // too, or it will not refresh.
    QStringList key {copy.headline, copy.subline, copy.note};
    for (const ScanCalendar::Day &day : recent)
        key << day.first + u'=' + QString::number(day.second);
    if (_history && key == _historyKey)
        return;
    _historyKey = key;
    auto &sections = *static_cast<QVBoxLayout *>(_scroll->widget()->layout());
    _history = stats_screen_impl::replaceSection(sections, _history, u"stats-history"_s, _scroll->widget());
    auto &column = *static_cast<QVBoxLayout *>(_history->layout());
    column.addWidget(new TdKicker(u"SCAN HISTORY"_s, std::nullopt, _history));
    column.addWidget(
        stats_screen_impl::text(copy.headline, stats_screen_impl::large(), kit::kInk, u"stats-scan-headline"_s, false));
    column.addWidget(stats_screen_impl::text(copy.subline, kit::body(), kit::kInk, u"stats-scan-subline"_s));
    column.addSpacing(6);
    column.addWidget(new StatsScanStrip(stats_screen::scanBars(recent), _history));
    column.addWidget(
        stats_screen_impl::text(u"last 30 days"_s, kit::caption(), kit::kInk42, u"stats-scan-caption"_s, false));
    column.addWidget(stats_screen_impl::text(copy.note, kit::caption(), kit::kInk55, u"stats-scan-note"_s));
    _history->show();
}

// Works like _buildHistory, with the texts from ripCopy as the key. Reports from the rip session
// that leave these texts as they are therefore cost no widgets.
void StatsScreen::_buildRip()
{
    const stats_screen::RipCopy copy = stats_screen::ripCopy(*_state->services().rip);
    QStringList key {copy.empty, copy.money, copy.counts, copy.note, copy.mixedNote.value_or(QString())};
    for (const stats_screen::RipGameCopy &game : copy.games)
        key << game.title << game.money << game.line << game.best.value_or(QString());
    if (_rip && key == _ripKey)
        return;
    _ripKey = key;
    auto &sections = *static_cast<QVBoxLayout *>(_scroll->widget()->layout());
    _rip = stats_screen_impl::replaceSection(sections, _rip, u"stats-rip"_s, _scroll->widget());
    auto &column = *static_cast<QVBoxLayout *>(_rip->layout());
    column.addWidget(new TdKicker(u"THIS RIP SESSION"_s, std::nullopt, _rip));
    // Without packs the section ends after its one sentence. It still has to be shown here, since
    // sections are made hidden.
    if (!copy.anyPacks) {
        column.addWidget(stats_screen_impl::text(copy.empty, kit::body(), kit::kInk55, u"stats-rip-empty"_s));
        _rip->show();
        return;
    }
    column.addWidget(
        stats_screen_impl::text(copy.money, stats_screen_impl::large(), kit::kInk, u"stats-rip-money"_s, false));
    column.addWidget(stats_screen_impl::text(copy.counts, kit::body(), kit::kInk, u"stats-rip-counts"_s));
    column.addWidget(stats_screen_impl::text(copy.note, kit::caption(), kit::kInk55, u"stats-rip-note"_s));
    column.addSpacing(8);
    auto *card = new stats_screen_impl::RoundCard(_rip);
    card->setObjectName(u"stats-rip-games"_s);
    auto *blocks = new QVBoxLayout(card);
    blocks->setContentsMargins(16, 10, 16, 10);
    blocks->setSpacing(8);
    for (size_t i = 0; i < copy.games.size(); ++i) {
        const stats_screen::RipGameCopy &game = copy.games[i];
        // A rule goes before each game but the first, so three games are parted by two rules and
        // none hangs at the edges.
        if (i > 0)
            blocks->addWidget(new TdRule(kit::kHairline, card));
        auto *line1 = new QHBoxLayout;
        line1->addWidget(
            stats_screen_impl::text(game.title, kit::rowTitle(), kit::kInk, u"stats-rip-game"_s, false), 1);
        line1->addWidget(
            stats_screen_impl::text(game.money, kit::font(14, 500), kit::kInk, u"stats-rip-game-money"_s, false));
        blocks->addLayout(line1);
        blocks->addWidget(stats_screen_impl::text(game.line, kit::caption(), kit::kInk, u"stats-rip-game-line"_s));
        if (game.best)
            blocks->addWidget(
                stats_screen_impl::text(*game.best, kit::caption(), kit::kInk55, u"stats-rip-game-best"_s));
    }
    column.addWidget(card);
    if (copy.mixedNote)
        column.addWidget(stats_screen_impl::text(*copy.mixedNote, kit::caption(), kit::kInk55, u"stats-rip-mixed"_s));
    _rip->show();
}

// The part of the content for which rows should exist, in the content's coordinates. Scrolled to
// 800 in a viewport 600 high, it runs from 200 to 2000. Near the top it may begin above 0, where
// there is nothing to fill.
QRect StatsScreen::_nearView() const
{
    const QRect view(QPoint(0, _scroll->verticalScrollBar()->value()), _scroll->viewport()->size());
    // A screen's worth above and below, so a scroll step finds its rows made.
    return view.adjusted(0, -view.height(), 0, view.height());
}

// Has the lists make the rows near the view. Called after each rebuild, scroll and resize, and
// once a new section is in place; while the tab is hidden or there are no lists it does nothing.
void StatsScreen::_fillVisible()
{
    QWidget *content = _scroll->widget();
    if (!content || !isVisible() || (!_games && !_binders))
        return;
    // Settles pending layout changes first; otherwise the positions read below could date from
    // before a section was replaced.
    content->layout()->activate();
    const QRect near = _nearView();
    for (StatsTallyList *list : {_games.data(), _binders.data()}) {
        if (!list)
            continue;
        // A list that begins at 500 sees a range of 200 to 2000 as -300 to 1500 in its own
        // coordinates.
        const QPoint at = list->mapTo(content, QPoint(0, 0));
        list->fill(near.translated(-at));
    }
}

}  // namespace tandrel
