// Binder rows and binders: keys, adding and stacking, group copies, prices and Your Value, JSON forms.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binders.h"

#include "app/binders/csv/lone_asks.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Set, language and finishes are fixed, so two cards made here differ in their key only by id,
// collector number or mark. Two calls with the same id therefore give rows that stack.
CardResult cardOf(
    const QString &id, const QString &cn = u"146"_s, const QString &mark = QString(), const QString &name = u"Bolt"_s)
{
    return CardResult(name, u"M10"_s, u"Magic 2010"_s, cn, id, QString(), u"binder"_s, std::nullopt, std::nullopt,
        CardResult::defaultFinishes(), u"en"_s, mark);
}

// Condition and grade stay at their defaults, which add nothing to the key. The added time of 1000
// lies well before the fixture's clock, so a row stamped with the current time can be told from
// one that kept its own.
std::shared_ptr<BinderEntry> rowOf(
    const QString &id, qint64 qty, std::optional<double> price = std::nullopt, const QString &game = u"mtg"_s)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(cardOf(id), game, price, init);
}

// The price look-ups are static state and some tests install lambdas that capture their own locals
// by reference. Resetting on both sides of a test drops those lambdas once the locals are gone,
// and gives each test a start without live prices.
class BindersTest : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
    // The clock must be declared before the scope that uses it: members are built in this order
    // and destroyed in reverse. Time stands still at 50,000 ms unless a test advances it, so exact
    // stamps can be compared.
    FakeClock clock {50'000};
    ScopedClock scoped {clock};
};

TEST_F(BindersTest, RowKeysJoinTheirPartsExactly)
{
    struct Case {
        const char *what;
        QString cn;
        QString cond;
        std::optional<QString> company;
        std::optional<QString> grade;
        QString mark;
        // The suffix order is mark, then grade or condition. A valid grade replaces the condition,
        // so lp with psa 10 ends in g:psa10 alone. The condition nm adds nothing, and a grade that
        // does not read, such as 10b, is left out. An empty number still keeps its place between
        // the bars.
        QString key;
    } cases[] = {
        {"plain", u"146"_s, u"nm"_s, {}, {}, {}, u"abc|M10|146|nonfoil|en"_s},
        {"lightly played", u"146"_s, u"lp"_s, {}, {}, {}, u"abc|M10|146|nonfoil|en|c:lp"_s},
        {"PSA 10", u"146"_s, u"lp"_s, u"psa"_s, u"10"_s, {}, u"abc|M10|146|nonfoil|en|g:psa10"_s},
        {"marked and played", u"146"_s, u"lp"_s, {}, {}, u"EN"_s, u"abc|M10|146|nonfoil|en|pk:EN|c:lp"_s},
        {"empty number", u""_s, u"nm"_s, {}, {}, {}, u"abc|M10||nonfoil|en"_s},
        {"invalid grade pair", u"146"_s, u"nm"_s, u"psa"_s, u"10b"_s, {}, u"abc|M10|146|nonfoil|en"_s},
    };
    // Both ways of building a key must agree, because a look-up from loose parts has to find what
    // was filed from a row. Note that entryKeyOf takes the grade before the company.
    for (const Case &c : cases) {
        BinderEntryInit init;
        init.cond = c.cond;
        init.gradeCo = c.company;
        init.grade = c.grade;
        const BinderEntry row(cardOf(u"abc"_s, c.cn, c.mark), u"mtg"_s, std::nullopt, init);
        EXPECT_EQ(binders::entryKey(row), c.key) << c.what;
        EXPECT_EQ(
            binders::entryKeyOf(u"abc"_s, u"M10"_s, c.cn, u"nonfoil"_s, u"en"_s, c.cond, c.grade, c.company, c.mark),
            c.key)
            << c.what;
    }
}

