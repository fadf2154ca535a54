// The CSV import: own export read back, Moxfield columns, refusals, strict text, progress, lanes and
// the Magic hooks, group cells, the ledger that follows only a good save, and the binder's record of
// the imported file version that keeps a start-up import from being lost or doubled by a kill.
#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/csv/csv_import.h"
#include "app/binders/csv/csv_lanes.h"
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/shell/desktop/desktop_import.h"
#include "tests/support/kill_harness.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The bytes handed over in blocks of `block` bytes.
ImportChunks chunksOf(QByteArray bytes, qsizetype block = 1 << 16)
{
    // The position sits behind a shared pointer because std::function may copy the lambda and its
    // call operator is const. Every copy then goes on from the same byte, where a plain captured
    // number could not move at all.
    auto pos = std::make_shared<qsizetype>(0);
    return [bytes, block, pos]() -> QCoro::Task<std::optional<QByteArray>> {
        if (*pos >= bytes.size())
            co_return std::nullopt;
        // mid() stops at the end of the bytes, so the last block may be shorter, and the position
        // moves by what was really taken: 100 bytes in blocks of 37 come out as 37, 37 and 26. The
        // call after that finds the position at the size and answers none; empty bytes answer none
        // at once.
        QByteArray out = bytes.mid(*pos, block);
        *pos += out.size();
        co_return out;
    };
}

std::shared_ptr<Binder> binderFor(const QString &game = u"mtg"_s)
{
    BinderInit init;
    init.game = game;
    return std::make_shared<Binder>(u"t1"_s, u"Target"_s, init);
}

// Runs the import coroutine to its end and hands back its result. The text's own size goes in as
// the total, so the progress fractions are true shares of the file. A small `block` makes lines,
// line ends and multi-byte characters fall across block borders.
ImportResult importText(const QByteArray &text, const std::shared_ptr<Binder> &target, ImportPriceLookup priceFor = {},
    ImportMagicResolver resolver = {}, CsvImportPacks packs = {}, ImportProgress progress = {},
    qsizetype block = 1 << 16)
{
    return test::run(importCsvStream(chunksOf(text, block), text.size(), target, std::move(priceFor),
        std::move(resolver), std::move(progress), std::move(packs)));
}

// Ten columns, Count at position 0 and Collector Number at position 9, with no line end. Tests add
// their own columns straight after it, so the first added one is cell 10, and each test must
// supply the line break itself.
const QByteArray kHeader
    = "Count,Tradelist Count,Name,Edition,Condition,Language,Foil,Tags,Last Modified,Collector Number";

// Stands for a card found by a lookup. Its seventh argument is "mtg:" plus the id, where a card
// built from the file's cells carries "import", so the two can be told apart. The finishes matter
// for prices: a printing's own price counts only for its plain finish, which is foil when foil is
// all it has.
CardResult printing(const QString &name, const QString &set, const QString &cn, const QString &id,
    std::optional<QString> price = std::nullopt, QStringList finishes = {u"nonfoil"_s, u"foil"_s},
    const QString &lang = u"en"_s)
{
    return CardResult(name, set, u"Set"_s, cn, id, QString(), u"mtg:"_s + id, std::nullopt, std::move(price),
        std::move(finishes), lang);
}

class CsvImport : public ::testing::Test {
protected:
    // BinderPrices is reached through static calls, so prices left by one test would be seen by
    // the next. It is cleared on both sides so that neither the order of the tests nor a test that
    // stops early changes a result.
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
};

TEST_F(CsvImport, OwnExportReadsBackTheSameRowsPricesAndCopyKinds)
{
    // Builds one source row from the few values that vary. The time added is fixed at 1000, so
    // rows do not depend on the clock.
    const auto row = [](const QString &id, qint64 qty, const QString &finish, std::optional<double> price,
                         const QString &cond, std::optional<QString> co = {}, std::optional<QString> grade = {}) {
        BinderEntryInit init;
        init.qty = qty;
        init.finish = finish;
        init.cond = cond;
        init.gradeCo = co;
        init.grade = grade;
        init.addedAt = 1000;
        return std::make_shared<BinderEntry>(
            CardResult(u"Card "_s + id, u"M10"_s, u"Magic 2010"_s, u"14"_s + id, id, {}, u"binder"_s, std::nullopt,
                std::nullopt, CardResult::defaultFinishes(), u"en"_s),
            u"mtg"_s, price, init);
    };
    BinderInit init;
    // Four rows that each stress another cell of the export: a priced foil, a second condition, a
    // graded etched copy, and a row with no price at all, which must come back as none and not as
    // 0.
    init.entries = {row(u"a"_s, 3, u"foil"_s, 2.5, u"nm"_s), row(u"b"_s, 1, u"nonfoil"_s, 0.5, u"lp"_s),
        row(u"c"_s, 1, u"etched"_s, 40.0, u"nm"_s, u"psa"_s, u"10"_s),
        row(u"d"_s, 2, u"nonfoil"_s, std::nullopt, u"nm"_s)};
    const Binder source(u"s"_s, u"Box"_s, init);
    const QString csv = binder_io::binderToCsv(source, QDateTime::fromMSecsSinceEpoch(0));

    const auto target = binderFor();
    const ImportResult r = importText(csv.toUtf8(), target);
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(r.rows, 4);
    // 3 + 1 + 1 + 2 copies over the four rows.
    EXPECT_EQ(r.cards, 7);
    EXPECT_EQ(r.skipped, 0) << r.refusals.join(u"; "_s).toStdString();
    // Must stop the test here when the sizes differ, since the loop below reads both lists by the
    // same index. It also relies on the import keeping the order of the file.
    ASSERT_EQ(target->entries().size(), source.entries().size());
    for (size_t i = 0; i < source.entries().size(); ++i) {
        const BinderEntry &want = *source.entries()[i];
        const BinderEntry &got = *target->entries()[i];
        EXPECT_EQ(binders::entryKey(got), binders::entryKey(want)) << i;
        EXPECT_EQ(got.qty(), want.qty()) << i;
        EXPECT_EQ(got.priceUsd(), want.priceUsd()) << i;
        EXPECT_EQ(got.kindKey(), want.kindKey()) << i;
        EXPECT_EQ(got.card().name(), want.card().name()) << i;
        // With neither a Magic resolver nor packs handed in, each card is made from its cells, so
        // it is marked "import" even though the source card was marked "binder".
        EXPECT_EQ(got.card().matched(), u"import"_s) << i;
    }
}

TEST_F(CsvImport, ColumnsComeFromTheHeaderOrFromTheMoxfieldPositions)
{
    // Each text gives exactly one row. A first line that is no header is read as data, with cells
    // taken by position: in the first case cell 0 is the count 4, cell 5 German, cell 6 the foil
    // word and cell 9 the number 146. With a header, a column it does not name falls back to that
    // same position, except Count, which then gives 1.
    const struct {
        const char *what;
        QByteArray text;
        qint64 qty;
        QString set;
        QString cn;
        QString finish;
        QString lang;
    } cases[] = {
        {"no header: every column at its position, Count read", "4,0,Bolt,m10,NM,German,Yes,,,146\n", 4, u"M10"_s,
            u"146"_s, u"foil"_s, u"de"_s},
        {"header without Count: quantity 1",
            "Name,Edition,Condition,Foo,Language,Foil,x,y,Collector Number\n"
            "Bolt,m10,,,Chinese Traditional,Foil,,,7\n",
            1, u"M10"_s, u"7"_s, u"foil"_s, u"zht"_s},
        {"header lacking Collector Number still reads position 9",
            "\xEF\xBB\xBF"
            "Count,Tradelist Count,Name,Edition,Condition,Language,Foil,Tags,Last Modified\r\n"
            "2,0,Bolt,M10,NM,,,,,99\r\n",
            2, u"M10"_s, u"99"_s, u"nonfoil"_s, u"en"_s},
        {"quoted cells with commas and doubled quotes",
            kHeader + "\n\"3\",0,\"Fire, \"\"Ice\"\"\",apc,NM,Klingon,,,,128\n", 3, u"APC"_s, u"128"_s, u"nonfoil"_s,
            u"klingon"_s},
    };
    for (const auto &c : cases) {
        const auto target = binderFor();
        const ImportResult r = importText(c.text, target);
        // An ASSERT, because front() on an empty list is undefined; the refusal texts are printed
        // to show why the row was not taken.
        ASSERT_EQ(r.rows, 1) << c.what << " " << r.refusals.join(u"; "_s).toStdString();
        const BinderEntry &row = *target->entries().front();
        EXPECT_EQ(row.qty(), c.qty) << c.what;
        EXPECT_EQ(row.card().set(), c.set) << c.what;
        EXPECT_EQ(row.card().cn(), c.cn) << c.what;
        EXPECT_EQ(row.finish(), c.finish) << c.what;
        EXPECT_EQ(row.card().lang(), c.lang) << c.what;
        // With no Tandrel Id cell and no lookup, the id is the lower-case set, a slash and the
        // number, such as "m10/146". Rows stack by such ids, so a change of this form would stop
        // new imports from joining older rows.
        EXPECT_EQ(row.card().id(), c.set.toLower() + u"/"_s + c.cn) << c.what;
    }
}

