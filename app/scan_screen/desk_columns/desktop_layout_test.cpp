// The desktop scanner's columns: the layout a width gets, the column and panel sizes, the file's
// form and its damaged forms, and the binder card size.
#include "app/scan_screen/desk_columns/desktop_layout.h"

#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using desktop_wide::Layout;

TEST(DesktopLayoutTest, LayoutByPageWidth)
{
    struct Case {
        double width;
        Layout layout;
    };
    // Both limits are tried from each side. The fractional widths show that nothing is rounded
    // first: 1099.5 is not yet wide and 819.9 is still compact.
    const Case cases[] = {
        {1400, Layout::wide},
        {1100, Layout::wide},
        {1099.5, Layout::narrowDesktop},
        {1099, Layout::narrowDesktop},
        {820, Layout::narrowDesktop},
        {819.9, Layout::compact},
        {819, Layout::compact},
        {0, Layout::compact},
        {std::numeric_limits<double>::quiet_NaN(), Layout::compact},
        {std::numeric_limits<double>::infinity(), Layout::compact},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktop_wide::layoutFor(c.width), c.layout) << c.width;
}

TEST(DesktopLayoutTest, ColumnWidths)
{
    // No stored sizes at 1400: the left column's 280 is raised to 300, the list keeps 400, the camera
    // the rest less two 8 px grips.
    const ScanColumns usual;
    const ScanColumns::Widths w = usual.widths(1400);
    EXPECT_DOUBLE_EQ(w.left, 300);
    EXPECT_DOUBLE_EQ(w.right, 400);
    EXPECT_DOUBLE_EQ(1400 - w.left - w.right - 16, 684);

    // Stored sizes wider than the room left for the camera shrink in proportion.
    const ScanColumns::Widths scaled = ScanColumns(0.5, 0.4, std::nullopt, false).widths(1100);
    // At 1100 the columns ask for 550 and 440, 990 together, while 1100 - 320 leaves 780. Each is
    // multiplied by 780 / 990, giving about 433.3 and 346.7. The scale is a rounded quotient,
    // hence the tolerance.
    EXPECT_NEAR(scaled.left, 550 * 780.0 / 990, 1e-9);
    EXPECT_NEAR(scaled.right, 440 * 780.0 / 990, 1e-9);
    EXPECT_NEAR(scaled.left + scaled.right, 780, 1e-9);

    // Never below the minimums, even on a page too narrow for them (the row is then wider).
    const ScanColumns::Widths tight = ScanColumns(0.01, 0.01, std::nullopt, false).widths(600);
    // Both fractions ask for 6, raised to 220 and 280. Their sum of 500 exceeds the room of 280,
    // so they shrink to about 123 and 157 and are raised a second time.
    EXPECT_DOUBLE_EQ(tight.left, 220);
    EXPECT_DOUBLE_EQ(tight.right, 280);
    // The usual 300 and 400 do not fit in the room of 380 either and end at the same minimums.
    const ScanColumns::Widths squeezed = usual.widths(700);
    EXPECT_DOUBLE_EQ(squeezed.left, 220);
    EXPECT_DOUBLE_EQ(squeezed.right, 280);

    struct Alone {
        std::optional<double> left;
        double width, expected;
    };
    // Without the list only the camera's reserve limits the column: 0.9 of 1000 asks for 900 and
    // gets 1000 - 320 = 680. In the last row the cap is 400 - 320 = 80, below the minimum, and the
    // minimum wins.
    const Alone alone[] = {
        {std::nullopt, 1000, 300},
        {std::nullopt, 3000, 560},
        {0.5, 1000, 500},
        {0.9, 1000, 680},
        {0.05, 1000, 220},
        {0.5, 400, 220},
    };
    // A failure prints -1 for a column with no stored size.
    for (const Alone &a : alone)
        EXPECT_DOUBLE_EQ(ScanColumns(a.left, std::nullopt, std::nullopt, false).leftAlone(a.width), a.expected)
            << a.width << " " << a.left.value_or(-1);

    EXPECT_DOUBLE_EQ(desktop_wide::wideLeftWidth(2000), 400);
    // A fifth of the screen is 200, 600 and 800 in these three lines, so the first meets the lower
    // limit, the second passes unchanged and the third meets the upper one.
    EXPECT_DOUBLE_EQ(desktop_wide::wideMasterWidth(1000), 440);
    EXPECT_DOUBLE_EQ(desktop_wide::wideMasterWidth(3000), 600);
    EXPECT_DOUBLE_EQ(desktop_wide::wideMasterWidth(4000), 640);
}

