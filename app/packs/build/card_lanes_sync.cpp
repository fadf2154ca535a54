// The lane sync: which lanes this computer wants, the serial task queue, the walk from the local copy
// to the index's newest version through deltas (a bundle only when they cannot bring it there), the
// refusals of the day, the bundle gate and its Wi-Fi watch, the removal of lanes no longer wanted,
// and the check ledger of the lanes.
#include "app/market/lanes/card_lanes.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_pack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Days a lane the index stops offering keeps its copy.
constexpr qint64 kLaneMissingDays = 7;

// The pack lanes: the packs of the row-id prefixes.
const QStringList &syncPackLanes()
{
    // Built once and handed out by reference. Magic is left out on purpose: wantedLanes decides it
    // by its own checks, and syncLanesToKeep adds it by name.
    static const QStringList lanes {u"pokemon"_s, u"pokemonjp"_s, u"yugioh"_s, u"onepiece"_s, u"lorcana"_s, u"fab"_s,
        u"gundam"_s, u"riftbound"_s, u"dbzmasters"_s, u"fusionworld"_s};
    return lanes;
}

bool isLaneOfThePrefixTable(const QString &id)
{
    // The pack list does not hold "mtg", so it is tested separately; installed() uses this to
    // ignore games that have no lane.
    return id == u"mtg"_s || syncPackLanes().contains(id);
}

// The state shared by the static methods below, held in one instance by laneSync(). _resetSync has
// to put back each field, so a new field needs a line there too.
struct LaneSyncState {
    bool started = false;
    // Keeps a second start() from connecting to the removals signal again, which would queue two
    // prunes per removal.
    bool listening = false;
    QMetaObject::Connection removals;
    CardLanes::Question question;
    // Completion of the task queued last. _enqueue makes the next task wait for it and then puts
    // that task's own completion here.
    Completion<Done> taskTail;
    // Lanes whose bundle was held back by the "wifi" choice. They gather here until the watch
    // reports Wi-Fi and syncs them together.
    QSet<QString> waitingForWifi;
    // The cancel of the one Wi-Fi watch; set while it runs.
    std::shared_ptr<std::function<void()>> wifiWatch;
    // Empty until ledger() is first called, and again after _resetSync.
    std::unique_ptr<CheckLedger> ledger;
    // Stale marks per lane, so a delta that lands after one does not bring the state back.
    QHash<QString, quint64> staleMarks;

    // The tail starts resolved, otherwise the first task queued would wait forever for a
    // predecessor that does not exist.
    LaneSyncState() { taskTail.resolve(Done {}); }
};

LaneSyncState &laneSync()
{
    static LaneSyncState held;
    return held;
}

GamePacks &lanePacks()
{
    // A store set in CardLanes::gamePacks takes precedence over the shared instance; going through
    // here keeps start, wantedLanes and _prune on the same packs.
    return CardLanes::gamePacks ? *CardLanes::gamePacks : GamePacks::instance();
}

BinderStore &laneBinderStore()
{
    return CardFiles::binderStore ? *CardFiles::binderStore : BinderStore::instance();
}

QString syncLaneFolder(const QString &folder, const QString &lane)
{
    return folder + u'/' + lane;
}

std::optional<qint64> syncIntegerNote(const std::optional<Json> &value)
{
    // A missing note and one that _int64 cannot read both come back empty, so _offersNone treats a
    // malformed day as no day at all.
    return value ? card_lanes::_int64(*value) : std::nullopt;
}

// The "error" of a worker result, or `fallback`.
QString syncWorkerError(const Json &result, const char *fallback)
{
    // The shape is checked step by step because the result may be something other than an object,
    // or carry an "error" that is no string.
    if (result.is_object()) {
        const auto error = result.find("error");
        if (error != result.end() && error->is_string()) {
            return QString::fromStdString(error->get<std::string>());
        }
    }
    return QString::fromUtf8(fallback);
}

// The lanes a prune keeps: the packs loaded, the packs found on disk (companion packs with them) and Magic.
QSet<QString> syncLanesToKeep(const GamePacks &packs)
{
    // Magic is in the set from the start, so _prune never removes its lane, whatever the packs
    // say.
    QSet<QString> keep {u"mtg"_s};
    for (auto it = packs.packs.cbegin(); it != packs.packs.cend(); ++it) {
        keep.insert(it.key());
    }
    // Wider than wantedLanes: a pack that is on disk but not loaded keeps its lane here, though
    // syncWanted does not bring that lane up to date.
    keep.unite(packs.installed);
    return keep;
}

}  // namespace

