// Opening a shared binder over a window against the stand-in service: the "Opening…" wait while the
// pull runs, then the binder page of the copy; opening the code again replaces that page.
#include "app/binders/store/binder_store.h"
#include "app/collection/page/binder_screen.h"
#include "app/share/request_cart.h"
#include "app/share/share_service_fixture.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/share_open.h"
#include "app/tray/request_overlay.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs the whole path of opening a shared code: a follower's store pulls the copy through the
// service fixture's client, and the installed factory builds a real binder page on a shown window.
// The factory and the request panel are hooks set for the whole process, so setup installs them
// and teardown clears them.
class ShareOpenWindowTest : public test::ShareServiceTest {
protected:
    void SetUp() override
    {
        ShareServiceTest::SetUp();
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        // Both stores get this same lambda, so the followed copies and the follower's own binders
        // live in one temporary folder.
        const QString data = followerDir.path();
        const auto dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        SharedWithMeStore::Config config;
        config.dataDir = dataDir;
        config.client = client.get();
        // Reads nowMs at each call, so the store follows later changes to the fixture's clock.
        config.now = [this] { return nowMs; };
        store = std::make_unique<SharedWithMeStore>(config);
        binders = std::make_unique<BinderStore>(dataDir);
        BinderStore *own = binders.get();
        binder_request::install(RequestOverlay::panel());
        shell_share::installBinderPage(
            [own](QWidget *root, std::shared_ptr<Binder> binder, std::function<void()> closed) {
                auto *page = new BinderScreen(*own, std::move(binder), false, {}, {}, root);
                page->onClose = std::move(closed);
                return page;
            });
        window.resize(1100, 720);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The installed factory holds a raw pointer to the binder store, so it is dropped here,
        // while that store still exists.
        shell_share::installBinderPage({});
        RequestOverlay::_resetForTest();
        binder_request::install({});
        for (const SharedCopyPtr &copy : store->copies()) {
            RequestCart::_forget(copy->code);
        }
        ShareServiceTest::TearDown();
    }

    // Members are destroyed in reverse order: the window goes first with the pages parented to it,
    // then the stores, and the folder last.
    test::TempDir followerDir;
    std::unique_ptr<SharedWithMeStore> store;
    std::unique_ptr<BinderStore> binders;
    QWidget window;
};

TEST_F(ShareOpenWindowTest, ShowsOpeningThenTheBinderPageAndASecondOpenReplacesIt)
{
    const QString code = made(u"Trade shelf"_s, 2);
    ASSERT_FALSE(code.isEmpty());
    // Holding the answer for 1500 ms keeps the pull running long enough for the wait to be seen
    // and captured.
    ASSERT_TRUE(service->setFaults(
        nlohmann::ordered_json::array({{{"path", (u"/share/"_s + code).toStdString()}, {"delay_ms", 1500}}})));

    // The code goes in formatted and in lower case, while pageOf is asked with the plain code, so
    // both spellings must lead to one page.
    shell_share::openCode(&window, *store, binder_share::formatShareCode(code).toLower());
    const auto progress = [&] {
        for (KitModal *m : KitModal::openOn(&window)) {
            if (m->objectName() == u"shared-pull-progress"_s) {
                return m;
            }
        }
        // The cast gives both returns the same type, which the lambda's deduced return type needs.
        return static_cast<KitModal *>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress() != nullptr; }, 5000));
    EXPECT_TRUE(test::settled(window));
    test::saveScreenshot(window, u"share-link-opening"_s);

    ASSERT_TRUE(QTest::qWaitFor([&] { return shell_share::pageOf(code) != nullptr; }, 15000));
    QWidget *page = shell_share::pageOf(code);
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress() == nullptr; }, 5000));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), window.rect());
    EXPECT_TRUE(test::settled(window));
    test::saveScreenshot(window, u"share-link-binder-page"_s);

    // Opened again: one page for the code, showing the fresh copy.
    ASSERT_TRUE(service->clearFaults());
    // Turns null when the old page is destroyed, which a raw pointer could not show.
    QPointer<QWidget> first(page);
    shell_share::openCode(&window, *store, code);
    // Non-null alone would pass at once on the old page, so the pointer must also differ.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shell_share::pageOf(code) != nullptr && shell_share::pageOf(code) != first.data(); }, 15000));
    // The old page may be deleted after the new one is registered; the count below needs it gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    EXPECT_EQ(window.findChildren<QWidget *>(u"shared-binder-page"_s).size(), 1);
}

}  // namespace
}  // namespace tandrel