TEST(DesktopLayoutTest, CameraColumnHeights)
{
    // The usual 0.3 asks for 90 and is raised to 150. The viewport below is what remains after the
    // panel and the 8 px grip: 300 - 150 - 8.
    EXPECT_DOUBLE_EQ(ScanColumns().detailHeight(300), 150);
    const desktop_wide::CameraColumn small = desktop_wide::cameraColumn(ScanColumns(), 300);
    EXPECT_DOUBLE_EQ(small.panel, 150);
    EXPECT_DOUBLE_EQ(small.viewport, 142);
    EXPECT_TRUE(small.rowGrip);

    struct Case {
        std::optional<double> detail;
        double height, panel;
    };
    // 0.9 of 1000 would be 900 but stops at 1000 - 220 = 780. In the last row 300 - 220 is only
    // 80, so both limits are 150 and the fraction no longer matters.
    const Case cases[] = {
        {std::nullopt, 1000, 300},
        {0.5, 1000, 500},
        {0.9, 1000, 780},
        {0.05, 1000, 150},
        {0.9, 300, 150},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ScanColumns(std::nullopt, std::nullopt, c.detail, false).detailHeight(c.height), c.panel)
            << c.height << " " << c.detail.value_or(-1);

    // Folded: a 34 px bar, no row grip, the viewport takes the rest.
    const desktop_wide::CameraColumn folded = desktop_wide::cameraColumn(ScanColumns().withDetailHidden(true), 700);
    EXPECT_DOUBLE_EQ(folded.panel, 34);
    EXPECT_DOUBLE_EQ(folded.viewport, 666);
    EXPECT_FALSE(folded.rowGrip);

    // The raw results are 0.4, -0.1 and 1.2; the last two are brought to the nearest limit.
    EXPECT_DOUBLE_EQ(desktop_wide::detailAfterDrag(300, -100, 1000), 0.4);
    EXPECT_DOUBLE_EQ(desktop_wide::detailAfterDrag(300, 400, 1000), 0.05);
    EXPECT_DOUBLE_EQ(desktop_wide::detailAfterDrag(300, -900, 1000), 0.95);
}