namespace card_lanes {

void _resetSync()
{
    LaneSyncState &s = laneSync();
    // Both the pointer and the function are tested: the function is still empty while _waitForWifi
    // is subscribing, and calling an empty std::function throws.
    if (s.wifiWatch && *s.wifiWatch) {
        (*s.wifiWatch)();
    }
    s.wifiWatch.reset();
    QObject::disconnect(s.removals);
    s.listening = false;
    s.started = false;
    s.question = {};
    s.waitingForWifi.clear();
    s.ledger.reset();
    s.staleMarks.clear();
    // A fresh resolved tail cuts the queue: tasks added from now on do not wait for those queued
    // before the reset.
    s.taskTail = Completion<Done>();
    s.taskTail.resolve(Done {});
}

void _noteStale(const QString &lane)
{
    // A lane not yet in the hash starts at zero. _applyDelta reads this count before its download
    // and again after the worker; a difference makes it drop the lane's state.
    ++laneSync().staleMarks[lane];
}

}  // namespace card_lanes

// --- what the shell and the pack installer call ---

void CardLanes::start()
{
    LaneSyncState &s = laneSync();
    s.started = true;
    if (!fetch) {
        // A program without it would keep no lane and never say why.
        Diag::log(u"card lanes: not wired: the download step; no lane is downloaded"_s);
    }
    // start() may be called again; the connection is made once, while the load of the saved files
    // below runs on each call.
    if (!s.listening) {
        s.listening = true;
        // For the life of the process: a pack removal makes the lanes drop the copies no longer wanted.
        GamePacks &packs = lanePacks();
        // The prune goes through the queue instead of running in the signal, so it cannot delete a
        // lane folder in the middle of a sync. With packs as the context object, the connection
        // ends when that object does.
        s.removals = QObject::connect(&packs, &GamePacks::removalsChanged, &packs, [](qint64) {
            _enqueue([]() -> QCoro::Task<void> {
                _prune();
                co_return;
            });
        });
    }
    []() -> Detached {
        QCoro::Task<void> loading = CardFiles::instance().loadSaved();
        co_await loading;
    }();
}

void CardLanes::askNetwork(Question question)
{
    // _mayDownloadBig asks this when no network choice is saved. With an empty question the big
    // downloads go ahead unasked.
    laneSync().question = std::move(question);
}
bool CardLanes::started()
{
    return laneSync().started;
}
bool CardLanes::hasQuestion()
{
    return static_cast<bool>(laneSync().question);
}
QSet<QString> &CardLanes::waitingForWifi()
{
    // A reference to the live set, not a copy: _sync inserts into it through this call.
    return laneSync().waitingForWifi;
}
bool CardLanes::_watchingWifi()
{
    return static_cast<bool>(laneSync().wifiWatch);
}

CheckLedger &CardLanes::ledger()
{
    // Made on first use. The folder is handed over as a function that throws TaskError when there
    // is none, so code using the ledger has to expect that exception.
    LaneSyncState &s = laneSync();
    if (!s.ledger) {
        s.ledger = std::make_unique<CheckLedger>(
            [] {
                const std::optional<QString> folder = _dir(true);
                if (!folder) {
                    throw TaskError(u"no data folder"_s);
                }
                return *folder;
            },
            u"cardfiles"_s);
    }
    return *s.ledger;
}

void CardLanes::_forgetInLedger(const QString &lane)
{
    // Turns a ledger failure, such as the missing data folder above, into a log line, so the
    // caller goes on.
    try {
        ledger().forget(lane);
    } catch (...) {
        Diag::log(u"card lanes: "_s + lane + u": "_s + errorText(std::current_exception()));
    }
}

Completion<Done> CardLanes::_enqueue(std::function<QCoro::Task<void>()> task)
{
    // Chains tasks so that one runs at a time, in the order queued: with A then B, B's previous is
    // A's completion. A task must not await a completion it gets from _enqueue itself, since that
    // one waits for the running task to end. For this reason the tasks call _sync and not sync().
    LaneSyncState &s = laneSync();
    const Completion<Done> previous = s.taskTail;
    Completion<Done> mine;
    s.taskTail = mine;
    // Everything is passed as a parameter and not captured: parameters are copied into the
    // coroutine frame, while the captures would die with this temporary lambda at the first
    // suspension.
    [](Completion<Done> previous, Completion<Done> mine, std::function<QCoro::Task<void>()> task) -> Detached {
        co_await previous.settled();
        try {
            // The function stays in this frame while its coroutine runs, which keeps captures such
            // as the game or the list of lanes alive across its awaits.
            QCoro::Task<void> running = task();
            co_await std::move(running);
        } catch (...) {
            Diag::log(u"card lanes: "_s + errorText(std::current_exception()));
        }
        // Reached after a failed task as well, because the catch swallows the exception. Without
        // it one failure would block each later task.
        mine.resolve(Done {});
    }(previous, mine, std::move(task));
    return mine;
}

