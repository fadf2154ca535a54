// The card data the scanner page reads: reference pictures fetched and signed, a printing's rarity
// from the index, the new sets of a delta, and the engine's hooks over the language packs and prices.
#include "app/scan_screen/page/card_data.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/index/card_lookup.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/updates.h"
#include "app/platform/net/http_request.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/engine_bridge.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace card_data {

// Yields the picture's bytes, or nullopt for a null client, an invalid or non-HTTP address, a
// failed request or any status other than 200. The cap is inclusive: with maxBytes at 1000, a body
// of 1000 bytes passes and one of 1001 is refused.
QCoro::Task<std::optional<QByteArray>> fetchPicture(QNetworkAccessManager *client, QUrl url, FetchLimits limits)
{
    if (!client || !url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        co_return std::nullopt;
    }
    // Shared between this coroutine and the sink, so the buffer lives as long as either still
    // holds it.
    auto body = std::make_shared<QByteArray>();
    const qint64 cap = limits.maxBytes;
    http_request::Options options;
    // Each phase has its own deadline: the request going out, the answer's head, the whole body.
    options.limits = {.headers = limits.response, .sent = limits.open, .body = limits.body};
    options.skipNon200Body = true;
    // Refuses by the declared length before any body is taken in. The sink counts again, because a
    // server may declare no length or a wrong one.
    options.onHeaders = [cap](const http_request::Reply &head) {
        return head.declaredLength > cap ? u"picture over the cap"_s : QString();
    };
    options.sink = [body, cap](QByteArrayView chunk, const http_request::Reply &) {
        body->append(chunk);
        return body->size() > cap ? u"picture over the cap"_s : QString();
    };
    QFuture<http_request::Reply> asking
        = http_request::get(client, url, {{"User-Agent", service_settings::userAgent().toUtf8()}}, std::move(options));
    const http_request::Reply reply = co_await asking;
    if (reply.failed() || reply.status != 200) {
        co_return std::nullopt;
    }
    co_return *body;
}

namespace {

// Takes the set name from the row's third column: ["", "Goblin Guide", "Alpha"] gives "Alpha". On
// false, `name` is left as it was, so callers must check the result first.
bool setNameOf(const ordered_json &row, QString *name)
{
    if (!row.is_array() || row.size() < 3 || !row[2].is_string()) {
        return false;
    }
    *name = QString::fromStdString(row[2].get<std::string>());
    return true;
}

}  // namespace

QSet<QString> setNamesOf(const JsonMap &rows)
{
    QSet<QString> names;
    rows.forEach([&names](const QString &, const ordered_json &row) {
        QString name;
        if (setNameOf(row, &name)) {
            names.insert(name);
        }
    });
    return names;
}

QSet<QString> setNamesOf(const ordered_json &rows)
{
    QSet<QString> names;
    // A delta that is not a JSON object counts as one without sets, so newSetsIn then returns an
    // empty list.
    if (!rows.is_object()) {
        return names;
    }
    for (const auto &[key, row] : rows.items()) {
        QString name;
        if (setNameOf(row, &name)) {
            names.insert(name);
        }
    }
    return names;
}

// Compares names exactly, case included. An index knowing "Alpha" and a delta with rows of "Alpha"
// and "Magic 2010" give just "Magic 2010", once, however many rows carry it.
QStringList newSetsIn(const JsonMap &index, const ordered_json &delta)
{
    const QSet<QString> known = setNamesOf(index);
    QStringList fresh;
    for (const QString &name : setNamesOf(delta)) {
        if (!known.contains(name)) {
            fresh.append(name);
        }
    }
    // QSet iterates in no fixed order; sorting gives the same list for the same data.
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

}  // namespace card_data

// ---------------------------------------------------------------- ScanCardData

