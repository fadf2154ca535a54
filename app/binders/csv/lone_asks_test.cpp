/*
 * Checks how an asking price is recognised as a lone ask and how such prices are then refused,
 * learned, pruned and carried between objects. JSON literals stand in for price sheets, and the
 * small helpers at the top turn them into plain or packed comps, or into a source that answers per
 * pack. A verdict weighs the comps of the loaded sheets first and then two tables, the shipped one
 * and the one learned on this device. The learning tests run several steps on one object, so their
 * later expectations depend on the earlier calls. The last tests cover snapshots, which carry the
 * tables into another instance, and the shared instance that is tied to the binder price stamp.
 */
#include "app/binders/csv/lone_asks.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

using lone_asks::loneAskOf;

// Ordered JSON keeps object keys as written and compares them in that order, so an expected
// literal must list its keys in the order the code writes them. Malformed text throws and fails
// the test that used it.
Json parse(const char *text)
{
    return Json::parse(text);
}

PackedJsonMap packed(const char *text)
{
    return PackedJsonMap::fromMap(Json::parse(text));
}

// A comps source over fixed per-pack comps; packs not listed have no sheet loaded.
LoneAsks::CompsSource sourceOf(QMap<QString, PackedJsonMap> sheets)
{
    // The map is captured by value, so a source stays usable after the literal it was built from
    // is gone. Returning nullopt is not the same as returning comps that lack the row: the first
    // gives refusedBeforeSheet for a price in the tables, the second gives refused.
    return [sheets](const QString &pack) -> std::optional<PackedJsonMap> {
        const auto it = sheets.constFind(pack);
        if (it == sheets.cend()) {
            return std::nullopt;
        }
        return *it;
    };
}

