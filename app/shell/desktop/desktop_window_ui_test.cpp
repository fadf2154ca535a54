// The window channel seen from the program's windows: F11 through the global key handler wherever
// the focus is (a text field in a dialog), and the camera preview following the minimised notice but
// not a focus change.
#include "app/shell/desktop/desktop_window.h"

#include "app/camera/capture/frame_preview.h"
#include "app/platform/net/method_channel.h"
#include "app/shell/parts/low_rate_loop.h"
#include "app/shell/window/app_lifecycle.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop_window::installGlobalKeys();
        desktop_window::installWindowHandlers(&link.appEnd());
        runner.setMethodCallHandler([this](const method_codec::MethodCall &c, MethodResult result) {
            if (c.method == u"fullscreen")
                ++fullScreenAsks;
            result.success(true);
        });
    }
    void TearDown() override
    {
        desktop_window::setWindowCallHandler({});
        desktop_window::applyWindowMinimized(false);
        desktop_window::uninstallWindowHandlers();
    }
    MessengerLink link;
    MethodChannel runner {link.runnerEnd(), u"tandrel/window"_s};
    int fullScreenAsks = 0;
};

TEST_F(WindowOnScreen, F11ReachesTheRunnerFromATextFieldInADialog)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    QDialog dialog(&main);
    auto *field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.open();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(QApplication::focusWidget(), field);

    const struct {
        Qt::KeyboardModifiers modifiers;
        int asks;
    } presses[] = {{Qt::NoModifier, 1}, {Qt::ShiftModifier, 0}, {Qt::ControlModifier, 0}, {Qt::AltModifier, 0},
        {Qt::MetaModifier, 0}, {Qt::NoModifier, 1}};
    for (const auto &p : presses) {
        fullScreenAsks = 0;
        QTest::keyClick(dialog.windowHandle(), Qt::Key_F11, p.modifiers);
        // A key is handled as it is sent: an ask comes at once or not at all.
        test::landPosted();
        EXPECT_EQ(fullScreenAsks, p.asks) << int(p.modifiers);
    }
    // Other keys still reach the field.
    QTest::keyClick(dialog.windowHandle(), 'a');
    QTest::keyClick(dialog.windowHandle(), 'b');
    EXPECT_EQ(field->text(), u"ab"_s);
    EXPECT_TRUE(dialog.isVisible()) << "F11 is not a dialog key";
}

TEST_F(WindowOnScreen, ThePreviewStopsWhileMinimisedButNotWhenTheFocusGoes)
{
    desktop_window::setWindowCallHandler(desktop_window::windowCallHandler({}));
    const auto minimise = [&](bool minimised) {
        bool answered = false;
        runner.invokeMethod(u"minimized"_s, minimised, [&](const method_codec::Reply &) { answered = true; });
        return test::waitUntil([&] { return answered; }, 3000);
    };
    FramePreview preview(nullptr);
    preview.resize(320, 240);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(preview.state().appActive());

    ASSERT_TRUE(minimise(true));
    EXPECT_FALSE(preview.state().appActive());
    ASSERT_TRUE(minimise(false));
    EXPECT_TRUE(preview.state().appActive());

    // The focus goes to another program: the toolkit reports its application inactive. The program's
    // lifecycle, the preview and the ticker stay as they are.
    LowRateLoop ticker(LowRateLoop::step);
    ticker.start();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // Nothing is to follow: what the signal left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(lifecycle::current(), AppLifecycleState::resumed);
    EXPECT_EQ(app_lifecycle::state().value(), AppLifecycleState::resumed);
    EXPECT_TRUE(ticker.running());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ticker.dispose();
    EXPECT_TRUE(preview.state().appActive());
}

}  // namespace
}  // namespace tandrel