Completion<Done> CardLanes::syncWanted()
{
    return _enqueue([]() -> QCoro::Task<void> {
        // Copies no longer wanted go first. Both this and the list of wanted lanes are worked out
        // when the task's turn comes, so they see what earlier tasks changed.
        _prune();
        QCoro::Task<QStringList> wanting = wantedLanes();
        const QStringList lanes = co_await std::move(wanting);
        QCoro::Task<void> syncing = _sync(lanes);
        co_await std::move(syncing);
    });
}

Completion<Done> CardLanes::installed(const QString &game)
{
    return _enqueue([game]() -> QCoro::Task<void> {
        if (!isLaneOfThePrefixTable(game) || !_dir(true)) {
            co_return;
        }
        // Drops what the ledger holds for this game before the sync, so that the new install
        // starts with no earlier record.
        ledger().forget(game);
        QCoro::Task<void> syncing = _sync({game});
        co_await std::move(syncing);
    });
}

Completion<Done> CardLanes::sync(QStringList lanes)
{
    // The list is captured by value because the task may run long after the caller has returned.
    return _enqueue([lanes]() -> QCoro::Task<void> {
        QCoro::Task<void> syncing = _sync(lanes);
        co_await std::move(syncing);
    });
}

QCoro::Task<QStringList> CardLanes::wantedLanes()
{
    QStringList lanes;
    const GamePacks &packs = lanePacks();
    // Packs outside the prefix table, for example companion packs, are loaded but have no lane, so
    // they are passed over.
    for (auto it = packs.packs.cbegin(); it != packs.packs.cend(); ++it) {
        if (syncPackLanes().contains(it.key())) {
            lanes.append(it.key());
        }
    }
    MagicPack &magic = MagicPack::instance();
    // Either flag settles it. Otherwise magicInUseOnDisk decides, and it is told whether a binder
    // of the game "mtg" exists.
    bool magicWanted = magic.preinstalled || magic.onDisk;
    if (!magicWanted) {
        const BinderList &shelf = laneBinderStore().binders();
        const bool magicBinder = std::any_of(
            shelf.begin(), shelf.end(), [](const std::shared_ptr<Binder> &b) { return b->game() == u"mtg"_s; });
        QCoro::Task<bool> inUse = magic.magicInUseOnDisk(magicBinder);
        magicWanted = co_await std::move(inUse);
    }
    if (magicWanted) {
        lanes.append(u"mtg"_s);
    }
    // Packs come in the order of their container and Magic last; sorting gives the sync a fixed
    // order.
    lanes.sort();
    lanes.removeDuplicates();
    co_return lanes;
}

// --- the sync of a list of lanes ---