TEST(LoneAskOfTest, OnlyOneEqualAskWithoutSalesIsLone)
{
    // A lone ask needs l, m and h all present, numeric, equal and at least 1 after truncation, and
    // no mk value. So 500.7 three times gives 500, while 0.5 three times truncates to 0 and gives
    // nothing. A null mk counts as absent, 500 equals 500.0, and an extra key such as d is
    // ignored.
    struct Case {
        const char *row;
        std::optional<qint64> lone;
    } cases[] = {
        {R"({"l":500,"m":500,"h":500})", 500},
        {R"({"l":500,"m":500,"h":500,"mk":450})", std::nullopt},
        {R"({"l":500,"m":500,"h":500,"mk":null})", 500},
        {R"({"l":500,"m":500,"h":600})", std::nullopt},
        {R"({"l":0,"m":0,"h":0})", std::nullopt},
        {R"({"l":-5,"m":-5,"h":-5})", std::nullopt},
        {R"({"l":500,"m":500.0,"h":500})", 500},
        {R"({"l":500.7,"m":500.7,"h":500.7})", 500},
        {R"({"l":0.5,"m":0.5,"h":0.5})", std::nullopt},
        {R"({"l":"500","m":500,"h":500})", std::nullopt},
        {R"({"l":500,"m":500})", std::nullopt},
        {R"({"l":500,"m":500,"h":500,"d":3})", 500},
        {R"([500,500,500])", std::nullopt},
        {R"(500)", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(loneAskOf(parse(c.row)), c.lone);
    }
}

TEST(LoneAskOfTest, AsksInKeepsTheMapOrderForPackedAndPlainComps)
{
    // The keys are deliberately not in alphabetical order: a result sorted by key would put m
    // before z and fail. Row a is dropped because its prices differ, and x because it is not an
    // object.
    const char *comps = R"({"z":{"l":9,"m":9,"h":9},"a":{"l":1,"m":2,"h":3},"m":{"l":7,"m":7,"h":7},"x":"junk"})";
    const LoneAskList want {{u"z"_s, 9}, {u"m"_s, 7}};
    EXPECT_EQ(LoneAsks::asksIn(packed(comps)), want);
    EXPECT_EQ(LoneAsks::asksIn(parse(comps)), want);
    // Comps that are not an object yield an empty list instead of an error.
    EXPECT_TRUE(LoneAsks::asksIn(parse("[1,2]")).empty());
}

TEST(LoneAsksVerdictTest, ComparesWithLoadedCompsThenTheTables)
{
    LoneAsks asks;
    // Learned on this computer: 700 for row r.
    ASSERT_TRUE(asks.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:r":[700]}}})"));
    // Only fab:r has a lone ask here, at 500; the other two rows show a spread. The learned 700
    // for fab:r is thus a second refused price beside the one on the sheet.
    const auto fabSheet = sourceOf({{u"fab"_s, packed(R"({
        "fab:r":{"l":500,"m":500,"h":500},
        "fab:s":{"l":100,"m":200,"h":300},
        "fab:t":{"l":100,"m":200,"h":300}})")}});
    const auto dbzSpread = sourceOf({{u"dbzmasters"_s, packed(R"({
        "dbzmasters:137460:Foil":{"l":100,"m":200,"h":300},
        "dbzmasters:other":{"l":5,"m":5,"h":5}})")}});
    // This sheet is loaded but has no entry for the Foil row, which separates "the sheet says
    // nothing about the row" from "there is no sheet yet".
    const auto dbzOtherRowsOnly = sourceOf({{u"dbzmasters"_s, packed(R"({"dbzmasters:other":{"l":5,"m":5,"h":5}})")}});
    const auto none = sourceOf({});

    // The shipped price 18000 for dbzmasters:137460:Foil shows the order of judgement: it stands
    // when the sheet has a spread for the row, is refused when the sheet lacks the row, and is
    // refusedBeforeSheet when no sheet is loaded. A price must match exactly, so 18001 stands. A
    // lone ask on the sheet does not end the search: fab:r at 700 is refused from the learned
    // table although the sheet shows 500.
    struct Case {
        const char *what;
        QString game;
        QString row;
        qint64 cents;
        LoneAsks::CompsSource source;
        AskVerdict verdict;
    } cases[] = {
        {"the row's lone ask", u"fab"_s, u"fab:r"_s, 500, fabSheet, AskVerdict::refused},
        {"another price, unlisted", u"fab"_s, u"fab:r"_s, 600, fabSheet, AskVerdict::stands},
        {"another price, learned", u"fab"_s, u"fab:r"_s, 700, fabSheet, AskVerdict::refused},
        {"a spread beats the learned table", u"fab"_s, u"fab:s"_s, 700, fabSheet, AskVerdict::stands},
        {"a spread beats the shipped table", u"dbzmasters"_s, u"dbzmasters:137460:Foil"_s, 18000, dbzSpread,
            AskVerdict::stands},
        {"shipped, no sheet loaded", u"dbzmasters"_s, u"dbzmasters:137460:Foil"_s, 18000, none,
            AskVerdict::refusedBeforeSheet},
        {"shipped, sheet loaded without the row", u"dbzmasters"_s, u"dbzmasters:137460:Foil"_s, 18000, dbzOtherRowsOnly,
            AskVerdict::refused},
        {"shipped row, another price", u"dbzmasters"_s, u"dbzmasters:137460:Foil"_s, 18001, none, AskVerdict::stands},
        {"one of two shipped asks", u"dbzmasters"_s, u"dbzmasters:186206:Normal"_s, 3500, none,
            AskVerdict::refusedBeforeSheet},
        {"magic", u"mtg"_s, u"fab:r"_s, 500, fabSheet, AskVerdict::stands},
        {"slab", u"slab"_s, u"dbzmasters:137460:Foil"_s, 18000, none, AskVerdict::stands},
        {"zero", u"fab"_s, u"fab:r"_s, 0, fabSheet, AskVerdict::stands},
        {"negative", u"fab"_s, u"fab:r"_s, -500, fabSheet, AskVerdict::stands},
        {"empty row key", u"dbzmasters"_s, QString(), 18000, none, AskVerdict::stands},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asks.verdict(c.game, c.row, c.cents, u"en"_s, c.source), c.verdict);
        // The yes-or-no form must be true for both kinds of refusal, whether or not a sheet was
        // loaded.
        EXPECT_EQ(asks.refused(c.game, c.row, c.cents, u"en"_s, c.source), c.verdict != AskVerdict::stands);
    }
}

TEST(LoneAsksVerdictTest, TriesThePricePacksOfTheLanguageInOrder)
{
    LoneAsks asks;
    ASSERT_TRUE(asks.mergeDevice(R"({"v":1,"packs":{"pokemonjp":{"pkmjp:1:Holofoil":[900]}}})"));
    // English Pokemon rows are priced from "pokemon", then "pokemonjp": the second pack's comps decide
    // when the first has no entry for the row.
    const auto jpSheet = sourceOf({{u"pokemon"_s, packed(R"({"ptcg:x":{"l":1,"m":2,"h":3}})")},
        {u"pokemonjp"_s, packed(R"({"pkmjp:1:Holofoil":{"l":900,"m":900,"h":900}})")}});
    // The loaded "pokemon" comps have no such row, so the search goes on to "pokemonjp", where 900
    // is the lone ask.
    EXPECT_EQ(asks.verdict(u"pokemon"_s, u"pkmjp:1:Holofoil"_s, 900, u"en"_s, jpSheet), AskVerdict::refused);
    EXPECT_EQ(
        asks.verdict(u"pokemon"_s, u"pkmjp:1:Holofoil"_s, 900, u"en"_s, sourceOf({})), AskVerdict::refusedBeforeSheet);
    // One Piece in Japanese is priced from its companion pack only.
    ASSERT_TRUE(asks.mergeDevice(R"({"v":1,"packs":{"onepiece":{"op:1":[300]},"onepiecejp":{"op:2":[300]}}})"));
    // The price 300 is learned for op:1 under "onepiece", yet it stands, because a Japanese row is
    // looked up under "onepiecejp" alone. There only op:2 has an entry.
    EXPECT_EQ(asks.verdict(u"onepiece"_s, u"op:1"_s, 300, u"ja"_s, sourceOf({})), AskVerdict::stands);
    EXPECT_EQ(asks.verdict(u"onepiece"_s, u"op:2"_s, 300, u"ja"_s, sourceOf({})), AskVerdict::refusedBeforeSheet);
    // With neither language nor source given, the "onepiece" pack is consulted, so the same row
    // and price that stood for Japanese are now refused.
    EXPECT_EQ(asks.verdict(u"onepiece"_s, u"op:1"_s, 300), AskVerdict::refusedBeforeSheet);
}

TEST(LoneAsksVerdictTest, DefaultCompsAndDollarPrices)
{
    LoneAsks asks;
    // Unset default: judged by the tables alone.
    EXPECT_EQ(asks.verdict(u"dbzmasters"_s, u"dbzmasters:164364:Foil"_s, 499), AskVerdict::refusedBeforeSheet);
    // From here on, calls that pass no source are judged by these comps, which is why lorcana:1 at
    // 500 comes back as refused and not as refusedBeforeSheet.
    asks.setDefaultComps(sourceOf({{u"lorcana"_s, packed(R"({
        "lorcana:1":{"l":500,"m":500,"h":500},
        "lorcana:2":{"l":13,"m":13,"h":13}})")}}));
    EXPECT_EQ(asks.verdict(u"lorcana"_s, u"lorcana:1"_s, 500), AskVerdict::refused);

    // Dollars are turned into whole cents before the comparison: 5.00 becomes 500 and matches the
    // lone ask, 5.01 becomes 501 and does not, and 0.12 becomes 12 against an ask of 13. A missing
    // price is never refused.
    struct Case {
        QString row;
        std::optional<double> usd;
        bool refused;
    } cases[] = {
        {u"lorcana:1"_s, std::nullopt, false},
        {u"lorcana:1"_s, 5.00, true},
        {u"lorcana:1"_s, 5.01, false},
        {u"lorcana:2"_s, 0.125, true},  // 12.5 cents rounds away from zero to 13
        {u"lorcana:2"_s, 0.12, false},
    };
    for (const Case &c : cases) {
        // A trace of -1 marks the case that has no price.
        SCOPED_TRACE(c.usd ? *c.usd : -1.0);
        EXPECT_EQ(asks.refusedUsd(u"lorcana"_s, c.row, c.usd), c.refused);
    }
}

class LoneAsksLearningTest : public ::testing::Test {
protected:
    // Counts the runs of the callback handed to asks. It goes up once per call that changed
    // something, so it can be checked alongside revision().
    int hooks = 0;
    LoneAsks asks {[this] { ++hooks; }};
};

TEST_F(LoneAsksLearningTest, LearnsPrunesAndLearnsAgain)
{
    const PackedJsonMap lone = packed(R"({"fab:r":{"l":500,"m":500,"h":500},"fab:q":{"l":80,"m":80,"h":80}})");
    const PackedJsonMap prices = packed(R"({"fab:r":500,"fab:q":80})");
    // With nullopt for the asks, they are worked out from the comps themselves. Both rows are lone
    // asks, yet the call counts as one change: one revision and one callback run.
    EXPECT_TRUE(asks.noteComps(u"fab"_s, lone, std::nullopt, prices));
    EXPECT_EQ(asks.revision(), 1);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"fab":{"fab:r":[500],"fab:q":[80]}}})");
    // The same comps again teach nothing.
    EXPECT_FALSE(asks.noteComps(u"fab"_s, lone, std::nullopt, prices));
    EXPECT_EQ(asks.revision(), 1);

    // The marketplace now shows a spread for r at the sheet's price 500: 500 leaves the device table.
    const PackedJsonMap spread = packed(R"({"fab:r":{"l":400,"m":500,"h":900},"fab:q":{"l":80,"m":80,"h":80}})");
    // A learned value is pruned when it equals the row's price on the sheet and the comps no
    // longer show it as a lone ask. That holds for fab:r at 500; fab:q keeps its 80 because its
    // comps still show three equal prices.
    EXPECT_TRUE(asks.noteComps(u"fab"_s, spread, std::nullopt, prices));
    EXPECT_EQ(asks.revision(), 2);
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"fab":{"fab:q":[80]}}})");
    EXPECT_EQ(asks.deviceAsks(u"fab"_s), 1);

    // A file written before the pruning does not bring the value back.
    EXPECT_FALSE(asks.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:r":[500]}}})"));
    EXPECT_FALSE(asks.known(u"fab"_s, u"fab:r"_s, 500));
    const Json snap = asks.snapshot();
    // Pruned values are remembered in their own table, and that record is what makes the merge
    // above return false.
    EXPECT_EQ(snap["pruned"], parse(R"({"fab":{"fab:r":[500]}})"));

    // A later sheet that shows r as a lone ask at 500 again teaches it again.
    EXPECT_TRUE(asks.noteComps(u"fab"_s, lone, std::nullopt, prices));
    EXPECT_TRUE(asks.known(u"fab"_s, u"fab:r"_s, 500));
    // Learning 500 again takes it off the pruned list but leaves the row's key with an empty list,
    // so the expected text must contain the empty array.
    EXPECT_EQ(asks.snapshot()["pruned"], parse(R"({"fab":{"fab:r":[]}})"));
    // The three runs are the learning, the pruning and the relearning. The repeated comps and the
    // rejected merge changed nothing and ran no callback.
    EXPECT_EQ(hooks, 3);
}

