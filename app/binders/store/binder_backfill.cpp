// The Your Value backfill over the binder store and the one-time move of the old stack switch.
#include "app/binders/store/binder_backfill.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/platform/core/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A run hands the loop back after this many rows or this long, whichever comes first, so a large
// collection never holds the window for a frame.
constexpr qint64 kSliceRows = 1000;
constexpr qint64 kSliceMs = 4;

using binders::errorOf;

// One row's step of the backfill: true when it was valued or repaired.
bool backfillRow(BinderEntry &row, qint64 at)
{
    if (row.qty() < 1)
        return false;
    bool repaired = false;
    if (row.yourValueCents()) {
        if (!row._repairLoneAskValue())
            return false;
        repaired = true;
    }
    // Plain near-mint copies take the live price only: their captured price may be the very ask
    // that was just refused.
    std::optional<double> unit;
    if (row.game() == u"slab"_s || !row.isRawNm())
        unit = row.priceUsd();
    else
        unit = row.liveUnitPriceUsd();
    if (unit && *unit > 0) {
        row._setYourValue(binders::clampedProduct(binders::centsOf(*unit), row.qty()), at);
        return true;
    }
    return repaired;
}

QString modeName(BinderStackMode mode)
{
    return mode == BinderStackMode::print ? u"print"_s : u"name"_s;
}

}  // namespace

