/*
 * Runs the pack and Magic index builds over small hand-made card data and checks the sets, cells,
 * units and id homes that come out. Pack tests go through the fixture class: it points the global
 * hooks at its own world, and build() takes the clues from those hooks, so clues must be in the
 * world before build() is called. Magic tests hand their printings straight to the code under
 * test. The build coroutines are run to their end with waitFor, and the homes are drained before
 * their id tables are read.
 */
#include "app/index/card_lookup.h"
#include "app/market/collector/collector_index.h"
#include "app/market/collector/collector_sources_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace collector_testing;

class CollectorIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectorSources::resetForTest();
        CollectorSources::installHooks(hooksOf(&world));
    }
    // Runs before the world member is destroyed, which matters because the installed hooks hold a
    // raw pointer to it.
    void TearDown() override { CollectorSources::resetForTest(); }

    // The clues come through the hook and not straight from the world, so a game with no clues
    // still gets a cell function that answers an empty string. waitFor turns the event loop until
    // the build is done.
    std::shared_ptr<CollectorGameIndex> build(
        const QString &game, const std::shared_ptr<const JsonMap> &cards, QHash<QString, int> years = {})
    {
        CollectorClues clues = CollectorSources::hooks().cluesOf(game);
        return QCoro::waitFor(collector_index::buildPackIndex(game, cards, clues, std::move(years)));
    }

    // The set belongs to the index, so keep the index alive while the reference is in use. An
    // unknown name throws, which gtest reports as a failure of the running test.
    static CollectorSet &setNamed(const CollectorGameIndex &index, const QString &name)
    {
        for (const auto &set : index.sets) {
            if (set->name == name) {
                return *set;
            }
        }
        throw std::runtime_error("no set " + name.toStdString());
    }

    World world;
};

