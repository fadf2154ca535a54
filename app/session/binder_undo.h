// The filing undo log: what each of the last 10 filings added to each binder row, kept in
// carddata/binder_undo.json across restarts; the check whether a filing can still be taken back,
// taking it back, and the texts the undo screen shows.
#pragma once

#include "app/binders/store/binders.h"
#include "app/model/card/model.h"
#include "app/platform/core/load_once.h"
#include "app/recognition/core/async.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// What one filing added to one binder row. `a` is always `b` + `add`.
struct UndoRow {
    QString id;
    QString set;
    QString cn;
    QString fin;
    QString lang;
    // The reprint mark of the print; written only when not empty.
    QString pk;
    QString n = QStringLiteral("?");
    qint64 add = 0;
    qint64 b = 0;
    qint64 a = 0;
    // Both or neither.
    std::optional<QString> gco;
    std::optional<QString> gr;
    // The row's Your Value before the filing; only for rows that existed before it (b >= 1).
    std::optional<YourValueRecord> valueBefore;

    // The binder row this one stands for: found by print, finish, language, grade pair and mark, near mint.
    std::shared_ptr<BinderEntry> rowIn(Binder &binder) const;
};

// One filing of session rows into one binder.
struct UndoRecord {
    QString id;
    QString b;
    QString bn = QStringLiteral("a binder");
    qint64 at = 0;
    std::vector<UndoRow> rows;
    bool exp = false;
    bool undone = false;

    qint64 cards() const;
    qint64 createdRows() const;
    qint64 createdCards() const;
};

enum class UndoVerdict { ok, binderGone, nothingToUndo, changed };

struct UndoCheck {
    UndoVerdict verdict = UndoVerdict::ok;
    QString text;
};

// The log of the last 10 filings, newest first. UI thread only; every operation loads it first.
class UndoLog final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;
    static constexpr int kKept = 10;

    // The process-wide log on the application data folder.
    static UndoLog &instance();
    explicit UndoLog(DataDir dataDir = {});
    Q_DISABLE_COPY_MOVE(UndoLog)

    // Once per run; a damaged file is logged, renamed with ".corrupt" added and the log starts empty.
    QCoro::Task<void> load();
    // "u" + at + "-" + the next sequence number, above every number on file.
    QCoro::Task<QString> mintId(qint64 at);
    // Puts the record first, keeps the newest 10 and writes the file; false when the write failed (the
    // record stays in memory for this run).
    QCoro::Task<bool> add(UndoRecord record);
    // Marks every record of the id undone and writes; false when none has it or the write failed.
    QCoro::Task<bool> markUndone(QString id);

    const std::vector<std::shared_ptr<UndoRecord>> &records() const { return _records; }
    bool loaded() const { return _loads.started(); }

    // The whole log through the atomic write; false, logged as "binder undo: write failed: ...", on failure.
    QCoro::Task<bool> _write();
    // carddata/binder_undo.json, its folder created; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();

private:
    QCoro::Task<void> _loadBody();

    DataDir _dataDirFn;
    std::vector<std::shared_ptr<UndoRecord>> _records;
    RunOnce _loads;
    qint64 _sequence = 0;
};

namespace binder_undo {

// Each existing binder row's Your Value before a filing changed it.
using ValuesBefore = std::map<std::shared_ptr<BinderEntry>, YourValueRecord>;

// The record of a filing, called after its rows were added to the binder; none when nothing of it can
// be recorded (rows whose binder row holds fewer copies than were filed are left out and logged).
std::optional<UndoRecord> undoRecordForFiling(qint64 at, bool exported, const QList<ScanEntry> &rows, const QString &id,
    Binder &binder, const ValuesBefore &valuesBefore);

// `binder`: the store's first binder with the record's binder id, or null.
UndoCheck checkUndo(const UndoRecord &record, Binder *binder);
// Takes back what the filing added; the caller has checked `ok` and saves.
void applyUndo(const UndoRecord &record, Binder &binder);

QString undoRowTitle(const UndoRecord &record);
QString undoRowWhen(const UndoRecord &record, const QDateTime &now);
QString undoConfirmBody(const UndoRecord &record, const QDateTime &now);

// The file form of the log and its reading rules; throws on a file that must not load.
QByteArray _logJson(const std::vector<std::shared_ptr<UndoRecord>> &records);
std::vector<std::shared_ptr<UndoRecord>> _parseLog(const QByteArray &text);

}  // namespace binder_undo
}  // namespace tandrel
