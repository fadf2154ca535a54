// Packed maps: array layout, slot counts, hashing, probing, wrapped arrays and damaged tables.
#include "app/model/json/packed_json_map.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstring>

#include <vector>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// std::span has no operator==, so the tests compare arrays as vectors. The copy also gives
// arraysOf storage that a test may alter without touching the map it came from.
std::vector<quint32> toVector(std::span<const quint32> s)
{
    return {s.begin(), s.end()};
}

// Builds {"k0": 0, "k1": 1, ...}. ordered_json keeps insertion order, so entry i has key "k" + i
// and value i, and while i is below 10 each entry packs to three bytes, such as k3 followed by 3.
// The damage tests below rely on both facts.
ordered_json objectOfSize(int n)
{
    ordered_json o = ordered_json::object();
    for (int i = 0; i < n; ++i) {
        o["k" + std::to_string(i)] = i;
    }
    return o;
}

TEST(PackedJsonMap, EmptySourcePacksToMinimalArrays)
{
    // The three ways to get an empty map must agree on every array, not just on length.
    for (const PackedJsonMap &map :
        {PackedJsonMap::fromMap(ordered_json::object()), PackedJsonMap::empty(), PackedJsonMap()}) {
        EXPECT_EQ(map.data().size(), 0);
        EXPECT_EQ(toVector(map.offsets()), std::vector<quint32> {0});
        EXPECT_TRUE(map.keyLengths().empty());
        EXPECT_EQ(toVector(map.hashSlots()), std::vector<quint32>(8, 0));
        EXPECT_TRUE(map.isEmpty());
        EXPECT_FALSE(map.isNotEmpty());
        EXPECT_FALSE(map.containsKey(u""_s));
        EXPECT_TRUE(map[u"x"_s].is_null());
        // No data, one offset of 4 bytes, no key lengths and eight slots of 4 bytes: 36 in total.
        EXPECT_EQ(map.bytes(), 4 + 32);
    }
}

TEST(PackedJsonMap, SlotCountIsSmallestPowerOfTwoAtLeastEightAndTwiceN)
{
    // The sizes sit on both sides of each doubling: 4 entries need 2n = 8 slots and fit the
    // minimum, while 5 need 10 and round up to 16. Likewise 128 gives exactly 256, and 129 needs
    // 258 and so takes 512.
    const struct {
        int n;
        size_t slotCount;
    } cases[] = {{1, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}, {100, 256}, {128, 256}, {129, 512}};
    for (const auto &c : cases) {
        const PackedJsonMap map = PackedJsonMap::fromMap(objectOfSize(c.n));
        EXPECT_EQ(map.hashSlots().size(), c.slotCount) << "n = " << c.n;
        EXPECT_EQ(map.length(), c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(map[u"k"_s + QString::number(i)], i);
        }
        // The first key past the end was never packed, so this lookup has to stop at an empty slot
        // or after a full round of the table.
        EXPECT_FALSE(map.containsKey(u"k"_s + QString::number(c.n)));
    }
}

TEST(PackedJsonMap, LaysEntriesBackToBackInSourceOrder)
{
    const ordered_json source = ordered_json::parse(R"({"zb": [1, 2.0, "x"], "a": {"y": null}, "é": true})");
    const PackedJsonMap map = PackedJsonMap::fromMap(source);
    const QByteArray expected = QByteArray("zb[1,2.0,\"x\"]a{\"y\":null}") + QString(u"é"_s).toUtf8() + "true";
    EXPECT_EQ(QByteArray(map.data().data(), map.data().size()), expected);
    // Entry 0 is 2 key bytes plus 11 value bytes and ends at 13; entry 1 adds 1 + 10 and ends at
    // 24; entry 2 adds 2 + 4 and ends at 30. Key lengths count UTF-8 bytes, so the single letter é
    // counts as 2.
    EXPECT_EQ(toVector(map.offsets()), (std::vector<quint32> {0, 13, 24, 30}));
    EXPECT_EQ(toVector(map.keyLengths()), (std::vector<quint32> {2, 1, 2}));
    QStringList keys;
    for (const QString &key : map.keys()) {
        keys.append(key);
    }
    EXPECT_EQ(keys, (QStringList {u"zb"_s, u"a"_s, u"é"_s}));
    EXPECT_EQ(map.valueAt(0).dump(), R"([1,2.0,"x"])");
    // Data 30, four offsets 16, three key lengths 12 and eight slots 32 make 90 bytes.
    EXPECT_EQ(map.bytes(), 30 + 4 * 4 + 4 * 3 + 4 * 8);
}

