// The game packs store: its folder and files, the load at start, adopting a built pack, forgetting,
// quarantine, the sweep of unused caches and removal.
#include "app/packs/install/game_packs.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/finish_truth.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/json_number.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/packs/build/clue_lanes.h"
#include "app/platform/core/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Kept in a function so that it is built on first use. instance() copies it when it makes the
// process-wide store, so later changes do not reach that store.
GamePacks::Options &instanceOptions()
{
    static GamePacks::Options options;
    return options;
}

}  // namespace

namespace {
// Each thread has its own pointer, null until set. It does not own the store, so whoever sets it
// must clear it before the store goes away.
GamePacks *&threadPacks()
{
    thread_local GamePacks *packs = nullptr;
    return packs;
}
}  // namespace

void GamePacks::setThreadInstance(GamePacks *packs)
{
    threadPacks() = packs;
}

// A worker's own store comes first, so code that calls instance() works unchanged on a worker. The
// process-wide store is made on the first call that finds no such store, and is not destroyed at
// exit.
GamePacks &GamePacks::instance()
{
    if (GamePacks *own = threadPacks())
        return *own;
    // The start-up gives the lower areas' price hooks this store; it installs none itself.
    static GamePacks *packs = new GamePacks(instanceOptions());
    return *packs;
}

std::optional<PackedJsonMap> GamePacks::ownComps(const QString &pack) const
{
    const PackedJsonMap *own = _ownComps(pack);
    return own ? std::optional<PackedJsonMap>(*own) : std::nullopt;
}

void GamePacks::setInstanceOptions(Options options)
{
    instanceOptions() = std::move(options);
}

GamePacks::GamePacks(Options options)
    : _options(std::move(options))
{
    // Both chains start from a future that is already finished, so whatever waits on them first
    // goes on at once.
    QPromise<void> ready;
    ready.start();
    ready.finish();
    _askFloorSaves = ready.future();
    syncChain = ready.future();
}

GamePacks::~GamePacks() = default;

qint64 GamePacks::nowMs() const
{
    return (_options.clock ? *_options.clock : Clock::current()).nowMs();
}

// The path is settled on the first call, but the folder is created again on every call if it has
// vanished meanwhile.
QString GamePacks::_dir()
{
    if (_gamesDir.isEmpty()) {
        if (!_options.gamesDir.isEmpty()) {
            _gamesDir = _options.gamesDir;
        } else {
            // The data folder is known without waiting; the task completes at once.
            std::optional<QString> data = QCoro::waitFor(app_dirs::appDataDir());
            _gamesDir = (data ? *data : QDir::homePath()) + u"/carddata/games"_s;
        }
    }
    QDir().mkpath(_gamesDir);
    return _gamesDir;
}

QString GamePacks::_fileFor(const QString &game)
{
    return _dir() + u'/' + game + u".json"_s;
}
QString GamePacks::_finishFileFor(const QString &game)
{
    return _dir() + u'/' + game + u".finish"_s;
}
QString GamePacks::_priceFileFor(const QString &game)
{
    return _dir() + u'/' + game + u".prices.json"_s;
}

// The ledger is made on first use and asks _dir() for its folder, so checks_packs.txt lies beside
// the packs.
CheckLedger &GamePacks::checks()
{
    if (!_checks) {
        _checks = std::make_unique<CheckLedger>([this] { return _dir(); }, u"packs"_s);
    }
    return *_checks;
}

QString GamePacks::fmtMb(qint64 bytes)
{
    // A megabyte is 1048576 bytes here: 10276045 bytes give "9.8 MB" and 31457280 give "30.0 MB".
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
}

QFuture<void> GamePacks::ensureInstalled()
{
    if (!_loadFuture) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        // The future is stored before the load starts, because the coroutine runs at once up to
        // its first wait; a call made from inside it must find this load and not begin a second
        // one. The dropped task keeps running by itself.
        _loadFuture = done->future();
        loadInstalled(done);
    }
    return *_loadFuture;
}

