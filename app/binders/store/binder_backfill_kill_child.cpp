// The start-up work the kill test stops at every file step: the old stack switch taken over, then
// a Your Value backfill in batches of two rows, every card priced at 1.25 at the time 77000 ms.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_backfill.h"
#include "app/platform/core/clock.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    FakeClock clock {77000};
    ScopedClock scoped {clock};
    BinderPrices::setLookup(
        [](const QString &, const QString &, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> { return 1.25; });
    const auto folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderStore store(folder);
    StackPref old(folder);
    if (co_await store.adoptOldStackSwitch(old) != 2)
        co_return 2;
    store._setValueBatchRows(2);
    if (co_await store._runValueBackfill() != 5)
        co_return 3;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
