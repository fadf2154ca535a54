// The session journal: every change to the scan session's rows appended as one JSON line to
// carddata/session_journal.jsonl, flushed at once, and replayed at start; it also carries the rip's
// per-pack state (boundaries, product stamps, cost basis, banked pulls) and the "filed" fingerprints
// that tell a restart which rows already reached a binder or a CSV file.
//
// Rows are known by identity: a row's `seq` (a copy made with ScanEntry::copy is another row). The
// journal keeps a copy of each row it is handed, taken at call time, and writes it when its turn in
// the queue comes. UI thread only; all file work runs one task after another in call order.
#pragma once

#include "app/model/card/model.h"
#include "app/platform/core/completion.h"
#include "app/stream/rips/rip_journal.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QElapsedTimer;

namespace tandrel {

class Binder;
class BinderStore;
// The replay of a journal's lines during a restore.
struct JournalReplay;
// A row of a compaction as the encoder writes it.
struct SnapshotRow;

// Owned by the scanner page and never closed while tasks are queued: the queue's tasks use it.
class SessionJournal final : public RipJournal {
public:
    // The data folder; none when it cannot be had.
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;
    // Now in milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    // On the application data folder and the program's clock unless given.
    explicit SessionJournal(DataDir dataDir = {}, Clock clock = {});
    ~SessionJournal() override;
    Q_DISABLE_COPY_MOVE(SessionJournal)

    // --- session rows ---
    // Journals the row ("add"); the row's key is handed out when its line is written. A row keeps the
    // pack it was first added under.
    void noteAdd(const ScanEntry &row);
    // "up" with the row as it reads now; nothing for a row without a key.
    void noteUpdate(const ScanEntry &row);
    // "rm"; the row's pack and filed marks stay (an undo that puts it back keeps its pack).
    void noteRemove(const ScanEntry &row);
    // Back to the empty state; the file is deleted. No line is written.
    void noteClear();

    // --- filing fingerprints (true when the task ran to its end, also when nothing was written) ---
    // The rows (already in the binder in memory) as one "filed" line, called before the binder save.
    QCoro::Task<bool> noteFiled(std::shared_ptr<Binder> binder, QList<ScanEntry> rows);
    // The rows' keys as a "filed" line with the CSV path, called before the CSV file is written.
    QCoro::Task<bool> noteFiledCsv(QString path, QList<ScanEntry> rows);
    // The user left these filed rows in the pile.
    QCoro::Task<bool> noteKept(QList<ScanEntry> rows);
    // In memory only; reaches the file with the next compaction ("fd", "fa").
    void markFiled(const QList<ScanEntry> &rows, const QString &dest);
    QSet<QString> filedTo(const ScanEntry &row) const;
    // When the row was marked for that destination (ms), none when it carries no time for it.
    std::optional<qint64> filedAt(const ScanEntry &row, const QString &dest) const;
    static QString binderDest(const QString &binderId);
    static bool destIsBinder(const QString &dest);

    // --- the rip ---
    // The row's pack number, 0 when none.
    qint64 packIndexOf(const ScanEntry &row) const override;
    // The next pack; the current product carries over. Yields the result of the "pack" line.
    QCoro::Task<bool> noteBoundary() override;
    // The product of the current pack; none withdraws it.
    void noteProduct(std::optional<RipProductStamp> stamp) override;
    // The rip's cost basis in US dollars; per pack is false when there is no value.
    void noteBasis(std::optional<double> value, bool perPack) override;

    // --- compaction and restore ---
    // Rewrites the whole file from `rows` (the session, newest first) and the rip's state at the call
    // through the atomic write, the encoding and the disk steps off the UI thread; rows not given lose
    // their key, pack and marks once the write is done, unless they were added or marked after the call.
    void snapshot(QList<ScanEntry> rows, std::optional<qint64> start);
    // Replays the file into rows, newest first; queued first by the page at start. An empty list (with
    // readFailed() still set) when the file could not be read.
    QCoro::Task<QList<ScanEntry>> restore(BinderStore &store);
    // Did this "filed" line reach its binder (or CSV file)? Throws on a row of the wrong types.
    QCoro::Task<bool> _filedLanded(
        BinderStore &store, const nlohmann::ordered_json &line, const nlohmann::ordered_json &rows);

