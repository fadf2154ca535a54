// The store operations the kill test stops at every file step: a move of copies between two binders
// and a merge of a third into the gainer, each saved as the operation itself saves.
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using tandrel::test::binderById;

QCoro::Task<int> work(tandrel::BinderStore &store)
{
    using namespace tandrel;
    const auto a = binderById(store, u"A"_s);
    const auto b = binderById(store, u"B"_s);
    const auto d = binderById(store, u"D"_s);
    if (!a || !b || !d)
        co_return 3;
    const auto x = a->entryOf(u"x"_s, u"S"_s, u"1"_s, u"nonfoil"_s, u"en"_s);
    if (!x)
        co_return 4;
    auto moving = store.moveRows(a, b, {{x, 2}});
    const BinderMoveResult moved = co_await moving;
    if (!moved.undo || !moved.saved)
        co_return 5;
    auto merging = store.merge(d, b);
    const BinderMergeResult merged = co_await merging;
    if (!merged.undo || !merged.saved)
        co_return 6;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runStoreKillChild(argc, argv, work);
}
