// The page's restore at start: what the user is told, where the rows go, and when the journal is
// compacted.
#include "app/session/session_restore.h"

#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs the restore against a real journal and store in a temporary folder, with a plain struct
// standing in for the page. Its hooks write into its own lists, so a test seeds the journal file
// and the page, runs the restore to its end, and then compares rows, messages, log and file bytes.
// Journal, store and log capture belong to the fixture, while each test owns its page.
struct Page {
    QList<ScanEntry> rows;
    std::optional<QDateTime> start;
    QStringList coach;
    QStringList toasts;
    QStringList fetched;
    bool shown = true;

    // The lambdas capture `this`, so the page must stay in place until the restore has finished.
    // `now` is left unset, which means the system clock would supply a start if neither page nor
    // journal had one.
    SessionRestoreHooks hooks()
    {
        SessionRestoreHooks h;
        h.alive = [] { return true; };
        h.rows = [this] { return rows; };
        h.setRows = [this](QList<ScanEntry> r) { rows = std::move(r); };
        h.sessionStart = [this] { return start; };
        h.setSessionStart = [this](QDateTime t) { start = t; };
        h.coach = [this](QString t) { coach.append(t); };
        h.toast = [this](QString t) { toasts.append(t); };
        h.shown = [this] { return shown; };
        h.fetchPrice = [this](const ScanEntry &r) { fetched.append(r.result.name()); };
        return h;
    }
};

class SessionRestoreTest : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override { test::stopCapturingLog(); }
    QString file() const { return dir.path() + u"/carddata/session_journal.jsonl"_s; }
    void put(const QByteArray &bytes)
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(file(), bytes));
    }
    // Seed the file with `put` before calling this, since the restore runs to completion here.
    void restoreInto(Page &page)
    {
        const QString data = dir.path();
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        journal = std::make_unique<SessionJournal>(folder);
        store = std::make_unique<BinderStore>(folder);
        test::run(session_restore::restoreSession(*journal, *store, page.hooks()));
        // Waits for the journal's pending work, so the tests can compare the file's bytes right
        // afterwards.
        test::run(journal->drained());
    }

    test::TempDir dir;
    QStringList log;
    std::unique_ptr<SessionJournal> journal;
    std::unique_ptr<BinderStore> store;
};

TEST_F(SessionRestoreTest, RestoredRowsGoUnderTheNewOnesAndTheUserIsTold)
{
    // One row under key 4 with quantity 3. Its `pr` flag is true, which is why no price fetch is
    // expected below.
    put("{\"op\":\"add\",\"k\":4,\"at\":1700000000000,\"p\":0,\"e\":{\"card\":{\"name\":\"Old\",\"id\":\"o\"},\"qty\":"
        "3,"
        "\"pr\":true}}\n");
    Page page;
    page.rows.append(ScanEntry(CardResult(u"New"_s, {}, {}, {}, u"n"_s, {}, {}, std::nullopt, std::nullopt)));
    restoreInto(page);
    ASSERT_EQ(page.rows.size(), 2);
    EXPECT_EQ(page.rows.at(0).result.name(), u"New"_s);
    EXPECT_EQ(page.rows.at(1).result.name(), u"Old"_s);
    // The page had no start of its own, so it takes the journal's, here the `at` of the only
    // entry.
    EXPECT_EQ(page.start, QDateTime::fromMSecsSinceEpoch(1700000000000));
    // Only the restored row's quantity is counted; the new row on the page adds nothing to the 3.
    EXPECT_EQ(page.toasts, QStringList {u"Restored 3 cards from your last session"_s});
    EXPECT_EQ(page.coach, QStringList {u"Your last session is still here — 3 cards"_s});
    EXPECT_TRUE(log.contains(u"session: restored 3 cards (1 row) from the journal"_s)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(page.fetched.isEmpty());
    // Compacted: both rows, the restored one under its old key, the new one after it.
    const QList<QByteArray> lines = test::readAll(file()).split('\n');
    // The head and two add lines are the minimum; splitting on the newline may leave an empty last
    // piece.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "{\"op\":\"head\",\"v\":1,\"start\":1700000000000}");
    // The file runs oldest first, the reverse of the page, so Old precedes New. Old keeps key 4
    // and New takes the next one, 5. Only the start of each line is compared, leaving the later
    // fields open.
    EXPECT_TRUE(lines.at(1).startsWith("{\"op\":\"add\",\"k\":4,\"p\":0,\"e\":{\"card\":{\"name\":\"Old\""));
    EXPECT_TRUE(lines.at(2).startsWith("{\"op\":\"add\",\"k\":5,\"p\":0,\"e\":{\"card\":{\"name\":\"New\""));
}

TEST_F(SessionRestoreTest, TextsCountCardsAndRows)
{
    EXPECT_EQ(session_restore::restoredToast(1), u"Restored 1 card from your last session"_s);
    EXPECT_EQ(session_restore::restoredLogLine(1, 1), u"session: restored 1 card (1 row) from the journal"_s);
    // Cards and rows take their plural separately, so the two counts differ here.
    EXPECT_EQ(session_restore::restoredLogLine(5, 2), u"session: restored 5 cards (2 rows) from the journal"_s);
}

TEST_F(SessionRestoreTest, AnUnreadableJournalIsToldAndLeftAsItIs)
{
    // The key is a string instead of a number, which makes the journal report a failed read.
    const QByteArray text = "{\"op\":\"add\",\"k\":\"one\",\"e\":{\"card\":{\"id\":\"x\"}}}\n";
    put(text);
    Page page;
    // The failure toast does not depend on `shown`, unlike the success toast, so it is still
    // expected with the page hidden.
    page.shown = false;
    restoreInto(page);
    EXPECT_TRUE(page.rows.isEmpty());
    EXPECT_EQ(page.toasts, QStringList {u"Couldn't read your last session"_s});
    EXPECT_EQ(page.coach,
        QStringList {u"Couldn't read your last session — it's still on your PC, nothing was overwritten"_s});
    EXPECT_TRUE(log.contains(u"session: the journal could not be read — not compacting it"_s));
    // Byte equality proves that the early return came before any compaction.
    EXPECT_EQ(test::readAll(file()), text);
}

TEST_F(SessionRestoreTest, NothingToRestoreShowsNothing)
{
    // No journal file is written first, so the restore yields no rows and returns before the
    // snapshot; that is why no file may exist afterwards.
    Page page;
    restoreInto(page);
    EXPECT_TRUE(page.toasts.isEmpty());
    EXPECT_TRUE(page.coach.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file()));
}

}  // namespace
}  // namespace tandrel
