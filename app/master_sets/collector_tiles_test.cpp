/*
 * Checks the count and lit state of a cell, the price text, the arithmetic of greying, the reuse
 * of greyed pictures and the fitting of a picture into a box, all without an art view. The first
 * two tests run tables of cases through one expectation. The others build small images and read
 * single pixels or cache keys back. QPixmapCache is shared by the whole process, so the test that
 * relies on it clears it first, and the drawing test passes an empty key to keep nothing there.
 */
#include "app/market/collector/collector_sources_fixture.h"
#include "app/master_sets/collector_tiles.h"

#include <QPainter>
#include <QPixmapCache>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace collector_testing;
using collector_tiles::_cellLight;
using collector_tiles::_money;
using collector_tiles::CellLight;

// The id and the key are the same for each unit built here, so the units of a cell differ only in
// label and picture.
CollectorUnit unitWith(const char *label, const char *img)
{
    return CollectorUnit {
        u"lorcana"_s, QString::fromLatin1(label), u"id"_s, {}, {}, row(label, "N", "S", "id", img), u"K"_s, {}};
}

// Units 0 and 2 look alike (the cell's picture); unit 1 is a version of its own.
CollectorCell threeUnitCell()
{
    CollectorCell cell;
    cell.code = u"TFC"_s;
    cell.number = u"7"_s;
    cell.image = u"https://img/7.png"_s;
    cell.units = {unitWith("Standard", ""), unitWith("Enchanted", "https://img/7e.png"), unitWith("Foil", "")};
    return cell;
}

TEST(CollectorTiles, CellLight)
{
    // Worked rows: counts {0, 2, 0} with 1 loose copy give 3 by number. By price, unit 1 with 5
    // copies ignores the 2 loose ones and stays at 5, while unit 2 takes them because it shares
    // unit 0's version.
    const CollectorCell cell = threeUnitCell();
    struct Case {
        std::vector<qint64> units;
        qint64 loose;
        qsizetype unit;
        bool byPrice;
        CellLight light;
    } cases[] = {
        // By number: every copy of the cell; lit unless missing.
        {{0, 0, 0}, 0, 0, false, {0, false}},
        {{0, 2, 0}, 1, 0, false, {3, true}},
        {{0, 0, 0}, 1, 0, false, {1, true}},
        // By price: the copies of the unit's version, loose ones with unit 0's version.
        {{0, 2, 0}, 0, 0, true, {0, false}},
        {{1, 0, 3}, 0, 2, true, {4, true}},
        {{0, 0, 0}, 2, 2, true, {2, true}},
        {{1, 0, 0}, 2, 1, true, {0, false}},
        {{0, 5, 0}, 2, 1, true, {5, true}},
        // A unit the cell does not have counts nothing; a short status counts what it has.
        {{4, 4, 4}, 1, 9, true, {0, false}},
        {{0}, 0, 2, true, {0, false}},
    };
    for (const Case &c : cases) {
        const CellStatus status {c.units, c.loose};
        // The message carries the case's inputs, since all rows fail on this same line.
        EXPECT_EQ(_cellLight(cell, status, c.unit, c.byPrice), c.light)
            << "unit " << c.unit << " byPrice " << c.byPrice << " loose " << c.loose;
    }
}

TEST(CollectorTiles, Money)
{
    // The double nearest 0.005 lies slightly above it, so two decimals round up to 0.01. The
    // 1234.5 row fixes that there is no thousands separator.
    const std::pair<std::optional<double>, QString> cases[] = {
        {std::nullopt, u"—"_s},
        {12.4, u"$12.40"_s},
        {0.005, u"$0.01"_s},
        {1234.5, u"$1234.50"_s},
        {std::numeric_limits<double>::quiet_NaN(), u"—"_s},
    };
    for (const auto &[price, text] : cases) {
        EXPECT_EQ(_money(price), text);
    }
}

TEST(CollectorTiles, GreyedKeepsLuminanceAndFadesOpacity)
{
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(200, 100, 50, 255));
    picture.setPixel(1, 0, qRgba(0, 255, 0, 100));
    const QImage grey = collector_tiles::greyed(picture);
    ASSERT_EQ(grey.size(), picture.size());
    const QRgb a = grey.pixel(0, 0);
    // 42.52 + 71.52 + 3.61 = 117.65, which rounds to 118.
    const int lum = int(std::lround(0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50));
    EXPECT_EQ(qRed(a), lum);
    EXPECT_EQ(qGreen(a), lum);
    EXPECT_EQ(qBlue(a), lum);
    EXPECT_EQ(qAlpha(a), 97);  // 255 × 0.38
    // A half-transparent pixel shows that the picture's own alpha is scaled, not replaced: 100 ×
    // 0.38 = 38.
    const QRgb b = grey.pixel(1, 0);
    EXPECT_EQ(qRed(b), 182);  // 0.7152 × 255
    EXPECT_EQ(qAlpha(b), 38);
    EXPECT_TRUE(collector_tiles::greyed(QImage()).isNull());
}

TEST(CollectorTiles, GreyedPicturesAreKeptUnderTheirName)
{
    // An entry left under the same names by an earlier test would be returned in place of the
    // pictures greyed here.
    QPixmapCache::clear();
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    const QPixmap first = collector_tiles::greyedPixmap(u"https://img/a.png@100"_s, red);
    QImage blue = red;
    blue.fill(qRgb(0, 0, 255));
    // The same name answers from the cache, whatever picture comes with it.
    EXPECT_EQ(collector_tiles::greyedPixmap(u"https://img/a.png@100"_s, blue).cacheKey(), first.cacheKey());
    // The two greys can be told apart because red and blue weigh differently: about 54 for full
    // red and 18 for full blue.
    EXPECT_NE(collector_tiles::greyedPixmap(u"https://img/b.png@100"_s, blue).toImage().pixel(0, 0),
        first.toImage().pixel(0, 0));
    // Without a name nothing is kept.
    EXPECT_NE(collector_tiles::greyedPixmap({}, red).cacheKey(), collector_tiles::greyedPixmap({}, red).cacheKey());
}

TEST(CollectorTiles, DrawPictureGreysOnlyWhenNotLit)
{
    QImage green(10, 10, QImage::Format_ARGB32);
    green.fill(qRgb(0, 200, 0));
    const auto drawn = [&](bool lit) {
        QImage canvas(20, 10, QImage::Format_ARGB32);
        // Over opaque black a translucent grey comes out as its luminance times its opacity, which
        // the last expectation relies on.
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        collector_tiles::drawPicture(p, QRectF(0, 0, 20, 10), green, TdArt::Fit::contain, lit, {});
        // The painter has to finish before the canvas it paints on is returned.
        p.end();
        return canvas;
    };
    const QImage lit = drawn(true);
    // The 10 × 10 picture covers x 5 to 15 of the 20 wide box, so x 10 lies inside it and x 1
    // outside.
    EXPECT_EQ(lit.pixel(10, 5), qRgb(0, 200, 0));
    EXPECT_EQ(lit.pixel(1, 5), qRgb(0, 0, 0));  // contain: the sides stay empty
    const QRgb grey = drawn(false).pixel(10, 5);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    // The exact value is about 54.4. The tolerance of 2 takes up the rounding of luminance, alpha
    // and blending.
    EXPECT_NEAR(qGreen(grey), 0.7152 * 200 * 0.38, 2);
}

}  // namespace
}  // namespace tandrel
