// The per-card price-file lanes kept on disk under carddata/cardfiles: each wanted game's card files as
// a lane folder of gzip shards with its state, built from a bundle and brought forward by deltas; the
// lane notes, the network choice and the kept copy of the card-file index; and what the card-file
// reader asks of them (the kept index, a lane on disk and its shards).
#pragma once

#include "app/market/lanes/card_files.h"
#include "app/platform/core/completion.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace tandrel {

class CheckLedger;
class GamePacks;

// What a lane folder on disk holds ("state.json").
struct CardLaneState {
    QString lane;
    qint64 shards = 0;
    qint64 bundle = 0;  // the bundle the folder was built from
    qint64 version = 0;  // the lane version it holds now
    qint64 day = 0;  // last price day covered

    bool operator==(const CardLaneState &) const = default;

    // Valid only for an object with a string "lane", an integer "shards" above 0 and integer
    // "bundle", "version" and "day".
    static std::optional<CardLaneState> fromJson(const nlohmann::ordered_json &value);
    nlohmann::ordered_json toJson() const;
};

// The local lane cannot take a delta and must be built again from its bundle.
class CardLaneBroken : public TaskError {
public:
    using TaskError::TaskError;
};

// A downloaded lane file or a change of the wrong shape.
class CardLaneFormat : public TaskError {
public:
    using TaskError::TaskError;
};

// "<folder>/<shards>-<shard>.json.gz".
QString cardLaneShardPath(const QString &folder, qint64 shards, qint64 shard);
// The state in the folder's "state.json"; none when missing or anything fails (nothing is logged).
std::optional<CardLaneState> readCardLaneState(const QString &folder);

// Builds the lane folder from a bundle through "<folder>.stage" and a swap; "state" and "keys". Throws.
nlohmann::ordered_json ingestCardLaneBundle(
    const QString &bundlePath, const QString &folder, const QString &lane, qint64 bundleVersion);
// Applies a delta to the lane folder's shards in place, the state last; "state", "shards" and "keys". Throws.
nlohmann::ordered_json applyCardLaneDelta(
    const QString &deltaPath, const QString &folder, const QString &lane, qint64 prevVersion, qint64 newVersion);
// The record after `change`, or none when the card goes. Throws CardLaneFormat.
std::optional<nlohmann::ordered_json> applyCardFileChange(
    const std::optional<nlohmann::ordered_json> &old, const nlohmann::ordered_json &change);

// The lanes' calls as the card-file reader makes them (CardFiles::lanes): CardLanes' own unless a test
// stands in for them.
struct CardLaneCalls {
    std::function<QCoro::Task<std::optional<QByteArray>>()> load;
    std::function<QCoro::Task<bool>(QByteArray text, CardFileIndex index, bool synced)> writeIndex;
    std::function<std::optional<CardLaneState>(const QString &lane)> local;
    std::function<QCoro::Task<CardFileRef>(CardLaneState state, qint64 shard)> readShard;
    std::function<void(const QString &lane, const CardLaneState &state)> markStale;

    static CardLaneCalls ofCardLanes();
};

// What the download step answers: the downloaded file, or why there is none. `fileFailure` marks a
// failure of this computer's file system (the download could not be written).
struct CardLaneFetched {
    QString path;
    QString error;
    bool fileFailure = false;
    explicit operator bool() const { return error.isEmpty(); }
};

class CardLanes final {
public:
    using Json = nlohmann::ordered_json;
    // Streams a GET of `address` into `target` + ".tmp" (the data service's User-Agent, 20 s to the
    // response, 30 s between chunks, 200 only); filled by the composition root with the pack download.
    using Fetch = std::function<QCoro::Task<CardLaneFetched>(QUrl address, QString target)>;

    // The question asked before the bundles a sync needs are downloaded, given their total in bytes:
    // true waits for Wi-Fi, false downloads now, none is no answer.
    using Question = std::function<QCoro::Task<std::optional<bool>>(qint64 bytes)>;
    // Subscribes to changes of the network: `next` is told true on Wi-Fi or wired Ethernet (or when
    // the kind cannot be told), false otherwise; `failed` an error of the watch. Answers the cancel;
    // throws when it cannot subscribe.
    using WifiChanges = std::function<std::function<void()>(
        std::function<void(bool onWifi)> next, std::function<void(QString error)> failed)>;

    // The first call listens to the game packs' removals (each queues a prune); every call starts
    // reading the kept card-file index (CardFiles::loadSaved).
    static void start();
    // Sets the question (the shell's "Price history" dialog).
    static void askNetwork(Question question);
    // Queues a prune and a sync of the wanted lanes. The completion of that task.
    static Completion<Done> syncWanted();
    // After Magic or a game pack was installed: queues a sync of its lane; other ids do nothing.
    static Completion<Done> installed(const QString &game);
    // Queues a sync of `lanes`.
    static Completion<Done> sync(QStringList lanes);
    static bool started();
    static bool hasQuestion();