QCoro::Task<void> CardLanes::_sync(QStringList lanes)
{
    // An empty list ends before the folder, the saved files or the index are touched.
    if (lanes.isEmpty()) {
        co_return;
    }
    const std::optional<QString> folder = _dir(true);
    if (!folder) {
        co_return;
    }
    _sweep(*folder);
    // The saved files are loaded before the index is compared, since _needsBundle and _syncLane
    // decide from states().
    QCoro::Task<std::optional<QByteArray>> loading = load();
    co_await std::move(loading);
    QStringList due;
    for (const QString &lane : lanes) {
        // A lane given twice is taken once: fab, fab, lorcana becomes fab, lorcana.
        if (card_lanes::_isLaneName(lane) && CheckLedger::due() && !due.contains(lane)) {
            due.append(lane);
        }
    }
    if (due.isEmpty()) {
        co_return;
    }
    QCoro::Task<std::optional<CardFileIndex>> asking = CardFiles::instance().freshIndex();
    const std::optional<CardFileIndex> index = co_await std::move(asking);
    // Without an index nothing can be compared, so each due lane is noted as offline and its copy
    // stays as it is.
    if (!index) {
        for (const QString &lane : due) {
            ledger().trouble(lane, CheckTrouble::offline);
        }
        co_return;
    }

    // The gate: the bundles this sync knows it needs wait for the user's network choice.
    if (index->format <= 1) {
        // Counts just the needs visible beforehand. A rebuild that _syncLane decides on later,
        // after a gap or a broken delta, does not pass this question.
        QStringList big;
        qint64 total = 0;
        for (const QString &lane : due) {
            const CardFileLane *entry = index->lane(lane);
            if (entry && entry->bundle && _needsBundle(lane, *entry)) {
                big.append(lane);
                // A negative size counts as zero and cannot shrink the sum: 100, -1 and 50 give
                // 150.
                total += std::max<qint64>(entry->bundle->bytes, 0);
            }
        }
        if (!big.isEmpty()) {
            // One question for the sum of all bundles, not one per lane.
            QCoro::Task<bool> asked = _mayDownloadBig(total);
            if (!co_await std::move(asked)) {
                for (const QString &lane : big) {
                    // Just the lanes that need a bundle are held back; those that deltas can bring
                    // forward remain in due and go on below.
                    due.removeAll(lane);
                    ledger().trouble(lane, CheckTrouble::offline);
                }
                Diag::log(u"card lanes: "_s + big.join(u", "_s) + u" wait for Wi-Fi ("_s + QString::number(total)
                    + u" bytes)"_s);
                // Read again because _mayDownloadBig may have saved a choice a moment ago. If the
                // question was left unanswered nothing is saved, so no watch starts and a later
                // sync asks again.
                if (netChoice() == u"wifi"_s) {
                    for (const QString &lane : big) {
                        // The set is filled before the watch starts: Wi-Fi may be reported during
                        // the subscription, and the callback takes whatever is in the set then.
                        waitingForWifi().insert(lane);
                    }
                    _waitForWifi();
                }
                if (due.isEmpty()) {
                    co_return;
                }
            }
        }
    }

    // Together these decide whether the index is kept: touched means a lane with a bundle was
    // tried, failed that one of the due lanes did not finish.
    bool touched = false;
    bool failed = false;
    QStringList synced;
    for (const QString &lane : due) {
        const CardFileLane *found = index->lane(lane);
        std::optional<QString> error;
        try {
            // An index format above 1 is handled like a lane without a bundle: the copy ages in
            // _offersNone, and the ledger is still stamped because the check itself was completed.
            if (index->format > 1 || !found || !found->bundle) {
                _offersNone(*folder, lane, *index);
                ledger().stamp(lane, index->asof);
                continue;
            }
            const CardFileLane entry = *found;
            // The lane is offered, so a count of missing days begun earlier ends here; a later gap
            // starts again from its own first day.
            _setNote(*folder, lane, u"missing"_s, std::nullopt);
            touched = true;
            QCoro::Task<bool> syncing = _syncLane(*folder, lane, entry);
            const bool reached = co_await std::move(syncing);
            if (reached) {
                ledger().stamp(lane, index->asof);
                synced.append(lane);
            } else {
                // False is the quiet way of not arriving, with the reason logged further down.
                // Exceptions end in the same ledger trouble through the error below.
                ledger().trouble(lane, CheckTrouble::unfinished);
                failed = true;
            }
        } catch (...) {
            error = errorText(std::current_exception());
        }
        if (error) {
            Diag::log(u"card lanes: "_s + lane + u": "_s + *error);
            ledger().trouble(lane, CheckTrouble::unfinished);
            failed = true;
        }
    }
    // If fab arrives and lorcana fails, the index is not kept. A sync in which no lane had a
    // bundle does not keep it either.
    if (touched && !failed) {
        QCoro::Task<void> keeping = CardFiles::instance().keepIndex(*index);
        co_await std::move(keeping);
    }
    // Runs just for lanes that reached the newest version. A failure here is logged and leaves the
    // lane's ledger stamp alone, since the lane files are already in.
    for (const QString &lane : synced) {
        std::optional<QString> error;
        try {
            QCoro::Task<int> repricing = CardFiles::instance().recaptureFromLane(lane, *index);
            co_await std::move(repricing);
        } catch (...) {
            error = errorText(std::current_exception());
        }
        if (error) {
            Diag::log(u"card lanes: "_s + lane + u": kind prices not re-captured: "_s + *error);
        }
    }
}

