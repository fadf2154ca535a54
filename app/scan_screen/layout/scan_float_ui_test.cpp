// The floating widgets on screen: views placed in their slots and gliding with the drawer, the
// layer letting the pointer through off its views, the size probe reporting changes once, the yield
// fade, the pace chip's corner and the coach notice's fade.
#include "app/scan_screen/layout/scan_float_widgets.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/layout/viewfinder_widget.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/shell/coach/action_coach.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A widget with a set size hint, so the rectangles the layer should give it can be worked out by
// hand.
class Fixed final : public QWidget {
public:
    Fixed(QSize size, QWidget *parent = nullptr)
        : QWidget(parent)
        , _size(size)
    {
    }
    QSize sizeHint() const override { return _size; }
    QSize _size;
};

// The tests of the widgets that follow a page state build it (`buildPage`) when they need one.
class ScanFloatUiTest : public test::ScannerPageFixture {
protected:
    // Sets the fixture's options only; no page state is built here, so tests of widgets that stand
    // alone do without one.
    ScanFloatUiTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
    }
    test::NullScanEngine engine;
};

// Follows one lifting and one fixed view through placing, a jump, a glide and removal. The pace
// view sits at y = 300 - 10 - 40 = 250 and a lift of 100 takes it to 150; the value view is
// centred at (400 - 200) / 2 = 100 and stays there.
TEST_F(ScanFloatUiTest, LayerPlacesViewsAndGlidesWithTheLift)
{
    QWidget host;
    host.resize(400, 300);
    auto *layer = new ScanFloatLayer(&host);
    layer->setGeometry(0, 0, 400, 300);
    host.show();
    auto *pace = new Fixed({80, 40});
    auto *value = new Fixed({200, 34});
    // The pace view is added before the value view although its slot paints later, so the stacking
    // check below shows that the order comes from the slots and not from the calls.
    layer->setView(ScanFloat::pace, pace);
    layer->setView(ScanFloat::value, value);
    EXPECT_EQ(pace->geometry(), QRect(10, 250, 80, 40));
    EXPECT_EQ(value->geometry(), QRect(100, 0, 200, 34));

    // A lift while dragging moves at once; otherwise the view glides there over 220 ms.
    layer->setLift(100, 0);
    EXPECT_EQ(pace->geometry(), QRect(10, 150, 80, 40));
    layer->setLift(0, kDrawerMoveMs);
    // The glide has only begun, so the geometry is still the old one while targetOf already names
    // the end.
    EXPECT_EQ(pace->geometry(), QRect(10, 150, 80, 40));
    EXPECT_EQ(layer->targetOf(ScanFloat::pace), QRectF(10, 250, 80, 40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pace->geometry() == QRect(10, 250, 80, 40); }, 2000));
    EXPECT_EQ(value->geometry(), QRect(100, 0, 200, 34));

    // The view of the later slot paints on top.
    EXPECT_GT(layer->children().indexOf(pace), layer->children().indexOf(value));

    // Emptying a slot deletes its view.
    QPointer<QWidget> gone = pace;
    // The view may be deleted on a later turn of the event loop, so the test waits on a guarded
    // pointer instead of looking at once.
    layer->setView(ScanFloat::pace, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 1000));
}

// The layer is created after the lower button and covers the whole host, so it lies above that
// button. A click at the button's centre must still reach it, while a view inside the layer takes
// its own clicks.
TEST_F(ScanFloatUiTest, ThePointerGoesThroughTheLayerOffItsViews)
{
    QWidget host;
    host.resize(400, 300);
    auto *under = new QPushButton(u"under"_s, &host);
    under->setGeometry(150, 120, 100, 40);
    int underClicks = 0;
    QObject::connect(under, &QAbstractButton::clicked, [&] { ++underClicks; });
    auto *layer = new ScanFloatLayer(&host);
    layer->setGeometry(0, 0, 400, 300);
    auto *controls = new QPushButton(u"over"_s);
    controls->setFixedSize(90, 40);
    int overClicks = 0;
    QObject::connect(controls, &QAbstractButton::clicked, [&] { ++overClicks; });
    layer->setView(ScanFloat::controls, controls);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(host.childAt(200, 140), under);
    QTest::mouseClick(host.childAt(200, 140), Qt::LeftButton);
    EXPECT_EQ(underClicks, 1);
    // The upper button spans x from 310 to 390 and y from 250 to 290, so this point lies inside
    // it.
    EXPECT_EQ(host.childAt(345, 270), controls);
    QTest::mouseClick(controls, Qt::LeftButton);
    EXPECT_EQ(overClicks, 1);
}