// The promise is shared and not a member, so it can still be finished after the store is gone. An
// exception is logged and the promise finishes all the same, so waiters are released without an
// error.
QCoro::Task<void> GamePacks::loadInstalled(std::shared_ptr<QPromise<void>> done)
{
    try {
        QFuture<void> floor = _loadAskFloor();
        co_await floor;
        const QDir dir(_dir());
        // Sorted: the listing decides the load order, and readdir order is arbitrary.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        QStringList games;
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            const QString name = path.split(QRegularExpression(u"[/\\\\]"_s)).last();
            // Price sheets also end in ".json" and must be kept out, or "pokemon.prices.json"
            // would load as a game called "pokemon.prices". Quarantined files end in ".corrupt"
            // and fail the first test.
            if (!path.endsWith(u".json"_s) || path.endsWith(u".prices.json"_s) || name.startsWith(u"checks_"_s)) {
                continue;
            }
            games.append(name.chopped(5));
        }
        // Every game is marked before the first load, so it counts as on disk while it waits its
        // turn. A failed load takes the mark back through _forget.
        for (const QString &game : games) {
            installed.insert(game);
        }
        // The store may be destroyed while a load is waiting. After that no member may be touched,
        // only the local promise.
        QPointer<GamePacks> self(this);
        for (const QString &game : games) {
            // The games load one after the other, each finished before the next begins.
            QCoro::Task<void> one = loadInstalledGame(game);
            co_await std::move(one);
            if (!self) {
                done->finish();
                co_return;
            }
        }
        // The sweep comes after the loads so that it judges the caches by what is in use then. A
        // store that does not own the files deletes nothing.
        if (ownsFiles) {
            _sweepCaches();
        }
    } catch (const std::exception &e) {
        Diag::log(u"game pack sweep failed: "_s + QString::fromUtf8(e.what()));
    }
    // Set before the promise finishes, so whoever continues from it finds the flag already true.
    loaded = true;
    done->finish();
}

// The game id is taken by value because the coroutine can outlive the caller's string. The finish
// data goes to FinishTruth, outside this store, which is why _forget has to drop it separately.
QCoro::Task<void> GamePacks::_adoptFinishAndMark(QString game)
{
    QPointer<GamePacks> self(this);
    const QString finishFile = _finishFileFor(game);
    auto lane = FinishTruth::loadFile(game, finishFile);
    co_await std::move(lane);
    if (self) {
        installed.insert(game);
    }
}

QCoro::Task<void> GamePacks::loadInstalledGame(QString game)
{
    const std::optional<QString> sheet = _usableSheet(game);
    const std::optional<QString> packLog = u"loaded"_s;
    auto loading = _loadGame(game, sheet, packLog);
    QPointer<GamePacks> self(this);
    std::optional<QString> error = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    if (!error) {
        auto marking = _adoptFinishAndMark(game);
        co_await std::move(marking);
        co_return;
    }
    Diag::log(u"game pack "_s + game + u" load failed: "_s + *error);
    // Forgetting also removes the installed mark set by loadInstalled, so the game no longer
    // counts as on disk. Renaming the file then keeps the next start from trying the same pack
    // again.
    _forget(game);
    if (ownsFiles) {
        _quarantinePack(game);
    }
}

// Only a pack that cannot be built is an error. A bad price sheet is logged and set aside while
// the pack stays loaded without it. `updated` changes nothing but the wording of the log line.
QCoro::Task<std::optional<QString>> GamePacks::_loadGame(
    QString game, std::optional<QString> sheet, std::optional<QString> packLog, bool updated)
{
    const QString packFile = _fileFor(game);
    QPointer<GamePacks> self(this);
    auto building = _builtFor(game, packFile, sheet);
    BuildOutcome outcome = co_await std::move(building);
    if (!self) {
        co_return u"the game packs store closed"_s;
    }
    if (!outcome.built) {
        co_return outcome.error;
    }
    const BuiltGamePack &built = *outcome.built;
    // Adopting comes first because the log lines below read the version and the estimated marks it
    // stores.
    adoptBuilt(game, built);
    // The stamp names the files really in use: when a sheet was given but could not be applied,
    // its half is "-", the same as with no sheet.
    stamps.insert(game, pack_build::fileStamp(packFile) + u'|' + (built.sheet ? pack_build::fileStamp(sheet) : u"-"_s));
    if (packLog) {
        Diag::log(u"game pack "_s + game + u' ' + *packLog + u": "_s + QString::number(built.cards.length())
            + u" keys (v"_s + QString::number(packVersions.value(game, 0)) + u", "_s
            + clue_lanes::cluesNote(built.clues) + u')');
    }
    if (!built.sheet) {
        if (built.refused > 0) {
            Diag::log(
                u"game pack "_s + game + u": "_s + QString::number(built.refused) + u" baked lone asks refused"_s);
        }
        if (built.sheetError) {
            Diag::log(u"game prices "_s + game + u" load failed: "_s + *built.sheetError);
            if (ownsFiles) {
                _quarantineSheet(game);
            }
        }
    } else {
        const BuiltSheet &s = *built.sheet;
        const QString compsCount = QString::number(s.comps.length());
        if (updated) {
            Diag::log(u"game prices "_s + game + u" updated: "_s + QString::number(s.hits) + u" rows, "_s + compsCount
                + u" comps"_s);
        } else {
            Diag::log(u"game prices "_s + game + u" applied: "_s + QString::number(s.hits) + u" rows (v"_s
                + QString::number(s.version) + u", "_s + compsCount + u" comps, "_s
                + QString::number(estimated.contains(game) ? estimated[game].size() : 0) + u" estimated)"_s);
        }
    }
    co_return std::nullopt;
}

