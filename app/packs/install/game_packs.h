// The single owner of the pack games' card data: their files in the games folder, the packed tables
// loaded from them, their price sheets and the lookups the rest of the program makes into them.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/packs/build/pack_build.h"
#include "app/packs/build/price_sheets.h"
#include "app/packs/install/check_ledger.h"
#include "app/stream/breaks/pack_breaks.h"

#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QRegularExpression;

namespace tandrel {

class Clock;

struct ManifestFetch {
    std::optional<nlohmann::ordered_json> manifest;  // a JSON object when set
    QString error;  // a time-out or network failure; empty when the service answered
    int status = 0;  // the HTTP status when the service answered
};

// Why a loaded game is out of date against the manifest.
enum class StaleLane {
    pack,  // the pack is out of date, which also brings its sheet
    prices,  // only the price sheet is out of date
};

// What one refresh brought to one game.
struct PackNews {
    QStringList newSets;  // set names the old pack had not, sorted; empty for a sheet-only refresh
    qint64 addedKeys = 0;
    qint64 addedRows = 0;
    bool packUpdated = false;
    bool newSheet = false;  // a sheet of another version than before was applied
};

// Game -> value, in the order the refresh met the games.
using StaleLanes = QList<std::pair<QString, StaleLane>>;
using PackNewsList = QList<std::pair<QString, PackNews>>;

namespace game_packs {

// A manifest member that is a number, cut to a whole number; none when absent, not a number or not
// finite, or when `object` is not an object.
std::optional<qint64> manifestInteger(const nlohmann::ordered_json &object, const char *key);

// Each loaded game (in the given order) out of date as a pack or only as a sheet.
StaleLanes staleLanes(const nlohmann::ordered_json &games, const QStringList &loaded,
    const QHash<QString, qint64> &packVersions, const QHash<QString, qint64> &sheetVersions);
// Companion packs that come with a loaded game, are not loaded and are offered by the manifest.
QStringList missingCompanionLanes(const nlohmann::ordered_json &games, const QStringList &loaded);
// A pack lane is announced as a pack only when the manifest counts more keys than are loaded.
StaleLanes announcedLanes(
    const StaleLanes &lanes, const nlohmann::ordered_json &games, const QHash<QString, qint64> &keyCounts);
// "New <label> cards — downloading now", ...; none when no announced lane is a pack.
std::optional<QString> refreshStartLine(const StaleLanes &lanes);
// The new-set line, or "Added 12 new <label> cards (and 1 more game)", ...; none without news.
std::optional<QString> refreshDoneLine(const PackNewsList &news);
bool newPricesLanded(const PackNewsList &news);

}  // namespace game_packs

struct PackSummary {
    PackedCards cards;
    qint64 rows = 0;
    QSet<QString> sets;
};

// A pack key and one of its rows.
struct PackHit {
    QString key;
    nlohmann::ordered_json row;
};

// Everything here runs on the user-interface thread; builds run in short workers that share nothing
// with this state. A "game" is any pack id: the nine pack games and their companion packs.
class GamePacks final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString gamesDir;  // empty: "<data>/carddata/games"
        Clock *clock = nullptr;  // none: the current clock
        int manifestTimeoutMs = 10'000;  // the whole manifest answer
    };

    static GamePacks &instance();
    // Makes instance() answer `packs` on the calling thread (a worker's own, read-only instance);
    // null goes back to the process-wide one.
    static void setThreadInstance(GamePacks *packs);
    // Sets the process-wide instance's folder before its first use (tests and tools).
    static void setInstanceOptions(Options options);
    explicit GamePacks(Options options);
    ~GamePacks() override;
    Q_DISABLE_COPY_MOVE(GamePacks)

    // --- files and lifecycle ---

    // The one load of every installed pack; later calls share it. Never fails.
    QFuture<void> ensureInstalled();
    bool isLoaded(const QString &game) const { return packs.contains(game); }
    // The loaded pack's card map as one shared object, a new one on every load of the pack; null when
    // the pack is not loaded. What is derived from a map is kept against this object.
    std::shared_ptr<const PackedCards> cardMapOf(const QString &game) const { return _cardMaps.value(game); }
    // The loaded pack's clue lanes and the lanes switched off for it; empty when the pack is not loaded.
    PackClues cluesOf(const QString &game) const { return clues.value(game); }
    QSet<QString> disabledLanesOf(const QString &game) const { return disabledLanes.value(game); }
    bool loadStarted() const { return _loadFuture.has_value(); }
    // Forgets the game and deletes its files (and those of the companion packs installed with it);
    // the bytes freed. Ids other than the pack ids are refused (0).
    QCoro::Task<qint64> remove(QString game);
    // Bytes on disk of the game's files and of its companion packs' files.
    qint64 footprintOf(const QString &game);
    // "1.5 MB"
    static QString fmtMb(qint64 bytes);
    // The games folder, created when missing.
    QString gamesFolder() { return _dir(); }

    // --- install ---

    // Fetches, checks, puts in place and loads the game's pack, then brings its finish lane and sheet
    // in line with the manifest. With neither version given the manifest decides, and the lane and the
    // sheet come in the background after the install's answer (see backgroundFetches).
    QCoro::Task<bool> install(QString game, std::optional<qint64> version = {}, std::optional<qint64> priceVersion = {},
        std::function<void(double)> onProgress = {});

    // --- the pack build ---

    // Built in a worker "pack-<game>" and copied back.
    static QCoro::Task<BuildOutcome> buildGame(QString game, QString packPath, std::optional<QString> sheetPath);

    // --- stale packs and missing games ---

    // Brings every loaded game in line with the manifest: finish lanes first, then each stale pack or
    // sheet. The games refreshed: those whose lane landed, and those whose pack landed without its sheet.
    QCoro::Task<QStringList> refreshStale();
    // Installs the games `choose` picks among those the manifest offers; `onStart` is told the picks
    // before the first install. The games installed.
    QCoro::Task<QStringList> installMissing(std::function<QStringList(const QStringList &offered)> choose,
        std::function<void(const QStringList &chosen)> onStart = {});

    // --- keeping a second, read-only instance in line with the owner of the folder ---

    // Waits for the start-up load; the install stamp of every loaded game ("" for one without).
    QCoro::Task<QMap<QString, QString>> installedStamps();
    // The install stamp of a loaded game now: it moves whenever its pack or sheet file is replaced;
    // "" when the game is not loaded.
    QString installStamp(const QString &game) const { return stamps.value(game); }
    // Chains one sync after the previous one; a failed sync is logged and the chain goes on.
    QFuture<void> syncTo(QMap<QString, QString> wanted);

    // --- price sheets ---

    QCoro::Task<bool> installPrices(QString game, std::optional<qint64> version = {});
    bool priceIsEstimated(const QString &game, const QString &key, const QString &label) const;
    // The "asof" of the sheet last applied to each game.
    const QHash<QString, qint64> &sheetTimes() const { return sheetAsOf; }

    // --- row lookups and live prices ---

    // US dollars, or none when no row of the printing carries a price of this finish.
    std::optional<double> livePriceUsd(const QString &cn, const QString &finish, const QString &game,
        const QString &rowId, const QString &language, const QString &mark, const QString &set, const QString &label);
    // The current price of a stored copy of a pack row (perhaps from an older pack), in US dollars.
    std::optional<double> livePackRowPriceUsd(
        const QString &pack, const nlohmann::ordered_json &storedRow, const QString &key);
    // Whether the shown price of a printing is its price-guide price.
    bool priceIsPc(const QString &cn, const QString &finish, const QString &game, const QString &rowId,
        const QString &printedKey, double priceUsd, const QString &language, const QString &mark, const QString &set,
        const QString &label);

    // --- finish refusal, comps and pack pictures ---

    // Whether the game's pack refuses the finish for the printing's row (its price is no price of that finish).
    bool finishRefusesRow(const QString &cn, const QString &finish, const QString &game, const QString &rowId,
        const QString &set, const QString &label);
    // The row's comps entry; none when the id stands for several printings.
    std::optional<nlohmann::ordered_json> compsFor(const QString &pack, const QString &rowId);
    // A copy of the comps sheet this store holds for the pack; none when it holds none.
    std::optional<PackedJsonMap> ownComps(const QString &pack) const;
    bool idNamesSeveralPrintings(const QString &game, const QString &rowId);
    // Whether rows of several printings of the id file their graded prices under the key.
    bool pcKeyShared(const QString &game, const QString &rowId, const QString &gradedKey);
    // The lower-case card names whose picture addresses carry the product number (first group of the pattern).
    std::optional<QSet<QString>> pictureProductNames(
        const QString &game, qint64 product, const QRegularExpression &pattern);
    std::optional<QString> livePictureOf(const QString &cn, const QString &game, const QString &rowId,
        const QString &mark, const QString &set, const QString &label);

    // --- state read by the rest of the program ---

    QMap<QString, PackedCards> packs;
    QSet<QString> installed;
    bool loaded = false;
    // Only games with at least one table; the stream stage reads it live.
    QHash<QString, QList<BreakTable>> breaks;
    qint64 removals = 0;
    qint64 sheetChanges = 0;
    // What the last refresh brought, game by game; emptied when a refresh starts.
    PackNewsList news;
    // Told the announced lanes when a refresh is about to download; set by the caller for one refresh.
    std::function<void(const StaleLanes &lanes)> onRefreshStart;
    // False on a worker's instance: it only reads the folder (no sweep, quarantine or dropped sheet).
    bool ownsFiles = true;

    // Reads the device ask floor once at start (the shell's start calls it); a missing or unreadable
    // file keeps the built-in floor.
    QFuture<void> _loadAskFloor();

    // The finish-lane and sheet fetches an install started and did not wait for, still running.
    int backgroundFetches() const { return _backgroundFetches; }