qint64 Binder::backfillYourValues(qint64 at)
{
    qint64 count = 0;
    for (const auto &row : _entries) {
        if (backfillRow(*row, at))
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------- the backfill's state

struct BinderStore::ValueBackfill {
    TimerSource *timers = nullptr;
    // The pending debounce timer.
    std::optional<int> _valueTimer;
    bool _valueBackfillOn = false;
    qint64 listener = 0;
    // Raised by every stop, so a run under way sees it was stopped.
    qint64 generation = 0;
    bool running = false;
    // The timer fired while a run was under way: one more run when it ends.
    bool again = false;
    // Rows were valued that no finished save has written yet.
    bool saveOwed = false;
    qint64 batchRows = binder_backfill::kBatchRows;

    TimerSource &timerSource() { return timers ? *timers : TimerSource::system(); }
};

std::shared_ptr<BinderStore::ValueBackfill> BinderStore::_valueState()
{
    if (!_values)
        _values = std::make_shared<ValueBackfill>();
    return _values;
}

void BinderStore::_setValueBackfillTimers(TimerSource *timers)
{
    _valueState()->timers = timers;
}

void BinderStore::_setValueBatchRows(qint64 rows)
{
    _valueState()->batchRows = std::max<qint64>(1, rows);
}

bool BinderStore::valueBackfillOn() const
{
    return _values && _values->_valueBackfillOn;
}

qint64 BinderStore::backfillYourValues(qint64 at)
{
    qint64 count = 0;
    const BinderList list = _binders;
    for (const auto &b : list)
        count += b->backfillYourValues(at);
    return count;
}

void BinderStore::startYourValueBackfill()
{
    const auto state = _valueState();
    if (state->_valueBackfillOn)
        return;
    state->_valueBackfillOn = true;
    const std::weak_ptr<ValueBackfill> weak = state;
    // A burst of price changes restarts the one timer, so only its last change leads to a run.
    const auto onPricesForValues = [this, weak] {
        const auto s = weak.lock();
        if (!s || !s->_valueBackfillOn)
            return;
        if (s->_valueTimer)
            s->timerSource().cancel(*s->_valueTimer);
        s->_valueTimer = s->timerSource().start(std::chrono::milliseconds(binder_backfill::kDebounceMs), [this, weak] {
            const auto fired = weak.lock();
            if (!fired)
                return;
            fired->_valueTimer.reset();
            if (fired->running) {
                fired->again = true;
                return;
            }
            [](BinderStore *store, std::weak_ptr<ValueBackfill> alive) -> Detached {
                for (;;) {
                    if (const auto s = alive.lock(); s && s->_valueBackfillOn) {
                        s->running = true;
                        s->again = false;
                    } else {
                        co_return;
                    }
                    QCoro::Task<qint64> run = store->_runValueBackfill();
                    co_await std::move(run);
                    const auto after = alive.lock();
                    if (!after)
                        co_return;
                    after->running = false;
                    if (!after->again)
                        co_return;
                }
            }(this, weak);
        });
    };
    state->listener = BinderPrices::addListener(onPricesForValues);
    onPricesForValues();
}

void BinderStore::stopYourValueBackfill()
{
    if (!_values)
        return;
    if (_values->_valueTimer)
        _values->timerSource().cancel(*_values->_valueTimer);
    _values->_valueTimer.reset();
    if (_values->listener != 0)
        BinderPrices::removeListener(_values->listener);
    _values->listener = 0;
    _values->_valueBackfillOn = false;
    _values->again = false;
    ++_values->generation;
}

// The merge listeners and one save for the rows valued so far; false when the save did not run to
// its end (the rows stay changed, and the next batch's save writes them).
QCoro::Task<bool> BinderStore::_saveValueBatch(std::weak_ptr<ValueBackfill> state)
{
    if (const auto s = state.lock())
        s->saveOwed = true;
    _mergeChanged();
    const bool ok = co_await save();
    const auto s = state.lock();
    if (s && ok && _lastSaveOk)
        s->saveOwed = false;
    co_return ok &&_lastSaveOk;
}

QCoro::Task<qint64> BinderStore::_runValueBackfill()
{
    const std::weak_ptr<ValueBackfill> weak = _valueState();
    const qint64 generation = _valueState()->generation;
    // Gone or stopped while this run waited.
    const auto stopped = [&weak, generation] {
        const auto s = weak.lock();
        return !s || s->generation != generation;
    };
    qint64 total = 0;
    try {
        co_await load();
        if (stopped())
            co_return 0;
        const qint64 at = Clock::current().nowMs();
        const qint64 batchRows = _valueState()->batchRows;
        qint64 visited = 0;
        qint64 inSlice = 0;
        qint64 valuedInBatch = 0;
        QElapsedTimer slice;
        slice.start();
        const BinderList list = _binders;
        for (const auto &binder : list) {
            if (!holds(binder))
                continue;
            // By index over the live list rather than over a copy: a copy of a large binder's rows is one
            // allocation big enough to make the allocator sort every small block freed before it. A row
            // added or removed while the run yields may be visited twice (then left alone) or left to
            // the next run.
            for (size_t i = 0; i < binder->entries().size(); ++i) {
                const std::shared_ptr<BinderEntry> row = binder->entries()[i];
                if (row->owner() == binder.get() && backfillRow(*row, at)) {
                    ++valuedInBatch;
                    ++total;
                }
                ++visited;
                if (visited % batchRows == 0) {
                    if (valuedInBatch > 0 || _valueState()->saveOwed) {
                        co_await _saveValueBatch(weak);
                        if (stopped())
                            co_return total;
                    }
                    valuedInBatch = 0;
                }
                if (++inSlice >= kSliceRows || slice.elapsed() >= kSliceMs) {
                    co_await binders::yieldToLoop();
                    if (stopped()) {
                        // What this batch valued stays in memory; the next save or run writes it.
                        if (valuedInBatch > 0)
                            _valueState()->saveOwed = true;
                        co_return total;
                    }
                    inSlice = 0;
                    slice.restart();
                    if (!holds(binder))
                        break;
                }
            }
        }
        bool saved = true;
        if (valuedInBatch > 0 || _valueState()->saveOwed) {
            saved = co_await _saveValueBatch(weak);
            if (stopped())
                co_return total;
        }
        if (total > 0)
            Diag::log(u"binders: valued or repaired "_s + QString::number(total) + u" rows (Your Value backfill)"_s);
        if (!saved)
            Diag::log(
                u"binders: Your Value backfill failed: its save did not run to its end; the next run saves again"_s);
    } catch (const std::exception &e) {
        Diag::log(u"binders: Your Value backfill failed: "_s + errorOf(e));
    } catch (...) {
        Diag::log(u"binders: Your Value backfill failed: unknown error"_s);
    }
    co_return total;
}

// ---------------------------------------------------------------- the old stack switch

QCoro::Task<qint64> BinderStore::adoptOldStackSwitch(StackPref &old)
{
    try {
        const bool loadedOk = co_await load();
        co_await old.load();
        if (!old.loaded())
            co_return 0;
        // Binders that failed to load must not be passed over by a marker written without them.
        if (_binders.empty() && (_loadFaults > 0 || !loadedOk))
            co_return 0;
        const std::optional<QString> data = co_await _dataFolder();
        if (!data)
            throw binders::FileError(u"no data folder"_s);
        const QString marker = stack_pref::stackMovedMarkerIn(*data);
        if (QFileInfo::exists(marker))
            co_return 0;
        qint64 count = 0;
        BinderList changed;
        if (old.value() == BinderStackMode::print) {
            for (const auto &b : _binders) {
                if (b->stackMode() != BinderStackMode::print) {
                    b->setStackMode(BinderStackMode::print);
                    changed.push_back(b);
                    ++count;
                }
            }
        }
        if (count > 0) {
            Diag::log(u"binders: "_s + QString::number(count) + u" binders took the old stack switch (by print)"_s);
            _mergeChanged();
            co_await save();
            bool written = _lastSaveOk;
            for (const auto &b : _binders) {
                if (b->stackMode() == BinderStackMode::print && b->savedHead
                    && *b->savedHead != binders::dumpJson(b->headJson()))
                    written = false;
            }
            // Not on disk yet: the next start tries again, and a binder already in print stays so.
            if (!written)
                co_return count;
        }
        if (!QDir().mkpath(QFileInfo(marker).absolutePath()))
            throw binders::FileError(u"cannot create "_s + QFileInfo(marker).absolutePath());
        binders::atomicWrite(marker, modeName(old.value()));
        co_return count;
    } catch (const std::exception &e) {
        Diag::log(u"binders: the stack switch move failed: "_s + errorOf(e));
    } catch (...) {
        Diag::log(u"binders: the stack switch move failed: unknown error"_s);
    }
    co_return 0;
}

// ---------------------------------------------------------------- the shell's jobs

StoreStartJobs::StoreStartJobs(BinderStore &store, StackPref &oldSwitch, TimerSource *timers)
    : _store(store)
    , _oldSwitch(oldSwitch)
{
    _store._setValueBackfillTimers(timers);
}

std::shared_ptr<BinderStartJobs> StoreStartJobs::program()
{
    return std::make_shared<StoreStartJobs>(BinderStore::instance(), StackPref::instance());
}

void StoreStartJobs::adoptOldStackSwitch()
{
    // Not waited for: it waits for the store's load itself, and logs what it did or why it failed.
    [](BinderStore *store, StackPref *old) -> Detached {
        QCoro::Task<qint64> adopting = store->adoptOldStackSwitch(*old);
        co_await std::move(adopting);
    }(&_store, &_oldSwitch);
}

void StoreStartJobs::startYourValueBackfill()
{
    _store.startYourValueBackfill();
}

void StoreStartJobs::stopYourValueBackfill()
{
    _store.stopYourValueBackfill();
}

}  // namespace tandrel