TEST_F(CollectorIndexTest, PackSetsCellsUnitsAndVariants)
{
    // Rows made by row() have six fields, so just the rows with a seventh pushed on give an "av"
    // text here.
    world.clues.insert(
        u"lorcana"_s, CollectorClues {{}, [](const ordered_json &row, const QString &column) {
                                          // The "av" lane of this fixture sits in cell 6.
                                          if (column == u"av"_s && row.size() > 6 && row[6].is_string()) {
                                              return QString::fromStdString(row[6].get<std::string>());
                                          }
                                          return QString();
                                      }});
    // The label repeats the set's name and its code in lower case; neither may reach the variant.
    // Of the five letters in "EAFAH", two pairs become words and the odd last letter adds nothing.
    ordered_json showcase = row("Showcase · Set A · abc", "Card Two", "Set A", "l:2");
    showcase.push_back("EAFAH");
    // A pair that has no words of its own is kept as it stands, so the variant becomes "Standard ·
    // ZZ".
    ordered_json odd = row("", "Card Nine", "Set A", "l:9");
    odd.push_back("ZZ");
    // Four entries must be dropped without a failure: under ABC/3 a row of five fields, a row
    // whose name is a number and a bare 12, and under BAD a value that is no array. The keys are
    // out of order on purpose of the checks below: ABC/10 comes before ABC/3, and B before A.
    const auto cards = cardMap({
        {u"ABC/1"_s,
            ordered_json::array(
                {row("", "Card One", "Set A", "l:1"), row("Foil", "Card One", "Set A", "l:1f", "pic1")})},
        {u"ABC/2"_s, ordered_json::array({showcase})},
        {u"ABC/10"_s, ordered_json::array({odd})},
        {u"ABC/3"_s,
            ordered_json::array({ordered_json::array({"", "Short", "Set A", "", 0}),
                ordered_json::array({"", 7, "Set A", "", 0, "l:3"}), 12})},
        {u"BAD"_s, 5},
        {u"XYZ/4"_s, ordered_json::array({row("", "Card Four", "Set A", "l:4")})},
        {u"B/1"_s, ordered_json::array({row("", "B One", "Set B", "b:1")})},
        {u"B/2"_s, ordered_json::array({row("", "B Two", "Set B", "b:2")})},
        {u"B/3"_s, ordered_json::array({row("", "B Three", "Set B", "b:3")})},
        {u"A/1"_s, ordered_json::array({row("", "A One", "Set B", "a:1")})},
        {u"A/2"_s, ordered_json::array({row("", "A Two", "Set B", "a:2")})},
        {u"A/3"_s, ordered_json::array({row("", "A Three", "Set B", "a:3")})},
    });
    const auto index = build(u"lorcana"_s, cards, {{u"Set B"_s, 2020}});
    ASSERT_EQ(index->sets.size(), 2u);
    // The dated set first.
    EXPECT_EQ(index->sets[0]->name, u"Set B"_s);
    EXPECT_EQ(index->sets[0]->year, 2020);
    EXPECT_EQ(index->sets[0]->code, u"A"_s);  // three rows each: A sorts first
    EXPECT_EQ(index->sets[0]->codes, (QStringList {u"B"_s, u"A"_s}));
    EXPECT_EQ(index->sets[0]->key, u"lorcana|Set B"_s);

    CollectorSet &a = setNamed(*index, u"Set A"_s);
    EXPECT_EQ(a.year, std::nullopt);
    // ABC has four kept rows and XYZ one, so ABC is the set's main code, while codes lists both in
    // the order the map brings them.
    EXPECT_EQ(a.code, u"ABC"_s);
    EXPECT_EQ(a.codes, (QStringList {u"ABC"_s, u"XYZ"_s}));
    // Five rows are kept but ABC/1 holds a plain and a foil row of one printing, so there are four
    // cells.
    EXPECT_EQ(a.total, 4);
    const auto &cells = a.cells();
    struct Want {
        QString number, name, variant;
        QStringList unitIds;
        std::optional<QString> image;
    };
    // Cells stand in number order across codes, with 10 after 4 and not after 1. The plain row of
    // Card One has no picture, so its cell shows the foil row's.
    const Want want[] = {
        {u"1"_s, u"Card One"_s, u"Standard"_s, {u"l:1"_s, u"l:1f"_s}, u"pic1"_s},
        {u"2"_s, u"Card Two"_s, u"Showcase · Extended Art · Full Art"_s, {u"l:2"_s}, std::nullopt},
        {u"4"_s, u"Card Four"_s, u"Standard"_s, {u"l:4"_s}, std::nullopt},
        {u"10"_s, u"Card Nine"_s, u"Standard · ZZ"_s, {u"l:9"_s}, std::nullopt},
    };
    ASSERT_EQ(cells.size(), std::size(want));
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].number, want[i].number);
        EXPECT_EQ(cells[i].name, want[i].name);
        EXPECT_EQ(cells[i].variant, want[i].variant);
        EXPECT_EQ(cells[i].image, want[i].image);
        QStringList ids;
        for (const auto &unit : cells[i].units) {
            ids.append(unit.id);
            EXPECT_EQ(unit.game, u"lorcana"_s);
            EXPECT_TRUE(unit.finish.isEmpty());
            EXPECT_TRUE(unit.row.has_value());
        }
        EXPECT_EQ(ids, want[i].unitIds);
    }
    EXPECT_EQ(cells[0].packKey, u"ABC/1"_s);
    EXPECT_EQ(cells[0].units[1].tells, u"Foil"_s);
    EXPECT_EQ(cells[0].units[0].tells, u"Standard"_s);
    // A pack unit's price is the row price function's.
    EXPECT_EQ(cells[0].units[0].priceUsd(), std::nullopt);
    // The price is worked out when it is asked for: a new function changes the answer of a unit
    // that is already built.
    CollectorSources::rowPrice = [](const QString &, const ordered_json &, const QString &) { return 2.5; };
    EXPECT_EQ(cells[0].units[0].priceUsd(), 2.5);
}

TEST_F(CollectorIndexTest, YugiohForeignIdsAreSkippedUnlessAKeptRowHasThem)
{
    // The FR and DE rows are dropped and make no sets, while the JP row is kept, which leaves y:1
    // and y:3 in Legend. The DE row shares y:1 with the kept EN row, so that id must stay
    // findable; y:2 occurs in the FR row alone and is skipped.
    const auto cards = cardMap({
        {u"LOB-EN001"_s, ordered_json::array({row("", "Dragon", "Legend", "y:1")})},
        {u"LOB-FR001"_s, ordered_json::array({row("", "Dragon", "Legend FR", "y:2")})},
        {u"LOB-DE002"_s, ordered_json::array({row("", "Mage", "Legend DE", "y:1")})},
        {u"LOB-JP003"_s, ordered_json::array({row("", "Knight", "Legend", "y:3")})},
    });
    const auto index = build(u"yugioh"_s, cards);
    ASSERT_EQ(index->sets.size(), 1u);
    EXPECT_EQ(index->sets[0]->name, u"Legend"_s);
    EXPECT_EQ(index->sets[0]->total, 2);
    collector_data::_drain(*index->homes->_filling());
    EXPECT_TRUE(index->homes->skipIds.contains(u"y:2"_s));
    EXPECT_FALSE(index->homes->skipIds.contains(u"y:1"_s));
}

