// The per-card price files the data service publishes per game: their index, the naming of a card's
// file, the decoded files, and the reader that takes a card's file from the lane on disk or fetches it,
// never making a screen wait.
#pragma once

#include "app/market/prices/price_proto.h"
#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel {

struct CardFileBundle {
    qint64 version = 0;
    QString path;
    qint64 bytes = 0;

    bool operator==(const CardFileBundle &) const = default;
};

struct CardFileDelta {
    qint64 version = 0;
    qint64 prev = 0;  // the version it applies to
    QString path;
    qint64 bytes = 0;

    bool operator==(const CardFileDelta &) const = default;
};

struct CardFileLane {
    qint64 shards = 0;  // above 0
    qint64 version = 0;  // the card files are fetched with it
    std::optional<CardFileBundle> bundle;
    QList<CardFileDelta> deltas;  // only with a bundle
    qint64 day = 0;  // last day of prices of the current version

    // The highest of the bundle's and the deltas' versions; 0 without a bundle.
    qint64 latestVersion() const;
    bool operator==(const CardFileLane &) const = default;
};

// The card-file index ("/data/cards/index.json").
struct CardFileIndex {
    qint64 version = 0;
    qint64 asof = 0;  // seconds
    qint64 keepDays = 400;
    qint64 format = 0;
    std::vector<std::pair<QString, CardFileLane>> lanes;  // in the index's order
    QStringList tiers;
    QMap<QString, QString> labels;
    std::optional<QString> link;
    QStringList conditions {QStringLiteral("LP"), QStringLiteral("MP"), QStringLiteral("HP"), QStringLiteral("DMG")};

    const CardFileLane *lane(const QString &name) const;
    bool operator==(const CardFileIndex &) const = default;

    struct Parsed;
    // Absent keys or keys of the wrong kind take their defaults; a "tiers" that is not a list, a
    // version below 1 or no lane make the index unreadable ("it names no lane" for the last two).
    static Parsed parse(const QByteArray &utf8);
};

struct CardFileIndex::Parsed {
    std::optional<CardFileIndex> index;
    QString error;
};

// One decoded card file: its "r" object, record key → card record. Only records that are objects are
// kept; looking a key up costs one hash.
class CardFile final {
public:
    using Json = nlohmann::ordered_json;

    // The record under `key`, or null.
    const Json *find(const QString &key) const;
    qsizetype size() const { return static_cast<qsizetype>(_records.size()); }

    struct Decoded;
    // Decodes UTF-8 card-file text: an error text for what is not JSON, no file and no error for JSON
    // that is not an object with an object "r".
    static Decoded decode(const QByteArray &utf8);
    // The same from an already decoded "r" object (the lanes' shard files).
    static std::shared_ptr<const CardFile> fromRecords(Json records);

private:
    std::unordered_map<std::string, Json> _records;
};

using CardFileRef = std::shared_ptr<const CardFile>;

struct CardFile::Decoded {
    CardFileRef file;
    QString error;
};

struct CardLaneState;
struct CardLaneCalls;
class BinderEntry;
class BinderStore;

// The printing a price is asked for: of the page shown, or of a binder copy and its card.
struct CardFileCard {
    QString game, id, finish, lang, cn, set, setName, tells;
    std::optional<QString> image;

    static CardFileCard ofEntry(const BinderEntry &entry);
};

// Which graded keys a card shares with other printings (price_proto::protoGradedKeys); empty: none.
using CardFileShared = std::function<bool(const QString &key)>;

