// The store work of a change of print and then of a what-I-paid edit on the changed copies, stopped by
// the kill test at every file step: the rewrite with its save, then the edit with its save.
#include "app/market/cart/paid_edit.h"
#include "app/market/prices/print_change.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(tandrel::BinderStore &store, tandrel::test::BulkCopy found)
{
    using namespace tandrel;
    const std::shared_ptr<Binder> &bulk = found.bulk;
    const std::shared_ptr<BinderEntry> &x = found.x;
    Printing target;
    target.set = u"t"_s;
    target.setName = u"Target"_s;
    target.cn = u"9"_s;
    target.id = u"t"_s;
    target.name = u"X"_s;
    target.finishes = {u"nonfoil"_s};
    target.price = 2.0;
    const CardResult card = print_change::cardOfPrinting(target, *x);
    auto rewriting = store.reprintRows(bulk, {{x, 3}}, card, u"mtg"_s, target.price);
    const BinderReprintResult changed = co_await rewriting;
    if (changed.refusal || !changed.undo || !changed.saved || changed.changes.empty())
        co_return 5;
    const std::shared_ptr<BinderEntry> now = changed.changes.front().to;
    const PaidUndo undo = paid_edit::applyPaidEdits(*bulk, {{now, {.cents = 1500, .clear = false}}}, 5000);
    if (undo.rows.size() != 1)
        co_return 6;
    if (!co_await store.save())
        co_return 7;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBulkCopyKillChild(argc, argv, work);
}