bool CardLanes::_needsBundle(const QString &lane, const CardFileLane &entry)
{
    // No state, or a state built on another bundle, cannot be continued with these deltas.
    const auto found = states().find(lane);
    if (found == states().end() || !entry.bundle || found->second.bundle != entry.bundle->version) {
        return true;
    }
    const CardLaneState &state = found->second;
    if (state.version == entry.bundle->version) {
        return false;
    }
    // The held version must be a point on the chain. With bundle 10 and deltas 11 and 12, a copy
    // at 10, 11 or 12 needs no bundle, while one at 13 does.
    return std::none_of(entry.deltas.begin(), entry.deltas.end(),
        [&state](const CardFileDelta &d) { return d.version == state.version; });
}

QCoro::Task<bool> CardLanes::_syncLane(QString folder, QString lane, CardFileLane entry)
{
    // Brings one lane to the newest version and tells whether it got there. The entry must have a
    // bundle, which _sync has checked, because a rebuild dereferences it.
    const qint64 target = entry.latestVersion();
    std::optional<CardLaneState> state;
    if (const auto found = states().find(lane); found != states().end()) {
        state = found->second;
    }
    bool rebuilt = false;
    // Also true when there is no state, so by the time the deltas are walked state always holds a
    // value.
    bool rebuild = _needsBundle(lane, entry);
    for (;;) {
        if (rebuild) {
            // One rebuild per call. If the deltas fail again on top of the fresh bundle the call
            // gives up, where it would otherwise loop and download without end.
            if (rebuilt) {
                co_return false;
            }
            QCoro::Task<std::optional<CardLaneState>> building = _rebuild(folder, lane, *entry.bundle);
            state = co_await std::move(building);
            if (!state) {
                co_return false;
            }
            rebuilt = true;
            rebuild = false;
        }
        for (const CardFileDelta &delta : entry.deltas) {
            // Already contained in the copy. Holding 11 with deltas 11 and 12, the first is
            // skipped and the second applied.
            if (delta.version <= state->version) {
                continue;
            }
            // A delta fits exactly one version. Holding 10 when the next delta is 12 with prev 11
            // means a step is absent, so the lane starts over from its bundle.
            if (delta.prev != state->version) {
                Diag::log(u"card lanes: "_s + lane + u" delta "_s + QString::number(delta.version) + u" follows "_s
                    + QString::number(delta.prev) + u", this computer holds "_s + QString::number(state->version));
                rebuild = true;
                break;
            }
            std::optional<QString> broken;
            std::optional<CardLaneState> next;
            try {
                QCoro::Task<std::optional<CardLaneState>> applying = _applyDelta(folder, lane, delta);
                next = co_await std::move(applying);
            } catch (const CardLaneBroken &e) {
                broken = e.message();
            }
            if (broken) {
                Diag::log(u"card lanes: "_s + *broken + u"; building "_s + lane + u" again from its bundle"_s);
                rebuild = true;
                break;
            }
            // Not taken, but the copy is not broken either: no rebuild, and the deltas applied so
            // far stay, so the next sync can continue from there.
            if (!next) {
                co_return false;
            }
            // Moves the held version on, which the prev check of the following delta relies on.
            state = next;
        }
        if (!rebuild) {
            // The walk may end without a gap and still fall short, when the deltas do not lead up
            // to the target; that counts as not reached.
            co_return state->version == target;
        }
    }
}

