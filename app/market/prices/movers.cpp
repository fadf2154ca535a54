// The price-alerts service: the owned walk, today's prices, the rebuild of the three lists and the
// seen map with its file.
#include "app/market/prices/movers.h"

#include "app/binders/csv/lone_asks.h"
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/card/model.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/carddata_file.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// The price is part of the key: a move to 250 cents gives "m|K|250" for price key K. When today's
// price becomes 300 the key changes, no mark matches it, and unread() counts it again.
QString MoverRow::seenKey() const
{
    return u"m|"_s + mover.key + u'|' + QString::number(mover.nowCents);
}

// With a market of 200 cents and a mid of 300 this gives 1.5. The 0 for missing figures keeps such
// a row below the 1.3 that judgeHot asks for, and the guard also rules out dividing by zero.
double HotRow::ratio() const
{
    if (!comps.marketCents || *comps.marketCents < 1 || !comps.midCents) {
        return 0;
    }
    return double(*comps.midCents) / double(*comps.marketCents);
}

namespace {

// Lets go of a long list a slice at a time, a turn of the event loop between slices: freeing 100k rows
// at once would hold the user-interface thread up as long as walking them.
template <typename List> Detached dropInSlices(List items)
{
    // Slices come off the end, so no remaining row has to shift. With 4500 rows it drops 2000,
    // 2000 and 500, pausing twice; there is no pause after the last slice.
    while (!items.empty()) {
        const qsizetype n = std::min<qsizetype>(qsizetype(items.size()), movers::kYieldRows);
        items.erase(items.end() - n, items.end());
        if (!items.empty()) {
            auto pausing = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(pausing);
        }
    }
}

}  // namespace

namespace movers {

bool packPricesFresh(const QString &game, const QString &rowId, const SheetTime &sheetTime, qint64 nowMs)
{
    if (game == u"mtg") {
        return true;
    }
    // An id without a pack prefix falls back to the game, so the sheet time is asked for under the
    // game's own name.
    const QString pack = model::packOfRowId(rowId).value_or(game);
    const std::optional<qint64> asOf = sheetTime ? sheetTime(pack) : std::nullopt;
    // No sheet-time function, no sheet and a time of zero or less all count as stale.
    if (!asOf || *asOf <= 0) {
        return false;
    }
    // Milliseconds are cut to whole seconds first. An age of 129599 seconds is fresh and 129600 is
    // not; a negative age passes.
    return nowMs / 1000 - *asOf < kFreshSeconds;
}

QList<MoverRow> movesAtLeastOf(const QList<MoverRow> &rows, qint64 minCents, double minFraction)
{
    QList<MoverRow> out;
    for (const MoverRow &row : rows) {
        const Mover &m = row.mover;
        // Skipping a zero starting price also keeps the fraction below from dividing by zero.
        if (m.thenCents < 1) {
            continue;
        }
        const qint64 change = std::llabs(m.nowCents - m.thenCents);
        // Both minimums must be met, and equality is enough. A move from 200 to 250 is a change of
        // 50 cents and a fraction of 0.25, so it passes minimums of 50 and 0.25 but not 51 or 0.3.
        if (change < minCents || double(change) / double(m.thenCents) < minFraction) {
            continue;
        }
        out.append(row);
        if (out.size() >= kListCap) {
            break;
        }
    }
    return out;
}

}  // namespace movers

// Price key -> the first owned row met for it, in first-seen order.
struct MoversService::Owned {
    struct Copy {
        QString key;
        std::shared_ptr<Binder> binder;
        std::shared_ptr<BinderEntry> entry;
    };
    std::vector<Copy> copies;
    // Holds positions rather than pointers, so the entries stay right when the vector of copies
    // reallocates.
    QHash<QString, qsizetype> index;
    // Set by _walkOwned from the total row count; the later walks over these copies and over the
    // moves use the same flag to decide whether they pause.
    bool yieldy = false;

