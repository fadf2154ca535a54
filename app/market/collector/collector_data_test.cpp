/*
 * Checks how collector numbers, sets and games are ordered, how Magic release data is read, how a
 * cell groups its units by picture, and when a built index is shared or built again. The ordering
 * and release checks call plain functions on literal values. The index checks run against a fake
 * World: its hooks are installed into CollectorSources, the test changes the world between calls,
 * and index objects are compared by identity to tell a reused build from a new one.
 * CollectorSources keeps its state statically, so the tests that use it reset it.
 */
#include "app/market/collector/collector_data.h"
#include "app/market/collector/collector_sources_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using tandrel::CollectorMtgMeta;
using tandrel::collector_data::compareCollectorNumbers;

namespace {

// The pairs pin the tie-breaking as well as the main order. Runs of digits compare by value, so 99
// precedes 0100, and leading zeros matter only when the values are equal, so 007 precedes 7. Case
// works the same way: a2 precedes B1, but A1 precedes a1.
TEST(CollectorNumbers, Order)
{
    // Each pair: the first sorts before the second.
    const std::pair<QString, QString> before[] = {
        {u"2"_s, u"10"_s},
        {u"9a"_s, u"10"_s},
        {u"12"_s, u"12a"_s},
        {u"12a"_s, u"12b"_s},
        {u"S1"_s, u"S2"_s},
        {u"007"_s, u"7"_s},
        {u"A1"_s, u"a1"_s},
        {u"1"_s, u"a"_s},
        {u"a2"_s, u"B1"_s},
        {u"99"_s, u"0100"_s},
    };
    // Both directions are checked, because a comparison that answered negative either way round
    // would break the sort built on it.
    for (const auto &[a, b] : before) {
        EXPECT_LT(compareCollectorNumbers(a, b), 0) << a.toStdString() << " " << b.toStdString();
        EXPECT_GT(compareCollectorNumbers(b, a), 0) << a.toStdString() << " " << b.toStdString();
    }
    EXPECT_EQ(compareCollectorNumbers(u"12a-3"_s, u"12a-3"_s), 0);
    EXPECT_EQ(compareCollectorNumbers(u""_s, u""_s), 0);
    EXPECT_LT(compareCollectorNumbers(u""_s, u"1"_s), 0);
}

// Codes are looked up without regard to case, and leading letters are trimmed to find a base set.
// A trimmed code takes the base's year and sorts one after it: dom has order 6, pdom and tpdom 7.
TEST(CollectorMtgMeta, Release)
{
    // The year 2009.7 must come out as 2009, and the one-element "bad" entry must not stop its
    // neighbours from being read.
    const auto meta = CollectorMtgMeta::fromJson(nlohmann::ordered_json::parse(
        R"({"meta": {"DOM": ["Dominaria", 2018, 1], "bad": ["x"], "m10": ["Magic 2010", 2009.7]}})"));
    struct Case {
        QString code;
        std::optional<int> year;
        qint64 order;
    };
    // The codes ced, 30a, zzz and ttpdom are not in the parsed data and get the same large order,
    // which puts them after the listed ones; ced and 30a still have a year.
    const Case cases[] = {
        {u"dom"_s, 2018, 6}, {u"DOM"_s, 2018, 6}, {u"pdom"_s, 2018, 7}, {u"tpdom"_s, 2018, 7}, {u"m10"_s, 2009, 2},
        {u"pm10"_s, 2009, 3}, {u"wc97"_s, 1997, 0}, {u"wc02"_s, 2002, 0}, {u"ced"_s, 1993, 1073741824},
        {u"30a"_s, 2022, 1073741824}, {u"zzz"_s, std::nullopt, 1073741824},
        {u"ttpdom"_s, std::nullopt, 1073741824},  // at most two letters are trimmed
    };
    for (const Case &c : cases) {
        const auto r = meta.release(c.code);
        EXPECT_EQ(r.year, c.year) << c.code.toStdString();
        EXPECT_EQ(r.order, c.order) << c.code.toStdString();
    }
    // A wrong shape, at the top or under "meta", gives an empty result instead of an exception.
    EXPECT_TRUE(CollectorMtgMeta::fromJson(nlohmann::ordered_json::array()).isEmpty());
    EXPECT_TRUE(CollectorMtgMeta::fromJson(nlohmann::ordered_json::parse(R"({"meta": []})")).isEmpty());
}

TEST(CollectorOrders, GamesSetsAndSlots)
{
    using namespace tandrel::collector_data;
    // The repeated mtg appears once in the result, and the games aaa and zzz follow the others in
    // alphabetical order.
    EXPECT_EQ(orderCollectorGames({u"riftbound"_s, u"zzz"_s, u"mtg"_s, u"aaa"_s, u"mtg"_s}),
        (QStringList {u"mtg"_s, u"riftbound"_s, u"aaa"_s, u"zzz"_s}));
    QStringList numbers {u"10"_s, u"9"_s, u"1a"_s, u"1"_s, u"01"_s};
    // The comparison returns 0 for equal text and separates 01 from 1, so the sorted result is
    // fully determined although std::sort is not stable.
    std::sort(numbers.begin(), numbers.end(),
        [](const QString &a, const QString &b) { return compareCollectorNumbers(a, b) < 0; });
    EXPECT_EQ(numbers, (QStringList {u"01"_s, u"1"_s, u"1a"_s, u"9"_s, u"10"_s}));
    EXPECT_LT(compareCollectorNumbers(u"ABC"_s, u"abc"_s), 0);
    // Both halves of a slot key are put in upper case and the number is trimmed; without this "
    // 12a" and "12A" would be two slots.
    EXPECT_EQ(collectorSlotKey(u"abc"_s, u" 12a"_s), u"ABC|12A"_s);
    EXPECT_EQ(_codeOf(u"ABC|12A"_s), u"ABC"_s);
    EXPECT_EQ(_codeOf(u"ABC"_s), u"ABC"_s);

    using tandrel::CollectorSet;
    // The last initializer, the cell builder, is left empty, so these sets serve for comparing
    // only.
    const auto set = [](const char *code, std::optional<int> year, qint64 order = 0, const char *name = "n") {
        return std::make_shared<CollectorSet>(CollectorSet::Init {u"mtg"_s, QString::fromLatin1(code),
            QString::fromLatin1(name), year, order, QString::fromLatin1(code), {}, 0, {}});
    };
    // The four lines go down the sort keys: a natural code order within one year, a known year
    // before an unknown one, a lower release order before the code, and the name when the rest is
    // equal.
    EXPECT_LT(compareCollectorSets(*set("M9", 2000), *set("M10", 2000)), 0);
    EXPECT_LT(compareCollectorSets(*set("ZZZ", 2024), *set("AAA", std::nullopt)), 0);
    EXPECT_LT(compareCollectorSets(*set("B", 2000, 1), *set("A", 2000, 2)), 0);
    EXPECT_LT(compareCollectorSets(*set("A", std::nullopt, 0, "a"), *set("A", std::nullopt, 0, "b")), 0);
}

// A cell's versions: its units grouped by the picture they show.
TEST(CollectorCellVersions, UnitsGroupByTheirPicture)
{
    using tandrel::CollectorCell;
    using tandrel::CollectorUnit;
    using tandrel::collector_testing::row;
    // Every unit gets the same id, so the grouping below can rest on nothing but the pictures.
    const auto unit = [](std::optional<nlohmann::ordered_json> r) {
        return CollectorUnit {u"lorcana"_s, u"Standard"_s, u"id"_s, {}, {}, std::move(r), u"K"_s, {}};
    };
    CollectorCell cell;
    cell.image = u"https://img/cell.png"_s;
    cell.units = {
        unit(row("Standard", "N", "S", "a", "")),  // no picture of its own: the cell's
        unit(row("Foil", "N", "S", "b", "https://img/alt.png")),
        unit(std::nullopt),  // a Magic finish: the cell's
        unit(nlohmann::ordered_json::array({"Foil", "N", "S"})),  // too short: the cell's
        unit(nlohmann::ordered_json::array({"Foil", "N", "S", 7, 0, "c"})),  // not text: the cell's
        unit(row("Etched", "N", "S", "d", "https://img/alt.png")),
        unit(row("Promo", "N", "S", "e", "https://img/cell.png")),  // its own, equal to the cell's
    };
    const std::optional<QString> pictures[]
        = {u"https://img/cell.png"_s, u"https://img/alt.png"_s, u"https://img/cell.png"_s, u"https://img/cell.png"_s,
            u"https://img/cell.png"_s, u"https://img/alt.png"_s, u"https://img/cell.png"_s};
    for (qsizetype i = 0; i < qsizetype(std::size(pictures)); ++i) {
        EXPECT_EQ(cell.imageOfUnit(i), pictures[i]) << i;
    }
    // A position outside the seven units answers with the cell's picture, while versionOf answers
    // with an empty list.
    EXPECT_EQ(cell.imageOfUnit(-1), cell.image);
    EXPECT_EQ(cell.imageOfUnit(7), cell.image);

    using Groups = std::vector<std::vector<qsizetype>>;
    // Versions come in the order their picture is first seen. Unit 6 has its own picture, but the
    // address equals the cell's, so it joins the first group.
    EXPECT_EQ(cell.versions(), (Groups {{0, 2, 3, 4, 6}, {1, 5}}));
    EXPECT_EQ(cell.versionOf(5), (std::vector<qsizetype> {1, 5}));
    EXPECT_EQ(cell.versionOf(3), (std::vector<qsizetype> {0, 2, 3, 4, 6}));
    EXPECT_TRUE(cell.versionOf(9).empty());

    // Without a cell picture, the units without one of their own form one version.
    cell.image.reset();
    // Unit 6 now stands alone: its own picture no longer matches what units 0, 2, 3 and 4 fall
    // back to, which is nothing.
    EXPECT_EQ(cell.versions(), (Groups {{0, 2, 3, 4}, {1, 5}, {6}}));
    EXPECT_EQ(CollectorCell {}.versions(), Groups {});
}

// The installed hooks hold a pointer to the world member. TearDown runs before the members are
// destroyed, so the hooks are dropped while the world still exists.
class CollectorSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tandrel::CollectorSources::resetForTest();
        tandrel::CollectorSources::installHooks(tandrel::collector_testing::hooksOf(&world));
    }
    void TearDown() override { tandrel::CollectorSources::resetForTest(); }

    tandrel::collector_testing::World world;
};