TEST(PackedJsonMap, StoredNullIsContainedButReadsLikeAbsent)
{
    const PackedJsonMap map = PackedJsonMap::fromMap(ordered_json::parse(R"({"n": null, "v": 1})"));
    // operator[] gives null for both the stored null and the missing key, so only containsKey
    // separates them.
    EXPECT_TRUE(map[u"n"_s].is_null());
    EXPECT_TRUE(map.containsKey(u"n"_s));
    EXPECT_TRUE(map[u"gone"_s].is_null());
    EXPECT_FALSE(map.containsKey(u"gone"_s));
}

TEST(PackedJsonMap, KeysAreExactBytes)
{
    ordered_json source = ordered_json::object();
    source["a"] = 1;
    source["A"] = 2;
    // Both spellings look the same on screen but differ in bytes: C3 A9 against 65 CC 81. No
    // Unicode normalisation takes place, so they stay two separate entries.
    source[QString(u"\u00e9"_s).toStdString()] = 3;  // precomposed
    source[QString(u"e\u0301"_s).toStdString()] = 4;  // decomposed
    const PackedJsonMap map = PackedJsonMap::fromMap(source);
    EXPECT_EQ(map[u"a"_s], 1);
    EXPECT_EQ(map[u"A"_s], 2);
    EXPECT_EQ(map[u"\u00e9"_s], 3);
    EXPECT_EQ(map[u"e\u0301"_s], 4);
    EXPECT_FALSE(map.containsKey(u"b"_s));
}

TEST(PackedJsonMap, UnusualKeysAreFound)
{
    const QString lone = QString(QChar(0xD800)) + u"x"_s;  // a lone surrogate, encoded as packing does
    const QString longKey = QString(400, u'ü');
    const QString emoji = u"🃏 card"_s;
    // fromEntries is used because its keys are QStrings, so the packing itself has to encode the
    // lone surrogate. The long key takes 800 bytes, the emoji is a surrogate pair in UTF-16 but
    // four bytes in UTF-8, and the empty key has length 0 yet must still be found.
    std::vector<std::pair<QString, ordered_json>> entries {{lone, 1}, {longKey, 2}, {emoji, 3}, {u""_s, 4}};
    const PackedJsonMap map = PackedJsonMap::fromEntries(entries);
    EXPECT_EQ(map[lone], 1);
    EXPECT_EQ(map[longKey], 2);
    EXPECT_EQ(map[emoji], 3);
    EXPECT_EQ(map[u""_s], 4);
    EXPECT_EQ(map.valueUtf8(emoji.toUtf8()), 3);
}

TEST(PackedJsonMap, Fnv1aMatchesReferenceValues)
{
    // The hash decides where a key sits in a stored slot table, so a different result would make
    // tables written earlier unreadable. Empty input returns the FNV offset basis unchanged.
    const struct {
        const char *text;
        quint32 hash;
    } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
    for (const auto &c : cases) {
        EXPECT_EQ(PackedJsonMap::_hash(c.text, 0, qsizetype(std::strlen(c.text))), c.hash) << c.text;
    }
    // Skipping two bytes must give the same hash as "foobar" alone, which shows that bytes before
    // `start` play no part.
    EXPECT_EQ(PackedJsonMap::_hash("xxfoobar", 2, 6), 0xBF9CF968u);
}

TEST(PackedJsonMap, CollidingKeysProbeOnAndWrapToSlotZero)
{
    // Two keys whose hash lands in the last of 8 slots: the second must wrap around to slot 0.
    std::vector<std::string> last;
    // Searches for the keys instead of hard-coding them. Two entries give the minimum table of 8
    // slots, so the low three bits of the hash choose the first slot probed, and 7 is the last
    // one.
    for (int i = 0; last.size() < 2; ++i) {
        const std::string key = "key" + std::to_string(i);
        if ((PackedJsonMap::_hash(key.data(), 0, qsizetype(key.size())) & 7) == 7) {
            last.push_back(key);
        }
    }
    ordered_json source = ordered_json::object();
    source[last[0]] = "first";
    source[last[1]] = "second";
    const PackedJsonMap map = PackedJsonMap::fromMap(source);
    ASSERT_EQ(map.hashSlots().size(), 8u);
    // Slots hold the entry index plus one: slot 7 holds 1 for entry 0, and the displaced entry 1
    // is stored as 2 in slot 0.
    EXPECT_EQ(map.hashSlots()[7], 1u);
    EXPECT_EQ(map.hashSlots()[0], 2u);
    EXPECT_EQ(map[QString::fromStdString(last[0])], "first");
    EXPECT_EQ(map[QString::fromStdString(last[1])], "second");
}

