// The manifest poll of the card-data updates: its requests, the install of one served artifact and the
// steps of a poll.
#include "app/packs/updates/updates.h"

#include "app/packs/magic/magic_pack.h"

#include "app/binders/ops/binder_prices.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/packs/updates/build_info.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/scryfall.h"
#include "app/packs/updates/updates_json.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

using namespace updates_json;

namespace {

// An IEEE integer of at least 0 written without a fraction.
std::optional<qint64> nonNegativeInteger(const Json &v)
{
    // The number type is tested first, so 5 passes while 5.0, which the JSON library holds as a
    // float, gives none; -1 fails the range test below.
    const auto n = v.is_number_integer() ? json_number::integerOf<qint64>(v) : std::nullopt;
    return n && *n >= 0 ? n : std::nullopt;
}

}  // namespace

namespace updates {

// Bad members are dropped one at a time, whereas a body or "ids" of the wrong kind gives none, so
// a caller can tell an unusable file from a patch that is merely empty.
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
        // The file lists the text, tid, eid, but the struct is declared eid, sid, tid, so the
        // third value goes in first: a member ending in 100, 200 becomes tid 100 and eid 200. Both
        // have the same type, so swapping them would still compile.
        patch.insert(q(item.key()), IdsPatchEntry {*eid, sid, *tid});
    }
    return patch;
}

// A key repeated in the list is counted each time: keys a, b, b against a previous set holding a
// give 2.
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
    // Compiled once, on the first call. "prices_en" matches as well, so pollLanguageSheets leaves
    // it out itself; "prices_DE" and "prices_abcd" do not match.
    static const QRegularExpression kSheetKey(u"^prices_[a-z]{2,3}$"_s);
    return kSheetKey.match(key).hasMatch();
}

}  // namespace updates

std::function<QCoro::Task<bool>()> CardDataUpdates::followsShares;
std::function<QCoro::Task<void>(Json)> CardDataUpdates::shareNewsHook;
bool CardDataUpdates::_shareHooksOptional = false;

void CardDataUpdates::installShareHooks(
    std::function<QCoro::Task<bool>()> follows, std::function<QCoro::Task<void>(Json)> news)
{
    // Both arguments are tested before either is stored, so a throw leaves the hooks set earlier
    // untouched.
    if (!follows) {
        throw std::invalid_argument("updates: the share hook CardDataUpdates::followsShares is empty");
    }
    if (!news) {
        throw std::invalid_argument("updates: the share hook CardDataUpdates::shareNewsHook is empty");
    }
    followsShares = std::move(follows);
    shareNewsHook = std::move(news);
}

void CardDataUpdates::requireShareHooks()
{
    if (_shareHooksOptional) {
        return;
    }
    // Without them followed shares would silently never hear of their sharers' edits.
    if (!followsShares) {
        throw std::logic_error("updates: the share hook CardDataUpdates::followsShares is not installed");
    }
    if (!shareNewsHook) {
        throw std::logic_error("updates: the share hook CardDataUpdates::shareNewsHook is not installed");
    }
}
namespace {

// No captures: the coroutine frame must not outlive a closure object.
QCoro::Task<MagicPackState> checkMagicPack()
{
    auto checking = MagicPack::instance().check();
    const bool installed = co_await std::move(checking);
    // The version is read only after the check has finished, so a change made by the check is
    // seen.
    co_return MagicPackState {installed, MagicPack::instance().packVersion};
}

void installMagicPack(Json entry)
{
    // Not awaited: the poll goes on while the pack downloads.
    MagicPack::instance().install(std::move(entry));
}

}  // namespace

// Only the function's address is stored, so setting up this static does not touch
// MagicPack::instance(); that waits until the hook is called.
std::function<QCoro::Task<MagicPackState>()> CardDataUpdates::magicPackCheck = checkMagicPack;
std::function<void(Json)> CardDataUpdates::magicPackInstall = installMagicPack;
std::function<void()> CardDataUpdates::pricesChanged = [] { BinderPrices::bump(); };
std::function<QString()> CardDataUpdates::runningBuild = [] { return build_info::runningBuildText(); };