TEST_F(BindersTest, AddAcceptsItsGameAndSlabsAndStacksByKey)
{
    Binder binder(u"b1"_s, u"Red"_s);
    // The stamp is shared by all binders, so earlier tests may have moved it; only a comparison
    // with this starting value means something. A refused row must leave it, the edit count and
    // the rows as they were.
    const qint64 stamp = Binder::globalStamp();
    EXPECT_FALSE(binder.add(rowOf(u"p1"_s, 1, std::nullopt, u"pokemon"_s)));
    EXPECT_TRUE(binder.entries().empty());
    EXPECT_EQ(binder.edits(), 0);
    EXPECT_EQ(Binder::globalStamp(), stamp);

    const auto first = rowOf(u"abc"_s, 2);
    const auto again = rowOf(u"abc"_s, 3);
    // A binder takes rows of its own game and slab rows, but not those of another game such as
    // pokemon.
    const auto slab = rowOf(u"abc"_s, 1, std::nullopt, u"slab"_s);
    EXPECT_TRUE(binder.add(first));
    EXPECT_TRUE(binder.add(again));
    EXPECT_EQ(binder.entries().size(), 1U);
    EXPECT_EQ(first->qty(), 5);
    EXPECT_EQ(again->owner(), nullptr);  // the added row stays outside
    EXPECT_TRUE(binder.add(slab));  // same key, other game: stacks by key alone
    EXPECT_EQ(first->qty(), 6);
    EXPECT_EQ(binder.cardCount(), 6);

    // Setting the quantity the row already has is not an edit, so the counter stays put.
    const qint64 edits = binder.edits();
    first->setQty(6);
    EXPECT_EQ(binder.edits(), edits);
    EXPECT_EQ(binder.entryOf(u"abc"_s, u"M10"_s, u"146"_s, u"nonfoil"_s, u"en"_s), first);
    // The second removal reports false because the row has already left. The key index has to let
    // go of it too, or entryFor would still hand it out.
    EXPECT_TRUE(binder.remove(first));
    EXPECT_FALSE(binder.remove(first));
    EXPECT_EQ(binder.entryFor(binders::entryKey(*first)), nullptr);
}

TEST_F(BindersTest, CountsAndValuesFromHugeFileNumbersHoldAtTheRange)
{
    // Quantities and prices come from binder files, so any 64-bit count can arrive.
    Binder binder(u"b1"_s, u"Red"_s);
    // The sum would be one past the largest 64-bit number, and signed overflow is undefined in
    // C++, so totals stop at the limit instead of wrapping.
    EXPECT_TRUE(binder.add(rowOf(u"abc"_s, INT64_MAX)));
    EXPECT_TRUE(binder.add(rowOf(u"def"_s, 1)));
    EXPECT_EQ(binder.cardCount(), INT64_MAX);
    // Two dollars are 200 cents, and 200 times this quantity does not fit. In the next line the
    // price alone is out of range before the quantity is applied. The ordinary case is 125 cents
    // times 3, which is 375.
    EXPECT_EQ(rowOf(u"ghi"_s, INT64_MAX, 2.0)->currentValueCents(), INT64_MAX);
    EXPECT_EQ(rowOf(u"ghi"_s, 3, 1e300)->currentValueCents(), INT64_MAX);
    EXPECT_EQ(rowOf(u"ghi"_s, 3, 1.25)->currentValueCents(), 375);
    EXPECT_EQ(binders::clampedSum(INT64_MIN, -1), INT64_MIN);
    // The negative range reaches one further than the positive one, so negating INT64_MIN has no
    // exact answer and stops at INT64_MAX.
    EXPECT_EQ(binders::clampedProduct(INT64_MIN, -1), INT64_MAX);
    EXPECT_EQ(binders::clampedProduct(-3, INT64_MAX), INT64_MIN);
    EXPECT_EQ(binders::centsOf(-1e300), INT64_MIN);
    // 0.125 is exact in binary, so this is a true half: 12.5 cents round up to 13.
    EXPECT_EQ(binders::centsOf(0.125), 13);

    // The Your Value summary over such rows: today's value, the Your Value and the gain hold too.
    Binder valued(u"b2"_s, u"Blue"_s);
    BinderEntryInit init;
    init.qty = INT64_MAX;
    init.yourValueCents = INT64_MAX;
    // Worth more than the range today and valued at its top, this row shows no gain: both sides
    // are INT64_MAX.
    valued.add(std::make_shared<BinderEntry>(cardOf(u"v1"_s), u"mtg"_s, 2.0, init));
    init.qty = 1;
    init.yourValueCents = -5;
    valued.add(std::make_shared<BinderEntry>(cardOf(u"v2"_s), u"mtg"_s, 27200000000000.0, init));
    const YourValueSummary summary = valued.yourValueSummary();
    EXPECT_EQ(summary.valuedRows, 2);
    // Adding the second row's 2,720,000,000,000,000 cents to a total already at the limit leaves
    // it there. The Your Value sum goes down by 5 instead, because the clamp only acts on results
    // outside the range.
    EXPECT_EQ(summary.currentCents, INT64_MAX);
    EXPECT_EQ(summary.yourValueCents, INT64_MAX - 5);
    EXPECT_EQ(valued.entries()[0]->yourGainCents(), 0);
    EXPECT_EQ(valued.entries()[1]->yourGainCents(), 2720000000000000 + 5);
    // The gain is today's value minus the Your Value: 100 cents minus INT64_MIN is past the top,
    // so it stops at INT64_MAX.
    init.yourValueCents = INT64_MIN;
    EXPECT_EQ(std::make_shared<BinderEntry>(cardOf(u"v3"_s), u"mtg"_s, 1.0, init)->yourGainCents(), INT64_MAX);
}

