// Installing a game from the data service: its manifest entry, the pack download and check, the
// finish lane, and the foil refusal of a game's finish vocabulary.
#include "app/packs/install/game_packs.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/finish_labels.h"
#include "app/model/card/finish_truth.h"
#include "app/model/json/json_file.h"
#include "app/packs/install/pack_download.h"
#include "app/platform/core/completion.h"
#include "app/platform/net/http_request.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// Brings a game's pack from the data service into place and loads it, then sees to its finish
// lane, price sheet and companion packs. `install` reads the manifest entry only when the caller
// gave no versions. It downloads to a tmp file, checks that file, and commits it before
// `_loadGame` runs, so a refused download leaves the held pack alone. Finish and, when following
// the manifest, price fetches go through `_inBackground`, which counts them and signals when none
// are left. The object can be destroyed during a wait, so `self` is tested before members are used
// again.
QCoro::Task<ManifestFetch> GamePacks::_fetchManifest(QNetworkAccessManager *client, bool bust)
{
    QString address = service_settings::dataServiceBase() + u"/manifest.json"_s;
    if (bust) {
        // The query changes once a second, so a cache that keys on the whole address does not
        // answer with an older manifest.
        address += u"?v="_s + QString::number(nowMs() / 1000);
    }
    const int ms = _options.manifestTimeoutMs;
    QFuture<http_request::Reply> sending = http_request::get(client, QUrl(address),
        {{"User-Agent", service_settings::userAgent().toUtf8()}}, {.limits = {.whole = std::chrono::milliseconds(ms)}});
    const http_request::Reply reply = co_await sending;
    ManifestFetch out;
    if (reply.failure == http_request::Failure::wholeTimeout) {
        // Whole seconds are shown as such, other limits in milliseconds: 8000 gives "8s", 1500
        // gives "1500ms".
        out.error = u"no answer from "_s + QUrl(address).host() + u" after "_s
            + (ms % 1000 == 0 ? QString::number(ms / 1000) + u"s"_s : QString::number(ms) + u"ms"_s);
    } else if (reply.failed()) {
        out.error = reply.error;
    } else {
        // A status other than 200, or a body that is not a JSON object, leaves both `error` and
        // `manifest` empty. Callers therefore have to test `manifest` too, not just `error`.
        out.status = reply.status;
        if (reply.status == 200) {
            const std::optional<QByteArray> body = http_request::jsonUtf8(reply.body, reply.charset());
            if (!body) {
                out.error = http_request::unknownCharset(reply.charset());
            } else if (JsonRead read = decodeJsonShared(*body); read && read.value->is_object()) {
                out.manifest = std::move(read.value);
            }
        }
    }
    co_return out;
}

