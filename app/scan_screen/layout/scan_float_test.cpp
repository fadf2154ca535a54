// The floating pieces' rules: the slot table and lift, the value band's texts and width, the pace
// chip's conditions and the coach notice's obstacles.
#include "app/scan_screen/layout/scan_float.h"

#include "app/camera/device/cam_zoom.h"
#include "app/model/card/model.h"
#include "app/readers/vision/frame_rect.h"
#include "app/scan_screen/layout/viewfinder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Builds a row for the price cases. With `fetched` true an empty price means the lookup found
// none; with false nothing is stored and the row counts as pending.
ScanEntry row(std::optional<double> price, int qty, bool fetched = true)
{
    ScanEntry e(CardResult(u"Card"_s, u"lea"_s, u"Alpha"_s, u"1"_s, u"card"_s, {}, u"mtg:1"_s, std::nullopt,
                    std::nullopt, {u"nonfoil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    if (fetched)
        e.prices.insert(u"usd"_s, price);
    e.priceFetched = fetched;
    return e;
}

// In a 400 x 300 layer a 100 x 40 view at the bottom right has x = 400 - 10 - 100 = 290 and y =
// 300 - 10 - 40 = 250; a lift of 44 takes y to 206. The top slots ignore the lift.
TEST(ScanFloatTest, SlotsAlignInsideTheirInsetsAndLiftWithTheDrawer)
{
    const QSizeF layer(400, 300);
    const QSizeF view(100, 40);
    struct Case {
        ScanFloat slot;
        double lift;
        QRectF at;
    };
    const Case cases[] = {
        {ScanFloat::value, 0, {150, 0, 100, 40}},
        {ScanFloat::value, 120, {150, 0, 100, 40}},  // does not lift
        {ScanFloat::pace, 0, {10, 250, 100, 40}},
        {ScanFloat::pace, 126, {10, 124, 100, 40}},
        {ScanFloat::controls, 0, {290, 250, 100, 40}},
        {ScanFloat::controls, 44, {290, 206, 100, 40}},
        {ScanFloat::stage, 126, {10, 10, 100, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.slot));
        SCOPED_TRACE(c.lift);
        EXPECT_EQ(scanFloatRect(scanFloatSlot(c.slot), layer, view, c.lift), c.at);
    }
    // Painting order is the table's order.
    const auto &table = scanFloatSlots();
    // scanFloatSlot indexes the table by the enum value, so this also guards that lookup.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(int(table[i].slot), int(i));
}

// 400 - 20 = 380, and 12 - 20 is held at 0. A side that is zero or negative gives no limit at all,
// which is not the same as a limit of 0.
TEST(ScanFloatTest, ValueBandWidthIsUnboundedWithoutASize)
{
    EXPECT_EQ(scanValueMaxWidth({400, 300}), 380);
    EXPECT_EQ(scanValueMaxWidth({12, 300}), 0);
    EXPECT_EQ(scanValueMaxWidth({0, 0}), std::nullopt);
    EXPECT_EQ(scanValueMaxWidth({400, 0}), std::nullopt);
    EXPECT_EQ(scanValueMaxWidth({-5, 300}), std::nullopt);
}

TEST(ScanFloatTest, ValueBandTexts)
{
    struct Case {
        const char *name;
        QList<ScanEntry> rows;
        bool tray;
        QString headline, count;
        std::optional<QString> tally;
    };
    // Quantities multiply the price, 3 * 2.50 + 1.00 = 8.50. The headline gets a plus when only
    // some cards are priced and a dash when none is. In the mixed case 1 + 2 = 3 cards are
    // unpriced, and the 2 unfetched ones among them are also pending.
    const Case cases[] = {
        {"empty", {}, false, u"$0.00"_s, u"0 cards"_s, std::nullopt},
        {"one priced", {row(2.5, 1)}, false, u"$2.50"_s, u"1 card"_s, std::nullopt},
        {"quantities count", {row(2.5, 3), row(1, 1)}, false, u"$8.50"_s, u"4 cards"_s, std::nullopt},
        {"all unpriced", {row(std::nullopt, 2)}, false, u"—"_s, u"2 cards"_s, u"no price on file"_s},
        {"some unpriced, some pending", {row(1, 1), row(std::nullopt, 1), row(std::nullopt, 2, false)}, false,
            u"$1.00+"_s, u"4 cards"_s, u"3 unpriced · 2 pending"_s},
        {"tray: no tally", {row(std::nullopt, 2)}, true, u"—"_s, u"2 cards"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ValueBandText text = valueBandText(valueFigures(c.rows), u"Magic"_s, c.tray);
        EXPECT_EQ(text.kicker, c.tray ? u"TRAY"_s : u"SESSION VALUE"_s);
        EXPECT_EQ(text.headline, c.headline);
        EXPECT_EQ(text.count, c.count);
        EXPECT_EQ(text.game, u"Magic"_s);
        EXPECT_EQ(text.tally, c.tally);
    }
}

// Takes away one condition at a time; each alone is enough to drop the rate. The text keeps one
// decimal even for a whole number.
TEST(ScanFloatTest, PaceChipNeedsScanningThePreferenceAndARate)
{
    EXPECT_EQ(floatPaceRate(true, true, 12.34), 12.34);
    EXPECT_EQ(floatPaceRate(false, true, 12.34), std::nullopt);
    EXPECT_EQ(floatPaceRate(true, false, 12.34), std::nullopt);
    EXPECT_EQ(floatPaceRate(true, true, std::nullopt), std::nullopt);
    EXPECT_EQ(paceChipRate(12.34), u"12.3"_s);
    EXPECT_EQ(paceChipRate(7), u"7.0"_s);
}

// Left and width scale with the picture's width, top and height with its height, and the origin is
// added: 100 + 0.1 * 400 = 140 and -50 + 0.5 * 300 = 100.
TEST(ScanFloatTest, NoticeCropMapsTheAimBoxIntoThePicture)
{
    const FrameRect aim {0.1, 0.5, 0.8, 0.25};
    EXPECT_EQ(noticeCrop(aim, QRectF(100, -50, 400, 300), {600, 200}), QRectF(140, 100, 320, 75));
    // No picture yet: the whole viewfinder.
    EXPECT_EQ(noticeCrop(aim, std::nullopt, {600, 200}), QRectF(60, 100, 480, 50));
}

TEST(ScanFloatTest, NoticeKeepsClearOfTheRailOnlyWhileItShows)
{
    // A 400 x 500 viewfinder, a narrow picture: the rail fits beside it.
    NoticeInputs in;
    in.viewfinder = {400, 500};
    in.picture = QRectF(100, 50, 200, 240);
    // An empty crop, and controls and panel left unset, leave the rail as the only possible
    // obstacle.
    in.crop = QRectF(0, 0, 0, 0);
    in.noticeHeight = 40;
    const std::optional<double> rail = zoomRailTop(in.viewfinder, *in.picture);
    // Without a rail the two slots below would be the same case, and the comparison would prove
    // nothing.
    ASSERT_TRUE(rail);
    // Without a picture the rail is no obstacle.
    NoticeInputs bare = in;
    bare.picture.reset();
    const scan_overlay::ScanNoticeSlot withRail = coachNoticeSlot(in);
    const scan_overlay::ScanNoticeSlot noRail = coachNoticeSlot(bare);
    // The expected slots come from scanNoticeSlot itself, so the test checks which obstacles are
    // handed over and not the slot arithmetic.
    EXPECT_EQ(withRail.width,
        scan_overlay::scanNoticeSlot(
            {}, {in.crop}, {}, rail, in.viewfinder, 0, 40, cam_zoom::kZoomRailClaim, cam_zoom::kZoomRailH())
            .width);
    EXPECT_EQ(noRail.width,
        scan_overlay::scanNoticeSlot(
            {}, {in.crop}, {}, std::nullopt, in.viewfinder, 0, 40, cam_zoom::kZoomRailClaim, cam_zoom::kZoomRailH())
            .width);
    EXPECT_GT(noRail.width, 0);
}

// The expected slot is computed with an empty panel size, so it matches only if the yielding panel
// is dropped before the search.
TEST(ScanFloatTest, AYieldingPanelIsNoObstacle)
{
    NoticeInputs in;
    in.viewfinder = {300, 400};
    in.controls = {280, 60};
    in.panel = {260, 34};
    in.lift = 320;  // the drawer lifts the controls up to the panel
    in.noticeHeight = 30;
    // Makes sure these sizes really bring about the yield; otherwise the panel would rightly be an
    // obstacle and the comparison below would not apply.
    ASSERT_TRUE(scan_overlay::scanPanelYields(in.controls, in.panel, in.viewfinder, in.lift));
    const scan_overlay::ScanNoticeSlot slot = coachNoticeSlot(in);
    const scan_overlay::ScanNoticeSlot expected = scan_overlay::scanNoticeSlot(in.controls, {QRectF()}, QSizeF(),
        std::nullopt, in.viewfinder, in.lift, 30, cam_zoom::kZoomRailClaim, cam_zoom::kZoomRailH());
    EXPECT_EQ(slot.width, expected.width);
    EXPECT_EQ(slot.bottom, expected.bottom);
}

// The button uses its own short wording, "Etched", where finishLabelOf says "Etched foil". A given
// label wins over the finish code, and an unknown code reads "Non-foil".
TEST(ScanFloatTest, FinishButtonLabels)
{
    EXPECT_EQ(finishButtonLabel(u"etched"_s, std::nullopt), u"Etched"_s);
    EXPECT_EQ(finishLabelOf(u"etched"_s), u"Etched foil"_s);
    EXPECT_EQ(finishButtonLabel(u"foil"_s, std::nullopt), u"Foil"_s);
    EXPECT_EQ(finishButtonLabel(u"nonfoil"_s, std::nullopt), u"Non-foil"_s);
    EXPECT_EQ(finishButtonLabel(u"odd"_s, std::nullopt), u"Non-foil"_s);
    EXPECT_EQ(finishButtonLabel(u"foil"_s, u"Rainbow foil"_s), u"Rainbow foil"_s);
    EXPECT_TRUE(finishButtonHighlighted(u"etched"_s));
    EXPECT_FALSE(finishButtonHighlighted(u"nonfoil"_s));
    EXPECT_EQ(finishButtonSpoken(u"Foil"_s), u"Finish: Foil. Tap to change."_s);
}

// Without the rail the box is 580 wide, so a banner of 200 starts (580 - 200) / 2 = 190 in. With
// the rail the offset of 167 means a box of 200 + 2 * 167 = 534. A banner that wants 2000 is cut
// to 580.
TEST(ScanFloatTest, ActionCoachBannerCentresInThePictureBox)
{
    const QSizeF viewport(800, 600);
    const QRectF picture(100, -50, 600, 700);
    const QRectF guide(200, 250, 400, 300);
    // The box: 110 .. 110 + 580, less the rail's claim when it shows; the guide's top is both the
    // anchor and the floor, so the banner sits 46 px into the guide box.
    EXPECT_EQ(actionCoachRect(viewport, picture, false, guide, {200, 40}), QRectF(110 + 190, 296, 200, 40));
    EXPECT_EQ(actionCoachRect(viewport, picture, true, guide, {200, 40}), QRectF(110 + 167, 296, 200, 40));
    // A long line takes the whole box.
    EXPECT_EQ(actionCoachRect(viewport, picture, false, guide, {2000, 40}), QRectF(110, 296, 580, 40));
}

}  // namespace
}  // namespace tandrel
