// A binder as the collection CSV: its rows as priced entries, the written file, and the save's line.
#include "app/binders/csv/binder_csv_export.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binders.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the CSV export from both ends: rows built from short specs are turned into entries and
// compared field by field, then into the full file text, compared character by character. The save
// is run with and without an installed dialog, and its answers are matched to the lines shown. The
// fixture resets the price state and the global dialog around the tests and holds the clock at a
// fixed time.
CardResult cardOf(const QString &id, const QString &name = u"Bolt"_s, const QString &cn = u"146"_s)
{
    return CardResult(name, u"M10"_s, u"Magic 2010"_s, cn, id, QString(), u"binder"_s, std::nullopt, std::nullopt,
        {u"nonfoil"_s, u"foil"_s, u"etched"_s}, u"en"_s);
}

// The defaults describe one ungraded nonfoil copy in "nm" with no price, so a case names just the
// fields in which it differs.
struct RowSpec {
    QString id = QString();
    QString name = u"Bolt"_s;
    QString finish = u"nonfoil"_s;
    std::optional<double> price = std::nullopt;
    qint64 qty = 1;
    QString cond = u"nm"_s;
    std::optional<QString> company = std::nullopt;
    std::optional<QString> grade = std::nullopt;
};

// The added time is the same for all rows, so rows differ in nothing but what their spec says.
std::shared_ptr<BinderEntry> rowOf(const RowSpec &s)
{
    BinderEntryInit init;
    init.qty = s.qty;
    init.addedAt = 1000;
    init.finish = s.finish;
    init.cond = s.cond;
    init.gradeCo = s.company;
    init.grade = s.grade;
    return std::make_shared<BinderEntry>(cardOf(s.id, s.name), u"mtg"_s, s.price, init);
}

class BinderCsvExport : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override
    {
        BinderPrices::resetForTest();
        // The dialog is a global, and the one a test installs captures that test's locals by
        // reference. Left in place, it would outlive them and also break the check that a save
        // fails without a dialog.
        binder_io::saveFile = {};
        test::stopCapturingLog();
    }
    // The clock is declared before the scope that uses it: members are built in this order and
    // destroyed in reverse, so the scope ends while the clock still exists.
    FakeClock clock {50'000};
    ScopedClock scoped {clock};
};

TEST_F(BinderCsvExport, EveryRowBecomesAnEntryPricedUnderItsFinish)
{
    const struct {
        const char *what;
        RowSpec row;
        QString key;
        std::optional<double> price;
    } cases[] = {
        {"foil at 2.5", {.id = u"a"_s, .finish = u"foil"_s, .price = 2.5, .qty = 3}, u"usd_foil"_s, 2.5},
        {"nonfoil without a price", {.id = u"b"_s}, u"usd"_s, std::nullopt},
        {"etched", {.id = u"c"_s, .finish = u"etched"_s, .price = 7.0}, u"usd_etched"_s, 7.0},
        {"PSA 10 keeps its own price", {.id = u"d"_s, .price = 40.0, .company = u"psa"_s, .grade = u"10"_s}, u"usd"_s,
            40.0},
        {"played", {.id = u"e"_s, .price = 1.25, .cond = u"lp"_s}, u"usd"_s, 1.25},
    };
    Binder::Rows rows;
    for (const auto &c : cases)
        rows.push_back(rowOf(c.row));
    const Binder binder(u"B1"_s, u"Box"_s, rows, u"mtg"_s);

    const QList<ScanEntry> entries = binder_io::binderScanEntries(binder);
    // An assertion that stops the test, because the loop below uses the entry index to read the
    // cases array.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &c = cases[i];
        const ScanEntry &e = entries[i];
        EXPECT_EQ(e.result.id(), c.row.id) << c.what;
        EXPECT_EQ(e.qty, c.row.qty) << c.what;
        EXPECT_EQ(e.game, u"mtg"_s) << c.what;
        EXPECT_EQ(e.finish, c.row.finish) << c.what;
        EXPECT_EQ(e.condition, c.row.cond) << c.what;
        EXPECT_EQ(e.gradeCompany, c.row.company) << c.what;
        EXPECT_EQ(e.grade, c.row.grade) << c.what;
        // Exactly one price key is expected even for a row without a price: "b" has the key "usd"
        // holding none, which differs from having no key.
        ASSERT_EQ(e.prices.keys(), QStringList {c.key}) << c.what;
        EXPECT_EQ(e.prices.value(c.key), c.price) << c.what;
        EXPECT_EQ(e.price(), c.price) << c.what;
        EXPECT_TRUE(e.priceFetched) << c.what;
        EXPECT_TRUE(e.priceCarried) << c.what;
        if (i > 0) {
            // Sequence numbers must rise strictly, so entries made from a binder keep the row
            // order when sorted by them.
            EXPECT_GT(e.seq, entries[i - 1].seq) << c.what;
        }
    }
}