TEST_F(CollectorIndexTest, ANonLegacyPokemonKeyReplacesTheLegacyRowOfItsPrinting)
{
    // The first two keys carry the same id, p:1. One of them gives way, so three rows make two
    // cells, and the cell that stays has one unit instead of two.
    const auto cards = cardMap({
        {u"swsh1/5"_s, ordered_json::array({row("SSH", "Pika", "Sword", "p:1")})},
        {u"SSH/swsh1"_s, ordered_json::array({row("", "Pika", "Sword", "p:1")})},
        {u"SSH/6"_s, ordered_json::array({row("", "Raichu", "Sword", "p:2")})},
    });
    const auto index = build(u"pokemon"_s, cards);
    ASSERT_EQ(index->sets.size(), 1u);
    const auto &cells = index->sets[0]->cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1].packKey, u"SSH/swsh1"_s);
    EXPECT_EQ(cells[1].units.size(), 1u);
}

TEST_F(CollectorIndexTest, KeyFamilyGamesFoldAKeyIntoOneCell)
{
    // Three rows is the smallest key that folds in the key-family games, so this also pins the
    // lower limit of that rule.
    const ordered_json rows = ordered_json::array(
        {row("", "Goku", "Rise", "d:1"), row("Foil", "Goku", "Rise", "d:2"), row("Alt", "Goku", "Rise", "d:3")});
    struct Case {
        QString game;
        std::vector<size_t> unitsPerCell;
    } cases[] = {
        {u"dbzmasters"_s, {3}}, {u"fusionworld"_s, {3}}, {u"riftbound"_s, {3}},
        {u"lorcana"_s, {2, 1}},  // the Foil row joins its plain row; the Alt row is its own printing
    };
    // For lorcana the split comes from foilGroups: without "Foil" the first two labels are alike,
    // while "Alt" keeps a key of its own, giving cells of two units and one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game.toStdString());
        const auto index = build(c.game, cardMap({{u"BT1-001"_s, rows}}));
        ASSERT_EQ(index->sets.size(), 1u);
        const auto &cells = index->sets[0]->cells();
        // The total is checked apart from the cells because it is a value of its own: progress()
        // reports it for sets whose cells it does not build.
        EXPECT_EQ(index->sets[0]->total, qsizetype(c.unitsPerCell.size()));
        ASSERT_EQ(cells.size(), c.unitsPerCell.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].units.size(), c.unitsPerCell[i]);
        }
    }
}

