/*
 * Checks scanned entries, the CSV and card-list exports built from them, and the card-key helpers.
 * Most tests walk a table of cases in one loop, and many name the failing case through a trace.
 * One builder makes a card result and a second wraps it in an entry with a count and condition;
 * the export tests pass these to the merge or the text builders and compare the output with
 * literals. A fixed time keeps the CSV independent of the clock. Entries share a running sequence
 * counter, and the finish-truth table loaded by one test must be dropped again before it ends.
 */
#include "app/model/card/model.h"

#include "app/model/card/finish_truth.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using tandrel::CardResult;
using tandrel::ScanEntry;
namespace model = tandrel::model;

namespace {

// The defaults describe a plain English non-foil Magic print, so a test names only what it is
// about. The id comes first here but fifth in the CardResult constructor, and the default
// provenance holds no colon.
CardResult card(const QString &id, QStringList finishes = {u"nonfoil"_s}, const QString &name = u"Lightning Bolt"_s,
    const QString &set = u"LEA"_s, const QString &cn = u"161"_s, const QString &lang = u"en"_s,
    const QString &matched = u"lea/161 (local)"_s, const QString &tells = QString())
{
    // The set's full name stays "Alpha" whatever set code is passed, so no expectation may depend
    // on the two agreeing.
    return CardResult(
        name, set, u"Alpha"_s, cn, id, tells, matched, std::nullopt, std::nullopt, std::move(finishes), lang);
}

// ---------------------------------------------------------------- scanned entry

TEST(ScanEntry, FinishListCycles)
{
    struct Case {
        QStringList finishes;
        QString first;
        QStringList after;  // finishes after successive cycleFinish calls
    };
    // The starting finish is nonfoil wherever the list holds it, otherwise the first one listed.
    // With foil, nonfoil the entry starts at the second place, so the first cycle wraps to foil
    // and the next returns to nonfoil. An empty list stays on nonfoil.
    const Case cases[] = {
        {{u"foil"_s, u"etched"_s}, u"foil"_s, {u"etched"_s, u"foil"_s}},
        {{}, u"nonfoil"_s, {u"nonfoil"_s, u"nonfoil"_s}},
        {{u"nonfoil"_s, u"foil"_s}, u"nonfoil"_s, {u"foil"_s, u"nonfoil"_s}},
        {{u"foil"_s, u"nonfoil"_s}, u"nonfoil"_s, {u"foil"_s, u"nonfoil"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.finishes.join(u',').toStdString());
        ScanEntry e(card(u"a"_s, c.finishes));
        e.prices.insert(u"usd"_s, 2.0);
        EXPECT_EQ(e.finish, c.first);
        for (const QString &next : c.after) {
            e.cycleFinish();
            EXPECT_EQ(e.finish, next);
        }
        // Cycling through the finish list leaves the price map alone, unlike cycling through
        // finish rows, because each finish reads its own key.
        EXPECT_EQ(e.prices.size(), 1);  // kept per finish key
    }
}

TEST(ScanEntry, FinishNotInListGoesToFirst)
{
    // The finish is overwritten with one the list lacks, so there is no position to advance from;
    // the cycle must land on foil, the first, and not skip to etched.
    ScanEntry e(card(u"a"_s, {u"foil"_s, u"etched"_s}));
    e.finish = u"nonfoil"_s;
    e.cycleFinish();
    EXPECT_EQ(e.finish, u"foil"_s);
}

TEST(ScanEntry, FinishRowsCycleAndDropPrices)
{
    // Each row's own finish list says nonfoil, so the foil expected below comes from the row's
    // position: row 0 is nonfoil, later rows are foil. Starting from row 1, the constructor must
    // find index 1, and two cycles give 2 and then 0.
    const QList<CardResult> rows {card(u"r0"_s), card(u"r1"_s), card(u"r2"_s)};
    ScanEntry e(rows.at(1), ScanEntry::Named {.finishRows = rows, .game = u"pokemon"_s, .qty = 2});
    EXPECT_EQ(e.finishIndex, 1);
    EXPECT_EQ(e.finish, u"foil"_s);
    EXPECT_EQ(e.qty, 2);
    EXPECT_EQ(e.game, u"pokemon"_s);
    const int expectIndex[] = {2, 0};
    const QString expectFinish[] = {u"foil"_s, u"nonfoil"_s};
    for (int i = 0; i < 2; ++i) {
        // Prices are filled again before each cycle, so the clearing is proved for the plain step
        // as well as for the wrap to row 0.
        e.prices.insert(u"usd"_s, 1.0);
        e.priceFetched = true;
        e.cycleFinish();
        EXPECT_EQ(e.finishIndex, expectIndex[i]);
        EXPECT_EQ(e.result.id(), rows.at(expectIndex[i]).id());
        EXPECT_EQ(e.finish, expectFinish[i]);
        EXPECT_TRUE(e.prices.isEmpty());
        EXPECT_FALSE(e.priceFetched);
    }
}

TEST(ScanEntry, SequenceNumbersAreNewForEveryEntryAndCopy)
{
    ScanEntry a(card(u"a"_s));
    ScanEntry b(card(u"b"_s));
    // The copy keeps the card but takes a number above its source's, so an entry and its copy can
    // be told apart by sequence number.
    const ScanEntry c = b.copy();
    EXPECT_LT(a.seq, b.seq);
    EXPECT_LT(b.seq, c.seq);
    EXPECT_EQ(c.result.id(), u"b"_s);
}

TEST(ScanEntry, GradedPriceNeedsACarriedPrice)
{
    struct Case {
        const char16_t *company;
        const char16_t *grade;
        bool carried;
        std::optional<double> price;
        bool unpriced;
    };
    // The map holds 5.0 in each case, so only the grade and the carried flag decide. A valid PSA 9
    // hides that price unless it was carried over, while the invalid pair counts as a raw copy and
    // keeps it.
    const Case cases[] = {
        {nullptr, nullptr, false, 5.0, false}, {u"psa", u"9", false, std::nullopt, true},
        {u"psa", u"9", true, 5.0, false}, {u"bgs", u"10p", false, 5.0, false},  // not a valid grade: a raw copy
    };
    for (const Case &c : cases) {
        ScanEntry e(card(u"a"_s));
        if (c.company) {
            // The fields are written directly because markGraded would refuse the invalid pair and
            // the last case would then test nothing.
            e.gradeCompany = QString::fromUtf16(c.company);
            e.grade = QString::fromUtf16(c.grade);
        }
        e.priceCarried = c.carried;
        e.prices.insert(u"usd"_s, 5.0);
        EXPECT_EQ(e.price(), c.price);
        EXPECT_EQ(e.unpriced(), c.unpriced);
        EXPECT_EQ(e.priceSettled(), c.price.has_value());
    }
}

TEST(ScanEntry, PriceFollowsTheFinishKey)
{
    // The three finishes cover three states of a price: a real one, a key holding none, and zero.
    ScanEntry e(card(u"a"_s, {u"nonfoil"_s, u"foil"_s, u"etched"_s}));
    e.prices.insert(u"usd"_s, 1.0);
    e.prices.insert(u"usd_foil"_s, std::nullopt);
    e.prices.insert(u"usd_etched"_s, 0.0);
    EXPECT_EQ(e.price(), 1.0);
    e.cycleFinish();
    EXPECT_EQ(e.price(), std::nullopt);  // looked up, no price
    EXPECT_TRUE(e.unpriced());
    e.cycleFinish();
    // Zero is a price that was found, so it is returned and counts as settled, yet the entry still
    // reports itself as unpriced. Code that needs to know whether a lookup is finished must not
    // use unpriced for it.
    EXPECT_EQ(e.price(), 0.0);
    EXPECT_TRUE(e.unpriced());
    EXPECT_TRUE(e.priceSettled());
}

TEST(ScanEntry, MarkGraded)
{
    ScanEntry e(card(u"a"_s));
    // Starting from "lp" shows both outcomes: the refused grade leaves the condition as it was,
    // the accepted one resets it to "nm".
    e.condition = u"lp"_s;
    e.markGraded(u"bgs"_s, u"10p"_s);
    EXPECT_FALSE(e.gradeCompany.has_value());
    EXPECT_EQ(e.condition, u"lp"_s);
    e.markGraded(u"psa"_s, u"9"_s);
    EXPECT_EQ(e.gradeCompany, u"psa"_s);
    EXPECT_EQ(e.grade, u"9"_s);
    EXPECT_EQ(e.condition, u"nm"_s);
    EXPECT_TRUE(e.isGraded());
}

TEST(ScanEntry, ShownFinishAsksTheLaneOfTheRowsGame)
{
    // The loaded table lists only gd:2, as nonfoil. An assertion is used because the cases below
    // mean nothing without the table.
    ASSERT_TRUE(tandrel::FinishTruth::load(u"gundam"_s, nlohmann::ordered_json::parse(R"({"nonfoil": ["gd:2"]})")));
    struct Case {
        QString id;
        QString tells;
        QString matched;
        QString stored;
        bool graded;
        QString shown;
    };
    // Precedence as the cases show it: a listed row wins over the stored finish, so gd:2 turns
    // from foil to nonfoil; for an unlisted row the tells decide, so Holofoil gives foil. A graded
    // copy keeps its stored finish even with the same tells.
    const Case cases[] = {
        // Empty tells and a row the lane does not list: the stored finish stands.
        {u"gd:1"_s, QString(), u"gundam:GD01-001"_s, u"foil"_s, false, u"foil"_s},
        {u"gd:2"_s, QString(), u"gundam:GD01-001"_s, u"foil"_s, false, u"nonfoil"_s},
        {u"gd:1"_s, u"Rare · Holofoil"_s, u"gundam:GD01-001"_s, u"nonfoil"_s, false, u"foil"_s},
        {u"gd:1"_s, u"Rare · Holofoil"_s, u"gundam:GD01-001"_s, u"nonfoil"_s, true, u"nonfoil"_s},
        // Magic is never decided here.
        {u"abc"_s, u"normal"_s, u"lea/161 (local)"_s, u"etched"_s, false, u"etched"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // A Magic answer's provenance holds no ":", so the entry's own game decides.
        const QString game = c.matched.contains(u':') ? u"gundam"_s : u"mtg"_s;
        ScanEntry e(card(c.id, {u"nonfoil"_s, u"foil"_s, u"etched"_s}, u"X"_s, u"GD01"_s, u"001"_s, u"en"_s, c.matched,
                        c.tells),
            ScanEntry::Named {.finishRows = {}, .game = game, .qty = 1});
        // The stored finish is set after construction, since the constructor would pick nonfoil
        // from the list in each case.
        e.finish = c.stored;
        if (c.graded) {
            e.markGraded(u"psa"_s, u"10"_s);
        }
        EXPECT_EQ(e.shownFinish(), c.shown);
    }
    // The table outlives this test's objects, because entries reach it by game and not through a
    // parameter. Without this call later tests in the same process would still see gd:2 listed.
    tandrel::FinishTruth::forget(u"gundam"_s);
}

TEST(ScanEntry, TopCardRescan)
{
    EXPECT_FALSE(model::isTopCardRescan({}, card(u"a"_s)));
    const QList<CardResult> rows {card(u"n"_s), card(u"f"_s)};
    // The newest entry shows row "n" but also carries row "f", so a scan of either finish is the
    // same card again. "old" is in the session too, but only the first entry is compared.
    const QList<ScanEntry> session {
        ScanEntry(rows.at(0), ScanEntry::Named {.finishRows = rows}), ScanEntry(card(u"old"_s))};
    EXPECT_TRUE(model::isTopCardRescan(session, card(u"n"_s)));
    EXPECT_TRUE(model::isTopCardRescan(session, card(u"f"_s)));
    EXPECT_FALSE(model::isTopCardRescan(session, card(u"old"_s)));
}

// ---------------------------------------------------------------- exports

const QDateTime kStamp(QDate(2026, 3, 7), QTime(9, 5, 0));
// The order of the columns matters to the tests below, which read cells by position: counted from
// 0, the price is 10, the id 11 and the grade 14.
const QString kHeader
    = u"\"Count\",\"Tradelist Count\",\"Name\",\"Edition\",\"Condition\",\"Language\",\"Foil\",\"Tags\","
      "\"Last Modified\",\"Collector Number\",\"Tandrel Price\",\"Tandrel Id\",\"Tandrel Condition\","
      "\"Tandrel Grade Company\",\"Tandrel Grade\"\r\n"_s;

// The finish is not a parameter: it follows from the card's finish list, so a foil entry needs a
// card whose list is foil alone.
ScanEntry entry(const CardResult &r, int qty, const QString &condition = u"nm"_s)
{
    ScanEntry e(r, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    e.condition = condition;
    return e;
}

TEST(Export, MergesSameCopiesInFirstSeenOrder)
{
    // The two near-mint "a" entries, 2 and 3, become one of 5 in first place, although "b" stands
    // between them. The "lp" copy of "a" keeps a line of its own, because condition is part of
    // what must match.
    const QList<ScanEntry> in {
        entry(card(u"a"_s), 2), entry(card(u"b"_s), 1), entry(card(u"a"_s), 3), entry(card(u"a"_s), 1, u"lp"_s)};
    const QList<ScanEntry> out = model::mergeForExport(in);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out.at(0).result.id(), u"a"_s);
    EXPECT_EQ(out.at(0).qty, 5);
    EXPECT_EQ(out.at(1).result.id(), u"b"_s);
    EXPECT_EQ(out.at(2).condition, u"lp"_s);
    EXPECT_EQ(in.at(0).qty, 2);  // inputs untouched
    EXPECT_NE(out.at(0).seq, in.at(0).seq);
}

// Copies of one print that differ only by their reprint mark merge; their count is held at what a row
// holds instead of wrapping.
TEST(Export, MergedCountsAreHeldAtTheIntRange)
{
    const int most = std::numeric_limits<int>::max();
    // The last argument is the reprint mark, which the card helper leaves out; the print, id and
    // finish equal those of the unmarked card.
    const CardResult marked(u"Lightning Bolt"_s, u"LEA"_s, u"Alpha"_s, u"161"_s, u"x"_s, {}, u"lea/161 (local)"_s,
        std::nullopt, std::nullopt, {u"nonfoil"_s}, u"en"_s, u"EN"_s);
    // The second entry already pushes the sum past the int range, where signed addition is
    // undefined. The third checks that a total already at the limit stays there when one more is
    // added.
    const QList<ScanEntry> out
        = model::mergeForExport({entry(card(u"x"_s), most), entry(marked, most), entry(marked, 1)});
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0).qty, most);
}

TEST(Export, EmptyListIsBomAndHeader)
{
    // An empty list still yields a valid CSV with its mark and header, while the card list, which
    // has no header, is an empty string.
    EXPECT_EQ(model::buildMoxfieldCsv({}, kStamp), QString(QChar(0xFEFF)) + kHeader);
    EXPECT_EQ(model::buildMoxfieldText({}), QString());
}

TEST(Export, CsvLineByteForByte)
{
    // The quotes in the name must come out doubled inside the quoted field.
    ScanEntry graded = entry(card(u"id-1"_s, {u"nonfoil"_s}, u"Say \"Cheese\""_s), 1);
    graded.markGraded(u"psa"_s, u"10"_s);
    // This price must not show up: the copy is graded and the price was not carried over, so its
    // price column stays empty.
    graded.prices.insert(u"usd"_s, 99.0);
    ScanEntry foil = entry(card(u"id-2"_s, {u"foil"_s}, u"Bolt"_s, u"M10"_s, u"146"_s, u"zhs"_s), 2, u"mp"_s);
    foil.prices.insert(u"usd_foil"_s, 3.5);
    const QString csv = model::buildMoxfieldCsv({graded, foil}, kStamp);
    // The set code is written in lower case, LEA as "lea", and the condition appears twice, as a
    // readable name and as the short code. The grade also goes into the tags as "PSA 10".
    EXPECT_EQ(csv,
        QString(QChar(0xFEFF)) + kHeader
            + u"\"1\",\"0\",\"Say \"\"Cheese\"\"\",\"lea\",\"Near Mint\",\"English\",\"\",\"PSA 10\","
              "\"2026-03-07 09:05:00\",\"161\",\"\",\"id-1\",\"nm\",\"psa\",\"10\"\r\n"
              "\"2\",\"0\",\"Bolt\",\"m10\",\"Moderately Played\",\"Chinese Simplified\",\"foil\",\"\","
              "\"2026-03-07 09:05:00\",\"146\",\"3.50\",\"id-2\",\"mp\",\"\",\"\"\r\n"_s);
    // U+FEFF encoded as UTF-8 gives these three bytes, so the mark survives the step from string
    // to file.
    EXPECT_TRUE(csv.toUtf8().startsWith("\xEF\xBB\xBF"));
}

TEST(Export, PriceText)
{
    struct Case {
        std::optional<double> price;
        QString text;
    };
    // Ordinary amounts have two decimals, still so at 999999999999999; from 1e21 the text is in
    // exponent form.
    const Case cases[] = {
        {std::nullopt, u""_s},
        {3.5, u"3.50"_s},
        {12.0, u"12.00"_s},
        {0.125, u"0.13"_s},  // an exact half rounds away from zero
        {2.675, u"2.67"_s},  // the double below 2.675
        {std::numeric_limits<double>::quiet_NaN(), u"NaN"_s},
        {1e21, u"1e+21"_s},
        {1.5e22, u"1.5e+22"_s},
        {999999999999999.0, u"999999999999999.00"_s},
    };
    for (const Case &c : cases) {
        ScanEntry e = entry(card(u"x"_s), 1);
        // A case with no price and no text leaves the map without the key, so it covers an entry
        // that was never looked up.
        if (c.price || !c.text.isEmpty()) {
            e.prices.insert(u"usd"_s, c.price);
        }
        const QString csv = model::buildMoxfieldCsv({e}, kStamp);
        // The text is matched between the collector number and the id, so a right value in a wrong
        // column would fail.
        EXPECT_TRUE(csv.contains(u",\"161\",\""_s + c.text + u"\",\"x\","_s)) << csv.toStdString();
    }
}

TEST(Export, CardListLines)
{
    ScanEntry plain = entry(card(u"a"_s, {u"nonfoil"_s}, u"Bolt"_s, u"m10"_s, u"146"_s), 4);
    ScanEntry etched = entry(card(u"b"_s, {u"etched"_s}, u"Sol Ring"_s, u"cmr"_s, u"472"_s, u"ja"_s), 1);
    ScanEntry foil = entry(card(u"c"_s, {u"foil"_s}, u"Opt"_s, u"xln"_s, u"65"_s, u"zht"_s), 1);
    ScanEntry odd = entry(card(u"d"_s, {u"nonfoil"_s}, u"Opt"_s, u"xln"_s, u"65"_s, u"qq"_s), 1);
    // English and nonfoil add nothing to a line. Language names lose their spaces after the hash
    // sign, and the unknown code "qq" is written as it is. The set code is raised to upper case.
    EXPECT_EQ(model::buildMoxfieldText({plain, etched, foil, odd}),
        u"4 Bolt (M10) 146\n1 Sol Ring (CMR) 472 *E* #Japanese\n1 Opt (XLN) 65 *F* #ChineseTraditional\n"
        "1 Opt (XLN) 65 #qq\n"_s);
}

// A standard CSV reader must see the same rows and columns the export wrote.
TEST(Export, StandardCsvReaderReadsTheFile)
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 not on PATH";
    }
    // The name holds a comma, quotes and a line break, and the id a comma: the characters that
    // break a row when quoting is wrong.
    ScanEntry a = entry(card(u"id,1"_s, {u"nonfoil"_s}, u"Name, with \"quotes\"\nand a line"_s), 3);
    a.prices.insert(u"usd"_s, 1.0);
    ScanEntry b = entry(card(u"id-2"_s, {u"foil"_s}, u"Æther Vial ★"_s, u"DST"_s, u"91"_s, u"ja"_s), 1, u"hp"_s);
    const QList<ScanEntry> entries {a, b};
    tandrel::test::TempDir dir;
    const QString path = dir.file(u"export.csv"_s);
    ASSERT_TRUE(tandrel::test::writeAll(path, model::buildMoxfieldCsv(entries, kStamp).toUtf8()));

    QProcess proc;
    // The empty newline setting hands line ends to the reader unchanged, utf-8-sig removes the
    // byte-order mark so that the first cell is plain "Count", and strict mode raises on malformed
    // quoting. JSON output escapes non-ASCII letters, so the console encoding cannot alter them.
    proc.start(python,
        {u"-c"_s,
            u"import csv, json, sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
            "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n"_s,
            path});
    ASSERT_TRUE(proc.waitForFinished(30000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    const auto rows = nlohmann::ordered_json::parse(proc.readAllStandardOutput().toStdString());
    // The header and two entries; a line break inside the name must not start a fourth row.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto &row : rows) {
        EXPECT_EQ(row.size(), 15u);
    }
    EXPECT_EQ(rows[0][0], "Count");
    EXPECT_EQ(rows[0][14], "Tandrel Grade");
    EXPECT_EQ(rows[1][0], "3");
    EXPECT_EQ(rows[1][2], "Name, with \"quotes\"\nand a line");
    EXPECT_EQ(rows[1][10], "1.00");
    EXPECT_EQ(rows[1][11], "id,1");
    EXPECT_EQ(rows[2][2], "Æther Vial ★");
    EXPECT_EQ(rows[2][4], "Heavily Played");
    EXPECT_EQ(rows[2][5], "Japanese");
    EXPECT_EQ(rows[2][6], "foil");
    EXPECT_EQ(rows[2][8], "2026-03-07 09:05:00");
}

