// Two saves of one long binder the kill test stops at every file step: the first writes every row,
// the second copies the unchanged rows' lines from the file the first wrote.
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(tandrel::BinderStore &store, std::shared_ptr<tandrel::Binder> big)
{
    using namespace tandrel;
    big->entries()[3000]->setQty(7);
    if (!co_await store.save())
        co_return 4;
    big->entries()[10]->setQty(9);
    if (!co_await store.save())
        co_return 5;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBigBinderKillChild(argc, argv, work);
}
