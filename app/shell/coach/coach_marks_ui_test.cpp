// Coach steps over a real window: the count line, the hole and the caption beside it, how each way out
// answers, the sub-pixel rule, the registry of targets, and the scanner's tours driven by clicks.
#include "app/shell/coach/coach_marks.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/tours.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives coach steps and whole tours over a real window with simulated clicks and keys. CoachTest
// supplies the window, registers plain buttons as targets and waits for a page to appear; TourTest
// adds the scanner's targets and tutorial preferences kept in a temporary folder. Tests start the
// coroutine first, act on the page it puts up, and only then run the task to its end to read the
// answer, so the page has to be answered before that last call.
void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// The path is taken by value, so the coroutine's frame holds its own copy.
QCoro::Task<std::optional<QString>> folderAt(QString path)
{
    co_return path;
}

// Gives each test a fresh 1000 x 640 window with animations off. The positions expected in the
// tests depend on that size.
class CoachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
        // With animations disabled the page skips its 180 ms fade, so it is fully opaque from its
        // first frame.
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        desktopCoachCaptions = true;
        window = std::make_unique<QWidget>();
        window->resize(1000, 640);
        QPalette page = window->palette();
        page.setColor(QPalette::Window, QColor(0x16, 0x18, 0x26));
        window->setPalette(page);
        window->setAutoFillBackground(true);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Destroying the window destroys any page still on it, which answers skip; the events
        // processed next let work left over from that run before the following test.
        window.reset();
        QCoreApplication::processEvents();
    }

    // A button at a place, registered under the id.
    QPushButton *target(const QString &id, QRect at)
    {
        auto *b = new QPushButton(id, window.get());
        b->setGeometry(at);
        b->show();
        coach_target::registerTarget(id, b);
        return b;
    }
    // Waits for an unanswered page over the window and returns null when none comes in time, so
    // callers check the pointer before using it.
    CoachMarkOverlay *overlay(int ms = 3000)
    {
        test::waitUntil([&] { return CoachMarkOverlay::showingOn(window.get()) != nullptr; }, ms);
        CoachMarkOverlay *o = CoachMarkOverlay::showingOn(window.get());
        // Measured after its first frame, and faded in.
        if (o) {
            EXPECT_TRUE(test::settled(*o));
        }
        return o;
    }
    QString text(CoachMarkOverlay *o, const QString &name)
    {
        auto *label = o->findChild<QLabel *>(name);
        return label ? label->text() : u"<none>"_s;
    }
    void click(CoachMarkOverlay *o, const QString &name)
    {
        auto *w = o->findChild<QWidget *>(name);
        // A fatal assertion in a helper leaves only the helper. The test itself goes on after a
        // missing child.
        ASSERT_NE(w, nullptr) << name.toStdString() << " on " << text(o, u"coach-title"_s).toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }

    std::unique_ptr<QWidget> window;
};

// No target label is given, so a tappable hole made from this step is announced by its title.
CoachStep step(QString id, bool tap, std::optional<QString> footnote = std::nullopt)
{
    return CoachStep {std::move(id), u"Pick your game"_s, u"This is the game the scanner is reading."_s, u"Next"_s, tap,
        std::nullopt, std::move(footnote)};
}