TEST_F(CsvImport, RefusedRowsAreCountedWithTheirTexts)
{
    // Line 1 is the header; the nameless rows sit on lines 7 and 8.
    const QByteArray text = kHeader
        + ",proxy,tandrel game\n"
          "two,0,Bolt,m10,,,,,,1\n"
          "0,0,Bolt,m10,,,,,,1\n"
          "1,0,Bolt,m10,,,shiny,,,1\n"
          "\n"
          "1,0,Bolt,,,,,,,\n"
          "1,0,,m10,,,,,,\n"
          "1,0,,m10,,,,,,1,TRUE\n"
          "1,0,Pika,sv1,,,,,,1,,pokemon\n"
          "1,0,Slab,psa,,,,,,5,,slab\n";
    const auto target = binderFor();
    const ImportResult r = importText(text, target);
    EXPECT_EQ(r.skipped, 7);
    EXPECT_EQ(r.rows, 1);
    // Seven rows were refused but only the first four texts are kept, so the later kinds of
    // refusal need the single-row runs below.
    EXPECT_EQ(r.refusals,
        (QStringList {u"Bolt: Count \"two\" is not a whole number (row 2)"_s, u"Bolt: Count 0 refused (row 3)"_s,
            u"Bolt: Foil \"shiny\" not recognised (row 4)"_s, u"Bolt: no set/number"_s}));

    // The later texts, one row at a time.
    const struct {
        QByteArray line;
        QString text;
    } more[] = {
        {"1,0,,m10,,,,,,", u"row 2: no set/number"_s},
        {"1,0,,m10,,,,,,1,TRUE", u": proxy"_s},
        {"1,0,Pika,sv1,,,,,,1,,pokemon", u"Pika: a Pokémon card — this is a Magic binder"_s},
        {"-0x10,0,Bolt,m10,,,,,,1", u"Bolt: Count -16 refused (row 2)"_s},
    };
    for (const auto &m : more) {
        const ImportResult one = importText(kHeader + ",proxy,tandrel game\n" + m.line + "\n", binderFor());
        EXPECT_EQ(one.refusals, QStringList {m.text}) << m.line.toStdString();
    }
}

TEST_F(CsvImport, AFileThatStopsBeingTextImportsNothing)
{
    QByteArray text = kHeader + "\n";
    for (int i = 2; i <= 2500; ++i)
        text += "1,0,Bolt,m10,,,,,," + QByteArray::number(i) + "\n";
    text += "1,0,B\xFFolt,m10,,,,,,1\n1,0,Bolt,m10,,,,,,1\n";
    const auto target = binderFor();
    target->add(std::make_shared<BinderEntry>(printing(u"Old"_s, u"M10"_s, u"1"_s, u"old"_s), u"mtg"_s));
    // The edit counter is taken after the old row goes in. Comparing it at the end shows that the
    // target was not touched at all, which the row count alone could not: rows added and then
    // taken out again would leave the count at 1.
    const qint64 edits = target->edits();
    const ImportResult r = importText(text, target, {}, {}, {}, {}, 4096);
    EXPECT_EQ(r.failure, u"the file stops being text after line 2500 -- nothing was imported"_s);
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(r.cards, 0);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_TRUE(r.refusals.isEmpty());
    EXPECT_EQ(target->entries().size(), 1u);
    EXPECT_EQ(target->edits(), edits);

    // Overlong forms and lone surrogates are not text either.
    for (const QByteArray &bad : {QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80")}) {
        const ImportResult o = importText(kHeader + "\n1,0," + bad + ",m10,,,,,,1\n", binderFor());
        EXPECT_EQ(o.failure, u"the file stops being text after line 1 -- nothing was imported"_s);
    }
}

TEST_F(CsvImport, ProgressAndATurnOfTheLoopEveryThousandLinesWithLineEndsCutAcrossBlocks)
{
    // 2500 lines ended by CR LF, CR and LF in turn, handed over in blocks that cut the CR LF pairs.
    QByteArray text = kHeader + "\r\n";
    const char *ends[] = {"\r\n", "\r", "\n"};
    for (int i = 2; i <= 2500; ++i)
        text += "1,0,Bolt,m10,,,,,," + QByteArray::number(i) + ends[i % 3];
    std::vector<std::pair<double, qint64>> calls;
    int ticks = 0;
    // A timer of 0 ms fires whenever the event loop gets a turn, so the ticks count the turns the
    // import gives away. Without them a long import would freeze everything else that runs on this
    // loop.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(0);
    const auto target = binderFor();
    const ImportResult r = importText(
        text, target, {}, {}, {},
        [&](double f, qint64 lines) {
            calls.emplace_back(f, lines);
            // Holds for all three calls, the last one at 1.0 included: it comes when every line is
            // staged but no row has joined the target yet.
            EXPECT_EQ(target->entries().size(), 0u) << "the target is untouched while reading";
        },
        37);
    ticker.stop();
    EXPECT_EQ(r.rows, 2499);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].second, 1000);
    EXPECT_EQ(calls[1].second, 2000);
    // 1000 of 2500 lines come to roughly 0.39 of the bytes, a little under 0.4 because the early
    // rows have shorter numbers. The window is wide since the fraction goes by bytes and not by
    // lines.
    EXPECT_GT(calls[0].first, 0.3);
    EXPECT_LT(calls[0].first, 0.5);
    EXPECT_EQ(calls[2], std::make_pair(1.0, qint64(2500)));
    EXPECT_GE(ticks, 2) << "the import hands the loop a turn";
    EXPECT_EQ(target->entries().size(), 2499u);
}

// A line past the cap (one huge cell) is one refused line wherever it ends, never a row: the rows
// around it import, the line numbers after it still count it.
TEST_F(CsvImport, ALinePastTheCapIsRefusedAsOneLine)
{
    // The name cell alone is 5 bytes over 1 MB. The rest of the line is a well-formed row with the
    // number 7, so if any tail of it were read as a row, the check for "7" below could catch it.
    const QByteArray huge = "1,0,\"" + QByteArray(1024 * 1024 + 5, 'x') + "\",m10,,,,,,7";
    // The huge line is refused under its own number: row 3 after the header and one good row, row
    // 2 straight after the header. The last case has no line end at all, so the refusal has to
    // come from the end of the file instead of from a line break.
    const struct {
        const char *name;
        QByteArray text;
        qint64 rows;
        QString refusal;
    } cases[] = {
        {"in the middle, LF", kHeader + "\n1,0,Bolt,m10,,,,,,1\n" + huge + "\n2,0,Bolt,m10,,,,,,2\n", 2,
            u"row 3: longer than 1 MB — refused"_s},
        {"in the middle, CR LF", kHeader + "\r\n" + huge + "\r\n2,0,Bolt,m10,,,,,,2\r\n", 1,
            u"row 2: longer than 1 MB — refused"_s},
        {"in the middle, CR", kHeader + "\r" + huge + "\r2,0,Bolt,m10,,,,,,2\r", 1,
            u"row 2: longer than 1 MB — refused"_s},
        {"last, no line end", kHeader + "\n1,0,Bolt,m10,,,,,,1\n" + huge, 1, u"row 3: longer than 1 MB — refused"_s},
    };
    for (const auto &c : cases) {
        // Both sizes are smaller than the huge line, so it never arrives in one piece: it spans
        // more than 256 blocks of 4093 bytes and at least 17 of 64 KiB. The importer has to
        // remember between blocks that it is still inside a line already given up.
        for (const qsizetype block : {qsizetype(4093), qsizetype(1) << 16}) {
            QStringList log;
            test::captureLog(log);
            const auto target = binderFor();
            const ImportResult r = importText(c.text, target, {}, {}, {}, {}, block);
            // The capture ends before the checks and inside the loop, because it writes into
            // `log`, which dies with this pass.
            test::stopCapturingLog();
            EXPECT_FALSE(r.failure) << c.name;
            EXPECT_EQ(r.rows, c.rows) << c.name;
            EXPECT_EQ(r.skipped, 1) << c.name;
            EXPECT_EQ(r.refusals, QStringList {c.refusal}) << c.name;
            // One log line for the whole huge line, not one for each block of it that goes by.
            EXPECT_EQ(log.filter(u"csv import: line "_s).size(), 1) << c.name;
            for (const auto &e : target->entries()) {
                EXPECT_NE(e->card().cn(), u"7"_s) << c.name;
            }
        }
    }
}

