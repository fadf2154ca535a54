// A binder's money totals: each row's share of them, and the totals a page shows worked out a few
// milliseconds at a time so that a long binder's walk through the price look-ups never holds a turn.
#pragma once

#include "app/binders/store/binders.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

namespace binder_totals {

// One row's share of value(), anyPriced() and anyUnpriced().
void addMoney(BinderTotals &totals, BinderEntry &row);
// One row's share of yourValueSummary(): rows without copies count nowhere.
void addSummary(YourValueSummary &summary, BinderEntry &row);

}  // namespace binder_totals

// UI thread only. The totals of one binder for a page that shows them. Held totals are answered at
// once; under `fromRows` rows (or before workInBackground) they are worked out at once as well. From
// `fromRows` rows on they are worked out a few milliseconds a turn while the last ones stand (none at
// first); the binder then holds them and `ready` runs, in a turn of its own. A run that an edit or a
// price change overtakes never lands: another starts for the binder as it is then. The binder must
// outlive this.
class BinderTotalsInSlices final {
public:
    explicit BinderTotalsInSlices(Binder &binder)
        : _binder(binder)
    {
    }
    ~BinderTotalsInSlices();
    Q_DISABLE_COPY_MOVE(BinderTotalsInSlices)

    // Throws without a ready hook.
    void workInBackground(std::function<void()> ready, size_t fromRows = kBackgroundRows);
    static constexpr size_t kBackgroundRows = 2000;

    // The totals for the binder as it is now, else the last ones while new ones are worked out; none
    // before the first land.
    std::optional<BinderTotals> totals();
    // As totals(), without starting a walk: the held figures, else the last ones (none before the first
    // land). For an owner with other work in slices under way, which its walk would share turns with.
    std::optional<BinderTotals> totalsSoFar();
    bool working() const { return _run != nullptr; }
    // At most this many rows between two turns besides the time limit (tests; 0: the time limit alone).
    static void _setSliceRows(size_t rows);

private:
    struct Run;
    // The held figures, or a short binder's worked out at once; none when a walk is needed.
    std::optional<BinderTotals> _known();
    void _start();
    static QCoro::Task<void> _work(BinderTotalsInSlices *self, std::shared_ptr<Run> run);

    Binder &_binder;
    std::function<void()> _ready;
    size_t _backgroundFrom = 0;
    std::shared_ptr<Run> _run;
    std::optional<BinderTotals> _last;
};

}  // namespace tandrel