    // Completes when every task queued before the call has ended (tests, shutdown).
    QCoro::Task<void> drained();

    // Lets a journal whose owner is closing go once the tasks queued on it have ended, so lines on their
    // way still reach the file and no task resumes into a freed journal. A restore under way stops at
    // its next step without reading the binders again; the change hooks are dropped at once.
    static void retire(std::unique_ptr<SessionJournal> journal);
    struct Retire {
        void operator()(SessionJournal *journal) const { retire(std::unique_ptr<SessionJournal>(journal)); }
    };

    // --- read by the rip session and the page ---
    qint64 packCount() const override { return _packCount; }
    qint64 packEpoch() const override { return _packEpoch; }
    const std::optional<double> &basis() const override { return _basis; }
    bool basisPerPack() const override { return _basisPerPack; }
    const std::vector<RipBanked> &banked() const override { return _banked; }
    // Pack number -> stamp, in insertion order.
    const std::vector<std::pair<qint64, RipProductStamp>> &stamps() const { return _stamps; }
    std::optional<RipProductStamp> stampOf(qint64 pack) const override;
    const std::optional<RipProductStamp> &currentStamp() const { return _currentStamp; }
    const std::optional<qint64> &sessionStart() const { return _sessionStart; }
    bool readFailed() const { return _readFailed; }
    bool keepCorrupt() const { return _keepCorrupt; }
    qint64 lastKey() const { return _lastKey; }
    // The row's journal key, none when it has none.
    std::optional<qint64> keyOf(const ScanEntry &row) const;

    // The rip session's notify and its forget-the-product hook.
    std::function<void()> onChange;
    std::function<void()> onClear;
    void setRipHooks(std::function<void()> change, std::function<void()> clear) override;

    // The journal file, "carddata" created with its parents; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();
    // Chains `task` after the tail; a failure is logged ("session journal: <label> failed: <error>")
    // and answered with `fallback`.
    template <typename T> QCoro::Task<T> _enqueue(QString label, T fallback, std::function<QCoro::Task<T>()> task);
    QCoro::Task<bool> _enqueueOk(QString label, std::function<QCoro::Task<void>()> task);
    // One line, encoded when its task runs, appended in one write and flushed.
    void _append(std::function<nlohmann::ordered_json()> line);
    void _notify();