signals:
    void removalsChanged(qint64 value);
    // The last background fetch ended: backgroundFetches() is back to 0.
    void backgroundFetchesDone();
    void sheetChangesChanged(qint64 value);

private:
    friend class GamePacksTestSeam;

    // --- files and lifecycle ---

    QString _dir();
    QString _fileFor(const QString &game);
    QString _finishFileFor(const QString &game);
    QString _priceFileFor(const QString &game);
    CheckLedger &checks();
    QCoro::Task<void> loadInstalled(std::shared_ptr<QPromise<void>> done);
    QCoro::Task<void> loadInstalledGame(QString game);
    // Loads and adopts one pack with a sheet (or none); the error text, or none.
    QCoro::Task<std::optional<QString>> _loadGame(
        QString game, std::optional<QString> sheet, std::optional<QString> packLog, bool updated = false);
    void adoptBuilt(const QString &game, const BuiltGamePack &built);
    // After a pack loaded: its finish lane from its file, then the game counts as installed.
    QCoro::Task<void> _adoptFinishAndMark(QString game);
    void _forget(const QString &game);
    void _quarantinePack(const QString &game);
    void _sweepCaches();
    QStringList fileSetFor(const QString &game);
    QCoro::Task<qint64> removeOne(QString game);
    qint64 nowMs() const;

    // --- install ---

    // Answers none unless the status is 200 and the body is a JSON object; a body without a declared
    // charset is read as UTF-8, JSON's own encoding.
    QCoro::Task<ManifestFetch> _fetchManifest(QNetworkAccessManager *client, bool bust);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _manifestEntry(QNetworkAccessManager *client, QString game);
    QCoro::Task<bool> _installFinish(
        QString game, nlohmann::ordered_json entry, QNetworkAccessManager *client = nullptr);
    void _dropFinish(const QString &game);
    // Runs an install's fetch nobody waits for, counted in backgroundFetches until it ends.
    void _inBackground(QCoro::Task<bool> fetch);
    static bool _foilRefuses(const QString &game, const QString &finish, const std::optional<QString> &label);

    // --- the pack build and its cache ---

    QCoro::Task<BuildOutcome> _builtFor(QString game, QString packFile, std::optional<QString> sheetFile);

    // --- stale packs and missing games ---

    QCoro::Task<void> _syncFinish(QNetworkAccessManager *client, nlohmann::ordered_json games);
    // The lanes a refresh installs; every loaded game without one is stamped and joins `settled`.
    StaleLanes _lanesToRefresh(const nlohmann::ordered_json &games, qint64 generation, QSet<QString> &settled);
    // One stale lane: the pack (with its news for an announced game) or the price sheet, then the game's
    // stamp or its unfinished mark. False when the packs went away meanwhile.
    QCoro::Task<bool> _refreshLane(QString game, StaleLane lane, const nlohmann::ordered_json &entry,
        const QSet<QString> &announced, qint64 generation, QStringList &refreshed);
    void _troubleAll(CheckTrouble trouble, const QSet<QString> &except);
    qint64 _keyCountOf(const QString &game) const;
    qint64 _rowCountOf(const QString &game) const;
    QSet<QString> _setNamesOf(const QString &game) const;

    // --- keeping a second instance in line ---

    QCoro::Task<void> runSync(
        QFuture<void> previous, QMap<QString, QString> wanted, std::shared_ptr<QPromise<void>> done);
    // The error text, or none.
    QCoro::Task<std::optional<QString>> _syncTo(QMap<QString, QString> wanted);
    QCoro::Task<void> _syncGame(QString game, QString stamp);
    std::optional<QString> _sheetLikeOwner(const QString &game, const QString &stamp);

    // --- price sheets ---

    QString url(const QString &path, std::optional<qint64> version) const;
    std::optional<QString> _usableSheet(const QString &game);
    QCoro::Task<void> _keepSheet(QString game);
    QCoro::Task<void> _loadPrices(QString game);
    void _dropSheet(const QString &game);
    void _dropStaleSheet(const QString &game);
    void _quarantineSheet(const QString &game);
    const PackedJsonMap *_ownComps(const QString &pack) const;
    QCoro::Task<void> _saveAskFloor();
    void _noteComps(const QString &pack, const PackedJsonMap &comps, const PackedJsonMap &prices,
        const std::optional<LoneAskList> &asks = {});
    QCoro::Task<void> noteCompsAfterFloor(
        QString pack, PackedJsonMap comps, PackedJsonMap prices, std::optional<LoneAskList> asks);

    // --- row lookups and live prices ---

    std::optional<QList<PackHit>> _idRows(const QString &pack, const QString &rowId);
    std::optional<PackHit> _rowForKeyed(const QString &pack, const QList<PackHit> &hits, const QString &set,
        const QString &cn, const QString &label, const QString &mark) const;
    std::optional<nlohmann::ordered_json> _rowFor(const QString &pack, const QList<PackHit> &hits, const QString &set,
        const QString &cn, const QString &label, const QString &mark = {}) const;
    static QList<PackHit> _keyHits(
        const QString &pack, const QList<PackHit> &hits, const QString &set, const QString &cn, const QString &mark);
    std::optional<bool> pcMemoised(const QString &pack, const QString &query, const QString &rowId, const QString &set,
        const QString &cn, const QString &label, const QString &mark, const QString &finish, const QString &printedKey,
        qint64 cents);
    bool priceIsPcDecoded(const QString &pack, const QList<PackHit> &hits, const QString &set, const QString &cn,
        const QString &label, const QString &mark, const QString &finish, const QString &printedKey, qint64 cents);

    // --- comps and pack pictures ---

    bool _printingsUnder(
        const QString &game, const QString &rowId, const std::function<bool(const nlohmann::ordered_json &row)> &test);
    static bool _keyIs(
        const QString &pack, const PackHit &hit, const QString &upperSet, const QString &cn, const QString &mark);

    // --- state ---

    Options _options;
    QString _gamesDir;
    std::optional<QFuture<void>> _loadFuture;
    std::unique_ptr<CheckLedger> _checks;
    QMap<QString, PackSummary> packSummaries;
    QHash<QString, PackClues> clues;
    QHash<QString, QSet<QString>> disabledLanes;
    QHash<QString, std::shared_ptr<const PackedCards>> _cardMaps;
    QHash<QString, qint64> packVersions;
    QHash<QString, qint64> sheetVersions;
    QHash<QString, qint64> sheetAsOf;
    QHash<QString, PackedJsonMap> comps;
    QHash<QString, QSet<QString>> estimated;
    // Shared so that a replaced mark set is a new object (the price-guide memo keys on it).
    QHash<QString, std::shared_ptr<const QSet<QString>>> pcPriced;
    QSet<QString> mappedInUse;
    // "<pack file stamp>|<sheet file stamp or ->" of each loaded game.
    QMap<QString, QString> stamps;
    QFuture<void> syncChain;
    int _backgroundFetches = 0;
    QHash<QString, QHash<QString, QList<PackHit>>> _idIndexes;
    // Pack -> product number -> lower-case card names, built on first use.
    QHash<QString, QHash<qint64, QSet<QString>>> _pictureNames;
    // Query -> answer (none: the pack had no rows of the id), with the mark set it was made with, so
    // that a replaced set never meets answers made with the old one.
    struct PcMemoEntry {
        std::optional<bool> answer;
        std::weak_ptr<const QSet<QString>> marks;
    };
    QHash<QString, PcMemoEntry> _pcMemo;
    qint64 _pcMemoStamp = -1;
    std::optional<QFuture<void>> _askFloorLoad;
    bool _askFloorRead = false;
    QFuture<void> _askFloorSaves;
    qint64 _askFloorSaved = -1;
};

}  // namespace tandrel
