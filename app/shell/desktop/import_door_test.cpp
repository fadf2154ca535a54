// The door as the Collection tab runs it: the process-wide store on TANDREL_DATA, the ledger in its
// carddata folder, the pack check handed in.
#include "app/shell/desktop/import_door.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tandrel::test {
namespace {

// One file that imports and one whose pack is refused, in the same run: the refusal must not stop
// the other file, and only the imported one may reach the ledger and the binders.
TEST(ImportDoor, ImportsTheListedFilesIntoTheProcessStoreOnce)
{
    TempDir data;
    TempDir files;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    QStringList log;
    captureLog(log);
    ASSERT_TRUE(writeAll(files.file(u"a.csv"_s), "Count,Name,Edition,Collector Number\n3,Opt,xln,65\n"));
    ASSERT_TRUE(writeAll(files.file(u"op.csv"_s), "Count,Name,Tandrel Id\n1,Luffy,op:OP01-001\n"));
    QProcessEnvironment env;
    // The variable lists its files separated by semicolons.
    env.insert(u"TANDREL_IMPORT"_s, files.file(u"a.csv"_s) + u";"_s + files.file(u"op.csv"_s));
    QStringList asked;
    // Refuses every pack and notes which were asked for. Only onepiece turns up, so the Magic file
    // is imported without a pack check.
    auto noPacks = [&asked](QString game) -> QCoro::Task<bool> {
        asked.append(game);
        co_return false;
    };
    QObject screen;
    int done = 0;
    const auto outcomes = run(import_door::runAtStart(&screen, env, noPacks, [&done] { ++done; }));
    stopCapturingLog();
    // Unset before the checks, because a failing ASSERT leaves the function at once and would pass
    // this folder on to the next test.
    qunsetenv("TANDREL_DATA");

    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_EQ(outcomes[1].error, u"the onepiece pack is not available"_s);
    EXPECT_EQ(asked, QStringList {u"onepiece"_s});
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(log.contains(u"desktop import: 2 file(s) from TANDREL_IMPORT"_s));
    const QList<QByteArray> lines = readAll(data.file(u"carddata/desktop_imports.txt"_s)).split('\n');
    // Splitting "line\n" at the line break gives the line and an empty rest, so two parts mean a
    // single ledger line. The refused file has none.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith((files.file(u"a.csv"_s) + u"|"_s).toUtf8()));
    EXPECT_TRUE(lines[1].isEmpty());
    const BinderList &binders = BinderStore::instance().binders();
    ASSERT_EQ(binders.size(), 1u);
    EXPECT_EQ(binders.front()->name(), u"a");
    EXPECT_EQ(binders.front()->entries().front()->qty(), 3);
}

// Fires every timer on the next turn of the event loop, counting them.
class NextTurnTimers final : public TimerSource {
public:
    int start(std::chrono::milliseconds, std::function<void()> fire) override
    {
        ++started;
        // Fired from the event loop and not from within start(), so pauseOn really suspends, as it
        // does with real timers, yet the delay itself is skipped.
        QTimer::singleShot(0, std::move(fire));
        return started;
    }
    // Nothing to do: pauseOn does not cancel the timers it starts.
    void cancel(int) override { }
    int started = 0;
};

TEST(ImportDoor, WithMagicDataHereAMagicFileWaitsForTheCardLookupOrIsLeftForTheNextStart)
{
    // The first pass lets the wait run out, the second lets the lookup arrive; everything else is
    // the same.
    for (const bool comes : {false, true}) {
        TempDir data;
        TempDir files;
        qputenv("TANDREL_DATA", data.path().toUtf8());
        // The store is shared by the whole process. Binders left by an earlier test would break
        // the check that nothing was imported.
        BinderStore::instance()._setBinders({});
        QStringList log;
        captureLog(log);
        ASSERT_TRUE(writeAll(files.file(u"magic.csv"_s), "Count,Name,Edition,Collector Number\n2,Opt,xln,65\n"));
        QProcessEnvironment env;
        env.insert(u"TANDREL_IMPORT"_s, files.file(u"magic.csv"_s));
        NextTurnTimers timers;
        import_door::LookupGate gate;
        gate.magicOnDisk = []() -> QCoro::Task<bool> { co_return true; };
        // The lookup arrives at the third look when it comes at all.
        int looks = 0;
        gate.lookupReady = [&looks, comes] { return comes && ++looks >= 3; };
        gate.timers = &timers;
        QObject screen;
        // Refusing packs does no harm here, as a Magic file does not need one.
        auto noPacks = [](QString) -> QCoro::Task<bool> { co_return false; };
        const auto outcomes = run(import_door::runAtStart(&screen, env, noPacks, {}, gate));
        stopCapturingLog();
        qunsetenv("TANDREL_DATA");
        const QString left = u"desktop import: the card lookup is not ready; "_s + files.file(u"magic.csv"_s)
            + u" is left for the next start"_s;
        if (comes) {
            // The first look comes before any pause and one more follows each pause, so the third
            // look is reached after two timers.
            EXPECT_EQ(timers.started, 2);
            ASSERT_EQ(outcomes.size(), 1);
            EXPECT_FALSE(outcomes[0].error);
            EXPECT_FALSE(log.contains(left));
            EXPECT_FALSE(readAll(data.file(u"carddata/desktop_imports.txt"_s)).isEmpty());
        } else {
            EXPECT_EQ(timers.started, 50) << "20 s of 400 ms polls";
            EXPECT_TRUE(outcomes.isEmpty());
            EXPECT_TRUE(log.contains(left));
            EXPECT_TRUE(readAll(data.file(u"carddata/desktop_imports.txt"_s)).isEmpty()) << "no ledger line";
            EXPECT_TRUE(BinderStore::instance().binders().empty());
        }
    }
}

// An empty environment lists no files, so the door returns before it touches the store, the packs
// or the data folder. That is why this test sets up no TANDREL_DATA.
TEST(ImportDoor, NothingListedLoadsNothing)
{
    QObject screen;
    EXPECT_TRUE(run(import_door::runAtStart(&screen, QProcessEnvironment())).isEmpty());
}

}  // namespace
}  // namespace tandrel::test
