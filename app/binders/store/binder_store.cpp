// The binder store's state, listeners, save chain, one save and the write-order bookkeeping.
#include "app/binders/store/binder_store.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/model/json/app_dirs.h"
#include "app/platform/core/clock.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
using binders::FileLayer;
using binders::FileStepDone;
namespace {

using binders::errorOf;

// Keeps the list of binders in memory and writes it out as one .jsonl file per binder plus an
// order.json with their sequence. A request to save joins a waiting save or chains a new one
// behind the running one. Each save then plans, writes the changed binders one after another, and
// last drops stale files, writes the order and calls the listeners. Edit counters on the binders
// decide what is written, _diskStems tracks which stems have a file, and _gainFirst makes a binder
// that gained rows go to disk before the one that lost them. No lock guards this state, so it
// belongs to one thread.
void callAll(const auto &listeners, const QString &failLine)
{
    // The round runs over a copy, so a listener may add or remove listeners while it is called.
    // One removed during the round is still called this time.
    const auto calls = listeners;
    for (const auto &l : calls) {
        // The try sits inside the loop: a listener that throws is logged and the ones after it
        // still run.
        try {
            l.fn();
        } catch (const std::exception &e) {
            Diag::log(failLine + errorOf(e));
        } catch (...) {
            Diag::log(failLine + u"unknown error"_s);
        }
    }
}

}  // namespace

BinderStore &BinderStore::instance()
{
    static BinderStore store;
    return store;
}

BinderStore::BinderStore(DataDir dataDir)
    : _dataDirFn(std::move(dataDir))
{
}

// The backfill's price listener and timer reach this store: they go with it.
BinderStore::~BinderStore()
{
    stopYourValueBackfill();
}

QCoro::Task<std::optional<QString>> BinderStore::_dataFolder()
{
    // A folder function given to the constructor wins over the app's own data folder. An empty
    // result makes _saveOnce fail with "no data folder".
    if (_dataDirFn)
        co_return co_await _dataDirFn();
    co_return co_await app_dirs::appDataDir();
}

std::shared_ptr<const BinderList> BinderStore::bindersShared()
{
    // The list is copied once and handed out until _listChanged drops it. Holders of an earlier
    // snapshot keep it unchanged, but the binders in it are the same shared objects, not copies.
    if (!_shared)
        _shared = std::make_shared<const BinderList>(_binders);
    return _shared;
}

void BinderStore::_listChanged()
{
    // Code that changes _binders has to come through here, otherwise bindersShared keeps returning
    // the list from before the change.
    _shared.reset();
    Binder::_raiseGlobalStamp();
}

void BinderStore::_setBinders(BinderList list)
{
    _binders = std::move(list);
    _listChanged();
}

YourValueSummary BinderStore::yourValueSummary()
{
    YourValueSummary all;
    for (const auto &b : _binders) {
        const YourValueSummary s = b->yourValueSummary();
        // The two money totals go through clampedSum, while the row counts are added plainly.
        all.currentCents = binders::clampedSum(all.currentCents, s.currentCents);
        all.valuedRows += s.valuedRows;
        all.unvaluedRows += s.unvaluedRows;
        all.yourValueCents = binders::clampedSum(all.yourValueCents, s.yourValueCents);
    }
    return all;
}

qint64 BinderStore::addSaveListener(std::function<void()> listener)
{
    // The listener is stored under the same number that is returned: with _nextHandle at 5, both
    // are 5 and the next one is 6. Merge listeners draw from the same counter, so a handle from
    // one list does not match an entry in the other.
    _saveListeners.push_back({_nextHandle, std::move(listener)});
    return _nextHandle++;
}

void BinderStore::removeSaveListener(qint64 handle)
{
    std::erase_if(_saveListeners, [handle](const Listener &l) { return l.handle == handle; });
}

qint64 BinderStore::addMergeListener(std::function<void()> listener)
{
    _mergeListeners.push_back({_nextHandle, std::move(listener)});
    return _nextHandle++;
}

