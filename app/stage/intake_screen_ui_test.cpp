// The suggestion form's page: when it may send, the order of the segments, the answers of a send
// (thanks panel, toast, form kept) and a page closed while its answer is on the way.
#include "app/stage/intake_screen.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/event_pump.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Drives the suggestion page in a shown window with mouse clicks, while the hooks of its client
// are coroutines the test controls. A tapped send reaches the `post` hook, which records the body
// and then waits on a copy of `answer`; the test picks the moment and the kind of reply by
// resolving `answer`. The copies share one result, so `answer` needs a new value before the next
// send. `closed` turns true once the page's own task has ended.
QCoro::Task<IntakeClient::Posted> postAfter(Completion<IntakeClient::Posted> answer)
{
    co_return co_await answer;
}
QCoro::Task<std::pair<QString, QString>> someId()
{
    co_return std::pair {u"0f3a5c7e9b1d"_s, QString()};
}
// The folder is taken by value, so the coroutine's frame keeps its own string until it is awaited.
QCoro::Task<std::optional<QString>> folderOf(QString dir)
{
    co_return dir;
}

class IntakeScreenTest : public ::testing::Test {
protected:
    // Builds a client whose posts end in this fixture instead of on the network. With `uploads`
    // off the page is expected to save instead of send, which the last test checks.
    IntakeClient client(bool uploads)
    {
        IntakeClient::Options o;
        o.uploadsEnabled = uploads;
        o.key = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
        o.base = u"http://127.0.0.1:9"_s;
        o.installId = [] { return someId(); };
        const QString dir = data.path();
        o.dataDir = [dir] { return folderOf(dir); };
        // The hook reads `answer` when the post is made, not when the client is built, so a test
        // may replace it between two sends through the same page.
        o.post = [this](QUrl, IntakeClient::Headers, QByteArray body, std::chrono::milliseconds) {
            bodies << QString::fromUtf8(body);
            return postAfter(answer);
        };
        return IntakeClient(std::move(o));
    }
    // The window has to be exposed first, as the later clicks go to widgets on screen. The page is
    // then found by its object name after one pump of the event loop; calling this again opens
    // another page in the same window.
    IntakeScreen &open(bool uploads)
    {
        window.resize(900, 1000);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoro::connect(IntakeScreen::open(&window, client(uploads)), &window, [this] { closed = true; });
        test::pumpEvents();
        screen = window.findChild<IntakeScreen *>(u"intake-screen"_s);
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // Gives the first button of that name that is not hidden, or null. A hidden button counts as
    // absent, which is how a test can tell that the send button has gone.
    QAbstractButton *button(const QString &name) const
    {
        for (auto *b : window.findChildren<QAbstractButton *>(name))
            if (!b->isHidden())
                return b;
        return nullptr;
    }
    void tap(const QString &name)
    {
        // A failed ASSERT leaves this helper only, so the test goes on after a missing button and
        // reports its later checks too.
        QAbstractButton *b = button(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        test::pumpEvents();
    }
    void want(const QString &text)
    {
        window.findChild<QPlainTextEdit *>(u"intake-want"_s)->setPlainText(text);
        test::pumpEvents();
    }

    test::TempDir data;
    QWidget window;
    // Clears itself when the page is deleted, so a wait can test it before reading the state.
    QPointer<IntakeScreen> screen;
    Completion<IntakeClient::Posted> answer;
    QStringList bodies;
    bool closed = false;
};

TEST_F(IntakeScreenTest, TheSendButtonWaitsForASegmentAVolumeAndAWant)
{
    open(true);
    EXPECT_EQ(button(u"intake-send"_s)->text(), u"Send it"_s);
    EXPECT_FALSE(button(u"intake-send"_s)->isEnabled());
    // One segment and one volume are not enough: the button stays off until the text holds
    // something other than spaces.
    tap(u"intake-segment-flipper"_s);
    tap(u"intake-volume-500-2000"_s);
    EXPECT_FALSE(button(u"intake-send"_s)->isEnabled());
    want(u"   "_s);
    EXPECT_FALSE(button(u"intake-send"_s)->isEnabled()) << "spaces are no answer";
    want(u"pack values live"_s);
    EXPECT_TRUE(button(u"intake-send"_s)->isEnabled());
    // Flipper, casual, flipper off and on again: casual first.
    tap(u"intake-segment-casual"_s);
    // The list keeps the order of tapping: [flipper], then [flipper, casual], then [casual] after
    // the second flipper tap, then [casual, flipper].
    tap(u"intake-segment-flipper"_s);
    tap(u"intake-segment-flipper"_s);
    EXPECT_EQ(screen->state().segments, (QStringList {u"casual"_s, u"flipper"_s}));
    // A chosen volume is replaced, never cleared.
    tap(u"intake-volume-5000-plus"_s);
    tap(u"intake-volume-5000-plus"_s);
    EXPECT_EQ(screen->state().volume, u"5000-plus"_s);
    // Longer answers are cut at 2000 characters, the counter following.
    want(QString(2100, u'x'));
    EXPECT_EQ(screen->state().want.size(), 2000);
    EXPECT_EQ(window.findChild<QLabel *>(u"intake-want-count"_s)->text(), u"2000 / 2000"_s);
    EXPECT_TRUE(test::saveScreenshot(window, u"intake-form-filled-unit"_s));
}

TEST_F(IntakeScreenTest, ASentAnswerShowsThanksAFailureKeepsTheForm)
{
    open(true);
    tap(u"intake-segment-collector"_s);
    tap(u"intake-volume-under-100"_s);
    want(u"what each pack pulled"_s);
    tap(u"intake-send"_s);
    EXPECT_EQ(button(u"intake-send"_s)->text(), u"…"_s);
    EXPECT_FALSE(button(u"intake-send"_s)->isEnabled());
    // A 500 counts as unreachable: the toast says so, and the typed text stays for another try.
    answer.resolve({500, "busy", {}});
    ASSERT_TRUE(test::waitUntilQt([&] { return !screen->state().sending; }, 2000));
    // Without a toast an empty string is compared, so the check fails rather than reading through
    // null.
    EXPECT_EQ(theme::currentToast() ? theme::currentToast()->shownText() : QString(),
        intake::outcomeMessage(IntakeOutcome::unreachable));
    EXPECT_EQ(screen->state().want, u"what each pack pulled"_s);
    EXPECT_EQ(Json::parse(bodies.value(0).toStdString()).value("segments", Json()).dump(), R"(["collector"])");

    // The old completion already holds the 500; a new one keeps the second send open until the 200
    // is given.
    answer = {};
    tap(u"intake-send"_s);
    answer.resolve({200, "ok", {}});
    ASSERT_TRUE(test::waitUntilQt([&] { return screen->state().finalOutcome.has_value(); }, 2000));
    test::pumpEvents();
    auto *thanks = window.findChild<QLabel *>(u"intake-thanks-message"_s);
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(thanks->text(), intake::outcomeMessage(IntakeOutcome::sent));
    EXPECT_EQ(button(u"intake-send"_s), nullptr);
    tap(u"intake-done"_s);
    EXPECT_TRUE(test::waitUntilQt([&] { return closed; }, 2000));
}

TEST_F(IntakeScreenTest, WithoutAKeyItSavesAndClosingDuringASendShowsNothing)
{
    open(false);
    EXPECT_EQ(button(u"intake-send"_s)->text(), u"Save it"_s);
    EXPECT_NE(window.findChild<QLabel *>(u"intake-no-key"_s), nullptr);
    tap(u"intake-segment-player"_s);
    tap(u"intake-volume-100-500"_s);
    want(u"x"_s);
    tap(u"intake-send"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return screen && screen->state().finalOutcome.has_value(); }, 2000));
    EXPECT_EQ(*screen->state().finalOutcome, IntakeOutcome::savedLocally);
    screen->close();
    ASSERT_TRUE(test::waitUntilQt([&] { return closed; }, 2000));

    // A send still on its way when the page closes: nothing shows when it lands.
    closed = false;
    answer = {};
    open(true);
    tap(u"intake-segment-player"_s);
    tap(u"intake-volume-100-500"_s);
    want(u"x"_s);
    tap(u"intake-send"_s);
    // Clears a toast that may be left from before, so the last check can only see one raised by
    // the late answer.
    theme::tdToastDismiss();
    tap(u"intake-not-now"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return closed; }, 2000));
    answer.resolve({429, {}, {}});
    test::pumpEvents();
    EXPECT_EQ(theme::currentToast(), nullptr);
}

}  // namespace
}  // namespace tandrel
