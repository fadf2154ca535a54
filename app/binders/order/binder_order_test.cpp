// The sort queue (chip edits, the head it writes, reading bad heads back), the gain order, rarity
// words, ranks and captions per game, and the set and rarity shelves with their resolver.
#include "app/binders/order/binder_order_fixture.h"
#include "app/binders/order/binder_rarity.h"
#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/order/binder_stacks.h"
#include "app/binders/rules/collection_lines.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace collection_screen;
using order_fixture::orderRow;
using order_fixture::RowSpec;

// The head keys of the sort queue, as the binder file would hold them.
Json queueHeadOf(const Binder &binder)
{
    // Keys are copied only when present, so a missing one shows up as missing. ordered_json
    // compares objects with their order, which is why the loop follows the order of the expected
    // texts: sort, sortRev, sortThen.
    const Json head = binder.headJson();
    Json out = Json::object();
    for (const char *key : {"sort", "sortRev", "sortThen"}) {
        if (head.contains(key))
            out[key] = head[key];
    }
    return out;
}

// Plays a series of chip taps on one binder and compares the head after each step, so every
// expectation builds on the queue left by the one before.
TEST(BinderSortQueue, ChipTapsMoveKeysAndWriteTheHeadOnlyWhenItChanges)
{
    Binder binder(u"b"_s, u"B"_s);
    BinderSortQueue queue = binderSortQueueOf(binder);
    EXPECT_TRUE(queue.isEmpty());
    // Keeps the edited queue for the next tap and passes on whether the write changed the head.
    const auto tap = [&](BinderSortQueue next) {
        queue = next;
        return writeBinderSortQueue(binder, queue);
    };
    EXPECT_TRUE(tap(binderSortToggled(queue, BinderSort::price)));
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"price"})"));
    EXPECT_TRUE(tap(binderSortToggled(queue, BinderSort::price)));
    EXPECT_EQ(queueHeadOf(binder), Json::object()) << "removing the last key leaves none of the three";

    // The first key tapped becomes "sort" and later ones line up in "sortThen" in tap order, so
    // set_, tapped third, has index 2.
    for (BinderSort s : {BinderSort::name, BinderSort::price, BinderSort::set_})
        tap(binderSortToggled(queue, s));
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"name","sortThen":["price","set_"]})"));
    EXPECT_EQ(binderSortIndexOf(queue, BinderSort::set_), 2);

    const BinderSortQueue before = queue;
    // Removing the leading key moves price up into "sort" and leaves set_ as the only follower.
    EXPECT_TRUE(tap(binderSortToggled(queue, BinderSort::name)));
    EXPECT_EQ(before.size(), 3) << "an edit gives a new list";
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"price","sortThen":["set_"]})"));

    // The leading key stores its reversed direction in "sortRev", a follower as a "-" before its
    // name. The two flips of set_ show the mark being added and taken away again.
    EXPECT_TRUE(tap(binderSortFlipped(queue, BinderSort::price)));
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"price","sortRev":true,"sortThen":["set_"]})"));
    EXPECT_TRUE(tap(binderSortFlipped(queue, BinderSort::set_)));
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"price","sortRev":true,"sortThen":["-set_"]})"));
    EXPECT_TRUE(tap(binderSortFlipped(queue, BinderSort::set_)));
    EXPECT_EQ(binder.sortThen(), QStringList {u"set_"_s});
    // A flip of a field not in the queue and a rewrite of the same queue change nothing.
    EXPECT_FALSE(tap(binderSortFlipped(queue, BinderSort::rarity)));
    EXPECT_FALSE(writeBinderSortQueue(binder, binderSortQueueOf(binder)));
    // The first key taken out: its follower leads, its direction now in "sortRev".
    tap({{BinderSort::name, false}, {BinderSort::price, true}});
    tap(binderSortToggled(queue, BinderSort::name));
    EXPECT_EQ(queueHeadOf(binder), Json::parse(R"({"sort":"price","sortRev":true})"));
}