// Installed Magic is listed only once a Magic binder exists, and the installed pokemonjp is absent
// from both lists.
TEST_F(CollectorSourcesTest, GamesStartWithMagicOnlyWhenItIsCollected)
{
    using namespace tandrel;
    world.installed = {u"riftbound"_s, u"pokemon"_s, u"pokemonjp"_s, u"mtg"_s};
    EXPECT_EQ(QCoro::waitFor(CollectorSources::games()), (QStringList {u"pokemon"_s, u"riftbound"_s}));
    EXPECT_FALSE(world.lastAnyMagicBinder);
    EXPECT_EQ(world.ensureCalls, 1);
    world.binders->push_back(collector_testing::binderOf(u"mtg"_s, {}));
    EXPECT_EQ(QCoro::waitFor(CollectorSources::games()), (QStringList {u"mtg"_s, u"pokemon"_s, u"riftbound"_s}));
    EXPECT_TRUE(world.lastAnyMagicBinder);
}

TEST_F(CollectorSourcesTest, IndexErrorsAndTheSharedBuild)
{
    using namespace tandrel;
    using collector_testing::cardMap;
    using collector_testing::row;
    world.magicOnDisk = false;
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"mtg"_s)).error,
        u"Magic cards aren't downloaded on this PC yet. Pick Magic on the scanner to download them."_s);
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"onepiece"_s)).error, u"onepiece is not installed"_s);

    world.maps.insert(u"lorcana"_s, cardMap({{u"A/1"_s, tandrel::ordered_json::array({row("", "N", "S", "l:1")})}}));
    // Both requests are made before either is waited on, and they must end in the same index
    // object.
    auto first = CollectorSources::index(u"lorcana"_s);
    auto second = CollectorSources::index(u"lorcana"_s);
    const CollectorIndexResult a = QCoro::waitFor(std::move(first));
    const CollectorIndexResult b = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"lorcana"_s)).index, a.index);
    // Another card-map object builds again.
    world.maps.insert(u"lorcana"_s, cardMap({{u"A/1"_s, tandrel::ordered_json::array({row("", "N", "S", "l:1")})}}));
    // The new map has equal content, so this shows that an index is tied to the map object and not
    // to what it holds.
    EXPECT_NE(QCoro::waitFor(CollectorSources::index(u"lorcana"_s)).index, a.index);

    world.magicOnDisk = true;
    world.names = {u"One"_s};
    world.printings.insert(u"One"_s, {collector_testing::printing("abc", "1", "a1", "One")});
    const auto magic = QCoro::waitFor(CollectorSources::index(u"mtg"_s));
    ASSERT_TRUE(magic);
    EXPECT_EQ(magic.index->sets.size(), 1u);
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"mtg"_s)).index, magic.index);
    // The Magic index has no map object to compare, so a changed generation is what makes it build
    // again.
    world.generation = 2;
    EXPECT_NE(QCoro::waitFor(CollectorSources::index(u"mtg"_s)).index, magic.index);
}

