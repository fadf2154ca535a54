// The binder store: the user's binders in one ordered list, kept on disk as one file per binder plus
// an order file, loaded once per run and saved one save at a time with gainers written before losers.
#pragma once

#include "app/binders/ops/binder_batch.h"
#include "app/binders/ops/binder_group_ops.h"
#include "app/binders/ops/binder_ops.h"
#include "app/binders/ops/binder_reprint.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binders.h"
#include "app/recognition/core/async.h"
#include "app/recognition/core/timer_source.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class StackPref;

// UI thread only. Problems are reported as "binders: " log lines; screens show what is in memory.
class BinderStore final {
public:
    // The data folder; none when it cannot be had.
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    // A pending order: the loser's file may not be replaced before the gainer's holds `stamp`.
    struct WriteOrder {
        std::shared_ptr<Binder> gainer;
        std::shared_ptr<Binder> loser;
        qint64 stamp = 0;
    };

    // The process-wide store on the application data folder, empty and unloaded until load().
    static BinderStore &instance();

    // A store on the folder `dataDir` answers (the application data folder when not given).
    explicit BinderStore(DataDir dataDir = {});
    ~BinderStore();
    Q_DISABLE_COPY_MOVE(BinderStore)

    // Loads once per run; every caller before the end of the first load waits for that load, later
    // calls complete at once. False when the load failed (logged); the store counts as loaded anyway.
    QCoro::Task<bool> load();
    // Completes when a save that started after the call has ended. Never throws: true when that save
    // ran to its end, false when it failed ("binders: save failed: ..." was logged; the binders it
    // did not write stay changed for the next save).
    QCoro::Task<bool> save();

    bool loaded() const { return _loaded; }
    // The binders in the user's order.
    const BinderList &binders() const { return _binders; }
    // The same list as one shared object, kept while the list does not change (the owned index keys
    // its cache on it).
    std::shared_ptr<const BinderList> bindersShared();
    // Replaces the list (store operations, tests) and moves the global stamp.
    void _setBinders(BinderList list);

    // Your Value of all binders added up.
    YourValueSummary yourValueSummary();

    // Called after each save that ran to its end; a throwing one is logged and the others still run.
    qint64 addSaveListener(std::function<void()> listener);
    void removeSaveListener(qint64 handle);
    // Called when store operations changed binders; a throwing one is logged, the others still run.
    qint64 addMergeListener(std::function<void()> listener);
    void removeMergeListener(qint64 handle);
    void _mergeChanged();

    // --- the list (nothing is saved; the caller saves) ---
    // A new empty binder at the end: the trimmed name, or "Binder n" (n = binders + 1) when blank; the id
    // "b" + now + "-" + the count of binders, the count raised until no binder has that id.
    std::shared_ptr<Binder> create(const QString &name, const QString &game);
    void remove(const std::shared_ptr<Binder> &binder);
    // A from index outside the list does nothing; the to index is clamped into it.
    void move(qint64 from, qint64 to);
    bool holds(const std::shared_ptr<Binder> &binder) const;

    // --- merges and shared adds (each completes after its save) ---
    std::optional<BinderMergeRefusal> checkMerge(
        const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &into) const;
    // Every copy of `from` into `into`, which keeps them; `from` leaves the list.
    QCoro::Task<BinderMergeResult> merge(std::shared_ptr<Binder> from, std::shared_ptr<Binder> into);
    std::optional<BinderMergeRefusal> checkAddShared(
        const std::shared_ptr<Binder> &shared, const std::shared_ptr<Binder> &into) const;
    // Every copy of a shared binder (not in the store) into `into`; `newBinder` when `into` was made for it.
    QCoro::Task<BinderMergeResult> addShared(
        std::shared_ptr<Binder> shared, std::shared_ptr<Binder> into, bool newBinder);
    QCoro::Task<BinderMergeUndoOutcome> undoMerge(std::shared_ptr<BinderMergeUndo> undo);

