// The manifest poll, the artifact installs and the start-up reload of the card-data updates.
#include "app/packs/updates/updates.h"

#include "app/index/magic_pack.h"

#include "app/binders/binder_prices.h"
#include "app/diag/diag.h"
#include "app/model/app_dirs.h"
#include "app/model/json_file.h"
#include "app/model/service_settings.h"
#include "app/platform/atomic_write.h"
#include "app/search/sealed_packs.h"
#include "app/packs/updates/build_info.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/scryfall.h"
#include "app/packs/updates/shared_tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// A number read as a whole number (fractions dropped); 0 for anything else.
qint64 wholeNumber(const Json &v)
{
    if (!v.is_number()) {
        return 0;
    }
    if (v.is_number_unsigned()) {
        return static_cast<qint64>(v.get<quint64>());
    }
    if (v.is_number_integer()) {
        return v.get<qint64>();
    }
    const double d = v.get<double>();
    return std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<qint64>(std::trunc(d)) : 0;
}

qint64 wholeMember(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return 0;
    }
    const auto it = object.find(key);
    return it == object.end() ? 0 : wholeNumber(*it);
}

bool isNonEmptyObject(const Json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_object() && !it->empty();
}

bool isObjectMember(const Json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_object();
}

QStringList keysOf(const Json &object)
{
    QStringList keys;
    if (object.is_object()) {
        keys.reserve(qsizetype(object.size()));
        for (const auto &item : object.items()) {
            keys.append(q(item.key()));
        }
    }
    return keys;
}

// An IEEE integer of at least 0 written without a fraction.
std::optional<qint64> nonNegativeInteger(const Json &v)
{
    if (v.is_number_unsigned()) {
        const quint64 u = v.get<quint64>();
        return u <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(u)) : std::nullopt;
    }
    if (v.is_number_integer()) {
        const qint64 n = v.get<qint64>();
        return n >= 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

// The one place a manifest's failure is described: it ends the poll with nothing adopted.
struct PollAbort {
    QString error;
};

}  // namespace

namespace updates {

std::optional<IdsPatch> parseIndexIds(const Json &body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto ids = body.find("ids");
    if (ids == body.end() || !ids->is_object()) {
        return std::nullopt;
    }
    IdsPatch patch;
    for (const auto &item : ids->items()) {
        const Json &v = item.value();
        if (!v.is_array() || v.size() != 3 || !v[0].is_string()) {
            continue;
        }
        const QString sid = q(v[0].get<std::string>());
        const auto tid = nonNegativeInteger(v[1]);
        const auto eid = nonNegativeInteger(v[2]);
        if (sid.size() != 36 || !tid || !eid) {
            continue;
        }
        patch.insert(q(item.key()), IdsPatchEntry{*eid, sid, *tid});
    }
    return patch;
}

int newDeltaCards(const QStringList &keys, const std::optional<QSet<QString>> &previous)
{
    if (!previous) {
        return int(keys.size());
    }
    int n = 0;
    for (const QString &key : keys) {
        if (!previous->contains(key)) {
            ++n;
        }
    }
    return n;
}

bool isLanguageSheetKey(const QString &key)
{
    static const QRegularExpression kSheetKey(u"^prices_[a-z]{2,3}$"_s);
    return kSheetKey.match(key).hasMatch();
}

}  // namespace updates

std::function<QCoro::Task<bool>()> CardDataUpdates::followsShares;
std::function<QCoro::Task<void>(Json)> CardDataUpdates::shareNewsHook;
namespace {

// No captures: the coroutine frame must not outlive a closure object.
QCoro::Task<MagicPackState> checkMagicPack()
{
    auto checking = MagicPack::instance().check();
    const bool installed = co_await std::move(checking);
    co_return MagicPackState{installed, MagicPack::instance().packVersion};
}

void installMagicPack(Json entry)
{
    // Not awaited: the poll goes on while the pack downloads.
    MagicPack::instance().install(std::move(entry));
}

}  // namespace

std::function<QCoro::Task<MagicPackState>()> CardDataUpdates::magicPackCheck = checkMagicPack;
std::function<void(Json)> CardDataUpdates::magicPackInstall = installMagicPack;
std::function<void()> CardDataUpdates::pricesChanged = [] { BinderPrices::bump(); };
std::function<QString()> CardDataUpdates::runningBuild = [] { return build_info::runningBuildText(); };

