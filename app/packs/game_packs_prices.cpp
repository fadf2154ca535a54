// The game packs' price sheets and device ask floor, and the install of a game with its finish lane.
#include "app/packs/game_packs.h"

#include "app/binders/binder_prices.h"
#include "app/diag/diag.h"
#include "app/model/json_file.h"
#include "app/model/service_settings.h"
#include "app/packs/card_languages.h"
#include "app/packs/pack_download.h"
#include "app/platform/atomic_write.h"
#include "app/platform/clock.h"
#include "app/readers/finish_family.h"
#include "app/readers/finish_truth.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Reads a number leniently: a missing key, a non-number such as the string "12" or a non-finite
// value gives nullopt. A fraction is cut toward zero, so 3.9 becomes 3 and -2.7 becomes -2.
std::optional<qint64> integerOf(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<qint64>(static_cast<qint64>(std::trunc(v))) : std::nullopt;
}

QString failureText(const pack_download::Failure &failure) { return failure.message; }

}  // namespace

// The version goes into the query, not the path, so a new version gives a new address for the same
// file: games/pokemon/index_en.json with version 12 ends in index_en.json?v=12. Without a version
// no query is added.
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
    // This check can delete: a sheet found stale is dropped from memory and disk before nullopt is
    // returned. A missing sheet gives nullopt too, without a log line.
    try {
        const QString sheet = _priceFileFor(game);
        const QFileInfo sheetInfo(sheet);
        if (!sheetInfo.exists()) {
            return std::nullopt;
        }
        // Staleness is judged by file modification times, which is why _keepSheet redates a sheet
        // that still fits after its pack was written again. A missing pack is passed on as nullopt
        // rather than as time zero.
        const QFileInfo packInfo(_fileFor(game));
        const std::optional<qint64> packMs =
            packInfo.exists() ? std::optional<qint64>(packInfo.lastModified().toMSecsSinceEpoch()) : std::nullopt;
        if (price_sheets::sheetIsStale(packMs, sheetInfo.lastModified().toMSecsSinceEpoch(), nowMs())) {
            Diag::log(u"game prices "_s + game
                      + u": the sheet on disk is older than the pack -- not applied; the pack prices stand, fetching the current sheet"_s);
            _dropStaleSheet(game);
            return std::nullopt;
        }
        return sheet;
    } catch (const std::exception &e) {
        Diag::log(u"game prices "_s + game + u": checking the sheet failed: "_s + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Downloads to a temp file, parses it, moves it over the target and then applies it, so a failed
// download or an unreadable sheet leaves the previous file in place. True means the new sheet was
// committed and applied; false covers failures and a sheet without prices. The arguments are taken
// by value because the caller's string may be gone when the coroutine resumes.
QCoro::Task<bool> GamePacks::installPrices(QString game, std::optional<qint64> version)
{
    const auto fail = [&game](const QString &error) {
        Diag::log(u"game prices "_s + game + u" update failed: "_s + error);
        return false;
    };
    if (!card_languages::isPackId(game)) {
        co_return fail(u"unknown pack id"_s);
    }
    // The store can be destroyed while a step is awaited, so this pointer is tested after the
    // wait, before a member is touched. The client lives in the coroutine frame and so outlasts
    // the download it serves.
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
    // A sheet that parses but holds no prices is discarded without a log line; committing it would
    // replace the earlier prices with nothing.
    if (read.sheet->prices.isEmpty()) {
        QFile::remove(tmp.tmpPath);
        co_return false;
    }
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failureText(*failure));
    }
    // A loaded game is loaded again with the new sheet. The file is already committed by then, so
    // an error here returns false while the new sheet stays on disk.
    if (packs.contains(game)) {
        const std::optional<QString> sheetFile = target;
        const std::optional<QString> noLog;
        auto loading = _loadGame(game, sheetFile, noLog, true);
        std::optional<QString> error = co_await std::move(loading);
        if (!self) {
            co_return false;
        }
        if (error) {
            co_return fail(*error);
        }
    } else {
        // With no pack in memory there is nothing to reload, so the sheet's own facts are stored
        // directly and its comps are noted against its own prices.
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
        _noteComps(game, read.comps, PackedJsonMap::fromEntries(prices));
        Diag::log(u"game prices "_s + game + u" updated: 0 rows, "_s + QString::number(read.comps.length())
                  + u" comps"_s);
    }
    // Reached from both branches once the sheet is applied, so listeners also hear of a change for
    // a game that isn't loaded.
    ++sheetChanges;
    emit sheetChangesChanged(sheetChanges);
    co_return true;
}

