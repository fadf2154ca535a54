#include "app/packs/magic/pack_printings.h"

#include "app/packs/install/game_packs.h"
#include "tests/support/loop_gaps.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using pack_printings::packPrintingsOf;

PackedCards cardsOf(const char *json)
{
    return PackedCards(PackedJsonMap::fromMap(ordered_json::parse(json)));
}

SearchDoc docOf(const QString &game, const QString &name, QStringList keys)
{
    const QString folded = search_core::searchFold(name);
    return SearchDoc(game, name, folded, std::move(keys), game + u'|' + folded);
}

// A printing of only a set, a number and an id, for the tile keys.
Printing printing(QString set, QString cn, QString id)
{
    Printing p;
    p.set = std::move(set);
    p.cn = std::move(cn);
    p.id = std::move(id);
    return p;
}

// "<set>/<cn> <id> <mark> $<price> img:<img> [<set name>]" per printing, to compare whole lists.
QStringList described(const QList<Printing> &printings)
{
    QStringList out;
    for (const Printing &p : printings) {
        out.append(u"%1/%2 %3 %4 $%5 img:%6 [%7]"_s.arg(p.set, p.cn, p.id, p.mark,
            p.price ? QString::number(*p.price) : u"-"_s, p.img.value_or(u"-"_s), p.setName));
        EXPECT_EQ(p.finishes, QStringList {u"nonfoil"_s});
        EXPECT_FALSE(p.stampKind);
    }
    return out;
}

class PackPrintingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static test::TempDir dir;
        GamePacks::setInstanceOptions({.gamesDir = dir.path()});
    }
    void SetUp() override
    {
        PackPrintings::resetForTest();
        GamePacks::instance().packs.clear();
    }
    void TearDown() override
    {
        PackPrintings::resetForTest();
        GamePacks::instance().packs.clear();
    }
};

TEST_F(PackPrintingsTest, PrintingsOfADocument)
{
    const PackedCards onepiece = cardsOf(R"({
        "OP01-001": [["", "Luffy", "Romance Dawn", "i1", 250, "a", ""],
                     ["Parallel", "Luffy", "Romance Dawn", "i2", 900, "a", ""],
                     ["", "LUFFY!", "Romance Dawn", "", 0, "b", ""],
                     ["", "Zoro", "Romance Dawn", "i3", 100, "z", ""],
                     ["", "Luffy", "Romance Dawn", "i4", 5],
                     "not a row"],
        "OP01-002": [["", "Luffy", null, null, null, null, ""], ["", "Luffy", "x", "i5", 7, "", ""]],
        "OP01-003": {"not": "a list"},
        "OP02-005": [["", "Luffy", "Paramount War", "i6", 1, "a", ""]]})");

    const QList<Printing> luffy = packPrintingsOf(u"onepiece"_s, onepiece,
        docOf(u"onepiece"_s, u"Luffy"_s, {u"OP02-005"_s, u"OP01-001"_s, u"OP01-003"_s, u"OP01-002"_s, u"OP09-404"_s}));
    EXPECT_EQ(described(luffy),
        (QStringList {
            // Keys in the document's order; the same id under another key is another printing.
            u"OP02/005 a  $0.01 img:i6 [Paramount War]"_s,
            // The second row of id "a" is a duplicate; "LUFFY!" folds alike; price 0 and an empty image are none.
            u"OP01/001 a  $2.5 img:i1 [Romance Dawn]"_s,
            u"OP01/001 b  $- img:- [Romance Dawn]"_s,
            // Rows without an id are never duplicates of each other.
            u"OP01/002   $- img:- []"_s,
            u"OP01/002   $0.07 img:i5 [x]"_s,
        }));
    EXPECT_EQ(luffy[0].name, u"Luffy"_s);
    EXPECT_EQ(luffy[2].name, u"LUFFY!"_s);
    EXPECT_TRUE(packPrintingsOf(u"onepiece"_s, onepiece, docOf(u"onepiece"_s, u"Nami"_s, {u"OP01-001"_s})).isEmpty());

    // A region-lettered key whose card also stands under the plain code carries the mark, and is a
    // printing of its own beside the plain one.
    const PackedCards yugioh = cardsOf(R"({
        "LOB-EN001": [["", "Blue-Eyes White Dragon", "Legend", "e", 400, "y1", ""]],
        "LOB-001": [["", "Blue-Eyes White Dragon", "Legend", "j", 300, "y1", ""]]})");
    EXPECT_EQ(described(packPrintingsOf(u"yugioh"_s, yugioh,
                  docOf(u"yugioh"_s, u"Blue-Eyes White Dragon"_s, {u"LOB-EN001"_s, u"LOB-001"_s}))),
        (QStringList {u"LOB/001 y1 EN $4 img:e [Legend]"_s, u"LOB/001 y1  $3 img:j [Legend]"_s}));
}

