// The application's end of the window channel: the lifecycle starts resumed and moves only with the
// minimised notice; "closing" is answered at once; other methods are not implemented.
#include "app/shell/app_lifecycle.h"
#include "app/shell/desktop_window.h"

#include "app/platform/method_channel.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(WindowChannel, MinimisedNoticesMoveTheLifecycleAndClosingIsAnsweredAtOnce)
{
    EXPECT_EQ(app_lifecycle::state().value(), AppLifecycleState::resumed) << "the program starts resumed";
    MessengerLink link;
    desktop_window::installWindowHandlers(&link.appEnd());
    MethodChannel runner(link.runnerEnd(), u"tandrel/window"_s);
    auto call = [&](const QString &method, const QVariant &argument) {
        std::optional<method_codec::Reply> got;
        runner.invokeMethod(method, argument, [&](const method_codec::Reply &r) { got = r; });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 3000)) << method.toStdString();
        return got.value_or(method_codec::Reply {});
    };
    const struct {
        QVariant argument;
        AppLifecycleState state;
    } notices[] = {{true, AppLifecycleState::hidden}, {false, AppLifecycleState::resumed},
        {true, AppLifecycleState::hidden}, {u"yes"_s, AppLifecycleState::resumed},  // anything but true restores
        {QVariant(), AppLifecycleState::resumed}};
    for (const auto &n : notices) {
        EXPECT_EQ(call(u"minimized"_s, n.argument).kind, method_codec::ReplyKind::success);
        EXPECT_EQ(app_lifecycle::state().value(), n.state) << n.argument.toString().toStdString();
    }
    EXPECT_EQ(call(u"closing"_s, QVariant()).kind, method_codec::ReplyKind::success);
    EXPECT_EQ(call(u"Closing"_s, QVariant()).kind, method_codec::ReplyKind::notImplemented);
    desktop_window::uninstallWindowHandlers();
    // Uninstalled: no handler left, the runner's call goes unanswered by the application.
    EXPECT_EQ(call(u"closing"_s, QVariant()).kind, method_codec::ReplyKind::notImplemented);
}

}  // namespace
}  // namespace tandrel
