// The store work of moving copies into a new binder and undoing it, stopped by the kill test at every
// file step: the binder made and saved as the name dialog makes it, the move into it, then its undo,
// which takes the emptied binder out again.
#include "app/binders/rules/card_move_rules.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(tandrel::BinderStore &store, tandrel::test::BulkCopy found)
{
    using namespace tandrel;
    const std::shared_ptr<Binder> &bulk = found.bulk;
    const std::shared_ptr<BinderEntry> &x = found.x;
    const auto made = store.create(u"Trade"_s, u"mtg"_s);
    if (!co_await store.save())
        co_return 5;
    auto moving = card_move::moveIntoMadeBinder(store, bulk, made, {{x, 2}});
    const BinderMoveResult moved = co_await moving;
    if (!moved.undo || !moved.saved)
        co_return 6;
    auto undoing = store.undoMove(moved.undo);
    if (co_await undoing != BinderMoveUndoOutcome::restored)
        co_return 7;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBulkCopyKillChild(argc, argv, work);
}
