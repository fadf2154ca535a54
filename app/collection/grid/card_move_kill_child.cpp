// The store work of moving copies into a new binder and undoing it, stopped by the kill test at every
// file step: the binder made and saved as the name dialog makes it, the move into it, then its undo,
// which takes the emptied binder out again.
#include "app/binders/rules/card_move_rules.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    BinderStore store([data] { return folderOf(data); });
    if (!co_await store.load())
        co_return 2;
    const auto bulk = test::binderById(store, u"bulk"_s);
    if (!bulk)
        co_return 3;
    const auto x = bulk->entryOf(u"x"_s, u"S"_s, u"1"_s, u"nonfoil"_s, u"en"_s);
    if (!x)
        co_return 4;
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