TEST(PackedJsonMap, ValuesAreDecodedAfreshAndKeepNumberKinds)
{
    const PackedJsonMap map = PackedJsonMap::fromMap(ordered_json::parse(R"({"r": [5, 5.0, -1, 1e21]})"));
    ordered_json v = map[u"r"_s];
    EXPECT_TRUE(v[0].is_number_integer());
    EXPECT_TRUE(v[1].is_number_float());
    // Changes only the decoded copy; the next lookup must still see four elements.
    v.push_back(7);
    EXPECT_EQ(map[u"r"_s].size(), 4u);
}

TEST(PackedJsonMap, RefusesSourcesThatAreNotObjects)
{
    EXPECT_THROW(PackedJsonMap::fromMap(ordered_json::array()), std::invalid_argument);
}

// Owns copies of the four arrays so that a test can damage them. wrap() passes no keepAlive and
// the map only views these members, so the Arrays object must outlive the map and stay unchanged
// while the map is in use.
struct Arrays {
    QByteArray data;
    std::vector<quint32> offsets;
    std::vector<quint32> keyLengths;
    std::vector<quint32> table;

    std::optional<PackedJsonMap> wrap() const { return PackedJsonMap::fromArrays(data, offsets, keyLengths, table); }
};

Arrays arraysOf(const PackedJsonMap &map)
{
    return {QByteArray(map.data().data(), map.data().size()), toVector(map.offsets()), toVector(map.keyLengths()),
        toVector(map.hashSlots())};
}

TEST(PackedJsonMap, FromArraysChecksShapes)
{
    // Five entries need at least 10 slots, so a table of 8 breaks only the 2n rule and one of 12
    // breaks only the power-of-two rule.
    const PackedJsonMap source = PackedJsonMap::fromMap(objectOfSize(5));  // 16 slots
    const Arrays good = arraysOf(source);
    ASSERT_TRUE(good.wrap().has_value());
    EXPECT_EQ((*good.wrap())[u"k3"_s], 3);

    // The offsets start as 0, 3, 6, 9, 12, 15. Swapping the second and third gives 0, 6, 3, which
    // decreases; the key length case sets 4 in a 3-byte entry; chopping one byte leaves 14 where
    // the last offset says 15.
    const struct {
        const char *name;
        void (*damage)(Arrays &);
    } cases[] = {
        {"7 slots", [](Arrays &a) { a.table.assign(7, 0); }},
        {"12 slots", [](Arrays &a) { a.table.assign(12, 0); }},
        {"fewer than 2n slots", [](Arrays &a) { a.table.assign(8, 0); }},
        {"one offset more", [](Arrays &a) { a.offsets.push_back(a.offsets.back()); }},
        {"one offset fewer", [](Arrays &a) { a.offsets.pop_back(); }},
        {"decreasing offsets", [](Arrays &a) { std::swap(a.offsets[1], a.offsets[2]); }},
        {"key longer than its entry", [](Arrays &a) { a.keyLengths[2] = a.offsets[3] - a.offsets[2] + 1; }},
        {"end beyond the data", [](Arrays &a) { a.data.chop(1); }},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy, so damage never adds up and a refusal comes from
        // that case alone.
        Arrays a = good;
        c.damage(a);
        EXPECT_FALSE(a.wrap().has_value()) << c.name;
    }
}

