// Opening a shared binder against the stand-in service: the wait around the pull and the page of the
// copy, a share error toasted, the old copy shown when a refresh fails, a repeated open dropped and
// pulls one at a time.
#include "app/share/request_cart.h"
#include "app/share/share_links.h"
#include "app/share/share_service_fixture.h"
#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Records what an open showed, in order.
class RecordingOpenUi final : public SharedOpenUi {
public:
    bool mounted() const override { return alive; }
    void showProgress() override { events << u"progress"_s; }
    void closeProgress() override { events << u"closed"_s; }
    void toast(const QString &text) override { events << u"toast: "_s + text; }
    QCoro::Task<void> showPage(QString code, SharedCopyPtr copy) override
    {
        events << u"page "_s + code + u' ' + QString::number(copy->cardCount());
        co_return;
    }
    bool alive = true;
    QStringList events;
};

class OpenSharedTest : public test::ShareServiceTest {
protected:
    void SetUp() override
    {
        ShareServiceTest::SetUp();
        store = makeStore(client.get());
    }
    std::unique_ptr<SharedWithMeStore> makeStore(BinderShareClient *with)
    {
        const QString data = followerDir.path();
        SharedWithMeStore::Config config;
        config.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        config.client = with;
        config.now = [this] { return nowMs; };
        return std::make_unique<SharedWithMeStore>(config);
    }
    void TearDown() override
    {
        for (const SharedCopyPtr &copy : store->copies()) {
            RequestCart::_forget(copy->code);
        }
        ShareServiceTest::TearDown();
    }
    void open(const QString &text) { test::run(share_link::openSharedBinderCode(ui, *store, text)); }

    test::TempDir followerDir;
    std::unique_ptr<SharedWithMeStore> store;
    std::shared_ptr<RecordingOpenUi> ui = std::make_shared<RecordingOpenUi>();
};

TEST_F(OpenSharedTest, ACodeOrAWholeLinkPullsBehindTheWaitThenShowsThePage)
{
    const QString code = made(u"Shelf"_s, 2);
    open(binder_share::formatShareCode(code).toLower());
    EXPECT_EQ(ui->events, (QStringList {u"progress"_s, u"closed"_s, u"page "_s + code + u" 6"_s}));
    ui->events.clear();
    open(binder_share::shareLink(code));
    EXPECT_EQ(ui->events, (QStringList {u"progress"_s, u"closed"_s, u"page "_s + code + u" 6"_s}));
    EXPECT_TRUE(share_link::opening().isEmpty());
}

TEST_F(OpenSharedTest, AShareErrorToastsItsMessageOrShowsTheCopyLastPulled)
{
    // Never pulled: the error's own text, no page.
    open(u"ZZZZ-ZZZZ"_s);
    ASSERT_EQ(ui->events.size(), 3) << ui->events.join(u" | "_s).toStdString();
    EXPECT_EQ(ui->events.mid(0, 2), (QStringList {u"progress"_s, u"closed"_s}));
    EXPECT_TRUE(ui->events[2].startsWith(u"toast: "_s));
    EXPECT_FALSE(ui->events.join(u' ').contains(u"page"_s));

    // Pulled once, then the service is out of reach: the old copy with the refresh notice.
    const QString code = made(u"Shelf"_s, 1);
    open(code);
    BinderShareClient::Config unreachable = clientConfig(std::chrono::milliseconds(3000));
    unreachable.base = [] { return u"http://127.0.0.1:9"_s; };
    BinderShareClient deadClient(unreachable);
    store = makeStore(&deadClient);
    test::run(store->load());
    ui->events.clear();
    open(code);
    EXPECT_EQ(ui->events,
        (QStringList {u"progress"_s, u"closed"_s,
            u"toast: Couldn't refresh that share — showing what was last pulled."_s, u"page "_s + code + u" 3"_s}));
}

TEST_F(OpenSharedTest, ARepeatedOpenIsDroppedAndPullsRunOneAtATime)
{
    const QString first = made(u"One"_s, 1);
    const QString second = made(u"Two"_s, 1);
    const int before = service->count(u"/share/"_s + first);
    QCoro::Task<void> a = share_link::openSharedBinderCode(ui, *store, first);
    QCoro::Task<void> again = share_link::openSharedBinderCode(ui, *store, first);
    QCoro::Task<void> b = share_link::openSharedBinderCode(ui, *store, second);
    test::run(std::move(a));
    test::run(std::move(again));
    test::run(std::move(b));
    EXPECT_EQ(service->count(u"/share/"_s + first) - before, 1);
    // Each wait closes before the next opens.
    EXPECT_EQ(ui->events,
        (QStringList {u"progress"_s, u"closed"_s, u"page "_s + first + u" 3"_s, u"progress"_s, u"closed"_s,
            u"page "_s + second + u" 3"_s}));
}

}  // namespace
}  // namespace tandrel
