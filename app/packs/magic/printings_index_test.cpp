/*
 * Tests the printings index at two levels. The helper tests call the pure functions on single rows
 * and on a small map, which pins down what counts as a row before any shared state is involved.
 * The index tests work on the process-wide index and reach it by two routes: a pack file on disk
 * that ensure() builds from, or packed tables handed to adoptPacked(). Several run the same
 * questions over both routes, because callers cannot tell which form answers them. The rest cover
 * what happens between these steps: delta rows that come before or after an index, a new pack
 * revision, an adoption in the middle of a build, and the bound on kept answers.
 */
#include "app/packs/magic/printings_index.h"

#include "app/packs/magic/magic_pack_fixture_test.h"
#include "tests/support/loop_gaps.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace printings_index;
using test::Json;
using test::row;
using test::RowList;

TEST(PrintingsHelpers, NormStripAndKeys)
{
    EXPECT_EQ(printingsNorm(u"Æther-Wright's Call"_s), u"aetherwrightscall"_s);
    // A name of nothing but spaces folds to an empty norm, not to an error.
    EXPECT_EQ(printingsNorm(u"  "_s), u""_s);
    // Leading zeros alone are removed: "0a" keeps its letter, while "000" and the empty number
    // both end as "0".
    const std::pair<QString, QString> strips[]
        = {{u"007"_s, u"7"_s}, {u"000"_s, u"0"_s}, {u"0a"_s, u"a"_s}, {u"161"_s, u"161"_s}, {u""_s, u"0"_s}};
    for (const auto &[cn, stripped] : strips) {
        EXPECT_EQ(printingsStripZeros(cn), stripped) << cn.toStdString();
    }
    EXPECT_TRUE(printingsValidKey(u"lea/161"_s));
    EXPECT_FALSE(printingsValidKey(u"lea161"_s));
    // A second slash makes the key invalid, so the number part can never hold one.
    EXPECT_FALSE(printingsValidKey(u"plst/DOM/130"_s));
}

// The two checks differ on purpose: the first looks at cell types and the second also needs five
// cells and a valid key. A four-cell row therefore passes the first and fails the second.
TEST(PrintingsHelpers, RowChecks)
{
    struct Case {
        const char *json;
        bool files;
        bool indexable;
    };
    const Case cases[] = {
        {R"(["id","Name","Set","",""])", true, true},
        {R"([null,null,null,"",null,null])", true, true},
        {R"(["id","Name","Set",""])", true, false},  // too short to index
        {R"(["id",7,"Set","",""])", false, false},  // a number for the name
        {R"(["id","Name","Set","",3])", false, false},  // a number for the image
        {R"(["id","Name","Set","","","3"])", false, false},  // finish bits as text
        {R"({"id":"x"})", false, false},
    };
    for (const Case &c : cases) {
        const Json r = Json::parse(c.json);
        EXPECT_EQ(printingsRowFiles(r), c.files) << c.json;
        EXPECT_EQ(printingsIndexable(u"lea/1"_s, r), c.indexable) << c.json;
    }
    // The row itself is sound here; the key without a slash is enough to refuse it.
    EXPECT_FALSE(printingsIndexable(u"lea1"_s, row("a", "A", "S")));
}

TEST(PrintingsHelpers, PrintingOfARow)
{
    struct Case {
        int flags;
        QStringList finishes;
    };
    // The flags are a bit mask: 1 nonfoil, 2 foil, 4 etched, so 6 = 2 | 4 gives foil and etched.
    // With -1 the answer is nonfoil and foil, not the three finishes its bits would give. 0 still
    // yields a printing, with an empty list of finishes.
    const Case cases[] = {{-1, {u"nonfoil"_s, u"foil"_s}}, {6, {u"foil"_s, u"etched"_s}},
        {5, {u"nonfoil"_s, u"etched"_s}}, {1, {u"nonfoil"_s}}, {0, {}}};
    for (const Case &c : cases) {
        const auto p = printingOf(u"lea/0161"_s, row("id1", "Storm Crow", "Alpha", "", c.flags));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->finishes, c.finishes) << c.flags;
    }
    const auto p = printingOf(u"pm10/123"_s, row("id2", "Crow", "Promos", "Stamped, Prerelease", 3));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->set, u"pm10"_s);
    EXPECT_EQ(p->cn, u"123"_s);
    EXPECT_EQ(p->setName, u"Promos"_s);
    EXPECT_EQ(p->id, u"id2"_s);
    EXPECT_EQ(p->img, u"https://img.invalid/id2.jpg"_s);
    EXPECT_FALSE(p->price);
    // The stamp kind is found whatever the case of the words and despite the comma between them.
    EXPECT_EQ(p->stampKind, u"prerelease"_s);
    EXPECT_EQ(p->mark, u""_s);
    EXPECT_EQ(printingOf(u"x/1"_s, row("i", "N", "S", "stamped promopack"))->stampKind, u"promopack"_s);
    // The kind counts only beside the word "stamped"; "promopack" alone leaves it unset.
    EXPECT_FALSE(printingOf(u"x/1"_s, row("i", "N", "S", "promopack"))->stampKind);
    EXPECT_FALSE(printingOf(u"x1"_s, row("i", "N", "S")));
}

