// The Tray writes the kill test stops at every file step: a binder of three copies, those copies
// picked into the Tray, two new copies added, then one batch moving all five into a second binder
// (the store's save first, then the Tray's).
#include "app/market/cart/cart_batch.h"
#include "app/market/cart/tray_test_rows.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;
using test::trayRow;

QCoro::Task<int> work(QString data)
{
    const auto folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderStore store(folder);
    CartService tray(folder);
    co_await store.load();
    co_await tray.load();
    auto a = store.create(u"A"_s, u"mtg"_s);
    auto b = store.create(u"B"_s, u"mtg"_s);
    a->add(trayRow(u"Bolt"_s, 3));
    if (!co_await store.save())
        co_return 2;
    tray.addFromBinder(*a, {{a->entries()[0], 3}});
    co_await tray.saved();
    tray.addEntry(*trayRow(u"Fresh"_s, 2));
    co_await tray.saved();
    cart::TrayRowList rows;
    for (const auto &r : tray.rows())
        rows.emplace_back(r, r->qty());
    const TrayPlan plan
        = cart::planTrayMove(rows, {{u"mtg"_s, b}}, store, [&tray](const BinderEntry &r) { return tray.sourceOf(r); });
    const BinderManyResult result = co_await cart::runTrayBatch(store, tray, plan, {});
    co_await tray.saved();
    co_return result.saved &&tray.count() == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