void CardDataUpdates::resetHooksForTest()
{
    followsShares = {};
    shareNewsHook = {};
    magicPackCheck = checkMagicPack;
    magicPackInstall = installMagicPack;
    pricesChanged = [] { BinderPrices::bump(); };
    runningBuild = [] { return build_info::runningBuildText(); };
}

CardDataUpdates::CardDataUpdates(QString cardDataFolder, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), _dirPath(std::move(cardDataFolder)), _network(network), _comps(PackedJsonMap::empty())
{
}

CardDataUpdates::~CardDataUpdates() = default;

QCoro::Task<std::optional<QString>> CardDataUpdates::dir()
{
    if (_dirPath.isEmpty()) {
        auto finding = app_dirs::appDataDir();
        const std::optional<QString> data = co_await std::move(finding);
        if (!data) {
            co_return std::nullopt;
        }
        if (_dirPath.isEmpty()) {
            _dirPath = QDir(*data).filePath(u"carddata"_s);
        }
    }
    if (!QDir().mkpath(_dirPath)) {
        Diag::log(u"updates: cannot create "_s + _dirPath);
        co_return std::nullopt;
    }
    // A copy: GCC 12 moves a member named in co_return.
    const QString found = _dirPath;
    co_return found;
}

QNetworkAccessManager *CardDataUpdates::network()
{
    if (_network) {
        return _network;
    }
    if (!_ownNetwork) {
        _ownNetwork = std::make_unique<QNetworkAccessManager>();
    }
    return _ownNetwork.get();
}

QString CardDataUpdates::base() const { return service_settings::dataServiceBase(); }

http_get::Headers CardDataUpdates::headers() const
{
    return {{"User-Agent", service_settings::userAgent().toUtf8()}};
}

CheckLedger &CardDataUpdates::checks()
{
    if (!_checks) {
        // The folder is asked when the file is first needed, by which time the poll has found it.
        QPointer<CardDataUpdates> self(this);
        const QString known = _dirPath;
        _checks = std::make_shared<CheckLedger>([self, known] { return self ? self->_dirPath : known; }, u"cards"_s);
    }
    return *_checks;
}

QCoro::Task<http_get::Answer> CardDataUpdates::_get(QUrl url)
{
    auto asking = http_get::getJson(network(), std::move(url), headers(), {.whole = _limits.manifest});
    co_return co_await std::move(asking);
}