// A finish cell must fit an int once its fraction is cut off. A number outside that range refuses
// the whole row instead of being clamped, while a null cell falls back to nonfoil and foil.
TEST(PrintingsHelpers, FinishFlagsThatAreNoIntFileNoPrinting)
{
    const std::optional<QStringList> none;
    const struct {
        const char *flags;
        std::optional<QStringList> finishes;
    } cases[] = {
        {"1e+300", none},
        {"-1e+300", none},
        {"\"NaN\"", none},
        {"9223372036854775808", none},  // 2^63
        {"9007199254740993", none},  // 2^53 + 1: outside an int
        {"-0.0", QStringList {}},
        {"12.5", QStringList {u"etched"_s}},  // 12 = 8 | 4
        {"null", QStringList {u"nonfoil"_s, u"foil"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        Json r = row("id1", "Storm Crow", "Alpha", "", 0);
        // Parsing the literal gives the cell the JSON type it would have in a pack: a double for
        // 1e+300, an integer for 9007199254740993, text for the quoted value.
        r[5] = Json::parse(c.flags);
        const auto p = printingOf(u"lea/0161"_s, r);
        EXPECT_EQ(p.has_value(), c.finishes.has_value());
        // Both functions must agree on each row; otherwise the tables could list a key for which
        // no printing can be made.
        EXPECT_EQ(printingsIndexable(u"lea/0161"_s, r), c.finishes.has_value());
        if (p && c.finishes) {
            EXPECT_EQ(p->finishes, *c.finishes);
        }
    }
}

// The first, second and fourth rows fold to the norm "stormcrow" despite their different case and
// hyphen, so they share one entry. The last row has a number for its name and must leave no trace
// in the tables.
TEST(PrintingsHelpers, TablesKeepRowOrderAndFirstNames)
{
    const RowList rows = {
        {u"lea/0161"_s, row("1", "Storm Crow", "Alpha")},
        {u"leb/161"_s, row("2", "STORM crow", "Beta")},
        {u"lea/161a"_s, row("3", "Other", "Alpha (late)")},
        {u"lea/161"_s, row("4", "Storm-Crow", "Alpha")},
        {u"bad/1"_s, Json::parse(R"(["5", 3, "Bad", "", ""])")},
    };
    PackedWritableMap map;
    for (const auto &[k, r] : rows) {
        map.set(k, r);
    }
    const PrintingsTables t = printingsTables(map);
    EXPECT_EQ(t.display[u"stormcrow"_s], Json("Storm Crow"));
    // Row keys stay as written, leading zeros included, since they are used to find the rows
    // again; only the set and number table strips them.
    EXPECT_EQ(t.keysByNorm[u"stormcrow"_s], Json::parse(R"(["lea/0161","leb/161","lea/161"])"));
    // "lea/0161" and "lea/161" both strip to lea/161: the norm is listed once.
    EXPECT_EQ(t.normsBySetCn[u"lea/161"_s], Json::parse(R"(["stormcrow"])"));
    // The letter belongs to the number: 161a is a different entry from 161.
    EXPECT_EQ(t.normsBySetCn[u"lea/161a"_s], Json::parse(R"(["other"])"));
    // "bad" is missing because its row is skipped before its set code is recorded.
    EXPECT_EQ(t.setCodes(), (QStringList {u"lea"_s, u"leb"_s}));
    EXPECT_EQ(t.setNames().value(u"lea"_s), u"Alpha"_s);  // the last row of the set wins
    EXPECT_FALSE(t.keysByNorm.containsKey(u""_s));
}

// Supplies one set of rows in both forms of the index, so that a test can ask each form the same
// questions.
class PrintingsIndexTest : public test::MagicPackFixture {
protected:
    // Five of the seven rows can be indexed, and they carry three distinct names. Storm Crow comes
    // from three sets, which gives the counts of 3 that the tests expect.
    static RowList baseRows()
    {
        return {
            {u"lea/161"_s, row("a1", "Storm Crow", "Limited Edition Alpha")},
            {u"leb/161"_s, row("b1", "Storm Crow", "Limited Edition Beta")},
            {u"lea/000"_s, row("a0", "Zero Card", "Limited Edition Alpha")},
            {u"2ed/7"_s, row("c7", "Æther-Wright's Call", "Unlimited", "", 6)},
            {u"pm10/5"_s, row("p5", "Storm Crow", "Promos", "stamped prerelease")},
            {u"lea/9"_s, Json("not a row")},  // skipped by both forms
            {u"lea/10"_s, Json::parse(R"(["x", "Short Row", "Alpha"])")},
        };
    }
    // Packs the rows in their order and derives the tables from that packed map, much as an opened
    // cache would hold them.
    static PrintingsIndex::Tables adoptedTables(const RowList &rows)
    {
        PackedJsonMap::Builder builder;
        for (const auto &[k, r] : rows) {
            builder.add(QStringView(k), r);
        }
        auto tables = std::make_shared<PrintingsTables>();
        const PackedCards cards(builder.finish());
        *tables = printingsTables(cards);
        // printingsTables leaves the cards empty, so they are attached after the assignment above,
        // which would otherwise overwrite them. The tables hold row keys, and the rows behind
        // those keys are needed to answer forName.
        tables->cards = cards;
        return tables;
    }
    // A fresh index holding baseRows(), built from a pack file or adopted as packed tables.
    void loadBaseRows(bool adopted)
    {
        // The index is shared by the whole process: without the reset, the second form would start
        // with the tables, delta rows and kept answers of the first.
        PrintingsIndex::resetForTest();
        if (adopted) {
            PrintingsIndex::adoptPacked(adoptedTables(baseRows()));
        } else {
            writePack(test::packText(baseRows()));
            test::run(PrintingsIndex::ensure());
        }
    }
};

// The same questions answered by both forms of the index.
TEST_F(PrintingsIndexTest, BuiltAndAdoptedFormsAnswerAlike)
{
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "adopted" : "built");
        loadBaseRows(adopted);
        const QList<Printing> crows = PrintingsIndex::forName(u"storm crow"_s);
        // One printing from each of lea, leb and pm10, in row order.
        ASSERT_EQ(crows.size(), 3);
        EXPECT_EQ(crows[0].set, u"lea"_s);
        EXPECT_EQ(crows[1].set, u"leb"_s);
        EXPECT_EQ(crows[2].stampKind, u"prerelease"_s);
        // value(0) gives a default printing when the list is empty, so a missing card fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(PrintingsIndex::forName(u"AETHER wright's call"_s).value(0).finishes,
            (QStringList {u"foil"_s, u"etched"_s}));
        EXPECT_TRUE(PrintingsIndex::forName(u"No Such Card"_s).isEmpty());
        // The set code is matched without regard to case and the number is stripped first: "LEA"
        // and "0161" lead to lea/161.
        EXPECT_EQ(PrintingsIndex::namesOfSetCn(u"LEA"_s, u"0161"_s), (QStringList {u"Storm Crow"_s}));
        // The row's number is "000"; it and "0" both strip to "0" and so meet.
        EXPECT_EQ(PrintingsIndex::namesOfSetCn(u"lea"_s, u"0"_s), (QStringList {u"Zero Card"_s}));
        EXPECT_TRUE(PrintingsIndex::namesOfSetCn(u"lea"_s, u"162"_s).isEmpty());
        EXPECT_EQ(
            PrintingsIndex::allNames(), (QStringList {u"Storm Crow"_s, u"Zero Card"_s, u"Æther-Wright's Call"_s}));
        EXPECT_EQ(PrintingsIndex::setName(u"leb"_s), u"Limited Edition Beta"_s);
        EXPECT_EQ(PrintingsIndex::setName(u"xyz"_s), u"XYZ"_s);
        EXPECT_EQ(PrintingsIndex::setName(u"LEB"_s), u"LEB"_s);  // looked up without a change of case
    }
}