TEST_F(CsvImport, ThePrintOnTwoLinesStacksIntoOneRow)
{
    const auto target = binderFor();
    // The id is written as the import would form it from the cells, "m10/146", so the row already
    // in the binder and both file lines share a key. The copies add up to 1 + 2 + 3 = 6, while
    // `rows` counts the two lines.
    target->add(std::make_shared<BinderEntry>(printing(u"Bolt"_s, u"M10"_s, u"146"_s, u"m10/146"_s), u"mtg"_s));
    const ImportResult r = importText(kHeader + "\n2,0,Bolt,m10,,,,,,146\n3,0,Bolt,m10,,,,,,146\n", target);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.cards, 5);
    ASSERT_EQ(target->entries().size(), 1u);
    EXPECT_EQ(target->entries().front()->qty(), 6);
}

TEST_F(CsvImport, GroupCellsPlaceCopiesIntoGroupsAfterTheRowsJoined)
{
    const QByteArray text = kHeader
        + ",Tandrel Groups\n"
          "2,0,Bolt,m10,,,,,,146,Trade%3ABox:2|Keep:1\n"
          "1,0,Bear,m10,,,,,,7,Keep:x|:3|Keep\n";
    const auto target = binderFor();
    const ImportResult r = importText(text, target);
    // Bolt has 2 copies and Trade:Box takes both, so the 1 asked for Keep finds none loose and is
    // the single miss; Keep is still created, with 0 copies. Bear's entries have no valid count,
    // no name or no colon. They are dropped while decoding, so they add no misses.
    EXPECT_EQ(r.groupMisses, 1);
    ASSERT_EQ(target->groups().size(), 2u);
    EXPECT_EQ(target->groups()[0].name, u"Trade:Box"_s);
    EXPECT_EQ(target->groupCount(target->groups()[0]), 2);
    EXPECT_EQ(target->groups()[1].name, u"Keep"_s);
    EXPECT_EQ(target->groupCount(target->groups()[1]), 0);

    // A binder that holds 99 groups gets no new one: the copies miss.
    const auto full = binderFor();
    for (int i = 0; i < binders::kMaxGroups; ++i)
        ASSERT_TRUE(full->createGroup(u"G"_s + QString::number(i)));
    // New cannot be made, so its 3 copies miss and stay loose. G4 exists already and takes 1 of
    // them, which adds nothing to the misses: one failed entry does not stop the entries after it.
    const ImportResult f = importText(kHeader + ",Tandrel Groups\n3,0,Bolt,m10,,,,,,146,New:3|G4:1\n", full);
    EXPECT_EQ(f.groupMisses, 3);
    EXPECT_EQ(full->groups().size(), 99u);

    // Escapes are undone once only: "%25" gives "%" and the "3A" after it stays as text, so the
    // name is "a%3A" and not "a:". Spaces in a name are kept, 0x2 is read as 2, and an entry with
    // count 0 is dropped.
    EXPECT_EQ(tandrel_export::decodeGroupCell(u"a%253A:1| b :0x2|c:0"_s),
        (std::vector<std::pair<QString, qint64>> {{u"a%3A"_s, 1}, {u" b "_s, 2}}));
}

TEST_F(CsvImport, MagicRowsResolveThroughTheHookAndPriceFromTheSheet)
{
    // Bolt's own price of 9.99 differs from every price in the sheet, so a row that wrongly used
    // the card's price would show it. Shiny is printed in foil alone and has no sheet entry, which
    // leads its rows to the card's own price.
    const auto resolver = [](const QString &set, const QString &cn, const QString &lang) -> std::optional<CardResult> {
        if (set == u"m10"_s && cn == u"146"_s)
            return printing(
                u"Lightning Bolt"_s, u"M10"_s, u"146"_s, u"bolt"_s, u"9.99"_s, {u"nonfoil"_s, u"foil"_s}, lang);
        if (set == u"p"_s)
            return printing(u"Shiny"_s, u"P"_s, cn, u"shiny"_s, u"3.00"_s, {u"foil"_s});
        return std::nullopt;
    };
    // The three cells cover the forms a sheet price takes: a number, a number written as text, and
    // null for a finish without a price.
    const auto sheet = [](const QString &id) -> std::optional<nlohmann::ordered_json> {
        if (id == u"bolt"_s)
            return nlohmann::ordered_json {{"usd", 1.5}, {"usd_foil", "4.25"}, {"usd_etched", nullptr}};
        return std::nullopt;
    };
    // The order of price sources, read from the cases: a Tandrel Price cell wins, 7.00 over the
    // sheet's 1.5; then comes the sheet for the row's finish, and a null there gives no price
    // rather than falling back to 9.99. A row in condition lp gets no looked-up price. An unknown
    // card is made from its cells and stays unpriced.
    const struct {
        QByteArray line;
        QString id;
        std::optional<double> price;
    } cases[] = {
        {"1,0,Lightning Bolt,m10,,,,,,146", u"bolt"_s, 1.5},
        {"1,0,Lightning Bolt,m10,,,foil,,,146", u"bolt"_s, 4.25},
        {"1,0,Lightning Bolt,m10,,,etched,,,146", u"bolt"_s, std::nullopt},
        {"1,0,Lightning Bolt,m10,,,,,,146,7.00,,", u"bolt"_s, 7.0},
        {"1,0,Lightning Bolt,m10,,,,,,146,,,lp", u"bolt"_s, std::nullopt},
        // Without a sheet entry, the printing's own price, only in its plain finish.
        {"1,0,Shiny,p,,,foil,,,1", u"shiny"_s, 3.0},
        {"1,0,Shiny,p,,,,,,1", u"shiny"_s, std::nullopt},
        {"1,0,Unknown,zzz,,,,,,1", u"zzz/1"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto target = binderFor();
        const ImportResult r = importText(
            kHeader + ",Tandrel Price,Tandrel Id,Tandrel Condition\n" + c.line + "\n", target, sheet, resolver);
        ASSERT_EQ(r.rows, 1) << c.line.toStdString();
        EXPECT_EQ(target->entries().front()->card().id(), c.id) << c.line.toStdString();
        EXPECT_EQ(target->entries().front()->priceUsd(), c.price) << c.line.toStdString();
    }
}

TEST_F(CsvImport, PackGameRowsGoThroughTheLaneOfTheirLanguage)
{
    std::vector<QString> lanesMade;
    std::vector<CsvLaneQuery> asked;
    CsvImportPacks packs;
    // Records each request for a lane. The session must keep the answer per language, and "none"
    // as well: two rows are German and that pack has no lane, yet "pokemon/de" may be asked for
    // only once.
    packs.laneFor = [&](const QString &game, const QString &lang) -> std::optional<CsvLaneResolve> {
        lanesMade.push_back(game + u"/"_s + lang);
        if (lang != u"en"_s)
            return std::nullopt;
        return [&asked](const CsvLaneQuery &q) -> std::optional<CardResult> {
            asked.push_back(q);
            if (q.edition == u"sv1"_s && q.number == u"1"_s)
                return CardResult(u"Sprigatito"_s, u"SV1"_s, u"Scarlet"_s, u"1"_s, u"ptcg:sv1-1"_s, u"Standard"_s,
                    u"pokemon:SV1-1"_s, std::nullopt, u"0.26"_s, {u"nonfoil"_s});
            return std::nullopt;
        };
    };
    packs.foreignPackGame = [](const QString &target, const QString &set, const QString &,
                                const QString &name) -> std::optional<QString> {
        // Answers like the real walk: an empty name matches on set and number alone, a given name
        // has to agree too. It does not answer for a yugioh target, since a card of the binder's
        // own game is not foreign.
        if (target != u"yugioh"_s && set == u"lob"_s && (name.isEmpty() || name == u"Blue-Eyes"_s))
            return u"yugioh"_s;
        return std::nullopt;
    };
    // The name has two spaces and a small b on purpose. The row "Lightning Bolt" must still be
    // known as this Magic card and be refused, so names are compared in a normalised form. The row
    // "Other" shares set and number but not the name, so it is no Magic card and is built from its
    // cells.
    const auto magic = [](const QString &set, const QString &, const QString &) -> std::optional<CardResult> {
        if (set == u"m10"_s)
            return printing(u"Lightning  bolt"_s, u"M10"_s, u"146"_s, u"bolt"_s);
        return std::nullopt;
    };
    const QByteArray text = kHeader
        + ",Tandrel Price,Tandrel Id\n"
          "2,0,Sprigatito,sv1,,English,,,,1\n"
          "1,0,Sprigatito,sv1,,en,foil,,,1,,\n"
          "1,0,Fuecoco,sv1,,German,,,,4\n"
          "1,0,Fuecoco,sv1,,German,,,,5,,ptcg:sv1-5\n"
          "1,0,Blue-Eyes,lob,,,,,,001\n"
          "1,0,Lightning Bolt,m10,,,,,,146\n"
          "1,0,Other,m10,,,,,,146\n";
    const auto target = binderFor(u"pokemon"_s);
    const ImportResult r = importText(text, target, {}, magic, packs);
    EXPECT_EQ(lanesMade, (std::vector<QString> {u"pokemon/en"_s, u"pokemon/de"_s})) << "one lane per language";
    EXPECT_EQ(r.refusals,
        (QStringList {u"Blue-Eyes: a Yu-Gi-Oh! card — this is a Pokémon binder"_s,
            u"Lightning Bolt: a Magic card — this is a Pokémon binder"_s}));
    // Two Sprigatito rows, two Fuecoco rows and Other; the remaining two of the seven are refused.
    // The Sprigatito rows stay apart because their finishes differ.
    EXPECT_EQ(r.rows, 5);
    ASSERT_EQ(target->entries().size(), 5u);
    const BinderEntry &plain = *target->entries()[0];
    EXPECT_EQ(plain.card().id(), u"ptcg:sv1-1"_s);
    EXPECT_EQ(plain.qty(), 2);
    EXPECT_EQ(plain.priceUsd(), 0.26);
    // The lane's card lists nonfoil alone, yet the row keeps the finish its own cell names.
    EXPECT_EQ(target->entries()[1]->finish(), u"foil"_s);
    // German has no lane: built from the cells.
    const BinderEntry &german = *target->entries()[2];
    EXPECT_EQ(german.card().id(), u"sv1/4"_s);
    EXPECT_EQ(german.card().lang(), u"de"_s);
    EXPECT_EQ(german.card().finishes(), (QStringList {u"nonfoil"_s, u"foil"_s}));
    EXPECT_EQ(german.priceUsd(), std::nullopt);
    // There is no lane for this row, but its Tandrel Id cell is used as the id in place of the
    // "sv1/5" that the cells would give.
    EXPECT_EQ(target->entries()[3]->card().id(), u"ptcg:sv1-5"_s);
    EXPECT_EQ(target->entries()[4]->card().name(), u"Other"_s);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].name, u"Sprigatito"_s);
    EXPECT_EQ(asked[1].finish, u"foil"_s);
}