TEST_F(CoachTest, StepShowsItsCountHoleAndCaptionBesideTheTarget)
{
    target(u"t.left"_s, QRect(40, 260, 120, 60));
    // The task runs up to its first wait as soon as it is called, which is why the flag can be
    // checked on the next line.
    auto showing = showCoachStep(window.get(), step(u"t.left"_s, true, u"Choose game (G)"_s), 2, 4);
    EXPECT_TRUE(coachShowing().value());
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text(o, u"coach-count"_s), u"2 of 4"_s);
    EXPECT_EQ(text(o, u"coach-title"_s), u"Pick your game"_s);
    EXPECT_EQ(text(o, u"coach-footnote"_s), u"Choose game (G)"_s);
    ASSERT_TRUE(o->target());
    // The target at (40, 260) sized 120 x 60 grows by 8 px on each side: 40 - 8 = 32, 260 - 8 =
    // 252, 120 + 16 = 136 and 60 + 16 = 76.
    EXPECT_EQ(*o->target(), QRectF(32, 252, 136, 76));
    // Most room on the right: the caption sits 16 px right of the hole, centred on it where it fits.
    EXPECT_EQ(o->caption()->x(), 168 + 16);
    // The hole's middle is 252 + 76 / 2 = 290; the tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(o->caption()->geometry().center().y(), 290, 1);
    EXPECT_LE(o->caption()->width(), 400);
    EXPECT_EQ(o->findChild<QWidget *>(u"coach-hole"_s)->geometry(), QRect(32, 252, 136, 76));
    screenshot(*window, u"coach_step"_s);
    // The key goes to the page itself, but its application-wide filter takes it before normal
    // delivery.
    QTest::keyClick(o, Qt::Key_Escape);
    const CoachAnswer answer = test::run(std::move(showing));
    EXPECT_EQ(answer.kind, CoachAnswerKind::skip) << "Escape answers skip";
    EXPECT_FALSE(coachShowing().value());
    EXPECT_EQ(CoachMarkOverlay::showingOn(window.get()), nullptr);
}

TEST_F(CoachTest, EachWayOutAnswersOnce)
{
    target(u"t.mid"_s, QRect(400, 260, 120, 60));
    struct Case {
        const char *name;
        bool tapTarget;
        QString press;  // a child's name, "hole-point" (a click at the hole's middle) or "back"
        CoachAnswerKind answer;
    };
    const Case cases[] = {
        {"the primary button", false, u"coach-next"_s, CoachAnswerKind::next},
        {"the skip button", false, u"coach-skip"_s, CoachAnswerKind::skip},
        {"the hole of a tappable step", true, u"coach-hole"_s, CoachAnswerKind::target},
        {"the mouse's back button", true, u"back"_s, CoachAnswerKind::skip},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto showing = showCoachStep(window.get(), step(u"t.mid"_s, c.tapTarget));
        CoachMarkOverlay *o = overlay();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->findChild<QLabel *>(u"coach-count"_s), nullptr) << "no count line without index and of";
        if (c.press == u"back"_s) {
            // The point (5, 5) lies on the bare scrim, far from the hole, so the answer comes from
            // the button used and not from the place.
            QTest::mouseClick(o, Qt::BackButton, {}, QPoint(5, 5));
        } else {
            QWidget *w = o->findChild<QWidget *>(c.press);
            ASSERT_NE(w, nullptr);
            // A double tap: the second is ignored.
            QTest::mouseClick(w, Qt::LeftButton);
            // The first click only hid the page and scheduled its deletion, so the child pointer
            // is still valid for the second.
            QTest::mouseClick(w, Qt::LeftButton);
        }
        EXPECT_EQ(test::run(std::move(showing)).kind, c.answer);
        EXPECT_FALSE(coachShowing().value());
    }
}

TEST_F(CoachTest, TheHoleOfAStepWithoutTapDoesNothing)
{
    target(u"t.mid"_s, QRect(400, 260, 120, 60));
    auto showing = showCoachStep(window.get(), step(u"t.mid"_s, false));
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->findChild<QWidget *>(u"coach-hole"_s), nullptr);
    // This is the middle of the target, 400 + 60 and 260 + 30; the next click lands on the scrim
    // away from it. Neither may answer when the step is not tappable.
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(460, 290));
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(900, 600));
    // Taps are handled as they are sent: what they left for the loop is all there is.
    test::landPosted();
    // Comparing with the same pointer also shows that the page was not replaced by another.
    EXPECT_EQ(CoachMarkOverlay::showingOn(window.get()), o) << "taps on the scrim do not answer";
    click(o, u"coach-next"_s);
    EXPECT_EQ(test::run(std::move(showing)).kind, CoachAnswerKind::next);
}

