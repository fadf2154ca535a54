/*
 * Checks the import door from its small helpers up to whole runs with a ledger file in a temporary
 * folder. The helper and sniff tests call one function and compare its answer. The run tests go
 * through DesktopImportRun::door, which drives runDesktopImports to its end with a pack check
 * answered from readyPacks, and then look at outcomes, binders, log or ledger. A second door call
 * in a test acts as another start: it builds a new ledger object over the same file, while the
 * store carries over.
 */
#include "app/shell/desktop/desktop_import.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store_fixture.h"
#include "app/binders/store/binders.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace tandrel::test {
namespace {

using desktop_import::binderNameOf;
using desktop_import::importFilesFor;
using desktop_import::runDesktopImports;
using desktop_import::sniffCsvGamesStream;

// Starts with a byte order mark, uses "\r\n" and has no id column, so it sniffs as mtg. Row 2
// gives two cards; row 3 is refused because its count is a word.
const QByteArray kMoxfield = "\xEF\xBB\xBF\"Count\",\"Name\",\"Edition\",\"Collector Number\"\r\n"
                             "\"2\",\"Opt\",\"xln\",\"65\"\r\n\"two\",\"Opt\",\"xln\",\"66\"\r\n";

// One row of count 1 for each id. Only the id differs between rows, so the games found depend on
// the ids alone.
QByteArray ownCsv(const QStringList &ids)
{
    QByteArray text = "\"Count\",\"Name\",\"Edition\",\"Collector Number\",\"Tandrel Id\"\r\n";
    for (const QString &id : ids)
        text += "\"1\",\"A card\",\"lob\",\"1\",\"" + id.toUtf8() + "\"\r\n";
    return text;
}

TEST(DesktopImportFiles, ListsOnlyExistingTrimmedPieces)
{
    TempDir dir;
    ASSERT_TRUE(writeAll(dir.file(u"a.csv"_s), kMoxfield));
    QProcessEnvironment env;
    // Four pieces: a padded path, a blank, an empty one and a missing file. Only the first may
    // come back, without its spaces.
    env.insert(u"TANDREL_IMPORT"_s, u" "_s + dir.file(u"a.csv"_s) + u" ; ;"_s + dir.file(u"missing.csv"_s));
    EXPECT_EQ(importFilesFor(env), QStringList {dir.file(u"a.csv"_s)});
    // An unset variable reads as empty text and lists nothing, as does the blank one below.
    EXPECT_TRUE(importFilesFor(QProcessEnvironment()).isEmpty());
    env.insert(u"TANDREL_IMPORT"_s, u"  "_s);
    EXPECT_TRUE(importFilesFor(env).isEmpty());
    // A folder is no file.
    env.insert(u"TANDREL_IMPORT"_s, dir.path());
    EXPECT_TRUE(importFilesFor(env).isEmpty());
}

TEST(DesktopImportFiles, BinderNameIsTheFileNameLessItsExtension)
{
    // Only the last dot cuts, so "Trade Binder.old.csv" keeps ".old"; a name whose only dot comes
    // first stays whole.
    const std::vector<std::pair<QString, QString>> cases {
        {u"/x/y/Trade Binder.old.csv"_s, u"Trade Binder.old"_s},
        {u"Trade Binder.old.csv"_s, u"Trade Binder.old"_s},
        {u"/x/.csv"_s, u".csv"_s},
        {u"/x/plain"_s, u"plain"_s},
        // A backslash is a file-name character here.
        {u"/x/a\\b.csv"_s, u"a\\b"_s},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(binderNameOf(path), name) << path.toStdString();
}

TEST(DesktopImportSniff, GamesOfTheIdColumn)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList games;
    };
    // The second case repeats ygo to show that a game is listed once, in first-seen order. ":odd"
    // has its colon at 0 and so counts as having no prefix. In the last case the comma inside "a,
    // b" must not shift the id column.
    const std::vector<Case> cases {
        {"Moxfield export, no id column", kMoxfield, {u"mtg"_s}},
        {"ygo then ptcg, in order", ownCsv({u"ygo:LOB-EN001"_s, u"ptcg:sv1-1"_s, u"ygo:x"_s}),
            {u"yugioh"_s, u"pokemon"_s}},
        {"own export prefixes of the row ids", ownCsv({u"op:OP01-001"_s}), {u"onepiece"_s}},
        {"Japanese Pokemon rows are Pokemon", ownCsv({u"pkmjp:sv1-1"_s}), {u"pokemon"_s}},
        {"older prefixes stay understood", ownCsv({u"gundam:GD01-001"_s, u"pokemonjp:x"_s}),
            {u"gundam"_s, u"pokemon"_s}},
        {"an id without a prefix is Magic", ownCsv({u"1234-abcd"_s, u":odd"_s}), {u"mtg"_s}},
        {"an unknown prefix adds nothing", ownCsv({u"zzz:1"_s}), {u"mtg"_s}},
        {"quoted commas and lone CR lines", "\"Name\",\"Tandrel Id\"\r\"a, b\",\"ygo:1\"\r", {u"yugioh"_s}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const QString path = dir.file(u"s.csv"_s);
        ASSERT_TRUE(writeAll(path, c.bytes));
        // Each case overwrites the same file, so the sniff has to read it afresh.
        const auto answer = run(sniffCsvGamesStream(path));
        EXPECT_EQ(answer.games, c.games) << c.what;
        EXPECT_FALSE(answer.error) << c.what;
    }
}

TEST(DesktopImportSniff, StopsAtTheFirstByteThatIsNotText)
{
    TempDir dir;
    QByteArray bytes = "\"Name\",\"Tandrel Id\"\n";
    for (int i = 2; i <= 2500; ++i)
        bytes += "\"c\",\"ygo:" + QByteArray::number(i) + "\"\n";
    bytes += "\"c\xFF\",\"ygo:x\"\n";
    const QString path = dir.file(u"bad.csv"_s);
    ASSERT_TRUE(writeAll(path, bytes));
    const auto answer = run(sniffCsvGamesStream(path));
    EXPECT_EQ(answer.error, u"the file stops being text after line 2500"_s);
    // Split across two reads, a whole sequence is text.
    QByteArray wide = "\"Name\",\"Tandrel Id\"\n";
    // Fills up to 65535 bytes. The first byte of the two-byte letter is then the last of the first
    // 64 KiB read, and its second byte opens the next one.
    while (wide.size() < 64 * 1024 - 1)
        wide += "x";
    wide += "\xC3\xA9\n\"c\",\"ygo:1\"\n";
    ASSERT_TRUE(writeAll(path, wide));
    const auto split = run(sniffCsvGamesStream(path));
    EXPECT_FALSE(split.error);
    EXPECT_EQ(split.games, QStringList {u"yugioh"_s});
}

// Holds what a run depends on: the packs that count as ready, and where the ledger lives. Tests
// set these before calling door.
class DesktopImportRun : public StoreFixture {
protected:
    QString ledgerPath() const { return ledgerAt.value_or(dir.file(u"carddata/desktop_imports.txt"_s)); }