void CardDataUpdates::resetHooksForTest()
{
    followsShares = {};
    shareNewsHook = {};
    // installShareHooks does not clear this flag, so requireShareHooks stays silent for later
    // polls too.
    _shareHooksOptional = true;
    magicPackCheck = checkMagicPack;
    magicPackInstall = installMagicPack;
    pricesChanged = [] { BinderPrices::bump(); };
    runningBuild = [] { return build_info::runningBuildText(); };
}

CardDataUpdates::CardDataUpdates(QString cardDataFolder, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , _dirPath(std::move(cardDataFolder))
    , _network(network)
    , _comps(PackedJsonMap::empty())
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
        // Tested again because another call may have filled in the path during the wait.
        if (_dirPath.isEmpty()) {
            _dirPath = QDir(*data).filePath(u"carddata"_s);
        }
    }
    // mkpath also succeeds on a folder that exists, and it runs on each call, so a folder removed
    // in the meantime is made again.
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
    // The caller's manager is held as a plain pointer and not owned, so it has to outlive its use
    // here.
    if (_network) {
        return _network;
    }
    if (!_ownNetwork) {
        _ownNetwork = std::make_unique<QNetworkAccessManager>();
    }
    return _ownNetwork.get();
}

QString CardDataUpdates::base() const
{
    return service_settings::dataServiceBase();
}

http_get::Headers CardDataUpdates::headers() const
{
    return {{"User-Agent", service_settings::userAgent().toUtf8()}};
}