    // The pointer leads into the vector, so it holds only until copies grows or is moved away.
    const Copy *find(const QString &key) const
    {
        const auto it = index.constFind(key);
        return it == index.cend() ? nullptr : &copies[size_t(*it)];
    }
};

namespace {

// The rows go a slice at a time on this thread (the last hold on a row must be let go here); the key
// index holds only texts and goes to the idle drop thread.
void dropOwned(MoversService::Owned &&owned)
{
    price_memory::_dropOffThread(std::move(owned.index));
    dropInSlices(std::move(owned.copies));
}

// The thresholds of a price move worth an alert.
struct MoveBar {
    qint64 minCents = 0;
    double minPct = 0;
    qint64 minCard = 0;
};
// Whether a copy's price stands at these cents in this language (no lone listing asks it).
using Stands = std::function<bool(const BinderEntry &row, qint64 cents, const QString &lang)>;

// One move of the comparison: onto the stage when both prices stand in English, and onto the alerts
// when it passes the bar and both prices stand in the copy's own language.
void pickMove(const Mover &m, const MoversService::Owned &owned, const MoveBar &bar, const Stands &stands,
    QList<MoverRow> &stage, QList<MoverRow> &alerts)
{
    // The comparison may name keys that are no longer owned; those moves are passed over.
    const MoversService::Owned::Copy *copy = owned.find(m.key);
    if (!copy) {
        return;
    }
    const BinderEntry &row = *copy->entry;
    // The stage list takes the move before any of the user's minimums are applied, because
    // movesAtLeast filters that list later with minimums of its own.
    if (stands(row, m.thenCents, u"en"_s) && stands(row, m.nowCents, u"en"_s)) {
        stage.append(MoverRow {copy->binder, copy->entry, m});
    }
    if (m.thenCents < 1) {
        return;
    }
    const qint64 change = std::llabs(m.nowCents - m.thenCents);
    // The card minimum is held against the higher of the two prices. With a minimum of 500, a fall
    // from 600 to 400 still qualifies, while a rise from 300 to 450 does not.
    if (change < bar.minCents || double(change) / double(m.thenCents) < bar.minPct
        || std::max(m.thenCents, m.nowCents) < bar.minCard) {
        return;
    }
    const QString &lang = row.card().lang();
    if (!stands(row, m.thenCents, lang) || !stands(row, m.nowCents, lang)) {
        return;
    }
    alerts.append(MoverRow {copy->binder, copy->entry, m});
}

// One owned copy judged by its loaded comps: noted as judged when it has any, counted as checked when
// they are whole and believable, and kept as hot when its listings ask well above the market.
void judgeHot(const MoversService::Owned::Copy &copy, const comps::CompsPeekHook &peek, qint64 minCard,
    QSet<QString> &judged, QList<HotRow> &hot, qint64 &checked)
{
    const BinderEntry &row = *copy.entry;
    std::optional<CardComps> comps;
    if (peek) {
        comps = peek(row.card().id(), row.card().lang(), row.finish());
    }
    // Without loaded comps the key stays out of `judged`, so an existing hot mark for this copy is
    // kept rather than taken as over.
    if (!comps || comps->sources.isEmpty()) {
        return;
    }
    const SourceComps &c = comps->sources.first();
    // Noted before the checks below, so a copy whose figures are incomplete or rejected still
    // counts as observed and its old hot mark may expire.
    judged.insert(copy.key);
    if (!c.highCents || !c.midCents || !c.lowCents) {
        return;
    }
    if (c.marketCents) {
        // A lowest listing at ten times the market or more is not believed: with a market of 100
        // cents, a low of 1000 is rejected and 999 goes on.
        if (*c.marketCents > 0 && *c.lowCents >= 10 * *c.marketCents) {
            // Without a market price, three equal non-zero figures are rejected. Other figures go
            // on and count as checked, though their ratio of 0 keeps them from being hot.
            return;
        }
    } else if (*c.lowCents > 0 && *c.lowCents == *c.midCents && *c.midCents == *c.highCents) {
        return;
    }
    HotRow candidate {copy.binder, copy.entry, copy.key, c};
    // The ratio must be strictly above 1.3, and here the card minimum is held against the market
    // price, not the mid. Market 1000 and mid 1400 gives 1.4, which is hot if the minimum is 1000
    // or less.
    if (candidate.ratio() > 1.3 && c.marketCents.value_or(0) >= minCard) {
        hot.append(std::move(candidate));
    }
    ++checked;
}

// Whether a seen mark was observed off today: a hot mark when its copy is gone or was judged, a move
// mark when its copy is gone or its price is in today's sheet (never without a baseline).
bool seenObservedOff(const QString &key, const MoversService::Owned &owned, const QSet<QString> &judged,
    const PriceSnapshot &prices, bool noBaseline)
{
    if (key.startsWith(u"h|")) {
        const QString priceKey = key.mid(2);
        if (!owned.find(priceKey)) {
            return true;
        }
        return judged.contains(priceKey);
    }
    if (key.startsWith(u"m|")) {
        // The price follows the last bar, so bars inside the price key do no harm. In "m|K|250"
        // the last bar is at 3 and one character is taken from position 2, giving "K".
        const qsizetype bar = key.lastIndexOf(u'|');
        // The last bar at 2 or earlier means the key has no price key or no second bar, as in
        // "m||250"; such a mark can go.
        if (bar <= 2) {
            return true;
        }
        const QString priceKey = key.mid(2, bar - 2);
        if (!owned.find(priceKey)) {
            return true;
        }
        // Without a baseline no move could have been found, so a missing alert says nothing about
        // whether it is over.
        if (noBaseline) {
            return false;
        }
        return prices.contains(priceKey);
    }
    // A mark with neither prefix matches no live alert, so it counts as over.
    return true;
}

}  // namespace