TEST_F(PrintingsIndexTest, WithoutAnIndexEverythingIsEmpty)
{
    EXPECT_TRUE(PrintingsIndex::forName(u"Storm Crow"_s).isEmpty());
    EXPECT_TRUE(PrintingsIndex::namesOfSetCn(u"lea"_s, u"161"_s).isEmpty());
    EXPECT_TRUE(PrintingsIndex::allNames().isEmpty());
    EXPECT_EQ(PrintingsIndex::setName(u"lea"_s), u"LEA"_s);
    // No pack on disk: an empty built index, and the same revision builds nothing more.
    test::run(PrintingsIndex::ensure());
    EXPECT_TRUE(PrintingsIndex::allNames().isEmpty());
    // An empty build answers just as no index did, so the generation stays put and screens keep
    // their caches.
    EXPECT_EQ(PrintingsIndex::generation(), 0);
    test::run(PrintingsIndex::ensure());
    EXPECT_FALSE(PrintingsIndex::building());
}

TEST_F(PrintingsIndexTest, ARevisionChangeRebuildsAndKeepsTheDelta)
{
    writePack(test::packText(baseRows()));
    test::run(PrintingsIndex::ensure());
    PrintingsIndex::mergeDelta({{u"neo/1"_s, row("n1", "Storm Crow", "Neon")}});
    EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 4);
    const qint64 before = PrintingsIndex::generation();
    writePack(test::packText({{u"lea/161"_s, row("a1", "Storm Crow", "Limited Edition Alpha")}}));
    // ensure() builds again only for a new revision; rewriting the file alone would leave the old
    // tables in use.
    MagicPack::instance().revision.set(MagicPack::instance().revision.value() + 1);
    test::run(PrintingsIndex::ensure());
    const QList<Printing> crows = PrintingsIndex::forName(u"Storm Crow"_s);
    // One row from the new pack and one from the delta. The leb and pm10 printings went with the
    // old tables, but the delta is filed again into the new ones.
    ASSERT_EQ(crows.size(), 2);
    EXPECT_EQ(crows[1].set, u"neo"_s);
    EXPECT_EQ(PrintingsIndex::setName(u"neo"_s), u"Neon"_s);
    EXPECT_GT(PrintingsIndex::generation(), before);
}