// Each way of failing gives `nullopt`, so `install` goes on without versions instead of stopping.
// Only a fetch with an error text is logged.
QCoro::Task<std::optional<Json>> GamePacks::_manifestEntry(QNetworkAccessManager *client, QString game)
{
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

// With neither version given, the manifest supplies both. One given version is enough to skip the
// manifest, which also leaves the finish lane as it is. The result speaks for the pack alone: a
// failed finish, price or companion fetch still ends in true.
QCoro::Task<bool> GamePacks::install(QString game, std::optional<qint64> version, std::optional<qint64> priceVersion,
    std::function<void(double)> onProgress)
{
    const auto fail = [&game](const QString &error) {
        Diag::log(u"game pack "_s + game + u" install error: "_s + error);
        return false;
    };
    // Checked before `game` becomes part of a file name and an address.
    if (!card_languages::isPackId(game)) {
        co_return fail(u"unknown pack id"_s);
    }
    QPointer<GamePacks> self(this);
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
        // Without an entry both versions stay empty, and the pack is asked for with no version in
        // its address.
        if (entry) {
            version = game_packs::manifestInteger(*entry, "version");
            if (const auto prices = entry->find("prices"); prices != entry->end()) {
                priceVersion = game_packs::manifestInteger(*prices, "version");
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
        co_return fail(tmp.failure->message);
    }
    auto decoding = pack_download::decodeTmpJson(tmp.tmpPath);
    pack_download::JsonResult decoded = co_await std::move(decoding);
    if (!self) {
        co_return false;
    }
    if (!decoded.value) {
        co_return fail(decoded.failure->message);
    }
    {
        // The block ends the life of `cards`, an iterator into the decoded document, before that
        // document is freed below.
        const auto cards = decoded.value->find("cards");
        const bool absent = cards == decoded.value->end() || cards->is_null();
        if (!absent && !cards->is_object()) {
            QFile::remove(tmp.tmpPath);
            co_return fail(u"the pack's \"cards\" is not an object"_s);
        }
        // A null or missing "cards" counts as empty. Both are refused before the commit, so an
        // empty answer cannot replace a pack that has cards.
        if (absent || cards->empty()) {
            QFile::remove(tmp.tmpPath);
            co_return fail(u"empty pack"_s);
        }
    }
    // The document was needed for the check only. `_loadGame` gets just the game id, so this tree
    // need not stay in memory during the load.
    decoded.value.reset();
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failure->message);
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
    // Three cases: a finish entry is fetched, a manifest entry with none (or null) drops the held
    // lane, and no manifest entry at all changes nothing. An unreachable manifest thus does not
    // cost the game its lane.
    if (finishEntry && !finishEntry->is_null()) {
        _inBackground(_installFinish(game, *finishEntry));
    } else if (entry) {
        _dropFinish(game);
    }
    // A held sheet stays if its version equals the wanted one: held 5 and wanted 5 keeps it,
    // wanted 6 drops it and the next step fetches anew. With no wanted version the held sheet is
    // left alone.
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
    if (!sheetVersions.contains(game)) {
        // A caller who named versions gets the sheet before the return; one who follows the
        // manifest does not wait for it.
        if (follow) {
            _inBackground(installPrices(game, priceVersion));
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
        for (const QString &companion : card_languages::companionPacksOf(game)) {
            if (!packs.contains(companion)) {
                // Called without versions, so the companion looks up its own manifest entry.
                // Companions already loaded are skipped.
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

// Counts the fetch before waiting on it. The signal comes whenever the count returns to zero,
// which can be more than once for one install if a fetch ends before the next is counted.
void GamePacks::_inBackground(QCoro::Task<bool> fetch)
{
    ++_backgroundFetches;
    // The lambda captures nothing on purpose: its parameters live in the coroutine frame, whereas
    // captures would be gone with the temporary lambda at the end of this statement.
    [](QPointer<GamePacks> self, QCoro::Task<bool> fetch) -> Detached {
        try {
            co_await std::move(fetch);
        } catch (...) {
            // Its own steps log what went wrong; it still counts as ended.
        }
        if (self && --self->_backgroundFetches == 0) {
            emit self->backgroundFetchesDone();
        }
    }(QPointer<GamePacks>(this), std::move(fetch));
}

QCoro::Task<bool> GamePacks::_installFinish(QString game, Json entry, QNetworkAccessManager *client)
{
    const std::optional<qint64> version = game_packs::manifestInteger(entry, "version");
    // Only equality skips the fetch, so a manifest that goes back from 2 to 1 installs 1.
    if (!version || *version == FinishTruth::versionOf(game)) {
        co_return false;
    }
    QPointer<GamePacks> self(this);
    std::unique_ptr<QNetworkAccessManager> own;
    // `install` passes no client, since its own is a local that may end before this background
    // fetch does.
    if (client == nullptr) {
        own = std::make_unique<QNetworkAccessManager>();
        client = own.get();
    }
    // Allows one folder below games/ and a lower-case file name. "games/onepiece/finish_en.json"
    // passes; a ".." part fails because the folder may not contain dots. A path that fails is
    // replaced by the default.
    static const QRegularExpression lanePath(u"^games/[a-z0-9]+/[a-z0-9_]+\\.json$"_s);
    QString path = u"games/"_s + game + u"/finish_en.json"_s;
    if (const auto it = entry.find("path"); it != entry.end() && it->is_string()) {
        const QString given = QString::fromStdString(it->get<std::string>());
        if (lanePath.match(given).hasMatch()) {
            path = given;
        }
    }
    // The file name comes from the game, not from the offered path, which affects the address
    // alone.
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
        co_return fail(tmp.failure->message);
    }
    auto reading = readJsonFile(tmp.tmpPath);
    JsonRead read = co_await std::move(reading);
    if (!self) {
        co_return false;
    }
    // Parsed before the commit, so an unreadable lane never replaces the held file. This refusal
    // is not logged.
    if (!read || !FinishLane::parse(*read.value)) {
        QFile::remove(tmp.tmpPath);
        co_return false;
    }
    if (auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return fail(failure->message);
    }
    FinishTruth::load(game, *read.value);
    BinderPrices::bump();
    Diag::log(u"game finish "_s + game + u" updated: v"_s + QString::number(*version));
    co_return true;
}

void GamePacks::_dropFinish(const QString &game)
{
    // Read before `forget`, which would make it false. The file goes even if no lane was loaded,
    // but prices are bumped only if one was.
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

// Refuses a finish other than nonfoil when the row's label is not a foil label in the game's
// vocabulary. An unknown label refuses nothing.
bool GamePacks::_foilRefuses(const QString &game, const QString &finish, const std::optional<QString> &label)
{
    const QString vocabulary = card_languages::vocabularyPackOf(game);
    if (finish == u"nonfoil"_s) {
        return false;
    }
    static const QStringList withVocabulary {
        u"fab"_s, u"riftbound"_s, u"dbzmasters"_s, u"gundam"_s, u"pokemonjp"_s, u"pokemon"_s};
    static const QStringList exempt {u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    // Taken together the two lists leave fab, gundam, pokemonjp and pokemon able to refuse;
    // dbzmasters and riftbound are in both, so their exemption wins.
    if (withVocabulary.contains(vocabulary) && !exempt.contains(vocabulary) && label) {
        return !finish_family::isFoilLabel(vocabulary, *label);
    }
    return false;
}

}  // namespace tandrel