MoversService &MoversService::instance()
{
    // Never destroyed: it lives the whole run, and at exit the listener lists it would leave may be gone.
    static MoversService *service = new MoversService;
    return *service;
}

MoversService::MoversService(PriceMemory *memory, MoverKnobs *knobs, LoneAsks *asks, DataDir dataDir)
    : _memory(memory ? memory : &PriceMemory::instance())
    , _knobs(knobs ? knobs : &MoverKnobs::instance())
    , _asks(asks ? asks : &LoneAsks::instance())
    , _dataDir(std::move(dataDir))
{
    // The chain starts out resolved; otherwise the first save would wait for a predecessor that
    // never finishes.
    _seenChain.resolve(Done {});
}

MoversService::~MoversService()
{
    // The waiting timer and the listeners call back into this object, so they go first. Releasing
    // _alive then expires the weak copies held by suspended coroutines, which is how those that
    // check it learn to leave.
    stop();
    _alive.reset();
}

Clock &MoversService::_clock() const
{
    return _links.clock ? *_links.clock : Clock::current();
}
TimerSource &MoversService::_timers() const
{
    return _links.timers ? *_links.timers : TimerSource::system();
}
QString MoversService::_today() const
{
    return price_memory::dayKey(_clock().localNow());
}

void MoversService::start(Links links)
{
    // A second start while running is ignored, its new links included.
    if (_started) {
        return;
    }
    // Both checks come before any member changes, so a throw leaves the service stopped with its
    // former links.
    if (!links.store) {
        throw std::invalid_argument("the price alerts need the binder store (MoversService::Links::store)");
    }
    if (!links.sheetTime) {
        throw std::invalid_argument("the price alerts need the price-sheet times (MoversService::Links::sheetTime)");
    }
    _links = std::move(links);
    _started = true;
    _priceListener = BinderPrices::addListener([this] { _onPrices(); });
    _knobsListener = _knobs->addListener([this] {
        // The lambda captures nothing and takes `this` as a parameter: parameters are kept in the
        // coroutine frame, while captures would die with the temporary closure at the first
        // suspension.
        [](MoversService *self, std::weak_ptr<bool> alive) -> Detached {
            auto reapplying = self->reapply();
            co_await std::move(reapplying);
            (void)alive;
        }(this, _alive);
    });
    // Queues the first refresh without waiting for a price to change.
    _onPrices();
}