namespace {

// The fallback client for pages that were given none, made at the first call. It needs a living
// QCoreApplication, which owns it, and must be used from the thread that first asked for it.
QNetworkAccessManager *processClient()
{
    static QNetworkAccessManager *client = [] {
        auto *made = new QNetworkAccessManager(QCoreApplication::instance());
        made->setTransferTimeout(3000);
        return made;
    }();
    return client;
}

// The lambda holds its own copy of the byte array, so the worker does not depend on this
// coroutine's frame.
QCoro::Task<std::optional<VariantSig>> signatureInWorker(QByteArray bytes)
{
    QFuture<std::optional<VariantSig>> work
        = QtConcurrent::run([bytes] { return variant_vision::signatureOfBytes(bytes); });
    auto sig = co_await work;
    co_return sig;
}

// All parameters but the client are held by value, so they survive each suspension. The shared
// cache in particular stays valid even if the ScanCardData that started the fetch is gone.
QCoro::Task<std::optional<VariantSig>> referenceOf(QNetworkAccessManager *client, QString url,
    ScanCardData::SignatureMaker signatures, card_data::FetchLimits limits,
    std::shared_ptr<QHash<QString, VariantSig>> cache)
{
    if (const auto hit = cache->constFind(url); hit != cache->constEnd()) {
        co_return *hit;
    }
    try {
        auto fetching = card_data::fetchPicture(client, QUrl(url), limits);
        const std::optional<QByteArray> body = co_await std::move(fetching);
        if (!body) {
            co_return std::nullopt;
        }
        auto measuring = signatures(*body);
        const std::optional<VariantSig> sig = co_await std::move(measuring);
        // Only a measured signature is kept. A failed fetch or an unreadable picture is therefore
        // tried again the next time its address comes up.
        if (sig) {
            cache->insert(url, *sig);
        }
        co_return sig;
    } catch (const std::exception &) {
        // A throwing fetch or measurement costs this one reference; the other candidates of the
        // batch still get theirs.
        co_return std::nullopt;
    }
}

}  // namespace

ScanCardData::ScanCardData(
    IndexReader index, QNetworkAccessManager *client, SignatureMaker signatures, card_data::FetchLimits limits)
    : _index(std::move(index))
    , _client(client)
    , _signatures(signatures ? std::move(signatures) : workerSignatures())
    , _limits(limits)
{
}

ScanCardData::SignatureMaker ScanCardData::workerSignatures()
{
    return [](QByteArray bytes) { return signatureInWorker(std::move(bytes)); };
}

// Returns one entry per candidate, in the candidates' order. The members are read only while the
// fetches are being started, ahead of the first co_await here.
QCoro::Task<QList<std::optional<VariantSig>>> ScanCardData::visionRefs(std::vector<CardResult> candidates)
{
    QNetworkAccessManager *client = _client ? _client : processClient();
    // Every fetch starts before the first is awaited, so they run at once.
    std::vector<std::optional<QCoro::Task<std::optional<VariantSig>>>> fetches;
    fetches.reserve(candidates.size());
    for (const CardResult &card : candidates) {
        if (!card.img() || card.img()->isEmpty()) {
            // An empty slot keeps the positions aligned: three candidates whose second has no
            // picture address give a signature, nullopt, a signature, provided both fetches
            // succeed.
            fetches.emplace_back(std::nullopt);
            continue;
        }
        fetches.emplace_back(referenceOf(client, *card.img(), _signatures, _limits, _cache));
    }
    QList<std::optional<VariantSig>> refs;
    refs.reserve(qsizetype(fetches.size()));
    for (auto &fetch : fetches) {
        if (!fetch) {
            refs.append(std::nullopt);
            continue;
        }
        refs.append(co_await std::move(*fetch));
    }
    co_return refs;
}

// Looks up the row under "set/number" with the set in lower case, so "M10" and "146" read
// "m10/146". The number is used as given.
std::optional<qint64> ScanCardData::tcgplayerIdFromIndex(
    const QString &set, const QString &number, const QString &finish) const
{
    const std::shared_ptr<const JsonMap> index = _index ? _index() : nullptr;
    if (!index || set.isEmpty() || number.isEmpty()) {
        return std::nullopt;
    }
    return card_lookup::tcgplayerIdFromIndexRow((*index)[set.toLower() + u'/' + number], finish);
}

std::optional<QString> ScanCardData::rarityFromIndex(const QString &set, const QString &number) const
{
    const std::shared_ptr<const JsonMap> index = _index ? _index() : nullptr;
    if (!index) {
        return std::nullopt;
    }
    const ordered_json row = (*index)[set.toLower() + u'/' + number];
    // The rarity is the eighth column, so a row needs at least eight entries. Shorter rows, and a
    // value that is not an array, give no rarity.
    if (!row.is_array() || row.size() <= 7 || !row[7].is_string()) {
        return std::nullopt;
    }
    QString rarity = QString::fromStdString(row[7].get<std::string>());
    if (rarity.isEmpty()) {
        return std::nullopt;
    }
    return rarity;
}