TEST_F(CsvImport, TheInstalledPacksResolveRowsAndTellRowsOfAnotherGame)
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/csv_lanes/packs.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto all = nlohmann::ordered_json::parse(file.readAll().toStdString());
    // The fixture is one JSON object, pack id to cards. As the packs go into a QMap, the walk for
    // a foreign game visits them in key order and not in the order of the fixture.
    binder_io::InstalledPacks installed;
    for (const auto &[id, cards] : all.items())
        installed.insert(QString::fromStdString(id), PackedCards(PackedJsonMap::fromMap(cards)));
    const CsvImportPacks packs = csvImportPacksOver(installed);

    const QByteArray text = kHeader
        + "\n"
          "1,0,Sprigatito,sv1,,,,,,1\n"
          "1,0,Roronoa Zoro,op01,,Japanese,,,,001\n"
          "1,0,Blue-Eyes White Dragon,lob,,,,,,001\n"
          "1,0,Someone Else,lob,,,,,,001\n";
    const auto pokemon = binderFor(u"pokemon"_s);
    const ImportResult p = importText(text, pokemon, {}, {}, packs);
    EXPECT_EQ(p.refusals,
        (QStringList {u"Roronoa Zoro: a One Piece card — this is a Pokémon binder"_s,
            u"Blue-Eyes White Dragon: a Yu-Gi-Oh! card — this is a Pokémon binder"_s}));
    // Sprigatito and Someone Else are left. Someone Else has the set and number of Blue-Eyes White
    // Dragon, but a foreign card must match by name as well, so the row is kept and not refused.
    ASSERT_EQ(pokemon->entries().size(), 2u);
    EXPECT_EQ(pokemon->entries()[0]->card().id(), u"sv1-1"_s);
    EXPECT_EQ(pokemon->entries()[0]->card().matched(), u"pokemon:SV1-1"_s);
    EXPECT_EQ(pokemon->entries()[0]->priceUsd(), 0.25);
    // Not a Pokémon printing and not found elsewhere under its name: built from its cells.
    EXPECT_EQ(pokemon->entries()[1]->card().matched(), u"import"_s);

    const auto onepiece = binderFor(u"onepiece"_s);
    // The same text into another game: what was foreign before is now at home. Zoro resolves
    // through the Japanese lane, and Sprigatito becomes the refused row.
    const ImportResult o = importText(text, onepiece, {}, {}, packs);
    EXPECT_EQ(o.refusals,
        (QStringList {u"Sprigatito: a Pokémon card — this is a One Piece binder"_s,
            u"Blue-Eyes White Dragon: a Yu-Gi-Oh! card — this is a One Piece binder"_s}));
    ASSERT_FALSE(onepiece->entries().empty());
    const BinderEntry &zoro = *onepiece->entries().front();
    EXPECT_EQ(zoro.card().id(), u"op:OP01-001"_s);
    EXPECT_EQ(zoro.card().lang(), u"ja"_s);
    EXPECT_EQ(zoro.priceUsd(), 9.0);
}

TEST_F(CsvImport, CellsOfACardBuiltFromTheFileKeepOnlyWebPictures)
{
    // Only the web address survives as a picture. The file: and javascript: cells are dropped
    // without a refusal, so all three rows are still imported. A binder CSV can come from
    // anywhere, and what it names as a picture must not point into the machine.
    const QByteArray text = kHeader
        + ",Tandrel Image,Tandrel Finishes,Tandrel Added,Tandrel Printed\n"
          "1,0,A,x,,,,,,1,https://img.example/a.jpg,foil|etched,1234,r\n"
          "1,0,B,x,,,,,,2,file:///etc/passwd,,0,\n"
          "1,0,C,x,,,,,,3,javascript:alert(1),,,\n";
    const auto target = binderFor();
    ASSERT_EQ(importText(text, target).rows, 3);
    const auto &rows = target->entries();
    EXPECT_EQ(rows[0]->card().img(), u"https://img.example/a.jpg"_s);
    EXPECT_EQ(rows[0]->card().finishes(), (QStringList {u"foil"_s, u"etched"_s}));
    EXPECT_EQ(rows[0]->addedAt(), 1234);
    // The cell holds "r"; the mark is stored in upper case.
    EXPECT_EQ(rows[0]->card().mark(), u"R"_s);
    EXPECT_EQ(rows[1]->card().img(), std::nullopt);
    // An added time of 0 is not taken as given. The row gets a later time instead, as it would
    // with a blank cell.
    EXPECT_GT(rows[1]->addedAt(), 1234);
    EXPECT_EQ(rows[2]->card().img(), std::nullopt);
}

TEST_F(CsvImport, LanguageAndFoilWords)
{
    // Spaces around the word and its case do not matter, "JP" is mapped to the code ja, and a word
    // that is not known becomes its own code in lower case instead of having the row refused.
    const std::pair<QString, QString> langs[] = {{u" Chinese Traditional "_s, u"zht"_s}, {u"JP"_s, u"ja"_s},
        {u""_s, u"en"_s}, {u"Chinese"_s, u"zhs"_s}, {u"Phyrexian"_s, u"ph"_s}, {u"Elvish"_s, u"elvish"_s}};
    for (const auto &[cell, code] : langs)
        EXPECT_EQ(binder_io::_langCode(cell), code) << cell.toStdString();
    const std::pair<QByteArray, QString> foils[] = {{"Foil", u"foil"_s}, {"Yes", u"foil"_s}, {"", u"nonfoil"_s},
        {"Non-Foil", u"nonfoil"_s}, {"etched", u"etched"_s}};
    for (const auto &[cell, finish] : foils) {
        const auto target = binderFor();
        ASSERT_EQ(importText(kHeader + "\n1,0,Bolt,m10,,," + cell + ",,,1\n", target).rows, 1) << cell.toStdString();
        EXPECT_EQ(target->entries().front()->finish(), finish) << cell.toStdString();
    }
    // A slab row with a blank language keeps the empty code.
    const auto slabs = binderFor(u"slab"_s);
    // This header has no Language column, and its fallback position 5 lies past the row's five
    // cells, so the language reads as blank. For other games blank means "en"; a slab keeps it
    // empty.
    ASSERT_EQ(importText("Count,Name,Edition,Collector Number,Tandrel Game\n1,X,psa,9,slab\n", slabs).rows, 1);
    EXPECT_EQ(slabs->entries().front()->card().lang(), QString());
}