TEST_F(LoneAsksLearningTest, GivenAsksAreUsedAndListsStayAscending)
{
    // The caller's asks stand in for the comps' own (the build computed them in its worker).
    const PackedJsonMap comps = packed(R"({"fab:r":{"l":900,"m":900,"h":900}})");
    // The given list holds 300, which the comps do not show, so its presence in the table proves
    // that the list was used. It also comes after 900, which tests the sorting.
    EXPECT_TRUE(
        asks.noteComps(u"fab"_s, comps, LoneAskList {{u"fab:r"_s, 900}, {u"fab:r"_s, 300}}, QHash<QString, double> {}));
    EXPECT_TRUE(asks.noteComps(u"fab"_s, comps, LoneAskList {{u"fab:r"_s, 600}}, QHash<QString, double> {}));
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"fab":{"fab:r":[300,600,900]}}})");
    EXPECT_EQ(asks.deviceTotal(), 3);
    // Empty prices: nothing is pruned even though the comps show 300 and 600 no longer.
    EXPECT_FALSE(asks.noteComps(u"fab"_s, comps, LoneAskList {}, QHash<QString, double> {}));
    // Prices as a plain map prune too; a fractional price is truncated.
    const PackedJsonMap spread = packed(R"({"fab:r":{"l":1,"m":2,"h":3}})");
    // The price 600.9 becomes 600, which is in the table while the comps show a spread, so 600
    // goes. The values 300 and 900 stay, because pruning touches only the value equal to the row's
    // current price.
    EXPECT_TRUE(asks.noteComps(u"fab"_s, spread, LoneAskList {}, QHash<QString, double> {{u"fab:r"_s, 600.9}}));
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"fab":{"fab:r":[300,900]}}})");
}

