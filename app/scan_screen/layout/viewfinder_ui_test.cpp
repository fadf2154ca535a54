// The viewfinder on screen over a page state with a scripted engine view: its notices before and
// after a camera failure, the zoom rail, the border's blink and shake, the scan toggle's ring and
// label, and the clue progress; screenshots of the notices and of the border mid-shake.
#include "app/scan_screen/layout/viewfinder_widget.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_screen/controls/progress_bar_widgets.h"
#include "app/scan_screen/controls/scan_toggle.h"
#include "app/scan_screen/layout/scan_border_layer.h"
#include "app/scan_screen/page/scanner_camera.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/low_rate_loop.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

class ViewEngine final : public test::NullScanEngine {
public:
    ScanView scripted;
    ScanView view(qint64) override { return scripted; }
};

class ViewfinderUiTest : public test::ScannerPageFixture {
protected:
    ViewfinderUiTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        engine.scripted.game = u"mtg"_s;
        engine.scripted.cardRect = FrameRect {0.3, 0.15, 0.4, 0.7};
        view = std::make_unique<ScanViewfinder>(*state);
        view->resize(640, 480);
        view->show();
        EXPECT_TRUE(test::waitUntilLaidOut(*view));
    }
    void TearDown() override
    {
        view.reset();
        test::ScannerPageFixture::TearDown();
    }

    bool shown(const QString &name) const
    {
        auto *w = view->findChild<QWidget *>(name);
        return w && w->isVisible();
    }

    ViewEngine engine;
    std::unique_ptr<ScanViewfinder> view;
};

TEST_F(ViewfinderUiTest, NoticesBeforeThePictureAndAfterAFailure)
{
    EXPECT_TRUE(shown(u"viewfinder-starting"_s));
    EXPECT_FALSE(shown(u"viewfinder-try-again"_s));
    EXPECT_EQ(view->findChild<QLabel *>(u"viewfinder-starting"_s)->text(), u"Starting the camera…"_s);
    screenshot(*view, u"viewfinder-starting"_s);

    state->camOpen.error = u"Camera failed to open: device busy"_s;
    view->rebuild();
    EXPECT_FALSE(shown(u"viewfinder-starting"_s));
    EXPECT_EQ(view->findChild<QLabel *>(u"viewfinder-error"_s)->text(), u"Camera failed to open: device busy"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"viewfinder-allow"_s)->text(), u"Allow camera access, then tap Try again."_s);
    ASSERT_TRUE(shown(u"viewfinder-try-again"_s));
    EXPECT_EQ(view->tryAgainButton()->text(), u"Try again"_s);
    EXPECT_EQ(view->tryAgainButton()->height(), 48);
    // The column sits 28 px in from each side.
    EXPECT_EQ(view->notice()->geometry().left(), 28);
    EXPECT_EQ(view->notice()->geometry().width(), 640 - 56);
    screenshot(*view, u"viewfinder-failed"_s);

    // The picture's size known: the notice goes, the picture is fitted and the border may show.
    state->previewSize = QSize(1280, 720);
    view->rebuild();
    EXPECT_FALSE(view->notice()->isVisible());
    EXPECT_EQ(view->content().kind, ViewportContent::Kind::picture);
    EXPECT_EQ(view->picture(), previewRect({640, 480}, 0.5625));
}