    // Whether this computer is on Wi-Fi or a wired network now; unset: _onWifiNow.
    static inline std::function<bool()> onWifi;
    // The game packs whose lanes are wanted and kept; unset: the process-wide ones.
    static inline GamePacks *gamePacks = nullptr;
    // The Wi-Fi watch; unset: the network information of the platform.
    static inline WifiChanges wifiChanges;
    // True on Wi-Fi or Ethernet, and when the kind cannot be told or the question fails.
    static bool _onWifiNow();
    static WifiChanges _platformWifiChanges();

    // The clock: UTC seconds. Unset: the system clock.
    static inline std::function<qint64()> now;
    static qint64 _today();
    // The download step; start-up fails loudly without it.
    static inline Fetch fetch;

    // The kept index text, or none; first adds every lane folder's valid state to the lane states.
    static QCoro::Task<std::optional<QByteArray>> load();
    // True when `text` became the kept index; `synced` skips the test against the lane folders.
    static QCoro::Task<bool> writeIndex(QByteArray text, CardFileIndex index, bool synced = false);
    // The lane's state on disk, or none while it has none or is being rebuilt.
    static std::optional<CardLaneState> local(const QString &lane);
    // The records of shard `shard` of the lane `state` describes, or null.
    static QCoro::Task<CardFileRef> readShard(CardLaneState state, qint64 shard);
    // The reader found a shard of `state` unreadable.
    static void markStale(const QString &lane, const CardLaneState &state);

    // "wifi", "any" or none.
    static std::optional<QString> netChoice();
    // Writes "wifi" or "any"; ignores any other value.
    static void setNetChoice(const QString &choice);

    // The card-files folder; with `create` made when missing. None on any failure.
    static std::optional<QString> _dir(bool create = true);
    static Json _readNotes(const QString &folder);
    static std::optional<Json> _noteOf(const Json &notes, const QString &lane, const QString &note);
    static void _setNote(
        const QString &folder, const QString &lane, const QString &note, const std::optional<Json> &value);
    static QStringList _lanesOnDisk(const QString &folder);
    // Removes what interrupted work left behind.
    static void _sweep(const QString &folder);
    // A state whose lane is `lane` becomes its entry; anything else drops the entry.
    static void _setState(const QString &lane, const std::optional<CardLaneState> &state);
    // A lane file that downloaded but cannot be taken.
    class NotTaken : public TaskError {
    public:
        using TaskError::TaskError;
    };
    // Downloads a bundle or delta ("kind") at the index's `path` into "<lane>.<kind>.tmp"; none when
    // refused or failed (logged); throws NotTaken for a file that cannot be taken.
    static QCoro::Task<std::optional<QString>> _download(
        QString folder, QString lane, QString kind, QString path, qint64 bytes);

    // --- the sync (every step below runs from the serial task queue) ---

    // Runs `task` after every task queued before it; a failure is logged "card lanes: <error>" and
    // stops nothing. The completion of that task.
    static Completion<Done> _enqueue(std::function<QCoro::Task<void>()> task);
    // The lanes of the loaded game packs and, when Magic is in use here, "mtg"; sorted.
    static QCoro::Task<QStringList> wantedLanes();
    static QCoro::Task<void> _sync(QStringList lanes);
    // True when the lane reached the newest version the index names.
    static QCoro::Task<bool> _syncLane(QString folder, QString lane, CardFileLane entry);
    static bool _needsBundle(const QString &lane, const CardFileLane &entry);
    static QCoro::Task<std::optional<CardLaneState>> _rebuild(QString folder, QString lane, CardFileBundle bundle);
    static QCoro::Task<std::optional<CardLaneState>> _applyDelta(QString folder, QString lane, CardFileDelta delta);
    static void _refuse(
        const QString &folder, const QString &lane, const CardFileBundle &bundle, const QString &reason);
    static void _offersNone(const QString &folder, const QString &lane, const CardFileIndex &index);
    static void _removeLane(const QString &folder, const QString &lane);
    // Removes the lane folders of packs no longer installed (never "mtg"), once the packs loaded.
    static void _prune();
    static QCoro::Task<bool> _mayDownloadBig(qint64 total);
    static void _waitForWifi();
    // The lanes' check ledger ("cardfiles", in the card-files folder).
    static CheckLedger &ledger();
    // Forgets a lane's entry in the check ledger; a failure is logged.
    static void _forgetInLedger(const QString &lane);
    static QSet<QString> &waitingForWifi();
    static bool _watchingWifi();

    // The lanes readers may use, and those being rebuilt or removed (hidden from readers).
    static std::map<QString, CardLaneState> &states();
    static QSet<QString> &busy();
    // Forgets the in-memory states, notes, folder, ledger, queue and Wi-Fi watch (tests).
    static void resetForTest();
};