QCoro::Task<void> GamePacks::_keepSheet(QString game)
{
    // install has just written the pack, which makes it newer than the sheet. Setting the sheet's
    // time to now keeps _usableSheet, reached through _loadPrices below, from dropping a sheet
    // whose version still matches.
    QFile sheet(_priceFileFor(game));
    if (sheet.exists()) {
        // setFileTime needs an open file, and ReadWrite with Append opens it without cutting its
        // content. If dating fails, the reload still runs and judges the sheet by its old time.
        const bool dated = sheet.open(QIODevice::ReadWrite | QIODevice::Append)
                           && sheet.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMs()), QFileDevice::FileModificationTime);
        if (!dated) {
            Diag::log(u"game prices "_s + game + u": dating the kept sheet failed: "_s + sheet.errorString());
        }
        sheet.close();
    }
    auto reload = _loadPrices(game);
    co_await std::move(reload);
}

// A load error ends in the log and doesn't reach the caller. After the wait just the local game
// and error are used, so no check that the store still exists is needed.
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

// Removing the version entry is what makes install fetch a sheet again, since it looks in
// sheetVersions to see whether one is held. The entries in memory go even if deleting the file
// fails, and the bump follows in both cases.
void GamePacks::_dropSheet(const QString &game)
{
    sheetVersions.remove(game);
    sheetAsOf.remove(game);
    comps.remove(game);
    QFile sheet(_priceFileFor(game));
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

// Moves the sheet aside with .corrupt added to its name, so the content is kept but no longer
// found under the sheet's name. The encoded names are temporaries that live until the whole
// condition is evaluated, so the pointers stay valid during the rename.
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

// An estimated price is recorded as key, bar and label in one string: key "a1" with label "Foil"
// is looked up as "a1|Foil". A game without a recorded set answers false.
bool GamePacks::priceIsEstimated(const QString &game, const QString &key, const QString &label) const
{
    const auto it = estimated.constFind(game);
    return it != estimated.constEnd() && it->contains(key + u'|' + label);
}

// The pointer leads into comps, so it must be used before that map changes: installPrices inserts
// there and _dropSheet removes. Null means no comps are held for the pack.
const PackedJsonMap *GamePacks::_ownComps(const QString &pack) const
{
    const auto it = comps.constFind(pack);
    return it == comps.constEnd() ? nullptr : &*it;
}

// --- the device ask floor ---

QFuture<void> GamePacks::_loadAskFloor()
{
    // The file is read during the first call, without suspending, and the finished future is kept
    // for later calls. A missing or unreadable file also counts as read, so the merge isn't tried
    // again.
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
                    Diag::log(u"lone asks: the device floor read back ("_s + QString::number(LoneAsks::instance().deviceTotal())
                              + u" asks)"_s);
                } else {
                    Diag::log(u"lone asks: the device floor could not be read: "_s + file.errorString());
                }
            } else {
                Diag::log(u"lone asks: the device floor could not be read: "_s + file.errorString());
            }
        }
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
    // A call takes the current tail of the chain and puts its own future there before it first
    // waits. With calls A, B and C, B waits on A and C on B, so their writes don't overlap.
    QFuture<void> previous = _askFloorSaves;
    _askFloorSaves = mine->future();
    QPointer<GamePacks> self(this);
    co_await previous;
    if (self) {
        // The stored asks must be merged before the text is encoded; otherwise an early save would
        // overwrite the file with a floor that lacks them.
        QFuture<void> load = _loadAskFloor();
        co_await load;
    }
    if (self) {
        // Nothing is awaited between taking the revision and encoding, so the number matches the
        // text. If two queued saves both see revision 8, the first writes and records 8, and the
        // second skips. A failed write leaves the old number, so the next save tries again.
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
    // Finished even when the store is gone or the write failed, because a later save waiting on
    // this future would otherwise not resume.
    mine->finish();
}

