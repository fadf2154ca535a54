// A binder sent out of the program: its safe name and file names, what the sell sheet offers for
// which games, the export doors, and the CSV export's file and save in their order.
#include "app/market/sale/binder_exports.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binders.h"
#include "app/market/sale/store_sale.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Builds one binder row whose set, number, price and added time are fixed, so a test varies just
// the game, name, quantity and condition.
std::shared_ptr<BinderEntry> row(const QString &game, const QString &name, qint64 qty, const QString &cond = u"nm"_s)
{
    CardResult card(name, u"dmu"_s, u"Dominaria United"_s, u"60"_s, name.toLower(), QString(), game + u":"_s + name,
        std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s);
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    init.cond = cond;
    return std::make_shared<BinderEntry>(std::move(card), game, 0.25, init);
}

TEST(BinderExports, TheSafeNameKeepsAsciiLettersAndDigitsAndCutsAt80)
{
    // Each run of other characters gives a single dash, kept even at the ends. In "  Élan / vital
    // " the two spaces and the É are one run, " / " is the next and the closing spaces the last,
    // giving "-lan-vital-". The 120 accented letters before "b" show that runs are folded before
    // the cut: cutting at 80 first would lose the "b". An empty name stays empty.
    struct Case {
        QString name;
        QString safe;
    };
    const std::vector<Case> cases {
        {u"Foil Dragons!"_s, u"Foil-Dragons-"_s},
        {u"Trades 2024"_s, u"Trades-2024"_s},
        {u"  Élan / vital  "_s, u"-lan-vital-"_s},
        {u"ポケモン"_s, u"-"_s},
        {u"../../etc/passwd"_s, u"-etc-passwd"_s},
        {QString(200, u'x'), QString(80, u'x')},
        {u"é"_s.repeated(120) + u"b"_s, u"-b"_s},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(binder_exports::safeName(c.name), c.safe) << c.name.toStdString();
}

TEST(BinderExports, FileNamesCarryTheStoreKeyAndTheStampOnlyInTheExportsFolder)
{
    // The "!" leaves a dash at the end of the safe name, and the joining dash follows it, hence
    // the double dash in the names below. CSV names join no store key, so the offered one ends in
    // "-.csv".
    const QString safe = binder_exports::safeName(u"Foil Dragons!"_s);
    EXPECT_EQ(store_sale::saleFileName(binder_exports::sellStem(safe, StoreFile::scg), 1700000000123, u"csv"_s),
        u"Foil-Dragons--scg-1700000000123.csv"_s);
    EXPECT_EQ(binder_exports::sellOfferedName(safe, StoreFile::scg), u"Foil-Dragons--scg.csv"_s);
    EXPECT_EQ(binder_exports::sellOfferedName(safe, StoreFile::cardKingdom), u"Foil-Dragons--ck.csv"_s);
    // TCGplayer's file is a text file, so the extension has to come from the store and cannot be
    // fixed to "csv".
    EXPECT_EQ(binder_exports::sellOfferedName(safe, StoreFile::tcgplayer), u"Foil-Dragons--tcg.txt"_s);
    EXPECT_EQ(binder_exports::csvExportName(safe, 42), u"Foil-Dragons--42.csv"_s);
    EXPECT_EQ(binder_exports::csvOfferedName(safe), u"Foil-Dragons-.csv"_s);

    // Key and title are joined into one string per door, so a single list compare checks both and
    // their order.
    QStringList doors;
    for (const BinderExportDoor &door : binder_exports::binderExportDoors())
        doors << door.key + u'=' + door.title;
    EXPECT_EQ(doors, (QStringList {u"csv=Save the CSV"_s, u"moxfield=Moxfield"_s, u"archidekt=Archidekt"_s}));
}

TEST(BinderExports, TheSellSheetOffersTheStoresOfTheBindersGames)
{
    // `stores` is compared in order, and the two flags are independent: a Pokémon binder has no
    // store to sell to, yet still gets the price check, while an empty binder gets neither. In a
    // mixed binder the Magic rows are enough to bring in both stores and drop the no-store line.
    struct Case {
        const char *what;
        QStringList games;
        std::vector<StoreFile> stores;
        bool noStoreLine;
        bool priceCheck;
    };
    const std::vector<Case> cases {
        {"empty", {}, {}, true, false},
        {"magic", {u"mtg"_s}, {StoreFile::scg, StoreFile::cardKingdom}, false, true},
        {"pokemon", {u"pokemon"_s}, {}, true, true},
        {"magic and pokemon", {u"pokemon"_s, u"mtg"_s}, {StoreFile::scg, StoreFile::cardKingdom}, false, true},
    };
    for (const Case &c : cases) {
        // One row for each game is enough, since these cases differ only in which games the
        // entries hold.
        Binder::Rows rows;
        for (const QString &game : c.games)
            rows.push_back(row(game, u"Opt"_s, 1));
        const Binder binder(u"b"_s, u"B"_s, std::move(rows));
        const QList<ScanEntry> entries = binder_io::binderScanEntries(binder);
        const binder_exports::SellSheet sheet = binder_exports::sellSheetFor(entries);
        // Compared as a vector: Qt's list compare hands memcmp null data when both lists are empty.
        EXPECT_EQ(std::vector<StoreFile>(sheet.stores.begin(), sheet.stores.end()), c.stores) << c.what;
        EXPECT_EQ(sheet.priceCheck, c.priceCheck) << c.what;
        ASSERT_EQ(sheet.noStoreLine.has_value(), c.noStoreLine) << c.what;
        // The expected line is built by the same matrix function from the same entries, so this
        // checks that the sheet passes it on; the wording itself is pinned only for the empty
        // list, after the loop.
        if (sheet.noStoreLine) {
            EXPECT_EQ(*sheet.noStoreLine, storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(entries)));
        }
    }
    EXPECT_EQ(binder_exports::sellSheetFor({}).noStoreLine, u"Nothing here to sell yet."_s);
}

