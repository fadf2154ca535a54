// The scanner page's card data: the shipped Magic index through its mapped cache, the set list, the
// card-data updates with their banner, the gate that asks the user to wait, the language and
// Japanese pack offers, and the page's card-data object (reference pictures, rarity).
#include "app/scan_screen/card_data.h"

#include "app/diag/diag.h"
#include "app/model/json_file.h"
#include "app/model/packed_json_map.h"
#include "app/index/card_lookup.h"
#include "app/packs/magic_index_cache.h"
#include "app/packs/printings_index.h"
#include "app/model/game_profiles.h"
#include "app/diag/service_settings.h"
#include "app/model/card_languages.h"
#include "app/packs/game_packs.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/packs/updates/updates.h"
#include "app/platform/completion.h"
#include "app/scan_core/scan_engine.h"
#include "app/scan_screen/engine_bridge.h"
#include "app/scan_screen/refresh_copy.h"
#include "app/scan_screen/scanner_page_state.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

namespace card_data {

// Resolves to the body of a complete 200 answer of at most `maxBytes`, and to none for any other
// outcome. The signal handlers collect the bytes and settle `done`; the coroutine sleeps on it and
// then judges the reply once more. One single-shot timer guards three phases in turn, `open`,
// `response` and `body`, because starting it again replaces the time still left.
QCoro::Task<std::optional<QByteArray>> fetchPicture(QNetworkAccessManager *client, QUrl url, FetchLimits limits)
{
    // Other schemes, such as file:, end here before a request is made.
    if (!client || !url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", service_settings::userAgent().toUtf8());
    // A redirect may go from http to https but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(0);
    // The reply can be deleted while the coroutine waits; the QPointer then turns null, and the
    // handlers and the code after the wait test it.
    QPointer<QNetworkReply> reply = client->get(request);
    if (!reply) {
        co_return std::nullopt;
    }
    // Zero means an unlimited read buffer, so the size cap is kept by the handlers below.
    reply->setReadBufferSize(0);

    // Shared by the handlers and the waiting coroutine. Once `refused` is set no more bytes are
    // collected; `headers` lets the header check run a single time.
    struct Fetch {
        QByteArray body;
        bool refused = false;
        bool headers = false;
    };
    auto fetch = std::make_shared<Fetch>();
    Completion<bool> done(ResumeWaiters::atOnce);
    // As a child of the reply the timer is deleted with it and cannot fire afterwards.
    auto *phase = new QTimer(reply);
    phase->setSingleShot(true);
    // The flag is set before anything else, so the `finished` signal that the abort brings neither
    // adds bytes nor reports a whole body.
    const auto refuse = [fetch, reply, done] {
        fetch->refused = true;
        // The lambda is not mutable, so its captured `done` is const; the copy resolves the same
        // completion.
        Completion<bool>(done).resolve(false);
        // Not from inside the reply's own signal: it is aborted on the next turn.
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(phase, &QTimer::timeout, reply, refuse);
    // The connection is open and the request is out, so the timer now measures the wait for the
    // headers.
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [phase, limits] { phase->start(limits.response); });
    // Headers can be announced more than once. Without the `headers` flag a later signal would
    // restart the timer and stretch the time allowed for the body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, phase, limits, fetch, refuse]() mutable {
        if (fetch->headers || !reply) {
            return;
        }
        fetch->headers = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing length header reads as 0 and passes this check; the running count in the
        // readyRead handler then keeps the limit.
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (status != 200 || declared > limits.maxBytes) {
            refuse();
            return;
        }
        // This is one allowance for the whole body and is not renewed by arriving data, so a slow
        // trickle still ends in a refusal.
        phase->start(limits.body);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetch, limits, refuse]() mutable {
        if (!reply || fetch->refused) {
            return;
        }
        fetch->body += reply->readAll();
        // The size is tested after each append, so the body can exceed the limit by the last piece
        // read before it is refused. A body of exactly `maxBytes` is accepted.
        if (fetch->body.size() > limits.maxBytes) {
            refuse();
        }
    });
    // Picks up bytes that had no readyRead of their own. Their size is not tested here, which is
    // why the limit is checked again after the wait.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, fetch, done]() mutable {
        if (reply && !fetch->refused) {
            fetch->body += reply->readAll();
        }
        done.resolve(!fetch->refused);
    });
    // The connection has no context object, so it still runs while the reply is being destroyed.
    // If the network manager goes and takes the reply with it, this is what wakes the coroutine.
    QObject::connect(reply, &QObject::destroyed, [done]() mutable { done.resolve(false); });
    phase->start(limits.open);
    const bool whole = co_await done;
    std::optional<QByteArray> body;
    // `finished` is also emitted for failed transfers, so `whole` alone does not mean success; the
    // error and the status are needed as well.
    if (whole && reply && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
        && fetch->body.size() <= limits.maxBytes) {
        body = fetch->body;
    }
    if (reply) {
        reply->deleteLater();
    }
    co_return body;
}