TEST_F(LoneAsksLearningTest, APackPastTheCapKeepsOnlyItsCurrentAsks)
{
    // 20000 learned asks fit; one more passes the cap.
    std::string text = R"({"v":1,"packs":{"gundam":{)";
    // Each of the 10000 rows carries two asks, which makes exactly 20000. The comma is left out
    // before the first row to keep the JSON valid.
    for (int i = 0; i < 10000; ++i) {
        text += (i ? "," : "") + std::string("\"g:") + std::to_string(i) + "\":[1,2]";
    }
    text += "}}}";
    ASSERT_TRUE(asks.mergeDevice(QByteArray::fromStdString(text)));
    EXPECT_EQ(asks.deviceAsks(u"gundam"_s), 20000);
    const PackedJsonMap comps = packed(R"({"g:a":{"l":7,"m":7,"h":7},"g:b":{"l":8,"m":8,"h":8}})");
    // A pack sitting exactly at the cap is left alone when nothing new arrives.
    EXPECT_FALSE(asks.noteComps(u"gundam"_s, PackedJsonMap::empty(), LoneAskList {}, QHash<QString, double> {}));
    // Two new asks would make 20002, so the pack is cut down to the asks of these comps and the
    // 20000 older ones are dropped.
    EXPECT_TRUE(asks.noteComps(u"gundam"_s, comps, std::nullopt, QHash<QString, double> {}));
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"gundam":{"g:a":[7],"g:b":[8]}}})");
    EXPECT_EQ(asks.deviceTotal(), 2);
}