class BinderCsvExportRoad : public ::testing::Test {
protected:
    // Builds a road with a fixed folder, clock and dialog answer, and records what the dialog was
    // asked. The coroutine lambdas read their captures from the lambda objects, so the road has to
    // outlive the tasks it hands out; the dialog one also writes into this fixture.
    binder_exports::CsvExportRoad road(const QString &folder, std::optional<QString> answer)
    {
        binder_exports::CsvExportRoad r;
        r.exportsDir = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
        r.now = [] { return qint64(1700000000123); };
        r.saveToDownloads = [this, answer](QString name, QString text) -> QCoro::Task<std::optional<QString>> {
            asked << name;
            offered = text;
            co_return answer;
        };
        return r;
    }
    test::TempDir dir;
    // The names offered to the save dialog, in call order; an empty list proves that the dialog
    // was not reached.
    QStringList asked;
    QString offered;
};

TEST_F(BinderCsvExportRoad, TheExportsCopyIsWrittenWholeBeforeTheSaveAndStaysWhenItIsCancelled)
{
    auto binder = std::make_shared<Binder>(u"b"_s, u"Foil Dragons!"_s, Binder::Rows {row(u"mtg"_s, u"Opt"_s, 2)});
    // Nothing in the test creates this nested folder, so the export has to make it before it can
    // write.
    const QString folder = dir.file(u"data/exports"_s);
    const binder_exports::CsvExportEnd end
        = test::run(binder_exports::exportCsv(binder, road(folder, u"save-cancelled"_s)));
    EXPECT_EQ(end.kind, binder_exports::CsvExportEnd::Kind::done);
    EXPECT_EQ(end.path, folder + u"/Foil-Dragons--1700000000123.csv"_s);
    EXPECT_EQ(end.saved, u"save-cancelled"_s);
    EXPECT_EQ(asked, QStringList {u"Foil-Dragons-.csv"_s});
    // The stamp equals the road's clock, because the CSV holds the time of the export; with
    // another time the two texts would differ.
    const QString expected = binder_io::binderToCsv(*binder, QDateTime::fromMSecsSinceEpoch(1700000000123));
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(test::readAll(end.path), expected.toUtf8());
    // The list must hold exactly one file, so a temporary sibling left behind by the write would
    // fail here too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList {u"Foil-Dragons--1700000000123.csv"_s});
}

TEST_F(BinderCsvExportRoad, AnExportsFolderThatCannotBeMadeEndsItBeforeTheSaveDialog)
{
    // A plain file sits at the folder's path, so the folder cannot be created and the write has to
    // fail.
    ASSERT_TRUE(test::writeAll(dir.file(u"exports"_s), "a file where the folder goes"));
    auto binder = std::make_shared<Binder>(u"b"_s, u"Trades"_s, Binder::Rows {row(u"mtg"_s, u"Opt"_s, 1)});
    const binder_exports::CsvExportEnd end
        = test::run(binder_exports::exportCsv(binder, road(dir.file(u"exports"_s), u"/tmp/x.csv"_s)));
    // The road would have answered with a path, so the empty `asked` list shows that the failure
    // ended the export before the dialog and not that the user cancelled.
    EXPECT_EQ(end.kind, binder_exports::CsvExportEnd::Kind::writeFailed);
    EXPECT_FALSE(end.error.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

}  // namespace
}  // namespace tandrel