    QList<DesktopImportOutcome> door(const QStringList &paths)
    {
        // Notes each game asked about, so a test can also prove that the check was not reached.
        auto check = [this](QString game) -> QCoro::Task<bool> {
            checked.append(game);
            co_return readyPacks.contains(game);
        };
        // The price lookup and resolver are left empty. run() finishes the task before door
        // returns, so the captured this stays valid.
        return run(runDesktopImports(check, paths, DesktopImportLedger(ledgerPath()), {}, {}, *store));
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.file(name);
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }

    // Games passed to the pack check, in order; mtg does not show up, as it skips the check.
    QStringList checked;
    // Empty at first, so a game other than mtg is refused unless a test adds it.
    QSet<QString> readyPacks;
    // Overrides the ledger path when a test needs one that cannot be written.
    std::optional<QString> ledgerAt;
};

// Three runs over one path: new, unchanged, then with another modification time. The quantity goes
// 2, 2, 4, since a repeated import adds to the same binder.
TEST_F(DesktopImportRun, ImportsOncePerFileVersionIntoTheSameBinder)
{
    const QString path = file(u"Trade Binder.old.csv"_s, kMoxfield);
    auto first = door({path});
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].game, u"mtg");
    EXPECT_FALSE(first[0].error);
    ASSERT_EQ(store->binders().size(), 1u);
    const std::shared_ptr<Binder> binder = store->binders().front();
    EXPECT_EQ(binder->name(), u"Trade Binder.old");
    EXPECT_EQ(binder->game(), u"mtg");
    ASSERT_EQ(binder->entries().size(), 1u);
    EXPECT_EQ(binder->entries().front()->qty(), 2);
    const QFileInfo info(path);
    // The ledger line is path, size and modification time in milliseconds, split by "|". A change
    // in any of them makes a new file version.
    EXPECT_EQ(readAll(ledgerPath()),
        (path + u'|' + QString::number(info.size()) + u'|' + QString::number(info.lastModified().toMSecsSinceEpoch())
            + u'\n')
            .toUtf8());
    // One row was taken with a count of 2, hence 1 rows and 2 cards; the refused row is numbered
    // with the header as row 1.
    EXPECT_TRUE(log.contains(u"desktop import: "_s + path
        + u" -> \"Trade Binder.old\" (mtg): 1 rows, 2 cards, 1 skipped (Opt: Count \"two\" is not a whole number (row 3))"_s));

    auto again = door({path});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].game, u"-");
    EXPECT_EQ(again[0].error, u"already imported (unchanged since); regenerate the export to import it again"_s);
    EXPECT_EQ(binder->entries().front()->qty(), 2);
    EXPECT_TRUE(log.contains(u"desktop import: "_s + path
        + u" -> \"Trade Binder.old\" (-): FAILED: already "
          u"imported (unchanged since); regenerate the "
          u"export to import it again"_s));

    // Touched: imported again, into the binder made the first time.
    struct utimbuf times {
        1'000'000, 1'000'000
    };
    // Changes only the times, not the content or size, so the modification time alone has to
    // trigger the new import.
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    auto touched = door({path});
    EXPECT_FALSE(touched[0].error);
    EXPECT_EQ(store->binders().size(), 1u);
    EXPECT_EQ(binder->entries().front()->qty(), 4);
    // The new version adds a second line and the old one stays.
    EXPECT_EQ(QString::fromUtf8(readAll(ledgerPath())).count(u'\n'), 2);
}

