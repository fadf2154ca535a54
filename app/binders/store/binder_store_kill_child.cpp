// The store work the kill test stops at every file step: load (an old single file the first time),
// save, move copies between binders, add a binder, drop an empty one, saving after each.
#include "app/binders/store/binder_store.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using tandrel::test::binderById;

QCoro::Task<int> work(tandrel::BinderStore &store)
{
    using namespace tandrel;
    if (!co_await store.save())
        co_return 3;

    // Two copies of "x" move from A to B: B gains, A loses.
    const auto a = binderById(store, u"A"_s);
    const auto b = binderById(store, u"B"_s);
    if (!a || !b)
        co_return 4;
    const auto x = a->entryOf(u"x"_s, u"S"_s, u"1"_s, u"nonfoil"_s, u"en"_s);
    if (!x)
        co_return 5;
    BinderEntry::CopyArgs two;
    two.qty = 2;
    b->add(BinderEntry::copyOf(*x, two));
    x->setQty(x->qty() - 2);
    a->_bumpStoreOps();
    b->_bumpStoreOps();
    store._orderWrites(b, a);
    if (!co_await store.save())
        co_return 6;

    BinderList list = store.binders();
    auto c = std::make_shared<Binder>(u"C"_s, u"New"_s);
    c->add(std::make_shared<BinderEntry>(
        CardResult(u"Cee"_s, u"S"_s, u"Set"_s, u"9"_s, u"c1"_s, {}, u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s));
    c->add(std::make_shared<BinderEntry>(
        CardResult(u"Dee"_s, u"S"_s, u"Set"_s, u"10"_s, u"c2"_s, {}, u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s));
    list.push_back(c);
    store._setBinders(list);
    if (!co_await store.save())
        co_return 7;

    list = store.binders();
    std::erase_if(list, [](const auto &binder) { return binder->id() == u"D"_s; });
    store._setBinders(list);
    if (!co_await store.save())
        co_return 8;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runStoreKillChild(argc, argv, work);
}