// Puts a finished build in place of whatever the game had before, with no wait in between, so
// other code on this thread never sees half of it. The pack's own data goes in first and the
// sheet's after it, because the sheet may override the estimated marks.
void GamePacks::adoptBuilt(const QString &game, const BuiltGamePack &built)
{
    packs.insert(game, built.cards);
    // A new object on each load, even for equal cards: users tell by the pointer that what they
    // derived is out of date.
    _cardMaps.insert(game, std::make_shared<const PackedCards>(built.cards));
    packSummaries.insert(
        game, PackSummary {built.cards, built.rowCount, QSet<QString>(built.setNames.begin(), built.setNames.end())});
    // These lookups were derived from the old cards and would answer with old rows if they stayed.
    _idIndexes.remove(game);
    _pictureNames.remove(game);
    pcPriced.remove(game);
    if (auto marks = price_sheets::parseEstimated(built.rest)) {
        estimated.insert(game, std::move(*marks));
    } else {
        estimated.remove(game);
    }
    BinderPrices::bump();
    clues.insert(game, built.clues);
    QList<BreakTable> tables;
    if (const auto it = built.rest.find("breaks"); it != built.rest.end()) {
        tables = pack_breaks::parseBreaks(*it);
    }
    if (tables.isEmpty()) {
        breaks.remove(game);
    } else {
        breaks.insert(game, std::move(tables));
    }
    disabledLanes.insert(game, built.disabledLanes);
    for (const QString &line : built.laneLog) {
        Diag::log(line);
    }
    // The codes live outside this store. A pack without any clears the list, so those of the
    // previous pack do not linger.
    if (game == u"pokemon"_s) {
        game_profiles::setPokemonPackCodes(built.pokemonCodes ? *built.pokemonCodes : QStringList());
    }
    if (const auto it = built.rest.find("version"); it != built.rest.end() && it->is_number()) {
        packVersions.insert(game, json_number::integerOf<qint64>(*it, json_number::Fraction::truncate).value_or(0));
    }
    if (built.sheet) {
        const BuiltSheet &s = *built.sheet;
        if (s.version != 0) {
            sheetVersions.insert(game, s.version);
        }
        if (s.asof != 0) {
            sheetAsOf.insert(game, s.asof);
        }
        comps.insert(game, s.comps);
        if (s.estimated) {
            estimated.insert(game, *s.estimated);
        }
        // The marks were removed above and return only with a sheet, so a pack adopted without one
        // has no price-guide marks.
        pcPriced.insert(game, std::make_shared<const QSet<QString>>(s.pcPriced));
        _noteComps(game, s.comps, s.prices, s.asks);
    }
}

// The counterpart of adoptBuilt: a table added there per game must be dropped here too, or a
// removed game would go on answering from it. Files and check records are left alone; removeOne
// sees to those.
void GamePacks::_forget(const QString &game)
{
    packs.remove(game);
    _cardMaps.remove(game);
    stamps.remove(game);
    packSummaries.remove(game);
    _idIndexes.remove(game);
    _pictureNames.remove(game);
    BinderPrices::bump();
    clues.remove(game);
    breaks.remove(game);
    disabledLanes.remove(game);
    estimated.remove(game);
    pcPriced.remove(game);
    installed.remove(game);
    packVersions.remove(game);
    sheetVersions.remove(game);
    comps.remove(game);
    sheetAsOf.remove(game);
    FinishTruth::forget(game);
    if (game == u"pokemon"_s) {
        game_profiles::setPokemonPackCodes({});
    }
}