TEST_F(BinderCsvExport, WritesTheMergedRowsQuotedWithCrLf)
{
    // Two rows of one print and finish in another stack merge into one line; the graded copy
    // carries its price; a name with a comma, quotes and a line break stays one cell.
    const QString odd = u"Fire, \"Ice\"\nSplit"_s;
    // The first and third rows share print, finish, condition and price, so their 2 and 1 copies
    // become one line with Count 3 in the first row's place.
    const Binder binder(u"B1"_s, u"Box"_s,
        Binder::Rows {rowOf({.id = u"a"_s, .finish = u"foil"_s, .price = 2.5, .qty = 2}),
            rowOf({.id = u"x"_s, .name = odd, .price = 0.5}), rowOf({.id = u"a"_s, .finish = u"foil"_s, .price = 2.5}),
            rowOf({.id = u"g"_s, .price = 40.0, .company = u"psa"_s, .grade = u"10"_s})},
        u"mtg"_s);
    // A fixed local time makes "Last Modified" predictable: 2026-03-07 09:05:00 on each line.
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 0));
    const QString csv = binder_io::binderToCsv(binder, time);
    EXPECT_EQ(csv,
        QString(QChar(0xFEFF))
            + u"\"Count\",\"Tradelist Count\",\"Name\",\"Edition\",\"Condition\",\"Language\",\"Foil\",\"Tags\","
              "\"Last Modified\",\"Collector Number\",\"Tandrel Price\",\"Tandrel Id\",\"Tandrel Condition\","
              "\"Tandrel Grade Company\",\"Tandrel Grade\"\r\n"
              "\"3\",\"0\",\"Bolt\",\"m10\",\"Near Mint\",\"English\",\"foil\",\"\",\"2026-03-07 09:05:00\","
              "\"146\",\"2.50\",\"a\",\"nm\",\"\",\"\"\r\n"
              "\"1\",\"0\",\"Fire, \"\"Ice\"\"\nSplit\",\"m10\",\"Near Mint\",\"English\",\"\",\"\","
              "\"2026-03-07 09:05:00\",\"146\",\"0.50\",\"x\",\"nm\",\"\",\"\"\r\n"
              "\"1\",\"0\",\"Bolt\",\"m10\",\"Near Mint\",\"English\",\"\",\"PSA 10\",\"2026-03-07 09:05:00\","
              "\"146\",\"40.00\",\"g\",\"nm\",\"psa\",\"10\"\r\n"_s);
    // The single character U+FEFF at the front of the string becomes the three bytes EF BB BF once
    // encoded as UTF-8.
    EXPECT_TRUE(csv.toUtf8().startsWith("\xEF\xBB\xBF"));
}

TEST_F(BinderCsvExport, TheSaveAnswerBecomesTheLineShown)
{
    const struct {
        std::optional<QString> answer;
        QString line;
    } cases[] = {
        {u"save-cancelled"_s, u"Not saved to a file (cancelled)"_s},
        {std::nullopt, u"Could not write to Downloads — use the Moxfield step below"_s},
        {u"/home/me/Downloads/box.csv"_s, u"Saved to /home/me/Downloads/box.csv"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(binder_io::exportDestinationMessage(c.answer), c.line);
    }
}

TEST_F(BinderCsvExport, TheSaveGoesThroughTheInstalledDialogAndFailsWithoutOne)
{
    QStringList log;
    test::captureLog(log);
    // The fixture leaves no dialog installed at this point, so the save answers none and logs one
    // line instead of calling an empty function, which would throw.
    EXPECT_EQ(test::run(binder_io::saveCsvToDownloads(u"box.csv"_s, u"text"_s)), std::nullopt);
    EXPECT_EQ(log, QStringList {u"export: save failed: no save dialog"_s});

    QString seenName;
    QString seenText;
    binder_io::saveFile = [&](QString name, QString text) -> QCoro::Task<std::optional<QString>> {
        seenName = name;
        seenText = text;
        co_return u"/tmp/box.csv"_s;
    };
    EXPECT_EQ(test::run(binder_io::saveCsvToDownloads(u"box.csv"_s, u"text"_s)), u"/tmp/box.csv"_s);
    EXPECT_EQ(seenName, u"box.csv"_s);
    EXPECT_EQ(seenText, u"text"_s);
}

}  // namespace
}  // namespace tandrel