void MoversService::stop()
{
    if (!_started) {
        return;
    }
    if (_debounce) {
        _timers().cancel(_debounce);
        _debounce = 0;
    }
    BinderPrices::removeListener(_priceListener);
    _knobs->removeListener(_knobsListener);
    _started = false;
    // Dropping the prices makes a later reapply() take the full refresh, and makes a re-filter
    // under way stop at its next check. The links stay set.
    _lastPrices.reset();
    _pendingReapply.reset();
}

void MoversService::_onPrices()
{
    // Each change restarts the wait, so changes at 0, 1 and 2 seconds lead to one refresh at about
    // 5 seconds.
    if (_debounce) {
        _timers().cancel(_debounce);
    }
    _debounce = _timers().start(std::chrono::seconds(3), [this] {
        // The timer has fired, so its handle is cleared before the refresh starts; 0 means that
        // nothing is waiting to be cancelled.
        _debounce = 0;
        [](MoversService *self) -> Detached {
            auto refreshing = self->refresh();
            co_await std::move(refreshing);
        }(this);
    });
}

QCoro::Task<void> MoversService::refresh()
{
    // A refresh that ended (also one that ran to its end before share() returned) is not joined.
    if (_running && _running->isDone()) {
        _running.reset();
    }
    if (!_running) {
        _running = share<Done>([this]() -> QCoro::Task<Done> {
            return [](MoversService *self) -> QCoro::Task<Done> {
                auto refreshing = self->_refreshSafely();
                co_await std::move(refreshing);
                co_return Done {};
            }(this);
        });
    }
    // Waits on a copy, because _running may be cleared or replaced by another caller in the
    // meantime.
    const Completion<Done> running = *_running;
    const std::weak_ptr<bool> alive = _alive;
    co_await running.settled();
    // Another caller woken earlier may already have started a new run, so the member is cleared
    // only when the run it holds has ended.
    if (alive.lock() && _running && _running->isDone()) {
        _running.reset();
    }
}

QCoro::Task<void> MoversService::_refreshSafely()
{
    try {
        auto refreshing = _refresh();
        // The exception ends here, so the callers that share this run see an ordinary completion.
        co_await std::move(refreshing);
    } catch (...) {
        Diag::log(u"movers: refresh failed: "_s + errorText(std::current_exception()));
    }
}

QCoro::Task<void> MoversService::_turn()
{
    ++_turns;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    // A zero timer fires from the event loop, so events already queued get their chance before the
    // walk resumes.
    co_await timer;
}

QCoro::Task<bool> MoversService::_turnKept()
{
    // The weak copy is a local, so it can be tested after the wait even when the service itself is
    // gone.
    const std::weak_ptr<bool> alive = _alive;
    auto turning = _turn();
    co_await std::move(turning);
    co_return bool(alive.lock());
}

QCoro::Task<void> MoversService::_walkOwned(Owned &owned)
{
    if (!_links.store) {
        throw TaskError(u"the price alerts are not started"_s);
    }
    // Binders and rows are gathered first because the total decides whether the walk pauses at
    // all; the shared pointers keep each binder alive across those pauses.
    std::vector<std::pair<std::shared_ptr<Binder>, BinderRows>> binders;
    qsizetype total = 0;
    for (const std::shared_ptr<Binder> &binder : _links.store->binders()) {
        binders.emplace_back(binder, binder->entries());
        total += qsizetype(binders.back().second.size());
    }
    // Exactly 2000 rows run without a pause. With 4500 rows the walk pauses after 2000 and again
    // after 4000.
    owned.yieldy = total > movers::kYieldRows;
    owned.copies.reserve(size_t(total));
    owned.index.reserve(total);
    qsizetype count = 0;
    for (const auto &[binder, rows] : binders) {
        for (const std::shared_ptr<BinderEntry> &row : rows) {
            if (movers::turnDue(owned.yieldy, count)) {
                auto turning = _turn();
                co_await std::move(turning);
            }
            // Counted before the filters, so pauses follow the rows visited, not the rows kept.
            ++count;
            if (row->qty() < 1 || row->isSlab()) {
                continue;
            }
            const CardResult &card = row->card();
            const QString key = price_memory::priceKey(
                row->game(), card.id(), card.lang(), row->finish(), card.cn(), card.mark(), card.set());
            // Rows with the same price key collapse into the first one met, so the owned count is
            // a number of distinct keys and not of cards.
            if (owned.index.contains(key)) {
                continue;
            }
            // The size before the push is the position the new copy is about to take.
            owned.index.insert(key, qsizetype(owned.copies.size()));
            owned.copies.push_back({key, binder, row});
        }
    }
}