TEST_F(CoachTest, SubPixelJitterDoesNotRebuildAndAMissingTargetCentresTheCaption)
{
    // The step allows a tap but nothing is registered under its id, so there is no hole to tap.
    auto showing = showCoachStep(window.get(), step(u"t.nowhere"_s, true));
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->target()) << "no target registered: no hole";
    EXPECT_NEAR(o->caption()->geometry().center().x(), 500, 1);
    EXPECT_NEAR(o->caption()->geometry().center().y(), 320, 1);
    // A click with no hole on screen must leave the step up, even though tapping is allowed.
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(500, 40));
    const QRectF r(300.2, 200.2, 100, 50);
    // The rectangle is handed in directly. No event loop runs between here and the last rebuild
    // check; otherwise the frame timer would look up the missing target and drop the hole.
    ASSERT_TRUE(o->measureWith(r));
    const int built = o->rebuilds();
    EXPECT_FALSE(o->measureWith(r.translated(0.3, 0.3)));
    EXPECT_EQ(o->rebuilds(), built);
    // The refused 0.3 px move was not stored, so this is measured from r: 0.5 px counts as a move,
    // where from the jittered place it would be only 0.2 px across.
    EXPECT_TRUE(o->measureWith(r.translated(0.5, 0)));
    EXPECT_EQ(o->rebuilds(), built + 1);
    click(o, u"coach-skip"_s);
    EXPECT_EQ(test::run(std::move(showing)).kind, CoachAnswerKind::skip);
}

// Follows one id through its registrations: a later target takes it over, deleting the earlier one
// must not remove the later entry, and setId moves the entry to the new id. Being mounted and
// having a rectangle are separate, since a hidden target yields no rectangle.
TEST_F(CoachTest, TheLastTargetUnderAnIdWins)
{
    auto *first = new CoachTarget(u"dup"_s, new QLabel(u"first"_s), window.get());
    first->setGeometry(10, 10, 100, 30);
    first->show();
    auto *second = new CoachTarget(u"dup"_s, new QLabel(u"second"_s), window.get());
    second->setGeometry(10, 100, 100, 30);
    second->show();
    EXPECT_EQ(CoachTarget::rectOf(u"dup"_s), QRectF(10, 100, 100, 30));
    delete first;
    EXPECT_TRUE(CoachTarget::isMounted(u"dup"_s)) << "the earlier one going leaves the later registered";
    second->setId(u"moved"_s);
    EXPECT_FALSE(CoachTarget::isMounted(u"dup"_s));
    EXPECT_TRUE(CoachTarget::isMounted(u"moved"_s));
    second->hide();
    EXPECT_FALSE(CoachTarget::rectOf(u"moved"_s)) << "not shown: no rectangle";
    delete second;
    EXPECT_EQ(coach_target::find(u"moved"_s), nullptr);
}

// The scanner's tours over their real targets; only the stage is missing.
class TourTest : public CoachTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first, because target() makes its buttons children of the
        // window created there.
        CoachTest::SetUp();
        target(u"pc.camera"_s, QRect(20, 20, 200, 120));
        target(u"scan.game"_s, QRect(300, 20, 120, 40));
        target(u"scan.button"_s, QRect(20, 560, 60, 60));
        coach_target::registerTarget(u"pc.stage"_s, nullptr);
        // The lambda keeps its own copy of the path, and load() has to finish before a tour asks
        // what has been seen.
        prefs = std::make_unique<TutorialPrefs>([path = dir.path()] { return folderAt(path); });
        test::run(prefs->load());
    }
    // Declared before prefs so that it is destroyed after it, and the folder outlives the object
    // that writes there.
    test::TempDir dir;
    std::unique_ptr<TutorialPrefs> prefs;
};