TEST(PackedJsonMap, MappedArraysCheckEachEntryWhenItIsRead)
{
    const Arrays good = arraysOf(PackedJsonMap::fromMap(objectOfSize(5)));
    const auto wrap
        = [](const Arrays &a) { return PackedJsonMap::fromMappedArrays(a.data, a.offsets, a.keyLengths, a.table); };
    // The checks on the array counts and the slot table still apply when the map is opened; only
    // the per-entry checks wait.
    Arrays shape = good;
    shape.table.assign(12, 0);
    EXPECT_FALSE(wrap(shape).has_value());
    shape = good;
    shape.offsets.pop_back();
    EXPECT_FALSE(wrap(shape).has_value());

    Arrays damaged = good;
    damaged.keyLengths[2] = damaged.offsets[3] - damaged.offsets[2] + 1;  // key k2 overruns its entry
    // This offset is both the end of entry 3 and the start of entry 4, so one bad number spoils
    // two entries. The last offset stays 15, so the total-length check still passes.
    damaged.offsets[4] = 0xFFFFFF00u;  // entries 3 and 4 leave the data
    // fromArrays refuses the very arrays that fromMappedArrays accepts below, which pins down the
    // difference between the two.
    ASSERT_FALSE(damaged.wrap().has_value());
    const auto map = wrap(damaged);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ((*map)[u"k1"_s], 1);
    for (const QString &key : {u"k2"_s, u"k3"_s, u"k4"_s}) {
        EXPECT_FALSE(map->containsKey(key)) << key.toStdString();
    }
    EXPECT_THROW(map->keyAt(2), PackedFormatError);
    EXPECT_THROW(map->valueAt(3), PackedFormatError);
    EXPECT_EQ(map->keyAt(0), u"k0"_s);
}

TEST(PackedJsonMap, FromArraysDoesNotCopy)
{
    const Arrays a = arraysOf(PackedJsonMap::fromMap(objectOfSize(3)));
    const auto map = a.wrap();
    ASSERT_TRUE(map.has_value());
    // Equal addresses prove that the map views the caller's memory; equal contents would not.
    EXPECT_EQ(map->data().data(), a.data.constData());
    EXPECT_EQ(map->hashSlots().data(), a.table.data());
}

TEST(PackedJsonMap, DamagedSlotsNeverLoopOrReadOutside)
{
    // Four entries use 8 slots, so the 8-slot tables below pass the shape checks and the bad
    // values reach the lookup.
    const Arrays good = arraysOf(PackedJsonMap::fromMap(objectOfSize(4)));  // 8 slots
    const struct {
        const char *name;
        std::vector<quint32> table;
    } cases[] = {
        {"no empty slot", std::vector<quint32>(8, 1)},
        {"values past n", std::vector<quint32>(8, 9)},
        {"huge values", std::vector<quint32>(8, 0xFFFFFFFFu)},
    };
    // With every slot at 1, each probe meets entry 0 and no empty slot ends the search, so the
    // limit of S probes must. A 9 names entry 8 where only 0 to 3 exist.
    for (const auto &c : cases) {
        Arrays a = good;
        a.table = c.table;
        const auto map = a.wrap();
        ASSERT_TRUE(map.has_value()) << c.name;
        EXPECT_FALSE(map->containsKey(u"missing"_s)) << c.name;
        // Either answer is accepted for a key whose slot was overwritten; what matters is that the
        // lookup ends and never returns another entry's value.
        EXPECT_TRUE(map->operator[](u"k2"_s).is_null() || map->operator[](u"k2"_s) == 2) << c.name;
    }
}

TEST(PackedJsonMap, DamagedBytesFailOnlyThatRead)
{
    const PackedJsonMap source = PackedJsonMap::fromMap(ordered_json::parse(R"({"a": "xy", "b": 2})"));
    Arrays a = arraysOf(source);
    // The data is a"xy"b2, so byte 0 is the first key and byte 2 is the x. FF cannot occur in
    // UTF-8, and C3 needs a following byte that a one-byte key does not have.
    a.data[2] = '\xFF';  // inside the string value of "a"
    a.data[0] = '\xC3';  // key "a" becomes a broken UTF-8 sequence
    const auto map = a.wrap();
    // Wrapping succeeds because no length changed; bytes are decoded only when an entry is read.
    ASSERT_TRUE(map.has_value());
    EXPECT_THROW(map->valueAt(0), PackedFormatError);
    EXPECT_THROW(map->keyAt(0), PackedFormatError);
    EXPECT_EQ((*map)[u"b"_s], 2);
    EXPECT_EQ(map->keyAt(1), u"b"_s);
}

TEST(PackedJsonMap, IndexOutsideTheEntriesIsAnError)
{
    const PackedJsonMap map = PackedJsonMap::fromMap(objectOfSize(2));
    EXPECT_THROW(map.valueAt(2), std::out_of_range);
    // Indexes are signed, so a negative one must be refused as well as one equal to the count.
    EXPECT_THROW(map.keyAt(-1), std::out_of_range);
}

}  // namespace
}  // namespace tandrel
