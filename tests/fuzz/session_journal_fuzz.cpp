// The session journal replayed at start as a crash, a sync tool or a hand edit left it: its ".tmp"
// sibling, a binder its "filed" lines name. What the replay brings back is compacted and replayed again
// and must come back as the same rows in the same packs.
#include "tests/fuzz/fuzz_rows.h"
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

namespace {

constexpr qint64 kNow = 1'760'000'000'000;

}  // namespace

// Input: session_journal.jsonl, session_journal.jsonl.tmp and the binder file a.jsonl (the only binder
// of the order file), separated by "\n--\n"; an empty piece leaves its file out.
TANDREL_FUZZ_TARGET(session_journal)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 3);
    const QString dataDir = fuzz::scratchFolder();
    const QString carddata = dataDir + QStringLiteral("/carddata");
    QDir().mkpath(carddata + QStringLiteral("/binders"));
    const QString journalFile = carddata + QStringLiteral("/session_journal.jsonl");
    if ((!parts[0].isEmpty() && !fuzz::writeFile(journalFile, parts[0]))
        || (!parts[1].isEmpty() && !fuzz::writeFile(journalFile + QStringLiteral(".tmp"), parts[1]))) {
        return 0;
    }
    if (!parts[2].isEmpty()
        && (!fuzz::writeFile(carddata + QStringLiteral("/binders/order.json"), R"({"version":2,"order":["a"]})")
            || !fuzz::writeFile(carddata + QStringLiteral("/binders/a.jsonl"), parts[2]))) {
        return 0;
    }
    const SessionJournal::DataDir dir = [dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; };
    const auto clock = []() { return kNow; };
    BinderStore store(dir);

    QList<ScanEntry> rows;
    QList<qint64> packs;
    {
        SessionJournal journal(dir, clock);
        rows = QCoro::waitFor(journal.restore(store));
        QCoro::waitFor(journal.drained());
        if (journal.readFailed()) {
            return 0;
        }
        for (const ScanEntry &row : rows) {
            packs.append(journal.packIndexOf(row));
            (void)journal.filedTo(row);
        }
        (void)journal.stampOf(journal.packCount());
        // What the page does after a restore that brought rows back.
        journal.snapshot(rows, journal.sessionStart());
        QCoro::waitFor(journal.drained());
    }

    SessionJournal again(dir, clock);
    const QList<ScanEntry> back = QCoro::waitFor(again.restore(store));
    QCoro::waitFor(again.drained());
    if (back.size() != rows.size()) {
        fuzz::roundTripFailed("session_journal",
            QStringLiteral("%1 rows replayed, %2 after the compaction").arg(rows.size()).arg(back.size()));
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (const QString d = fuzz::rowDifference(rows[i], back[i]); !d.isEmpty()) {
            fuzz::roundTripFailed("session_journal", QStringLiteral("row %1: ").arg(i) + d);
        }
        if (again.packIndexOf(back[i]) != packs[i]) {
            fuzz::roundTripFailed("session_journal",
                QStringLiteral("row %1: pack %2 / %3").arg(i).arg(packs[i]).arg(again.packIndexOf(back[i])));
        }
    }
    return 0;
}
