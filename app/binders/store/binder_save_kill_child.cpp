// The streamed save the kill test stops at every file step: a long binder with one row changed and
// a new binder beside it, saved once.
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(tandrel::BinderStore &store, std::shared_ptr<tandrel::Binder> big)
{
    using namespace tandrel;
    big->entries()[3000]->setQty(7);
    BinderList list = store.binders();
    auto small = std::make_shared<Binder>(u"small"_s, u"Small"_s);
    small->add(std::make_shared<BinderEntry>(
        CardResult(u"Ess"_s, u"S"_s, u"Set"_s, u"9"_s, u"s1"_s, {}, u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s));
    list.push_back(small);
    store._setBinders(list);
    if (!co_await store.save())
        co_return 4;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runBigBinderKillChild(argc, argv, work);
}