    // --- moves and removals of picked copies (each completes after its save) ---
    std::optional<BinderMoveRefusal> checkMove(
        const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &dest, const PickMap &picks) const;
    QCoro::Task<BinderMoveResult> moveRows(
        std::shared_ptr<Binder> source, std::shared_ptr<Binder> dest, PickMap picks, bool createdDest = false);
    QCoro::Task<BinderMoveResult> removeRows(std::shared_ptr<Binder> binder, PickMap picks);
    QCoro::Task<BinderMoveUndoOutcome> undoMove(std::shared_ptr<BinderMoveUndo> undo);

    struct PlannedPicks {
        PickPlan plan;
        std::optional<BinderMoveRefusal> refusal;
    };
    PlannedPicks _planPicks(const std::shared_ptr<Binder> &binder, const PickMap &picks) const;
    using GainLoss = std::vector<std::pair<std::shared_ptr<Binder>, std::shared_ptr<Binder>>>;
    // Some (gainer, loser) pair would close a write-order loop.
    bool _wouldLoop(const GainLoss &pairs);
    // Up to 3 whole-store saves while a pair would close a loop.
    QCoro::Task<void> _settleLoops(GainLoss pairs);
    // None when it failed (logged and rolled back).
    // With `prep` (made for this plan and still good) its copies land and its row list is taken.
    std::shared_ptr<BinderMoveUndo> _moveNow(const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &dest,
        const PickPlan &plan, bool createdDest, MovePrep *prep = nullptr);
    std::shared_ptr<BinderMoveUndo> _removeNow(
        const std::shared_ptr<Binder> &binder, const PickPlan &plan, MovePrep *prep = nullptr);
    std::optional<BinderMoveUndoOutcome> _undoRefusal(const BinderMoveUndo &undo) const;
    void _undoNow(BinderMoveUndo &undo, MoveUndoPrep *prep = nullptr);
    static void _takeOut(Binder &binder, const std::vector<std::pair<qint64, std::shared_ptr<BinderEntry>>> &taken);
    static void _soldOut(
        const std::shared_ptr<BinderEntry> &row, qint64 count, std::vector<BinderMoveUndo::SoldBefore> &saved);
    static void _soldBack(const std::vector<BinderMoveUndo::SoldBefore> &saved);

    // --- batches of filings, moves and removals ---
    // Runs the operations in order, each checked at its own turn; a refused or failed one leaves the
    // others applied. `onResult` gets the result once, before the merge listeners and the one save; when
    // nothing was applied nothing is saved. `created`: binders the caller made for this batch (an undo
    // takes out those it leaves empty; when nothing applied the caller removes them itself).
    QCoro::Task<BinderManyResult> applyMany(
        std::vector<BinderOp> ops, BinderList created = {}, BinderManyCallback onResult = {});
    // Takes a whole batch back; `onUndone` runs after that, before the merge listeners and the save.
    QCoro::Task<BinderManyUndoAnswer> undoMany(
        std::shared_ptr<BinderManyUndo> undo, std::function<void()> onUndone = {});
    // Fresh copies of the rows with a quantity of 1 or more land in the binder; none when it failed
    // (logged and rolled back).
    std::optional<RowLanding> _fileNow(const std::shared_ptr<Binder> &binder, const BinderRows &rows);
    std::optional<BinderManyUndoAnswer> _manyRefusal(const BinderManyUndo &undo) const;

    // --- group operations (each checks first, then changes, calls the merge listeners and saves) ---
    // A new "Group n", with the picked loose copies in it when there are picks.
    QCoro::Task<BinderGroupResult> createGroup(std::shared_ptr<Binder> binder, PickMap picks = {});
    QCoro::Task<BinderGroupResult> addToGroup(std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks);
    // The result's group is `to`.
    QCoro::Task<BinderGroupResult> moveBetweenGroups(
        std::shared_ptr<Binder> binder, BinderGroup from, BinderGroup to, PickMap picks);
    QCoro::Task<BinderGroupResult> takeOutOfGroup(std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks);
    // The result's count is the copies that were in the group.
    QCoro::Task<BinderGroupResult> deleteGroup(std::shared_ptr<Binder> binder, BinderGroup group);
    QCoro::Task<BinderGroupResult> renameGroup(std::shared_ptr<Binder> binder, BinderGroup group, QString name);
    // Every copy of the group into `dest`, where a group of its name (made unique) holds them; the group
    // leaves the source. `createdDest`: `dest` was made for this move.
    QCoro::Task<BinderGroupResult> moveGroup(
        std::shared_ptr<Binder> source, BinderGroup group, std::shared_ptr<Binder> dest, bool createdDest = false);
    QCoro::Task<BinderMoveUndoOutcome> undoGroup(std::shared_ptr<BinderGroupUndo> undo);