TEST_F(LoneAsksLearningTest, MergeSkipsWhatIsNotAnAsk)
{
    // The cases share one object and run in order. The mixed list adds only 250, truncated from
    // 250.9, since zero, negative, string, boolean and null items are skipped. The last case then
    // offers a value that is already held, so it reports no change.
    struct Case {
        const char *text;
        bool changed;
    } cases[] = {
        {"not json", false},
        {"[1,2]", false},
        {R"({"v":1})", false},
        {R"({"v":1,"packs":[]})", false},
        {R"({"v":1,"packs":{"fab":[1]}})", false},
        {R"({"v":1,"packs":{"fab":{"fab:x":5}}})", false},
        {R"({"v":1,"packs":{"fab":{"fab:r":[0,-5,"7",250.9,true,null]}}})", true},
        {R"({"packs":{"fab":{"fab:r":[250]}}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(asks.mergeDevice(c.text), c.changed);
    }
    // The skipped cases leave no trace: neither fab:x nor an empty entry for it is written out.
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"fab":{"fab:r":[250]}}})");
    EXPECT_EQ(asks.revision(), 1);
    EXPECT_EQ(hooks, 1);
}

TEST_F(LoneAsksLearningTest, MergeKeepsFileOrderAndPacksItFoundEmpty)
{
    // A different "v" in the input does not stop the merge, and the output carries 1. Packs and
    // rows keep the order of the file, so l:9 stays before l:1, while the asks within a row are
    // sorted from 30, 10 to 10, 30.
    EXPECT_TRUE(asks.mergeDevice(R"({"v":7,"packs":{"riftbound":{},"lorcana":{"l:9":[30,10],"l:1":[20]}}})"));
    EXPECT_EQ(asks.encodeDevice(), R"({"v":1,"packs":{"riftbound":{},"lorcana":{"l:9":[10,30],"l:1":[20]}}})");
    EXPECT_EQ(asks.deviceAsks(u"riftbound"_s), 0);
    EXPECT_EQ(asks.deviceAsks(u"nothing"_s), 0);
    EXPECT_EQ(asks.deviceTotal(), 3);
}

TEST(LoneAsksSnapshotTest, AWorkerRestoresItsOwnCopy)
{
    LoneAsks ui;
    EXPECT_EQ(ui.snapshot(), parse(R"({"bundled":null,"device":{},"pruned":{}})"));
    ASSERT_TRUE(ui.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:r":[500,700]}}})"));
    // The sheet price 700 meets a spread, so 700 moves from the device table to the pruned one and
    // 500 stays. The snapshot then has something in both tables to carry over.
    ASSERT_TRUE(
        ui.noteComps(u"fab"_s, packed(R"({"fab:r":{"l":1,"m":2,"h":3}})"), LoneAskList {}, packed(R"({"fab:r":700})")));
    const Json snap = ui.snapshot();
    EXPECT_EQ(snap, parse(R"({"bundled":null,"device":{"fab":{"fab:r":[500]}},"pruned":{"fab":{"fab:r":[700]}}})"));

    LoneAsks worker;
    ASSERT_TRUE(worker.restore(snap));
    EXPECT_EQ(worker.snapshot(), snap);
    // Restoring fills the tables but does not count as a change, so the revision stays at 0.
    EXPECT_EQ(worker.revision(), 0);
    // The shipped table stays in force when "bundled" is null.
    EXPECT_TRUE(worker.known(u"dbzmasters"_s, u"dbzmasters:166477:Foil"_s, 20312712));
    // Later changes on either side do not reach the other.
    ASSERT_TRUE(ui.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:z":[1]}}})"));
    EXPECT_FALSE(worker.known(u"fab"_s, u"fab:z"_s, 1));
    // A pruned value stays pruned in the worker too.
    EXPECT_FALSE(worker.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:r":[700]}}})"));

    // A replaced bundled table is written out and read back; the shipped rows are then gone.
    LoneAsks other;
    // Reading a bundled table sorts each list and drops duplicates, so 5, 3, 5 becomes 3, 5.
    ASSERT_TRUE(other.restore(parse(R"({"bundled":{"lorcana":{"l:1":[5,3,5]}},"device":{},"pruned":{}})")));
    EXPECT_EQ(other.snapshot()["bundled"], parse(R"({"lorcana":{"l:1":[3,5]}})"));
    EXPECT_FALSE(other.known(u"dbzmasters"_s, u"dbzmasters:166477:Foil"_s, 20312712));
    EXPECT_EQ(other.verdict(u"lorcana"_s, u"l:1"_s, 3), AskVerdict::refusedBeforeSheet);
    // A null "bundled" also works in the other direction: it puts the shipped table back in an
    // object where it had been replaced.
    ASSERT_TRUE(other.restore(snap));
    EXPECT_TRUE(other.known(u"dbzmasters"_s, u"dbzmasters:166477:Foil"_s, 20312712));
}