QCoro::Task<std::optional<CardLaneState>> CardLanes::_rebuild(QString folder, QString lane, CardFileBundle bundle)
{
    const QString version = QString::number(bundle.version);
    // A refusal is remembered per bundle version and day, so a bundle that failed is not
    // downloaded over and over on the same day.
    const std::optional<Json> refused = _noteOf(_readNotes(folder), lane, u"refused"_s);
    if (refused && refused->is_object()) {
        const auto noted = refused->find("bundle");
        const auto day = refused->find("day");
        const std::optional<qint64> notedBundle = noted != refused->end() ? card_lanes::_int64(*noted) : std::nullopt;
        const std::optional<qint64> notedDay = day != refused->end() ? card_lanes::_int64(*day) : std::nullopt;
        // With bundle 10 refused on day 100, version 10 is skipped on day 100 and tried again on
        // day 101, while version 11 is tried at once. A note dated later than today, after the
        // clock went back, also still counts.
        if (notedBundle == bundle.version && notedDay && *notedDay >= _today()) {
            const auto why = refused->find("why");
            const QString reason = why != refused->end() && why->is_string()
                ? QString::fromStdString(why->get<std::string>())
                : QString();
            Diag::log(u"card lanes: "_s + lane + u" bundle "_s + version + u" was not taken today ("_s + reason
                + u"); asked again tomorrow"_s);
            co_return std::nullopt;
        }
    }
    std::optional<QString> file;
    std::optional<QString> notTaken;
    try {
        QCoro::Task<std::optional<QString>> downloading
            = _download(folder, lane, u"bundle"_s, bundle.path, bundle.bytes);
        file = co_await std::move(downloading);
    } catch (const NotTaken &e) {
        // NotTaken leads to a refusal for the day. An empty result without the exception leaves no
        // note, so the next sync may try the download again.
        notTaken = e.message();
    }
    if (notTaken) {
        _refuse(folder, lane, bundle, *notTaken);
        co_return std::nullopt;
    }
    if (!file) {
        co_return std::nullopt;
    }
    // Marked busy for the whole ingest; unlike a delta, a bundle does not leave the lane readable
    // meanwhile.
    busy().insert(lane);
    const QString path = *file;
    // Runs on each way out, exceptions included. The busy mark goes before laneChanged, so whoever
    // reacts to the change finds the lane free again.
    const auto cleanUp = qScopeGuard([lane, path] {
        busy().remove(lane);
        CardFiles::instance().laneChanged(lane);
        QFile::remove(path);
    });
    const qint64 size = QFileInfo(path).size();
    const QString into = syncLaneFolder(folder, lane);
    QCoro::Task<Json> ingesting = card_lanes::_ingestOff(path, into, lane, bundle.version);
    const Json result = co_await std::move(ingesting);
    // Read back from the folder before the result is judged, so that after a failed ingest too the
    // state in memory is what the disk holds.
    _setState(lane, readCardLaneState(into));
    // The object test has to come first, because value() throws on any other kind of JSON.
    if (!result.is_object() || result.value("ok", false) != true) {
        _refuse(folder, lane, bundle, syncWorkerError(result, "the bundle was not taken"));
        co_return std::nullopt;
    }
    const auto found = states().find(lane);
    if (found == states().end()) {
        _refuse(folder, lane, bundle, u"the lane has no state after its ingest"_s);
        co_return std::nullopt;
    }
    // The bundle is in, so an older refusal must not stop a later rebuild from it.
    _setNote(folder, lane, u"refused"_s, std::nullopt);
    const CardLaneState state = found->second;
    Diag::log(u"card lanes: "_s + lane + u" bundle "_s + version + u" in, "_s + QString::number(size) + u" bytes, "_s
        + QString::number(state.shards) + u" shards, "_s + QString::number(result.value("keys", qint64(0)))
        + u" keys, through day "_s + QString::number(state.day));
    co_return state;
}

void CardLanes::_refuse(const QString &folder, const QString &lane, const CardFileBundle &bundle, const QString &reason)
{
    Diag::log(u"card lanes: "_s + lane + u" bundle "_s + QString::number(bundle.version) + u" not taken: "_s + reason);
    Json note = Json::object();
    // _rebuild compares these two fields; the reason is just for its log line and is cut to 160
    // characters.
    note["bundle"] = bundle.version;
    note["day"] = _today();
    note["why"] = reason.left(160).toStdString();
    _setNote(folder, lane, u"refused"_s, note);
}

