/*
 * Checks the year window from a table of set kinds, each with years that must fit and years that
 * must not, then the promo name test on its own. A last test covers the word-mask similarity of
 * ocr_mask, which has no part in the year code. The cases are plain calls without fixtures or
 * shared state, so their order does not matter.
 */
#include "app/model/layouts/ocr_mask.h"
#include "app/readers/lines/year_window.h"

#include <QList>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(YearWindowTest, FitsBySetKind)
{
    const struct {
        std::optional<QString> set;
        double setYear;
        double slack;
        QList<int> fit;
        QList<int> miss;
    } cases[] = {
        {std::nullopt, 2004, 1, {2003, 2004, 2005}, {2002, 2006}}, {u"Base"_s, 2004, 1, {2003, 2005}, {2002, 2006}},
        {u"SM Black Star Promos"_s, 2016, 1, {2015, 2018, 2021}, {2014, 2022}},
        {u"Nintendo Promotional Cards"_s, 2010, 1, {2009, 2030, 2049}, {2008}},  // promo by name: no end
        {u"30th Celebration: Classic Collection"_s, 2021, 1, {1996, 2010, 2022}, {1995, 2023}},
        {u"Neo Destiny"_s, 2002, 1, {2000, 2003}, {1999, 2004}}, {u"ARA"_s, 2023, 1, {2022}, {2021, 2023, 2024}},
        {u"Base"_s, 2004, 0.5, {2004}, {2003, 2005}},  // a fractional slack
        {u" SM Black Star Promos"_s, 2016, 1, {2030}, {2014}},  // not the table row; a promo by name
    };
    // The trace names the set on a failure, since the year alone would not tell which case broke.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set.value_or(u"(none)"_s).toStdString());
        for (const int year : c.fit) {
            EXPECT_TRUE(year_window::yearFits(year, c.setYear, c.set, c.slack)) << year;
        }
        for (const int year : c.miss) {
            EXPECT_FALSE(year_window::yearFits(year, c.setYear, c.set, c.slack)) << year;
        }
    }
    // Leaves out name and slack: the defaults are no set and a slack of 1, so one year off still
    // fits.
    EXPECT_TRUE(year_window::yearFits(2004, 2003));
}

TEST(YearWindowTest, PromoSeries)
{
    EXPECT_FALSE(year_window::isPromoSeries(std::nullopt));
    EXPECT_TRUE(year_window::isPromoSeries(u"XY Black Star Promos"_s));
    EXPECT_TRUE(year_window::isPromoSeries(u"  Wizards PROMO  "_s));
    EXPECT_TRUE(year_window::isPromoSeries(u"Promotion Pack"_s));
    EXPECT_FALSE(year_window::isPromoSeries(u"Promotions"_s));
    EXPECT_FALSE(year_window::isPromoSeries(u"Base"_s));
}

TEST(OcrMaskTest, JaccardOfWordMasks)
{
    const ClueMask none;
    const ClueMask high {0x80000000U, 0};
    const ClueMask low {0, 0xFFULL};
    const ClueMask both {0x80000000U, 0x0FULL};
    // Two empty masks have an empty union; the expected result is 0 rather than a division by
    // zero.
    EXPECT_EQ(ocr_mask::jaccard(none, none), 0.0);
    EXPECT_EQ(ocr_mask::jaccard(low, low), 1.0);
    EXPECT_EQ(ocr_mask::jaccard(high, low), 0.0);
    EXPECT_EQ(ocr_mask::jaccard(both, low), 4.0 / 9.0);  // bits 0-3 shared; bit 95 and 0-7 united
    // 32 bits of the first word and 64 of the second.
    EXPECT_EQ(ocr_mask::_popcount(ClueMask {0xFFFFFFFFU, ~0ULL}), 96);
}

}  // namespace
}  // namespace tandrel