void GamePacks::_noteComps(const QString &pack, const PackedJsonMap &packComps, const PackedJsonMap &prices,
                           const std::optional<LoneAskList> &asks)
{
    if (packComps.isEmpty()) {
        return;
    }
    // A true result starts a save that isn't awaited; the coroutine runs on without its task
    // handle and queues itself behind earlier saves.
    if (LoneAsks::instance().noteComps(pack, packComps, asks, prices)) {
        _saveAskFloor();
    }
    // Comps can arrive before the device file has been merged. They are noted at once above and
    // then again after the read, this time with the stored asks in place.
    if (!_askFloorRead) {
        noteCompsAfterFloor(pack, packComps, prices, asks);
    }
}

// Takes copies because _noteComps doesn't await it, and the maps passed there by reference may be
// gone when this resumes.
QCoro::Task<void> GamePacks::noteCompsAfterFloor(QString pack, PackedJsonMap packComps, PackedJsonMap prices,
                                                 std::optional<LoneAskList> asks)
{
    QPointer<GamePacks> self(this);
    QFuture<void> load = _loadAskFloor();
    co_await load;
    if (self && LoneAsks::instance().noteComps(pack, packComps, asks, prices)) {
        _saveAskFloor();
    }
}

// --- install ---

QCoro::Task<ManifestFetch> GamePacks::_fetchManifest(QNetworkAccessManager *client, bool bust)
{
    // Ends in one of three ways: a manifest, an error text for a timeout or a missing HTTP status,
    // or neither when the server answered with something other than status 200 and a JSON object.
    // Callers must handle the third case too.
    QString address = service_settings::dataServiceBase() + u"/manifest.json"_s;
    if (bust) {
        // Whole seconds make the address differ from earlier ones, so a cached copy isn't matched:
        // 61'999 ms gives v=61. Two calls within one second share an address.
        address += u"?v="_s + QString::number(nowMs() / 1000);
    }
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("User-Agent", service_settings::userAgent().toUtf8());
    // Zero turns off Qt's own transfer timeout, which counts idle time; the timer below limits the
    // whole reply to 10 seconds instead.
    request.setTransferTimeout(0);
    QNetworkReply *reply = client->get(request);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // abort() finishes the reply, which resumes the wait below. The flag is a local captured by
    // reference; it stays valid because the frame is kept while suspended and the timer is stopped
    // right after the wait.
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(10'000);
    co_await reply;
    deadline.stop();
    ManifestFetch out;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested first because abort() also leaves an error on the reply, which would hide that the
    // time ran out. An HTTP error such as 404 has a status and so sets no error text.
    if (timedOut) {
        out.error = u"no answer from "_s + reply->url().host() + u" after 10s"_s;
    } else if (reply->error() != QNetworkReply::NoError && status == 0) {
        out.error = reply->errorString();
    } else if (status == 200) {
        QByteArray body = reply->readAll();
        static const QRegularExpression charset(u"charset\\s*=\\s*\"?([^\";\\s]+)"_s,
                                                QRegularExpression::CaseInsensitiveOption);
        const auto m = charset.match(QString::fromLatin1(reply->rawHeader("Content-Type")));
        // The JSON decoder is handed UTF-8, so a body in another declared charset is converted
        // first. For charset="UTF-8" the name is captured without quotes and nothing is converted;
        // an unknown name leaves the bytes as they came.
        if (m.hasMatch() && m.captured(1).compare(u"utf-8"_s, Qt::CaseInsensitive) != 0) {
            QStringDecoder decoder(m.captured(1).toLatin1().constData());
            if (decoder.isValid()) {
                const QString text = decoder(body);
                body = text.toUtf8();
            }
        }
        JsonRead read = decodeJsonShared(body);
        if (read && read.value->is_object()) {
            out.manifest = std::move(read.value);
        }
    }
    reply->deleteLater();
    co_return out;
}

QCoro::Task<std::optional<Json>> GamePacks::_manifestEntry(QNetworkAccessManager *client, QString game)
{
    // A failed peek doesn't stop the install, which then goes on without versions in its
    // addresses. A manifest that lacks the game gives the same nullopt, but without a log line.
    auto fetching = _fetchManifest(client, true);
    ManifestFetch fetched = co_await std::move(fetching);
    if (!fetched.error.isEmpty()) {
        Diag::log(u"game pack "_s + game + u" manifest peek skipped: "_s + fetched.error);
        co_return std::nullopt;
    }
    if (!fetched.manifest) {
        co_return std::nullopt;
    }
    const auto games = fetched.manifest->find("games");
    if (games == fetched.manifest->end() || !games->is_object()) {
        co_return std::nullopt;
    }
    const auto entry = games->find(game.toStdString());
    if (entry == games->end() || !entry->is_object()) {
        co_return std::nullopt;
    }
    co_return *entry;
}

// Commits and loads the pack first, then settles its finish lane, price sheet and companion packs.
// False comes from a failure of the pack itself or from the store going away; a failed finish,
// price or companion step still gives true.
QCoro::Task<bool> GamePacks::install(QString game, std::optional<qint64> version, std::optional<qint64> priceVersion,
                                     std::function<void(double)> onProgress)
{
    const auto fail = [&game](const QString &error) {
        Diag::log(u"game pack "_s + game + u" install error: "_s + error);
        return false;
    };
    if (!card_languages::isPackId(game)) {
        co_return fail(u"unknown pack id"_s);
    }
    QPointer<GamePacks> self(this);
    // With neither version given, the manifest supplies them. A caller that passes one skips the
    // manifest, and with it the finish and companion steps.
    const bool follow = !version && !priceVersion;
    QNetworkAccessManager client;
    std::optional<Json> entry;
    std::optional<Json> finishEntry;
    if (follow) {
        auto peek = _manifestEntry(&client, game);
        entry = co_await std::move(peek);
        if (!self) {
            co_return false;
        }
        if (entry) {
            version = integerOf(*entry, "version");
            if (const auto prices = entry->find("prices"); prices != entry->end()) {
                priceVersion = integerOf(*prices, "version");
            }
            if (const auto finish = entry->find("finish"); finish != entry->end()) {
                finishEntry = *finish;
            }
        }
    }
    const QString target = _fileFor(game);
    const QUrl address(url(u"games/"_s + game + u"/index_en.json"_s, version));
    auto downloading = pack_download::downloadToTmp(&client, address, target, onProgress);
    pack_download::TmpResult tmp = co_await std::move(downloading);
    if (!self) {
        co_return false;
    }
    if (!tmp) {
        co_return fail(failureText(*tmp.failure));
    }
    auto decoding = pack_download::decodeTmpJson(tmp.tmpPath);
    pack_download::JsonResult decoded = co_await std::move(decoding);
    if (!self) {
        co_return false;
    }
    if (!decoded.value) {
        co_return fail(failureText(*decoded.failure));
    }
    {
        // An absent or null "cards" and an empty object fail as an empty pack; an array, even an
        // empty one, fails as not an object. Testing before the commit keeps such a pack from
        // replacing the one on disk.
        const auto cards = decoded.value->find("cards");
        const bool absent = cards == decoded.value->end() || cards->is_null();
        if (!absent && !cards->is_object()) {
            QFile::remove(tmp.tmpPath);
            co_return fail(u"the pack's \"cards\" is not an object"_s);
        }
        if (absent || cards->empty()) {
            QFile::remove(tmp.tmpPath);
            co_return fail(u"empty pack"_s);
        }
    }
    // Lets go of the parsed pack so this coroutine doesn't hold it in memory while _loadGame runs.
    decoded.value.reset();
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failureText(*failure));
    }
    const std::optional<QString> noSheet;
    const std::optional<QString> packLog = u"installed"_s;
    auto loading = _loadGame(game, noSheet, packLog);
    std::optional<QString> error = co_await std::move(loading);
    if (!self) {
        co_return false;
    }
    if (error) {
        co_return fail(*error);
    }
    installed.insert(game);
    // A finish entry starts a lane update, a manifest entry without one drops the lane, and no
    // manifest entry leaves the lane as it is. The update isn't awaited, so it isn't handed the
    // local client, which would go when this coroutine ends.
    if (finishEntry && !finishEntry->is_null()) {
        _installFinish(game, *finishEntry);
    } else if (entry) {
        _dropFinish(game);
    }
    // With sheet version 5 held, a price version of 5 keeps and redates the sheet, while 6 drops
    // it so that the next step fetches the new one. Without a price version the held sheet is left
    // alone.
    if (sheetVersions.contains(game) && priceVersion) {
        if (sheetVersions.value(game) == *priceVersion) {
            auto keeping = _keepSheet(game);
            co_await std::move(keeping);
        } else {
            _dropSheet(game);
        }
        if (!self) {
            co_return false;
        }
    }
    // Asked again because either branch above may have removed the sheet. A following install lets
    // the prices arrive in the background; with explicit versions the caller waits for them. The
    // result is ignored in both cases.
    if (!sheetVersions.contains(game)) {
        if (follow) {
            installPrices(game, priceVersion);
        } else {
            auto pricing = installPrices(game, priceVersion);
            co_await std::move(pricing);
            if (!self) {
                co_return false;
            }
        }
    }
    if (follow) {
        checks().forget(game);
        // Companions are installed without versions, so they read the manifest themselves. Their
        // result is ignored and they don't report to onProgress.
        for (const QString &companion : card_languages::companionPacksOf(game)) {
            if (!packs.contains(companion)) {
                auto companionInstall = install(companion);
                co_await std::move(companionInstall);
                if (!self) {
                    co_return false;
                }
            }
        }
    }
    co_return true;
}