// No camera at all: the worker's probe of every index stays in the log; the viewfinder shows the
// short error, and the wrapped texts and the whole button fit the viewfinder at any width it takes.
TEST_F(ViewfinderUiTest, TheNoCameraNoticeFitsItsBox)
{
    QString probes;
    for (int idx = 0; idx < 4; ++idx) {
        probes += (idx ? u" | "_s : QString())
            + u"idx=%1 opened=false frame=false 0x0 sat=0.0 val=0.0 open=2ms"_s.arg(idx);
    }
    state->camOpen.error = cameraFailedText(u"no camera delivered a frame ("_s + probes + u")"_s);
    EXPECT_EQ(state->camOpen.error, u"Camera failed to open: no camera delivered a frame"_s);
    for (const QSize size : {QSize(640, 480), QSize(300, 260), QSize(220, 400)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        view->rebuild();
        EXPECT_TRUE(test::waitUntilLaidOut(*view));
        auto *error = view->findChild<QLabel *>(u"viewfinder-error"_s);
        auto *allow = view->findChild<QLabel *>(u"viewfinder-allow"_s);
        EXPECT_EQ(error->text(), u"Camera failed to open: no camera delivered a frame"_s);
        EXPECT_EQ(allow->text(), u"Allow camera access, then tap Try again."_s);
        QWidget *button = view->tryAgainButton();
        EXPECT_EQ(button->height(), 48);
        const QRect buttonBox(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(view->rect().contains(buttonBox)) << buttonBox.y() << "+" << buttonBox.height();
        EXPECT_TRUE(view->notice()->rect().contains(QRect(button->pos(), button->size())));
        // Each text has the height its wrapped lines need, and the button starts below both.
        for (QLabel *label : {error, allow}) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
            EXPECT_LE(label->geometry().bottom(), button->geometry().top());
        }
        screenshot(*view, u"viewfinder-no-camera-%1"_s.arg(size.width()));
    }
}

// What the viewfinder shows of an error: its first line, a long one without its parenthesised detail,
// never more than 80 characters; short errors as they are.
TEST(CameraFailedText, KeepsTheErrorShortAndTheRestForTheLog)
{
    const QString longWord(120, u'x');
    const struct {
        QString error, shown;
    } cases[] = {
        {u"device busy"_s, u"device busy"_s},
        {u"busy (errno 16)"_s, u"busy (errno 16)"_s},
        {u"first line\nsecond line"_s, u"first line"_s},
        {u"no camera delivered a frame ("_s + longWord + u")"_s, u"no camera delivered a frame"_s},
        {longWord, QString(79, u'x') + u"…"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cameraFailedText(c.error), u"Camera failed to open: "_s + c.shown) << c.error.toStdString();
    }
}

TEST_F(ViewfinderUiTest, ZoomRailFollowsTheViewportHeight)
{
    state->previewSize = QSize(720, 1280);
    struct Case {
        int height;
        bool rail;
    };
    for (const Case c : {Case {215, false}, Case {216, true}, Case {600, true}}) {
        SCOPED_TRACE(c.height);
        view->resize(640, c.height);
        view->rebuild();
        EXPECT_EQ(view->zoomRail()->isVisible(), c.rail);
        if (c.rail) {
            EXPECT_EQ(view->zoomRail()->y(), (c.height - 172) / 2);
            EXPECT_EQ(view->zoomRail()->geometry().right(), 640 - 4 - 1);
        }
    }
    // A 4:3 picture filling the width leaves no room.
    state->previewSize = QSize(640, 480);
    view->resize(640, 480);
    view->rebuild();
    EXPECT_FALSE(view->zoomRail()->isVisible());
}

TEST_F(ViewfinderUiTest, BorderShakesOnARepeatAndBlipsOnALanding)
{
    state->previewSize = QSize(1280, 960);
    state->autoScan = true;
    view->rebuild();
    // The guide box glides to its place in 340 ms.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return state->scanBorder.guideRect() && *state->scanBorder.guideRect() == view->guideBox(); }, 10000));
    EXPECT_TRUE(state->scanBorder.visible());
    EXPECT_TRUE(view->sweepBar()->isVisible());
    ASSERT_TRUE(state->scanBorder.guideRect());
    EXPECT_EQ(*state->scanBorder.guideRect(), view->guideBox());

    // Three refusals of one card within 900 ms: one hit, one buzz.
    QStringList played;
    state->hooks.play = [&played](const QString &s) { played << s; };
    const CardResult bolt(u"Lightning Bolt"_s, u"LEA"_s, u"Alpha"_s, u"161"_s, u"lightning bolt"_s, {}, u"lea/161"_s,
        std::nullopt, std::nullopt, {u"nonfoil"_s}, u"en"_s);
    for (int at : {0, 300, 600}) {
        clock.setNowMs(1'000'000 + at);
        state->sessionList.commit.saySameCard(bolt);
    }
    EXPECT_EQ(played, QStringList {u"buzz"_s});
    QVariantAnimation *anim = view->borderLayer()->animation();
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(anim->duration(), 850);
    anim->setCurrentTime(60);
    EXPECT_NE(view->borderLayer()->state().paint()->shake, 0);
    screenshot(*view, u"viewfinder-border-shake"_s);
    anim->setCurrentTime(850);
    EXPECT_EQ(view->borderLayer()->state().paint()->color, QColor::fromRgba(kBorderRed));

    // Another game: the steady border goes, a landing still blips and leaves nothing.
    engine.scripted.game = u"pokemon"_s;
    view->rebuild();
    EXPECT_FALSE(state->scanBorder.visible());
    state->scanBorder.commitLanded();
    EXPECT_EQ(anim->duration(), 700);
    anim->setCurrentTime(700);
    EXPECT_FALSE(view->borderLayer()->state().paint());
}

TEST_F(ViewfinderUiTest, ProgressOverlayTakesNoRoomWithoutChipsAndStartsAtItsFill)
{
    ScanProgressBarOverlay *overlay = view->progress();
    EXPECT_FALSE(overlay->isVisible());
    EvidenceClue committed;
    committed.committed = true;
    EvidenceClue grey;
    engine.scripted.clues = {committed, grey};
    view->rebuild();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), QRect(0, 2, 640, 3));
    EXPECT_DOUBLE_EQ(overlay->bar()->fill(), 0.5);

    ScanProgressBar bar(0.4);
    EXPECT_DOUBLE_EQ(bar.shown(), 0.4) << "the first build does not animate";
    bar.setFill(1);
    // The fill glides on its own timer; a loaded machine may run it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.shown() == 1; }, 10000));
    EXPECT_DOUBLE_EQ(bar.shown(), 1);
}

TEST(ScanToggleUi, LabelTapAndSleep)
{
    QList<bool> asked;
    ScanToggle on(true, [&asked](bool v) { asked << v; });
    ScanToggle off(false, [&asked](bool v) { asked << v; });
    EXPECT_EQ(on.accessibleName(), u"Scanning. Tap to stop."_s);
    EXPECT_EQ(off.accessibleName(), u"Not scanning. Tap to start."_s);
    EXPECT_EQ(on.sizeHint(), QSize(74, 74));
    on.click();
    EXPECT_EQ(asked, QList<bool> {false});
    EXPECT_EQ(on.accessibleName(), u"Scanning. Tap to stop."_s) << "until the owner rebuilds";

    // Off: after 8 s the ring is still; the pointer wakes it. On: it never sleeps.
    auto *timer = off.findChild<QTimer *>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), ScanToggle::kSleepMs);
    EXPECT_FALSE(on.findChild<QTimer *>()->isActive());
    timer->start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return off.dormant(); }, 10000));
    EXPECT_FALSE(off.loop().started());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&off, &enter);
    EXPECT_FALSE(off.dormant());
    EXPECT_TRUE(off.loop().started());
    EXPECT_TRUE(timer->isActive());
    off.resize(74, 74);
    on.resize(74, 74);
    screenshot(off, u"scan-toggle-off"_s);
    screenshot(on, u"scan-toggle-on"_s);
}

}  // namespace
}  // namespace tandrel