QCoro::Task<std::optional<CardLaneState>> CardLanes::_applyDelta(QString folder, QString lane, CardFileDelta delta)
{
    const QString prefix = u"card lanes: "_s + lane + u" delta "_s + QString::number(delta.version);
    // Taken before the download, so a mark set at any point up to the worker's end is noticed: 2
    // now and 3 afterwards means the lane went bad meanwhile.
    const quint64 marks = laneSync().staleMarks.value(lane);
    std::optional<QString> file;
    std::optional<QString> notTaken;
    try {
        QCoro::Task<std::optional<QString>> downloading = _download(folder, lane, u"delta"_s, delta.path, delta.bytes);
        file = co_await std::move(downloading);
    } catch (const NotTaken &e) {
        notTaken = e.message();
    }
    if (notTaken) {
        // Logged without a refusal note, unlike a bundle, so the same delta may be asked for at
        // the next sync.
        Diag::log(prefix + u" not taken: "_s + *notTaken);
        co_return std::nullopt;
    }
    if (!file) {
        co_return std::nullopt;
    }
    const QString path = *file;
    // There is no busy mark to clear here, since the lane is read while the delta goes in.
    const auto cleanUp = qScopeGuard([lane, path] {
        CardFiles::instance().laneChanged(lane);
        QFile::remove(path);
    });
    const QString into = syncLaneFolder(folder, lane);
    // The lane stays readable: each shard is replaced whole.
    QCoro::Task<Json> applying = card_lanes::_deltaOff(path, into, lane, delta.prev, delta.version);
    const Json result = co_await std::move(applying);
    if (laneSync().staleMarks.value(lane) != marks) {
        // A reader found a bad file meanwhile: the copy waits for its bundle at the next sync.
        states().erase(lane);
        // The file goes along with the state in memory; left in place, the next read of the folder
        // would bring back a version for a copy known to be bad.
        QFile::remove(into + u"/state.json"_s);
        Diag::log(prefix + u" not taken: the lane has a bad file"_s);
        co_return std::nullopt;
    }
    // Must come after the check of the marks, or it would restore the state that was just dropped.
    _setState(lane, readCardLaneState(into));
    if (!result.is_object() || result.value("ok", false) != true) {
        const QString error = syncWorkerError(result, "the delta was not taken");
        // A broken copy is reported by exception, which makes _syncLane rebuild from the bundle.
        // Other failures return empty, and the lane stays as it is.
        if (result.is_object() && result.value("broken", false) == true) {
            throw CardLaneBroken(error);
        }
        Diag::log(prefix + u" not taken: "_s + error);
        co_return std::nullopt;
    }
    const auto found = states().find(lane);
    if (found == states().end()) {
        Diag::log(prefix + u" not taken: the lane has no state after it"_s);
        co_return std::nullopt;
    }
    // A copy: the task's promise moves from what it is handed.
    const CardLaneState state = found->second;
    Diag::log(prefix + u" in, "_s + QString::number(result.value("shards", qint64(0))) + u" shards, "_s
        + QString::number(result.value("keys", qint64(0))) + u" keys, through day "_s + QString::number(state.day));
    co_return state;
}

// --- lanes not offered, removed or no longer wanted ---

void CardLanes::_offersNone(const QString &folder, const QString &lane, const CardFileIndex &index)
{
    // Nothing is kept for this lane, neither state nor folder, so there is nothing to count days
    // for and an old note is cleared.
    if (!states().count(lane) && !QFileInfo(syncLaneFolder(folder, lane)).isDir()) {
        _setNote(folder, lane, u"missing"_s, std::nullopt);
        return;
    }
    const std::optional<qint64> since = syncIntegerNote(_noteOf(_readNotes(folder), lane, u"missing"_s));
    const qint64 today = _today();
    // The first day without an offer is written down; later calls leave it unchanged and measure
    // from it.
    if (!since) {
        Diag::log(u"card lanes: index "_s + QString::number(index.version) + u" offers "_s + lane
            + u" no bundle this build reads; the copy here is kept "_s + QString::number(kLaneMissingDays)
            + u" days, unread"_s);
        _setNote(folder, lane, u"missing"_s, Json(today));
        return;
    }
    // Noted on day 100, the copy is still kept on day 106 and goes on day 107.
    if (today - *since >= kLaneMissingDays) {
        Diag::log(u"card lanes: "_s + lane + u" offered no bundle since day "_s + QString::number(*since)
            + u"; its copy goes"_s);
        _removeLane(folder, lane);
    }
}

void CardLanes::_removeLane(const QString &folder, const QString &lane)
{
    namespace fs = std::filesystem;
    // Tested before a path is made from the name, because remove_all below deletes the whole tree
    // under that path.
    if (!card_lanes::_isLaneName(lane)) {
        return;
    }
    busy().insert(lane);
    try {
        // The state goes before the files, so it does not describe a folder that is half deleted.
        states().erase(lane);
        const fs::path path(syncLaneFolder(folder, lane).toStdString());
        qint64 bytes = 0;
        // symlink_status does not follow a link, so a link standing where the lane folder should
        // be is not taken for a directory and its target is left alone.
        if (fs::is_directory(fs::symlink_status(path))) {
            for (const auto &entry : fs::recursive_directory_iterator(path)) {
                if (entry.is_regular_file() && !entry.is_symlink()) {
                    bytes += static_cast<qint64>(entry.file_size());
                }
            }
            fs::remove_all(path);
        }
        ledger().forget(lane);
        // Comes after the delete: if that throws, the missing day survives and the next
        // _offersNone tries again.
        _setNote(folder, lane, u"missing"_s, std::nullopt);
        Diag::log(u"card lanes: "_s + lane + u" removed ("_s + QString::number(bytes) + u" bytes freed)"_s);
    } catch (...) {
        Diag::log(u"card lanes: "_s + lane + u" remove failed: "_s + errorText(std::current_exception()));
    }
    // Outside the try, so a failed removal also frees the lane and announces the change.
    busy().remove(lane);
    CardFiles::instance().laneChanged(lane);
}