TEST(LoneAsksSnapshotTest, AMalformedSnapshotChangesNothing)
{
    // The object starts with a learned ask so that a partly applied restore would show up as a
    // difference from the earlier snapshot.
    LoneAsks asks;
    ASSERT_TRUE(asks.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:r":[500]}}})"));
    const Json before = asks.snapshot();
    Diag::resetForTest();
    QStringList lines;
    Diag::setDebugSink([&](const QString &line) { lines << line; });
    // Each text breaks one level of the structure: the root, a pack, a row, a number, the bundled
    // table or the pruned list. Restoring is stricter than merging, which truncates a fraction
    // where this rejects 1.5. In the last text the device part is valid and empty, so applying it
    // before the pruned part was checked would lose the learned 500.
    const char *bad[] = {
        "[]",
        R"({"bundled":null,"device":{"fab":[1]},"pruned":{}})",
        R"({"bundled":null,"device":{"fab":{"fab:r":5}},"pruned":{}})",
        R"({"bundled":null,"device":{"fab":{"fab:r":[1.5]}},"pruned":{}})",
        R"({"bundled":"x","device":{},"pruned":{}})",
        R"({"bundled":null,"device":{},"pruned":{"fab":{"fab:r":["a"]}}})",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(asks.restore(parse(text)));
        EXPECT_EQ(asks.snapshot(), before);
    }
    // The sink writes to a local list by reference, so it is removed before that list goes out of
    // scope.
    Diag::setDebugSink({});
    // Each failed restore logs exactly one line. This is an assertion that stops the test because
    // the next line reads the first element.
    ASSERT_EQ(lines.size(), qsizetype(std::size(bad)));
    EXPECT_TRUE(lines[0].contains(u"lone asks: the snapshot could not be restored: "_s));
}

TEST(LoneAsksInstanceTest, TheSharedTablesBumpTheBinderPriceStamp)
{
    LoneAsks &shared = LoneAsks::instance();
    // The shared instance outlives this test, so its tables are saved here and put back at the end
    // to keep the test row away from other tests.
    const Json before = shared.snapshot();
    BinderPrices::resetForTest();
    int heard = 0;
    BinderPrices::addListener([&] { ++heard; });
    EXPECT_TRUE(shared.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:instance-test":[42]}}})"));
    EXPECT_EQ(BinderPrices::stamp(), 1);
    EXPECT_EQ(heard, 1);
    // Merging a value that is already held is no change, so the stamp must not move and listeners
    // have no reason to refresh.
    EXPECT_FALSE(shared.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:instance-test":[42]}}})"));
    EXPECT_EQ(BinderPrices::stamp(), 1);
    // A worker's own instance never reaches the UI thread's listeners.
    LoneAsks worker;
    EXPECT_TRUE(worker.mergeDevice(R"({"v":1,"packs":{"fab":{"fab:w":[1]}}})"));
    EXPECT_EQ(BinderPrices::stamp(), 1);
    ASSERT_TRUE(shared.restore(before));
    BinderPrices::resetForTest();
}

}  // namespace
}  // namespace tandrel
