// The share news writes the kill test stops at every file step: a followed copy put in place, two
// failed refreshes kept as tries, then a stop that ends them.
#include "app/share/share_client.h"
#include "app/share/share_news.h"
#include "app/share/shared_with_me.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;
using Json = nlohmann::ordered_json;

QCoro::Task<int> work(QString data)
{
    const auto folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    BinderShareClient::Config config;
    config.dataDir = folder;
    // Nothing listens there: every refresh fails at once.
    config.base = [] { return u"http://127.0.0.1:9"_s; };
    BinderShareClient client(config);
    SharedWithMeStore::Config storeConfig;
    storeConfig.dataDir = folder;
    storeConfig.client = &client;
    SharedWithMeStore store(storeConfig);

    SharedCopy copy;
    copy.code = u"CCCCCCCC"_s;
    copy.name = u"Friend"_s;
    copy.permanent = true;
    copy.news = u"0123456789abcdef"_s;
    copy.newsT = u"aaaaaaaaaaa1"_s;
    copy.expires = 4000000000000;
    SharedRemoval removal;
    removal.copy = std::make_shared<const SharedCopy>(copy);
    const bool restored = co_await store.restore(removal);
    if (!restored)
        co_return 2;

    ShareNews news(store);
    const auto value = [](qint64 now, const char *stamp) {
        return Json {
            {"v", 1}, {"now", now}, {"since", 1}, {"items", Json::array({Json::array({"0123456789abcdef", stamp})})}};
    };
    co_await news.apply(value(1000, "bbbbbbbbbbb2"));
    co_await news.apply(value(1000 + 86400000, "bbbbbbbbbbb2"));
    co_await news.apply(value(1000 + 2 * 86400000, "-"));
    co_return store.byCode(u"CCCCCCCC"_s)->stopped ? 0 : 3;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