// --- the ledger and one file's import, save and ledger line ---

class CsvImportRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        const QString data = dir.path();
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        // The load comes before create() so that the store knows its folder before a binder is
        // added. The temp folder is new, so nothing is read from it.
        test::run(store->load());
        binder = store->create(u"a"_s, u"mtg"_s);
    }
    void TearDown() override
    {
        // The file layer and the append hook are static, and tests install local objects in them.
        // They are cleared here too because a failed ASSERT leaves a test before its own reset,
        // and the next test would then run with a dangling layer or a failing append.
        binders::FileLayer::setCurrent(nullptr);
        DesktopImportLedger::setAppendHook({});
        test::stopCapturingLog();
    }
    QString csvFile(const QByteArray &bytes)
    {
        const QString path = dir.file(u"a.csv"_s);
        test::writeAll(path, bytes);
        return path;
    }

    // Declared first so that it is destroyed last: the binder and the store go before the folder
    // their files are in.
    test::TempDir dir;
    QStringList log;
    std::unique_ptr<BinderStore> store;
    std::shared_ptr<Binder> binder;
};

TEST_F(CsvImportRecord, TheLedgerLineFollowsOnlyAGoodSaveOfAFileThatWasText)
{
    const DesktopImportLedger ledger(dir.file(u"carddata/desktop_imports.txt"_s));
    const QString path = csvFile(kHeader + "\n2,0,Bolt,m10,,,,,,146\n");
    const auto signature = DesktopImportLedger::signatureOf(path);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(signature->startsWith(path + u"|"_s + QString::number(QFileInfo(path).size()) + u"|"_s));

    // A failed save writes no ledger line.
    binders::FileLayer failing;
    // Every file step of the save is refused, so the save fails. The import itself has succeeded
    // by then and the row is in the binder in memory, hence 1 row with neither `saved` nor
    // `recorded`.
    failing.setStepHook([](const QString &) { return false; });
    binders::FileLayer::setCurrent(&failing);
    const ImportAndRecord bad = test::run(importAndRecord(path, binder, *store, ledger, signature));
    binders::FileLayer::setCurrent(nullptr);
    EXPECT_EQ(bad.result.rows, 1);
    EXPECT_FALSE(bad.saved);
    EXPECT_FALSE(bad.recorded);
    EXPECT_TRUE(ledger._read().isEmpty());

    // A file that stops being text: no save, no line.
    const QString broken = dir.file(u"b.csv"_s);
    test::writeAll(broken, kHeader + "\n1,0,\xFF,m10,,,,,,1\n");
    const ImportAndRecord notText
        = test::run(importAndRecord(broken, binder, *store, ledger, DesktopImportLedger::signatureOf(broken)));
    EXPECT_TRUE(notText.result.failure);
    EXPECT_FALSE(notText.saved);
    EXPECT_TRUE(ledger._read().isEmpty());

    const ImportAndRecord good = test::run(importAndRecord(path, binder, *store, ledger, signature));
    EXPECT_TRUE(good.saved);
    EXPECT_TRUE(good.recorded);
    EXPECT_EQ(ledger._read(), QSet<QString> {*signature});
    EXPECT_EQ(test::readAll(ledger.file()), signature->toUtf8() + "\n");
    // Twice 2 copies: the run whose save failed left its rows in the binder in memory, and the
    // good run added them again. The broken file between them added nothing.
    EXPECT_EQ(binder->entries().front()->qty(), 4);
}

TEST_F(CsvImportRecord, PathsThatCouldForgeALedgerLineGetNoSignature)
{
    const QString odd = dir.file(u"x\ny.csv"_s);
    test::writeAll(odd, kHeader + "\n");
    EXPECT_TRUE(pathHasControl(odd));
    EXPECT_EQ(DesktopImportLedger::signatureOf(odd), std::nullopt);
    EXPECT_EQ(DesktopImportLedger::signatureOf(dir.file(u"missing.csv"_s)), std::nullopt);
    const DesktopImportLedger ledger(dir.file(u"l/ledger.txt"_s));
    // The signature is checked before the folder is made or the hook asked, so the break in it is
    // refused with nothing written.
    EXPECT_THROW(ledger.append(u"a\nb|1|2"_s), std::runtime_error);
    // The hook is asked after the folder is created and before the write. The ledger file
    // therefore does not exist yet, and a missing ledger reads as an empty set rather than as an
    // error.
    DesktopImportLedger::setAppendHook([](const QString &) { return false; });
    EXPECT_THROW(ledger.append(u"a|1|2"_s), std::runtime_error);
    EXPECT_TRUE(ledger._read().isEmpty());
}

// The card ids and copies of the binder "Box" in the data folder, read by a fresh store.
QHash<QString, qint64> boxAt(const QString &data, QStringList *asides)
{
    // A fresh store does what the next start would do: it reads only what is on disk, and its load
    // also settles the ledger from the binders' records. Callers that read the ledger afterwards
    // see it in that settled state.
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    QHash<QString, qint64> cards;
    for (const auto &b : store.binders()) {
        if (b->name() != u"Box"_s)
            continue;
        // Copies are summed, so a card that came back as two rows still gives its full number.
        for (const auto &r : b->entries())
            cards[r->card().id()] += r->qty();
    }
    *asides = QDir(data + u"/carddata/binders"_s)
                  .entryList({u"*.partial*"_s, u"*.failed*"_s, u"*.corrupt*"_s}, QDir::Files);
    return cards;
}

TEST(CsvImportKill, AKillAtAnyStepOfImportSaveAndLedgerLosesNoCard)
{
    // A saved binder with 3 copies of x; the file adds 2 more of x and 2499 other cards.
    const auto prepare = [](const QString &data) {
        {
            // The store lives in an inner scope and is gone before the CSV is written, so the
            // child process starts on a folder that no one else has open.
            BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
            test::run(store.load());
            auto box = store.create(u"Box"_s, u"mtg"_s);
            box->add(std::make_shared<BinderEntry>(
                CardResult(u"X"_s, u"S"_s, u"Set"_s, u"1"_s, u"x"_s, {}, u"binder"_s, std::nullopt, std::nullopt),
                u"mtg"_s, std::nullopt, [] {
                    BinderEntryInit i;
                    i.qty = 3;
                    return i;
                }()));
            ASSERT_TRUE(test::run(store.save()));
        }
        QByteArray csv = kHeader + ",Tandrel Id\n2,0,X,s,,,,,,1,x\n";
        for (int i = 2; i <= 2500; ++i)
            csv += "1,0,C" + QByteArray::number(i) + ",s,,,,,," + QByteArray::number(i) + ",c" + QByteArray::number(i)
                + "\n";
        ASSERT_TRUE(test::writeAll(data + u"/import.csv"_s, csv));
    };
    const QString ledgerName = u"/carddata/desktop_imports.txt"_s;
    QStringList log;
    test::captureLog(log);

    test::TempDir full;
    prepare(full.path());
    // Kill step 0 never strikes, so this run goes through to the end. Its list of steps sets how
    // many kills follow, and its folder is checked last as the undisturbed result.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(CSV_IMPORT_KILL_CHILD), {full.path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    // Guards the loop below: had the child reported no steps, the loop would run zero times and
    // the test would pass without killing anything.
    ASSERT_GE(whole.steps, 5) << whole.names.join(u", "_s).toStdString();
    EXPECT_TRUE(whole.names.first().startsWith(u"import 1000"_s)) << whole.names.join(u", "_s).toStdString();
    EXPECT_TRUE(whole.names.last().startsWith(u"append "_s)) << whole.names.join(u", "_s).toStdString();

    // Each k gets a new folder, so a kill never starts from what an earlier kill left behind.
    for (int k = 1; k <= whole.steps; ++k) {
        test::TempDir here;
        prepare(here.path());
        const test::KilledRun run = test::runKilledAt(QStringLiteral(CSV_IMPORT_KILL_CHILD), {here.path()}, k);
        ASSERT_FALSE(run.finished) << k;
        const std::string at
            = (u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1)).toStdString();
        QStringList asides;
        const QHash<QString, qint64> box = boxAt(here.path(), &asides);
        EXPECT_TRUE(asides.isEmpty()) << at;
        const QByteArray ledger = test::readAll(here.path() + ledgerName);
        // Copies of x tell the two allowed states apart: 3 is the old binder, 3 + 2 = 5 the new
        // one. The number of ids then rules out a mix, since the new binder has x and c2 to c2500,
        // 2500 ids in all, and the old one has 1.
        if (box.value(u"x"_s) == 3) {
            // The old binder, and no ledger line: the file is imported at the next start.
            EXPECT_EQ(box.size(), 1) << at;
            EXPECT_TRUE(ledger.isEmpty()) << at;
        } else {
            // The whole new binder; the ledger holds the line or nothing.
            EXPECT_EQ(box.value(u"x"_s), 5) << at;
            EXPECT_EQ(box.size(), 2500) << at;
            EXPECT_TRUE(ledger.isEmpty() || (ledger.endsWith("\n") && ledger.count('\n') == 1)) << at;
        }
    }

    QStringList asides;
    const QHash<QString, qint64> done = boxAt(full.path(), &asides);
    EXPECT_EQ(done.value(u"x"_s), 5);
    EXPECT_EQ(done.size(), 2500);
    const QByteArray ledger = test::readAll(full.path() + ledgerName);
    EXPECT_TRUE(ledger.startsWith((full.path() + u"/import.csv|"_s).toUtf8()));
    EXPECT_EQ(ledger.count('\n'), 1);
    test::stopCapturingLog();
}