TEST_F(BindersTest, MarkedEntriesAreFoundOnlyWithTheirMark)
{
    Binder binder(u"b1"_s, u"Yugi"_s, BinderInit {});
    BinderEntryInit init;
    const auto marked = std::make_shared<BinderEntry>(cardOf(u"y1"_s, u"001"_s, u"EN"_s), u"mtg"_s, std::nullopt, init);
    ASSERT_TRUE(binder.add(marked));
    // Leaving out the mark asks for the unmarked print, which has another key. It does not mean
    // that marks are ignored.
    EXPECT_EQ(binder.entryOf(u"y1"_s, u"M10"_s, u"001"_s, u"nonfoil"_s, u"en"_s), nullptr);
    // Here the condition comes after the two grade arguments, while entryKeyOf takes it directly
    // after the language.
    EXPECT_EQ(binder.entryOf(u"y1"_s, u"M10"_s, u"001"_s, u"nonfoil"_s, u"en"_s, {}, {}, u"nm"_s, u"EN"_s), marked);
}

TEST_F(BindersTest, CopiesKeepTheLastSoldRecordsOfTheirCopies)
{
    BinderEntryInit init;
    init.qty = 5;
    init.sold = {1, 2, 3};
    init.yourValueCents = 500;
    const BinderEntry row(cardOf(u"abc"_s), u"mtg"_s, 1.0, init);
    BinderEntry::CopyArgs two;
    two.qty = 2;
    // A copy of two takes the newest end of the list, 2 and 3. Asking for seven cannot invent
    // records, so the three that exist are all it gets.
    EXPECT_EQ(BinderEntry::copyOf(row, two)->sold(), (QList<double> {2, 3}));
    BinderEntry::CopyArgs seven;
    seven.qty = 7;
    EXPECT_EQ(BinderEntry::copyOf(row, seven)->sold(), (QList<double> {1, 2, 3}));
    BinderEntry::CopyArgs fresh;
    // A fresh copy starts its own history: no sold records, no Your Value, and the present time
    // instead of the source row's.
    fresh.fresh = true;
    const auto made = BinderEntry::copyOf(row, fresh);
    EXPECT_TRUE(made->sold().isEmpty());
    EXPECT_FALSE(made->yourValueCents());
    EXPECT_EQ(made->addedAt(), clock.nowMs());
    BinderEntry::CopyArgs noPrice;
    // An empty price given on purpose differs from no price given. The first removes the price,
    // while the second keeps the row's 1.0.
    noPrice.priceUsd = std::optional<double>();
    EXPECT_FALSE(BinderEntry::copyOf(row, noPrice)->priceUsd());
    EXPECT_EQ(BinderEntry::copyOf(row, {})->priceUsd(), 1.0);
}

// ---------------------------------------------------------------- groups

struct Grouped {
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> row;
};

Grouped groupedRow(qint64 qty, GroupMap map)
{
    BinderInit init;
    init.groups = {{u"G1"_s, u"Deck"_s, 1}, {u"G2"_s, u"Trade"_s, 2}};
    auto binder = std::make_shared<Binder>(u"b1"_s, u"Red"_s, init);
    auto row = rowOf(u"abc"_s, qty);
    // The map goes on before the row is added, so that the binder checks it against its groups and
    // the quantity when it adopts the row.
    row->_setGroupMap(map);
    binder->add(row);
    return {binder, row};
}