void BinderStore::removeMergeListener(qint64 handle)
{
    std::erase_if(_mergeListeners, [handle](const Listener &l) { return l.handle == handle; });
}

void BinderStore::_mergeChanged()
{
    callAll(_mergeListeners, u"binders: a merge listener threw: "_s);
}

void BinderStore::_tellSaved()
{
    callAll(_saveListeners, u"binders: a save listener threw: "_s);
}

QString BinderStore::_stemFor(const QString &id)
{
    // Keeps ASCII letters, digits, '_' and '-', and turns each other UTF-16 unit into '_'.
    // Different ids can meet in one stem: "a/b" and "a b" both become "a_b", which _planSave then
    // tells apart.
    QString stem = id;
    for (QChar &c : stem) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
        if (!kept)
            c = u'_';
    }
    return stem.isEmpty() ? u"binder"_s : stem;
}

// ---------------------------------------------------------------- the save chain

QCoro::Task<bool> BinderStore::save()
{
    // The waiting save has not read the binders yet, so it will cover whatever the caller changed
    // before asking; joining it is enough. The running save cannot be joined, since it may already
    // have copied the rows. With A running, B waits behind it, and a third request gets B's
    // result.
    if (_saveNext) {
        const Completion<bool> queued = *_saveNext;
        bool ok = false;
        try {
            ok = co_await queued;
        } catch (...) {
        }
        co_return ok;
    }
    const qint64 token = ++_tokens;
    const std::optional<Completion<bool>> previous = _saveTail;
    // A previous save that has ended lets this one start at once, before the lines below run: then it
    // is no longer the next save, and later requests must queue behind it instead of joining it.
    const auto started = std::make_shared<bool>(false);
    Completion<bool> mine = share<bool>([this, previous, token, started]() -> QCoro::Task<bool> {
        if (previous) {
            try {
                // The previous save's result does not matter here, only that it has ended: a
                // failure there must not stop this one.
                co_await *previous;
            } catch (...) {
            }
        }
        *started = true;
        // From here on the save reads the binders, so it stops accepting joiners. The token check
        // leaves _saveNext alone when it belongs to another save.
        if (_saveNextToken == token) {
            _saveNext.reset();
            _saveNextToken = 0;
        }
        co_return co_await _saveOnce();
    });
    _saveTail = mine;
    _saveTailToken = token;
    // With no previous save, or one that had already ended, the body is not waiting for anything
    // and must not be offered as the next save.
    if (previous && !*started) {
        _saveNext = mine;
        _saveNextToken = token;
    }
    bool ok = false;
    try {
        ok = co_await mine;
    } catch (...) {
    }
    // A later request may have put its own save at the tail by now. Clearing that would let the
    // following request start beside it instead of behind it.
    if (_saveTailToken == token) {
        _saveTail.reset();
        _saveTailToken = 0;
    }
    if (_saveNextToken == token) {
        _saveNext.reset();
        _saveNextToken = 0;
    }
    co_return ok;
}

namespace {

struct SaveItem {
    // Shared ownership keeps the binder alive through the awaits, even if it leaves the list
    // during the save.
    std::shared_ptr<Binder> binder;
    QString stem;
    QString file;
};

}  // namespace

// Steps 1 to 4 of a save: stems, the changed binders, gainers before losers. Kept out of the
// coroutine so its frame stays small.
struct BinderStore::SavePlan {
    QString carddata;
    QString folder;
    // The stems of all listed binders in list order, unchanged ones included; writes below holds
    // just those that need a new file, in the order they are written.
    QStringList order;
    std::vector<SaveItem> writes;
    QStringList diskBefore;
};

