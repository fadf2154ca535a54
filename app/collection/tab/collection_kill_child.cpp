// The Collection tab's own store work, stopped by the kill test at every file step: the delete of a
// binder from the list (taken out, then saved) and a reorder (moved, then saved).
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(tandrel::BinderStore &store)
{
    using namespace tandrel;
    const auto doomed = test::binderById(store, u"B"_s);
    if (!doomed || store.binders().size() != 3)
        co_return 3;
    store.remove(doomed);
    store._mergeChanged();
    if (!co_await store.save())
        co_return 4;
    store.move(1, 0);
    if (!co_await store.save())
        co_return 5;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runStoreKillChild(argc, argv, work);
}