// Of the six rows three are held: lea/161, neo/1 and neo/2. The other three fail in different
// ways, and only the one with a wrong cell type is counted as malformed in the log.
TEST_F(PrintingsIndexTest, DeltaRowsMergeOnceIntoEitherForm)
{
    const RowList delta = {
        {u"lea/161"_s, row("a1", "Storm Crow", "Limited Edition Alpha")},  // already a row of the tables
        {u"neo/1"_s, row("n1", "Storm Crow", "Neon")}, {u"neo/2"_s, row("n2", "Brand New", "Neon")},
        {u"neo/3"_s, Json::parse(R"(["n3", 9, "Neon", "", ""])")},  // gives no printing: dropped
        {u"neo3"_s, row("n4", "No Slash", "Neon")},  // not a row key: skipped
        {u"neo/4"_s, Json::parse(R"(["n4", "Short", "Neon"])")},  // too short: skipped
    };
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "adopted" : "built");
        loadBaseRows(adopted);
        const qint64 generation = PrintingsIndex::generation();
        PrintingsIndex::forName(u"Storm Crow"_s);  // a kept answer must not hide the merge
        // Clears the log of earlier steps, so that the second form cannot pass on the message left
        // by the first.
        lines.clear();
        PrintingsIndex::mergeDelta(delta);
        EXPECT_TRUE(logged(u"index delta: dropped 1 malformed row; 3 held"_s)) << qPrintable(logText());
        EXPECT_EQ(PrintingsIndex::deltaCount(), 3);
        // The counter rises once for the whole batch, not once for each row.
        EXPECT_EQ(PrintingsIndex::generation(), generation + 1);
        // Three printings from the tables plus neo/1; lea/161 is already there and is not listed
        // twice.
        EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 4);
        EXPECT_EQ(PrintingsIndex::namesOfSetCn(u"neo"_s, u"02"_s), (QStringList {u"Brand New"_s}));
        EXPECT_TRUE(PrintingsIndex::allNames().contains(u"Brand New"_s));
        EXPECT_EQ(PrintingsIndex::setName(u"neo"_s), u"Neon"_s);
        // The same rows again change nothing.
        PrintingsIndex::mergeDelta(delta);
        EXPECT_EQ(PrintingsIndex::generation(), generation + 1);
        EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 4);
    }
}