// With the stage unregistered, its step is left out of both the sequence and the total. Skipping
// at the second step ends the tour with false and marks the save tip as well as the start tip, on
// disk too.
TEST_F(TourTest, StartTourWithoutTheStageCountsThreeAndASkipMarksBothTips)
{
    auto tour = runPcStartTour(window.get(), {}, *prefs);
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text(o, u"coach-count"_s), u"1 of 3"_s);
    EXPECT_EQ(text(o, u"coach-title"_s), u"Set up your camera"_s);
    click(o, u"coach-next"_s);
    // The wait ends as soon as the first page no longer shows, which may be before the second is
    // up; overlay() then waits for that one.
    EXPECT_TRUE(test::waitUntilQt([&] { return CoachMarkOverlay::showingOn(window.get()) != o; }, 3000));
    o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text(o, u"coach-count"_s), u"2 of 3"_s);
    click(o, u"coach-skip"_s);
    EXPECT_FALSE(test::run(std::move(tour)));
    EXPECT_EQ(prefs->ids(), (QStringList {u"scan.save"_s, u"scan.start"_s}));
    // The file holds one id per line in the same order as ids(), with a line break after the last.
    EXPECT_EQ(test::readAll(dir.file(u"carddata/tutorials_seen.txt"_s)), QByteArray("scan.save\nscan.start\n"));
}

TEST_F(TourTest, FinishingTheStartTourByTheScanButtonLeavesTheSaveTourDue)
{
    int cameraOpened = 0;
    int scanning = 0;
    // The actions count their calls through references to locals, so the tour must be run to its
    // end within this test.
    PcStartActions actions;
    actions.openCamera = [&]() -> QCoro::Task<void> {
        ++cameraOpened;
        co_return;
    };
    actions.startScanning = [&]() -> QCoro::Task<void> {
        ++scanning;
        co_return;
    };
    auto tour = runPcStartTour(window.get(), actions, *prefs);
    // The first step is left through its hole, which opens the camera, and the second by its
    // primary button. The third, checked below, starts the scan.
    for (const QString &press : {u"coach-hole"_s, u"coach-next"_s}) {
        CoachMarkOverlay *o = overlay();
        ASSERT_NE(o, nullptr);
        click(o, press);
        EXPECT_TRUE(test::waitUntilQt([&] { return CoachMarkOverlay::showingOn(window.get()) != o; }, 3000));
    }
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text(o, u"coach-title"_s), u"Start scanning"_s);
    EXPECT_TRUE(text(o, u"coach-footnote"_s).startsWith(u"Scan"_s));
    click(o, u"coach-hole"_s);
    EXPECT_TRUE(test::run(std::move(tour)));
    EXPECT_EQ(cameraOpened, 1);
    EXPECT_EQ(scanning, 1);
    EXPECT_TRUE(prefs->seen(u"scan.start"_s));
    // Finishing marks only the start tip, unlike a skip, so the save tour can still come later.
    EXPECT_TRUE(prefs->due(u"scan.save"_s));
}

TEST_F(TourTest, SaveTourSaveButtonMarksAndSavesAtOnce)
{
    auto *save = target(u"scan.save"_s, QRect(880, 560, 100, 50));
    int saved = 0;
    // The save action is passed in directly, and tapping the hole must run it exactly once as well
    // as mark the tip.
    auto tour = runPcSaveTour(
        window.get(),
        [&]() -> QCoro::Task<void> {
            ++saved;
            co_return;
        },
        *prefs);
    // Only the Save button is on screen here.
    CoachMarkOverlay *o = overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(text(o, u"coach-count"_s), u"1 of 1"_s);
    screenshot(*window, u"coach_save_step"_s);
    click(o, u"coach-hole"_s);
    test::run(std::move(tour));
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(prefs->seen(u"scan.save"_s));
    delete save;
}

// Hiding the window does not close the page, so showingOn still finds it and Escape still answers
// skip. That skip must not count as the user's refusal: with the screen gone, the tour returns
// false and records no id.
TEST_F(TourTest, ATourWhoseScreenGoesMarksNothing)
{
    auto tour = runPcStartTour(window.get(), {}, *prefs);
    ASSERT_NE(overlay(), nullptr);
    window->hide();
    CoachMarkOverlay *o = CoachMarkOverlay::showingOn(window.get());
    ASSERT_NE(o, nullptr);
    QTest::keyClick(o, Qt::Key_Escape);
    EXPECT_FALSE(test::run(std::move(tour)));
    EXPECT_TRUE(prefs->ids().isEmpty());
}

}  // namespace
}  // namespace tandrel