// ---------------------------------------------------------------- card keys

TEST(CardKeys, PackSetCn)
{
    using Json = nlohmann::ordered_json;
    struct Case {
        QString game;
        QString key;
        bool jp;
        std::optional<Json> row;
        QString set, cn, mark;
    };
    // The Yu-Gi-Oh code LOB-EN001 splits at the dash, then gives up EN as its mark. An old Pokémon
    // key with a row takes the label up to the dot as its set, so 4/102 becomes BASE SET and 4;
    // read as Japanese, it splits at the slash instead. The "fab" rows name the set in their third
    // cell, and it matches the key whatever its case.
    const Case cases[] = {
        {u"yugioh"_s, u"LOB-EN001"_s, false, {}, u"LOB"_s, u"001"_s, u"EN"_s},
        {u"yugioh"_s, u"lob-en001"_s, false, {}, u"LOB"_s, u"001"_s, u"EN"_s},
        {u"yugioh"_s, u"LOB-001"_s, false, {}, u"LOB"_s, u"001"_s, u""_s},
        {u"yugioh"_s, u"LOB-EN"_s, false, {}, u"LOB"_s, u"EN"_s, u""_s},  // exactly two letters stay the number
        {u"onepiece"_s, u"OP01-EN001"_s, false, {}, u"OP01"_s, u"EN001"_s, u""_s},  // region letters: Yu-Gi-Oh only
        {u"pokemon"_s, u"sv1/123"_s, false, {}, u"SV1"_s, u"123"_s, u""_s},
        {u"pokemon"_s, u"/123"_s, false, {}, u"/123"_s, u""_s, u""_s},  // a leading "/" never splits
        {u"lorcana"_s, u"TFC12a"_s, false, {}, u"TFC"_s, u"12a"_s, u""_s},
        {u"lorcana"_s, u"12"_s, false, {}, u"12"_s, u""_s, u""_s},
        // An old Pokémon key takes its set from the row's label.
        {u"pokemon"_s, u"4/102"_s, false, Json::array({"Base Set · Holo", "Charizard"}), u"BASE SET"_s, u"4"_s, u""_s},
        {u"pokemon"_s, u"SWSH001"_s, false, Json::array({"Promo"}), u"PROMO"_s, u"SWSH001"_s, u""_s},
        {u"pokemon"_s, u"4/102"_s, true, Json::array({"Base Set"}), u"4"_s, u"102"_s, u""_s},
        // A digit-led code is not old: the ordinary split applies.
        {u"pokemon"_s, u"25TH/5"_s, false, Json::array({"Celebrations"}), u"25TH"_s, u"5"_s, u""_s},
        {u"fab"_s, u"WTR001"_s, false, Json::array({"", "Card", "wtr"}), u"WTR"_s, u"001"_s, u""_s},
        {u"fab"_s, u"WTR"_s, false, Json::array({"", "Card", "wtr"}), u"WTR"_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.game + u' ' + c.key).toStdString());
        const model::SetCn r = model::packSetCn(c.game, c.key, c.jp, c.row ? &*c.row : nullptr);
        EXPECT_EQ(r.set, c.set);
        EXPECT_EQ(r.cn, c.cn);
        EXPECT_EQ(r.mark, c.mark);
    }
}

