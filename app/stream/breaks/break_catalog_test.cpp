// The break catalogue over fixture card maps: games and sets in order, cards of a set, known
// characters (borrowed from fusionworld by dbzmasters), break cards through the pack row, hit cards by
// card id, and caches that follow a replaced card map.
#include "app/stream/breaks/break_catalog.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

std::shared_ptr<const PackedCards> packOf(const char *json)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(Json::parse(json)));
}

struct Fixture {
    QHash<QString, std::shared_ptr<const PackedCards>> maps;
    QHash<QString, QHash<QString, int>> years;
    std::shared_ptr<const JsonMap> magic;
    QString active = u"onepiece"_s;

    BreakCardSource source()
    {
        return BreakCardSource {
            [this](const QString &g) { return maps.value(g); },
            [this] {
                QList<std::pair<QString, QString>> out;
                for (auto it = maps.cbegin(); it != maps.cend(); ++it)
                    out.append({it.key(), it.key().toUpper()});
                return out;
            },
            [this](const QString &g) { return years.value(g); },
            [this] { return magic; },
            [this] { return active; },
        };
    }
};

ScanEvent scan(std::optional<QString> key, const QString &name, std::optional<QString> set = std::nullopt)
{
    ScanEvent e;
    e.key = std::move(key);
    e.name = name;
    e.set = std::move(set);
    return e;
}