// A card map whose rows cannot be read.
using tandrel::ordered_json;

// Reports one key and claims to contain it, so a build gets as far as reading the value, where it
// throws. The counter lives outside because the read is const and the test needs the count
// afterwards.
class BrokenMap final : public tandrel::JsonMap {
public:
    explicit BrokenMap(int *reads)
        : _reads(reads)
    {
    }
    ordered_json operator[](const QString &) const override
    {
        ++*_reads;
        throw std::runtime_error("damaged pack");
    }
    void set(const QString &, ordered_json) override { }
    ordered_json remove(const QString &) override { return {}; }
    bool containsKey(const QString &) const override { return true; }
    qsizetype length() const override { return 1; }
    QStringList keys() const override { return {u"A/1"_s}; }
    void forEach(const Visitor &) const override { }

private:
    int *_reads;
};

// Two reads prove that the second request tried the map again instead of repeating a stored error.
// The text of the exception becomes the error of the result.
TEST_F(CollectorSourcesTest, AFailedBuildIsNotKept)
{
    using namespace tandrel;
    int reads = 0;
    world.maps.insert(u"lorcana"_s, std::make_shared<BrokenMap>(&reads));
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"lorcana"_s)).error, u"damaged pack"_s);
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"lorcana"_s)).error, u"damaged pack"_s);
    EXPECT_EQ(reads, 2);
}

// One empty hook is enough to refuse the whole set. After the reset no hooks are installed, and
// asking for an index reports that as an error value instead of throwing.
TEST(CollectorSourcesHooks, AMissingHookIsRefusedAtStart)
{
    using namespace tandrel;
    tandrel::collector_testing::World world;
    CollectorHooks hooks = tandrel::collector_testing::hooksOf(&world);
    hooks.keyFamilyTells = {};
    EXPECT_THROW(CollectorSources::installHooks(hooks), std::invalid_argument);
    CollectorSources::resetForTest();
    EXPECT_EQ(QCoro::waitFor(CollectorSources::index(u"lorcana"_s)).error,
        u"master sets: the card-data hooks are not installed"_s);
}

}  // namespace
