// The store work of moving copies into a new binder and undoing it, stopped by the kill test at every
// file step: the binder made and saved as the name dialog makes it, the move into it, then its undo,
// which takes the emptied binder out again.
#include "app/binders/rules/card_move_rules.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    const std::unique_ptr<BinderStore> loaded = co_await test::loadedStore(data);
    if (!loaded)
        co_return 2;
    BinderStore &store = *loaded;
    const auto [bulk, x, missing] = test::bulkCopy(store);
    if (missing)
        co_return missing;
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
    return tandrel::test::runKillChild(argc, argv, work);
}