QCoro::Task<void> MoversService::_refresh()
{
    const std::weak_ptr<bool> alive = _alive;
    if (!_links.store) {
        throw TaskError(u"the price alerts are not started"_s);
    }
    try {
        auto loading = _links.store->load();
        co_await std::move(loading);
    } catch (...) {
        // A store that failed to load is walked as it stands.
    }
    if (!alive.lock()) {
        co_return;
    }
    if (!_seenLoaded) {
        auto loadingSeen = _loadSeen();
        co_await std::move(loadingSeen);
    }
    // The settings must be in before _build reads the window and the minimums.
    auto loadingKnobs = _knobs->load();
    co_await std::move(loadingKnobs);
    if (!alive.lock()) {
        co_return;
    }
    auto owned = std::make_shared<Owned>();
    auto walking = _walkOwned(*owned);
    co_await std::move(walking);
    if (!alive.lock()) {
        co_return;
    }
    _ownedCount = qint64(owned->copies.size());
    // Taken once, so the day recorded and the day compared are the same even if midnight passes
    // during the walk.
    const QString today = _today();
    try {
        auto resetting = _memory->resetOnce();
        co_await std::move(resetting);
    } catch (...) {
        Diag::log(u"movers: price memory reset failed: "_s + errorText(std::current_exception()));
    }
    if (!alive.lock()) {
        co_return;
    }
    const movers::CopyPrice &copyPrice = _links.copyPrice;
    const qint64 nowMs = _clock().nowMs();
    PriceSnapshot prices;
    prices.reserve(qsizetype(owned->copies.size()));
    qsizetype count = 0;
    for (const Owned::Copy &copy : owned->copies) {
        if (movers::turnDue(owned->yieldy, count)) {
            auto turning = _turnKept();
            if (!co_await std::move(turning)) {
                co_return;
            }
        }
        ++count;
        const BinderEntry &row = *copy.entry;
        const CardResult &card = row.card();
        // A copy with a stale sheet is left out of the snapshot rather than recorded at an old
        // price; its move marks then survive, since seenObservedOff finds no price for it.
        if (!movers::packPricesFresh(row.game(), card.id(), _links.sheetTime, nowMs)) {
            continue;
        }
        const std::optional<double> usd = copyPrice
            ? copyPrice(
                row.game(), card.id(), card.lang(), row.finish(), card.set(), card.cn(), card.tells(), card.mark())
            : card_lookup::liveCopyPriceUsdOf(
                row.game(), card.id(), card.lang(), row.finish(), card.set(), card.cn(), card.tells(), card.mark());
        if (!usd || !std::isfinite(*usd) || *usd <= 0) {
            continue;
        }
        // Dollars become whole cents by rounding: 2.499 is stored as 250.
        prices.set(copy.key, std::llround(*usd * 100.0));
    }
    try {
        // Recorded before _build, which asks the same memory to compare this day. A failed write
        // is logged and the rebuild still goes ahead.
        auto recording = _memory->record(today, prices);
        co_await std::move(recording);
    } catch (...) {
        Diag::log(u"movers: price memory write failed: "_s + errorText(std::current_exception()));
    }
    if (!alive.lock()) {
        co_return;
    }
    if (_lastPrices) {
        price_memory::_dropOffThread(std::move(*_lastPrices));
    }
    // Kept as a copy for reapply(), because the original is moved into _build on the next line.
    _lastPrices = prices;
    auto building = _build(today, owned, std::move(prices));
    co_await std::move(building);
    // Only the last holder may empty the copies, and only a long list is worth slicing; a short
    // one is freed on return.
    if (alive.lock() && owned.use_count() == 1 && owned->yieldy) {
        dropOwned(std::move(*owned));
    }
}

