/*
 * Checks how a set's cells, paired with the copies owned of each, become a sorted view, a missing
 * cost, tell-apart words and a shareable list, and when a set builds its cells at all. Most tests
 * put cells in memory, make a standing straight from a list of copy counts and compare exact
 * results, so no binder takes part. Counts and cells pair up by position and have to be listed in
 * the same order. The last test goes the whole way instead: it fills the world's binders, makes a
 * book of them and lets the set work out its own progress.
 */
#include "app/market/collector/collector_sources_fixture.h"
#include "app/market/collector/collector_standing.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace collector_testing;
using collector_data::collectorMissingCost;
using collector_data::collectorMissingText;
using collector_data::collectorTellApart;
using collector_data::collectorView;

class CollectorStandingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are installed through static calls, so each test starts from a reset and then
        // points them at its own world.
        CollectorSources::resetForTest();
        CollectorSources::installHooks(hooksOf(&world));
    }
    // Runs before the fixture is destroyed, so the reset comes while the world whose address the
    // hooks were given still exists.
    void TearDown() override { CollectorSources::resetForTest(); }

    World world;
};

// A unit whose price is the row's cents (none for 0).
CollectorUnit pricedUnit(int cents, const QString &id = u"p"_s)
{
    // The calls in these tests leave the id at its default, so two units of one cell share it and
    // differ by price alone.
    return CollectorUnit {u"lorcana"_s, u"Standard"_s, id, {}, {}, row("", "N", "S", "p", "", cents), u"K"_s, {}};
}

// Gives each cell one unit count and no loose copies.
CollectorStanding standingOf(const std::vector<qint64> &copies)
{
    CollectorStanding st;
    for (const qint64 n : copies) {
        st.statuses.push_back(CellStatus {{n}, 0});
        // Counts cells, not copies: {1, 0, 0, 2} gives 2 owned of 4, although three copies are
        // held.
        st.owned += n > 0 ? 1 : 0;
    }
    st.total = qsizetype(copies.size());
    return st;
}

TEST_F(CollectorStandingTest, CellStates)
{
    // A cell is missing at zero copies, all when each unit has one, and some in between. Loose
    // copies add to the sum but fill no unit, so {0, 0} with 2 loose is some. The last case pins
    // the empty unit list: "each unit has one" would hold for it trivially, yet it has to come out
    // as some.
    struct Case {
        std::vector<qint64> units;
        qint64 loose;
        qint64 copies;
        CollectorState state;
    } cases[] = {
        {{1, 0}, 0, 1, CollectorState::some},
        {{1, 2}, 0, 3, CollectorState::all},
        {{0, 0}, 2, 2, CollectorState::some},
        {{0}, 0, 0, CollectorState::missing},
        {{}, 1, 1, CollectorState::some},
    };
    for (const Case &c : cases) {
        const CellStatus s {c.units, c.loose};
        EXPECT_EQ(s.copies(), c.copies);
        EXPECT_EQ(collector_data::toString(s.state()), collector_data::toString(c.state));
    }
    EXPECT_EQ(collector_data::toString(CollectorFilter::have), u"CollectorFilter.have"_s);
}

TEST_F(CollectorStandingTest, ViewFiltersSearchesAndSorts)
{
    // By dearest unit the cells cost $5.00, nothing known, $2.00 and $5.00. Fire Imp's first unit
    // has no price and its second has, which shows that the sort looks beyond the first unit.
    const auto set = setOf(u"lorcana"_s, u"S"_s, u"S"_s,
        {cellOf(u"S"_s, u"1"_s, u"Fire Drake"_s, {pricedUnit(500)}),
            cellOf(u"S"_s, u"2"_s, u"Ice Drake"_s, {pricedUnit(0)}),
            cellOf(u"S"_s, u"3"_s, u"Fire Imp"_s, {pricedUnit(0), pricedUnit(200)}),
            cellOf(u"S"_s, u"4"_s, u"Stone"_s, {pricedUnit(500)})});
    const CollectorStanding st = standingOf({1, 0, 0, 2});
    using V = std::vector<qsizetype>;
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::all, {}, false, CollectorSort::price), (V {0, 3, 2, 1}));
    // Not the plain reverse of the order above, which would be {1, 2, 3, 0}: the tied cells 0 and
    // 3 stay in cell order and the unpriced cell 1 stays last.
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::all, {}, true, CollectorSort::price), (V {2, 0, 3, 1}));
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::all, {}, true, CollectorSort::number), (V {3, 2, 1, 0}));
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::have, {}, false, CollectorSort::number), (V {0, 3}));
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::missing, {}, false, CollectorSort::number), (V {1, 2}));
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::all, u"fire"_s, true, CollectorSort::number), (V {2, 0}));
    // Each term has to match somewhere in name and number: "drake" fits cells 0 and 1, and "2"
    // leaves only cell 1.
    EXPECT_EQ(collectorView(*set, st, CollectorFilter::all, u"drake 2"_s, false, CollectorSort::number), (V {1}));

    // Cells 1 and 3 are missing, one without a price and one at $5.00, so both flags are set and
    // the sum is 5.
    const auto cost = collectorMissingCost(*set, standingOf({1, 0, 1, 0}));
    EXPECT_TRUE(cost.priced);
    EXPECT_TRUE(cost.unpriced);
    EXPECT_DOUBLE_EQ(cost.usd, 5.0);
    // With nothing missing both flags stay false, which tells a complete set from one whose
    // missing cells have no price.
    const auto none = collectorMissingCost(*set, standingOf({1, 1, 1, 1}));
    EXPECT_FALSE(none.priced || none.unpriced);
}