TEST_F(PrintingsIndexTest, DeltaRowsRecordedWithoutAnIndexAreFiledIntoTheAdoption)
{
    PrintingsIndex::mergeDelta(
        {{u"neo/2"_s, row("n2", "Brand New", "Neon")}, {u"neo/3"_s, Json::parse(R"(["n3", 9, "Neon", "", ""])")}});
    // The malformed row is still counted, because rows are checked when they are filed into an
    // index, not when they are recorded.
    EXPECT_EQ(PrintingsIndex::deltaCount(), 2);  // without an index rows are only recorded
    EXPECT_TRUE(PrintingsIndex::forName(u"Brand New"_s).isEmpty());
    PrintingsIndex::adoptPacked(adoptedTables(baseRows()));
    EXPECT_EQ(PrintingsIndex::forName(u"Brand New"_s).size(), 1);
    EXPECT_EQ(PrintingsIndex::deltaCount(), 1);
    EXPECT_TRUE(logged(u"index delta: 1 malformed row dropped at adopt; 1 held"_s)) << qPrintable(logText());
    // Identities are distinct norms, not rows: the five indexed rows make three, and Brand New
    // adds the one more.
    EXPECT_TRUE(logged(u"printings index: mapped (3 identities, 1 more from 1 delta rows)"_s)) << qPrintable(logText());
}

// The malformed row comes first, so the sound row after it must survive the drop. This is the
// build's counterpart of the adoption test above.
TEST_F(PrintingsIndexTest, MalformedDeltaRowsAreDroppedAtTheBuild)
{
    PrintingsIndex::mergeDelta(
        {{u"neo/3"_s, Json::parse(R"(["n3", 9, "Neon", "", ""])")}, {u"neo/2"_s, row("n2", "Brand New", "Neon")}});
    writePack(test::packText(baseRows()));
    test::run(PrintingsIndex::ensure());
    EXPECT_TRUE(logged(u"index delta: 1 malformed row dropped at build; 1 held"_s)) << qPrintable(logText());
    EXPECT_EQ(PrintingsIndex::forName(u"Brand New"_s).size(), 1);
    EXPECT_EQ(PrintingsIndex::deltaCount(), 1);
}

// The engine's rows and the index take the same delta under different rules: the engine is given
// only keys its base lacks, while the index merges the whole delta.
TEST_F(PrintingsIndexTest, EngineDeltaNeverReplacesABaseRow)
{
    PackedJsonMap::Builder builder;
    builder.add(QStringView(u"lea/161"), row("a1", "Storm Crow", "Limited Edition Alpha"));
    PackedOverlayMap engineRows {PackedCards(builder.finish())};
    PrintingsIndex::adoptPacked(adoptedTables(baseRows()));
    const RowList delta
        = {{u"lea/161"_s, row("zz", "Storm Crow", "Changed")}, {u"neo/2"_s, row("n2", "Brand New", "Neon")}};
    // The callback is true for lea/161, so the "zz" row is kept out of the engine's rows. It is
    // false for neo/2, which is added and brings the length to 2.
    PrintingsIndex::adoptDeltaRows(
        delta, engineRows, [&](const QString &key) { return engineRows.base().containsKey(key); });
    EXPECT_EQ(engineRows[u"lea/161"_s][0], Json("a1"));
    EXPECT_EQ(engineRows.length(), 2);
    EXPECT_EQ(PrintingsIndex::deltaCount(), 2);  // still merged here: found present in the tables
    // lea/161 is already listed under this norm, so the changed row adds no fourth printing.
    EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 3);
    EXPECT_EQ(PrintingsIndex::forName(u"Brand New"_s).size(), 1);
}