void CardLanes::_prune()
{
    const GamePacks &packs = lanePacks();
    // Before the installed games finished loading every pack lane would look unwanted.
    if (!packs.loadStarted() || !packs.loaded) {
        return;
    }
    const std::optional<QString> folder = _dir(false);
    if (!folder) {
        return;
    }
    const QSet<QString> keep = syncLanesToKeep(packs);
    // Goes by the folders found on disk, so lanes left from games removed earlier are found even
    // if no state was loaded for them.
    for (const QString &lane : _lanesOnDisk(*folder)) {
        if (!keep.contains(lane)) {
            _removeLane(*folder, lane);
        }
    }
}

// --- the bundle gate and the Wi-Fi watch ---

QCoro::Task<bool> CardLanes::_mayDownloadBig(qint64 total)
{
    std::optional<QString> choice = netChoice();
    if (!choice) {
        // A copy, so the function stays alive across the await even if askNetwork replaces the
        // stored one while the user is deciding.
        const Question question = laneSync().question;
        if (!question) {
            co_return true;
        }
        QCoro::Task<std::optional<bool>> asking = question(total);
        const std::optional<bool> answer = co_await std::move(asking);
        // No answer means no download this time, and nothing is saved.
        if (!answer) {
            co_return false;
        }
        // True from the question means wait for Wi-Fi, false means any network will do. The choice
        // is saved, so later syncs do not ask.
        choice = *answer ? u"wifi"_s : u"any"_s;
        setNetChoice(*choice);
    }
    if (*choice == u"any"_s) {
        co_return true;
    }
    // Any saved choice other than "any" ends here and depends on the connection at this moment;
    // onWifi, when set, replaces the platform's answer.
    co_return onWifi ? onWifi() : _onWifiNow();
}

void CardLanes::_waitForWifi()
{
    LaneSyncState &s = laneSync();
    // One watch serves all waiting lanes; those added later are in the shared set and are taken
    // when it fires.
    if (s.wifiWatch) {
        return;
    }
    // The pointer is also the identity of this watch: callbacks compare it with the one stored, so
    // a late call from an ended watch does nothing.
    auto watch = std::make_shared<std::function<void()>>();
    s.wifiWatch = watch;
    // Ends this watch (when it is still the one) and drops it.
    auto end = [watch] {
        if (laneSync().wifiWatch != watch) {
            return false;
        }
        // Released before the cancel is called, so a callback that arrives during the cancel sees
        // that the watch is over. The function is moved to a local and is not destroyed while it
        // runs.
        laneSync().wifiWatch.reset();
        if (*watch) {
            const std::function<void()> cancel = std::move(*watch);
            *watch = {};
            cancel();
        }
        return true;
    };
    auto next = [end](bool onWifiNow) {
        // Reports of no Wi-Fi leave the watch running, because end() is not evaluated for them.
        if (!onWifiNow || !end()) {
            return;
        }
        // Copied before the set is cleared. The lanes then take the normal way through the queue,
        // where the gate is checked again, so if Wi-Fi is gone by then they wait once more.
        QStringList lanes(laneSync().waitingForWifi.begin(), laneSync().waitingForWifi.end());
        lanes.sort();
        laneSync().waitingForWifi.clear();
        sync(lanes);
    };
    // The lanes stay in the waiting set, and since no watch is stored any more, the next sync held
    // back by the gate can start a new one.
    auto failed = [end](const QString &error) {
        if (end()) {
            Diag::log(u"card lanes: cannot watch for Wi-Fi: "_s + error);
        }
    };
    try {
        const WifiChanges changes = wifiChanges ? wifiChanges : _platformWifiChanges();
        std::function<void()> cancel = changes(next, failed);
        // Tells whether the watch survived its own subscription. If so the cancel is stored for
        // end() and _resetSync.
        if (s.wifiWatch == watch) {
            *watch = std::move(cancel);
        } else if (cancel) {
            // Wi-Fi was reported while subscribing: the watch is over already.
            cancel();
        }
    } catch (...) {
        // A subscription that throws takes the same path as one that reports an error, so the
        // watch does not stay marked as running.
        failed(errorText(std::current_exception()));
    }
}

}  // namespace tandrel
