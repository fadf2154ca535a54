/*
 * Checks the narrowing text search over documents and the cached index of owned copies, both on
 * small hand-made data. For the search, the number of documents examined shows whether a query
 * reused the previous hits or scanned everything. For the owned index, pointer comparison shows
 * whether a call was answered from the cache or built anew. That cache is process-wide, so a
 * fixture clears it around each test that uses it.
 */
#include "app/index/owned_index.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel;

namespace {

// Builds the id in the same form as OwnedIndex::keyOf, so names that fold alike within one game
// collide.
SearchDoc doc(const QString &game, const QString &name)
{
    const QString folded = search_core::searchFold(name);
    return SearchDoc(game, name, folded, {}, game + u'|' + folded);
}

QStringList namesOf(const std::vector<SearchDoc> &docs)
{
    QStringList out;
    for (const SearchDoc &d : docs)
        out.append(d.name());
    return out;
}

TEST(UniversalIndex, NarrowsFromThePreviousHitsOnlyWhileTheQueryGrows)
{
    UniversalIndex index({doc(u"mtg"_s, u"Lightning Bolt"_s), doc(u"mtg"_s, u"Llanowar Elves"_s),
        doc(u"pokemon"_s, u"Goblin Lackey"_s), doc(u"mtg"_s, u"Light of Hope"_s), doc(u"lorcana"_s, u"Ligh-Tower"_s)});
    struct Step {
        QString query;
        QStringList hits;
        qsizetype pool;  // documents examined
    };
    // The steps run against one index, and a pool size can depend on the step before: li finds 4
    // of 5 documents, so lig examines 4 and finds 3, and ligh examines 3. Goblin Lackey counts for
    // li because the letters sit inside goblin. The query that folds to nothing examines none and
    // clears the memory, so l starts from all 5.
    const Step steps[] = {
        {u"li"_s, {u"Lightning Bolt"_s, u"Goblin Lackey"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 5},
        {u"lig"_s, {u"Lightning Bolt"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 4},
        {u"ligh"_s, {u"Lightning Bolt"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 3},
        {u"ligh t"_s, {u"Lightning Bolt"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 3},
        {u"ligh to"_s, {u"Ligh-Tower"_s}, 3},
        {u"li"_s, {u"Lightning Bolt"_s, u"Goblin Lackey"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 5},  // shortened
        {u"Li  "_s, {u"Lightning Bolt"_s, u"Goblin Lackey"_s, u"Light of Hope"_s, u"Ligh-Tower"_s}, 4},  // same fold
        {u"la"_s, {u"Llanowar Elves"_s, u"Goblin Lackey"_s}, 5},  // edited, not extended
        {u"  !"_s, {}, 0},
        {u"l"_s, {u"Lightning Bolt"_s, u"Llanowar Elves"_s, u"Goblin Lackey"_s, u"Light of Hope"_s, u"Ligh-Tower"_s},
            5},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(namesOf(index.search(s.query)), s.hits) << s.query.toStdString();
        EXPECT_EQ(index.lastPoolSize(), s.pool) << s.query.toStdString();
    }
    EXPECT_EQ(index.lastQuery(), u"l"_s);
    index.reset();
    EXPECT_EQ(index.lastQuery(), u""_s);
    index.search(u"lig"_s);
    EXPECT_EQ(index.lastPoolSize(), 5);
}

TEST(UniversalIndex, ByIdLetsTheLaterDocumentWin)
{
    // BOLT folds to the same id as the first document, so three documents leave two entries.
    UniversalIndex index({doc(u"mtg"_s, u"Bolt"_s), doc(u"pokemon"_s, u"Bolt"_s), doc(u"mtg"_s, u"BOLT"_s)});
    const auto &byId = index.byId();
    ASSERT_EQ(byId.size(), 2);
    EXPECT_EQ(byId.value(u"mtg|bolt"_s).name(), u"BOLT"_s);
    EXPECT_EQ(byId.value(u"pokemon|bolt"_s).game(), u"pokemon"_s);
    EXPECT_EQ(&index.byId(), &byId);  // built once and kept
}

std::shared_ptr<BinderEntry> rowOf(const QString &name, const QString &game, qint64 qty)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(
        CardResult(name, u"SET"_s, u"Set"_s, u"1"_s, u"id-"_s + name, u""_s, u""_s, std::nullopt, std::nullopt), game,
        std::nullopt, init);
}

class OwnedIndexTest : public ::testing::Test {
protected:
    // Cleared on both sides, so no index carries over from an earlier test or into a later one.
    void SetUp() override { OwnedIndex::resetForTest(); }
    void TearDown() override { OwnedIndex::resetForTest(); }
};

TEST_F(OwnedIndexTest, GroupsCopiesUnderTheSearchKeyInBinderOrder)
{
    const auto boltA = rowOf(u"Lightning Bolt"_s, u"mtg"_s, 2);
    const auto none = rowOf(u"Counterspell"_s, u"mtg"_s, 0);
    const auto slab = rowOf(u"Lightning Bolt"_s, u"slab"_s, 1);
    // Case, the double space and the exclamation mark fold away, so this row joins boltA under one
    // key, while the slab row stays apart because its game differs.
    const auto boltB = rowOf(u"LIGHTNING  BOLT!"_s, u"mtg"_s, 1);
    const auto pika = rowOf(u"Pikachu"_s, u"pokemon"_s, 3);
    const auto first = std::make_shared<Binder>(u"b1"_s, u"Red"_s, Binder::Rows {boltA, none, slab});
    const auto second = std::make_shared<Binder>(u"b2"_s, u"Mixed"_s, Binder::Rows {pika, boltB}, u"pokemon"_s);
    const auto list = std::make_shared<const BinderList>(BinderList {first, second});

    const auto index = OwnedIndex::of(list);
    EXPECT_EQ(QStringList(index->ids().begin(), index->ids().end()),
        (QStringList {u"mtg|lightning bolt"_s, u"slab|lightning bolt"_s, u"pokemon|pikachu"_s}));
    EXPECT_FALSE(index->ids().contains(u"mtg|counterspell"_s));  // no copies held
    EXPECT_TRUE(index->ids().contains(u"pokemon|pikachu"_s));

    // value() returns a copy, which the const reference keeps alive to the end of the test.
    const auto &bolts = index->byKey().value(u"mtg|lightning bolt"_s);
    ASSERT_EQ(bolts.size(), 2U);
    EXPECT_EQ(bolts[0].binder, first);
    EXPECT_EQ(bolts[0].entry, boltA);
    EXPECT_EQ(bolts[1].binder, second);
    EXPECT_EQ(bolts[1].entry, boltB);

    const OwnedIndex::RowsByKey ofSecond = index->forBinder(*second);
    // The two keys carry each row's own game: boltB stays under mtg although the binder was built
    // with pokemon as its last argument.
    EXPECT_EQ(ofSecond.size(), 2);
    EXPECT_EQ(ofSecond.value(u"mtg|lightning bolt"_s), OwnedIndex::Rows {boltB});

    // A binder the index was not built from is grouped on the spot.
    const auto loose = std::make_shared<Binder>(
        u"b3"_s, u"Loose"_s, Binder::Rows {rowOf(u"Pikachu"_s, u"pokemon"_s, 1), rowOf(u"Pikachu"_s, u"pokemon"_s, 0)});
    // The row with no copies is left out here too, so one of the two Pikachu rows remains.
    EXPECT_EQ(index->forBinder(*loose).value(u"pokemon|pikachu"_s).size(), 1U);
    EXPECT_TRUE(OwnedIndex::of(std::make_shared<const BinderList>())->ids().isEmpty());
}

TEST_F(OwnedIndexTest, RebuildsForANewListOrAnyBinderChange)
{
    const auto bolt = rowOf(u"Lightning Bolt"_s, u"mtg"_s, 1);
    const auto binder = std::make_shared<Binder>(u"b1"_s, u"Red"_s, Binder::Rows {bolt});
    const auto list = std::make_shared<const BinderList>(BinderList {binder});

    const auto built = OwnedIndex::of(list);
    EXPECT_EQ(OwnedIndex::of(list), built);  // nothing moved: the same index

    // The same binders in a new list object.
    const auto copy = std::make_shared<const BinderList>(*list);
    const auto rebuilt = OwnedIndex::of(copy);
    // Both lists hold the same binder, so only the identity of the list object differs. The first
    // index is still held here, so its address cannot have been reused and unequal pointers mean a
    // second build.
    EXPECT_NE(rebuilt, built);
    EXPECT_EQ(OwnedIndex::of(copy), rebuilt);

    // A quantity falling to 0 moves the global stamp: the card is no longer owned.
    const qint64 before = Binder::globalStamp();
    bolt->setQty(0);
    EXPECT_GT(Binder::globalStamp(), before);
    // The list and binder are the same objects as before; the moved stamp alone forces the build.
    const auto afterEdit = OwnedIndex::of(copy);
    EXPECT_NE(afterEdit, rebuilt);
    EXPECT_FALSE(afterEdit->ids().contains(u"mtg|lightning bolt"_s));

    // Setting the count it already has is no change.
    const qint64 stamp = Binder::globalStamp();
    bolt->setQty(0);
    EXPECT_EQ(Binder::globalStamp(), stamp);
    EXPECT_EQ(OwnedIndex::of(copy), afterEdit);
}

}  // namespace