void GamePacks::_quarantinePack(const QString &game)
{
    const QString file = _fileFor(game);
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(file + u".corrupt"_s);
    // On POSIX systems this rename replaces an older .corrupt file, which QFile::rename would
    // refuse to do. The new name is skipped by the load at start but is still found by footprintOf
    // and remove.
    if (std::rename(from.constData(), to.constData()) != 0) {
        Diag::log(u"game pack "_s + game + u" quarantine failed: "_s + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    Diag::log(u"game pack "_s + game + u" quarantined as .corrupt — the game is installable again"_s);
}

void GamePacks::_sweepCaches()
{
    try {
        const QDir mapped(_dir() + u"/mapped"_s);
        if (!mapped.exists()) {
            return;
        }
        QSet<QString> inUse;
        for (const QString &path : std::as_const(mappedInUse)) {
            // Both sides are compared with forward slashes; otherwise a cache noted as "mapped\a"
            // would not match "mapped/a" and would be deleted while in use.
            inUse.insert(QString(path).replace(u'\\', u'/'));
        }
        const QFileInfoList files = mapped.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &file : files) {
            if (!inUse.contains(file.filePath().replace(u'\\', u'/'))) {
                QFile::remove(file.filePath());
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"game pack cache sweep failed: "_s + QString::fromUtf8(e.what()));
    }
}

// Lists names, not existing files, so callers check each one. The quarantined copies are included,
// so they count towards the footprint and go when the game is removed.
QStringList GamePacks::fileSetFor(const QString &game)
{
    const QString base = _dir() + u'/' + game;
    return {base + u".json"_s, base + u".prices.json"_s, base + u".finish"_s, base + u".json.corrupt"_s,
        base + u".prices.json.corrupt"_s};
}

qint64 GamePacks::footprintOf(const QString &game)
{
    qint64 bytes = 0;
    // Companion packs count whether or not they are loaded, since only their files matter here.
    QStringList all {game};
    all += card_languages::companionPacksOf(game);
    for (const QString &pack : all) {
        for (const QString &file : fileSetFor(pack)) {
            const QFileInfo info(file);
            if (info.exists()) {
                bytes += info.size();
            }
        }
    }
    return bytes;
}

QCoro::Task<qint64> GamePacks::remove(QString game)
{
    if (!card_languages::isPackId(game)) {
        // Only known ids may name files: anything else could steer a path out of the folder.
        Diag::log(u"game pack "_s + game + u" remove failed: unknown pack id"_s);
        co_return 0;
    }
    auto first = removeOne(game);
    qint64 freed = co_await std::move(first);
    for (const QString &companion : card_languages::companionPacksOf(game)) {
        // A companion that is neither loaded nor installed is passed over, so it causes no log
        // line and no removal signal.
        if (packs.contains(companion) || installed.contains(companion)) {
            auto next = removeOne(companion);
            freed += co_await std::move(next);
        }
    }
    co_return freed;
}

QCoro::Task<qint64> GamePacks::removeOne(QString game)
{
    // Memory is cleared before the files go, so no lookup answers from a pack whose files are
    // already deleted. There is no wait in this coroutine: it has run to its end when the call
    // returns.
    _forget(game);
    checks().forget(game);
    qint64 freed = 0;
    bool failed = false;
    for (const QString &path : fileSetFor(game)) {
        QFile file(path);
        if (!file.exists()) {
            continue;
        }
        // Read before deleting, because a deleted file has no size to report.
        const qint64 size = file.size();
        if (!file.remove()) {
            Diag::log(u"game pack "_s + game + u" remove failed: "_s + file.errorString());
            failed = true;
            // The first failure ends the loop and leaves the remaining files in place; the answer
            // counts only the bytes freed up to then.
            break;
        }
        freed += size;
    }
    if (!failed) {
        Diag::log(u"game pack "_s + game + u" removed ("_s + QString::number(freed) + u" bytes freed)"_s);
    }
    // Counted even when a file could not be deleted, because the game has already left memory and
    // listeners must update.
    ++removals;
    emit removalsChanged(removals);
    co_return freed;
}

}  // namespace tandrel