QCoro::Task<void> MoversService::reapply()
{
    if (!_lastPrices) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
        co_return;
    }
    // Behind the re-filter already waiting, else behind the running refresh: one at a time, in order.
    if (_running && _running->isDone()) {
        _running.reset();
    }
    // If a refresh is running, a first re-filter waits for it and a second waits for the first.
    std::optional<Completion<Done>> before = _pendingReapply ? _pendingReapply : _running;
    Completion<Done> mine;
    // Set before the wait, so a caller arriving meanwhile queues behind this one.
    _pendingReapply = mine;
    const std::weak_ptr<bool> alive = _alive;
    if (before) {
        co_await before->settled();
    }
    if (!alive.lock()) {
        co_return;
    }
    auto reapplying = _reapplySafely();
    co_await std::move(reapplying);
    mine.resolve(Done {});
    // A later caller may have put its own completion here; that one is still pending and must
    // stay, or the order would be lost.
    if (alive.lock() && _pendingReapply && !_pendingReapply->pending()) {
        _pendingReapply.reset();
    }
}

QCoro::Task<void> MoversService::_reapplySafely()
{
    try {
        // stop() may have dropped the prices while this call waited its turn, and may do so again
        // during the walk below.
        if (!_lastPrices) {
            co_return;
        }
        auto owned = std::make_shared<Owned>();
        auto walking = _walkOwned(*owned);
        co_await std::move(walking);
        if (!_lastPrices) {
            co_return;
        }
        // The binders are walked afresh but the prices are those of the last refresh; nothing is
        // priced or recorded here.
        auto building = _build(_today(), owned, *_lastPrices);
        co_await std::move(building);
        if (owned.use_count() == 1 && owned->yieldy) {
            dropOwned(std::move(*owned));
        }
    } catch (...) {
        Diag::log(u"movers: reapply failed: "_s + errorText(std::current_exception()));
    }
}