CheckLedger &CardDataUpdates::checks()
{
    if (!_checks) {
        // The folder is asked when the file is first needed, by which time the poll has found it.
        QPointer<CardDataUpdates> self(this);
        // The ledger is shared with _refreshLangPacks and can outlive this object; it then falls
        // back on the path known now. That is why checkForUpdates runs dir() before its first call
        // of checks().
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
    // A large body may take long as long as it keeps moving: waiting for the headers and stalling
    // have their own limits (20 s and 30 s by default) beside the 600 s for the whole.
    auto asking = http_get::getJson(network(), std::move(url), headers(),
        {.whole = _limits.bigWhole, .headers = _limits.bigHeaders, .stall = _limits.bigStall},
        /*skipNon200Body=*/true);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QByteArray>> CardDataUpdates::_fetch(QString path, qint64 version)
{
    QString address = base() + u'/' + path;
    // Path "prices_de.json" with version 7 asks for "<base>/prices_de.json?v=7"; version 0 leaves
    // the query out.
    if (version != 0) {
        address += u"?v="_s + QString::number(version);
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto fetching = _getBig(QUrl(address));
        http_get::Answer answer = co_await std::move(fetching);
        // Only a failed exchange is tried again, and only once. A status other than 200 counts as
        // an answer and ends the fetch at once.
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

qint64 CardDataUpdates::_served(const Json &entry)
{
    return wholeMember(entry, "version");
}

bool CardDataUpdates::_wants(const QString &key, qint64 served) const
{
    // Any difference counts, not just a rise: with 5 stored, a served 4 is fetched too, so the
    // server can go back a version. A key without a record reads as 0, and a served 0 means that
    // no usable version was offered.
    return served != 0 && served != _versions.value(key, 0);
}

// Fetches, decodes, checks, writes and then records, in that order, so a refused body leaves both
// the old file and its recorded version in place. The returned body is for the caller to take into
// memory; versions.json is not written here.
QCoro::Task<std::optional<Json>> CardDataUpdates::_install(
    QString key, QString fileName, Json entry, QString folder, BodyCheck check)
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
    // The manifest and the body can disagree. Served 8 with a body of 7 is refused when 6 is
    // stored, but adopted when nothing is stored.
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
    // Recorded only after the write succeeded, and with the body's own version: after adopting 7
    // for a served 8, _wants still sees a difference, so the next poll tries again.
    _versions.insert(key, bodyVersion);
    if (served != bodyVersion) {
        Diag::log(u"updates: "_s + key + u" served v"_s + QString::number(served) + u", adopted v"_s
            + QString::number(bodyVersion) + u" (better than nothing on a first fetch)"_s);
    }
    co_return body;
}

// Rewrites the whole file from _versions, so a key dropped from the hash also disappears from the
// file. The sorting takes effect because ordered_json keeps members in the order they were
// inserted.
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

// Races the hook against a timer through one shared promise. Without a hook, or when the timer
// wins, the answer is false and the manifest is asked for without news.
QCoro::Task<bool> CardDataUpdates::askFollowsShares()
{
    if (!followsShares) {
        co_return false;
    }
    // The question gets its own deadline: a slow store must not hold the poll.
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    QFuture<bool> future = answer->future();
    // The promise is passed as a parameter and not captured, so the coroutine frame owns a share
    // of it and a late answer still finds it alive after this function has returned.
    auto asking = [](std::shared_ptr<QPromise<bool>> promise) -> QCoro::Task<void> {
        auto question = followsShares();
        const bool follows = co_await std::move(question);
        // Whichever side comes first finishes the promise. With the default 3 s limit, an answer
        // after 3.5 s finds it finished and is dropped instead of adding a second result.
        if (!promise->future().isFinished()) {
            promise->addResult(follows);
            promise->finish();
        }
    };
    auto running = asking(answer);
    // The timer holds only the promise, not this object. It also settles the case where the hook
    // throws, which would otherwise leave the future open.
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
    // The poll does not await this task, so an exception that got out would reach nobody; it is
    // logged here instead.
    try {
        auto applying = shareNewsHook(std::move(news));
        co_await std::move(applying);
    } catch (const std::exception &e) {
        Diag::log(u"updates: share news failed ("_s + QString::fromUtf8(e.what()) + u')');
    }
}

// Static, with everything it needs passed in, because endPoll starts it without waiting and it may
// finish after the CardDataUpdates is gone.
QCoro::Task<void> CardDataUpdates::_refreshLangPacks(
    QPointer<LangPacks> packs, Json manifestPacks, std::shared_ptr<CheckLedger> ledger)
{
    if (!packs) {
        co_return;
    }
    auto refreshing = packs->refreshChanged(std::move(manifestPacks));
    const bool ok = co_await std::move(refreshing);
    if (!ok) {
        // endPoll may already have stamped "mtg" for this poll; a failed refresh of the packs
        // takes that back.
        ledger->forget(u"mtg"_s);
    }
}

// What one poll has read and how it is going; the steps below share it.
struct CardDataUpdates::PollState {
    QString folder;
    bool news = false;
    // Set once the manifest has been read as an object. It lets endPoll tell an unreachable or
    // unreadable manifest from one that arrived but held a bad member.
    bool decoded = false;
    // The one place a manifest's failure is described: it ends the poll with nothing adopted.
    std::optional<QString> abort;
    Json manifest;
    PollResult result;
    bool pricesOk = true;  // the Magic prices are current
    bool allLanded = true;  // every offered artifact landed

    // Both flags only ever go from true to false here: a missed price sheet followed by a missed
    // hit table still leaves pricesOk false.
    void missed(bool pricing)
    {
        allLanded = false;
        pricesOk = pricesOk && !pricing;
    }
};

// Finds the folder, checks whether a poll is due, asks about shares, reads the manifest, then runs
// the artifact steps and closes with endPoll. The PollState lives in this coroutine's frame and
// the steps take it by reference, which holds because each of them is awaited before the frame
// moves on.
QCoro::Task<CardDataUpdates::PollResult> CardDataUpdates::checkForUpdates(LangPacks *langPacks)
{
    // This is a coroutine, so the exception is kept in the task and reaches the caller when it
    // awaits the result.
    requireShareHooks();
    QPointer<CardDataUpdates> self(this);
    QPointer<LangPacks> packs(langPacks);
    auto finding = dir();
    const std::optional<QString> folderFound = co_await std::move(finding);
    if (!self) {
        co_return PollResult {};
    }
    if (!folderFound) {
        Diag::log(u"updates: no card-data folder — not polling"_s);
        co_return PollResult {};
    }
    // Creates the ledger now that dir() has set the folder.
    checks();
    if (!CheckLedger::due()) {
        co_return PollResult {};
    }
    PollState poll;
    poll.folder = *folderFound;
    auto askingNews = askFollowsShares();
    poll.news = co_await std::move(askingNews);
    if (!self) {
        co_return PollResult {};
    }
    auto reading = readManifest(poll);
    const bool answered = co_await std::move(reading);
    // An unanswered manifest has already been noted in the ledger by readManifest, so endPoll is
    // skipped. A poll with abort set goes on to endPoll instead, which does the noting.
    if (!self || !answered) {
        co_return PollResult {};
    }
    if (!poll.abort && poll.news) {
        if (const auto it = poll.manifest.find("share_news"); it != poll.manifest.end()) {
            // The value is copied into the task, which may still be running after the poll and its
            // manifest are gone.
            auto firing = _fireShareNews(*it);
            Q_UNUSED(firing);
        }
    }
    // Each step does nothing once the poll is ended.
    for (auto step :
        {&CardDataUpdates::pollArtifacts, &CardDataUpdates::pollLanguageSheets, &CardDataUpdates::pollMagicPack}) {
        auto stepping = (this->*step)(poll);
        co_await std::move(stepping);
        // The object may have been destroyed during the wait, and the next step is called through
        // it.
        if (!self) {
            co_return PollResult {};
        }
    }
    co_return endPoll(poll, packs);
}

// False means stop at once; true means go on to endPoll, either with a manifest or with abort
// giving the reason there is none.
QCoro::Task<bool> CardDataUpdates::readManifest(PollState &poll)
{
    QPointer<CardDataUpdates> self(this);
    auto fetching = _get(QUrl(base() + u"/manifest.json"_s + (poll.news ? u"?news=1"_s : QString())));
    const http_get::Answer answer = co_await std::move(fetching);
    if (!self) {
        co_return false;
    }
    if (answer.failed()) {
        poll.abort = answer.error;
        co_return true;
    }
    if (answer.status != 200) {
        Scryfall::slowMode = true;
        checks().trouble(u"mtg-prices"_s, CheckTrouble::offline);
        Diag::log(u"updates: manifest answered "_s + QString::number(answer.status));
        co_return false;
    }
    // The host has answered, so the slow mode of an earlier poll is lifted. If the body then
    // proves unreadable, abort makes endPoll switch it on again.
    Scryfall::slowMode = false;
    JsonRead read = decodeJsonShared(answer.body);
    if (!read || !read.value->is_object()) {
        poll.abort = read ? u"the manifest is not a JSON object"_s : read.error;
        co_return true;
    }
    poll.manifest = std::move(*read.value);
    poll.decoded = true;
    co_return true;
}

// Gives a copy of the member, or none when it is absent or not an object. Only with mustBeObject
// does a wrong kind end the poll; otherwise it is treated like an absent member.
std::optional<Json> CardDataUpdates::entryOf(PollState &poll, const char *key, bool mustBeObject)
{
    const auto it = poll.manifest.find(key);
    if (it == poll.manifest.end()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        // A member that must be an artifact entry and is something else ends the poll.
        if (mustBeObject && !poll.abort) {
            poll.abort = q(key) + u" is not an object"_s;
        }
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<void> CardDataUpdates::pollArtifacts(PollState &poll)
{
    QPointer<CardDataUpdates> self(this);
    for (const Artifact &artifact : artifacts()) {
        // Tested on each round because entryOf can set it for the artifact before.
        if (poll.abort) {
            co_return;
        }
        const auto entry = entryOf(poll, artifact.key.toUtf8().constData(), artifact.mustBeObject);
        if (!entry) {
            continue;
        }
        if (artifact.onDemand) {
            // Kept even when nothing is fetched now, so that a later demand has the current entry.
            // The poll downloads this artifact only if a version is already recorded, meaning it
            // was fetched before.
            _compsEntry = *entry;
            if (_versions.value(artifact.key, 0) == 0) {
                continue;
            }
        }
        // An artifact that is up to date, or offered without a version, is passed over without
        // counting as missed, so it does not hold back the stamps in endPoll.
        if (!_wants(artifact.key, _served(*entry))) {
            continue;
        }
        bool landed = false;
        if (artifact.onDemand) {
            auto fetching = _fetchComps(*entry, poll.folder);
            landed = co_await std::move(fetching);
        } else {
            auto polling = pollArtifact(artifact, *entry, poll.folder, poll.result);
            landed = co_await std::move(polling);
        }
        if (!self) {
            co_return;
        }
        if (!landed) {
            poll.missed(artifact.pricing);
        }
    }
}

QCoro::Task<void> CardDataUpdates::pollLanguageSheets(PollState &poll)
{
    if (poll.abort) {
        co_return;
    }
    QPointer<CardDataUpdates> self(this);
    // Collected before the first wait, so the loop below works on its own copies of the entries,
    // held in this coroutine's frame.
    std::vector<std::pair<QString, Json>> sheets;
    for (const auto &item : poll.manifest.items()) {
        const QString key = q(item.key());
        // The English sheet is left to pollArtifacts, which goes through the fixed artifact list.
        if (!key.startsWith(u"prices_"_s) || key == u"prices_en"_s) {
            continue;
        }
        // The key names a file: nothing but a language code gets that far.
        if (!updates::isLanguageSheetKey(key)) {
            Diag::log(u"updates: "_s + key + u" is not a language sheet name — skipped"_s);
            continue;
        }
        if (item.value().is_object() && _wants(key, _served(item.value()))) {
            sheets.emplace_back(key, item.value());
        }
    }
    for (const auto &[key, entry] : sheets) {
        auto polling = pollArtifact(languageSheet(key), entry, poll.folder, poll.result);
        const bool landed = co_await std::move(polling);
        if (!self) {
            co_return;
        }
        if (!landed) {
            // Any language sheet that does not land keeps the Magic prices from being stamped as
            // current.
            poll.missed(/*pricing=*/true);
        }
    }
}

QCoro::Task<void> CardDataUpdates::pollMagicPack(PollState &poll)
{
    if (poll.abort) {
        co_return;
    }
    // With false, a malformed "mtg_index" merely skips this step.
    const auto entry = entryOf(poll, "mtg_index", false);
    if (!entry || !magicPackCheck) {
        co_return;
    }
    QPointer<CardDataUpdates> self(this);
    auto checking = magicPackCheck();
    const MagicPackState pack = co_await std::move(checking);
    if (!self) {
        co_return;
    }
    const qint64 offered = _served(*entry);
    // Only an installed pack is replaced, never a first one fetched, and both versions must be
    // known. Any difference will do: installed 12 with 11 offered also starts an install.
    if (pack.installed && pack.version != 0 && offered != 0 && pack.version != offered) {
        Diag::log(u"updates: Magic pack v"_s + QString::number(pack.version) + u" -> v"_s + QString::number(offered));
        if (magicPackInstall) {
            // The install is not awaited, so its outcome has no effect on this poll's flags or
            // stamps.
            magicPackInstall(*entry);
        }
    }
}

// Settles the poll in one place: an aborted one is noted as trouble and yields an empty result,
// while any other writes the versions, stamps the ledger and starts the refresh of the language
// packs.
CardDataUpdates::PollResult CardDataUpdates::endPoll(PollState &poll, QPointer<LangPacks> packs)
{
    CheckLedger &ledger = checks();
    if (poll.abort) {
        Scryfall::slowMode = true;
        // A bad member in a decoded manifest is noted as unfinished; a failed exchange or an
        // unreadable body as offline.
        ledger.trouble(u"mtg-prices"_s, poll.decoded ? CheckTrouble::unfinished : CheckTrouble::offline);
        Diag::log(u"updates: host unreachable — Scryfall fallback at 2/s ("_s + *poll.abort + u')');
        return PollResult {};
    }
    // The one write for the whole poll; the steps before it change only _versions in memory.
    writeVersions(poll.folder);
    const qint64 gen = wholeMember(poll.manifest, "generated");
    // Prices are stamped apart from the rest: if only the hit tables fail to land, "mtg-prices" is
    // stamped and "mtg" is not.
    if (poll.pricesOk) {
        ledger.stamp(u"mtg-prices"_s, gen);
    } else {
        ledger.trouble(u"mtg-prices"_s, CheckTrouble::unfinished);
    }
    if (poll.allLanded) {
        ledger.stamp(u"mtg"_s, gen);
    } else {
        Diag::log(
            u"updates: manifest read but an offered artifact did not land — not stamping, so the next launch checks again"_s);
    }
    if (packs) {
        const auto it = poll.manifest.find("packs");
        // Starts after the "mtg" stamp above, so that a failed refresh can take it back. A
        // manifest without "packs" passes a null value.
        auto refreshing = _refreshLangPacks(packs, it == poll.manifest.end() ? Json() : *it, _checks);
        Q_UNUSED(refreshing);
    }
    // The result is a member reached through a reference, so without the move the delta rows would
    // be copied.
    return std::move(poll.result);
}

}  // namespace tandrel