TEST(DesktopLayoutTest, FileFormAndDamagedFiles)
{
    const test::TempDir dir;
    const QString file = desktop_wide::scanColumnsFile(dir.path());
    EXPECT_EQ(file, dir.path() + u"/carddata/scan_columns.json"_s);

    // Missing folder: made on write; the four keys in order, compact.
    ASSERT_TRUE(desktop_wide::writeScanColumns(dir.path(), ScanColumns(0.25, std::nullopt, 0.4, true)));
    // The text is compared whole, so key order, the absence of spaces and the null for an unset
    // size are all part of the file's form.
    EXPECT_EQ(test::readAll(file), R"({"left":0.25,"right":null,"detail":0.4,"detailHidden":true})");
    EXPECT_EQ(desktop_wide::readScanColumns(dir.path()), ScanColumns(0.25, std::nullopt, 0.4, true));
    EXPECT_FALSE(QFile::exists(file + u".tmp"_s));

    struct Damaged {
        const char *text;
        ScanColumns expected;
    };
    // Each value is judged alone: in the second row 0.999 is kept although its neighbours are
    // refused. A number or a string for the fold counts as not folded. The rows from the array on
    // hold no usable object, so they give the usual sizes.
    const Damaged damaged[] = {
        {R"({"left":1.2,"right":"0.3","detail":0,"detailHidden":"true"})", {}},
        {R"({"left":-0.2,"right":1,"detail":0.999,"detailHidden":1})", {std::nullopt, std::nullopt, 0.999, false}},
        {R"({"right":0.3})", {std::nullopt, 0.3, std::nullopt, false}},
        {R"([0.2,0.3])", {}},
        {R"("left")", {}},
        {R"({"left":0.2,)", {}},
        {"", {}},
        {"\xff\xfe{}", {}},
    };
    for (const Damaged &d : damaged) {
        // An assertion, since after a failed write the read would see the previous row's text.
        ASSERT_TRUE(test::writeAll(file, d.text));
        EXPECT_EQ(desktop_wide::readScanColumns(dir.path()), d.expected) << d.text;
    }
    // The damaged first form written back holds the usual sizes.
    ASSERT_TRUE(test::writeAll(file, R"({"left":1.2,"right":"0.3","detail":0,"detailHidden":"true"})"));
    ASSERT_TRUE(desktop_wide::writeScanColumns(dir.path(), desktop_wide::readScanColumns(dir.path())));
    EXPECT_EQ(test::readAll(file), R"({"left":null,"right":null,"detail":null,"detailHidden":false})");

    QFile::remove(file);
    EXPECT_EQ(desktop_wide::readScanColumns(dir.path()), ScanColumns());
    // An empty data folder stands for "not known yet": reading gives the usual sizes and writing
    // refuses, so no path is formed from it.
    EXPECT_EQ(desktop_wide::readScanColumns(QString()), ScanColumns());
    EXPECT_FALSE(desktop_wide::writeScanColumns(QString(), ScanColumns()));

    // A write that cannot land reports so and leaves the old file.
    ASSERT_TRUE(desktop_wide::writeScanColumns(dir.path(), ScanColumns(0.3, 0.3, 0.3, false)));
    // A folder now occupies the .tmp path next to the file, and the inner one keeps it from being
    // empty, so the write cannot put its temporary file there.
    QDir().mkpath(file + u".tmp/x"_s);
    EXPECT_FALSE(desktop_wide::writeScanColumns(dir.path(), ScanColumns()));
    // The sizes from the earlier successful write are still read back.
    EXPECT_EQ(desktop_wide::readScanColumns(dir.path()), ScanColumns(0.3, 0.3, 0.3, false));
}

TEST(DesktopLayoutTest, BinderCardSize)
{
    const test::TempDir dir;
    const QString file = desktop_wide::_cardSizeFile(dir.path());
    EXPECT_EQ(file, dir.path() + u"/carddata/binder_card_size.txt"_s);
    // The size is one value for the whole process, so the test sets its own start instead of
    // relying on what ran before.
    desktop_wide::setBinderCardSize(1);
    // No file exists yet, so the read keeps the 1.
    desktop_wide::readBinderCardSize(dir.path());
    EXPECT_EQ(desktop_wide::binderCardSize(), 1);
    ASSERT_TRUE(QDir().mkpath(dir.file(u"carddata"_s)));

    struct Case {
        const char *text;
        int size;
    };
    // The rows run in order and build on each other. The second sets 0, the five refused texts
    // after it must leave that 0 in place, and the last shows that a good text still changes it.
    // "3" and "-1" are numbers and fail on range; "1.5", "x" and the empty text fail to parse.
    const Case cases[] = {{"2", 2}, {" 0\n", 0}, {"3", 0}, {"-1", 0}, {"1.5", 0}, {"x", 0}, {"", 0}, {"1", 1}};
    for (const Case &c : cases) {
        ASSERT_TRUE(test::writeAll(file, c.text));
        desktop_wide::readBinderCardSize(dir.path());
        EXPECT_EQ(desktop_wide::binderCardSize(), c.size) << c.text;
    }
    desktop_wide::setBinderCardSize(2);
    ASSERT_TRUE(desktop_wide::writeBinderCardSize(dir.path()));
    EXPECT_EQ(test::readAll(file), "2");
    // Out of range, so the 2 set above stays.
    desktop_wide::setBinderCardSize(7);
    EXPECT_EQ(desktop_wide::binderCardSize(), 2);
    // Puts back the initial size for the tests that run after this one in the same process.
    desktop_wide::setBinderCardSize(1);
}

}  // namespace
}  // namespace tandrel