TEST_F(PackPrintingsTest, TablesFollowTheLoadedPack)
{
    const char *text = R"({
        "OP01-001": [["", "Luffy", "Romance Dawn", "i1", 250, "a", ""], ["", "Zoro", "Romance Dawn", "i3", 100, "z", ""]],
        "OP01-002": [["", "Luffy", "Romance Dawn", "i2", 300, "c", ""]]})";
    GamePacks &packs = GamePacks::instance();
    const QString game = u"onepiece"_s;

    // Without a pack ensure completes at once and nothing is built.
    test::run(PackPrintings::ensure(game));
    EXPECT_FALSE(PackPrintings::isBuilt(game));
    EXPECT_TRUE(PackPrintings::forName(game, u"Luffy"_s).isEmpty());

    packs.packs.insert(game, cardsOf(text));
    EXPECT_FALSE(PackPrintings::isBuilt(game));
    EXPECT_TRUE(PackPrintings::forName(game, u"Luffy"_s).isEmpty());
    test::run(PackPrintings::ensure(game));
    EXPECT_TRUE(PackPrintings::isBuilt(game));
    EXPECT_FALSE(PackPrintings::isBuilt(u"yugioh"_s));

    struct Case {
        QString name;
        QStringList cns;
    } cases[] = {
        {u"Luffy"_s, {u"001"_s, u"002"_s}},
        {u"  luffy!! "_s, {u"001"_s, u"002"_s}},
        {u"Zoro"_s, {u"001"_s}},
        {u"Nami"_s, {}},
        {u""_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QStringList cns;
        for (const Printing &p : PackPrintings::forName(game, c.name))
            cns.append(p.cn);
        EXPECT_EQ(cns, c.cns);
    }

    // A reload (the same content in new tables) leaves the table stale until ensure runs again.
    packs.packs.insert(game, cardsOf(text));
    EXPECT_FALSE(PackPrintings::isBuilt(game));
    EXPECT_TRUE(PackPrintings::forName(game, u"Luffy"_s).isEmpty());
    test::run(PackPrintings::ensure(game));
    EXPECT_TRUE(PackPrintings::isBuilt(game));
    EXPECT_EQ(PackPrintings::forName(game, u"Luffy"_s).size(), 2);

    // A copy of the loaded tables is the same pack: still current.
    const PackedCards same = packs.packs.value(game);
    packs.packs.insert(game, same);
    EXPECT_TRUE(PackPrintings::isBuilt(game));

    packs.packs.remove(game);
    EXPECT_FALSE(PackPrintings::isBuilt(game));
    EXPECT_TRUE(PackPrintings::forName(game, u"Luffy"_s).isEmpty());
}

// The build hands the event loop back every 6000 keys: a 1 ms timer keeps ticking through a
// 120000-key build, and the longest gap between its ticks is a small part of the whole build. A
// second ensure during the build shares it.
TEST_F(PackPrintingsTest, ABigBuildKeepsTheEventLoopLive)
{
    constexpr int kKeys = 120000;
    std::vector<std::pair<QString, ordered_json>> entries;
    entries.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        const std::string name = "Card " + std::to_string(i / 3);  // three keys per name
        entries.emplace_back(u"S%1-%2"_s.arg(i / 1000).arg(i % 1000, 3, 10, QChar(u'0')),
            ordered_json::array({ordered_json::array({"", name, "Set", "img", i, "id" + std::to_string(i), ""})}));
    }
    const QString game = u"gundam"_s;
    GamePacks::instance().packs.insert(game, PackedCards(PackedJsonMap::fromEntries(entries)));

    test::LoopGapMeter gaps;
    gaps.start();
    QCoro::Task<void> first = PackPrintings::ensure(game);
    EXPECT_TRUE(PackPrintings::building(game));
    test::run(PackPrintings::ensure(game));
    gaps.stop();
    test::run(std::move(first));
    std::printf("pack printings build of %d keys: %s\n", kKeys, qPrintable(gaps.summary()));
    EXPECT_FALSE(PackPrintings::building(game));
    EXPECT_TRUE(PackPrintings::isBuilt(game));
    EXPECT_EQ(PackPrintings::forName(game, u"Card 7"_s).size(), 3);
    EXPECT_GE(gaps.ticks(), 10);
    EXPECT_LT(gaps.longestGapMs() * 4, gaps.totalMs());
}