BinderStore::SavePlan BinderStore::_planSave(const QString &data)
{
    SavePlan plan;
    plan.carddata = data + u"/carddata"_s;
    plan.folder = plan.carddata + u"/binders"_s;
    // The exception reaches _saveOnce, which logs it and reports the save as failed before any
    // file is touched.
    if (!QDir().mkpath(plan.folder))
        throw binders::FileError(u"cannot create "_s + plan.folder);
    const BinderList list = _binders;
    QSet<QString> used;
    for (const auto &b : list) {
        QString stem = b->fileStem ? *b->fileStem : _stemFor(b->id());
        // A binder keeps the stem it was given earlier, and a clash adds underscores: ids "a/b"
        // and "a b" give "a_b" and "a_b_". The result is stored on the binder so that later saves
        // find the same file.
        while (used.contains(stem))
            stem += u'_';
        used.insert(stem);
        plan.order.append(stem);
        b->fileStem = stem;
        const QString head = binders::dumpJson(b->headJson());
        const QString file = plan.folder + u'/' + stem + u".jsonl"_s;
        // Skipping a binder needs all of these at once: rows, values and head as last saved, and
        // the file still there. A binder never saved has no savedHead, and one whose file has
        // vanished is written again.
        const bool unchanged = b->edits() == b->savedEdits && b->valueEdits() == b->savedValueEdits && b->savedHead
            && *b->savedHead == head && QFileInfo::exists(file);
        if (!unchanged)
            plan.writes.push_back({b, stem, file});
    }
    auto &writes = plan.writes;
    const auto indexOf = [&writes](const Binder *b) -> qsizetype {
        for (size_t i = 0; i < writes.size(); ++i) {
            if (writes[i].binder.get() == b)
                return static_cast<qsizetype>(i);
        }
        return -1;
    };
    // Each sweep moves losers behind their gainers, and a move can upset another pair, so sweeps
    // repeat until nothing moves. The limit of one sweep per write ends the loop even if the pairs
    // contradict each other.
    for (size_t sweep = 0; sweep < writes.size(); ++sweep) {
        bool moved = false;
        for (const WriteOrder &w : _gainFirst) {
            const qsizetype g = indexOf(w.gainer.get());
            const qsizetype l = indexOf(w.loser.get());
            // A pair with an unchanged binder has an index of -1 and needs no move. For writes L,
            // X, G the loser is at 0 and the gainer at 2: erasing L leaves X, G, and inserting at
            // 2 gives X, G, L.
            if (g >= 0 && l >= 0 && l < g) {
                SaveItem loser = writes[static_cast<size_t>(l)];
                writes.erase(writes.begin() + l);
                writes.insert(writes.begin() + g, loser);  // g moved down by one: right after the gainer
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // New files first: a binder whose file is new loses nothing on disk.
    std::stable_partition(
        writes.begin(), writes.end(), [this](const SaveItem &item) { return !_diskStems.contains(item.stem); });
    plan.diskBefore = _diskStems;
    return plan;
}

// Steps 6 to 12: dropped files, the order file, spent merges, the old file, the listeners. The file
// steps run on the file worker; the store's own state changes here, between them.
QCoro::Task<void> BinderStore::_finishSave(const SavePlan &plan)
{
    FileLayer &files = FileLayer::current();
    QStringList kept;
    const bool v1Newer = _v1Newer;
    // Walks a copy, because the loop body awaits and _diskStems may change meanwhile.
    for (const QString &d : QStringList(_diskStems)) {
        if (plan.order.contains(d))
            continue;
        const QString file = plan.folder + u'/' + d + u".jsonl"_s;
        if (v1Newer) {
            // Tasks are made before they are awaited (GCC 12 destroys a co_await's temporaries twice).
            // A write of the superseded store a kill left in its ".tmp" is kept aside too. An aside copy
            // of an earlier start is never replaced.
            const auto setAside = [&files](const QString &from, QString *to, QString *error) {
                if (!QFileInfo::exists(from))
                    return false;
                *to = binders::freeAsideName(from + u".superseded"_s);
                return files.rename(from, *to, error);
            };
            // The worker fills in the name it chose and the coroutine reads it after the await, so
            // both share ownership of the string.
            auto tmpTarget = std::make_shared<QString>();
            auto settingTmp = binders::onFileWorker([setAside, tmp = file + u".tmp"_s, tmpTarget](QString *error) {
                return setAside(tmp, tmpTarget.get(), error);
            });
            const FileStepDone tmpAside = co_await std::move(settingTmp);
            if (tmpAside.ok) {
                Diag::log(u"binders: \""_s + d
                    + u"\" is not in the newer binders.json -- its unfinished write is kept aside as "_s
                    + QFileInfo(*tmpTarget).fileName());
            }
            auto target = std::make_shared<QString>();
            auto setting = binders::onFileWorker(
                [setAside, file, target](QString *error) { return setAside(file, target.get(), error); });
            const FileStepDone aside = co_await std::move(setting);
            if (aside.ok) {
                Diag::log(u"binders: \""_s + d + u"\" is not in the newer binders.json -- kept aside as "_s
                    + QFileInfo(*target).fileName());
            }
        } else {
            auto deleting = binders::onFileWorker([&files, file](QString *error) {
                // A leftover ".tmp" may well not exist, so its result is ignored; only the binder
                // file itself decides whether the drop worked.
                files.remove(file + u".tmp"_s, nullptr);
                return files.remove(file, error);
            });
            const FileStepDone gone = co_await std::move(deleting);
            if (!gone.ok)
                kept.append(d);
        }
    }
    _v1Newer = false;
    // A stem whose file could not be deleted stays listed, so the next save finds it outside the
    // order again and retries.
    _diskStems = plan.order + kept;
    _pruneGainFirst();

    nlohmann::ordered_json stems = nlohmann::ordered_json::array();
    for (const QString &s : plan.order)
        stems.push_back(s.toStdString());
    const QByteArray order = binders::dumpJsonBytes(nlohmann::ordered_json {{"version", 2}, {"order", stems}});
    const QString orderFile = plan.folder + u"/order.json"_s;
    auto writing = binders::onFileWorker(
        [&files, orderFile, order](QString *error) { return files.writeWhole(orderFile, order, error); });
    const FileStepDone written = co_await std::move(writing);
    // Throwing here leaves the old binders.json in place and the save listeners uncalled.
    if (!written.ok)
        throw binders::FileError(written.error);

    // Has to follow the update of _diskStems above, since that is what tells whether a merged
    // binder's file is gone.
    _spendFinishedMerges();
    if (const std::optional<QString> target = _oldFileTarget(plan.carddata)) {
        const QString old = plan.carddata + u"/binders.json"_s;
        auto moving = binders::onFileWorker(
            [&files, old, to = *target](QString *error) { return files.rename(old, to, error); });
        const FileStepDone moved = co_await std::move(moving);
        if (!moved.ok)
            throw binders::FileError(moved.error);
    }
    // Set before the listeners run, so one that asks about the last save sees this one.
    _lastSaveOk = true;
    _tellSaved();
}

// Writes one binder of the plan until a write was not overtaken by a store operation; false when it
// waits for its gainer.
QCoro::Task<void> BinderStore::_writeOne(std::shared_ptr<Binder> binder, QString stem, QString file)
{
    // From the copy of the row list until the last row is encoded, the rows must hold still.
    struct Writing {
        Binder &binder;
        explicit Writing(Binder &b)
            : binder(b)
        {
            // The destructor takes the count back on every way out, exceptions included, and the
            // hold lasts across all rounds of the loop below.
            ++binder.rowWritesUnderWay;
        }
        ~Writing() { --binder.rowWritesUnderWay; }
        Q_DISABLE_COPY_MOVE(Writing)
    };
    const Writing holding(*binder);
    for (;;) {
        // The rows are copied first: the write order is asked in the same turn as the counters are read.
        auto copying = binders::rowsInSlices(binder);
        BinderRows rows = co_await std::move(copying);
        // The binder is left unwritten and its saved counters stay as they were, so a later
        // _planSave still sees it as changed. The plan's order alone does not suffice, because a
        // store operation during the save can add a new pair.
        if (_waitsForGainer(*binder, stem))
            co_return;
        const QString head = binders::dumpJson(binder->headJson());
        // Read before the write and stored after it, so edits made meanwhile are not taken as
        // saved. If edits is 5 here and a change raises it to 6 during the write, savedEdits
        // becomes 5 and the next save writes the binder again.
        const qint64 edits = binder->edits();
        const qint64 valueEdits = binder->valueEdits();
        const qint64 ops = binder->storeOps();
        const std::weak_ptr<Binder> weak = binder;
        std::function<bool()> stillWanted = [weak, ops] {
            const auto b = weak.lock();
            return b != nullptr && b->storeOps() == ops;
        };
        auto writing = binders::writeBinderFile(file, head, std::move(rows), std::move(stillWanted), binder->savedFile);
        const binders::BinderFileWrite written = co_await std::move(writing);
        // Many small binders must not hold the window either.
        co_await binders::yieldToLoop();
        // When the file was not replaced, the loop goes round with freshly copied rows, head and
        // counters.
        if (written.replaced) {
            binder->savedFile = written.mark;
            binder->savedEdits = edits;
            binder->savedValueEdits = valueEdits;
            binder->savedHead = head;
            if (!_diskStems.contains(stem))
                _diskStems.append(stem);
            co_return;
        }
    }
}

QCoro::Task<bool> BinderStore::_saveOnce()
{
    QString failure;
    try {
        const std::optional<QString> data = co_await _dataFolder();
        if (!data)
            throw binders::FileError(u"no data folder"_s);
        const SavePlan plan = _planSave(*data);
        // One at a time and in plan order, as gainers must be on disk before their losers. If a
        // later write throws, the binders already written keep their new saved counters and need
        // no rewrite next time.
        for (size_t i = 0; i < plan.writes.size(); ++i)
            co_await _writeOne(plan.writes[i].binder, plan.writes[i].stem, plan.writes[i].file);
        co_await _finishSave(plan);
        co_return true;
    } catch (const std::exception &e) {
        failure = errorOf(e);
    }
    Diag::log(u"binders: save failed: "_s + failure);
    _lastSaveOk = false;
    co_return false;
}

// The old single file once the per-binder files hold its binders: moved to binders.v1.json, or,
// when that is taken, to a name of its own, so a copy put back by hand is never deleted unread.
// None when there is no old file.
std::optional<QString> BinderStore::_oldFileTarget(const QString &carddata)
{
    if (!QFileInfo::exists(carddata + u"/binders.json"_s))
        return std::nullopt;
    QString target = carddata + u"/binders.v1.json"_s;
    if (QFileInfo::exists(target)) {
        // With the clock at 1000 the name is binders.v1.1000.json, and if that is taken too,
        // binders.v1.1000-2.json, then -3 and so on.
        const QString base = carddata + u"/binders.v1."_s + QString::number(Clock::current().nowMs());
        target = base + u".json"_s;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = base + u'-' + QString::number(n) + u".json"_s;
    }
    return target;
}

void BinderStore::_moveOldFileAside(const QString &carddata, bool ignoreErrors)
{
    const std::optional<QString> target = _oldFileTarget(carddata);
    if (!target)
        return;
    QString error;
    // Renames directly on the calling thread, unlike _finishSave, which hands the same move to the
    // file worker. With ignoreErrors a failed rename passes silently and the old file stays where
    // it was.
    if (!FileLayer::current().rename(carddata + u"/binders.json"_s, *target, &error) && !ignoreErrors)
        throw binders::FileError(error);
}

bool BinderStore::_deleteBinderFile(const QString &folder, const QString &stem, QString *error)
{
    const QString file = folder + u'/' + stem + u".jsonl"_s;
    FileLayer::current().remove(file + u".tmp"_s, nullptr);
    return FileLayer::current().remove(file, error);
}

void BinderStore::_spendFinishedMerges()
{
    if (_finishedMerges.isEmpty())
        return;
    // A merge counts as spent when its id is unknown, its binder never got a file, or that file is
    // no longer on disk. If the delete failed, the stem is still in _diskStems and the merge is
    // kept for a later save.
    const auto spent = [this](const QString &id) {
        const auto it = _finishedMerges.constFind(id);
        return it == _finishedMerges.constEnd() || !(*it)->fileStem || !_diskStems.contains(*(*it)->fileStem);
    };
    // Keys are collected first, because removing from the hash inside the loop would invalidate
    // the iterator.
    QStringList gone;
    for (auto it = _finishedMerges.cbegin(); it != _finishedMerges.cend(); ++it) {
        if (spent(it.key()))
            gone.append(it.key());
    }
    for (const auto &b : _binders)
        b->_spendMarkers(spent);
    for (const QString &id : gone)
        _finishedMerges.remove(id);
}

// ---------------------------------------------------------------- write order

void BinderStore::_orderWrites(const std::shared_ptr<Binder> &gainer, const std::shared_ptr<Binder> &loser)
{
    _pruneGainFirst();
    // An earlier record of the same pair is replaced, so the pair carries just the newest stamp.
    std::erase_if(_gainFirst, [&](const WriteOrder &w) { return w.gainer == gainer && w.loser == loser; });
    if (gainer == loser)
        return;
    if (!_writesBefore(loser.get(), gainer.get())) {
        // The stamp is the gainer's edit count now, so the gain must already be counted when this
        // is called. With a stamp of 12, the loser waits while the gainer's savedEdits is 11 and
        // is free once it reaches 12.
        _gainFirst.push_back({gainer, loser, gainer->edits()});
        return;
    }
    // The loser already has to precede the gainer, so this pair would close a loop. The members
    // are the binders on the paths between them: with A before B and B before C, a call with
    // gainer C and loser A finds all three. Both recorded pairs go and the new one is not added;
    // pairs reaching outside the loop stay.
    QSet<const Binder *> members = _reachable(loser.get(), true) & _reachable(gainer.get(), false);
    members.insert(gainer.get());
    members.insert(loser.get());
    std::erase_if(_gainFirst,
        [&](const WriteOrder &w) { return members.contains(w.gainer.get()) && members.contains(w.loser.get()); });
    Diag::log(u"binders: a write-order loop over "_s + QString::number(members.size())
        + u" binders could not be waited out; they are written in list order"_s);
}

QSet<const Binder *> BinderStore::_reachable(const Binder *start, bool forward) const
{
    // Follows the pairs from gainer to loser, or backwards when forward is false. The start is in
    // the result only if a loop leads back to it, and the seen check ends the walk in that case
    // too.
    QSet<const Binder *> seen;
    std::vector<const Binder *> stack {start};
    while (!stack.empty()) {
        const Binder *at = stack.back();
        stack.pop_back();
        for (const WriteOrder &w : _gainFirst) {
            const Binder *from = forward ? w.gainer.get() : w.loser.get();
            const Binder *to = forward ? w.loser.get() : w.gainer.get();
            if (from == at && !seen.contains(to)) {
                seen.insert(to);
                stack.push_back(to);
            }
        }
    }
    return seen;
}

bool BinderStore::_writesBefore(const Binder *a, const Binder *b) const
{
    return _reachable(a, true).contains(b);
}

void BinderStore::_pruneGainFirst()
{
    const auto inList = [this](const std::shared_ptr<Binder> &b) {
        return std::find(_binders.begin(), _binders.end(), b) != _binders.end();
    };
    // A pair is done once the gainer's file holds the gain, and pointless once either binder has
    // left the list.
    std::erase_if(_gainFirst,
        [&](const WriteOrder &w) { return !inList(w.gainer) || !inList(w.loser) || w.gainer->savedEdits >= w.stamp; });
}

bool BinderStore::_waitsForGainer(const Binder &binder, const QString &stem) const
{
    // A binder without a file has no rows on disk to lose, so it can be written at any time.
    if (!_diskStems.contains(stem))
        return false;
    return std::any_of(_gainFirst.begin(), _gainFirst.end(), [&](const WriteOrder &w) {
        // A gainer that has left the list will not be written by a save, so waiting for it would
        // hold the loser back for good.
        return w.loser.get() == &binder && std::find(_binders.begin(), _binders.end(), w.gainer) != _binders.end()
            && w.gainer->savedEdits < w.stamp;
    });
}

}  // namespace tandrel