TEST_F(CsvImportRecord, TheBinderRecordsTheImportedVersionWithItsRowsOnePerPath)
{
    const DesktopImportLedger ledger(dir.file(u"carddata/desktop_imports.txt"_s));
    const QString path = csvFile(kHeader + "\n2,0,Bolt,m10,,,,,,146\n");
    const auto first = DesktopImportLedger::signatureOf(path);
    ASSERT_TRUE(first);
    // The door's road: no signature handed in, so the ledger is the caller's; the binder records the
    // file's own version all the same.
    const ImportAndRecord done = test::run(importAndRecord(path, binder, *store, ledger, std::nullopt));
    EXPECT_TRUE(done.saved);
    // `recorded` speaks of the ledger alone, and that line is written only for a signature handed
    // in. The binder's record is made either way, from the file's version taken before reading.
    EXPECT_FALSE(done.recorded);
    EXPECT_FALSE(QFile::exists(ledger.file()));
    EXPECT_EQ(binder->imports(), QStringList {*first});

    // A changed file of the same path replaces the record; another path gets its own.
    test::writeAll(path, kHeader + "\n1,0,Bolt,m10,,,,,,146\n1,0,Opt,xln,,,,,,65\n");
    // Sets the file's time by hand to 2,000,000 seconds, which the signature shows as
    // 2,000,000,000 ms. The second version then differs from the first for certain, even on a file
    // system with coarse times.
    struct utimbuf times {
        2'000'000, 2'000'000
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    const auto second = DesktopImportLedger::signatureOf(path);
    ASSERT_TRUE(second && *second != *first);
    test::run(importAndRecord(path, binder, *store, ledger, second));
    // The name holds "|", the sign that also parts path, size and time in a signature. The record
    // must still be kept and read back whole.
    const QString other = dir.file(u"b|c.csv"_s);
    test::writeAll(other, kHeader + "\n1,0,Opt,xln,,,,,,65\n");
    test::run(importAndRecord(other, binder, *store, ledger, std::nullopt));
    const QStringList expected {*second, *DesktopImportLedger::signatureOf(other)};
    EXPECT_EQ(binder->imports(), expected);

    // The records are in the binder's own file, and a fresh load reads them back unchanged.
    BinderStore again([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    ASSERT_TRUE(test::run(again.load()));
    ASSERT_EQ(again.binders().size(), 1u);
    EXPECT_EQ(again.binders().front()->imports(), expected);
    // 2 from the first version, 2 from the second and 1 from the other file. A new version of a
    // path replaces the record, but its cards are added to those already there.
    EXPECT_EQ(again.binders().front()->cardCount(), 5);
}

// A saved binder "Box" and the ledger as each case has them, then a fresh store's load.
class CsvImportSettle : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override { test::stopCapturingLog(); }

    QString ledgerFile() const { return dir.path() + u"/carddata/desktop_imports.txt"_s; }
    void binderRecording(const nlohmann::ordered_json &imports)
    {
        // The binder file is written by hand, a head line and an end line with no rows between
        // them. The imports key is left out when there are none, which is how a file without
        // records looks.
        nlohmann::ordered_json head {{"id", "b1"}, {"name", "Box"}, {"game", "mtg"}, {"created", 1}};
        if (!imports.empty())
            head["imports"] = imports;
        const QString folder = dir.path() + u"/carddata/binders"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(
            test::writeAll(folder + u"/b1.jsonl"_s, QByteArray::fromStdString(head.dump()) + "\n{\"end\":0}\n"));
        ASSERT_TRUE(test::writeAll(folder + u"/order.json"_s, "{\"version\":2,\"order\":[\"b1\"]}"));
    }
    std::unique_ptr<BinderStore> loaded()
    {
        auto store = std::make_unique<BinderStore>(
            [data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        EXPECT_TRUE(test::run(store->load()));
        return store;
    }

    test::TempDir dir;
    QStringList log;
};

TEST_F(CsvImportSettle, TheLoadWritesTheLedgerLinesThatAKillCutOffAfterTheSave)
{
    struct Case {
        const char *name;
        // Given as raw JSON so that a case can hold values the program would not write itself,
        // such as the number 7. A ledger of none, before or after, means that the file does not
        // exist.
        nlohmann::ordered_json imports;
        std::optional<QByteArray> ledgerBefore;
        std::optional<QByteArray> ledgerAfter;
        int settled;
    };
    // A missing line goes to the end, so the third case has Q before Box although the binder names
    // Box first. In the forged case nothing can be copied, and then the ledger is not even
    // created.
    const std::vector<Case> cases = {
        {"no ledger yet", {"/in/Box.csv|10|20"}, std::nullopt, "/in/Box.csv|10|20\n", 1},
        {"the ledger has it", {"/in/Box.csv|10|20"}, "/in/Box.csv|10|20\n", "/in/Box.csv|10|20\n", 0},
        {"one of two missing", {"/in/Box.csv|10|20", "/in/Q.csv|1|2"}, "/in/Q.csv|1|2\n",
            "/in/Q.csv|1|2\n/in/Box.csv|10|20\n", 1},
        // A record that would forge a second ledger line is not copied; nor are odd values.
        {"a forged record", {"/in/a\n/in/b|1|2", 7, ""}, std::nullopt, std::nullopt, 0},
        // A file of an older version, without records: the ledger is not even looked at.
        {"no records", nlohmann::ordered_json::array(), "old\n", "old\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // All cases share one folder. The ledger of the case before must go, or "no ledger yet"
        // would find a file; the binder file is simply written over.
        QFile::remove(ledgerFile());
        binderRecording(c.imports);
        if (c.ledgerBefore) {
            ASSERT_TRUE(test::writeAll(ledgerFile(), *c.ledgerBefore));
        }
        const auto store = loaded();
        ASSERT_EQ(store->binders().size(), 1u);
        EXPECT_EQ(QFile::exists(ledgerFile()), c.ledgerAfter.has_value());
        if (c.ledgerAfter) {
            EXPECT_EQ(test::readAll(ledgerFile()), *c.ledgerAfter);
        }
        const auto settled = std::count_if(log.begin(), log.end(), [](const QString &l) {
            return l.startsWith(u"desktop import: \"Box\" already holds "_s)
                && l.endsWith(u"; its ledger line, cut off by a stop after the save, is written now"_s);
        });
        EXPECT_EQ(settled, c.settled) << log.join(u'\n').toStdString();
        // Records read back do not make the binder's file count as changed.
        const QString file = dir.path() + u"/carddata/binders/b1.jsonl"_s;
        // The load has just read these records and perhaps written ledger lines. If that marked
        // the binder as changed, every start would write every binder file again.
        const QByteArray bytes = test::readAll(file);
        EXPECT_TRUE(test::run(store->save()));
        EXPECT_EQ(test::readAll(file), bytes);
    }
}

TEST_F(CsvImportSettle, ALedgerThatCannotBeCompletedLeavesTheLoadAndTheRecordsAlone)
{
    binderRecording({"/in/Box.csv|10|20"});
    // The ledger's name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(ledgerFile()));
    // Opening a folder for reading succeeds, so it is the check for a regular file that refuses
    // it. The error is caught while settling: the load still answers true, and the binder keeps
    // its record for a later try.
    const auto store = loaded();
    ASSERT_EQ(store->binders().size(), 1u);
    EXPECT_EQ(store->binders().front()->imports(), QStringList {u"/in/Box.csv|10|20"_s});
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith(u"desktop import: could not complete the ledger from the binders ("_s)
            && l.endsWith(u"); the next start tries again"_s);
    })) << log.join(u'\n').toStdString();
}

// A start-up folder: "Box.csv" adding `copies` of x (and, with `others`, 2499 other cards), and with
// `savedBox` a saved binder "Box" holding 3 copies of x.
void prepareDoorFolder(const QString &data, bool savedBox, qint64 copies, bool others)
{
    if (savedBox) {
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store.load());
        auto box = store.create(u"Box"_s, u"mtg"_s);
        box->add(std::make_shared<BinderEntry>(
            CardResult(u"X"_s, u"S"_s, u"Set"_s, u"1"_s, u"x"_s, {}, u"binder"_s, std::nullopt, std::nullopt), u"mtg"_s,
            std::nullopt, [] {
                BinderEntryInit i;
                i.qty = 3;
                return i;
            }()));
        ASSERT_TRUE(test::run(store.save()));
    }
    QByteArray csv = kHeader + ",Tandrel Id\n" + QByteArray::number(copies) + ",0,X,s,,,,,,1,x\n";
    // With `others` unset the condition fails at once and the file holds the single row x. With it
    // set, the ids c2 to c2500 join x for 2500 rows.
    for (int i = 2; others && i <= 2500; ++i)
        csv += "1,0,C" + QByteArray::number(i) + ",s,,,,,," + QByteArray::number(i) + ",c" + QByteArray::number(i)
            + "\n";
    ASSERT_TRUE(test::writeAll(data + u"/Box.csv"_s, csv));
}

// One start of the program over the folder: a fresh store, loaded, then the door over "Box.csv".
struct DoorStart {
    QList<DesktopImportOutcome> outcomes;
    // Counts the binders of that name. A file that made a second "Box" shows as 2, and since `box`
    // sums over all of them, copies imported twice show there as well.
    int boxes = 0;
    // Card id -> copies in the binders named "Box".
    QHash<QString, qint64> box;
    // The ledger's non-empty lines.
    QStringList ledger;
};

DoorStart startWithDoor(const QString &data)
{
    DoorStart out;
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    // The load has to come before the door: it settles the ledger from the binders' records, and
    // the door then skips a file whose rows were saved just before a kill.
    test::run(store.load());
    // Answers that no pack could be had, so the rows are built from their cells and keep the ids
    // the CSV gives.
    auto noPacks = [](QString) -> QCoro::Task<bool> { co_return false; };
    const QString ledger = DesktopImportLedger::fileIn(data + u"/carddata"_s);
    out.outcomes = test::run(
        desktop_import::runDesktopImports(noPacks, {data + u"/Box.csv"_s}, DesktopImportLedger(ledger), {}, {}, store));
    for (const auto &b : store.binders()) {
        if (b->name() != u"Box"_s)
            continue;
        ++out.boxes;
        for (const auto &r : b->entries())
            out.box[r->card().id()] += r->qty();
    }
    out.ledger = QString::fromUtf8(test::readAll(ledger)).split(u'\n', Qt::SkipEmptyParts);
    return out;
}

TEST(CsvImportKill, ASaveAskedWhileTheRowsJoinLeavesTheOldBinderOrTheWholeNewOneAtAnyStep)
{
    // The rows join a few at a time, and a save of the store starts as they begin to; a kill at every
    // step of both saves and the ledger leaves the binder as it was or whole.
    const QString ledgerName = u"/carddata/desktop_imports.txt"_s;
    QStringList log;
    test::captureLog(log);
    // The empty binder is a case of its own: its old state has no rows at all, so the checks below
    // cannot lean on x being there.
    for (const qint64 before : {qint64(3), qint64(0)}) {
        SCOPED_TRACE(before ? "into a binder with rows" : "into an empty binder");
        const auto prepare = [before](const QString &data) {
            {
                BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
                test::run(store.load());
                auto box = store.create(u"Box"_s, u"mtg"_s);
                if (before > 0) {
                    box->add(std::make_shared<BinderEntry>(CardResult(u"X"_s, u"S"_s, u"Set"_s, u"1"_s, u"x"_s, {},
                                                               u"binder"_s, std::nullopt, std::nullopt),
                        u"mtg"_s, std::nullopt, [before] {
                            BinderEntryInit i;
                            i.qty = before;
                            return i;
                        }()));
                }
                ASSERT_TRUE(test::run(store.save()));
            }
            QByteArray csv = kHeader + ",Tandrel Id\n2,0,X,s,,,,,,1,x\n";
            for (int i = 2; i <= 2500; ++i)
                csv += "1,0,C" + QByteArray::number(i) + ",s,,,,,," + QByteArray::number(i) + ",c"
                    + QByteArray::number(i) + "\n";
            ASSERT_TRUE(test::writeAll(data + u"/import.csv"_s, csv));
        };
        test::TempDir full;
        prepare(full.path());
        // With the extra argument the child lets rows join 50 at a time and asks for a save at the
        // last progress call, just before they begin to. That puts the early save among the 50
        // slices of the 2500 rows, where a half-joined binder could be written.
        const test::KilledRun whole
            = test::runKilledAt(QStringLiteral(CSV_IMPORT_KILL_CHILD), {full.path(), u"join-save"_s}, 0);
        ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
        // Two saves' steps at least: the one asked during the join and the import's own.
        ASSERT_GE(whole.names.filter(u"rename "_s).size(), 4) << whole.names.join(u", "_s).toStdString();
        for (int k = 1; k <= whole.steps; ++k) {
            test::TempDir here;
            prepare(here.path());
            // A run that ends before step k has fewer than k names. value(k - 1) then gives an
            // empty name instead of reading past the list.
            const test::KilledRun run
                = test::runKilledAt(QStringLiteral(CSV_IMPORT_KILL_CHILD), {here.path(), u"join-save"_s}, k);
            // The saves write in slices of time, so a run on a busy machine may take fewer steps: one
            // that ended before step k is checked as a whole run.
            const std::string at
                = (u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1)).toStdString();
            QStringList asides;
            const QHash<QString, qint64> box = boxAt(here.path(), &asides);
            EXPECT_TRUE(asides.isEmpty()) << at;
            const QByteArray ledger = test::readAll(here.path() + ledgerName);
            // The old state has 1 id or none. Anything else must be the whole new binder, so a
            // save that caught only the first slices, with some 50 or 100 ids, ends up in the
            // other branch and fails on the 2500.
            if (box.size() == (before > 0 ? 1 : 0)) {
                // A run that reached its end must have saved the rows, so the old state is allowed
                // only after a real kill.
                EXPECT_FALSE(run.finished) << at;
                EXPECT_EQ(box.value(u"x"_s), before) << at;
                EXPECT_TRUE(ledger.isEmpty()) << at;
            } else {
                EXPECT_EQ(box.value(u"x"_s), before + 2) << at;
                EXPECT_EQ(box.size(), 2500) << at;
                EXPECT_TRUE(ledger.isEmpty() || (ledger.endsWith("\n") && ledger.count('\n') == 1)) << at;
            }
        }
        QStringList asides;
        const QHash<QString, qint64> done = boxAt(full.path(), &asides);
        EXPECT_EQ(done.value(u"x"_s), before + 2);
        EXPECT_EQ(done.size(), 2500);
        EXPECT_EQ(test::readAll(full.path() + ledgerName).count('\n'), 1);
    }
    test::stopCapturingLog();
}