TEST_F(CollectorIndexTest, PackVariantWords)
{
    // family is false in these cases, so "Foil" stays among the words. A label of nothing but a
    // separator has no parts and gives an empty text.
    struct Case {
        QString label, av;
        bool family;
        QString want;
    } cases[] = {
        {u"Standard"_s, {}, false, u"Standard"_s},
        {u"Foil · Showcase"_s, u"EAFA"_s, false, u"Foil · Showcase · Extended Art · Full Art"_s},
        {u"Showcase"_s, u"EAFAH"_s, false, u"Showcase · Extended Art · Full Art"_s},
        {u"Showcase"_s, u"ZZ"_s, false, u"Showcase · ZZ"_s},
        {u"Promo · Set A · abc"_s, u"AAHS"_s, false, u"Promo · Alternate Art · Half Size"_s},
        {u" · "_s, {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(collector_index::_packVariant(u"lorcana"_s, c.label, u"Set A"_s, u"ABC"_s, c.av, c.family), c.want);
    }
}

TEST_F(CollectorIndexTest, PackBuildGivesTheEventLoopTurns)
{
    std::vector<std::pair<QString, ordered_json>> entries;
    // The rows share one id and name but differ in number, so they still make 13,000 cells.
    for (int i = 0; i < 13'000; ++i) {
        entries.push_back({u"S/"_s + QString::number(i), ordered_json::array({row("", "N", "Set", "x")})});
    }
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    // A timer of zero fires whenever the event loop gets a turn, so its count shows whether the
    // build let go of the thread. The check is a lower bound, since finishing the set may add
    // turns.
    ticker.start(0);
    const auto index = build(u"lorcana"_s, cardMap(entries));
    ticker.stop();
    EXPECT_EQ(index->sets[0]->total, 13'000);
    EXPECT_GE(turns, 2);  // after rows 6,000 and 12,000
}

TEST_F(CollectorIndexTest, MagicSetsCellsAndUnits)
{
    const auto meta
        = CollectorMtgMeta::fromJson(ordered_json::parse(R"({"meta": {"abc": ["A", 2019], "xyz": ["X", 2019]}})"));
    // id1 is used twice, once under each name, to show which printing the id leads to. The names
    // are read in the order of the list, One before Two.
    collector_index::MtgPrintings printings {
        {u"One"_s, u"Two"_s}, [](const QString &name) {
            if (name == u"One"_s) {
                return QList<Printing> {
                    printing("xyz", "7", "id1", "One", {u"foil"_s, u"etched"_s}, ""),
                    printing("abc", "2", "id2", "One", {}, "Alpha Set", u"prerelease"_s),
                };
            }
            return QList<Printing> {
                printing("abc", "1", "id1", "Two", {u"nonfoil"_s, u"foil"_s}, "Alpha Set", u"promopack"_s),
                printing("abc", "1", "id3", "Two", {u"shiny"_s}, "Alpha Set"),
            };
        }};
    const auto index = QCoro::waitFor(collector_index::buildMtgIndex(printings, meta));
    ASSERT_EQ(index->sets.size(), 2u);
    // Equal years: the lower order first, and a set listed earlier in the meta has the higher order.
    EXPECT_EQ(index->sets[0]->code, u"XYZ"_s);
    EXPECT_EQ(index->sets[0]->name, u"XYZ"_s);  // its first printing has no set name
    EXPECT_EQ(index->sets[0]->key, u"xyz"_s);
    EXPECT_EQ(index->sets[1]->name, u"Alpha Set"_s);
    EXPECT_EQ(index->sets[1]->total, 3);
    const auto &x = index->sets[0]->cells();
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(x[0].units.size(), 2u);
    EXPECT_EQ(x[0].units[0].label, u"Foil"_s);
    EXPECT_EQ(x[0].units[1].label, u"Etched"_s);
    EXPECT_EQ(x[0].units[1].finish, u"etched"_s);
    const auto &a = index->sets[1]->cells();
    ASSERT_EQ(a.size(), 3u);
    // The printings numbered 1 come from the second name, yet stand before number 2, which was
    // read first. The two that share a number stand in the order they were read.
    EXPECT_EQ(a[0].number, u"1"_s);
    EXPECT_EQ(a[0].variant, u"promo pack stamp"_s);
    EXPECT_EQ(a[1].number, u"1"_s);
    // A finish without a label of its own keeps its raw text.
    EXPECT_EQ(a[1].units[0].label, u"shiny"_s);
    EXPECT_EQ(a[2].variant, u"prerelease stamp"_s);
    // A printing that lists no finishes still gets one unit, a non-foil one, so that it can be
    // owned.
    ASSERT_EQ(a[2].units.size(), 1u);
    EXPECT_EQ(a[2].units[0].label, u"Non-foil"_s);
    EXPECT_EQ(a[2].units[0].finish, u"nonfoil"_s);
    EXPECT_TRUE(a[2].packKey.isEmpty());
    // The first printing of an id is the one reachable by id.
    collector_data::_drain(*index->homes->_filling());
    // id1 is xyz 7 under One and abc 1 under Two; One is read first, so its slot is the home.
    const auto homes = index->homes->_homesOf(&index->homes->byId[u"id1"_s]);
    ASSERT_EQ(homes.size(), 1u);
    EXPECT_EQ(homes[0].slotKey, u"XYZ|7"_s);
}

TEST_F(CollectorIndexTest, MagicUnitPricesComeFromThePriceSheetAtTheirFinish)
{
    CardLookup::setPriceFor([](const QString &id) -> std::optional<ordered_json> {
        if (id == u"m1"_s) {
            return ordered_json {{"usd", 0.0}, {"usd_foil", 3.5}, {"usd_etched", 9.0}};
        }
        return std::nullopt;
    });
    CollectorCell cell
        = collector_index::_mtgCell(printing("abc", "1", "m1", "One", {u"nonfoil"_s, u"foil"_s, u"etched"_s}));
    EXPECT_EQ(cell.units[0].priceUsd(), std::nullopt);  // a sheet price of 0 is no price
    EXPECT_EQ(cell.units[1].priceUsd(), 3.5);
    EXPECT_EQ(cell.units[2].priceUsd(), 9.0);
    // The cell's own price is not that of its dearest unit: it has none here although two units
    // are priced, while topUnitIndex picks the unit at 9.0.
    EXPECT_EQ(cell.priceUsd(), std::nullopt);
    EXPECT_EQ(cell.topUnitIndex(), 2);
    // With no price on the sheet the top unit falls back to the first, which keeps the index
    // usable.
    EXPECT_EQ(collector_index::_mtgCell(printing("abc", "2", "m2", "Two")).topUnitIndex(), 0);
    // The price function is global and TearDown resets just CollectorSources, so this test puts it
    // back itself.
    CardLookup::resetForTest();
}

}  // namespace
}  // namespace tandrel
