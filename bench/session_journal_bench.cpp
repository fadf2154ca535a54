// The session journal: the time one commit's "add" line costs (encoded, appended in one write and
// flushed to disk), and the restore and the compaction of a 50k-line journal.
#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"
#include "tests/support/loop_gaps.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;
using tandrel::BinderStore;
using tandrel::CardResult;
using tandrel::ScanEntry;
using tandrel::SessionJournal;

// Times three uses of the journal in a temporary data folder: adds one at a time, a restore, and a
// snapshot taken after a restore. writeJournal prepares the large journal for the last two before
// their timed loops begin. The work is awaited through QCoro::waitFor, which runs the event loop,
// so LoopGapMeter can see the loop stall meanwhile. Restore and compaction report the longest gap
// over their passes, not an average.
constexpr int kLines = 50000;

QString benchRoot()
{
    // The journal's flushes land on the disk that holds this folder, so the variable affects the
    // append times. mkpath is needed because QTemporaryDir does not create missing parents.
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    return base;
}

ScanEntry row(int i)
{
    const QString n = QString::number(i);
    ScanEntry e(CardResult(u"Card name "_s + n, u"SET"_s, u"Set name"_s, n, u"id-"_s + n, u"tells"_s, u"mtg:id-"_s + n,
        u"https://img.example/"_s + n + u".jpg"_s, u"1.25"_s, {u"nonfoil"_s, u"foil"_s}));
    e.prices.insert(u"usd"_s, 1.25);
    e.priceFetched = true;
    return e;
}

SessionJournal::DataDir folderOf(const QString &path)
{
    // Captured by value: callers pass the temporary from dir.path(), and a reference to it would
    // dangle once the journal asks for the folder.
    return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
}

// A journal of kLines lines: adds, with an update after every fourth and a removal after every tenth.
void writeJournal(const QString &data)
{
    QDir().mkpath(data + u"/carddata"_s);
    SessionJournal journal(folderOf(data));
    // Twenty rows make 27 lines: 20 adds, 5 updates and 2 removals. The checks on lines below stop
    // the count at exactly kLines, so the last row, 37036, gets its add but not the update it
    // would be due.
    for (int i = 0, lines = 0; lines < kLines; ++i) {
        ScanEntry e = row(i);
        journal.noteAdd(e);
        ++lines;
        if (i % 4 == 0 && lines < kLines) {
            e.qty = 2;
            journal.noteUpdate(e);
            ++lines;
        }
        if (i % 10 == 0 && lines < kLines) {
            journal.noteRemove(e);
            ++lines;
        }
    }
    QCoro::waitFor(journal.drained());
}

void BM_AppendPerCommit(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/journal-XXXXXX"_s);
    SessionJournal journal(folderOf(dir.path()));
    int i = 0;
    for (auto _ : state) {
        // i keeps rising across passes, so each add is a new card. The wait below keeps the write
        // inside the timed pass.
        journal.noteAdd(row(i++));
        QCoro::waitFor(journal.drained());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Restore50k(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/journal-XXXXXX"_s);
    writeJournal(dir.path());
    qint64 rows = 0;
    qint64 gap = 0;
    for (auto _ : state) {
        BinderStore store(folderOf(dir.path()));
        SessionJournal journal(folderOf(dir.path()));
        tandrel::test::LoopGapMeter meter;
        meter.start();
        // The rows are the session the page goes on with: freeing them is not the restore's work.
        const QList<ScanEntry> back = QCoro::waitFor(journal.restore(store));
        meter.stop();
        rows = back.size();
        gap = std::max(gap, meter.longestGapMs());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

void BM_Compaction50k(benchmark::State &state)
{
    QTemporaryDir dir(benchRoot() + u"/journal-XXXXXX"_s);
    writeJournal(dir.path());
    const QString file = dir.path() + u"/carddata/session_journal.jsonl"_s;
    const QString original = file + u".orig"_s;
    QFile::copy(file, original);
    qint64 bytes = 0;
    qint64 gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy refuses to overwrite, so the last pass's file has to go first. Each pass
        // then compacts the same original journal.
        QFile::remove(file);
        QFile::copy(original, file);
        BinderStore store(folderOf(dir.path()));
        SessionJournal journal(folderOf(dir.path()));
        const QList<ScanEntry> rows = QCoro::waitFor(journal.restore(store));
        state.ResumeTiming();
        tandrel::test::LoopGapMeter meter;
        meter.start();
        journal.snapshot(rows, 1);
        QCoro::waitFor(journal.drained());
        meter.stop();
        gap = std::max(gap, meter.longestGapMs());
        bytes = QFile(file).size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["longest_stall_ms"] = static_cast<double>(gap);
}

}  // namespace

BENCHMARK(BM_AppendPerCommit)->Unit(benchmark::kMicrosecond);
// The fixed count also keeps the setup to one run: left to choose, the library may call the
// function again with more iterations and write the journal anew.
BENCHMARK(BM_Restore50k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compaction50k)->Unit(benchmark::kMillisecond)->Iterations(3);