    BinderGroupResult _createGroupNow(const std::shared_ptr<Binder> &binder, const PickMap &picks);
    BinderGroupResult _copiesDoor(const std::shared_ptr<Binder> &binder, const PickMap &picks,
        const std::function<std::optional<GroupMapsBefore>()> &action, const BinderGroup &group);
    BinderGroupResult _deleteGroupNow(const std::shared_ptr<Binder> &binder, const BinderGroup &group);
    BinderGroupResult _renameGroupNow(
        const std::shared_ptr<Binder> &binder, const BinderGroup &group, const QString &name);
    // The group's rows mapped to their copies in it.
    PickMap _picksOf(Binder &binder, const BinderGroup &group);
    std::optional<BinderGroupRefusal> _groupMoveRefusal(
        const std::shared_ptr<Binder> &source, const BinderGroup &group, const std::shared_ptr<Binder> &dest);
    BinderGroupResult _moveGroupNow(const std::shared_ptr<Binder> &source, const BinderGroup &group,
        const std::shared_ptr<Binder> &dest, bool createdDest);
    std::optional<BinderMoveUndoOutcome> _groupUndoRefusal(const BinderGroupUndo &undo) const;
    void _undoGroupNow(BinderGroupUndo &undo);
    // The merge listeners, then the save; a refused result is answered as it is.
    QCoro::Task<BinderGroupResult> _groupChanged(BinderGroupResult result);

    // --- changing the print of picked copies (completes after its save) ---
    // The picked copies become copies of `target` (a printing of `game`), joining a row that already has
    // the new key. `priceUsd`: the caller's price of one copy of the target, used for plain near-mint
    // copies when the live price is missing. Undone through undoMove.
    QCoro::Task<BinderReprintResult> reprintRows(
        std::shared_ptr<Binder> binder, PickMap picks, CardResult target, QString game, std::optional<double> priceUsd);
    // None after a rollback (logged).
    std::shared_ptr<BinderMoveUndo> _reprintNow(const std::shared_ptr<Binder> &binder, const PickPlan &plan,
        const CardResult &target, std::optional<double> priceUsd, std::vector<BinderReprintChange> &changes);
    static QString _reprintFinish(const BinderEntry &row, const CardResult &target);
    // The row that holds the copies of a row whose copies all went to another print; null when none is
    // known or it is gone. The links never keep rows alive.
    static std::shared_ptr<BinderEntry> successorOf(const std::shared_ptr<BinderEntry> &row);
    static void _setSuccessor(const std::shared_ptr<BinderEntry> &row, const std::shared_ptr<BinderEntry> &next);
    static void _clearSuccessor(const std::shared_ptr<BinderEntry> &row);

    // --- write order (the store's operations feed it) ---
    void _orderWrites(const std::shared_ptr<Binder> &gainer, const std::shared_ptr<Binder> &loser);
    void _pruneGainFirst();
    bool _writesBefore(const Binder *a, const Binder *b) const;
    QSet<const Binder *> _reachable(const Binder *start, bool forward) const;
    const std::vector<WriteOrder> &_pendingOrders() const { return _gainFirst; }

    // A file stem of an id: characters outside A-Z, a-z, 0-9, "_" and "-" become "_"; empty gives "binder".
    static QString _stemFor(const QString &id);

    // Binders merged away whose file may still be on disk, by id.
    QHash<QString, std::shared_ptr<Binder>> _finishedMerges;
    // Files that could not be read whole during the load.
    int _loadFaults = 0;
    // The last save ran to its end.
    bool _lastSaveOk = true;
    // The stems believed to have a file on disk, in order.
    const QStringList &_diskStemList() const { return _diskStems; }