TEST(BinderSortQueue, AHeadReadsBackDroppingWhatNoFieldHas)
{
    // A field counts once and its first mention wins, so "-name" beats the later "name". A "sort"
    // that is no string is passed over and the first follower leads. The "-" is understood only in
    // "sortThen", so "-price" as "sort" gives an empty queue. A "sortThen" that is no list is
    // ignored, and a "sortRev" of 1 does not count as true.
    const struct {
        const char *head;
        BinderSortQueue queue;
    } cases[] = {
        {R"({"sort":"price","sortThen":["price","-name","bogus","name"]})",
            {{BinderSort::price, false}, {BinderSort::name, true}}},
        {R"({"sort":5,"sortThen":["name"]})", {{BinderSort::name, false}}},
        {R"({"sort":"-price"})", {}},
        {R"({"sort":"set","sortThen":["Set_","set_"]})", {{BinderSort::set_, false}}},
        {R"({"sort":"rarity","sortRev":true,"sortThen":"name"})", {{BinderSort::rarity, true}}},
        {R"({"sort":"gain","sortRev":1,"sortThen":[3,"",null,"-newest"]})",
            {{BinderSort::gain, false}, {BinderSort::newest, true}}},
        {R"({})", {}},
    };
    for (const auto &c : cases) {
        // Each head gets the same id and name, so the cases differ only in their sort keys.
        Json head = Json::parse(c.head);
        head["id"] = "b1";
        head["name"] = "B";
        const auto binder = Binder::fromParts(head, {});
        ASSERT_TRUE(binder) << c.head;
        EXPECT_EQ(binderSortQueueOf(*binder), c.queue) << c.head;
    }
    // Names match exactly, with their case: "set_" is a field, "Name" is not.
    EXPECT_EQ(binderSortNamed(u"set_"_s), BinderSort::set_);
    EXPECT_EQ(binderSortNamed(u"Name"_s), std::nullopt);
}

// A negative result puts the first argument ahead. Two absent gains tie, and an absent one goes
// behind even a loss of 500, whichever way the sort runs; only two present gains swap with the
// direction.
TEST(BinderSortQueue, AbsentGainsGoLastInBothDirections)
{
    const std::optional<qint64> none;
    EXPECT_EQ(compareGain(none, none, true), 0);
    for (const bool descending : {true, false}) {
        EXPECT_GT(compareGain(none, -500, descending), 0);
        EXPECT_LT(compareGain(900, none, descending), 0);
    }
    EXPECT_LT(compareGain(900, -500, true), 0);
    EXPECT_GT(compareGain(900, -500, false), 0);
    EXPECT_EQ(BinderSortKey({BinderSort::name, true}).token(), u"-name"_s);
    EXPECT_EQ(BinderSortLabel::direction(BinderSort::name, false), u"A to Z"_s);
    EXPECT_EQ(BinderSortLabel::direction(BinderSort::rarity, true), u"commonest first"_s);
}

class BinderRarityTest : public ::testing::Test {
protected:
    // The look-up is shared by the whole process, so one left installed would give Magic rows a
    // rarity in later tests.
    void TearDown() override { binder_rarity::setMagicRarityLookup({}); }
};