// Installs hooks on the engine and process-wide ones on CardLookup. The resolve hook holds the
// engine by reference, so takeEngineCardData must run before the engine is destroyed, with the
// connection returned here.
QMetaObject::Connection card_data::giveEngineCardData(ScanEngine &engine, LangPacks *langs, CardDataUpdates *updates)
{
    // One guard the two hooks share: GCC 12 takes copies of a QPointer in lambdas moved into
    // std::function for a use after free.
    const auto guard = std::make_shared<const QPointer<LangPacks>>(langs);
    // The packed rows of each language, valid for one pack revision.
    struct Packed {
        int revision = -1;
        QHash<QString, std::shared_ptr<const JsonMap>> rows;
    };
    // Shared rather than captured by value, so every copy of the rows hook works on the same
    // cache.
    auto packed = std::make_shared<Packed>();
    MagicIndex::LangRowsHook rows = [guard, packed](const QString &lang) -> std::shared_ptr<const JsonMap> {
        LangPacks *packs = guard->data();
        const nlohmann::ordered_json *pack = packs ? packs->packOf(lang) : nullptr;
        if (!pack || !pack->is_object()) {
            return nullptr;
        }
        // A new revision drops the rows of all languages, not just the one asked for: with
        // revision 4 cached and the packs at 5, each language is packed again at its next use.
        if (packed->revision != packs->revision()) {
            packed->rows.clear();
            packed->revision = packs->revision();
        }
        // A reference into the hash, so the rows packed below are stored for later calls. The
        // caller gets a shared pointer and can go on reading its rows after the cache is cleared.
        std::shared_ptr<const JsonMap> &kept = packed->rows[lang];
        if (!kept) {
            kept = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(*pack));
        }
        return kept;
    };
    MagicIndex::LangCodesHook codes = [guard] {
        LangPacks *packs = guard->data();
        QStringList loaded;
        if (packs) {
            for (const LangPackInfo &info : LangPacks::table()) {
                if (packs->packOf(info.code)) {
                    loaded.append(info.code);
                }
            }
        }
        return loaded;
    };
    // Tracks the updater's lifetime: once it is destroyed, the price hook answers nullopt instead
    // of reaching through a dead pointer.
    const QPointer<CardDataUpdates> sheets(updates);
    MagicIndex::PriceHook price
        = [sheets](const QString &id) { return sheets ? sheets->priceFor(id) : std::optional<ordered_json>(); };
    // Other screens reach the page's Magic data through the process-wide hooks while the page runs: the
    // day's price sheet and the card index's printings (CSV imports resolve Magic rows with it).
    CardLookup::setPriceFor(price);
    CardLookup::setMtgResolve([&engine](const QString &set, const QString &cn, const QString &lang) {
        return engine.fromIndex(set.toLower(), cn, lang);
    });
    // The picker gate is the pick settler's; until it is installed every picker may open.
    engine.setScreenHooks(
        std::move(rows), std::move(codes), [](const QString &) { return true; }, std::move(price));
    // Without language packs there is nothing to listen to. The default connection returned is
    // harmless to disconnect later.
    if (!langs) {
        return {};
    }
    // With `langs` as the context object, the connection also ends when the packs are destroyed.
    return QObject::connect(
        langs, &LangPacks::revisionChanged, langs, [changed = engine.langPacksChanged()](int) { changed(); });
}

// Undoes giveEngineCardData. The listener goes first, so no pack change reaches the engine while
// its hooks are being replaced.
void card_data::takeEngineCardData(ScanEngine &engine, const QMetaObject::Connection &listener)
{
    QObject::disconnect(listener);
    // Clearing this hook releases the reference to the engine that it captured.
    CardLookup::setMtgResolve({});
    CardLookup::setPriceFor({});
    // The engine gets callable hooks that answer with nothing, not empty functions, so a lookup
    // after this point finds no rows, languages or prices, and every picker may open.
    engine.setScreenHooks([](const QString &) { return std::shared_ptr<const JsonMap>(); },
        [] { return QStringList(); }, [](const QString &) { return true; },
        [](const QString &) { return std::optional<ordered_json>(); });
}

}  // namespace tandrel