QCoro::Task<bool> GamePacks::_installFinish(QString game, Json entry, QNetworkAccessManager *client)
{
    // An entry without a version, or with the version already loaded, ends here before a download,
    // so false can also mean that there was nothing to do.
    const std::optional<qint64> version = integerOf(entry, "version");
    if (!version || *version == FinishTruth::versionOf(game)) {
        co_return false;
    }
    QPointer<GamePacks> self(this);
    std::unique_ptr<QNetworkAccessManager> own;
    if (client == nullptr) {
        own = std::make_unique<QNetworkAccessManager>();
        client = own.get();
    }
    // The manifest may name another file, but just in the form games/name/file.json with
    // lower-case letters, digits and, in the file name, underscores. games/pokemon/finish_v2.json
    // is taken; games/pokemon/a/b.json falls back to the default path.
    static const QRegularExpression lanePath(u"^games/[a-z0-9]+/[a-z0-9_]+\\.json$"_s);
    QString path = u"games/"_s + game + u"/finish_en.json"_s;
    if (const auto it = entry.find("path"); it != entry.end() && it->is_string()) {
        const QString given = QString::fromStdString(it->get<std::string>());
        if (lanePath.match(given).hasMatch()) {
            path = given;
        }
    }
    const QString target = _finishFileFor(game);
    const QUrl address(url(path, version));
    auto downloading = pack_download::downloadToTmp(client, address, target);
    pack_download::TmpResult tmp = co_await std::move(downloading);
    if (!self) {
        co_return false;
    }
    const auto fail = [&game](const QString &error) {
        Diag::log(u"game finish "_s + game + u" update failed: "_s + error);
        return false;
    };
    if (!tmp) {
        co_return fail(failureText(*tmp.failure));
    }
    auto reading = readJsonFile(tmp.tmpPath);
    JsonRead read = co_await std::move(reading);
    if (!self) {
        co_return false;
    }
    // The lane is parsed before the commit, so a file that doesn't parse leaves the previous one
    // in place.
    if (!read || !FinishLane::parse(*read.value)) {
        QFile::remove(tmp.tmpPath);
        co_return false;
    }
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failureText(*failure));
    }
    FinishTruth::load(game, *read.value);
    BinderPrices::bump();
    Diag::log(u"game finish "_s + game + u" updated: v"_s + QString::number(*version));
    co_return true;
}