TEST(BreakCatalog, GamesSetsAndCards)
{
    Fixture f;
    f.maps.insert(u"onepiece"_s, packOf(R"({
        "OP01-001": [["L", "Roronoa Zoro", "B", "https://p/z", 1250, "OP01-001"], ["L · Alt Art", "Roronoa Zoro", "B", "", 0, "OP01-001_p1"]],
        "OP02-001": [["SEC", "Nami", "A", 3, "x", "OP02-001"]],
        "OP03-001": [["C", "Usopp", "C"], "junk"]})"));
    f.maps.insert(u"gundam"_s, packOf(R"({"GD01-001": [["C", "Res", "S", "", 0, "GD01-001", "", "EX Resource"]]})"));
    f.years.insert(u"onepiece"_s, {{u"A"_s, 2024}, {u"B"_s, 2023}, {u"C"_s, 2023}});
    f.magic = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(Json::parse(
        R"({"m1": ["", "Lightning Bolt", "Alpha", "", "https://p/bolt"], "m2": ["", "Island", "Beta", "", ""]})")));
    PackBreakCatalog catalog(f.source(),
        break_catalog::mtgSetYearsFrom(
            Json::parse(R"({"meta": {"a": ["Beta", 1993], "b": ["Alpha", 1993], "c": ["Beta", 2001], "d": [3, 1]}})")),
        {});
    ASSERT_TRUE(test::waitUntil([&catalog] { return !catalog.building(); }));

    const QList<std::pair<QString, QString>> games {
        {u"mtg"_s, u"Magic"_s}, {u"gundam"_s, u"GUNDAM"_s}, {u"onepiece"_s, u"ONEPIECE"_s}};
    EXPECT_EQ(catalog.games(), games);
    EXPECT_EQ(catalog.sets(u"onepiece"_s), (QStringList {u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(catalog.sets(u"mtg"_s), (QStringList {u"Alpha"_s, u"Beta"_s}));
    // A year no int holds is left out, not wrapped into another year.
    EXPECT_FALSE(
        break_catalog::mtgSetYearsFrom(Json::parse(R"({"meta": {"e": ["Gamma", 4294967297]}})")).contains(u"Gamma"_s));

    const QList<BreakSourceCard> b = catalog.cards(u"onepiece"_s, u"B"_s);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].usd, 12.5);
    EXPECT_EQ(b[0].image, u"https://p/z"_s);
    EXPECT_EQ(b[1].image, std::nullopt);
    EXPECT_EQ(b[1].usd, std::nullopt);
    EXPECT_EQ(b[1].id, u"OP01-001_p1"_s);
    EXPECT_EQ(catalog.cards(u"onepiece"_s, u"A"_s)[0].image, std::nullopt);
    EXPECT_TRUE(catalog.cards(u"onepiece"_s, u"C"_s).isEmpty());
    EXPECT_EQ(catalog.cards(u"mtg"_s, u"Alpha"_s)[0].image, u"https://p/bolt"_s);
    EXPECT_EQ(catalog.cards(u"gundam"_s, u"S"_s)[0].type, u"EX Resource"_s);

    EXPECT_TRUE(catalog.knownCharacters(u"mtg"_s).isEmpty());
    f.active = u"mtg"_s;
    EXPECT_FALSE(catalog.hitCardFor(scan(u"m1"_s, u"Lightning Bolt"_s)));
    f.active = u"gundam"_s;
    const auto res = catalog.hitCardFor(scan(u"GD01-001"_s, u"Res"_s));
    ASSERT_TRUE(res);
    EXPECT_EQ(hitGroupOf(*res), u"EX Resource"_s);
    EXPECT_TRUE(res->key.isEmpty());
    EXPECT_FALSE(catalog.hitCardFor(scan(std::nullopt, u"Res"_s)));
    EXPECT_EQ(catalog.hitCards(u"onepiece"_s, u"B"_s).size(), 2);
    EXPECT_EQ(catalog.hitCards(u"onepiece"_s, u"B"_s)[1].label, u"L · Alt Art"_s);
    EXPECT_EQ(catalog.hitCards(u"onepiece"_s, u"B"_s)[1].key, u"OP01-001"_s);
}

TEST(BreakCatalog, BreakCardsKnownCharactersAndReplacedMaps)
{
    Fixture f;
    f.maps.insert(u"fusionworld"_s,
        packOf(
            R"({"FB01-1": [["SR", "Son Goku", "S", "", 0, "FB01-1"]], "FB01-2": [["SR", "Vegeta", "S", "", 0, "FB01-2"]]})"));
    f.maps.insert(u"dbzmasters"_s, packOf(R"({"BT1-1": [["SR", "Frieza", "S", "", 0, "BT1-1"]]})"));
    f.maps.insert(u"onepiece"_s, packOf(R"({"OP01-001": [["L", "Roronoa Zoro", "Romance Dawn", "", 0, "OP01-001"]]})"));
    BreakTables tables;
    tables.byGame.insert(u"onepiece"_s,
        pack_breaks::parseBreaks(Json::parse(
            R"([{"by": "key", "kinds": ["Green", "Red"], "keys": [["OP01-001"], []]}, {"by": "id", "kinds": ["Leader"], "ids": [["OP01-001"]]}])")));
    PackBreakCatalog catalog(f.source(), {}, tables);
    ASSERT_TRUE(test::waitUntil([&catalog] { return !catalog.building(); }));

    EXPECT_EQ(catalog.knownCharacters(u"dbzmasters"_s), catalog.knownCharacters(u"fusionworld"_s));
    EXPECT_EQ(catalog.knownCharacters(u"fusionworld"_s), (QSet<QString> {u"son goku"_s, u"vegeta"_s}));

    // A name no row has: no kinds, its characters folded to the known ones.
    const BreakCard unknown = catalog.cardFor(scan(std::nullopt, u"Pirate Hunter Roronoa Zoro"_s, u"Romance Dawn"_s));
    EXPECT_TRUE(unknown.kinds.isEmpty());
    EXPECT_EQ(unknown.chars, QStringList {u"Roronoa Zoro"_s});
    // No card key: the kinds come through the pack row of set and name.
    const BreakCard named = catalog.cardFor(scan(std::nullopt, u"Roronoa Zoro"_s, u"Romance Dawn"_s));
    EXPECT_EQ(named.kinds, (QStringList {u"Green"_s, u"Leader"_s}));
    EXPECT_EQ(named.chars, QStringList {u"Roronoa Zoro"_s});

    // A new map for the game: the old lookups serve while the new ones are built, then the new map's.
    f.maps.insert(u"onepiece"_s, packOf(R"({"OP09-001": [["L", "Shanks", "Romance Dawn", "", 0, "OP09-001"]]})"));
    EXPECT_EQ(catalog.knownCharacters(u"onepiece"_s), QSet<QString> {u"roronoa zoro"_s});
    // The worker may already be done here (a busy machine can hold this thread until it is), in which
    // case the build ended without a turn of the loop: only the old lookups' answer above is certain.
    ASSERT_TRUE(test::waitUntil([&catalog] { return !catalog.building(); }));
    EXPECT_EQ(catalog.knownCharacters(u"onepiece"_s), QSet<QString> {u"shanks"_s});
    EXPECT_TRUE(catalog.cardFor(scan(std::nullopt, u"Roronoa Zoro"_s, u"Romance Dawn"_s)).kinds.isEmpty());
    EXPECT_TRUE(catalog.hitCardFor(scan(u"OP09-001"_s, u"Shanks"_s)));
    EXPECT_FALSE(catalog.hitCardFor(scan(u"OP01-001"_s, u"Roronoa Zoro"_s)));

    EXPECT_THROW(PackBreakCatalog(BreakCardSource {}, {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