QCoro::Task<http_get::Answer> CardDataUpdates::_getBig(QUrl url)
{
    auto asking = http_get::getJson(network(), std::move(url), headers(),
                                    {.whole = _limits.bigWhole, .headers = _limits.bigHeaders, .stall = _limits.bigStall},
                                    /*skipNon200Body=*/true);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QByteArray>> CardDataUpdates::_fetch(QString path, qint64 version)
{
    QString address = base() + u'/' + path;
    if (version != 0) {
        address += u"?v="_s + QString::number(version);
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto fetching = _getBig(QUrl(address));
        http_get::Answer answer = co_await std::move(fetching);
        if (answer.failed()) {
            if (attempt == 1) {
                Diag::log(u"updates: fetch "_s + path + u" dropped, trying once more: "_s + answer.error);
                continue;
            }
            Diag::log(u"updates: fetch "_s + path + u" failed: "_s + answer.error);
            co_return std::nullopt;
        }
        if (answer.status != 200) {
            co_return std::nullopt;
        }
        co_return answer.body;
    }
    co_return std::nullopt;
}

qint64 CardDataUpdates::_served(const Json &entry) { return wholeMember(entry, "version"); }

bool CardDataUpdates::_wants(const QString &key, qint64 served) const
{
    return served != 0 && served != _versions.value(key, 0);
}

QCoro::Task<std::optional<Json>> CardDataUpdates::_install(QString key, QString fileName, Json entry, QString folder,
                                                          BodyCheck check)
{
    QPointer<CardDataUpdates> self(this);
    const qint64 served = _served(entry);
    QString path;
    if (const auto p = entry.find("path"); p != entry.end() && p->is_string()) {
        path = q(p->get<std::string>());
    }
    auto fetching = _fetch(path, served);
    const std::optional<QByteArray> text = co_await std::move(fetching);
    if (!self || !text) {
        co_return std::nullopt;
    }
    const QString tag = u"updates: "_s + key + u" v"_s + QString::number(served);
    // JSON is UTF-8; the bytes go to disk exactly as they came.
    JsonRead read = decodeJsonShared(*text);
    if (!read || !read.value->is_object()) {
        Diag::log(tag + u" failed: "_s + (read ? u"not a JSON object"_s : read.error));
        co_return std::nullopt;
    }
    Json body = std::move(*read.value);
    const qint64 bodyVersion = wholeMember(body, "version");
    if (bodyVersion == 0 || !check(body)) {
        Diag::log(tag + u" body unusable — not adopting"_s);
        co_return std::nullopt;
    }
    const qint64 stored = _versions.value(key, 0);
    if (served != bodyVersion && stored != 0) {
        Diag::log(u"updates: "_s + key + u" served v"_s + QString::number(served) + u" but body is v"_s
                  + QString::number(bodyVersion) + u" — keeping v"_s + QString::number(stored));
        co_return std::nullopt;
    }
    QString error;
    if (!atomic_write::writeFile(QDir(folder).filePath(fileName), *text, &error)) {
        Diag::log(tag + u" failed: "_s + error);
        co_return std::nullopt;
    }
    _versions.insert(key, bodyVersion);
    if (served != bodyVersion) {
        Diag::log(u"updates: "_s + key + u" served v"_s + QString::number(served) + u", adopted v"_s
                  + QString::number(bodyVersion) + u" (better than nothing on a first fetch)"_s);
    }
    co_return body;
}

bool CardDataUpdates::writeVersions(const QString &folder)
{
    Json object = Json::object();
    // Sorted, so that the file does not churn with the hash order.
    QStringList keys = _versions.keys();
    keys.sort();
    for (const QString &key : keys) {
        object[key.toStdString()] = _versions.value(key);
    }
    QString error;
    if (!writeJsonFile(QDir(folder).filePath(u"versions.json"_s), object, -1, &error)) {
        Diag::log(u"updates: versions write failed: "_s + error);
        return false;
    }
    return true;
}

QCoro::Task<bool> CardDataUpdates::askFollowsShares()
{
    if (!followsShares) {
        co_return false;
    }
    // The question gets its own deadline: a slow store must not hold the poll.
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    QFuture<bool> future = answer->future();
    auto asking = [](std::shared_ptr<QPromise<bool>> promise) -> QCoro::Task<void> {
        auto question = followsShares();
        const bool follows = co_await std::move(question);
        if (!promise->future().isFinished()) {
            promise->addResult(follows);
            promise->finish();
        }
    };
    auto running = asking(answer);
    QTimer::singleShot(_limits.news, [answer] {
        if (!answer->future().isFinished()) {
            answer->addResult(false);
            answer->finish();
        }
    });
    co_await future;
    co_return future.result();
}

QCoro::Task<void> CardDataUpdates::_fireShareNews(Json news)
{
    if (!shareNewsHook) {
        co_return;
    }
    try {
        auto applying = shareNewsHook(std::move(news));
        co_await std::move(applying);
    } catch (const std::exception &e) {
        Diag::log(u"updates: share news failed ("_s + QString::fromUtf8(e.what()) + u')');
    }
}

QCoro::Task<void> CardDataUpdates::_refreshLangPacks(QPointer<LangPacks> packs, Json manifestPacks,
                                                     std::shared_ptr<CheckLedger> ledger)
{
    if (!packs) {
        co_return;
    }
    auto refreshing = packs->refreshChanged(std::move(manifestPacks));
    const bool ok = co_await std::move(refreshing);
    if (!ok) {
        ledger->forget(u"mtg"_s);
    }
}

QCoro::Task<CardDataUpdates::PollResult> CardDataUpdates::checkForUpdates(LangPacks *langPacks)
{
    QPointer<CardDataUpdates> self(this);
    QPointer<LangPacks> packs(langPacks);
    auto finding = dir();
    const std::optional<QString> folderFound = co_await std::move(finding);
    if (!self) {
        co_return PollResult{};
    }
    if (!folderFound) {
        Diag::log(u"updates: no card-data folder — not polling"_s);
        co_return PollResult{};
    }
    const QString folder = *folderFound;
    CheckLedger &ledger = checks();
    auto ledgerKeep = _checks;
    if (!CheckLedger::due()) {
        co_return PollResult{};
    }

    bool decoded = false;
    std::optional<PollAbort> abort;
    PollResult result;
    bool pricesOk = true;
    bool allLanded = true;
    Json manifest;

    auto askingNews = askFollowsShares();
    const bool news = co_await std::move(askingNews);
    if (!self) {
        co_return PollResult{};
    }
    auto fetching = _get(QUrl(base() + u"/manifest.json"_s + (news ? u"?news=1"_s : QString())));
    const http_get::Answer answer = co_await std::move(fetching);
    if (!self) {
        co_return PollResult{};
    }
    if (answer.failed()) {
        abort = PollAbort{answer.error};
    } else if (answer.status != 200) {
        Scryfall::slowMode = true;
        ledger.trouble(u"mtg-prices"_s, CheckTrouble::offline);
        Diag::log(u"updates: manifest answered "_s + QString::number(answer.status));
        co_return PollResult{};
    } else {
        Scryfall::slowMode = false;
        JsonRead read = decodeJsonShared(answer.body);
        if (!read || !read.value->is_object()) {
            abort = PollAbort{read ? u"the manifest is not a JSON object"_s : read.error};
        } else {
            manifest = std::move(*read.value);
            decoded = true;
        }
    }

    // A member that must be an artifact entry and is something else ends the poll.
    auto entryOf = [&](const char *key, bool mustBeObject) -> std::optional<Json> {
        const auto it = manifest.find(key);
        if (it == manifest.end()) {
            return std::nullopt;
        }
        if (!it->is_object()) {
            if (mustBeObject && !abort) {
                abort = PollAbort{q(key) + u" is not an object"_s};
            }
            return std::nullopt;
        }
        return *it;
    };

    if (!abort && news) {
        if (const auto it = manifest.find("share_news"); it != manifest.end()) {
            auto firing = _fireShareNews(*it);
            Q_UNUSED(firing);
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("index_delta", true); entry && _wants(u"index_delta"_s, _served(*entry))) {
            auto installing = _install(u"index_delta"_s, u"index_delta.json"_s, *entry, folder,
                                       [](const Json &b) { return isObjectMember(b, "rows"); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            if (body) {
                const auto rows = body->find("rows");
                result.rows = rows != body->end() && rows->is_object() ? *rows : Json::object();
                const QStringList keys = keysOf(result.rows);
                result.newCards = updates::newDeltaCards(keys, _deltaKeys);
                _deltaKeys = QSet<QString>(keys.begin(), keys.end());
                Diag::log(u"updates: delta v"_s + QString::number(wholeMember(*body, "version")) + u" → "_s
                          + QString::number(keys.size()) + u" cards, "_s + QString::number(result.newCards)
                          + u" new"_s);
            } else {
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("index_ids", false); entry && _wants(u"index_ids"_s, _served(*entry))) {
            auto installing = _install(u"index_ids"_s, u"index_ids.json"_s, *entry, folder,
                                       [](const Json &b) { return updates::parseIndexIds(b).has_value(); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            if (body) {
                _idsPatch = *updates::parseIndexIds(*body);
                Diag::log(u"updates: ids patch v"_s + QString::number(wholeMember(*body, "version")) + u" ("_s
                          + QString::number(_idsPatch.size()) + u" cards)"_s);
            } else {
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("breaks_mtg", false); entry && _wants(u"breaks_mtg"_s, _served(*entry))) {
            auto installing = _install(u"breaks_mtg"_s, u"breaks_mtg.json"_s, *entry, folder, [](const Json &b) {
                const auto it = b.find("breaks");
                return it != b.end() && !shared_tables::parseBreaks(*it).isEmpty();
            });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            if (body) {
                _breaks = shared_tables::parseBreaks(body->at("breaks"));
                Diag::log(u"updates: Magic break table v"_s + QString::number(wholeMember(*body, "version")));
            } else {
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("hit_tables", false); entry && _wants(u"hit_tables"_s, _served(*entry))) {
            auto installing = _install(u"hit_tables"_s, u"hit_tables.json"_s, *entry, folder,
                                       [](const Json &b) { return shared_tables::parseHitTables(b).has_value(); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            if (body) {
                _hitTables = shared_tables::parseHitTables(*body);
                Diag::log(u"updates: hit tables v"_s + QString::number(wholeMember(*body, "version")));
            } else {
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("prices_en", true); entry && _wants(u"prices_en"_s, _served(*entry))) {
            auto installing = _install(u"prices_en"_s, u"prices_en.json"_s, *entry, folder,
                                       [](const Json &b) { return isNonEmptyObject(b, "prices"); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            std::optional<Json> header;
            if (body) {
                auto loading = _loadPriceSheet(u"prices_en"_s, QDir(folder).filePath(u"prices_en.json"_s));
                header = co_await std::move(loading);
                if (!self) {
                    co_return PollResult{};
                }
            }
            if (header) {
                Diag::log(u"updates: price sheet v"_s + QString::number(wholeMember(*header, "version")) + u" ("_s
                          + QString::number(body->at("prices").size()) + u" printings)"_s);
            } else {
                pricesOk = false;
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("sealed_en", true); entry && _wants(u"sealed_en"_s, _served(*entry))) {
            auto installing = _install(u"sealed_en"_s, u"sealed_en.json"_s, *entry, folder,
                                       [](const Json &b) { return SealedPacks::usable(b); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            SealedPacks &sealed = SealedPacks::instance();
            if (body && sealed.adopt(*body)) {
                Diag::log(u"updates: sealed pack v"_s + QString::number(wholeMember(*body, "version")) + u" ("_s
                          + QString::number(sealed.keyCount()) + u" barcodes over "_s
                          + QString::number(sealed.rowCount()) + u" products, "_s
                          + QString::number(sealed.games().size()) + u" games)"_s);
            } else {
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("comps_en", true)) {
            _compsEntry = *entry;
            // The first comps fetch waits for a screen to ask; from then on the poll keeps it current.
            if (_versions.value(u"comps_en"_s, 0) != 0 && _wants(u"comps_en"_s, _served(*entry))) {
                auto fetchingComps = _fetchComps(*entry, folder);
                const bool landed = co_await std::move(fetchingComps);
                if (!self) {
                    co_return PollResult{};
                }
                if (!landed) {
                    pricesOk = false;
                    allLanded = false;
                }
            }
        }
    }

    if (!abort) {
        std::vector<std::pair<QString, Json>> sheets;
        for (const auto &item : manifest.items()) {
            const QString key = q(item.key());
            if (!key.startsWith(u"prices_"_s) || key == u"prices_en"_s) {
                continue;
            }
            // The key names a file: nothing but a language code gets that far.
            if (!updates::isLanguageSheetKey(key)) {
                Diag::log(u"updates: "_s + key + u" is not a language sheet name — skipped"_s);
                continue;
            }
            if (!item.value().is_object()) {
                continue;
            }
            if (_wants(key, _served(item.value()))) {
                sheets.emplace_back(key, item.value());
            }
        }
        for (const auto &[key, entry] : sheets) {
            const QString file = key + u".json"_s;
            auto installing = _install(key, file, entry, folder, [](const Json &b) { return isObjectMember(b, "prices"); });
            const std::optional<Json> body = co_await std::move(installing);
            if (!self) {
                co_return PollResult{};
            }
            std::optional<Json> header;
            if (body) {
                auto loading = _loadPriceSheet(key, QDir(folder).filePath(file));
                header = co_await std::move(loading);
                if (!self) {
                    co_return PollResult{};
                }
            }
            if (header) {
                Diag::log(u"updates: "_s + key + u" v"_s + QString::number(wholeMember(*header, "version")));
            } else {
                pricesOk = false;
                allLanded = false;
            }
        }
    }

    if (!abort) {
        if (const auto entry = entryOf("mtg_index", false); entry && magicPackCheck) {
            auto checking = magicPackCheck();
            const MagicPackState pack = co_await std::move(checking);
            if (!self) {
                co_return PollResult{};
            }
            const qint64 offered = _served(*entry);
            if (pack.installed && pack.version != 0 && offered != 0 && pack.version != offered) {
                Diag::log(u"updates: Magic pack v"_s + QString::number(pack.version) + u" -> v"_s
                          + QString::number(offered));
                if (magicPackInstall) {
                    magicPackInstall(*entry);
                }
            }
        }
    }

    if (abort) {
        Scryfall::slowMode = true;
        ledger.trouble(u"mtg-prices"_s, decoded ? CheckTrouble::unfinished : CheckTrouble::offline);
        Diag::log(u"updates: host unreachable — Scryfall fallback at 2/s ("_s + abort->error + u')');
        co_return PollResult{};
    }

    writeVersions(folder);
    const qint64 gen = wholeMember(manifest, "generated");
    if (pricesOk) {
        ledger.stamp(u"mtg-prices"_s, gen);
    } else {
        ledger.trouble(u"mtg-prices"_s, CheckTrouble::unfinished);
    }
    if (allLanded) {
        ledger.stamp(u"mtg"_s, gen);
    } else {
        Diag::log(u"updates: manifest read but an offered artifact did not land — not stamping, so the next launch checks again"_s);
    }
    if (packs) {
        const auto it = manifest.find("packs");
        auto refreshing = _refreshLangPacks(packs, it == manifest.end() ? Json() : *it, ledgerKeep);
        Q_UNUSED(refreshing);
    }
    co_return result;
}

QCoro::Task<Json> CardDataUpdates::loadPersisted()
{
    QPointer<CardDataUpdates> self(this);
    auto finding = dir();
    const std::optional<QString> folderFound = co_await std::move(finding);
    if (!self || !folderFound) {
        co_return Json::object();
    }
    const QDir folder(*folderFound);
    auto present = [&folder](const QString &name) { return QFileInfo::exists(folder.filePath(name)); };

    // 1. Recorded versions.
    if (present(u"versions.json"_s)) {
        auto reading = readJsonFile(folder.filePath(u"versions.json"_s));
        JsonRead read = co_await std::move(reading);
        if (!self) {
            co_return Json::object();
        }
        if (!read || !read.value->is_object()) {
            Diag::log(u"updates: versions load failed: "_s + (read ? u"not a JSON object"_s : read.error));
        } else {
            _versions.clear();
            for (const auto &item : read.value->items()) {
                if (item.value().is_number()) {
                    _versions.insert(q(item.key()), wholeNumber(item.value()));
                }
            }
        }
    }

    // 2. Price sheets, English first so that it wins a printing both hold.
    {
        QString failedKey;
        QString error;
        if (present(u"prices_en.json"_s)) {
            auto loading = _loadPriceSheet(u"prices_en"_s, folder.filePath(u"prices_en.json"_s));
            const std::optional<Json> header = co_await std::move(loading);
            if (!self) {
                co_return Json::object();
            }
            if (header) {
                Diag::log(u"updates: price sheet loaded ("_s + QString::number(sheetSize(u"prices_en"_s))
                          + u" printings, v"_s
                          + QString::number(wholeMember(*header, "version")) + u')');
            } else {
                failedKey = u"prices_en"_s;
            }
        }
        if (failedKey.isEmpty()) {
            for (const QString &lang : _languageSheetsOnDisk(folder.path())) {
                const QString key = u"prices_"_s + lang;
                auto loading = _loadPriceSheet(key, folder.filePath(key + u".json"_s));
                const std::optional<Json> header = co_await std::move(loading);
                if (!self) {
                    co_return Json::object();
                }
                if (!header) {
                    failedKey = key;
                    break;
                }
                Diag::log(u"updates: "_s + lang + u" price sheet loaded ("_s + QString::number(sheetSize(key)) + u')');
            }
        }
        if (!failedKey.isEmpty()) {
            // _loadPriceSheet logged the reason; the next poll fetches the sheet again.
            _versions.remove(failedKey);
        }
    }

    // 3. Sealed catalogue.
    if (present(u"sealed_en.json"_s)) {
        auto reading = readJsonFile(folder.filePath(u"sealed_en.json"_s));
        JsonRead read = co_await std::move(reading);
        if (!self) {
            co_return Json::object();
        }
        SealedPacks &sealed = SealedPacks::instance();
        if (!read) {
            Diag::log(u"updates: sealed load failed: "_s + read.error);
        } else if (sealed.adopt(*read.value)) {
            Diag::log(u"updates: sealed pack loaded ("_s + QString::number(sealed.keyCount()) + u" barcodes over "_s
                      + QString::number(sealed.rowCount()) + u" products, v"_s + QString::number(sealed.version())
                      + u')');
        } else {
            Diag::log(u"updates: sealed pack on disk is not usable — ignored"_s);
        }
    }
    if (!SealedPacks::instance().ready()) {
        _versions.remove(u"sealed_en"_s);
    }

    // 4. Comps.
    if (present(u"comps_en.json"_s)) {
        auto adopting = _adoptCompsFile(folder.filePath(u"comps_en.json"_s));
        const bool adopted = co_await std::move(adopting);
        if (!self) {
            co_return Json::object();
        }
        if (adopted) {
            Diag::log(u"updates: comps sheet loaded ("_s + QString::number(_comps.length()) + u" printings)"_s);
        } else {
            _versions.remove(u"comps_en"_s);
        }
    }

    // 5. Build mark: the delta is kept across builds, and the log says so.
    {
        const QString current = runningBuild ? runningBuild() : QString();
        const QString markFile = folder.filePath(u"app_version.txt"_s);
        std::optional<QString> previous;
        bool readFailed = false;
        if (QFileInfo::exists(markFile)) {
            QFile file(markFile);
            if (file.open(QIODevice::ReadOnly)) {
                previous = QString::fromUtf8(file.readAll()).trimmed();
            } else {
                readFailed = true;
                Diag::log(u"updates: app version check failed: "_s + file.errorString());
            }
        }
        if (!readFailed && previous != current) {
            Diag::log(u"updates: delta kept across "_s + previous.value_or(u"an unmarked build"_s) + u" -> "_s
                      + current + u" (the bundle wins any card it ships)"_s);
            QString error;
            if (!atomic_write::writeFile(markFile, current.toUtf8(), &error)) {
                Diag::log(u"updates: app version check failed: "_s + error);
            }
        }
    }

    // 6. Ids patch.
    {
        bool loaded = false;
        if (present(u"index_ids.json"_s)) {
            auto reading = readJsonFile(folder.filePath(u"index_ids.json"_s));
            JsonRead read = co_await std::move(reading);
            if (!self) {
                co_return Json::object();
            }
            if (!read) {
                Diag::log(u"updates: ids patch load failed: "_s + read.error);
            } else if (auto patch = updates::parseIndexIds(*read.value)) {
                _idsPatch = std::move(*patch);
                loaded = true;
                Diag::log(u"updates: ids patch loaded ("_s + QString::number(_idsPatch.size()) + u" cards)"_s);
            } else {
                Diag::log(u"updates: ids patch on disk is not usable — ignored"_s);
            }
        }
        if (!loaded) {
            _versions.remove(u"index_ids"_s);
        }
    }

    // 7. Magic break tables.
    {
        bool loaded = false;
        if (present(u"breaks_mtg.json"_s)) {
            auto reading = readJsonFile(folder.filePath(u"breaks_mtg.json"_s));
            JsonRead read = co_await std::move(reading);
            if (!self) {
                co_return Json::object();
            }
            if (!read) {
                Diag::log(u"updates: Magic break table load failed: "_s + read.error);
            } else {
                const auto it = read.value->is_object() ? read.value->find("breaks") : read.value->end();
                QList<Json> tables = it != read.value->end() ? shared_tables::parseBreaks(*it) : QList<Json>{};
                if (tables.isEmpty()) {
                    Diag::log(u"updates: Magic break table on disk is not usable — ignored"_s);
                } else {
                    _breaks = std::move(tables);
                    loaded = true;
                }
            }
        }
        if (!loaded) {
            _versions.remove(u"breaks_mtg"_s);
        }
    }

    // 8. Hit tables.
    {
        bool loaded = false;
        if (present(u"hit_tables.json"_s)) {
            auto reading = readJsonFile(folder.filePath(u"hit_tables.json"_s));
            JsonRead read = co_await std::move(reading);
            if (!self) {
                co_return Json::object();
            }
            if (!read) {
                Diag::log(u"updates: hit tables load failed: "_s + read.error);
            } else if (auto tables = shared_tables::parseHitTables(*read.value)) {
                _hitTables = std::move(tables);
                loaded = true;
            } else {
                Diag::log(u"updates: hit tables on disk are not usable — ignored"_s);
            }
        }
        if (!loaded) {
            _versions.remove(u"hit_tables"_s);
        }
    }

    // 9. Delta.
    if (!present(u"index_delta.json"_s)) {
        co_return Json::object();
    }
    auto reading = readJsonFile(folder.filePath(u"index_delta.json"_s));
    JsonRead read = co_await std::move(reading);
    if (!self) {
        co_return Json::object();
    }
    if (!read || !read.value->is_object()) {
        Diag::log(u"updates: delta load failed: "_s + (read ? u"not a JSON object"_s : read.error));
        _versions.remove(u"index_delta"_s);
        co_return Json::object();
    }
    const auto rows = read.value->find("rows");
    Json out = rows != read.value->end() && rows->is_object() ? *rows : Json::object();
    const QStringList keys = keysOf(out);
    Diag::log(u"updates: persisted delta loaded ("_s + QString::number(keys.size()) + u" cards)"_s);
    _deltaKeys = QSet<QString>(keys.begin(), keys.end());
    co_return out;
}

}  // namespace tandrel