namespace {

// The set's name is the third element of a card row. A row that is too short, or has no string
// there, returns false and leaves `name` untouched.
bool setNameOf(const ordered_json &row, QString *name)
{
    if (!row.is_array() || row.size() < 3 || !row[2].is_string()) {
        return false;
    }
    *name = QString::fromStdString(row[2].get<std::string>());
    return true;
}

}  // namespace

// Rows without a readable set name are skipped, and the many cards of one set give a single name.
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

// The same for a delta still in JSON form; anything but an object gives no names.
QSet<QString> setNamesOf(const ordered_json &rows)
{
    QSet<QString> names;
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

// With sets A and B in the index and delta rows from B, C and C, the result is just C. The index
// must not hold the delta yet, or nothing would look new.
QStringList newSetsIn(const JsonMap &index, const ordered_json &delta)
{
    const QSet<QString> known = setNamesOf(index);
    QStringList fresh;
    for (const QString &name : setNamesOf(delta)) {
        if (!known.contains(name)) {
            fresh.append(name);
        }
    }
    // A QSet has no stable order, so the names are sorted to give the same list each time.
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

}  // namespace card_data

// ---------------------------------------------------------------- ScanCardData

namespace {

// Made on the first call and kept for the process. Its parent is the application object, so that
// object must exist by then and the first call belongs on its thread.
QNetworkAccessManager *processClient()
{
    static QNetworkAccessManager *client = [] {
        auto *made = new QNetworkAccessManager(QCoreApplication::instance());
        made->setTransferTimeout(3000);
        return made;
    }();
    return client;
}

// Measures the picture on the thread pool. The lambda holds its own copy of the byte array, so the
// data stays valid until the work is done.
QCoro::Task<std::optional<VariantSig>> signatureInWorker(QByteArray bytes)
{
    QFuture<std::optional<VariantSig>> work = QtConcurrent::run([bytes] { return variant_vision::signatureOfBytes(bytes); });
    auto sig = co_await work;
    co_return sig;
}

// The parameters are taken by value because the coroutine goes on after the caller's expressions
// are gone; the shared cache likewise stays alive until the last fetch ends.
QCoro::Task<std::optional<VariantSig>> referenceOf(QNetworkAccessManager *client, QString url,
                                                    ScanCardData::SignatureMaker signatures, card_data::FetchLimits limits,
                                                    std::shared_ptr<QHash<QString, VariantSig>> cache)
{
    if (const auto hit = cache->constFind(url); hit != cache->constEnd()) {
        co_return *hit;
    }
    // An exception costs only this picture. Let out, it would surface where visionRefs awaits the
    // task and lose the results of the whole list.
    try {
        auto fetching = card_data::fetchPicture(client, QUrl(url), limits);
        const std::optional<QByteArray> body = co_await std::move(fetching);
        if (!body) {
            co_return std::nullopt;
        }
        auto measuring = signatures(*body);
        const std::optional<VariantSig> sig = co_await std::move(measuring);
        // Only a signature is remembered. A failed download or an unreadable picture leaves no
        // entry, so the next request for that URL tries again.
        if (sig) {
            cache->insert(url, *sig);
        }
        co_return sig;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

}  // namespace

// Without a signature maker the worker-thread one is used. A null client is kept as it is and
// replaced by the process-wide one when pictures are requested.
ScanCardData::ScanCardData(IndexReader index, QNetworkAccessManager *client, SignatureMaker signatures,
                           card_data::FetchLimits limits)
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

// Gives one result per candidate, in the candidates' order, whatever order the downloads finish
// in.
QCoro::Task<QList<std::optional<VariantSig>>> ScanCardData::visionRefs(std::vector<CardResult> candidates)
{
    QNetworkAccessManager *client = _client ? _client : processClient();
    // Every fetch starts before the first is awaited, so they run at once.
    std::vector<std::optional<QCoro::Task<std::optional<VariantSig>>>> fetches;
    fetches.reserve(candidates.size());
    for (const CardResult &card : candidates) {
        // An empty slot keeps the positions aligned: three candidates of which the second has no
        // picture give signature, none, signature.
        if (!card.img() || card.img()->isEmpty()) {
            fetches.emplace_back(std::nullopt);
            continue;
        }
        fetches.emplace_back(referenceOf(client, *card.img(), _signatures, _limits, _cache));
    }
    QList<std::optional<VariantSig>> refs;
    refs.reserve(qsizetype(fetches.size()));
    // Waiting in list order costs no extra time, as the later fetches keep running while an
    // earlier one is awaited.
    for (auto &fetch : fetches) {
        if (!fetch) {
            refs.append(std::nullopt);
            continue;
        }
        refs.append(co_await std::move(*fetch));
    }
    co_return refs;
}

// The key is the lower-cased set, a slash and the number as given: DMU and 212 look up dmu/212.
// The rarity is the eighth element of the row; a missing index, a short row or an empty text gives
// none.
std::optional<QString> ScanCardData::rarityFromIndex(const QString &set, const QString &number) const
{
    // The local pointer keeps this index alive during the lookup, even if the engine moves on to
    // another one.
    const std::shared_ptr<const JsonMap> index = _index ? _index() : nullptr;
    if (!index) {
        return std::nullopt;
    }
    const ordered_json row = (*index)[set.toLower() + u'/' + number];
    if (!row.is_array() || row.size() <= 7 || !row[7].is_string()) {
        return std::nullopt;
    }
    QString rarity = QString::fromStdString(row[7].get<std::string>());
    if (rarity.isEmpty()) {
        return std::nullopt;
    }
    return rarity;
}

// ---------------------------------------------------------------- the page's card data

namespace {

// What the worker hands back: either the cards, or no cards and the reason in `error`.
struct Packed {
    std::optional<PackedCards> cards;
    QString error;
};

// The asset's cards packed in a worker; the pack form ({"rows": ...}) and the bare map both do.
Packed packIndexText(const QByteArray &bytes)
{
    try {
        // The shared decoder: the library's own looks every member up in the list before adding it,
        // which over 100k cards is quadratic.
        JsonRead read = decodeJsonShared(bytes);
        if (!read) {
            return {std::nullopt, read.error};
        }
        ordered_json parsed = std::move(*read.value);
        // An object {"rows": {"dmu/212": [...]}} is replaced by its inner map. The explicit copy
        // is needed because the inner map lives inside `parsed`, which the assignment overwrites.
        if (parsed.is_object() && parsed.contains("rows") && parsed.at("rows").is_object()) {
            parsed = ordered_json(parsed.at("rows"));
        }
        if (!parsed.is_object()) {
            return {std::nullopt, u"not an object of cards"_s};
        }
        return {PackedCards(PackedJsonMap::fromMap(parsed)), QString()};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// On failure `bytes` is left alone and `error` gets the path and the system's reason.
bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + u": "_s + file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// Keeps the order of the delta and gives an empty list for anything but an object. The caller
// relies on that to skip empty deltas.
std::vector<JsonMap::Entry> entriesOf(const ordered_json &delta)
{
    std::vector<JsonMap::Entry> rows;
    if (!delta.is_object()) {
        return rows;
    }
    rows.reserve(delta.size());
    for (const auto &[key, row] : delta.items()) {
        rows.emplace_back(QString::fromStdString(key), row);
    }
    return rows;
}

}  // namespace

// Tries the mapped cache first and falls back to decoding the asset in memory, then loads the set
// list independently of how the index went. The result is true only if both loaded. When the page
// goes away during a wait it returns false without touching a member.
QCoro::Task<bool> ScannerPageState::_loadIndex(QString assetsDir)
{
    // This copy lives in the coroutine's frame, so it can be tested after a wait even when the
    // page, and `this` with it, is gone.
    const std::weak_ptr<int> alive = _alive;
    bool ok = true;
    const QString source = assetsDir + u"/index.json"_s;
    const QString setsFile = assetsDir + u"/sets.json"_s;

    // The mapped copy of the shipped index, built in a worker the first time.
    std::optional<magic_name_indexes::MagicIndexTables> tables;
    QString mapError;
    if (cameraEnv.dataDir.isEmpty()) {
        mapError = u"no data folder"_s;
    } else {
        // Captures only the path, not the page, and reads nothing until it is called. An
        // unreadable file gives an empty text.
        const auto loadSets = [setsFile] {
            QFile file(setsFile);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // The error callback may write to `mapError` during the wait, since the variable lives in
        // this suspended frame.
        auto mapping = magic_index_cache::mappedMagicPack(source, cameraEnv.dataDir + u"/carddata/index_mapped"_s,
                                                          loadSets, [&mapError](const QString &e) { mapError = e; });
        tables = co_await std::move(mapping);
        if (alive.expired()) {
            co_return false;
        }
        // Makes sure the log line below has a reason to show even when the cache reported none.
        if (!tables && mapError.isEmpty()) {
            mapError = u"no tables"_s;
        }
    }
    if (!tables) {
        _log(u"index: mapped cache unavailable ("_s + mapError + u") -- decoded in memory"_s);
    }

    // A failure in this block is logged and clears `ok`, but the set list below is still loaded.
    try {
        std::optional<PackedCards> cards;
        if (tables) {
            cards = tables->cards;
        } else {
            // Read and packed in the worker: the asset is tens of megabytes at real sizes.
            QFuture<Packed> work = QtConcurrent::run([source] {
                QByteArray bytes;
                QString error;
                if (!readAll(source, &bytes, &error)) {
                    return Packed{std::nullopt, error};
                }
                return packIndexText(bytes);
            });
            Packed packed = co_await work;
            if (alive.expired()) {
                co_return false;
            }
            // Thrown so that the catch below logs it like every other failure of the index.
            if (!packed.cards) {
                throw std::runtime_error(packed.error.toStdString());
            }
            cards = std::move(packed.cards);
        }
        auto overlay = std::make_shared<PackedOverlayMap>(*cards);
        // Decoding 100k keys into a set holds the window for tens of milliseconds: a worker does it
        // from the read-only packed cards.
        QFuture<QSet<QString>> keying = QtConcurrent::run([base = overlay->base()] {
            const QStringList keys = base.keys();
            return QSet<QString>(keys.begin(), keys.end());
        });
        QSet<QString> baseKeys = co_await keying;
        if (alive.expired()) {
            co_return false;
        }
        // No wait follows in this function, so the base keys and the engine's rows change in the
        // same turn of the event loop. A delta adopted later is passed to the engine together with
        // these keys.
        _baseKeys = std::move(baseKeys);
        // Rows decoded in memory come without prepared tables, so the engine gets a null pointer
        // and version 0.
        _engine.adoptRows(overlay, tables ? &*tables : nullptr, tables ? tables->version : 0);
        _rebuild();
        _log(u"index loaded: "_s + QString::number(overlay->length()) + u" cards"_s + (tables ? u" (mapped)"_s : QString()));
        if (tables && tables->printings) {
            PrintingsIndex::adoptPacked(tables->printings);
        }
        if (!_families) {
            _families = std::make_shared<MtgFamilies>();
        }
        // On a worker: at 100k rows the walk over every row would hold the window most of a second.
        if (auto adopted = std::dynamic_pointer_cast<const PackedOverlayMap>(_engine.index())) {
            // The pointers are passed as parameters, not captured: the lambda object dies at the
            // end of this statement, while the parameters live in the coroutine's frame until the
            // warming is done.
            [](std::shared_ptr<MtgFamilies> families, std::shared_ptr<const PackedOverlayMap> index) -> Detached {
                auto warming = families->warmOffThread(std::move(index));
                co_await std::move(warming);
            }(_families, std::move(adopted));
        } else {
            _families->warm(_engine.index());
        }
    } catch (const std::exception &e) {
        _log(u"index load fail: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }

    QByteArray bytes;
    QString error;
    if (!readAll(setsFile, &bytes, &error)) {
        _log(u"sets load fail: "_s + error);
        ok = false;
    } else {
        try {
            // Malformed JSON throws here and is caught below, which leaves the index loaded above
            // in place.
            _engine.adoptSets(ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
            _rebuild();
        } catch (const std::exception &e) {
            _log(u"sets load fail: "_s + QString::fromUtf8(e.what()));
            ok = false;
        }
    }
    // Set after a failure too: it says that loading has ended, and the return value says how.
    indexLoaded = true;
    co_return ok;
}

// A snapshot for the gate. Without game packs there is nothing to wait for, so that part counts as
// done.
CardDataStatus ScannerPageState::_cardDataStatus() const
{
    CardDataStatus now;
    now.indexLoaded = indexLoaded;
    if (const GamePacks *packs = gameData.gamePacks) {
        now.packsLoaded = int(packs->packs.size());
        now.packsInstalled = int(packs->installed.size());
        now.packsDone = packs->loaded;
    } else {
        now.packsDone = true;
    }
    return now;
}

// Asks the user to wait only if the data is still not ready 1500 ms after this call; a faster
// start shows nothing.
void ScannerPageState::_armCardDataGate()
{
    const std::weak_ptr<int> alive = _alive;
    _timers().singleShot(1500ms, &_timerContext, [this, alive] {
        if (alive.expired() || !_mounted || _cardDataStatus().ready()) {
            return;
        }
        _log(u"card data gate: not ready after 1500 ms -- asking to wait"_s);
        // Taken before the gate opens, so the logged time covers the whole wait. Both readings
        // come from the monotonic clock, which a change of the system time does not disturb.
        const auto shownAt = _clock.monotonic();
        [](ScannerPageState *page, std::weak_ptr<int> alive, std::chrono::nanoseconds shownAt) -> Detached {
            if (page->gameData.showCardDataGate) {
                // The gate may ask for the status after the page is gone; it then gets an empty
                // one instead of reaching through a dead pointer.
                auto gate = page->gameData.showCardDataGate([page, alive] {
                    return alive.expired() ? CardDataStatus{} : page->_cardDataStatus();
                });
                co_await std::move(gate);
            }
            if (alive.expired()) {
                co_return;
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(page->_clock.monotonic() - shownAt);
            page->_log(u"card data gate: continued after "_s + QString::number(waited.count()) + u" ms"_s);
        }(this, alive, shownAt);
    });
}

// Merges new or changed rows into the running index. The order matters: the old rows are read
// first, then the engine takes the delta, and the families and the title index are updated from
// the merged index.
void ScannerPageState::_adoptDelta(const ordered_json &delta)
{
    const std::vector<JsonMap::Entry> rows = entriesOf(delta);
    if (rows.empty()) {
        return;
    }
    QStringList keys;
    keys.reserve(qsizetype(rows.size()));
    // What the delta's keys held before, so the families move only those keys.
    std::vector<ordered_json> before;
    before.reserve(rows.size());
    const std::shared_ptr<const JsonMap> old = _engine.index();
    for (const auto &row : rows) {
        keys.append(row.first);
        // Stays in step with `keys`, one old row per key. With no index yet, the entry is a null
        // value.
        before.push_back(old ? (*old)[row.first] : ordered_json());
    }
    _engine.adoptDelta(rows, _baseKeys);
    if (!_families) {
        _families = std::make_shared<MtgFamilies>();
    }
    _families->applyDelta(keys, before, _engine.index());
    // The title index is rebuilt from the full index, so this is done only when the delta holds
    // keys that concern it.
    if (touchesTitleIndex(keys)) {
        if (const auto index = _engine.index()) {
            _engine.buildTitleIndex(*index);
        }
    }
    _rebuild();
}

// Gives the number of new cards and their rows. The page's hook takes precedence over the update
// service; with neither, the answer is zero and an empty object.
QCoro::Task<std::pair<int, ordered_json>> ScannerPageState::_checkCardUpdates()
{
    if (gameData.checkUpdates) {
        auto checking = gameData.checkUpdates();
        auto found = co_await std::move(checking);
        co_return found;
    }
    if (!gameData.updates) {
        co_return std::pair<int, ordered_json>(0, ordered_json::object());
    }
    auto polling = gameData.updates->checkForUpdates(gameData.langPacks);
    const CardDataUpdates::PollResult result = co_await std::move(polling);
    co_return std::pair<int, ordered_json>(result.newCards, result.rows);
}

// Adopts the rows kept from earlier runs before it checks for new ones. The comparison for new
// sets then already knows the kept rows, so a set downloaded in an earlier run is not announced
// again.
QCoro::Task<void> ScannerPageState::_initCardData()
{
    const std::weak_ptr<int> alive = _alive;
    try {
        if (gameData.loadPersisted || gameData.updates) {
            auto loading = gameData.loadPersisted ? gameData.loadPersisted() : gameData.updates->loadPersisted();
            const ordered_json persisted = co_await std::move(loading);
            if (alive.expired()) {
                co_return;
            }
            if (persisted.is_object() && !persisted.empty() && _mounted) {
                _adoptDelta(persisted);
            }
        }
        auto checking = _checkCardUpdates();
        const auto [count, delta] = co_await std::move(checking);
        if (alive.expired() || !_mounted) {
            co_return;
        }
        const bool fresh = delta.is_object() && !delta.empty();
        QStringList sets;
        // The names must be compared before the delta is adopted below. Afterwards the index would
        // contain these sets and the list would come out empty.
        if (fresh && count > 0) {
            if (const auto index = _engine.index()) {
                sets = card_data::newSetsIn(*index, delta);
            } else {
                // With no index to compare against, every set named in the delta counts as new.
                sets = card_data::setNamesOf(delta).values();
                std::sort(sets.begin(), sets.end());
            }
        }
        if (fresh) {
            _adoptDelta(delta);
        }
        // The line is optional: without one no banner appears, though the rows have been adopted
        // all the same.
        if (const std::optional<QString> line = refresh_copy::magicNewCardsLine(count, sets); line && _mounted) {
            _showBanner(*line);
        }
    } catch (const std::exception &e) {
        // Logging goes through the page, so an error that arrives after its end is dropped.
        if (!alive.expired()) {
            _log(u"card data: "_s + QString::fromUtf8(e.what()));
        }
    }
}

// Each banner gets its own number, and its timer hides it only while that number is current. If
// banner 1 appears at 0 s and banner 2 at 3 s, the first timer fires at 5 s, finds number 2 and
// does nothing; the second hides its banner at 8 s.
void ScannerPageState::_showBanner(const QString &line)
{
    banner = line;
    const int shown = ++_bannerSeq;
    if (gameData.bannerChanged) {
        gameData.bannerChanged();
    }
    _rebuild();
    const std::weak_ptr<int> alive = _alive;
    _timers().singleShot(5000ms, &_timerContext, [this, alive, shown] {
        if (alive.expired() || !_mounted || shown != _bannerSeq) {
            return;
        }
        _hideBanner();
    });
}

// Does nothing when no banner is up, so listeners hear of a change only when there is one. Raising
// the number also makes the timer still pending for this banner pointless.
void ScannerPageState::_hideBanner()
{
    if (!banner) {
        return;
    }
    banner.reset();
    ++_bannerSeq;
    if (gameData.bannerChanged) {
        gameData.bannerChanged();
    }
    _rebuild();
}

// Without a hook the step runs on a later turn of the event loop, and it is dropped if
// `_timerContext` is destroyed first.
void ScannerPageState::_afterFrame(std::function<void()> step)
{
    if (gameData.afterFrame) {
        gameData.afterFrame(std::move(step));
        return;
    }
    QTimer::singleShot(0, &_timerContext, std::move(step));
}

// Offers a language's pack when one of its cards was seen. A code is offered once unless its
// installation fails, and not while another picker or question is open. Codes other than the two
// below are ignored.
void ScannerPageState::_nudgeLangPack(const QString &code)
{
    if (_nudgedLangPacks.contains(code) || pickState.open || !_mounted) {
        return;
    }
    QString label;
    if (code == u"ja"_s) {
        label = u"Japanese"_s;
    } else if (code == u"ph"_s) {
        label = u"Phyrexian"_s;
    } else {
        return;
    }
    // Recorded before the delayed step runs, so another sighting in the meantime does not queue a
    // second question.
    _nudgedLangPacks.insert(code);
    const std::weak_ptr<int> alive = _alive;
    _afterFrame([this, alive, code, label] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_langPackNudged(code, label), &_timerContext, [] {});
    });
}

QCoro::Task<void> ScannerPageState::_langPackNudged(QString code, QString label)
{
    const std::weak_ptr<int> alive = _alive;
    // The page may have been unmounted between the sighting and this step.
    if (!_mounted) {
        co_return;
    }
    // Marks a question as open while the user decides, which holds back the other pack offers.
    // With no hook to ask through, the answer stays no.
    pickState.open = true;
    bool download = false;
    if (gameData.askNudge) {
        const QString text = u"Download the "_s + label + u" card data? About "_s + lang_packs::langPackSizeLabel(code)
            + u" — one time, kept on the PC"_s + u", and removable in Settings"_s + u". "_s + label
            + u" printings then scan and add like any other."_s;
        auto asking = gameData.askNudge(label + u" card spotted"_s, text);
        download = co_await std::move(asking);
        if (alive.expired()) {
            co_return;
        }
    }
    // The question is closed and the ballots are cleared before the answer is looked at, so a
    // refusal leaves the same clean state as a yes.
    pickState.open = false;
    _engine.clearBallots();
    if (!download || !_mounted) {
        co_return;
    }
    status = u"downloading "_s + label + u"…"_s;
    _rebuild();
    // Stays false when there is neither a hook nor a pack store, and the page then reports a
    // failed download.
    bool ok = false;
    if (gameData.installLangPack) {
        auto installing = gameData.installLangPack(code);
        ok = co_await std::move(installing);
    } else if (gameData.langPacks) {
        auto installing = gameData.langPacks->install(code);
        ok = co_await std::move(installing);
    }
    if (alive.expired()) {
        co_return;
    }
    if (!ok) {
        // Offered again the next time the engine sees the language.
        _nudgedLangPacks.remove(code);
    }
    // The status is shown only on a mounted page, while the failed code above is released in
    // either case.
    if (_mounted) {
        status = ok ? label + u" ready — scan away"_s : u"download failed — check the connection and try again"_s;
        _rebuild();
    }
}

// The offer for a game's Japanese pack, made only where the card's language row has one. A single
// flag covers all games: after one offer no other follows, unless its installation fails.
void ScannerPageState::_nudgeJpPack(const QString &id)
{
    const std::optional<CardLanguage> row = card_languages::cardLanguage(id, u"ja"_s);
    if (!row || !row->hasPack() || _companionOfferMade || pickState.open || !_mounted) {
        return;
    }
    _companionOfferMade = true;
    // Copied out because `row` is a local that is gone by the time the delayed step runs.
    const QString key = row->packId.toString();
    const QString label = row->label();
    const std::weak_ptr<int> alive = _alive;
    _afterFrame([this, alive, key, label] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_jpPackNudged(key, label), &_timerContext, [] {});
    });
}

// Follows the same course as the language pack question, then adds a learning note after a
// successful installation.
QCoro::Task<void> ScannerPageState::_jpPackNudged(QString key, QString label)
{
    const std::weak_ptr<int> alive = _alive;
    if (!_mounted) {
        co_return;
    }
    pickState.open = true;
    bool download = false;
    if (gameData.askNudge) {
        const QString text = u"Download the "_s + label + u" pack? About "_s
            + pack_install_flow::gameDownloadSize(key).value_or(u"a few MB"_s)
            + u" — one time, kept on the PC. Japanese cards then scan like any other."_s;
        auto asking = gameData.askNudge(label + u" card spotted"_s, text);
        download = co_await std::move(asking);
        if (alive.expired()) {
            co_return;
        }
    }
    pickState.open = false;
    _engine.clearBallots();
    if (!download || !_mounted) {
        co_return;
    }
    status = u"downloading "_s + label + u"…"_s;
    _rebuild();
    auto installing = _installGamePack(key, {});
    const bool ok = co_await std::move(installing);
    if (alive.expired()) {
        co_return;
    }
    // Only a failed installation frees the offer; a refusal returned earlier and keeps the flag
    // set. This comes before the mounted check so that it also takes effect on an unmounted page.
    if (!ok) {
        _companionOfferMade = false;
    }
    if (!_mounted) {
        co_return;
    }
    status = ok ? label + u" ready — scan away"_s : u"download failed — check the connection and try again"_s;
    _rebuild();
    // The note counts as an open question too, so it blocks other offers while it is shown and
    // clears the ballots when it closes.
    if (ok && gameData.learningNote) {
        pickState.open = true;
        const bool sending = gameData.flagSending && gameData.flagSending();
        auto note = gameData.learningNote(key, label, sending);
        co_await std::move(note);
        if (alive.expired()) {
            co_return;
        }
        pickState.open = false;
        _engine.clearBallots();
    }
}

// Created on first use. The reader asks the engine at each lookup, so an index adopted later is
// seen without making the object anew.
ScanCardData &ScannerPageState::_cardData()
{
    if (!_scanCardData) {
        _scanCardData = std::make_shared<ScanCardData>([this] { return _engine.index(); });
    }
    return *_scanCardData;
}

// Connects the engine to the language packs and the price sheets through hooks. The returned
// connection belongs in takeEngineCardData, which undoes all of this.
QMetaObject::Connection card_data::giveEngineCardData(ScanEngine &engine, LangPacks *langs, CardDataUpdates *updates)
{
    // The hooks can outlive the pack store; the pointer then turns null and they answer as if no
    // pack were loaded.
    const QPointer<LangPacks> packs(langs);
    // The packed rows of each language, valid for one pack revision.
    struct Packed {
        int revision = -1;
        QHash<QString, std::shared_ptr<const JsonMap>> rows;
    };
    auto packed = std::make_shared<Packed>();
    MagicIndex::LangRowsHook rows = [packs, packed](const QString &lang) -> std::shared_ptr<const JsonMap> {
        const nlohmann::ordered_json *pack = packs ? packs->packOf(lang) : nullptr;
        if (!pack || !pack->is_object()) {
            return nullptr;
        }
        // One revision covers all languages, so a change drops every packed map. Asked for ja
        // three times at revision 4, the hook packs it once; at revision 5 the next request packs
        // it again.
        if (packed->revision != packs->revision()) {
            packed->rows.clear();
            packed->revision = packs->revision();
        }
        // A reference into the hash, so filling `kept` below stores the map for the next call.
        std::shared_ptr<const JsonMap> &kept = packed->rows[lang];
        if (!kept) {
            kept = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(*pack));
        }
        return kept;
    };
    MagicIndex::LangCodesHook codes = [packs] {
        QStringList loaded;
        if (packs) {
            for (const LangPackInfo &info : LangPacks::table()) {
                // Only languages whose pack is loaded right now are listed, not the whole table.
                if (packs->packOf(info.code)) {
                    loaded.append(info.code);
                }
            }
        }
        return loaded;
    };
    const QPointer<CardDataUpdates> sheets(updates);
    MagicIndex::PriceHook price = [sheets](const QString &id) {
        return sheets ? sheets->priceFor(id) : std::optional<ordered_json>();
    };
    // Other screens reach the page's Magic data through the process-wide hooks while the page runs: the
    // day's price sheet and the card index's printings (CSV imports resolve Magic rows with it).
    CardLookup::setPriceFor(price);
    // Holds the engine by reference in a process-wide hook, so takeEngineCardData has to run
    // before the engine is destroyed. The set code is lower-cased to fit the index keys.
    CardLookup::setMtgResolve([&engine](const QString &set, const QString &cn, const QString &lang) {
        return engine.fromIndex(set.toLower(), cn, lang);
    });
    // The picker gate is the pick settler's; until it is installed every picker may open.
    engine.setScreenHooks(std::move(rows), std::move(codes), [](const QString &) { return true; }, std::move(price));
    // The default connection returned here can still be passed to disconnect, which then does
    // nothing.
    if (!langs) {
        return {};
    }
    // `langs` is both sender and context, so the connection ends with it. The lambda keeps the
    // notifier the engine handed out, not the engine itself.
    return QObject::connect(langs, &LangPacks::revisionChanged, langs, [changed = engine.langPacksChanged()](int) {
        changed();
    });
}

// Stops the pack listener first, then clears the process-wide hooks. The engine's own hooks are
// replaced by ones that answer with no rows, no languages and no prices, while the picker gate
// stays open.
void card_data::takeEngineCardData(ScanEngine &engine, const QMetaObject::Connection &listener)
{
    QObject::disconnect(listener);
    CardLookup::setMtgResolve({});
    CardLookup::setPriceFor({});
    engine.setScreenHooks([](const QString &) { return std::shared_ptr<const JsonMap>(); }, [] { return QStringList(); },
                          [](const QString &) { return true; },
                          [](const QString &) { return std::optional<ordered_json>(); });
}

QCoro::Task<QList<std::optional<VariantSig>>> ScannerPageState::_visionRefs(std::vector<CardResult> candidates)
{
    // The fetches keep the card-data object alive, should the page go while they run.
    _cardData();
    // The call above has created the object, so this copy is not null. No member of the page is
    // used after the wait, which is why there is no check that the page is still alive.
    const std::shared_ptr<ScanCardData> data = _scanCardData;
    auto refs = data->visionRefs(std::move(candidates));
    auto found = co_await std::move(refs);
    co_return found;
}

std::optional<QString> ScannerPageState::_rarityFromIndex(const QString &set, const QString &number)
{
    return _cardData().rarityFromIndex(set, number);
}

}  // namespace tandrel