TEST(CsvImportKill, ThroughTheDoorAKillAtAnyStepLeavesTheFileImportedExactlyOnce)
{
    QStringList log;
    test::captureLog(log);
    for (const bool savedBox : {true, false}) {
        SCOPED_TRACE(savedBox ? "into the saved binder" : "into a binder the door makes");
        const qint64 before = savedBox ? 3 : 0;
        // The sweep runs the door's own child program with a freshly prepared folder for each
        // kill, and calls the check below with the folder as the kill left it. The undisturbed run
        // is checked too, marked as `whole`.
        test::KillSweep sweep;
        sweep.program = QStringLiteral(DOOR_KILL_CHILD);
        sweep.minSteps = 5;
        sweep.prepare = [savedBox](const QString &data) { prepareDoorFolder(data, savedBox, 2, true); };
        test::sweepKills(sweep, [&](const test::KillPoint &point) {
            // Taken from the file as it lies in this folder, since both the path and the
            // modification time differ from one folder to the next.
            const QString signature = *DesktopImportLedger::signatureOf(point.folder + u"/Box.csv"_s);
            // The next start imports the file when its rows are not on disk and skips it when they are.
            const DoorStart next = startWithDoor(point.folder);
            ASSERT_EQ(next.outcomes.size(), 1) << point.at;
            // When the killed run had already saved a new binder "Box", the next start must use
            // that one or skip the file, and not make a second of the same name.
            EXPECT_EQ(next.boxes, 1) << point.at;
            EXPECT_EQ(next.box.value(u"x"_s), before + 2) << point.at;
            EXPECT_EQ(next.box.size(), 2500) << point.at;
            // Exactly one line, whoever wrote it: the killed run, the settling at the load, or the
            // door's own import at this start.
            EXPECT_EQ(next.ledger, QStringList {signature}) << point.at;
            if (point.whole) {
                EXPECT_EQ(next.outcomes.front().game, u"-") << point.at;
            }
            // And every later start leaves it as it is.
            const DoorStart later = startWithDoor(point.folder);
            ASSERT_EQ(later.outcomes.size(), 1) << point.at;
            EXPECT_EQ(later.outcomes.front().game, u"-") << point.at;
            EXPECT_EQ(later.box, next.box) << point.at;
            EXPECT_EQ(later.ledger, next.ledger) << point.at;
        });
    }
    test::stopCapturingLog();
}

