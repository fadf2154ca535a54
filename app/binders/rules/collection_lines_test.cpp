// The list signature, the cover's newest pictures, the grid's columns and the headline's fitting.
#include "app/binders/rules/collection_lines.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Only the id, add time and picture vary, the three things these tests look at.
std::shared_ptr<BinderEntry> rowAt(const QString &id, qint64 addedAt, std::optional<QString> img)
{
    BinderEntryInit init;
    init.addedAt = addedAt;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"binder"_s, std::move(img), std::nullopt),
        u"mtg"_s, 1.0, init);
}

TEST(CollectionLines, TheSignatureMovesWithEveryChangeTheListShows)
{
    auto a = std::make_shared<Binder>(u"a"_s, u"Alpha"_s);
    auto b = std::make_shared<Binder>(u"b"_s, u"Beta"_s);
    const quint64 base = collection_lines::listSig({a, b});
    // The same binders must give the same value again, or every comparison below would pass for no
    // reason.
    EXPECT_EQ(collection_lines::listSig({a, b}), base);
    EXPECT_NE(collection_lines::listSig({b, a}), base) << "moved";
    EXPECT_NE(collection_lines::listSig({a}), base) << "removed";
    b->setName(u"Gamma"_s);
    const quint64 renamed = collection_lines::listSig({a, b});
    EXPECT_NE(renamed, base);
    ASSERT_TRUE(b->add(rowAt(u"x"_s, 5, std::nullopt)));
    // Compared with the value after the rename, not with `base`, so that the added row alone has
    // to move the signature.
    EXPECT_NE(collection_lines::listSig({a, b}), renamed) << "edited";
}

TEST(CollectionLines, TheCoverShowsTheNewestThreeRowsThatHaveAPicture)
{
    // By time the rows run 2, 3, 4, 5, 1. Row 2 is the newest but has no picture, so it is passed
    // over without using up one of the three places, and row 1 comes too late.
    Binder binder(u"b"_s, u"B"_s,
        Binder::Rows {rowAt(u"1"_s, 10, u"u1"_s), rowAt(u"2"_s, 50, std::nullopt), rowAt(u"3"_s, 40, u"u3"_s),
            rowAt(u"4"_s, 30, u"u4"_s), rowAt(u"5"_s, 20, u"u5"_s)});
    EXPECT_EQ(collection_lines::coverImages(binder), (QStringList {u"u3"_s, u"u4"_s, u"u5"_s}));
    Binder bare(u"c"_s, u"C"_s, Binder::Rows {rowAt(u"1"_s, 10, std::nullopt)});
    EXPECT_TRUE(collection_lines::coverImages(bare).isEmpty());
    // Equal times keep the binder's order.
    EXPECT_EQ(BinderSortLabel::compareNewest(*rowAt(u"a"_s, 5, {}), *rowAt(u"b"_s, 5, {})), 0);
    EXPECT_LT(BinderSortLabel::compareNewest(*rowAt(u"a"_s, 6, {}), *rowAt(u"b"_s, 5, {})), 0);
}

TEST(CollectionLines, ColumnsGrowByAtLeastOnePerSizeStep)
{
    const struct {
        double width;
        int sizes[3];
    } cases[] = {{500, {3, 4, 5}}, {1000, {5, 7, 9}}, {0, {4, 4, 4}}, {-3, {4, 4, 4}}, {100, {3, 4, 5}}};
    for (const auto &c : cases) {
        for (int size = 0; size < 3; ++size) {
            EXPECT_EQ(collection_lines::columnsFor(c.width, size), c.sizes[size]) << c.width << " size " << size;
        }
    }
}

TEST(CollectionLines, TheHeadlineShrinksInAtMostEightStepsAndNeverToNothing)
{
    int calls = 0;
    const auto text300 = [&calls](double scale) {
        ++calls;
        return 300.0 * scale;
    };
    EXPECT_EQ(collection_lines::fitScale(400, text300), 1.0);
    // The first step gives 150 / 300 = 0.5 and a text 150 wide, one less than the room; the small
    // tolerance below allows for rounding.
    const double fitted = collection_lines::fitScale(151, text300);
    EXPECT_LE(300.0 * fitted, 150.0 + 1e-9);
    calls = 0;
    // A measure that never shrinks enough stops after eight steps.
    collection_lines::fitScale(100, [&calls](double scale) {
        // The text stays above 101 at any positive scale and so never gets down to 99.
        ++calls;
        return 101.0 + scale;
    });
    // One measurement at full size and one after each of the eight steps.
    EXPECT_EQ(calls, 9);
    // Shrinking toward nothing stops at the smallest scale.
    EXPECT_EQ(collection_lines::fitScale(100, [](double) { return 500.0; }), 0.05);
    for (double w :
        {0.5, 1.0, 0.0, -4.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(collection_lines::fitScale(w, text300), 1.0) << w;
    }
    // Here the limit wins over fitting: the text is still 15 wide at 0.05, far more than 1.5.
    EXPECT_GE(collection_lines::fitScale(1.5, text300), 0.05);
}

}  // namespace
}  // namespace tandrel
