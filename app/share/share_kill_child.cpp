// The share stores' writes the kill test stops at every file step: the own-shares record written
// twice, a followed copy with its picks put back, then one more pick.
#include "app/share/request_cart.h"
#include "app/share/share_client.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

// The exit codes 2 and 3 tell a refused restore from a refused pick.
QCoro::Task<int> work(QString data)
{
    const auto folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderShareClient::Config config;
    config.dataDir = folder;
    // Declared before the store, which keeps a plain pointer to it, so it is destroyed after the
    // store.
    BinderShareClient client(config);
    MyShare one;
    one.code = u"AAAAAAAA"_s;
    one.binderName = u"One"_s;
    MyShare two;
    two.code = u"BBBBBBBB"_s;
    two.binderName = u"Two"_s;
    std::vector<MyShare> first {one};
    co_await client._writeMine(first);
    std::vector<MyShare> both {one, two};
    // The second write replaces an existing file, so a kill here must leave either the one-share
    // or the two-share record.
    co_await client._writeMine(both);

    SharedWithMeStore::Config storeConfig;
    storeConfig.dataDir = folder;
    storeConfig.client = &client;
    SharedWithMeStore store(storeConfig);
    auto rows = std::make_shared<std::vector<SharedRow>>();
    for (int i = 0; i < 2; ++i) {
        SharedRow row;
        row.id = u"c%1"_s.arg(i);
        row.name = u"Card %1"_s.arg(i);
        row.qty = 3;
        rows->push_back(row);
    }
    SharedCopy copy;
    copy.code = u"CCCCCCCC"_s;
    copy.name = u"Friend"_s;
    copy.rows = rows;
    const auto kept = std::make_shared<const SharedCopy>(copy);
    SharedRemoval removal;
    removal.copy = kept;
    // The first row's own key is used, so the restored pick belongs to a row of the copy.
    removal.picks
        = QByteArrayLiteral("{\"version\":1,\"picks\":{\"") + rows->at(0).key().toUtf8() + QByteArrayLiteral("\":1}}");
    const bool restored = co_await store.restore(removal);
    if (!restored)
        co_return 2;
    const std::shared_ptr<RequestCart> cart = co_await RequestCart::of(kept, &store);
    // A different row is picked, so the picks file grows from one entry to two, the counts the
    // kill test accepts.
    if (cart->add(rows->at(1).key()) != 1)
        co_return 3;
    // Without this wait the process could end before the second pick is on disk, and a run without
    // a kill must show both.
    co_await cart->_writesDone();
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
