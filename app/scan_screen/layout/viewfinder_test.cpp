// The viewfinder's geometry, its notices and the clue progress.
#include "app/camera/device/cam_zoom.h"
#include "app/scan_screen/controls/progress_bar.h"
#include "app/scan_screen/layout/viewfinder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The lift is 10.5% of the fitted height, not of the viewport: 600 gives 63, 500 gives 52.5 and
// 300 gives 31.5. Where the picture fills the height, its top is therefore negative.
TEST(Viewfinder, PreviewRectFitsAndLiftsThePicture)
{
    struct Case {
        QSizeF viewport;
        double ratio;
        QRectF expected;
    };
    const Case cases[] = {
        {{800, 600}, 0.75, QRectF(0, -63, 800, 600)},
        {{1000, 500}, 0.75, QRectF(500 - 1000.0 / 3, -52.5, 2000.0 / 3, 500)},
        {{400, 800}, 0.75, QRectF(0, 250 - 31.5, 400, 300)},
        // Missing numbers: the whole viewport.
        {{800, 600}, 0, QRectF(0, 0, 800, 600)},
        {{800, 600}, -1, QRectF(0, 0, 800, 600)},
        {{0, 600}, 0.75, QRectF(0, 0, 0, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.viewport.width()) + "x" + std::to_string(c.viewport.height()));
        const QRectF r = previewRect(c.viewport, c.ratio);
        EXPECT_NEAR(r.left(), c.expected.left(), 1e-9);
        EXPECT_NEAR(r.top(), c.expected.top(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
}

// The boundary is tried from both sides, in height (215 and 216) and in the picture's width (548
// and 549 at its 95% mark).
TEST(Viewfinder, ZoomRailShowsFromItsLeastViewportAndBesideThePicture)
{
    // The pixel numbers below hold for five stops: the rail is then 172 high, and 172 + 44 = 216.
    // Another count of stops would make them meaningless, so the test ends here.
    ASSERT_EQ(cam_zoom::settings().zoomStops.size(), 5u);
    EXPECT_EQ(kZoomRailMinViewport(), 216);
    const QRectF narrow(100, 0, 300, 200);
    EXPECT_FALSE(zoomRailTop({600, 215}, narrow));
    EXPECT_EQ(zoomRailTop({600, 216}, narrow), 22.0);
    EXPECT_EQ(zoomRailTop({600, 600}, narrow), (600.0 - 172) / 2);
    // The rail's left edge must lie 6 px right of the picture's 95% mark: 600 - 46 = 554.
    EXPECT_TRUE(zoomRailTop({600, 600}, QRectF(0, 0, 548.0 / 0.95, 400)));
    // 549 + 6 = 555, one pixel beyond the 554 where the rail's claim begins.
    EXPECT_FALSE(zoomRailTop({600, 600}, QRectF(0, 0, 549.0 / 0.95, 400)));
    // A full-width picture leaves no room; the banner then takes the picture's width - 20.
    const QRectF wide = previewRect({800, 600}, 0.75);
    // The picture is 800 wide: 0.95 * 800 + 6 = 766, past 800 - 46 = 754.
    EXPECT_FALSE(zoomRailTop({800, 600}, wide));
    EXPECT_EQ(actionCoachSpan(800, wide, false), std::make_pair(10.0, 780.0));
    // Left 100 + 10; width 300 - 20 - 46 = 234.
    EXPECT_EQ(actionCoachSpan(800, narrow, true), std::make_pair(110.0, 234.0));
    // 10 - 20 - 46 is negative, so the width is clamped to 0.
    EXPECT_EQ(actionCoachSpan(800, QRectF(0, 0, 10, 10), true), std::make_pair(10.0, 0.0));
}

TEST(Viewfinder, ContentBeforeAndAfterThePicture)
{
    EXPECT_EQ(viewportContent(std::nullopt, std::nullopt).kind, ViewportContent::Kind::starting);
    // An empty error text counts as no error.
    EXPECT_EQ(viewportContent(std::nullopt, u""_s).kind, ViewportContent::Kind::starting);
    const ViewportContent failed = viewportContent(std::nullopt, u"Camera failed to open: busy"_s);
    EXPECT_EQ(failed.kind, ViewportContent::Kind::failed);
    EXPECT_EQ(failed.error, u"Camera failed to open: busy"_s);
    // A known aspect wins over an error that is still set.
    EXPECT_EQ(viewportContent(0.5625, u"old error"_s).kind, ViewportContent::Kind::picture);
    EXPECT_EQ(viewfinder_text::starting(), u"Starting the camera…"_s);
}

// Builds a clue sighted once at the given time, or not sighted when there is none; the other
// fields keep their defaults.
EvidenceClue clue(bool committed, std::optional<qint64> seenAt)
{
    EvidenceClue c;
    c.committed = committed;
    if (seenAt) {
        c.sightings = 1;
        c.firstSeen = c.lastSeen = *seenAt;
    }
    return c;
}

TEST(ScanProgress, FillCountsCommittedTwiceAndLitOnce)
{
    const qint64 now = 100'000;
    // No clues gives 0 rather than a division by zero.
    EXPECT_EQ(scanProgressFill({}, now), 0);
    // One committed (never sighted lately), two lit, one stale, one grey.
    const std::vector<EvidenceClue> five {clue(true, std::nullopt), clue(false, now - 100), clue(false, now - 2200),
        clue(false, now - 2201), clue(false, std::nullopt)};
    // The committed clue gives 2 and the two lit ones 1 each, out of 2 * 5 possible: 4 / 10. A
    // sighting 2200 ms old still counts as lit, one of 2201 ms doesn't.
    EXPECT_DOUBLE_EQ(scanProgressFill(five, now), 0.4);
    // A committed clue keeps its full weight however old its sighting is, here 50 s.
    EXPECT_DOUBLE_EQ(scanProgressFill({clue(true, std::nullopt), clue(true, now - 50'000)}, now), 1.0);
}

// Amber sits at a fill of 0.5, so 0.4 lies 0.4 / 0.5 = 80% along the first leg. Fills outside 0 to
// 1 take the colour of the nearer end.
TEST(ScanProgress, ColourRunsGreyAmberGreen)
{
    const QColor grey = QColor::fromRgba(kScanGrey);
    const QColor amber = QColor::fromRgba(kScanAmber);
    const QColor at = scanProgressColor(0.4);
    // 80% of the way from grey to amber.
    EXPECT_NEAR(at.redF(), grey.redF() + 0.8 * (amber.redF() - grey.redF()), 1e-3);
    EXPECT_NEAR(at.blueF(), grey.blueF() + 0.8 * (amber.blueF() - grey.blueF()), 1e-3);
    EXPECT_EQ(scanProgressColor(-1).rgba(), kScanGrey);
    EXPECT_EQ(scanProgressColor(0.5).rgba(), kScanAmber);
    EXPECT_EQ(scanProgressColor(1).rgba(), kScanGreen);
    EXPECT_EQ(scanProgressColor(3).rgba(), kScanGreen);
}

// The left edge runs linearly over 1240 px, from -240 to the full width, so halfway it stands at
// -240 + 620 = 380.
TEST(ScanProgress, SweepSegmentEntersAndLeavesBeyondTheEdges)
{
    EXPECT_DOUBLE_EQ(sweepSegmentLeft(1000, 0), -240);
    EXPECT_DOUBLE_EQ(sweepSegmentLeft(1000, 1), 1000);
    EXPECT_DOUBLE_EQ(sweepSegmentLeft(1000, 0.5), 380);
}

}  // namespace
}  // namespace tandrel
