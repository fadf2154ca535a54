// The real shell window (shell_window_fixture.h) against the stand-in share service: one service per
// test suite, reset before each test and named as the program's data service; motion off and an
// empty Tray.
#pragma once

#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/shell/parts/sprite_loop.h"
#include "tools/dataservice/dataservice_client.h"

namespace tandrel::shell_window_test {

class ShareWindowFixture : public ShellWindowFixture {
protected:
    using ShellWindowFixture::ShellWindowFixture;

    static void SetUpTestSuite()
    {
        served = new test::TempDir;
        service = new test::DataService({.root = served->path()});
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        delete served;
        served = nullptr;
    }
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        ASSERT_TRUE(service->isRunning()) << qPrintable(service->error());
        ASSERT_TRUE(service->reset());
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        service_settings::reloadForTest();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        CartService::instance()._resetForTest();
        test::run(CartService::instance().load());
    }
    void TearDown() override
    {
        ShellWindowFixture::TearDown();
        sprite_loop::setMotionSignals({});
        CartService::instance()._resetForTest();
    }

    // The last visible widget of the window keyed `key` (of type W), once there is one; null otherwise.
    template <typename W = QWidget> W *waitFor(const QString &key, int ms = 5000)
    {
        W *found = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                found = nullptr;
                for (QWidget *w : app->findChildren<QWidget *>(key)) {
                    if (w->isVisible() && dynamic_cast<W *>(w))
                        found = dynamic_cast<W *>(w);
                }
                return found != nullptr;
            },
            ms))
            << key.toStdString();
        return found;
    }

    static inline test::TempDir *served = nullptr;
    static inline test::DataService *service = nullptr;
};

}  // namespace tandrel::shell_window_test