void GamePacks::_dropFinish(const QString &game)
{
    // Must be asked before forget() clears the lane. The file is removed even if no lane was
    // loaded, but prices are bumped just when one was.
    const bool had = FinishTruth::laneOf(game).has_value();
    FinishTruth::forget(game);
    const QString file = _finishFileFor(game);
    if (QFile::exists(file)) {
        QFile::remove(file);
    }
    if (had) {
        BinderPrices::bump();
    }
}

bool GamePacks::_foilRefuses(const QString &game, const QString &finish, const std::optional<QString> &label)
{
    const QString vocabulary = card_languages::vocabularyPackOf(game);
    if (finish == u"nonfoil"_s) {
        return false;
    }
    static const QStringList withVocabulary{u"fab"_s,    u"riftbound"_s, u"dbzmasters"_s,
                                            u"gundam"_s, u"pokemonjp"_s, u"pokemon"_s};
    static const QStringList exempt{u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    // Taking the exempt packs from the first list leaves fab, gundam, pokemonjp and pokemon. For
    // these, a finish other than nonfoil is refused when the label isn't a foil label; without a
    // label nothing is refused.
    if (withVocabulary.contains(vocabulary) && !exempt.contains(vocabulary) && label) {
        return !finish_family::isFoilLabel(vocabulary, *label);
    }
    return false;
}

}  // namespace tandrel