// A report comes on a later turn of the event loop than the resize that caused it, and a resize to
// the same size causes none. The probe must therefore remember the last size it reported.
TEST_F(ScanFloatUiTest, SizeProbeReportsOnlyChangesAfterTheFrame)
{
    QList<QSizeF> reports;
    auto *child = new Fixed({120, 30});
    SizeProbe probe(child, [&](QSizeF s) { reports.append(s); });
    probe.resize(120, 30);
    probe.show();
    EXPECT_TRUE(reports.isEmpty());  // not during the layout
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 1000));
    EXPECT_EQ(reports, QList<QSizeF>({QSizeF(120, 30)}));
    probe.resize(120, 30);
    // Gives a wrongly queued second report the time to arrive before the count is checked.
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_EQ(reports.size(), 1);
    // A new callback takes the next report.
    QList<QSizeF> later;
    probe.setOnSize([&](QSizeF s) { later.append(s); });
    probe.resize(140, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !later.isEmpty(); }, 1000));
    // The old callback must stay silent once it is replaced, so its list still holds one report.
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(later, QList<QSizeF>({QSizeF(140, 30)}));
}

// The piece stops taking clicks as soon as it yields, before the fade has run, and takes them
// again as soon as the yielding ends. The opacity follows in its own time, so it is waited for.
TEST_F(ScanFloatUiTest, YieldFadeGoesDeafAndFadesIn160Ms)
{
    QWidget host;
    host.resize(200, 100);
    auto *button = new QPushButton(u"b"_s, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    YieldFade fade(button);
    EXPECT_DOUBLE_EQ(fade.opacity(), 1);
    fade.setYielding(true);
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fade.opacity() == 0; }, 1000));
    fade.setYielding(false);
    EXPECT_FALSE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fade.opacity() == 1; }, 1000));

    // A piece deaf of its own stays deaf when it stops yielding.
    auto *deaf = new QWidget(&host);
    // Set before the fade is built, so the attribute belongs to the piece. Clearing it blindly at
    // the end of a yield would make the piece catch clicks it never wanted.
    deaf->setAttribute(Qt::WA_TransparentForMouseEvents);
    YieldFade deafFade(deaf);
    deafFade.setYielding(true);
    deafFade.setYielding(false);
    EXPECT_TRUE(deaf->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// syncPaceChip is called again for each change: it creates the chip when there is a rate, reuses
// it while there is one, and removes it when the rate is gone.
TEST_F(ScanFloatUiTest, PaceChipSitsInTheViewportsCornerAndGoesWithoutARate)
{
    QWidget column;
    column.resize(500, 400);
    syncPaceChip(&column, 12.34, QRect(0, 0, 500, 300));
    auto *chip = column.findChild<ScanPaceChip *>(u"pace-chip"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->rateText(), u"12.3"_s);
    EXPECT_TRUE(chip->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(chip->geometry().left(), 10);
    // QRect::bottom() is the last row inside, so 1 is added to get the edge: 300 - 10 = 290. The
    // chip follows the given viewport rectangle and not the 400 high column.
    EXPECT_EQ(chip->geometry().bottom() + 1, 290);
    // The same chip takes a new rate.
    syncPaceChip(&column, 9, QRect(0, 0, 500, 200));
    // The same pointer shows that the chip was updated in place and not built anew.
    EXPECT_EQ(column.findChild<ScanPaceChip *>(u"pace-chip"_s), chip);
    EXPECT_EQ(chip->rateText(), u"9.0"_s);
    EXPECT_EQ(chip->geometry().bottom() + 1, 190);
    QPointer<ScanPaceChip> gone = chip;
    syncPaceChip(&column, std::nullopt, QRect(0, 0, 500, 200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 1000));
}

// naturalWidth is the width of the unshrunk line, and the size hint rounds it up so the line is
// not cut by a fraction of a pixel. Leaving out the tally makes the line narrower.
TEST_F(ScanFloatUiTest, ValueBandScalesItsLineDownToFit)
{
    ScanValueBand band;
    band.setText({u"SESSION VALUE"_s, u"$12.50+"_s, u"3 cards"_s, u"Magic"_s, u"1 unpriced"_s});
    const double natural = band.naturalWidth();
    EXPECT_EQ(band.sizeHint().width(), int(std::ceil(natural)));
    ValueBandText shorter = band.text();
    shorter.tally.reset();
    band.setText(shorter);
    EXPECT_LT(band.naturalWidth(), natural);
    EXPECT_TRUE(band.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(band.accessibleName().contains(u"$12.50+"_s));
    // Drawn narrower than its line without fault.
    band.resize(80, 34);
    // grab() runs the paint code at once, so the narrow case is really drawn although the band is
    // never shown.
    EXPECT_FALSE(band.grab().isNull());
}

TEST_F(ScanFloatUiTest, CoachNoticeFadesOutOverItsLifeAndRestartsForANewLine)
{
    QWidget host;
    host.resize(300, 200);
    auto *notice = new QWidget(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    CoachNoticeMotion motion(notice);
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The first argument is when the line was shown and the second is the present time, so the age
    // here is 0 and the notice is fully opaque.
    motion.setShownAt(1000, 1000);
    EXPECT_NEAR(motion.opacity(), 1, 1e-6);
    // A line shown 1400 ms ago is near its end; one past 1500 ms is gone.
    motion.setShownAt(5000, 6400);
    // The age is 6400 - 5000 = 1400 of 1500 ms. The tolerance of 0.02 leaves 30 ms for real time
    // passing between the calls.
    EXPECT_NEAR(motion.progress(), 1400.0 / 1500, 0.02);
    EXPECT_LT(motion.opacity(), 0.5);
    // The last 100 ms run in real time, and the notice hides itself at the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->isHidden(); }, 1000));
    notice->show();
    // An age of 1600 ms is past the whole life, so the opacity is 0 at once.
    motion.setShownAt(9000, 10600);
    EXPECT_DOUBLE_EQ(motion.opacity(), 0);

    // The first place is taken at once, later ones glide; while dragging at once again.
    motion.moveTo(QRect(10, 10, 100, 30), false);
    EXPECT_EQ(notice->geometry(), QRect(10, 10, 100, 30));
    motion.moveTo(QRect(10, 100, 100, 30), false);
    // Right after the call the glide has not moved yet, so the notice is still at its first place.
    EXPECT_EQ(notice->geometry(), QRect(10, 10, 100, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->geometry() == QRect(10, 100, 100, 30); }, 1000));
    // The last argument says that a drag is going on; the notice then follows directly, because a
    // glide would trail behind the finger.
    motion.moveTo(QRect(10, 50, 100, 30), true);
    EXPECT_EQ(notice->geometry(), QRect(10, 50, 100, 30));
}

// The banner must follow the viewfinder's own geometry, both when it is placed and on a later
// resize. The inner block ends the viewfinder's life before the fixture takes down the page state
// it refers to.
TEST_F(ScanFloatUiTest, ActionCoachBannerFollowsTheViewfinder)
{
    buildPage(engine);
    {
        ScanViewfinder viewfinder(*state);
        viewfinder.resize(600, 500);
        viewfinder.show();
        viewfinder.rebuild();
        auto *banner = new ActionCoachBanner;
        banner->setText(u"Tilt the card to lose the glare"_s);
        placeActionCoach(banner, &viewfinder);
        // Placing the banner also makes it the viewfinder's child, which then owns it; the test
        // does not delete it.
        EXPECT_EQ(banner->parentWidget(), &viewfinder);
        EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Reads the viewfinder afresh on each call, so the same check works before and after the
        // resize.
        const auto expected = [&] {
            return actionCoachRect(QSizeF(viewfinder.size()), viewfinder.picture(), viewfinder.railTop().has_value(),
                viewfinder.guideBox(), QSizeF(banner->sizeHint()))
                .toRect();
        };
        EXPECT_EQ(banner->geometry(), expected());
        // The banner's box keeps 10 px free on both sides of the picture, hence 20 less.
        EXPECT_LE(banner->width(), viewfinder.picture().width() - 20);
        // A new viewfinder size moves it without a rebuild of the page.
        viewfinder.resize(420, 700);
        EXPECT_TRUE(QTest::qWaitFor([&] { return banner->geometry() == expected(); }, 1000));
        // Placing it again keeps one follower.
        placeActionCoach(banner, &viewfinder);
        // Two followers would both react to every resize, so a second placing must find the first
        // one. The search covers direct children only, where the follower hangs.
        EXPECT_EQ(banner->findChildren<QObject *>(u"action-coach-follower"_s, Qt::FindDirectChildrenOnly).size(), 1);
    }
}

// Drives the chip through the desktop layout's rebuild: absent at first, there with scanning, the
// preference and a rate, and gone again once scanning stops.
TEST_F(ScanFloatUiTest, DesktopPaceChipSitsOverTheViewportsBottomLeftCorner)
{
    buildPage(engine);
    const QString data = dir.path();
    state->cameraEnv.dataDir = data;
    auto *viewport = new QLabel(u"viewfinder"_s);
    {
        DesktopScannerLayout layout(*state, viewport);
        layout.resize(1200, 800);
        layout.show();
        EXPECT_TRUE(test::waitUntilLaidOut(layout));
        QWidget *camera = viewport->parentWidget();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->findChild<ScanPaceChip *>(u"pace-chip"_s), nullptr);

        // The preference is a single object for the whole process, so it is reset here and again
        // at the end to keep its value from leaking into other tests.
        PacePref::instance().resetForTest();
        PacePref::instance().set(true, data);
        state->autoScan = true;
        // 6 scans in 60000 ms of active time make 6.0 a minute.
        state->activeTime().activeMs = 60000;
        state->activeTime().scans = 6;
        layout.rebuild();
        // The parent is looked up again because a rebuild may put the viewport under another
        // widget.
        camera = viewport->parentWidget();
        auto *chip = camera->findChild<ScanPaceChip *>(u"pace-chip"_s);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->rateText(), u"6.0"_s);
        EXPECT_EQ(chip->x(), 10);
        EXPECT_EQ(chip->geometry().bottom() + 1, viewport->geometry().bottom() + 1 - 10);

        state->autoScan = false;
        layout.rebuild();
        // Deferred deletes wait for an event loop, which is not running here, so they are sent by
        // hand before the chip is looked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(viewport->parentWidget()->findChild<ScanPaceChip *>(u"pace-chip"_s), nullptr);
        PacePref::instance().resetForTest();
    }
}

// The ink's horizontal and vertical extent of a grab: (left, right, top, bottom); left > right when blank.
QRect inkOf(const QImage &image)
{
    // The start values lie outside the image on the opposite sides, so the first ink pixel sets
    // all four, and a blank image keeps left above right.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Ink is light text on a dark ground; the threshold leaves out the faintest edge
            // pixels. The extent is in image pixels, which match widget widths only at a device
            // pixel ratio of 1.
            if (qGray(image.pixel(x, y)) > 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Both corners are inclusive, so height() is bottom - top + 1.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The same long amount is tried at 210 and at 60 to show that the scale follows the width. The
// short one must keep scale 1 and leave free room on its right.
TEST_F(ScanFloatUiTest, SessionMoneyStaysOnOneLineLeftAlignedAndShrinksToFit)
{
    struct Case {
        QString text;
        int width;
        bool fits;
    };
    const Case cases[] = {
        {u"$5.00"_s, 210, true},
        {u"$123,456,789.00+"_s, 210, false},
        {u"$123,456,789.00+"_s, 60, false},
    };
    // Saving a picture does not create the folder, so it has to exist first.
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.width));
        QWidget root;
        // Fills the window with black, which inkOf needs to tell the text from its ground.
        root.setAutoFillBackground(true);
        QPalette dark = root.palette();
        dark.setColor(QPalette::Window, Qt::black);
        root.setPalette(dark);
        auto *column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 0, 0, 0);
        auto *money = new SessionMoney(c.text, &root);
        column->addWidget(money);
        root.setFixedWidth(c.width);
        root.show();
        EXPECT_TRUE(test::waitUntilLaidOut(root));
        // The column never grows for the text, and the line never breaks.
        EXPECT_EQ(money->width(), c.width);
        EXPECT_FALSE(money->wordWrap());
        EXPECT_EQ(money->text(), c.text);
        if (c.fits) {
            EXPECT_DOUBLE_EQ(money->scale(), 1.0);
        } else {
            // A shrunk line fills the column exactly: its natural width times the scale gives the
            // column's width, within half a pixel.
            EXPECT_NEAR(money->scale() * money->naturalWidth(), c.width, 0.5);
        }
        const QRect ink = inkOf(money->grab().toImage());
        // A blank grab has left above right and could slip through some of the checks below, so
        // the test stops here.
        ASSERT_LE(ink.left(), ink.right());
        EXPECT_LE(ink.left(), 4);
        EXPECT_LT(ink.right(), c.width);
        if (c.fits) {
            // At least 20 px free on the right, together with ink near the left edge, shows left
            // alignment and not centring.
            EXPECT_LT(ink.right(), c.width - 20);
        }
        // Drawn at its scale: a shrunk line is shorter, never taller than its full height.
        EXPECT_LE(ink.height(), QFontMetrics(money->font()).height() * money->scale() + 2);
        // Only the two cases at 210 are saved, one as "fits" and one as "shrunk". The case at 60
        // would have the name "shrunk" too and overwrite the other picture.
        if (c.width == 210)
            money->grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/session-money-"_s
                + (c.fits ? u"fits"_s : u"shrunk"_s) + u".png"_s);
    }
}

}  // namespace
}  // namespace tandrel