// The moves come from the price memory's comparison; `prices` only helps decide which seen marks
// may expire. Results are gathered in locals and swapped in with no suspension between, so readers
// on this thread never meet a half-changed set.
QCoro::Task<void> MoversService::_build(QString today, std::shared_ptr<Owned> owned, PriceSnapshot prices)
{
    const std::weak_ptr<bool> alive = _alive;
    auto comparing = _memory->compare(today, _knobs->window());
    MoverComparison result = co_await std::move(comparing);
    if (!alive.lock()) {
        co_return;
    }
    // Read once, so a settings change during the pauses cannot judge some rows by the old minimums
    // and others by the new.
    const MoveBar bar {_knobs->minCents(), _knobs->minPct(), _knobs->minCardCents()};
    const Stands stands = [this](const BinderEntry &row, qint64 cents, const QString &lang) {
        return _asks->verdict(row.game(), row.card().id(), cents, lang) == AskVerdict::stands;
    };
    QList<MoverRow> stage;
    stage.reserve(result.movers.size());
    QList<MoverRow> alerts;
    qsizetype seenMovers = 0;
    for (const Mover &m : result.movers) {
        if (movers::turnDue(owned->yieldy, seenMovers)) {
            auto turning = _turnKept();
            if (!co_await std::move(turning)) {
                co_return;
            }
        }
        ++seenMovers;
        pickMove(m, *owned, bar, stands, stage, alerts);
    }
    // Alerts keep the comparison's order and the first hundred stay; the stage list is not cut
    // here.
    if (alerts.size() > movers::kListCap) {
        alerts.resize(movers::kListCap);
    }

    const comps::CompsPeekHook &peek = _links.peekComps ? _links.peekComps : comps::compsIfLoadedHook();
    QSet<QString> judged;
    QList<HotRow> hot;
    qint64 checked = 0;
    qsizetype count = 0;
    for (const Owned::Copy &copy : owned->copies) {
        if (movers::turnDue(owned->yieldy, count)) {
            auto turning = _turnKept();
            if (!co_await std::move(turning)) {
                co_return;
            }
        }
        ++count;
        judgeHot(copy, peek, bar.minCard, judged, hot, checked);
    }
    // The sort comes before the cut, so the highest ratios survive. Equal ratios stay in the order
    // of the walk.
    std::stable_sort(hot.begin(), hot.end(), [](const HotRow &a, const HotRow &b) { return a.ratio() > b.ratio(); });
    if (hot.size() > movers::kListCap) {
        hot.resize(movers::kListCap);
    }

    price_memory::_dropOffThread(std::move(result.movers));
    QList<MoverRow> oldStage = std::move(_stageMoves);
    _stageMoves = std::move(stage);
    if (oldStage.size() > movers::kYieldRows) {
        dropInSlices(std::move(oldStage));
    }
    _moves = std::move(alerts);
    _hot = std::move(hot);
    _compsChecked = checked;
    _ownedCount = qint64(owned->copies.size());
    _since = result.since;
    _todayHeld = result.todayHeld;

    const bool noBaseline = !result.since || !result.todayHeld;
    // Must follow the new _moves and _hot, since _touchSeen takes the live keys from them.
    _touchSeen(today, [owned, judged, prices, noBaseline](const QString &key) {
        return seenObservedOff(key, *owned, judged, prices, noBaseline);
    });
    // Told last, so listeners that ask for unread() get the new lists together with the updated
    // marks.
    _listeners.notify();
}

QStringList MoversService::_liveKeys() const
{
    // Built from the capped lists, so an alert cut off at a hundred is not live and gets no mark.
    QStringList keys;
    for (const MoverRow &row : _moves) {
        keys << row.seenKey();
    }
    for (const HotRow &row : _hot) {
        keys << row.seenKey();
    }
    return keys;
}

void MoversService::_touchSeen(const QString &today, const std::function<bool(const QString &)> &observedOff)
{
    bool changed = false;
    const QStringList live = _liveKeys();
    const QSet<QString> liveSet(live.cbegin(), live.cend());
    // While somebody is watching, new alerts are marked seen as they appear. Without a watcher
    // only marks that already exist are renewed below.
    if (_watchers >= 1) {
        for (const QString &key : live) {
            QString &day = _seen[key];
            if (day != today) {
                day = today;
                changed = true;
            }
        }
    }
    // The loop runs over a copy because it erases from _seen as it goes.
    const std::map<QString, QString> copy = _seen;
    for (const auto &[key, day] : copy) {
        if (liveSet.contains(key)) {
            if (day != today) {
                _seen[key] = today;
                changed = true;
            }
            continue;
        }
        if (!observedOff(key)) {
            continue;
        }
        const std::optional<QDateTime> seenAt = price_memory::_parseDayUtc(day);
        const std::optional<QDateTime> todayAt = price_memory::_parseDayUtc(today);
        // A mark outlives its alert by a day: last seen on the 1st, it stays on the 2nd
        // (difference 1) and goes on the 3rd (difference 2). A day that cannot be parsed goes at
        // once.
        if (!seenAt || !todayAt || seenAt->msecsTo(*todayAt) / (24LL * 3600 * 1000) > 1) {
            _seen.erase(key);
            changed = true;
        }
    }
    if (changed) {
        _saveSeen();
    }
}