    // Sees "append <path>" before each line is written; false fails the append with "injected
    // failure". Process-wide, for tests that fail or stop the journal's appends (compactions and deletes
    // go through the binder file layer and its hook).
    using StepHook = std::function<bool(const QString &step)>;
    static void setAppendHook(StepHook hook);

private:
    // Chains a task whose own errors are already handled; `done` completes after it.
    void _chain(std::function<QCoro::Task<void>()> task);
    QCoro::Task<void> _appendNow(const nlohmann::ordered_json &line);
    // Before the run hands out its first key: `_lastKey` at least the highest key the file holds, also
    // when no restore replayed it (one that failed, or rows added before it ran).
    QCoro::Task<void> _ensureKeyFloor();
    QCoro::Task<QList<ScanEntry>> _restoreBody(BinderStore &store);
    // The steps of a restore: the journal's text, the replay of its lines (with the damage it found),
    // the filings that already landed, and the replayed rows taken over as the session.
    QCoro::Task<QByteArray> _readJournalText(QString file);
    QCoro::Task<void> _replayLines(QString file, const QByteArray &decoded, JournalReplay &r, QElapsedTimer &slice);
    QCoro::Task<void> _dropLandedFilings(BinderStore &store, JournalReplay &r, QElapsedTimer &slice);
    QCoro::Task<QList<ScanEntry>> _adoptReplay(JournalReplay &r, QElapsedTimer &slice);
    // Throws once the journal was retired: the restore's binders and callers may be gone.
    void _stopIfRetired() const;
    bool _retired = false;
    // What a compaction writes, taken when it is asked for: the lines queued before the call go into the
    // file it replaces, the ones queued after it are appended to the new file.
    struct Compaction {
        QList<ScanEntry> rows;
        std::optional<qint64> start;
        std::vector<RipBanked> banked;
        std::optional<double> basis;
        bool basisPerPack = false;
        std::vector<std::pair<qint64, RipProductStamp>> stamps;
        qint64 packCount = 0;
        // `_clears` and `_compactionsAsked` at the call.
        qint64 clears = 0;
        qint64 asked = 0;
    };
    QCoro::Task<void> _snapshotBody(Compaction plan);
    static QByteArray _encodeSnapshot(const Compaction &plan, const std::vector<SnapshotRow> &gathered);
    // A row's pack or marks changed: a compaction under way keeps what the row has now.
    void _touch(qint64 seq);
    void _endCompaction(qint64 asked);
    qint64 _now() const;
    QCoro::Task<void> _setAsideUnread(QString file);
    void _setStamp(qint64 pack, const RipProductStamp &stamp);
    void _dropStamp(qint64 pack);

    DataDir _dataDirFn;
    Clock _clock;
    std::optional<QString> _filePath;
    Completion<Done> _tail;

    QHash<qint64, qint64> _keys;  // row seq -> key
    qint64 _lastKey = 0;
    QHash<qint64, qint64> _packOf;  // row seq -> pack
    qint64 _packCount = 0;
    qint64 _packEpoch = 0;
    QHash<qint64, QSet<QString>> _filedMarks;
    QHash<qint64, QMap<QString, qint64>> _filedAt;
    std::optional<double> _basis;
    bool _basisPerPack = false;
    std::vector<RipBanked> _banked;
    std::vector<std::pair<qint64, RipProductStamp>> _stamps;
    std::optional<RipProductStamp> _currentStamp;
    std::optional<qint64> _sessionStart;
    bool _readFailed = false;
    bool _keepCorrupt = false;
    // The unreadable file of a failed restore was copied aside before its first compaction.
    bool _failedAside = false;
    // `_lastKey` has seen every key of the file.
    bool _keysFloored = false;
    // A compaction yields while it gathers and writes, and the notes go on meanwhile: rows whose pack
    // or marks change while compactions are pending are stamped with the number of compactions asked
    // for so far, and a compaction keeps those rows' entries as they stand when it ends. After a clear
    // (`_clears` moved on) it applies nothing of the state it was asked for.
    int _compactionsPending = 0;
    qint64 _compactionsAsked = 0;
    QHash<qint64, qint64> _touchedAt;  // row seq -> `_compactionsAsked` at its last change
    qint64 _clears = 0;
};

namespace session_store {

// A row's journal JSON ("e"): "card", "rows", "fi", "qty", "finish", "prices", "pr", and "gco"/"gr"
// when graded.
nlohmann::ordered_json scanEntryToJson(const ScanEntry &row);
// A card object: "name","set","setName","cn","id","tells","matched","img","price","finishes","lang",
// and "pk" when the card carries a reprint mark.
nlohmann::ordered_json _cardToJson(const CardResult &card);
// Reads a row back; none when it is unreadable (any failure inside counts as unreadable).
std::optional<ScanEntry> scanEntryFromJson(const nlohmann::ordered_json &json);
// Throws on a key of the wrong type.
CardResult _cardFromJson(const nlohmann::ordered_json &json);
// The card without its price text when the price filter refuses that price for a pack-priced row.
CardResult _lessRefusedAsk(const CardResult &card);

}  // namespace session_store
}  // namespace tandrel