TEST_F(BinderRarityTest, WordsRanksAndCaptionsPerGame)
{
    using namespace binder_rarity;
    // Only the first part of the tells, before the "·" and trimmed, can be the rarity: "Reverse
    // Holofoil · Common" gives none although a rarity follows. A word such as "Mystery Rare" is
    // kept and shown but ranks off the ladder, while a finish or product name gives no word at
    // all. The Magic row has none because no look-up is installed, whatever its tells say.
    const struct {
        QString game;
        QString tells;
        std::optional<QString> word;
        int rank;
        QString caption;
    } cases[] = {
        {u"pokemon"_s, u"Special Illustration Rare · Holofoil"_s, u"Special Illustration Rare"_s, 14,
            u"Special Illustration Rare"_s},
        {u"pokemon"_s, u"Black Star Promo"_s, u"Black Star Promo"_s, kOffLadderRank, u"Black Star Promo"_s},
        {u"pokemon"_s, u"Reverse Holofoil · Common"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
        {u"pokemon"_s, u"Trainer Kit"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
        {u"yugioh"_s, u"Ghost Rare"_s, u"Ghost Rare"_s, 29, u"Ghost Rare"_s},
        {u"yugioh"_s, u" Secret Rare  · 1st Edition"_s, u"Secret Rare"_s, 16, u"Secret Rare"_s},
        {u"yugioh"_s, u"Mystery Rare"_s, u"Mystery Rare"_s, kOffLadderRank, u"Mystery Rare"_s},
        {u"onepiece"_s, u"SEC"_s, u"SEC"_s, 5, u"SEC"_s},
        {u"lorcana"_s, u"Foil"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
        {u"pokemonjp"_s, u"Art Rare"_s, u"Art Rare"_s, 7, u"Art Rare"_s},
        {u"fab"_s, u"Majestic"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
        {u"slab"_s, u"Rare"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
        {u"mtg"_s, u"rare"_s, std::nullopt, kUnknownRank, u"Unknown rarity"_s},
    };
    for (const auto &c : cases) {
        const auto word = binderRarity(c.game, c.tells, u"1"_s, u"x"_s);
        EXPECT_EQ(word, c.word) << c.game.toStdString() << " " << c.tells.toStdString();
        // Rank and caption are asked with the word just found, not the expected one, so the three
        // functions are checked as a chain.
        EXPECT_EQ(binderRarityRank(c.game, word), c.rank) << c.tells.toStdString();
        EXPECT_EQ(rarityShelfCaption(c.game, word), c.caption) << c.tells.toStdString();
    }
}

TEST_F(BinderRarityTest, MagicRaritiesComeFromTheLookupOnceItIsSet)
{
    // The fixture's defaults make this a Magic card of set dmu, the one the look-up below knows as
    // number 107.
    const auto row = orderRow({.name = u"Sheoldred"_s, .cn = u"107"_s});
    EXPECT_EQ(rarityShelfKey(u"mtg"_s, row->card()), u"rarity:unknown rarity"_s);
    // Remembered to show that installing a look-up moves the generation.
    const qint64 generation = binder_rarity::magicRarityGeneration();
    // For any other card it answers with an empty string inside a filled optional, which is not
    // the same as no answer. The last check of this test needs that case.
    binder_rarity::setMagicRarityLookup([](const QString &set, const QString &number) -> std::optional<QString> {
        if (set == u"dmu"_s && number == u"107"_s)
            return u"mythic"_s;
        return QString();
    });
    EXPECT_NE(binder_rarity::magicRarityGeneration(), generation);
    EXPECT_EQ(rarityShelfKey(u"mtg"_s, row->card()), u"rarity:mythic"_s);
    EXPECT_EQ(binder_rarity::rarityShelfCaption(u"mtg"_s, u"mythic"_s), u"Mythic"_s);
    EXPECT_EQ(_rarityKey(*row).rank, 3);
    // An empty answer is no rarity.
    EXPECT_TRUE(_rarityKey(*orderRow({.cn = u"9"_s})).unknown);
}

// The direction turns only the ladder itself. Words off the ladder follow it and unknown rarities
// come last, in both directions.
TEST_F(BinderRarityTest, RungsPutOffLadderThenUnknownLastEitherWay)
{
    // Builds a real row and reads its record, so the comparison runs on what rows actually yield.
    const auto rec = [](const QString &game, const QString &tells) {
        return _rarityKey(*orderRow({.game = game, .tells = tells}));
    };
    const RarityRecord sir = rec(u"pokemon"_s, u"Special Illustration Rare"_s);
    const RarityRecord common = rec(u"pokemon"_s, u"Common"_s);
    const RarityRecord promo = rec(u"pokemon"_s, u"Promo"_s);
    const RarityRecord holoPromo = rec(u"pokemon"_s, u"Holo Promo"_s);
    const RarityRecord unknown = rec(u"pokemon"_s, u"Reverse Holofoil"_s);
    // "Holo Promo" and "Promo" are both off the ladder and stay in alphabetical order even when
    // the sort is turned round.
    for (const bool descending : {true, false}) {
        EXPECT_LT(_compareRarityRungs(sir, promo, descending), 0);
        EXPECT_LT(_compareRarityRungs(common, promo, descending), 0);
        EXPECT_LT(_compareRarityRungs(promo, unknown, descending), 0);
        EXPECT_LT(_compareRarityRungs(holoPromo, promo, descending), 0) << "off-ladder words ascending";
    }
    EXPECT_LT(_compareRarityRungs(sir, common, true), 0);
    EXPECT_GT(_compareRarityRungs(sir, common, false), 0);
    const RarityRecord ghost = rec(u"yugioh"_s, u"Ghost Rare"_s);
    const RarityRecord secret = rec(u"yugioh"_s, u"Secret Rare"_s);
    const RarityRecord odd = rec(u"yugioh"_s, u"Odd Rare"_s);
    const RarityRecord ygoCommon = rec(u"yugioh"_s, u"Common"_s);
    // The higher rank is the rarer one: Ghost Rare at 29 goes before Secret Rare at 16 when
    // descending.
    EXPECT_LT(_compareRarityRungs(ghost, secret, true), 0);
    // An unlisted word stays behind even Common, and turning the direction does not bring it
    // forward.
    EXPECT_GT(_compareRarityRungs(odd, ygoCommon, true), 0);
    EXPECT_GT(_compareRarityRungs(odd, ygoCommon, false), 0);
}

// The shelves of stacks of one row each, in the given order.
std::vector<BinderShelf> setShelvesOf(const BinderRows &rows)
{
    // One stack for each row in the same order, so the stack indices on a shelf can be read as
    // indices into `rows`.
    std::vector<BinderRows> stacks;
    for (const auto &row : rows)
        stacks.push_back({row});
    return binderShelves(stacks);
}

TEST(BinderShelves, NamelessRowsJoinTheOneNameOfTheirCodeAndSlabsGoLast)
{
    // The spaces round the name and the capitals in the next row's code are deliberate: keys are
    // trimmed and in lower case, so both rows can meet on one shelf.
    const auto named = orderRow({.set = u"dmu"_s, .setName = u" Dominaria United "_s});
    const auto nameless = orderRow({.set = u"DMU"_s, .setName = QString()});
    const auto graded = orderRow({.set = u"dmu"_s, .gradeCo = u"psa"_s, .grade = u"10"_s});
    const auto bare = orderRow({.set = QString(), .setName = QString()});
    const BinderRows rows {graded, named, nameless, bare};
    const BinderShelfResolver resolver = binderShelfResolver(rows);
    EXPECT_EQ(resolver(*nameless), u"dominaria united"_s);
    // The resolver knows only sets and gives a graded row its set's key; moving it to the slabs
    // shelf is done by binderShelves.
    EXPECT_EQ(resolver(*graded), u"dominaria united"_s);
    EXPECT_EQ(resolver(*bare), QString()) << "neither name nor code gives the empty key";
    EXPECT_EQ(binderShelfLabel(bare->card()), QString());

    const auto shelves = setShelvesOf(rows);
    ASSERT_EQ(shelves.size(), 3u);
    EXPECT_EQ(shelves[0].key, u"dominaria united"_s);
    EXPECT_EQ(shelves[0].label, u"Dominaria United"_s);
    // Indices 1 and 2 are the named and the nameless row. The graded row came first in the input,
    // yet its shelf stands last.
    EXPECT_EQ(shelves[0].stacks, (std::vector<int> {1, 2}));
    EXPECT_EQ(shelves[1].key, QString());
    EXPECT_EQ(shelves[2].key, u"#slabs"_s);
    EXPECT_EQ(shelves[2].label, u"Slabs"_s);
    EXPECT_EQ(shelves[2].stacks, std::vector<int> {0});

    // Two names under one code: the nameless row keeps its own shelf, labelled by its code.
    const auto other = orderRow({.set = u"dmu"_s, .setName = u"Dominaria Remastered"_s});
    // With two names for dmu there is no single one to lend, so the nameless row falls back to its
    // code: "dmu" as the key, "DMU" as written on the card for the label.
    const BinderRows split {named, other, nameless};
    EXPECT_EQ(binderShelfResolver(split)(*nameless), u"dmu"_s);
    const auto splitShelves = setShelvesOf(split);
    ASSERT_EQ(splitShelves.size(), 3u);
    EXPECT_EQ(splitShelves[2].key, u"dmu"_s);
    EXPECT_EQ(splitShelves[2].label, u"DMU"_s);
}

TEST(BinderShelves, SetOrderPlacesANamelessStackByItsOwnKey)
{
    // Under Set, the nameless DMU row sorts by "dmu" (before "e...") but stands on Dominaria United.
    const BinderRows rows {orderRow({.name = u"A"_s, .set = u"dmu"_s, .setName = u"Dominaria United"_s}),
        orderRow({.name = u"B"_s, .set = u"eld"_s, .setName = u"Eldraine"_s}),
        orderRow({.name = u"C"_s, .set = u"DMU"_s, .setName = QString()})};
    const BinderShelfResolver resolver(rows);
    // The resolver is passed in, yet the order below shows that the nameless stack is still sorted
    // by its own key.
    const auto stacks = buildBinderStacks(rows, BinderSort::set_, BinderStackMode::name, false, &resolver, {});
    ASSERT_EQ(stacks.size(), 3u);
    // "dmu" sorts before "dominaria united" because m comes before o, so C leads A although both
    // end up on the same shelf.
    EXPECT_EQ(stacks[0].front()->card().name(), u"C"_s);
    EXPECT_EQ(stacks[1].front()->card().name(), u"A"_s);
    const auto shelves = binderShelves(stacks);
    ASSERT_EQ(shelves.size(), 2u);
    // The shelf takes its key from the resolved name even though its first stack, C, carries only
    // the code.
    EXPECT_EQ(shelves[0].key, u"dominaria united"_s);
    EXPECT_EQ(shelves[0].stacks, (std::vector<int> {0, 1}));
    EXPECT_EQ(shelves[1].label, u"Eldraine"_s);
}

TEST(BinderShelves, RarityShelvesRunRarestFirstThenOffLadderThenUnknownAndSlabs)
{
    // One row for each kind of shelf, mixed up on purpose. The graded Hyper Rare must go to the
    // slabs and not join the raw one.
    const BinderRows rows {orderRow({.name = u"a"_s, .game = u"pokemon"_s, .tells = u"Common"_s}),
        orderRow({.name = u"b"_s, .game = u"pokemon"_s, .tells = u"Reverse Holofoil"_s}),
        orderRow({.name = u"c"_s, .game = u"pokemon"_s, .tells = u"Promo"_s}),
        orderRow(
            {.name = u"d"_s, .game = u"pokemon"_s, .tells = u"Hyper Rare"_s, .gradeCo = u"psa"_s, .grade = u"9"_s}),
        orderRow({.name = u"e"_s, .game = u"pokemon"_s, .tells = u"Hyper Rare"_s})};
    // Reversing swaps only common and hyper rare; promo, unknown and slabs keep their places at
    // the end.
    for (const bool reversed : {false, true}) {
        const auto stacks = buildBinderStacks(rows, BinderSort::rarity, BinderStackMode::name, reversed, nullptr, {});
        QStringList keys;
        for (const BinderShelf &shelf : binderRarityShelves(stacks))
            keys << shelf.key;
        const QStringList ladder = reversed ? QStringList {u"rarity:common"_s, u"rarity:hyper rare"_s}
                                            : QStringList {u"rarity:hyper rare"_s, u"rarity:common"_s};
        EXPECT_EQ(keys, (ladder + QStringList {u"rarity:promo"_s, u"rarity:unknown rarity"_s, u"#slabs"_s}));
    }
    // Flesh and Blood has no ladder: every raw card on "Unknown rarity".
    const BinderRows fab {orderRow({.name = u"x"_s, .game = u"fab"_s, .tells = u"Majestic"_s}),
        orderRow({.name = u"y"_s, .game = u"fab"_s, .tells = u"Legendary"_s})};
    const auto fabShelves
        = binderRarityShelves(buildBinderStacks(fab, BinderSort::rarity, BinderStackMode::name, false, nullptr, {}));
    // Majestic and Legendary differ, but without a ladder neither is read as a rarity, so both
    // stacks share one shelf.
    ASSERT_EQ(fabShelves.size(), 1u);
    EXPECT_EQ(fabShelves[0].label, u"Unknown rarity"_s);
    EXPECT_EQ(fabShelves[0].stacks.size(), 2u);
}

TEST(BinderShelves, TotalsAndHeaderTexts)
{
    // A priced stack of 2 copies, an unpriced single and a priced stack of 4, picked by index in
    // the folds below.
    std::vector<StackInfo> infos(3);
    infos[0] = {.count = 2, .value = 3.5, .anyPriced = true};
    infos[1] = {.count = 1, .anyUnpriced = true};
    infos[2] = {.count = 4, .value = 10, .anyPriced = true};
    // Copies add up whether priced or not, 2 + 1 = 3, while the value comes from the priced stack
    // alone. The "+" after $3.50 says that something on the shelf has no price; a shelf without
    // any price shows a dash, and a fully priced one a plain sum.
    const ShelfTotals mixed = _foldShelfTotals({0, 1}, infos);
    EXPECT_EQ(mixed.count, 3);
    EXPECT_EQ(shelfHeaderValue(mixed), u"$3.50+"_s);
    EXPECT_EQ(shelfHeaderValue(_foldShelfTotals({1}, infos)), u"—"_s);
    EXPECT_EQ(shelfHeaderValue(_foldShelfTotals({2}, infos)), u"$10.00"_s);
    // The title is put in capitals and followed by the count it is given.
    EXPECT_EQ(shelfHeaderTitle(u"Dominaria United"_s, 3), u"DOMINARIA UNITED  ·  3"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