    // --- the Your Value backfill and the old stack switch (binder_backfill.cpp) ---
    // Starts the backfill: a run 3 s from now and 3 s after the last of every burst of price changes,
    // until stopped. A second start while started does nothing.
    void startYourValueBackfill();
    // Cancels a pending run and stops listening to prices; a run under way ends at its next slice,
    // leaving what it valued unsaved for the next save.
    void stopYourValueBackfill();
    bool valueBackfillOn() const;
    // Binder::backfillYourValues of every binder in list order with the time `at` (ms); the sum.
    qint64 backfillYourValues(qint64 at);
    // One run of the backfill: the load first, then the rows in list order in batches, each batch that
    // changed a row (or follows a failed save) saved through save(). The rows valued or repaired.
    QCoro::Task<qint64> _runValueBackfill();
    // Once per installation: with the old switch on print every binder is set to print, saved, and the
    // marker written. The binders set to print; 0 when nothing was done.
    QCoro::Task<qint64> adoptOldStackSwitch(StackPref &old);
    // Where the backfill's timer runs (null: real timers) and how many rows one batch visits.
    void _setValueBackfillTimers(TimerSource *timers);
    void _setValueBatchRows(qint64 rows);

private:
    QCoro::Task<std::optional<QString>> _dataFolder();
    struct SavePlan;
    QCoro::Task<bool> _saveOnce();
    SavePlan _planSave(const QString &data);
    QCoro::Task<void> _finishSave(const SavePlan &plan);
    QCoro::Task<void> _writeOne(std::shared_ptr<Binder> binder, QString stem, QString file);
    QCoro::Task<void> _loadBody();
    QCoro::Task<void> _loadV2(const QString &folder, const QString &oldFile);
    QCoro::Task<std::shared_ptr<Binder>> _readBinderFile(
        const QString &file, const QString &stem, const BinderList &loaded);
    static bool _finishedBinderWrite(const QString &file);
    QSet<QString> _finishInterruptedMerges(const QString &folder, BinderList &loaded);
    void _loadV1(const QString &oldFile);
    static QStringList _v2Stems(const QString &folder);
    static bool _anyBinderFile(const QString &folder);
    bool _deleteBinderFile(const QString &folder, const QString &stem, QString *error);
    bool _waitsForGainer(const Binder &binder, const QString &stem) const;
    void _spendFinishedMerges();
    void _tellSaved();
    void _moveOldFileAside(const QString &carddata, bool ignoreErrors);
    static std::optional<QString> _oldFileTarget(const QString &carddata);
    void _listChanged();
    std::shared_ptr<BinderMergeUndo> _mergeNow(
        const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &into);
    // The shared add's landing, made ready in slices; the checks are made again right before the rows
    // land. A refusal from those checks, or none and the undo (none when the landing failed).
    QCoro::Task<std::pair<std::optional<BinderMergeRefusal>, std::shared_ptr<BinderMergeUndo>>> _addSharedInSlices(
        std::shared_ptr<Binder> shared, std::shared_ptr<Binder> into, bool newBinder);
    QCoro::Task<BinderMergeUndoOutcome> _undoAddShared(std::shared_ptr<BinderMergeUndo> undo);

    DataDir _dataDirFn;
    BinderList _binders;
    std::shared_ptr<const BinderList> _shared;
    bool _loaded = false;
    std::optional<Completion<bool>> _loading;
    QStringList _diskStems;
    bool _v1Newer = false;
    std::vector<WriteOrder> _gainFirst;

    std::optional<Completion<bool>> _saveTail;
    qint64 _saveTailToken = 0;
    std::optional<Completion<bool>> _saveNext;
    qint64 _saveNextToken = 0;
    qint64 _tokens = 0;

    struct Listener {
        qint64 handle;
        std::function<void()> fn;
    };
    std::vector<Listener> _saveListeners;
    std::vector<Listener> _mergeListeners;
    qint64 _nextHandle = 1;

    struct ValueBackfill;
    std::shared_ptr<ValueBackfill> _valueState();
    QCoro::Task<bool> _saveValueBatch(std::weak_ptr<ValueBackfill> state);
    std::shared_ptr<ValueBackfill> _values;
};

}  // namespace tandrel