TEST_F(CollectorStandingTest, MissingCostAddsKnownPrices)
{
    const auto set = setOf(u"lorcana"_s, u"S"_s, u"S"_s,
        {cellOf(u"S"_s, u"1"_s, u"A"_s, {pricedUnit(150)}), cellOf(u"S"_s, u"2"_s, u"B"_s, {pricedUnit(0)})});
    // The unpriced cell adds nothing to the 1.50 and only sets its flag, so the sum is a lower
    // bound whenever that flag is set.
    const auto cost = collectorMissingCost(*set, standingOf({0, 0}));
    EXPECT_TRUE(cost.priced);
    EXPECT_TRUE(cost.unpriced);
    EXPECT_DOUBLE_EQ(cost.usd, 1.5);
}

TEST_F(CollectorStandingTest, TellingLookAlikesApart)
{
    const auto alike = [](const QString &variant, const QString &packKey, int cents) {
        CollectorCell c = cellOf(u"S"_s, u"5"_s, u"Same"_s, {pricedUnit(cents)}, variant);
        c.packKey = packKey;
        return c;
    };
    // Words are added only while cells still look alike. In the pack key case "S-5" is unique at
    // once and gets no price, while the two "S-5a" cells go on to theirs. In the case after it,
    // places are counted within the pair that is still alike, so they read "1 of 2" and not "2 of
    // 3".
    struct Case {
        const char *name;
        std::vector<CollectorCell> cells;
        QStringList want;
    } cases[] = {
        {"three alike get places", {alike({}, {}, 0), alike({}, {}, 0), alike({}, {}, 0)},
            {u"1 of 3"_s, u"2 of 3"_s, u"3 of 3"_s}},
        {"variant words only", {alike(u"Foil"_s, {}, 0), alike({}, {}, 0)}, {u"Foil"_s, {}}},
        {"pack keys, then prices", {alike({}, u"S-5"_s, 100), alike({}, u"S-5a"_s, 100), alike({}, u"S-5a"_s, 300)},
            {u"S-5"_s, u"S-5a, $1.00"_s, u"S-5a, $3.00"_s}},
        {"a price against none, then places", {alike({}, {}, 0), alike({}, {}, 250), alike({}, {}, 250)},
            {u"no price"_s, u"$2.50, 1 of 2"_s, u"$2.50, 2 of 2"_s}},
        {"unlike cells get nothing", {alike({}, {}, 0), cellOf(u"S"_s, u"6"_s, u"Same"_s, {pricedUnit(0)})}, {{}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collectorTellApart(c.cells), c.want);
    }
}

TEST_F(CollectorStandingTest, MissingListText)
{
    std::vector<CollectorCell> cells;
    std::vector<qint64> copies;
    cells.push_back(cellOf(u"SMP"_s, u"12"_s, u"Card One"_s, {pricedUnit(0)}));
    cells.push_back(cellOf(u"SMP"_s, u"12"_s, u"Card One"_s, {pricedUnit(0)}, u"prerelease stamp"_s));
    cells.push_back(cellOf(u"SMP"_s, u"40"_s, u"Card Two"_s, {pricedUnit(25)}));
    cells.push_back(cellOf(u"SMP"_s, u"40"_s, u"Card Two"_s, {pricedUnit(400)}));
    // The four cells above are the missing ones. Each cell added below brings its own count, so
    // both lists end at 250.
    copies.insert(copies.end(), 4, 0);
    // Numbers 100 to 345, clear of 12 and 40, so none of these joins a look-alike group.
    for (int i = 0; i < 246; ++i) {
        cells.push_back(cellOf(u"SMP"_s, QString::number(100 + i), u"Other"_s, {pricedUnit(0)}));
        copies.push_back(1);
    }
    const auto set = setOf(u"mtg"_s, u"Sample Set"_s, u"SMP"_s, cells, 2020);
    ASSERT_EQ(set->cells().size(), 250u);
    // The #12 pair is told apart by variant words, and the plain card keeps an empty tell without
    // brackets. The #40 pair has no such words and falls back to its prices, 25 and 400 cents.
    EXPECT_EQ(collectorMissingText(*set, standingOf(copies), u"Magic"_s),
        u"Missing from Sample Set (SMP 2020) [Magic]\n4 of 250 still needed\n\n#12 Card One\n"
        u"#12 Card One (prerelease stamp)\n#40 Card Two ($0.25)\n#40 Card Two ($4.00)"_s);

    const auto packSet
        = setOf(u"lorcana"_s, u"Pack Set"_s, u"PK"_s, {cellOf(u"PK"_s, u"1"_s, u"A"_s, {pricedUnit(0)})});
    EXPECT_EQ(collectorMissingText(*packSet, standingOf({0}), u"Lorcana"_s),
        u"Missing from Pack Set (PK) [Lorcana]\n1 of 1 still needed\n\n#1 A"_s);
    // Without code and year the round brackets go too, and with nothing missing the text ends at
    // the count line, with no blank line after it.
    const auto bare = setOf(u"lorcana"_s, u"Bare"_s, {}, {cellOf({}, u"1"_s, u"A"_s, {pricedUnit(0)})});
    EXPECT_EQ(collectorMissingText(*bare, standingOf({1}), u"Lorcana"_s),
        u"Missing from Bare [Lorcana]\n0 of 1 still needed"_s);
}

TEST_F(CollectorStandingTest, ProgressBuildsNoCellsForASetTheBookHoldsNothingOf)
{
    int builds = 0;
    // Made by hand so that the cell builder can count its calls. The total of 2 is given here as
    // well, which lets progress answer {0, 2} before a single cell exists.
    const auto set = std::make_shared<CollectorSet>(
        CollectorSet::Init {u"mtg"_s, u"abc"_s, u"Alpha"_s, std::nullopt, 0, u"ABC"_s, {u"ABC"_s}, 2, [&builds] {
                                ++builds;
                                return std::vector {cellOf(u"ABC"_s, u"1"_s, u"A"_s, {mtgUnit(u"a1"_s, u"nonfoil"_s)}),
                                    cellOf(u"ABC"_s, u"2"_s, u"B"_s, {mtgUnit(u"a2"_s, u"nonfoil"_s)})};
                            }});
    world.binders->push_back(binderOf(u"mtg"_s, {entry(u"mtg"_s, u"ZZZ"_s, u"1"_s, {})}));
    EXPECT_EQ(set->progress(CollectorBook::of(world.binders)), (CollectorProgress {0, 2}));
    EXPECT_EQ(builds, 0);

    // Three copies of number 2 are still one owned cell of two. The book now holds something of
    // this set, so the cells have to be built to find which.
    world.binders->push_back(binderOf(u"mtg"_s, {entry(u"mtg"_s, u"abc"_s, u"2"_s, {}, 3)}));
    const auto book = CollectorBook::of(world.binders);
    EXPECT_EQ(set->progress(book), (CollectorProgress {1, 2}));
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(set->cellsBuilt());  // the cells it had to build are dropped again
    EXPECT_EQ(set->progress(book), (CollectorProgress {1, 2}));
    EXPECT_EQ(builds, 1);  // held for the same book

    // Cells built before stay built.
    set->cells();
    // The edit needs a new book, since progress is held per book. Going from 3 to 4 copies leaves
    // progress alone and shows only in the status of cell 1, where loose and unit copies are
    // summed because either may hold them.
    world.binders->back()->entries().front()->setQty(4);
    const auto edited = CollectorBook::of(world.binders);
    EXPECT_EQ(set->progress(edited), (CollectorProgress {1, 2}));
    EXPECT_TRUE(set->cellsBuilt());
    EXPECT_EQ(set->standing(edited)->statuses[1].looseCopies + set->standing(edited)->statuses[1].unitCopies[0], 4);
}

}  // namespace
}  // namespace tandrel
