// The wrappers over packed maps: read-only refusals, the writable overlay and its compaction, the
// overlay over packed cards, and the name index.
#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Parsing as ordered_json keeps the keys in the order of the JSON text, so the expectations on
// order can be read straight off the literal.
PackedJsonMap packed(const char *json)
{
    return PackedJsonMap::fromMap(ordered_json::parse(json));
}

QStringList keysOf(const JsonMap &map)
{
    return map.keys();
}

// Writes each entry as key=json; in visit order, so one string comparison checks keys, values and
// order together. A stored null shows up as a=null; and an absent key as nothing.
std::string dumpEntries(const JsonMap &map)
{
    std::string out;
    map.forEach(
        [&out](const QString &key, const ordered_json &value) { out += key.toStdString() + "=" + value.dump() + ";"; });
    return out;
}

// Fails when the change goes through and when the message differs. An exception of another type is
// not caught here and leaves the helper.
void expectThrowsWith(const std::function<void()> &change, const char *message)
{
    try {
        change();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const UnsupportedOperation &e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(PackedReadOnlyMaps, RefuseChangesWithTheirMessages)
{
    PackedMapView view = asMap(packed(R"({"a": 1})"));
    PackedCards cards(packed(R"({"a": [["row"]]})"));
    PackedOverlayMap overlay(cards);
    // The lambdas hold the three maps by reference, so the maps are declared first and outlive the
    // table. The key zz is in neither layer of the overlay, yet removing it is refused like a base
    // key; PackedWritableMap instead answers null for an unknown key.
    const struct {
        const char *name;
        std::function<void()> change;
        const char *message;
    } cases[] = {
        {"view set", [&] { view.set(u"b"_s, 1); }, "a packed map is read-only"},
        {"view remove", [&] { view.remove(u"a"_s); }, "a packed map is read-only"},
        {"cards set", [&] { cards.set(u"b"_s, 1); }, "a packed pack is read-only"},
        {"cards remove", [&] { cards.remove(u"a"_s); }, "a packed pack is read-only"},
        {"overlay remove base key", [&] { overlay.remove(u"a"_s); }, "the packed base is read-only"},
        {"overlay remove nowhere", [&] { overlay.remove(u"zz"_s); }, "the packed base is read-only"},
        {"key set add", [&] { overlay.baseKeys().add(u"b"_s); }, "read-only"},
        {"key set remove", [&] { overlay.baseKeys().remove(u"a"_s); }, "read-only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectThrowsWith(c.change, c.message);
    }
    // The refused calls must leave the contents as they were: a still reads 1 and the refused b
    // was not added.
    EXPECT_EQ(view[u"a"_s], 1);
    EXPECT_EQ(cards.length(), 1);
}

TEST(PackedReadOnlyMaps, ViewAndCardsAnswerInEntryOrder)
{
    const PackedJsonMap map = packed(R"({"b": 2, "a": null, "c": [3]})");
    const PackedMapView view = asMap(map);
    const PackedCards cards(map);
    // Both wrappers are read through the JsonMap interface and held to the same answers. Key a
    // stores null and d is absent, so both read as null and only containsKey tells them apart.
    for (const JsonMap *m : {static_cast<const JsonMap *>(&view), static_cast<const JsonMap *>(&cards)}) {
        EXPECT_EQ(keysOf(*m), (QStringList {u"b"_s, u"a"_s, u"c"_s}));
        EXPECT_EQ(dumpEntries(*m), "b=2;a=null;c=[3];");
        EXPECT_EQ(m->length(), 3);
        EXPECT_TRUE(m->containsKey(u"a"_s));
        EXPECT_FALSE(m->containsKey(u"d"_s));
        EXPECT_TRUE((*m)[u"d"_s].is_null());
        EXPECT_EQ(m->values().size(), 3u);
        EXPECT_EQ(m->entries()[2].first, u"c"_s);
    }
    EXPECT_FALSE(cards.ids().has_value());
}

// The test framework builds a new fixture object for each test, so every test starts from a=1,
// b=2, c=3 and no change carries over.
class WritableMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Give the map a packed base of a, b, c through compaction.
        map.set(u"a"_s, 1);
        map.set(u"b"_s, 2);
        map.set(u"c"_s, 3);
        // Without this step the three keys would still be overlay entries, and the tests below
        // would not reach removal from the base or replacement over it.
        map.compact();
    }
    PackedWritableMap map;
};

TEST_F(WritableMap, StartsEmptyOverTheSharedEmptyMap)
{
    const PackedWritableMap fresh;
    EXPECT_TRUE(fresh.isEmpty());
    // Addresses are compared rather than contents, so a fresh map with a separately allocated
    // empty table would fail.
    EXPECT_EQ(fresh.packed().hashSlots().data(), PackedJsonMap::empty().hashSlots().data());
}

TEST_F(WritableMap, ReadsOverlayThenRemovedThenPacked)
{
    map.set(u"b"_s, 20);
    map.set(u"n"_s, nullptr);
    EXPECT_EQ(map[u"b"_s], 20);
    EXPECT_TRUE(map[u"n"_s].is_null());
    EXPECT_TRUE(map.containsKey(u"n"_s));
    EXPECT_EQ(map.remove(u"a"_s), 1);
    EXPECT_TRUE(map[u"a"_s].is_null());
    EXPECT_FALSE(map.containsKey(u"a"_s));
    // The answer is already false before any compaction, because a removed key no longer counts as
    // packed. Key b still counts although an overlay value covers it.
    EXPECT_FALSE(map._inPacked(u"a"_s));
    EXPECT_TRUE(map._inPacked(u"b"_s));
    EXPECT_EQ(map.length(), 3);  // b (once, though set over the base), c, n
    // A replaced base key keeps its base position and shows the overlay value; the new key n
    // follows the base keys.
    EXPECT_EQ(dumpEntries(map), "b=20;c=3;n=null;");
}

TEST_F(WritableMap, SettingARemovedKeyMakesItVisibleAgain)
{
    map.remove(u"b"_s);
    // Setting the key has to lift its removal mark. As b is a base key, it returns to its old
    // place between a and c instead of moving to the end.
    map.set(u"b"_s, 7);
    EXPECT_EQ(map[u"b"_s], 7);
    EXPECT_EQ(map.length(), 3);
    EXPECT_EQ(dumpEntries(map), "a=1;b=7;c=3;");
}

TEST_F(WritableMap, RemovingAnOverlayOnlyKeyLeavesNothingBehind)
{
    const PackedJsonMap before = map.packed();
    map.set(u"x"_s, 9);
    EXPECT_EQ(map.remove(u"x"_s), 9);
    // Removing an unknown key answers null and must record no removal, or the compaction below
    // would repack for nothing.
    EXPECT_TRUE(map.remove(u"never"_s).is_null());
    EXPECT_EQ(map.length(), 3);
    map.compact();  // nothing recorded, so nothing repacked
    EXPECT_EQ(map.packed().data().data(), before.data().data());
}

TEST_F(WritableMap, CompactKeepsSurvivorsInOrderThenNewKeysInSetOrder)
{
    // This copy shares the packed bytes and keeps them alive, so a repacked buffer cannot land on
    // the same address and spoil the comparison after the second compaction.
    const PackedJsonMap before = map.packed();
    map.compact();
    EXPECT_EQ(map.packed().data().data(), before.data().data());

    map.set(u"z"_s, 26);
    map.set(u"c"_s, 30);
    map.set(u"m"_s, 13);
    map.remove(u"a"_s);
    map.set(u"y"_s, 25);
    map.remove(u"m"_s);
    map.set(u"m"_s, 14);  // set again after removal: now after y
    // From a, b, c: a is dropped, c takes 30 in place, then z, y and m follow. The first m was
    // removed, so its second set counts as a new key behind y.
    const std::string expected = "b=2;c=30;z=26;y=25;m=14;";
    EXPECT_EQ(dumpEntries(map), expected);
    map.compact();
    EXPECT_NE(map.packed().data().data(), before.data().data());
    EXPECT_EQ(dumpEntries(map), expected);
    // Reading the packed map directly shows that the order and values are in the packed data
    // itself, not supplied by a leftover overlay.
    EXPECT_EQ(dumpEntries(PackedCards(map.packed())), expected);
    EXPECT_EQ(map.length(), 5);
}

TEST(OverlayMap, LayerOverReadOnlyCards)
{
    PackedOverlayMap map(PackedCards(packed(R"({"a": [1], "b": [2]})")));
    map.set(u"a"_s, ordered_json::array({10}));
    // Only keys absent from the base count as added, so replacing a leaves this at 0 and the
    // length at 2.
    EXPECT_EQ(map.added(), 0);
    EXPECT_EQ(map.length(), 2);
    EXPECT_EQ(map[u"a"_s], ordered_json::array({10}));
    // An overlay value on a base key does not make it removable; the call throws rather than
    // dropping the overlay value and uncovering the base one.
    expectThrowsWith([&] { map.remove(u"a"_s); }, "the packed base is read-only");

    map.set(u"n"_s, nullptr);
    map.set(u"c"_s, ordered_json::array({3}));
    EXPECT_EQ(map.added(), 2);
    // Two base keys plus the added n and c make 4; the null stored under n counts as an entry.
    EXPECT_EQ(map.length(), 4);
    EXPECT_TRUE(map[u"n"_s].is_null());
    EXPECT_TRUE(map.containsKey(u"n"_s));
    EXPECT_EQ(map.keys(), (QStringList {u"a"_s, u"b"_s, u"n"_s, u"c"_s}));
    EXPECT_EQ(dumpEntries(map), "a=[10];b=[2];n=null;c=[3];");

    // Compacting the layer must not change what is read, and the added keys must stay removable
    // afterwards.
    map.compactLayer();
    EXPECT_EQ(dumpEntries(map), "a=[10];b=[2];n=null;c=[3];");
    EXPECT_EQ(map.remove(u"c"_s), ordered_json::array({3}));
    EXPECT_TRUE(map.remove(u"n"_s).is_null());
    EXPECT_EQ(map.length(), 2);
    EXPECT_EQ(map.added(), 0);
    EXPECT_FALSE(map.containsKey(u"c"_s));
    EXPECT_EQ(map[u"b"_s], ordered_json::array({2}));
}

TEST(OverlayMap, BaseKeysAreAReadOnlySetKeptAcrossCalls)
{
    const PackedOverlayMap map(PackedCards(packed(R"({"x": [], "y": []})")));
    const auto &keys = map.baseKeys();
    // The same object is returned on each call, so a reference taken earlier stays usable while
    // the map lives.
    EXPECT_EQ(&keys, &map.baseKeys());
    EXPECT_TRUE(keys.contains(u"x"_s));
    EXPECT_FALSE(keys.contains(u"z"_s));
    EXPECT_EQ(keys.length(), 2);
    QStringList walked;
    for (const QString &key : keys) {
        walked.append(key);
    }
    EXPECT_EQ(walked, (QStringList {u"x"_s, u"y"_s}));
    EXPECT_EQ(keys.toSet(), (QSet<QString> {u"x"_s, u"y"_s}));
}

TEST(NameIndex, AnswersListsOfKeyTexts)
{
    const PackedNameIndex index
        = PackedNameIndex::fromMap(ordered_json::parse(R"({"bolt": ["m10/1", "m11/2"], "odd": 5, "bad": [1]})"));
    EXPECT_EQ(index.names(), (QStringList {u"bolt"_s, u"odd"_s, u"bad"_s}));
    EXPECT_EQ(index[u"bolt"_s], (QStringList {u"m10/1"_s, u"m11/2"_s}));
    // A value that is not a list reads like a missing name; containsKey still reports it.
    EXPECT_FALSE(index[u"odd"_s].has_value());
    EXPECT_FALSE(index[u"missing"_s].has_value());
    EXPECT_TRUE(index.containsKey(u"odd"_s));
    // A list holding something other than a string is accepted when the index is built and throws
    // only when that name is looked up.
    EXPECT_THROW(index[u"bad"_s], PackedFormatError);
    // The answer is the caller's own list, so appending to it must not show in the next lookup,
    // which still has 2 items.
    auto first = index[u"bolt"_s];
    first->append(u"changed"_s);
    EXPECT_EQ(index[u"bolt"_s]->size(), 2);

    const PackedNameIndex again = PackedNameIndex::fromPacked(index.packed());
    EXPECT_EQ(again.names(), index.names());
    EXPECT_EQ(again.packed().data().data(), index.packed().data().data());
    EXPECT_TRUE(index.isNotEmpty());
    EXPECT_FALSE(PackedNameIndex::empty().isNotEmpty());
    EXPECT_FALSE(PackedNameIndex::empty()[u"bolt"_s].has_value());
}

// Copies share one decode, made once however many threads ask at the same time; a damaged decode is
// kept as its error.
TEST(LazyDecoded, DecodesOnceForEveryCopyAndThreadAndKeepsItsError)
{
    const LazyDecoded<QStringList> lazy;
    std::atomic<int> decodes {0};
    std::atomic<int> asking {0};
    std::vector<std::thread> threads;
    std::vector<QStringList> seen(4);
    for (size_t t = 0; t < seen.size(); ++t) {
        // Each thread gets its own copy of lazy, made before it starts, and t by value because the
        // loop goes on changing it. Each writes only its own slot of seen, so no lock is needed.
        threads.emplace_back([&, t, copy = lazy] {
            // Counting comes before get: the decode waits until the count is 4, so a thread
            // counted only after get returned would leave it waiting forever.
            ++asking;
            seen[t] = copy.get([&] {
                ++decodes;
                // The decode ends only once every thread has come to ask.
                while (asking.load() < int(seen.size()))
                    std::this_thread::yield();
                return QStringList {u"a"_s, u"b"_s};
            });
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(decodes.load(), 1);
    for (const QStringList &names : seen) {
        EXPECT_EQ(names, (QStringList {u"a"_s, u"b"_s}));
    }

    const LazyDecoded<QStringList> damaged;
    int tries = 0;
    // The return type is spelled out because a body that only throws would be deduced as void.
    const auto fails = [&]() -> QStringList {
        ++tries;
        throw PackedFormatError("a packed key is not valid UTF-8");
    };
    EXPECT_THROW(damaged.get(fails), PackedFormatError);
    try {
        damaged.get(fails);
        ADD_FAILURE() << "a damaged decode answered";
    } catch (const PackedFormatError &e) {
        EXPECT_STREQ(e.what(), "a packed key is not valid UTF-8");
    }
    // The second get raised the stored error without running the decode again.
    EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace tandrel