TEST_F(PrintingsIndexTest, ForNameKeepsTheLast64Answers)
{
    RowList rows;
    // More names than the 64 answers kept, so that one is left over to force an eviction.
    for (int i = 0; i < 70; ++i) {
        const std::string name = "Card " + std::to_string(i);
        rows.emplace_back(u"set/%1"_s.arg(i), row("id", name.c_str(), "Set"));
    }
    PrintingsIndex::adoptPacked(adoptedTables(rows));
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(PrintingsIndex::forName(u"Card %1"_s.arg(i)).size(), 1);
    }
    PrintingsIndex::forName(u"Card 0"_s);  // used again: now the newest
    EXPECT_TRUE(PrintingsIndex::forName(u"Missing"_s).isEmpty());  // empty answers are not kept
    // Still 64: the missing name neither took a place nor pushed an answer out.
    EXPECT_EQ(PrintingsIndex::recentNorms().size(), 64);
    PrintingsIndex::forName(u"Card 64"_s);  // the 65th evicts the least recently used, card 1
    const QStringList recent = PrintingsIndex::recentNorms();
    EXPECT_EQ(recent.size(), 64);
    // After the first loop the order is 0 to 63. Asking for card 0 again makes it 1 to 63, 0, and
    // card 64 then drops card 1, leaving 2 to 63, 0, 64.
    EXPECT_EQ(recent.first(), u"card2"_s);
    EXPECT_FALSE(recent.contains(u"card1"_s));
    EXPECT_TRUE(recent.contains(u"card0"_s));
    EXPECT_EQ(recent.last(), u"card64"_s);
}

// An adoption that arrives while a build runs is applied when the build ends, even when the build
// ends empty (here: a pack file without rows, set aside by the read).
TEST_F(PrintingsIndexTest, AnAdoptionDuringABuildIsNotLost)
{
    writePack(R"({"version":1,"game":"mtg","rows":{}})");
    auto ensuring = PrintingsIndex::ensure();
    // ensure() has already started and is waiting, so the adoption below really lands in the
    // middle of a build.
    ASSERT_TRUE(PrintingsIndex::building());
    const auto tables = adoptedTables(baseRows());
    PrintingsIndex::adoptPacked(tables);
    // The tables are only held for now; questions asked during the build do not see them yet.
    EXPECT_TRUE(PrintingsIndex::forName(u"Storm Crow"_s).isEmpty());
    // Drives the event loop until the build ends, which is the moment the held tables are put to
    // use.
    test::run(std::move(ensuring));
    EXPECT_FALSE(PrintingsIndex::building());
    EXPECT_TRUE(logged(u"magic pack unreadable (no rows) -- quarantined; it downloads again"_s))
        << qPrintable(logText());
    EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 3);
    // The adopted tables stand for this revision: no build replaces them.
    test::run(PrintingsIndex::ensure());
    EXPECT_FALSE(PrintingsIndex::building());
    EXPECT_EQ(PrintingsIndex::forName(u"Storm Crow"_s).size(), 3);
    const qint64 generation = PrintingsIndex::generation();
    PrintingsIndex::adoptPacked(tables);  // the very same tables: nothing happens
    EXPECT_EQ(PrintingsIndex::generation(), generation);
}

// The build hands the event loop back every 8000 rows: a 1 ms timer keeps ticking through a
// 100000-row build, and the longest gap between its ticks is a small part of the whole build.
TEST_F(PrintingsIndexTest, ABigBuildKeepsTheEventLoopLive)
{
    cardgen::MagicPackSpec spec;
    spec.rows = 100000;
    writePack(cardgen::magicPackJson(spec));
    test::LoopGapMeter gaps;
    gaps.start();
    test::run(PrintingsIndex::ensure());
    gaps.stop();
    std::printf("printings build of %d rows: %s\n", spec.rows, qPrintable(gaps.summary()));
    // Shows that the build did index the rows; an empty one would make the timing below
    // meaningless.
    EXPECT_GT(PrintingsIndex::allNames().size(), 1000);
    // 100000 rows at 8000 a turn make 12 full turns and one of 4000, hence 13.
    EXPECT_GE(gaps.ticks(), 13);
    // The bound is a share of the total, not a fixed time, so it holds on slow and fast machines
    // alike: a build of 200 ms may have no gap of 50 ms or more.
    EXPECT_LT(gaps.longestGapMs() * 4, gaps.totalMs());
}

}  // namespace
}  // namespace tandrel
