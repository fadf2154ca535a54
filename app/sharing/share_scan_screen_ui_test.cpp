// "Scan the QR" over a scripted barcode source: the first share code among a frame's texts closes the
// screen once, other QR codes set the note at most every 2 s, and the denied and failed cameras show
// their texts while "Type it instead" still closes.
#include "app/sharing/share_scan_screen.h"

#include "app/platform/core/clock.h"
#include "app/share/binder_share.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/scripted_scan_source.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace share_scan_test {

using Seen = test::ScriptedSourceSeen;
using ScriptedSource = test::ScriptedScanSource;

// Plays decoded frames into the scan screen without a camera. A test calls the callback kept in
// `seen` to hand over one frame's texts, and reads from `seen` how often the source was started
// and shut down. The first two tests drive the bare state object and record its hooks; the last
// two build the widget, press its controls and watch the close callback. Time comes from the fake
// clock, so the note's waiting time is stepped by hand. The source shares `seen` with the test,
// which can therefore still read it after the screen has closed.
class ShareScanScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*application);
    }

    // Returns a state that is already listening. Its hooks capture the fixture, so the state must
    // not outlive it; the tests keep it in a local variable for that reason.
    std::unique_ptr<ShareScanScreenState> state(SealedCameraState camera = SealedCameraState::live)
    {
        auto s = std::make_unique<ShareScanScreenState>(std::make_unique<ScriptedSource>(seen, camera), clock,
            ShareScanScreenState::Hooks {
                .rebuild = [this] { ++rebuilds; }, .accept = [this](const QString &code) { accepted.append(code); }});
        s->start();
        return s;
    }

    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    FakeClock clock;
    int rebuilds = 0;
    // A list rather than the last code, so that a second accept would show up even if it brought
    // the same code.
    QStringList accepted;
};

TEST_F(ShareScanScreenTest, TheFirstShareCodeOfAFrameClosesTheScreenOnceAndPausesTheSource)
{
    auto s = state();
    EXPECT_EQ(seen->started, 1);
    EXPECT_EQ(s->note(), u"Point the camera at the friend's QR code"_s);
    ASSERT_TRUE(seen->onCodes);
    // A text QR and a link QR in one frame: the link's code.
    seen->onCodes({u"hello there"_s, binder_share::shareLink(u"ABCDEFGH"_s)});
    EXPECT_EQ(accepted, QStringList {u"ABCDEFGH"_s});
    EXPECT_TRUE(s->done());
    EXPECT_FALSE(s->busy());
    EXPECT_TRUE(seen->paused);
    // Frames decoded right after: ignored.
    seen->onCodes({binder_share::shareLink(u"JKLMNPQR"_s)});
    // Once done, neither a second code nor a refused text has any effect. The note is still the
    // first one because the frame that closed the screen held a share code, so its other text was
    // not refused.
    seen->onCodes({u"not a code"_s});
    EXPECT_EQ(accepted, QStringList {u"ABCDEFGH"_s});
    EXPECT_EQ(s->note(), u"Point the camera at the friend's QR code"_s);
    s->close();
    s->close();
    EXPECT_EQ(seen->shutdowns, 1);
}

TEST_F(ShareScanScreenTest, AQrThatIsNoShareCodeSetsTheNoteAtMostEvery2Seconds)
{
    auto s = state();
    // Starting may already have asked for rebuilds, so the test counts from here instead of from
    // zero.
    const int before = rebuilds;
    seen->onCodes({u"hello there"_s});
    EXPECT_EQ(s->note(), u"That QR is not a share code"_s);
    EXPECT_EQ(rebuilds, before + 1) << "the first refused QR shows the note at once";
    // The limit is strict: 2000 ms after the note a refused frame is still dropped, at 2001 ms it
    // counts. The dropped frame does not restart the wait, or 1 ms more would not be enough.
    clock.advance(2000ms);
    seen->onCodes({u"still not"_s});
    EXPECT_EQ(rebuilds, before + 1) << "within 2 s of the last setting";
    clock.advance(1ms);
    seen->onCodes({u"still not"_s});
    EXPECT_EQ(rebuilds, before + 2);
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_FALSE(s->done());
    // A typed-looking code in a QR counts as a share code.
    seen->onCodes({u"abcd-efgh"_s});
    // The code comes back in its canonical form, upper case and without the dash. The clock has
    // not moved since the last note, so the 2 s limit does not hold back a share code.
    EXPECT_EQ(accepted, QStringList {u"ABCDEFGH"_s});
}

TEST_F(ShareScanScreenTest, TheDeniedAndFailedCamerasShowTheirTextAndTypeItInsteadCloses)
{
    struct Case {
        SealedCameraState camera;
        QString key;
        QString text;
    };
    const Case cases[] = {
        {SealedCameraState::denied, u"share-scan-denied"_s, u"Tandrel needs the camera to scan a QR code."_s},
        {SealedCameraState::failed, u"share-scan-failed"_s, u"The camera did not start."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // A fresh record for each case, so the shutdown count checked below starts at zero again.
        seen = std::make_shared<Seen>();
        std::vector<std::optional<QString>> closed;
        auto *screen = new ShareScanScreen(
            std::make_unique<ScriptedSource>(seen, c.camera),
            [&closed](std::optional<QString> code) { closed.push_back(code); }, &clock);
        screen->resize(480, 640);
        screen->show();
        EXPECT_NE(screen->findChild<QWidget *>(u"share-scan-viewport"_s), nullptr) << "starting shows the viewport";
        screen->state().start();
        QLabel *text = nullptr;
        ASSERT_TRUE(
            test::waitUntilQt([&] { return (text = screen->findChild<QLabel *>(c.key)) && text->isVisible(); }, 3000));
        EXPECT_EQ(text->text(), c.text);
        EXPECT_EQ(
            screen->findChild<QLabel *>(u"share-scan-note"_s)->text(), u"Point the camera at the friend's QR code"_s);
        auto *typeIt = screen->findChild<QAbstractButton *>(u"share-scan-type"_s);
        ASSERT_NE(typeIt, nullptr);
        QTest::mouseClick(typeIt, Qt::LeftButton, {}, typeIt->rect().center());
        // Checked with no wait in between: the callback has to run inside the click itself.
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_FALSE(closed.front().has_value());
        EXPECT_EQ(seen->shutdowns, 1);
        // The screen has no parent, so the test deletes it. The destructor must not report a
        // second close after the button already did.
        delete screen;
        EXPECT_EQ(closed.size(), 1u) << "closed once";
    }
}

TEST_F(ShareScanScreenTest, TheBackArrowClosesWithoutACode)
{
    std::vector<std::optional<QString>> closed;
    auto *screen = new ShareScanScreen(
        std::make_unique<ScriptedSource>(seen), [&closed](std::optional<QString> code) { closed.push_back(code); },
        &clock);
    screen->resize(480, 640);
    screen->show();
    screen->state().start();
    QAbstractButton *back = test::scanPageBackArrow(screen);
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(closed.front().has_value());
    EXPECT_EQ(seen->shutdowns, 1);
    delete screen;
    EXPECT_EQ(closed.size(), 1u);
}

}  // namespace share_scan_test
}  // namespace tandrel