TEST_F(PackPrintingsTest, TileKeys)
{
    const PrintingTiles tiles(u"onepiece"_s,
        {printing(u"OP01"_s, u"001"_s, u"a"_s), printing(u"OP01"_s, u"001"_s, u"b"_s),
            printing(u"OP01"_s, u"001"_s, u"a"_s), printing(u"OP02"_s, u"5"_s, u"c"_s)});
    struct Case {
        const char *name;
        TileRow row;
        QString key;
    } cases[] = {
        {"two ids under one base", {u"001"_s, u"a"_s, u""_s, u"OP01"_s}, u"op01/001|a|OP01|001"_s},
        {"the other id", {u"001"_s, u"b"_s, u""_s, u"OP01"_s}, u"op01/001|b|OP01|001"_s},
        {"a lone printing is its base", {u"5"_s, u"c"_s, u""_s, u"OP02"_s}, u"op02/5"_s},
        {"set case does not matter", {u"5"_s, u"c"_s, u""_s, u"op02"_s}, u"op02/5"_s},
        {"unknown id under a shared base", {u"001"_s, u"x"_s, u""_s, u"OP01"_s}, u"op01/001|x|OP01|001"_s},
        {"unknown id under a single base", {u"5"_s, u"x"_s, u""_s, u"OP02"_s}, u"op02/5"_s},
        {"unknown base", {u"9"_s, u"a"_s, u""_s, u"OP03"_s}, u"op03/9"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tiles.keyOf(c.row), c.key);
    }

    // For a game whose identity is the id alone, an identity under one base keeps that tile when
    // asked under another set and number.
    const PrintingTiles pokemon(
        u"pokemon"_s, {printing(u"SV1"_s, u"25"_s, u"p1"_s), printing(u"SV1"_s, u"25"_s, u"p2"_s)});
    EXPECT_EQ(pokemon.keyOf(u"025"_s, u"p1"_s, u""_s, u"SVP"_s), u"sv1/25|p1"_s);
    EXPECT_EQ(pokemon.keyOf(u"25"_s, u"p2"_s, u""_s, u"SV1"_s), u"sv1/25|p2"_s);
}

TEST_F(PackPrintingsTest, CarriedSelection)
{
    const QList<TileRow> rows {
        {u"001"_s, u"a"_s, u""_s, u"OP01"_s}, {u"001"_s, u"b"_s, u""_s, u"OP01"_s}, {u"5"_s, u"c"_s, u""_s, u"OP02"_s}};
    // Before: one printing per base. After: OP01/001 splits into two tiles, OP02/5 stays alone.
    const PrintingTiles before(
        u"onepiece"_s, {printing(u"OP01"_s, u"001"_s, u"a"_s), printing(u"OP02"_s, u"5"_s, u"c"_s)});
    const PrintingTiles after(u"onepiece"_s,
        {printing(u"OP01"_s, u"001"_s, u"a"_s), printing(u"OP01"_s, u"001"_s, u"b"_s),
            printing(u"OP02"_s, u"5"_s, u"c"_s)});
    struct Case {
        const char *name;
        const PrintingTiles &from;
        const PrintingTiles &to;
        QString key;
        QList<TileRow> rows;
        std::optional<QString> carried;
    } cases[] = {
        {"old key now maps to two tiles", before, after, u"op01/001"_s, rows, std::nullopt},
        {"old key maps to one tile", before, after, u"op02/5"_s, rows, u"op02/5"_s},
        {"only one row under the old key", before, after, u"op01/001"_s, {rows[0], rows[2]}, u"op01/001|a|OP01|001"_s},
        {"a split tile merges back", after, before, u"op01/001|a|OP01|001"_s, rows, u"op01/001"_s},
        {"no row under the key", before, after, u"op09/1"_s, rows, std::nullopt},
        {"no rows", before, after, u"op02/5"_s, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.to.carried(c.key, c.from, c.rows), c.carried);
    }
}

}  // namespace
}  // namespace tandrel
