// The game packs' price sheets: their download, keeping, dropping and setting aside, and the device
// ask floor that remembers single-listing asks between runs.
#include "app/packs/install/game_packs.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/card/card_languages.h"
#include "app/packs/install/pack_download.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

QString failureText(const pack_download::Failure &failure)
{
    return failure.message;
}

}  // namespace

// A version is added as a query: path games/yugioh/prices_en.json with version 12 ends in
// prices_en.json?v=12. Without a version there is no query.
QString GamePacks::url(const QString &path, std::optional<qint64> version) const
{
    QString out = service_settings::dataServiceBase() + u'/' + path;
    if (version) {
        out += u"?v="_s + QString::number(*version);
    }
    return out;
}

// --- price sheets ---

std::optional<QString> GamePacks::_usableSheet(const QString &game)
{
    try {
        const QString sheet = _priceFileFor(game);
        const QFileInfo sheetInfo(sheet);
        if (!sheetInfo.exists()) {
            return std::nullopt;
        }
        const QFileInfo packInfo(_fileFor(game));
        // A missing pack file is passed on as nullopt, so the stale check has to cope with a sheet
        // that has no pack time to compare with.
        const std::optional<qint64> packMs
            = packInfo.exists() ? std::optional<qint64>(packInfo.lastModified().toMSecsSinceEpoch()) : std::nullopt;
        if (price_sheets::sheetIsStale(packMs, sheetInfo.lastModified().toMSecsSinceEpoch(), nowMs())) {
            Diag::log(u"game prices "_s + game
                + u": the sheet on disk is older than the pack -- not applied; the pack prices stand"_s
                + (ownsFiles ? u", fetching the current sheet"_s : QString()));
            // Only a store that owns the files deletes the stale sheet. Any other store just
            // leaves it unused.
            if (ownsFiles) {
                _dropStaleSheet(game);
            }
            return std::nullopt;
        }
        return sheet;
    } catch (const std::exception &e) {
        Diag::log(u"game prices "_s + game + u": checking the sheet failed: "_s + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Downloads a sheet beside the old one, reads it, and only then moves it into place, so an
// unreadable or empty sheet does not replace the one on disk. Returns true only when the new sheet
// is in use. The game is taken by value because it must outlive the waits.
QCoro::Task<bool> GamePacks::installPrices(QString game, std::optional<qint64> version)
{
    const auto fail = [&game](const QString &error) {
        Diag::log(u"game prices "_s + game + u" update failed: "_s + error);
        return false;
    };
    // The id becomes part of a file name and an address, so an unknown one is turned away before
    // either is built.
    if (!card_languages::isPackId(game)) {
        co_return fail(u"unknown pack id"_s);
    }
    // The store may be destroyed while this coroutine waits. Check self after each co_await,
    // before touching a member.
    QPointer<GamePacks> self(this);
    QNetworkAccessManager client;
    const QString target = _priceFileFor(game);
    const QUrl address(url(u"games/"_s + game + u"/prices_en.json"_s, version));
    auto downloading = pack_download::downloadToTmp(&client, address, target);
    pack_download::TmpResult tmp = co_await std::move(downloading);
    if (!self) {
        co_return false;
    }
    if (!tmp) {
        co_return fail(failureText(*tmp.failure));
    }
    auto reading = price_sheets::readPriceSheet(tmp.tmpPath);
    SheetRead read = co_await std::move(reading);
    if (!self) {
        co_return false;
    }
    if (!read.sheet) {
        QFile::remove(tmp.tmpPath);
        co_return fail(read.error);
    }
    if (read.sheet->prices.isEmpty()) {
        QFile::remove(tmp.tmpPath);
        co_return false;
    }
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failureText(*failure));
    }
    // A loaded pack is loaded again with the new sheet. Without one there are no rows to price, so
    // only the sheet's own data is stored: version, date, comps and estimates.
    if (packs.contains(game)) {
        const std::optional<QString> sheetFile = target;
        const std::optional<QString> noLog;
        auto loading = _loadGame(game, sheetFile, noLog, true);
        std::optional<QString> error = co_await std::move(loading);
        if (!self) {
            co_return false;
        }
        // The sheet file is already in place at this point, but the call still counts as failed
        // and sheetChanges is not raised.
        if (error) {
            co_return fail(*error);
        }
    } else {
        const PriceSheet &sheet = *read.sheet;
        sheetVersions.insert(game, sheet.version);
        sheetAsOf.insert(game, sheet.asof);
        comps.insert(game, read.comps);
        if (sheet.estimated) {
            estimated.insert(game, *sheet.estimated);
        }
        pcPriced.insert(game, std::make_shared<const QSet<QString>>());
        std::vector<std::pair<QString, ordered_json>> prices;
        prices.reserve(size_t(sheet.prices.size()));
        for (auto it = sheet.prices.constBegin(); it != sheet.prices.constEnd(); ++it) {
            prices.emplace_back(it.key(), it.value());
        }
        // The prices go along in packed form because _noteComps takes both maps that way.
        _noteComps(game, read.comps, PackedJsonMap::fromEntries(prices));
        Diag::log(
            u"game prices "_s + game + u" updated: 0 rows, "_s + QString::number(read.comps.length()) + u" comps"_s);
    }
    ++sheetChanges;
    emit sheetChangesChanged(sheetChanges);
    co_return true;
}

// Moves the sheet's modification time to now, the time _usableSheet compares with the pack's, and
// then loads the prices. A failure to set the time is logged and the load still runs.
QCoro::Task<void> GamePacks::_keepSheet(QString game)
{
    // Only its time changes: the sheet is not opened for writing, and a link standing for it is not
    // followed (the link's own time is set and the sheet it names is left alone).
    const QByteArray sheet = QFile::encodeName(_priceFileFor(game));
    struct stat st { };
    if (::lstat(sheet.constData(), &st) == 0) {
        const qint64 now = nowMs();
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is; only the second entry, the modification time, is set.
        times[0].tv_nsec = UTIME_OMIT;
        // Keeps the milliseconds within 0 to 999 even for a clock before 1970. For now = -1 this
        // gives 999, so the seconds become -1 and the nanoseconds 999000000.
        const qint64 ms = ((now % 1000) + 1000) % 1000;
        times[1].tv_sec = static_cast<time_t>((now - ms) / 1000);
        times[1].tv_nsec = static_cast<long>(ms * 1000000);
        if (::utimensat(AT_FDCWD, sheet.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            Diag::log(u"game prices "_s + game + u": dating the kept sheet failed: "_s
                + QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    auto reload = _loadPrices(game);
    co_await std::move(reload);
}

// Does nothing unless the pack is loaded and _usableSheet accepts the sheet. That check can itself
// delete a stale sheet. After the wait only the local game is used, so self needs no guard here.
QCoro::Task<void> GamePacks::_loadPrices(QString game)
{
    if (!packs.contains(game)) {
        co_return;
    }
    const std::optional<QString> sheet = _usableSheet(game);
    if (!sheet) {
        co_return;
    }
    const std::optional<QString> noLog;
    auto loading = _loadGame(game, sheet, noLog);
    std::optional<QString> error = co_await std::move(loading);
    if (error) {
        Diag::log(u"game prices "_s + game + u" load failed: "_s + *error);
    }
}

// Forgets the sheet's version, date and comps and deletes the file. If the deletion fails it is
// logged, the entries in memory stay dropped and the binder prices are still bumped.
void GamePacks::_dropSheet(const QString &game)
{
    sheetVersions.remove(game);
    sheetAsOf.remove(game);
    comps.remove(game);
    QFile sheet(_priceFileFor(game));
    // The exists() test keeps a sheet that is already gone from being logged as a failure.
    if (sheet.exists() && !sheet.remove()) {
        Diag::log(u"game prices "_s + game + u": dropping the old sheet failed: "_s + sheet.errorString());
    }
    BinderPrices::bump();
}

void GamePacks::_dropStaleSheet(const QString &game)
{
    _dropSheet(game);
    checks().forget(game);
}

// Sets the sheet aside under the same name plus .corrupt instead of deleting it. The rename
// replaces an earlier .corrupt file, so at most one is kept per game. Entries in memory are not
// touched.
void GamePacks::_quarantineSheet(const QString &game)
{
    const QString file = _priceFileFor(game);
    if (!QFile::exists(file)) {
        return;
    }
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(file + u".corrupt"_s).constData()) != 0) {
        Diag::log(u"game prices "_s + game + u" quarantine failed: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    }
}

// Estimates are filed under key and label joined by a bar, so key OP01-001 with label Parallel is
// looked up as OP01-001|Parallel. A game without an entry gives false.
bool GamePacks::priceIsEstimated(const QString &game, const QString &key, const QString &label) const
{
    const auto it = estimated.constFind(game);
    return it != estimated.constEnd() && it->contains(key + u'|' + label);
}

// The pointer leads into the comps hash and holds only until that hash changes, so use it at once
// and do not keep it across a wait. Null means the pack has no comps.
const PackedJsonMap *GamePacks::_ownComps(const QString &pack) const
{
    const auto it = comps.constFind(pack);
    return it == comps.constEnd() ? nullptr : &*it;
}

// --- the device ask floor ---

QFuture<void> GamePacks::_loadAskFloor()
{
    // The file is read within the first call, and the stored future is already finished when it is
    // returned. Later calls get the same future and do not read the file again.
    if (!_askFloorLoad) {
        QPromise<void> done;
        done.start();
        const QString path = _dir() + u"/lone_asks.txt"_s;
        QFile file(path);
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (file.error() == QFileDevice::NoError) {
                    LoneAsks::instance().mergeDevice(bytes);
                    Diag::log(u"lone asks: the device floor read back ("_s
                        + QString::number(LoneAsks::instance().deviceTotal()) + u" asks)"_s);
                } else {
                    Diag::log(u"lone asks: the device floor could not be read: "_s + file.errorString());
                }
            } else {
                Diag::log(u"lone asks: the device floor could not be read: "_s + file.errorString());
            }
        }
        // Set even when the file is missing or unreadable, so waiting callers go on and the read
        // is not tried again.
        _askFloorRead = true;
        done.finish();
        _askFloorLoad = done.future();
    }
    return *_askFloorLoad;
}

QCoro::Task<void> GamePacks::_saveAskFloor()
{
    // Saves run one after another in call order.
    auto mine = std::make_shared<QPromise<void>>();
    mine->start();
    QFuture<void> previous = _askFloorSaves;
    // Taking the old tail and putting this call's future in its place happens before the first
    // wait. That is what keeps the saves in call order.
    _askFloorSaves = mine->future();
    QPointer<GamePacks> self(this);
    co_await previous;
    if (self) {
        // The file's asks are merged in before anything is written. Otherwise the first save of a
        // run would overwrite the remembered floor with only the new asks.
        QFuture<void> load = _loadAskFloor();
        co_await load;
    }
    if (self) {
        // The revision is taken before encoding and recorded only after a successful write. A
        // failed write is therefore tried again by the next save, and queued saves that find
        // nothing new skip the file.
        const qint64 generation = LoneAsks::instance().revision();
        if (generation != _askFloorSaved) {
            QString error;
            const QByteArray text = LoneAsks::instance().encodeDevice();
            if (atomic_write::writeFile(_dir() + u"/lone_asks.txt"_s, text, &error)) {
                _askFloorSaved = generation;
            } else {
                Diag::log(u"lone asks: the device floor could not be written: "_s + error);
            }
        }
    }
    // Runs even when the store is gone, because a later save may be waiting on this future.
    mine->finish();
}

// Notes the comps at once, so their asks count without waiting for the file. While the floor is
// still unread they are noted a second time after it has been merged. Saves are started here
// without being awaited.
void GamePacks::_noteComps(const QString &pack, const PackedJsonMap &packComps, const PackedJsonMap &prices,
    const std::optional<LoneAskList> &asks)
{
    if (packComps.isEmpty()) {
        return;
    }
    if (LoneAsks::instance().noteComps(pack, packComps, asks, prices)) {
        _saveAskFloor();
    }
    if (!_askFloorRead) {
        noteCompsAfterFloor(pack, packComps, prices, asks);
    }
}

// The arguments are taken by value because the caller does not wait, and its references may be
// gone when this resumes.
QCoro::Task<void> GamePacks::noteCompsAfterFloor(
    QString pack, PackedJsonMap packComps, PackedJsonMap prices, std::optional<LoneAskList> asks)
{
    QPointer<GamePacks> self(this);
    QFuture<void> load = _loadAskFloor();
    co_await load;
    // This second pass runs against the merged floor and saves only if noteComps returns true.
    if (self && LoneAsks::instance().noteComps(pack, packComps, asks, prices)) {
        _saveAskFloor();
    }
}

}  // namespace tandrel
