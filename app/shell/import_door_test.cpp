// The door as the Collection tab runs it: the process-wide store on TANDREL_DATA, the ledger in its
// carddata folder, the pack check handed in.
#include "app/shell/import_door.h"

#include "app/binders/binder_store.h"
#include "app/binders/binders.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tandrel::test {
namespace {

TEST(ImportDoor, ImportsTheListedFilesIntoTheProcessStoreOnce)
{
    TempDir data;
    TempDir files;
    // Set before the run, because the data folder is looked up while it runs; the ledger is then
    // expected inside the temporary folder.
    qputenv("TANDREL_DATA", data.path().toUtf8());
    QStringList log;
    captureLog(log);
    ASSERT_TRUE(writeAll(files.file(u"a.csv"_s), "Count,Name,Edition,Collector Number\n3,Opt,xln,65\n"));
    ASSERT_TRUE(writeAll(files.file(u"op.csv"_s), "Count,Name,Tandrel Id\n1,Luffy,op:OP01-001\n"));
    QProcessEnvironment env;
    env.insert(u"TANDREL_IMPORT"_s, files.file(u"a.csv"_s) + u";"_s + files.file(u"op.csv"_s));
    QStringList asked;
    // Refuses each pack and notes which games were asked about.
    auto noPacks = [&asked](QString game) -> QCoro::Task<bool> {
        asked.append(game);
        co_return false;
    };
    QObject screen;
    int done = 0;
    const auto outcomes = run(import_door::runAtStart(&screen, env, noPacks, [&done] { ++done; }));
    stopCapturingLog();
    qunsetenv("TANDREL_DATA");

    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_EQ(outcomes[1].error, u"the onepiece pack is not available"_s);
    EXPECT_EQ(asked, QStringList {u"onepiece"_s});
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(log.contains(u"desktop import: 2 file(s) from TANDREL_IMPORT"_s));
    const QList<QByteArray> lines = readAll(data.file(u"carddata/desktop_imports.txt"_s)).split('\n');
    // The text ends in a newline, so splitting one row gives two parts, the row and an empty rest.
    // The refused op.csv therefore left no row.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith((files.file(u"a.csv"_s) + u"|"_s).toUtf8()));
    EXPECT_TRUE(lines[1].isEmpty());
    const BinderList &binders = BinderStore::instance().binders();
    // The store is shared by the whole process, so this count also relies on no earlier test
    // having left a binder in it.
    ASSERT_EQ(binders.size(), 1u);
    EXPECT_EQ(binders.front()->name(), u"a");
    EXPECT_EQ(binders.front()->entries().front()->qty(), 3);
}

// An environment without variables lists no files, so the run ends at its first check with no
// outcomes.
TEST(ImportDoor, NothingListedLoadsNothing)
{
    QObject screen;
    EXPECT_TRUE(run(import_door::runAtStart(&screen, QProcessEnvironment())).isEmpty());
}

}  // namespace
}  // namespace tandrel::test