QCoro::Task<void> MoversService::markSeen()
{
    const std::weak_ptr<bool> alive = _alive;
    // The file's marks must be in first: saving writes the whole map, so marking before loading
    // would lose the older ones.
    if (!_seenLoaded) {
        auto loading = _loadSeen();
        co_await std::move(loading);
        if (!alive.lock()) {
            co_return;
        }
    }
    const QString today = _today();
    for (const QString &key : _liveKeys()) {
        _seen[key] = today;
    }
    _listeners.notify();
    _saveSeen();
    // Read after _saveSeen(), so this is the completion of the save just queued. It resolves even
    // when the write fails.
    const Completion<Done> written = _seenChain;
    co_await written.settled();
}

int MoversService::unread() const
{
    int n = 0;
    for (const MoverRow &row : _moves) {
        // Only the presence of a mark counts here; its day matters just for expiry.
        n += _seen.count(row.seenKey()) ? 0 : 1;
    }
    for (const HotRow &row : _hot) {
        n += _seen.count(row.seenKey()) ? 0 : 1;
    }
    return n;
}

bool MoversService::sinceWithinWindow() const
{
    if (!_since) {
        return false;
    }
    // Offers the kept baseline day as the sole candidate with today's date and the current window,
    // so the answer can change without a rebuild.
    return price_memory::baselineDay({*_since}, _today(), _knobs->window()) == _since;
}

QCoro::Task<std::optional<QString>> MoversService::_seenFile()
{
    auto finding = carddata_file::pathOf(_dataDir, u"movers_seen.json"_s);
    co_return co_await std::move(finding);
}

QCoro::Task<void> MoversService::_loadSeen()
{
    const std::weak_ptr<bool> alive = _alive;
    auto finding = _seenFile();
    const std::optional<QString> path = co_await std::move(finding);
    if (!alive.lock()) {
        co_return;
    }
    // Set whatever the outcome, so a missing or unreadable file is not tried again on each
    // refresh.
    _seenLoaded = true;
    if (!path) {
        co_return;
    }
    try {
        const std::optional<nlohmann::ordered_json> doc = price_memory::readObjectFile(*path);
        if (!doc) {
            co_return;
        }
        std::map<QString, QString> seen;
        for (auto it = doc->begin(); it != doc->end(); ++it) {
            // A value that is not a string is kept as its JSON text, so a number 5 becomes "5"
            // instead of failing the whole load.
            const QString value
                = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
            seen[QString::fromStdString(it.key())] = value;
        }
        _seen = std::move(seen);
    } catch (...) {
        // A seen file that cannot be read: every live alert counts as new.
        _seen.clear();
    }
}

void MoversService::_saveSeen()
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto &[key, day] : _seen) {
        doc[key.toStdString()] = day.toStdString();
    }
    // The text is fixed now, not when the write's turn comes; later changes to the map queue a
    // save of their own.
    const QByteArray text = QByteArray::fromStdString(doc.dump());
    const Completion<Done> before = _seenChain;
    Completion<Done> mine;
    // Each save becomes the new end of the chain and waits for the one before it, so writes do not
    // overlap and the newest text lands last.
    _seenChain = mine;
    [](MoversService *self, Completion<Done> before, Completion<Done> mine, QByteArray text,
        std::weak_ptr<bool> alive) -> Detached {
        co_await before.settled();
        if (alive.lock()) {
            try {
                auto writing = self->_writeSeen(std::move(text));
                co_await std::move(writing);
            } catch (...) {
                // Silent: the next change writes the whole map again.
            }
        }
        // Resolved after a failed write too, and when the service has gone; otherwise the next
        // save and markSeen() would wait forever.
        mine.resolve(Done {});
    }(this, before, mine, text, _alive);
}

QCoro::Task<void> MoversService::_writeSeen(QByteArray text)
{
    auto finding = _seenFile();
    const std::optional<QString> path = co_await std::move(finding);
    if (!path) {
        co_return;
    }
    QString error;
    // The folder is made first, as it may not exist before the first save.
    if (!QDir().mkpath(QFileInfo(*path).absolutePath()) || !price_memory::writeStepped(*path, text, &error)) {
        co_return;
    }
}

}  // namespace tandrel