namespace card_lanes {

// "^[a-z0-9_]{1,32}$".
bool _isLaneName(const QString &name);
// The last non-empty segment of a path, backslashes taken as slashes.
QString _baseName(const QString &path);
// True when the file's first two bytes are the gzip magic.
bool _gzipped(const QString &path);

// Reads a downloaded lane file line by line (gunzipped when it has the gzip magic), never whole: LF, CR
// LF and CR end lines, blank lines are skipped. Throws on a file, gzip or over-long line failure.
class _ndjson final {
public:
    _ndjson(const QString &path, QString lane, QString kind);
    ~_ndjson();
    _ndjson(const _ndjson &) = delete;
    _ndjson &operator=(const _ndjson &) = delete;
    // The next line that is not blank, decoded as JSON; none at the end.
    std::optional<nlohmann::ordered_json> next();

    static constexpr qsizetype kMaxLine = qsizetype(256) * 1024 * 1024;

private:
    struct Impl;
    Impl *_impl;
};

struct Head {
    qint64 day = 0;
    qint64 prev = 0;
    qint64 shards = 0;
    qint64 version = 0;
};
// The head line's fields for kind "bundle" or "delta"; throws CardLaneFormat.
Head _head(const nlohmann::ordered_json &line, const QString &lane, const QString &kind);

// Parses JSON text as Json::parse does (the same values, errors and texts, the last of repeated keys
// winning in the first one's place), in time linear in the members of an object however many it has.
nlohmann::ordered_json _parseJson(const char *begin, const char *end);

// A JSON integer that fits in 64 bits; none for reals and anything else.
std::optional<qint64> _int64(const nlohmann::ordered_json &value);
// A whole file through the atomic-write helper ("<path>.tmp", flushed, renamed); throws its error.
void _writeWhole(const QString &path, QByteArrayView bytes);

// Writes the state through "state.json.tmp". Throws on failure.
void _writeState(const QString &folder, const CardLaneState &state);
// The records object of a shard file's bytes; throws ("not a shard" for JSON without an "r" object).
nlohmann::ordered_json _decodeShard(const QByteArray &bytes);
// The bytes of a shard file holding `records`. Throws.
QByteArray _encodeShard(const nlohmann::ordered_json &records);
// The same decode on a one-shot worker; an error text instead of a throw.
struct DecodedShard {
    std::optional<nlohmann::ordered_json> records;
    QString error;
};
QCoro::Task<DecodedShard> _decodeShardOff(QByteArray bytes);
// The same decode on the calling thread, a bounded piece per `step`: the gunzip, then about
// kShardSliceBytes of text at a time, record by record. A shard not in the form the lanes write it
// ({"r":{...}}) is decoded whole by _decodeShard at its next step, so every shard answers, or fails
// with, exactly what _decodeShard gives.
class ShardSlices final {
public:
    explicit ShardSlices(QByteArray bytes);
    // True once finished; after that `take` holds the records or the error.
    bool step();
    DecodedShard take();

private:
    enum class Stage { gunzip, records, tail, whole, done };
    void _finishWhole();
    QByteArray _bytes;
    QByteArray _text;
    qsizetype _at = 0;
    bool _firstRecord = true;
    Stage _stage = Stage::gunzip;
    nlohmann::ordered_json _records;
    DecodedShard _out;
};
// Text decoded per step of ShardSlices.
constexpr qsizetype kShardSliceBytes = 16384;
// ShardSlices run to the end on the calling thread, giving the event loop a turn every few
// milliseconds.
QCoro::Task<DecodedShard> _decodeShardHere(QByteArray bytes);
// Shards decoded on a worker so far.
int _decodesOffThread();
// Shard files at most this large decode on the calling thread.
constexpr qsizetype kDecodeHereUpTo = 65536;

// The worker result of a transform: its map plus "ok" true, or "ok" false, "broken" and "error".
nlohmann::ordered_json _guard(const std::function<nlohmann::ordered_json()> &transform);
QCoro::Task<nlohmann::ordered_json> _ingestOff(QString bundlePath, QString folder, QString lane, qint64 bundleVersion);
QCoro::Task<nlohmann::ordered_json> _deltaOff(
    QString deltaPath, QString folder, QString lane, qint64 prevVersion, qint64 newVersion);

// Called with a short name before each file step of the lanes (the kill test's gate); unset: nothing.
// Set before any worker starts and left alone while one runs.
inline std::function<void(const QString &step)> stepHook;
void _step(const QString &name);
// The sync's in-memory state back to the start (CardLanes::resetForTest).
void _resetSync();
// A stale mark of the lane, so a delta landing meanwhile does not bring its state back.
void _noteStale(const QString &lane);

}  // namespace card_lanes

}  // namespace tandrel