// The process-wide reader of the card files. Lives on the UI thread; nothing here throws or waits:
// reads answer from what is held, start what is missing, and bump `revision` when it arrives.
class CardFiles final {
public:
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl address)>;

    static CardFiles &instance();
    // Forgets the instance (tests); work of the old one still running finds it gone and stops.
    static void resetForTest();

    // Moves whenever what the reads answer may have changed; only its changes matter.
    static Notifier<qint64> &revision();
    // The clock: UTC seconds, rounded down.
    static inline std::function<qint64()> now;
    // The fetch: the body of a 200 answer as UTF-8 text, or none. Defaults to `_get`.
    static inline Fetch fetch;
    // The GET of the data service: 20 s, only 200 counts, the body decoded by its charset (none:
    // UTF-8) and capped; an error logs "card files: <address>: <error>".
    static QCoro::Task<std::optional<QByteArray>> _get(QUrl address);
    // The lanes' calls the reader makes (card_lanes.h); tests put stand-ins here.
    static CardLaneCalls &lanes();

    // The decoded card file holding `key` of `lane`, or null while it is not at hand (it is then started).
    CardFileRef records(const QString &lane, const QString &key);
    // With an index: whether the key's card file is being read or fetched; without: whether the index is.
    bool pending(const QString &lane, const QString &key) const;
    ProtoPrices prices() const;
    // The index fetched in this run, once any running fetch ended; none otherwise.
    QCoro::Task<std::optional<CardFileIndex>> freshIndex();
    // Reads the kept index once per run; a held index is never replaced by it.
    QCoro::Task<void> loadSaved();
    // Has the lanes keep the held index's text as synced, when `index` is the held one and not yet kept.
    QCoro::Task<void> keepIndex(CardFileIndex index);
    // Drops every file held of `lane`.
    void laneChanged(const QString &lane);

    // --- prices from the card files (never waiting: what is not at hand comes out empty) ---

    // The record of a printing: `nmCents` as the caller shows it, `priceSource` "pricecharting" when
    // that price is PriceCharting's.
    ProtoCard cardFor(const CardFileCard &card, std::optional<qint64> nmCents, std::optional<QString> priceSource,
        const CardFileShared &shared = {});
    QList<ProtoPoint> history(const QString &game, const QString &id, const QString &finish);
    // The first "pj" (a card filed under its English printing) or "pc" list of more than 3 elements.
    std::optional<nlohmann::ordered_json> pcEntry(
        const CardFileCard &card, bool sharesEnglish, const CardFileShared &shared = {});
    // Whether the entry's card file was at hand, and the entry's kind price in dollars.
    std::pair<bool, std::optional<double>> kindPriceOf(const BinderEntry &entry);
    // Sets the captured price of each played or graded copy whose file is at hand; the copies changed.
    int recaptureKinds(const std::vector<std::shared_ptr<BinderEntry>> &entries);
    // The same for every copy of the binders in `lane` after a sync brought it to `index`; saves the
    // store once when a price changed. The copies changed.
    QCoro::Task<int> recaptureFromLane(QString lane, CardFileIndex index);
    bool loading(const QString &game, const QString &id, const QString &finish) const;

    QMap<QString, qint64> _conditionsIn(const CardFile *file, const CardFileCard &card, const CardFileIndex *index,
        const CardFileShared &shared = {}) const;
    std::optional<qint64> _kindCentsIn(const CardFile *file, const CardFileCard &card, const QString &cond,
        const std::optional<QString> &grade, const std::optional<QString> &company, const CardFileIndex *index) const;
    std::optional<qint64> _kindCentsOfEntry(
        const CardFile *file, const BinderEntry &entry, const CardFileIndex *index) const;

    // Whether the game's finish lane refuses the finish for the printing's row (cn, finish, game, id,
    // set, tells); unset: the game packs'.
    static inline std::function<bool(
        const QString &, const QString &, const QString &, const QString &, const QString &, const QString &)>
        finishRefuses;
    // The binder store the lanes re-price; unset: the process-wide one.
    static inline BinderStore *binderStore = nullptr;

    const std::optional<CardFileIndex> &index() const { return _index; }
    // The last day a card file read from a local lane covers; none for fetched files.
    std::optional<qint64> shardDay(const QString &name) const;
    // The card file's name ("mtg/64-44") of `key` in the held index; none without the lane.
    std::optional<QString> nameOf(const QString &lane, const QString &key) const;

    static constexpr int kMaxFiles = 16;
    static constexpr qint64 kIndexAge = 3600;
    static constexpr qint64 kRetryAfter = 120;
    // Bodies above this size are refused before they are read whole.
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
    // Fetched card files above this size are decoded on a worker.
    static constexpr qsizetype kDecodeOnWorkerFrom = 65536;

private:
    CardFiles() = default;
    struct Held {
        CardFileRef file;
        std::list<QString>::iterator use;
    };

    void _ensureIndex();
    void _adopt(const QByteArray &text);
    void _dropMoved(const CardFileIndex &from, const CardFileIndex &to);
    void _keep(const QString &name, CardFileRef file, std::optional<qint64> day);
    void _dropLane(const QString &lane, bool all);
    void _forget(const QString &name);
    void _bump();
    QCoro::Task<void> _fetchIndex();
    QCoro::Task<void> _readLocal(QString lane, QString name, qint64 shard, CardLaneState state, CardFileLane entry);
    QCoro::Task<void> _fetchFile(QString lane, QString name, QUrl address);

    // Each task holds the instance while it runs, so a reset never leaves one on a freed object.
    std::weak_ptr<CardFiles> _self;
    std::optional<CardFileIndex> _index;
    QByteArray _indexText;
    qint64 _fetchedAt = 0;
    qint64 _keptVersion = 0;
    bool _savedLoaded = false;
    bool _indexFetch = false;
    Completion<Done> _indexDone;  // resolved when the running index fetch ends
    QHash<QString, Held> _shardCache;
    std::list<QString> _uses;  // least recently used first
    QHash<QString, qint64> _shardDay;
    QSet<QString> _inFlight;
    QHash<QString, qint64> _failedAt;
    // Moves when a lane's held files are dropped, so a read that began before is not kept after.
    QHash<QString, quint64> _laneEpoch;
};

}  // namespace tandrel

namespace tandrel::card_files {

// "mtg" for Magic; else the pack id of the card id's prefix; none for an id of no known prefix.
std::optional<QString> cardFileLane(const QString &game, const QString &id);
// The record key up to its first ":" in the "mtg" lane and its first "|" in every other lane.
QString cardFileBase(const QString &lane, const QString &key);
// 32-bit FNV-1a over the UTF-8 bytes.
quint32 cardFileHash(const QString &base);
// "<lane>/<shards>-<n>", n being the hash of the key's base modulo the shard count.
QString cardFileName(const QString &lane, qint64 shards, const QString &key);
qint64 cardFileShard(const QString &lane, qint64 shards, const QString &key);
// The key of a card's history record: "<id>:<finish>" ("normal" for "nonfoil") for Magic, else the id.
QString cardFileHistoryKey(const QString &game, const QString &id, const QString &finish);
// The "c" list against the index's condition names: each known name ("LP", "MP", "HP", "DMG") to its
// code with the cents above 0 at its position; other names are skipped. Not a list: empty.
QMap<QString, qint64> cardFileConditions(const nlohmann::ordered_json &c, const QStringList &names);
// The "h" pairs (day, cents, …) as one point per day from the later of a pair's day and
// lastDay − keepDays through the day before the next pair's day (the last pair: through lastDay).
QList<ProtoPoint> cardFileHistory(const nlohmann::ordered_json &h, qint64 lastDay, qint64 keepDays);

}  // namespace tandrel::card_files