TEST(CardKeys, PokemonLegacy)
{
    struct Case {
        QString key;
        bool jp;
        bool legacy;
    };
    // The key sv1/123 counts as old here, yet packSetCn splits it normally when it gets no row to
    // take a label from. The Japanese flag turns 4/102 from old to not old.
    const Case cases[] = {
        {u"4/102"_s, false, true},
        {u"SV/12"_s, false, false},
        {u"25TH/5"_s, false, false},
        {u"XY12"_s, false, true},
        {u"SVP012"_s, false, false},
        {u"4/102"_s, true, false},
        {u"sv1/123"_s, false, true},
        {u"HGSS"_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(model::packKeyIsPkmLegacy(u"pokemon"_s, c.key, c.jp), c.legacy) << c.key.toStdString();
    }
    EXPECT_FALSE(model::packKeyIsPkmLegacy(u"lorcana"_s, u"4/102"_s));
    EXPECT_TRUE(model::isPkmDigitLedCode(u"25TH"_s));
    EXPECT_FALSE(model::isPkmDigitLedCode(u"25th"_s));
}

TEST(CardKeys, HealStoredSetCn)
{
    // The stored set repeats the whole printed code in another case and is still recognised, then
    // split into LOB and 001. A stored set that is already just LOB needs nothing.
    const auto healed = model::healStoredPackSetCn(u"yugioh"_s, u"LOB-EN001"_s, u"lob-en001"_s);
    ASSERT_TRUE(healed.has_value());
    EXPECT_EQ(healed->cn, u"001"_s);
    EXPECT_EQ(healed->set, u"LOB"_s);
    EXPECT_FALSE(model::healStoredPackSetCn(u"pokemon"_s, u"SV1-1"_s, u"SV1-1"_s).has_value());
    EXPECT_FALSE(model::healStoredPackSetCn(u"yugioh"_s, u"LOB-EN001"_s, u"LOB"_s).has_value());
    EXPECT_FALSE(model::healStoredPackSetCn(u"fab"_s, u"WTR"_s, u"WTR"_s).has_value());  // no number to split
}

TEST(CardKeys, ReprintMark)
{
    const auto pack = [](const QString &key) -> std::optional<nlohmann::ordered_json> {
        if (key == u"LOB-001"_s) {
            return nlohmann::ordered_json::parse(R"([["", "Dragon", "LOB", "", 10, "ygo:1"], "junk"])");
        }
        return std::nullopt;
    };
    // EN is dropped from LOB-EN001 and the pack asked for LOB-001, which lists ygo:1, so the mark
    // is EN. Another card's id, an empty id, a key without region letters or a code the pack lacks
    // each give an empty mark.
    EXPECT_EQ(model::reprintMarkOf(u"yugioh"_s, u"LOB-EN001"_s, u"ygo:1"_s, pack), u"EN"_s);
    EXPECT_EQ(model::reprintMarkOf(u"yugioh"_s, u"LOB-EN001"_s, u"ygo:2"_s, pack), u""_s);
    EXPECT_EQ(model::reprintMarkOf(u"yugioh"_s, u"LOB-EN001"_s, u""_s, pack), u""_s);
    EXPECT_EQ(model::reprintMarkOf(u"yugioh"_s, u"LOB-001"_s, u"ygo:1"_s, pack), u""_s);
    EXPECT_EQ(model::reprintMarkOf(u"yugioh"_s, u"MRD-EN001"_s, u"ygo:1"_s, pack), u""_s);
}

TEST(CardKeys, IdentityRowIdsAndTags)
{
    // A Pokémon card is identified by its id alone, or by set and number when it has none. The
    // other two games join id, set and number, and add the mark only if there is one; an empty id
    // leaves the leading bar.
    EXPECT_EQ(model::printingIdentity(u"pokemon"_s, u"12a"_s, u""_s, u""_s, u"sv1"_s), u"set|SV1|12A"_s);
    EXPECT_EQ(model::printingIdentity(u"pokemon"_s, u"12a"_s, u"ptcg:1"_s, u""_s, u"sv1"_s), u"ptcg:1"_s);
    EXPECT_EQ(model::printingIdentity(u"yugioh"_s, u"001"_s, u"ygo:1"_s, u"EN"_s, u"lob"_s), u"ygo:1|LOB|001|EN"_s);
    EXPECT_EQ(model::printingIdentity(u"onepiece"_s, u"001"_s, u""_s, u""_s, u"op01"_s), u"|OP01|001"_s);

    EXPECT_EQ(model::packOfRowId(u"ptcg:sv1-1"_s), u"pokemon"_s);
    // Only the text before the first colon counts, so further colons do no harm. An empty or
    // unknown prefix, or an id with no colon, gives none.
    EXPECT_EQ(model::packOfRowId(u"rb:706006:Foil"_s), u"riftbound"_s);
    EXPECT_EQ(model::packOfRowId(u"pkmjp:1"_s), u"pokemonjp"_s);
    EXPECT_EQ(model::packOfRowId(u":ptcg"_s), std::nullopt);
    EXPECT_EQ(model::packOfRowId(u"ptcg"_s), std::nullopt);
    EXPECT_EQ(model::packOfRowId(u"xyz:1"_s), std::nullopt);

    EXPECT_EQ(model::langTag(u"ja"_s), u"JP"_s);
    EXPECT_EQ(model::langTag(u"en"_s), std::nullopt);
}

TEST(CardKeys, DisplayLines)
{
    EXPECT_EQ(model::cardMetaLine(card(u"a"_s)), u"LEA  ·  #161  ·  English"_s);
    // Empty parts take their separators with them, so no dangling dot remains.
    EXPECT_EQ(model::cardMetaLine(card(u"a"_s, {}, u"n"_s, u"lea"_s, u""_s, u""_s)), u"LEA"_s);
    EXPECT_EQ(model::cardMetaLine(card(u"a"_s, {}, u"n"_s, u"lea"_s, u"1"_s, u"zht"_s)), u"LEA  ·  #1  ·  Chinese"_s);
    EXPECT_EQ(model::cardMetaLine(card(u"a"_s, {}, u"n"_s, u"lea"_s, u"1"_s, u"xx"_s)), u"LEA  ·  #1  ·  xx"_s);

    const CardResult shell
        = model::langAskShell(card(u"a"_s, {u"foil"_s}), u"pick:mtg:lang:lea/161"_s, {u"Japanese"_s, u"German"_s});
    // The shell stands for a question, so its id is the pick id, its language is empty, and its
    // finish is reset to nonfoil although the card was foil. The provenance is kept from the card.
    EXPECT_EQ(shell.id(), u"pick:mtg:lang:lea/161"_s);
    EXPECT_EQ(shell.tells(), u"Also printed in Japanese, German — tap the one in hand"_s);
    EXPECT_EQ(shell.finishes(), QStringList {u"nonfoil"_s});
    EXPECT_EQ(shell.lang(), u""_s);
    EXPECT_EQ(shell.price(), std::nullopt);
    EXPECT_EQ(shell.matched(), u"lea/161 (local)"_s);
}

}  // namespace