// Four files fail for four different reasons in one run, and each failure lets the next file have
// its turn.
TEST_F(DesktopImportRun, FilesThatAreNotImportedWriteNoLedgerLine)
{
    const QString mixed = file(u"mixed.csv"_s, ownCsv({u"ygo:LOB-EN001"_s, u"ptcg:sv1-1"_s}));
    const QString onepiece = file(u"op.csv"_s, ownCsv({u"op:OP01-001"_s}));
    const QString broken = file(u"broken.csv"_s, "\"Name\"\n\"\xFF\"\n");
    const QString control = file(u"bad\nname.csv"_s, kMoxfield);
    auto out = door({mixed, onepiece, broken, control});
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0].game, u"yugioh+pokemon");
    EXPECT_EQ(out[0].error, u"mixed games (yugioh, pokemon); split the export per game"_s);
    EXPECT_EQ(out[1].game, u"onepiece");
    EXPECT_EQ(out[1].error, u"the onepiece pack is not available"_s);
    EXPECT_EQ(out[2].game, u"?");
    EXPECT_EQ(out[2].error, u"unreadable: the file stops being text after line 1"_s);
    EXPECT_EQ(out[3].game, u"?");
    EXPECT_EQ(out[3].error, u"unreadable: the path holds a control character"_s);
    // The mixed file is refused before its packs are looked at, and the last two have no game to
    // ask about.
    EXPECT_EQ(checked, QStringList {u"onepiece"_s});
    EXPECT_TRUE(store->binders().empty());
    // The ledger did not exist during the run either, so a missing one reads as empty and does not
    // stop the door.
    EXPECT_FALSE(QFile::exists(ledgerPath()));
}

TEST_F(DesktopImportRun, ABinderOfAnotherGameGetsANamesakeOfTheSniffedGame)
{
    // Same name as the file gives, but another game, so it must not receive the yugioh row.
    store->create(u"cards"_s, u"mtg"_s);
    readyPacks.insert(u"yugioh"_s);
    const QString path = file(u"cards.csv"_s, ownCsv({u"ygo:LOB-EN001"_s}));
    auto out = door({path});
    ASSERT_EQ(out.size(), 1);
    EXPECT_FALSE(out[0].error);
    ASSERT_EQ(store->binders().size(), 2u);
    // The new binder comes after the one created above.
    const std::shared_ptr<Binder> made = store->binders().back();
    EXPECT_EQ(made->game(), u"yugioh");
    EXPECT_EQ(made->name(), u"cards");
    EXPECT_EQ(made->entries().size(), 1u);
}

TEST_F(DesktopImportRun, AFailedSaveWritesNoLedgerLine)
{
    const QString path = file(u"a.csv"_s, kMoxfield);
    binders::FileLayer failing;
    // Refusing every step makes the save fail, while the import before it still works.
    failing.setStepHook([](const QString &) { return false; });
    binders::FileLayer::setCurrent(&failing);
    auto out = door({path});
    // Cleared before the first ASSERT, which can leave the test early and would end the life of
    // failing while it is still set.
    binders::FileLayer::setCurrent(nullptr);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].error, u"the binders could not be saved; the file is imported again at the next start"_s);
    EXPECT_FALSE(QFile::exists(ledgerPath()));
}

TEST_F(DesktopImportRun, ALedgerThatCannotBeWrittenEndsTheRun)
{
    // The ledger's folder is a file: the append fails after the first import's save.
    ASSERT_TRUE(writeAll(dir.file(u"blocked"_s), "x"));
    // A path below a plain file. Reading this ledger must still succeed, or the first file would
    // not be imported at all.
    ledgerAt = dir.file(u"blocked/desktop_imports.txt"_s);
    const QString a = file(u"a.csv"_s, kMoxfield);
    const QString b = file(u"b.csv"_s, kMoxfield);
    auto out = door({a, b});
    // Only the first file has an outcome: the run ended before b.csv was tried, and so only one
    // binder exists.
    EXPECT_EQ(out.size(), 1);
    EXPECT_EQ(store->binders().size(), 1u);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
        [](const QString &l) { return l.startsWith(u"desktop import: could not write the ledger ("_s); }));
}

}  // namespace
}  // namespace tandrel::test