TEST(CsvImportKill, AFailedSaveOfTheDoorDoesNotComeBackAtTheNextStart)
{
    struct Case {
        const char *name;
        bool savedBox;
        // The step that fails: its start and a part of the rest.
        QString verb;
        QString part;
        // What the next start does with the file: "mtg" imports it again, "-" finds it in.
        QString nextGame;
    };
    // What decides is whether the binder's own file reached its final name. Before that rename the
    // rows are not on disk and the file is imported again. After it the binder already records the
    // file, so the next load writes the ledger line and the door skips it, even though the save as
    // a whole was reported as failed.
    const std::vector<Case> cases = {
        {"the new binder's file is not renamed", false, u"rename "_s, u".jsonl.tmp -> "_s, u"mtg"_s},
        {"the new binder's file is not flushed", false, u"fsync "_s, u".jsonl.tmp"_s, u"mtg"_s},
        {"the saved binder's file is not renamed", true, u"rename "_s, u".jsonl.tmp -> "_s, u"mtg"_s},
        // The binder's file went in before the order file failed: the rows are on disk.
        {"the order file is not renamed", false, u"rename "_s, u"order.json.tmp -> "_s, u"-"_s},
    };
    QStringList log;
    test::captureLog(log);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here;
        const QString data = here.path();
        prepareDoorFolder(data, c.savedBox, 3, false);

        binders::FileLayer failing;
        // Only the step that fits both the verb and the part fails; the others run as usual, so
        // the save gets as far as the case needs.
        failing.setStepHook([&c](const QString &step) { return !(step.startsWith(c.verb) && step.contains(c.part)); });
        binders::FileLayer::setCurrent(&failing);
        const DoorStart failed = startWithDoor(data);
        binders::FileLayer::setCurrent(nullptr);
        ASSERT_EQ(failed.outcomes.size(), 1);
        EXPECT_EQ(failed.outcomes.front().error,
            u"the binders could not be saved; the file is imported again at the next start"_s);
        EXPECT_TRUE(failed.ledger.isEmpty());
        // A failed save clears away its temporary files, so the next start does not find
        // half-written ones.
        EXPECT_TRUE(QDir(data + u"/carddata/binders"_s).entryList({u"*.tmp"_s}, QDir::Files).isEmpty());

        // The store of the failed run ended with the call above. This start knows only what is on
        // disk, together with whatever the load settles from it.
        const DoorStart next = startWithDoor(data);
        ASSERT_EQ(next.outcomes.size(), 1);
        EXPECT_EQ(next.outcomes.front().game, c.nextGame);
        EXPECT_EQ(next.boxes, 1);
        // 3 copies from the file on top of 3 or 0 saved before: 6 or 3 in all. An import done
        // twice would give 3 more, a lost one 3 fewer.
        EXPECT_EQ(next.box.value(u"x"_s), (c.savedBox ? 3 : 0) + 3);
        EXPECT_EQ(next.ledger.size(), 1);
    }
    test::stopCapturingLog();
}

// What may stand where the import ledger belongs. The ledger is read and appended to only as a regular
// file of its own: anything else refuses the import rather than let a ledger that takes no line
// import the same file again at every start, and a link's target is never read or written.
TEST(CsvImportLedgerFile, OnlyARegularLedgerLetsTheDoorImportAndEachFileGoesInOnce)
{
    struct Case {
        const char *name;
        std::function<void(const QString &ledger, const QString &theirs)> prepare;
        QString refusal;  // empty: the file is imported once
    };
    // The link is refused when the ledger is opened, because links are not followed; the folders
    // open but fail the check for a regular file. The 0644 file is an ordinary ledger with a line
    // of another file, which must stay and come first.
    const Case cases[] = {
        {"symlink", [](const QString &l, const QString &t) { ASSERT_TRUE(QFile::link(t, l)); },
            u"is a symbolic link, not the store file"_s},
        {"empty folder", [](const QString &l, const QString &) { ASSERT_TRUE(QDir().mkpath(l)); },
            u"is not a regular file"_s},
        {"folder with a file",
            [](const QString &l, const QString &) {
                ASSERT_TRUE(QDir().mkpath(l));
                ASSERT_TRUE(test::writeAll(l + u"/x"_s, "x"));
            },
            u"is not a regular file"_s},
        {"0644 file",
            [](const QString &l, const QString &) {
                ASSERT_TRUE(test::writeAll(l, "/elsewhere/Old.csv|10|1\n"));
                ASSERT_EQ(::chmod(QFile::encodeName(l).constData(), 0644), 0);
            },
            {}},
    };
    QStringList log;
    test::captureLog(log);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here;
        const QString data = here.path();
        ASSERT_TRUE(QDir().mkpath(data + u"/carddata"_s));
        const QString theirs = data + u"/theirs.txt"_s;
        ASSERT_TRUE(test::writeAll(theirs, ""));
        // Each case gets the path of the other file, though only the link uses it. The CSV is
        // prepared afterwards, so the ledger's place is taken before the first start.
        c.prepare(DesktopImportLedger::fileIn(data + u"/carddata"_s), theirs);
        prepareDoorFolder(data, false, 2, false);
        const QString signature = *DesktopImportLedger::signatureOf(data + u"/Box.csv"_s);
        // The second start is the real check. A good ledger has the file skipped, so x stays at 2
        // copies and not 4; a refused one is refused again with nothing imported in between.
        for (int start = 1; start <= 2; ++start) {
            const DoorStart door = startWithDoor(data);
            ASSERT_EQ(door.outcomes.size(), 1) << start;
            const auto &out = door.outcomes.front();
            if (c.refusal.isEmpty()) {
                EXPECT_EQ(out.game, start == 1 ? u"mtg"_s : u"-"_s) << start;
                EXPECT_EQ(door.box.value(u"x"_s), 2) << start;
                EXPECT_EQ(door.ledger, (QStringList {u"/elsewhere/Old.csv|10|1"_s, signature})) << start;
            } else {
                ASSERT_TRUE(out.error) << start;
                EXPECT_TRUE(out.error->startsWith(u"the import ledger cannot be read ("_s)) << out.error->toStdString();
                EXPECT_TRUE(out.error->contains(c.refusal)) << out.error->toStdString();
                // The door reads the ledger before it makes a binder, so a refusal leaves no empty
                // "Box" behind.
                EXPECT_EQ(door.boxes, 0) << start;
            }
        }
        // The file the link points to is still empty: no ledger line was written through the link.
        EXPECT_EQ(test::readAll(theirs), QByteArray());
    }
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