TEST_F(BindersTest, GroupCopiesFollowTheQuantity)
{
    // The map fills all four copies, so each lowering has to take some out, last group first. Down
    // to 1 takes both from G2 and one from G1, and G2 then leaves the map instead of staying at 0.
    const GroupMap twoTwo {{u"G1"_s, 2}, {u"G2"_s, 2}};
    struct Case {
        const char *what;
        std::vector<qint64> steps;
        bool raw;
        std::optional<GroupMap> groups;
    } cases[] = {
        {"down to 3", {3}, false, GroupMap {{u"G1"_s, 2}, {u"G2"_s, 1}}},
        {"down to 1", {1}, false, GroupMap {{u"G1"_s, 1}}},
        {"to 0", {0}, false, std::nullopt},
        {"to 0 and back to 2", {0, 2}, false, GroupMap {{u"G1"_s, 2}}},
        {"to 0 and back to 2, raw", {0, 2}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        // Each case needs a new binder and row, since the steps change the map for good.
        auto [binder, row] = groupedRow(4, twoTwo);
        for (const qint64 q : c.steps)
            c.raw ? row->_setQtyRaw(q) : row->setQty(q);
        EXPECT_EQ(row->groups(), c.groups) << c.what;
        // At 0 the row has no groups but parks the full map. Going back to 2 fits those four
        // parked copies to two, again from the end, which leaves G1 with 2. The raw setter does
        // not bring them back.
        if (c.steps.size() == 1 && c.steps[0] == 0) {
            EXPECT_EQ(row->parkedGroups(), twoTwo) << c.what;
        }
    }

    // Copies of a group deleted while the row held none do not come back.
    auto [binder, row] = groupedRow(4, twoTwo);
    // The parked map still names G1 when that group is deleted. On the way back only the two
    // copies in G2 return, and the other two of the four stay ungrouped.
    row->setQty(0);
    binder->_setGroups({{u"G2"_s, u"Trade"_s, 2}});
    row->setQty(4);
    EXPECT_EQ(row->groups(), (GroupMap {{u"G2"_s, 2}}));
}

TEST_F(BindersTest, AdoptionScrubsGroupsAndMovesTakeFromTheLastGroup)
{
    QStringList log;
    test::captureLog(log);
    // Two things are wrong with this map: the binder has no group called gone, and three grouped
    // copies exceed a quantity of two. Logging is captured first because the correction is
    // reported while the row is being added.
    auto [binder, row] = groupedRow(2, {{u"G1"_s, 2}, {u"gone"_s, 1}});
    test::stopCapturingLog();
    EXPECT_EQ(row->groups(), (GroupMap {{u"G1"_s, 2}}));
    EXPECT_TRUE(log.contains(
        u"binders: group copies of abc in \"Red\" did not match its groups or its quantity and were corrected"_s));

    // Five copies with four grouped leave one free. A move of two takes the free copy first, then
    // one from G2, so only that single grouped copy travels with its group.
    auto [b2, from] = groupedRow(5, {{u"G1"_s, 2}, {u"G2"_s, 2}});
    auto to = rowOf(u"other"_s, 2);
    const auto moved = b2->_moveGroupCopies(*from, *to, 2);
    EXPECT_EQ(moved, (GroupMap {{u"G2"_s, 1}}));
    EXPECT_EQ(to->groups(), moved);

    // A stack of two rows of 3: 4 copies in the first group, 2 in the second.
    auto [b3, r1] = groupedRow(3, {{u"G1"_s, 3}});
    auto r2 = rowOf(u"two"_s, 3);
    r2->_setGroupMap(GroupMap {{u"G1"_s, 1}, {u"G2"_s, 2}});
    b3->add(r2);
    // The 4 counts copies of the first group across the stack, 3 and 1. The +1 counts further
    // groups, not copies, as G2 holds two. A stack wholly inside one group gets the bare name.
    EXPECT_EQ(b3->groupMarkOf({r1, r2}), std::make_pair(u"Deck"_s, u" x4 +1"_s));
    EXPECT_EQ(b3->groupMarkOf({r1}), std::make_pair(u"Deck"_s, QString()));
    EXPECT_EQ(b3->groupCount(b3->groups()[0]), 4);
    EXPECT_EQ(b3->groupRows(b3->groups()[1]), BinderRows {r2});
}

TEST_F(BindersTest, GroupsAndGroupMapsReadTolerantly)
{
    Json groups = Json::array();
    for (int i = 0; i < 150; ++i)
        groups.push_back({{"id", "g" + std::to_string(i)}, {"name", "N"}, {"at", i}});
    // The second insert goes in front of this one, so the array starts with blank, then the empty
    // id, then g0.
    groups.insert(groups.begin(), Json {{"id", ""}, {"name", "skipped"}});
    groups.insert(groups.begin(), Json {{"id", "blank"}, {"name", "   "}});
    const auto read = binders::_groupsOf(groups);
    // The skipped item still uses up a place: the first 100 items are blank, the empty id and g0
    // to g97, which leaves 99. A name of only spaces becomes Group.
    ASSERT_EQ(read.size(), 99U);
    EXPECT_EQ(read[0].name, u"Group"_s);
    EXPECT_EQ(read[1].id, u"g0"_s);

    // Zero counts, empty ids and counts written as text are dropped, and 2.7 is cut to 2.
    // Something that is not an object gives no map at all, not an empty one.
    const Json grp = Json::parse(R"({"a":2,"b":0,"":3,"d":"1","e":2.7})");
    EXPECT_EQ(binders::_groupMapOf(grp), (GroupMap {{u"a"_s, 2}, {u"e"_s, 2}}));
    EXPECT_EQ(binders::_groupMapOf(Json::array()), std::nullopt);
}

TEST_F(BindersTest, GroupNamesAreCleanedAndCutOnACharacterBoundary)
{
    // The cut is at 40 UTF-16 units. After 39 letters this character would take units 40 and 41,
    // and cutting between them would leave half a surrogate pair, so it is dropped whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x83\x8F");  // two UTF-16 units
    struct Case {
        const char *what;
        QString in;
        std::optional<QString> out;
    } cases[] = {
        {"tab and spaces", u"a\tb   c"_s, u"a b c"_s},
        {"line breaks run", u" x\r\n\ty "_s, u"x y"_s},
        {"controls removed", u"a\u0001b\u007f"_s, u"ab"_s},
        {"nothing left", u" \t "_s, std::nullopt},
        {"50 letters", QString(50, u'x'), QString(40, u'x')},
        {"pair across the cut", QString(39, u'x') + emoji + u"tail"_s, QString(39, u'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(binders::cleanGroupName(c.in), c.out) << c.what;
    // The number is written in base 36, where 35 is the single digit z. After g and z come three
    // more characters.
    EXPECT_TRUE(BinderGroup::newId(35).startsWith(u"gz"_s));
    EXPECT_EQ(BinderGroup::newId(35).size(), 5);
}

// ---------------------------------------------------------------- money

TEST_F(BindersTest, UnitPricesPreferLivePricesForPlainCopies)
{
    std::optional<double> live = 3.0;
    // The lambda reads the local by reference, so the test can change the answer later without
    // installing a new look-up.
    BinderPrices::setLookup([&live](auto &&...) { return live; });
    const BinderEntryInit graded = [] {
        BinderEntryInit init;
        init.gradeCo = u"psa"_s;
        init.grade = u"10"_s;
        return init;
    }();
    BinderEntry plain(cardOf(u"abc"_s), u"mtg"_s, 2.0);
    BinderEntry slab(cardOf(u"abc"_s), u"mtg"_s, 2.0, graded);
    EXPECT_EQ(plain.unitPriceUsd(), 3.0);
    // A graded copy keeps its captured price, because the live price is for plain copies.
    EXPECT_EQ(slab.unitPriceUsd(), 2.0);
    // A live price of 0 counts as no price, so the captured 2.0 is used again. The look-up itself
    // has not changed, so bump has to come before the next read.
    live = 0.0;
    BinderPrices::bump();
    EXPECT_EQ(plain.unitPriceUsd(), 2.0);

    // The full look-up gets the print's own details.
    QString seenSet;
    BinderPrices::setFullLookup(
        [&seenSet](const QString &, const QString &, const QString &, const QString &, const QString &set, auto &&...) {
            seenSet = set;
            return std::optional<double>(4.0);
        });
    BinderPrices::bump();
    EXPECT_EQ(plain.unitPriceUsd(), 4.0);
    EXPECT_EQ(seenSet, u"M10"_s);
}

TEST_F(BindersTest, YourValueFollowsQuantityChanges)
{
    BinderPrices::setLookup([](auto &&...) { return std::optional<double>(1.234); });
    Binder binder(u"b1"_s, u"Red"_s);
    BinderEntryInit init;
    init.qty = 3;
    init.yourValueCents = 300;
    init.yourValueAt = 10;
    init.yourValueLast = 20;
    const auto row = std::make_shared<BinderEntry>(cardOf(u"abc"_s), u"mtg"_s, 1.0, init);
    binder.add(row);

    // Lowering scales the value: 300 for 3 copies becomes 200 for 2. Raising adds the present
    // price per new copy, 1.234 or 123 cents, so going back to 3 gives 323, not the old 300.
    row->setQty(2);
    EXPECT_EQ(row->yourValueCents(), 200);
    row->setQty(3);
    EXPECT_EQ(row->yourValueCents(), 323);
    row->setQty(0);
    EXPECT_EQ(row->yourValueCents(), 0);
    ASSERT_TRUE(row->parkedValue());
    // The quantity is parked along with the value, since the way back needs it to tell returning
    // copies from new ones.
    EXPECT_EQ(row->parkedValue()->cents, 323);
    EXPECT_EQ(row->parkedValue()->qty, 3);
    row->setQty(4);  // back from 0: the parked value plus one new copy
    EXPECT_EQ(row->yourValueCents(), 323 + 123);
    EXPECT_EQ(row->yourValueLast(), clock.nowMs());

    // 300 on 3 raised to 4 at 1.234.
    init.yourValueCents = 300;
    const auto other = std::make_shared<BinderEntry>(cardOf(u"def"_s), u"mtg"_s, 1.0, init);
    other->setQty(4);
    EXPECT_EQ(other->yourValueCents(), 423);

    // The user's own value without any price: own-each per new copy.
    BinderPrices::resetForTest();
    // With no price to go by, one new copy of an own value is worth a third of 1000, which makes
    // 1333 after rounding. A computed value has no such basis and is cleared, not left to stand
    // for four copies.
    init.yourValueCents = 1000;
    init.yourValueOwn = true;
    const auto own = std::make_shared<BinderEntry>(cardOf(u"ghi"_s), u"mtg"_s, std::nullopt, init);
    own->setQty(4);
    EXPECT_EQ(own->yourValueCents(), 1333);
    init.yourValueOwn = false;
    const auto computed = std::make_shared<BinderEntry>(cardOf(u"jkl"_s), u"mtg"_s, std::nullopt, init);
    computed->setQty(4);
    EXPECT_FALSE(computed->yourValueCents());
}

TEST_F(BindersTest, StackingAddsValuesOrClearsThem)
{
    Binder binder(u"b1"_s, u"Red"_s);
    BinderEntryInit a;
    a.yourValueCents = 100;
    a.yourValueAt = 10;
    const auto into = std::make_shared<BinderEntry>(cardOf(u"abc"_s), u"mtg"_s, std::nullopt, a);
    binder.add(into);
    BinderEntryInit b;
    b.yourValueCents = 200;
    b.yourValueAt = 20;
    binder.add(std::make_shared<BinderEntry>(cardOf(u"abc"_s), u"mtg"_s, std::nullopt, b));
    // The sum keeps the earlier first date, 10, and the later last date, 20.
    EXPECT_EQ(into->yourValueCents(), 300);
    EXPECT_EQ(into->yourValueAt(), 10);
    EXPECT_EQ(into->yourValueLast(), 20);

    // One side has no value, so 200 would stand for two copies while covering one. The stack
    // therefore has none.
    const auto bare = std::make_shared<BinderEntry>(cardOf(u"xyz"_s), u"mtg"_s, std::nullopt, BinderEntryInit {});
    binder.add(bare);
    binder.add(std::make_shared<BinderEntry>(cardOf(u"xyz"_s), u"mtg"_s, std::nullopt, b));
    EXPECT_FALSE(bare->yourValueCents());
}

TEST_F(BindersTest, RefusedLoneAsksAreNeitherPricesNorShownValues)
{
    // LoneAsks is a single shared instance that the fixture does not reset, so this uses a card id
    // no other test has.
    ASSERT_TRUE(LoneAsks::instance().mergeDevice(R"({"v":1,"packs":{"fab":{"fab:lone":[100]}}})"));
    Binder binder(u"b1"_s, u"Fab"_s, Binder::Rows {}, u"fab"_s);
    BinderEntryInit init;
    init.qty = 5;
    init.yourValueCents = 500;
    const auto fiveHundred = std::make_shared<BinderEntry>(cardOf(u"fab:lone"_s), u"fab"_s, 1.0, init);
    init.yourValueCents = 501;
    const auto fiveOhOne = std::make_shared<BinderEntry>(cardOf(u"fab:lone"_s), u"fab"_s, 1.0, init);
    // The refused ask is 100 cents, and five copies at that price are exactly 500, so this value
    // is not shown. 501 is no multiple of it and stays.
    EXPECT_FALSE(fiveHundred->yourValueShownCents());
    EXPECT_EQ(fiveOhOne->yourValueShownCents(), 501);
    EXPECT_FALSE(fiveHundred->unitPriceUsd());  // a plain copy whose captured price is a lone ask
    // Only plain copies are held against the lone ask; a played one keeps the same captured 1.0.
    init.cond = u"lp"_s;
    BinderEntry played(cardOf(u"fab:lone"_s), u"fab"_s, 1.0, init);
    EXPECT_EQ(played.unitPriceUsd(), 1.0);

    binder.add(fiveHundred);
    const YourValueSummary s = binder.yourValueSummary();
    // A hidden value counts the row as unvalued, so the summary agrees with what the row shows.
    EXPECT_EQ(s.valuedRows, 0);
    EXPECT_EQ(s.unvaluedRows, 1);
}

TEST_F(BindersTest, PaidValuesMoveBothCounters)
{
    Binder binder(u"b1"_s, u"Red"_s);
    const auto row = rowOf(u"abc"_s, 2);
    binder.add(row);
    const qint64 paid = binder.paidEdits();
    const qint64 values = binder.valueEdits();
    row->setPaid(700);
    EXPECT_EQ(row->yourValueAt(), clock.nowMs());
    EXPECT_TRUE(row->yourValueOwn());
    // Moving the clock separates the two calls: the second amount replaces the first, but the
    // start date stays at the first call, 5 ms ago.
    clock.advance(std::chrono::milliseconds(5));
    row->setPaid(800);
    EXPECT_EQ(row->yourValueAt(), clock.nowMs() - 5);
    EXPECT_EQ(binder.paidEdits(), paid + 2);
    EXPECT_EQ(binder.valueEdits(), values + 2);
    row->clearPaid();
    EXPECT_FALSE(row->yourValueCents());
    EXPECT_FALSE(row->yourValueOwn());
}

// ---------------------------------------------------------------- JSON

TEST_F(BindersTest, RowsWriteByteExactAndReadBack)
{
    BinderEntryInit init;
    init.qty = 2;
    init.addedAt = 1700;
    init.sold = {1.5};
    init.yourValueCents = 300;
    init.yourValueAt = 10;
    init.yourValueLast = 10;
    init.cond = u"lp"_s;
    const BinderEntry row(CardResult(u"Éclair"_s, u"M10"_s, u"Set"_s, u"1"_s, u"id"_s, u"t"_s, u"x"_s, std::nullopt,
                              std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s, u"EN"_s),
        u"mtg"_s, 2.0, init);
    // The bytes are compared whole, so key order and number style count: 2.0 keeps its decimal and
    // a missing image is written as null. The false own-value flag gets no key.
    const QByteArray expected
        = R"({"name":"Éclair","set":"M10","setName":"Set","cn":"1","id":"id","tells":"t",)"
          R"("img":null,"finishes":["nonfoil","foil"],"lang":"en","qty":2,"finish":"nonfoil",)"
          R"("price":2.0,"game":"mtg","at":1700,"sold":[1.5],"yv":300,"yvAt":10,"cond":"lp","pk":"EN"})";
    const QByteArray written = binders::dumpJsonBytes(row.toJson());
    EXPECT_EQ(written, expected);
    const auto back = BinderEntry::fromJson(Json::parse(written.toStdString()));
    EXPECT_EQ(binders::dumpJsonBytes(back->toJson()), expected);
    // How the card was matched is not written, so the x given above comes back as binder.
    EXPECT_EQ(back->card().matched(), u"binder"_s);
}

TEST_F(BindersTest, RowReadingTable)
{
    struct Case {
        const char *what;
        const char *json;
        bool error;
        // Left empty for the cases that must throw; the loop calls it only when reading succeeds,
        // as calling an empty std::function throws.
        std::function<void(const BinderEntry &)> check;
    } cases[] = {
        {"defaults", R"({})", false,
            [this](const BinderEntry &r) {
                EXPECT_EQ(r.card().name(), u"?"_s);
                EXPECT_EQ(r.qty(), 1);
                EXPECT_EQ(r.addedAt(), clock.nowMs());
                EXPECT_EQ(r.card().finishes(), QStringList {u"nonfoil"_s});
            }},
        {"qty 0 with own value drops value and groups", R"({"qty":0,"yvo":true,"yv":5,"grp":{"a":1}})", false,
            [](const BinderEntry &r) {
                // Read from a file, a row at 0 loses its value and own flag, unlike setQty(0),
                // which leaves a value of 0.
                EXPECT_FALSE(r.yourValueCents());
                EXPECT_FALSE(r.yourValueOwn());
                EXPECT_FALSE(r.groups());
            }},
        {"tolerant keys", R"({"cond":5,"gco":1,"pk":[],"yvo":"true"})", false,
            [](const BinderEntry &r) {
                // Wrong types in these lesser keys fall back to defaults, while a wrong type in
                // name, qty or sold refuses the row.
                EXPECT_EQ(r.cond(), u"nm"_s);
                EXPECT_TRUE(r.card().mark().isEmpty());
            }},
        {"fractional qty truncates", R"({"qty":2.9})", false, [](const BinderEntry &r) { EXPECT_EQ(r.qty(), 2); }},
        {"a negative qty holds no copies", R"({"qty":-5,"yv":700,"yvo":true})", false,
            [](const BinderEntry &r) {
                // A negative count that fits 64 bits reads as 0. One outside that range, such as
                // -1e300, is an error instead.
                EXPECT_EQ(r.qty(), 0);
                EXPECT_FALSE(r.yourValueCents());
            }},
        {"a qty far below 64 bits holds no copies", R"({"qty":-1e300})", true, {}},
        {"name of the wrong type", R"({"name":5})", true, {}},
        {"qty as text", R"({"qty":"2"})", true, {}},
        {"qty past 64 bits", R"({"qty":18446744073709551615})", true, {}},
        {"time past 64 bits", R"({"at":1e30})", true, {}},
        {"sold not an array", R"({"sold":3})", true, {}},
    };
    for (const Case &c : cases) {
        const Json j = Json::parse(c.json);
        if (c.error) {
            EXPECT_THROW(BinderEntry::fromJson(j), BinderReadError) << c.what;
        } else {
            const auto row = BinderEntry::fromJson(j);
            c.check(*row);
        }
    }
}

TEST_F(BindersTest, HeadsReadAndWrite)
{
    const Json head = Json::parse(R"({"id":"b1","name":"N","game":"","created":12.7,"sortRev":"true",)"
                                  R"("stack":"PRINT","mergedFrom":"b0","sortThen":["a","",3,"-b"]})");
    const auto binder = Binder::fromParts(head, {});
    // The text true is not a boolean, and PRINT in capitals is no known mode, so both fall back to
    // defaults. The written head then leaves them out, cuts created to 12 and turns the lone
    // mergedFrom text into a list.
    EXPECT_FALSE(binder->sortReversed());
    EXPECT_EQ(binder->stackMode(), BinderStackMode::name);
    EXPECT_EQ(binder->mergedFrom(), QStringList {u"b0"_s});
    EXPECT_EQ(binder->game(), u"mtg"_s);
    EXPECT_EQ(binder->sortThen(), (QStringList {u"a"_s, u"-b"_s}));
    EXPECT_EQ(binders::dumpJson(binder->headJson()),
        uR"({"id":"b1","name":"N","game":"mtg","created":12,"sortThen":["a","-b"],"mergedFrom":["b0"]})"_s);

    EXPECT_THROW(Binder::fromParts(Json::parse(R"({"id":5})"), {}), BinderReadError);
    EXPECT_THROW(Binder::fromParts(Json::parse(R"({"cost":"1"})"), {}), BinderReadError);

    // Heads without an id read in one millisecond still get ids of their own.
    const auto a = Binder::fromParts(Json::object(), {});
    const auto b = Binder::fromParts(Json::object(), {});
    // The caller can declare ids taken. The next free one would end in -3, which this refuses, so
    // the count moves on to -4.
    const auto c = Binder::fromParts(Json::object(), {}, [](const QString &id) { return id.endsWith(u"-3"_s); });
    EXPECT_TRUE(a->id().startsWith(u"b50000"_s));
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(b->id(), a->id() + u"-2"_s);
    EXPECT_EQ(c->id(), a->id() + u"-4"_s);
}

TEST_F(BindersTest, DuplicateRowsFoldOnRead)
{
    const Json head = Json::parse(R"({"id":"b1","name":"N","game":"mtg"})");
    const auto older = BinderEntry::fromJson(Json::parse(R"({"id":"x","name":"Old","qty":2,"at":5,"sold":[1]})"));
    const auto newer = BinderEntry::fromJson(Json::parse(R"({"id":"x","name":"New","qty":3,"at":9,"sold":[2]})"));
    const auto slab = BinderEntry::fromJson(Json::parse(R"({"id":"x","name":"Slab","game":"slab"})"));
    // Reading folds rows only when key and game both match, so the slab stays apart, while add
    // stacks by key alone. The merged row keeps the first place and the earlier date, and takes
    // its card from the newer row.
    const auto binder = Binder::fromParts(head, {older, slab, newer});
    ASSERT_EQ(binder->entries().size(), 2U);
    const auto &merged = binder->entries()[0];
    EXPECT_EQ(merged->qty(), 5);
    EXPECT_EQ(merged->addedAt(), 5);
    EXPECT_EQ(merged->card().name(), u"New"_s);
    EXPECT_EQ(merged->sold(), (QList<double> {1, 2}));
    EXPECT_EQ(binder->entries()[1]->game(), u"slab"_s);
    // The key holds no game, so the index lists both the merged row and the slab under it.
    EXPECT_EQ(binder->_byKey().value(binders::entryKey(*merged)).size(), 2U);
}

}  // namespace
}  // namespace tandrel
