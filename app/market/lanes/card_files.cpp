// The card-file index, the naming and decoding of card files, and the reader that holds 16 of them.
#include "app/market/lanes/card_files.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/market/lanes/card_lanes.h"
#include "app/model/card/model.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/net/http_request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

constexpr qint64 kDaySeconds = 86400;
// History never reaches further back than this many days before its last day, whatever an index says:
// a huge "keep_days" must not turn one record into millions of points.
constexpr qint64 kMaxKeepDays = 36500;

std::optional<qint64> wholeOf(const Json &v)
{
    return json_number::integerOf<qint64>(v, json_number::Fraction::truncate);
}

qint64 wholeMember(const Json &object, const char *key, qint64 fallback)
{
    // A missing member, or one that gives no whole number, takes the fallback, so callers can't
    // tell it from a member that holds the fallback itself.
    return json_number::memberIntegerOf<qint64>(object, key, json_number::Fraction::truncate).value_or(fallback);
}

std::optional<QString> textMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<CardFileLane> laneEntryOf(const Json &v)
{
    if (!v.is_object()) {
        return std::nullopt;
    }
    CardFileLane lane;
    lane.shards = wholeMember(v, "shards", 0);
    // The shard count divides the key hash when a file is chosen, so an entry without a positive
    // count is no lane at all.
    if (lane.shards <= 0) {
        return std::nullopt;
    }
    lane.version = wholeMember(v, "version", 0);
    lane.day = wholeMember(v, "day", 0);
    const auto bundle = v.find("bundle");
    if (bundle != v.end() && bundle->is_object()) {
        const std::optional<QString> path = textMember(*bundle, "path");
        const qint64 version = wholeMember(*bundle, "version", 0);
        // A bundle needs a path and a version of at least 1, which leaves 0 free to mean "no
        // bundle" in latestVersion.
        if (path && version >= 1) {
            lane.bundle = CardFileBundle {version, *path, wholeMember(*bundle, "bytes", 0)};
        }
    }
    const auto deltas = v.find("deltas");
    // Deltas are taken only beside a usable bundle. A malformed delta is skipped without losing
    // the lane or the other deltas.
    if (lane.bundle && deltas != v.end() && deltas->is_array()) {
        for (const Json &d : *deltas) {
            if (!d.is_object()) {
                continue;
            }
            const std::optional<QString> path = textMember(d, "path");
            const qint64 version = wholeMember(d, "version", 0);
            if (path && version >= 1) {
                lane.deltas.append({version, wholeMember(d, "prev", 0), *path, wholeMember(d, "bytes", 0)});
            }
        }
    }
    return lane;
}

// Gives none for a missing lane as well as for a missing bundle, so _dropMoved sees no bundle
// change between the two.
std::optional<qint64> laneBundleVersion(const CardFileLane *lane)
{
    return lane && lane->bundle ? std::optional<qint64>(lane->bundle->version) : std::nullopt;
}

// Has three outcomes: a file, an error text for broken JSON, or neither when the JSON holds no "r"
// object. _fetchFile treats the last two as failures but logs only the one with a text. It also
// runs on a worker, so it must not touch the reader's state.
CardFile::Decoded decodeCardFileText(const QByteArray &utf8)
{
    JsonRead read = decodeJsonShared(utf8);
    if (!read) {
        return {nullptr, read.error};
    }
    Json &doc = *read.value;
    if (!doc.is_object()) {
        return {};
    }
    const auto r = doc.find("r");
    if (r == doc.end() || !r->is_object()) {
        return {};
    }
    return {CardFile::fromRecords(std::move(*r)), QString()};
}

QNetworkAccessManager *cardFilesClient()
{
    // The manager belongs to the application object and dies with it. The QPointer then turns
    // null, and the next call builds a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> client;
    if (!client) {
        client = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return client;
}

// Freeing a decoded file of a thousand records costs milliseconds of small frees: when nobody else
// holds it, that happens on a worker instead of between two frames.
void releaseCardFileOffThread(CardFileRef file)
{
    // A count of 1 means this parameter is the last holder, so callers must move their reference
    // in, as _forget does. A copy left behind would raise the count and keep the freeing on the
    // calling thread.
    if (file && file.use_count() == 1) {
        QThreadPool::globalInstance()->start([file = std::move(file)]() mutable { file.reset(); });
    }
}

std::shared_ptr<CardFiles> &heldCardFiles()
{
    static std::shared_ptr<CardFiles> held;
    return held;
}

}  // namespace

// --- index ---

qint64 CardFileLane::latestVersion() const
{
    if (!bundle) {
        return 0;
    }
    qint64 latest = bundle->version;
    for (const CardFileDelta &d : deltas) {
        latest = std::max(latest, d.version);
    }
    return latest;
}

// The pointer leads into this index and dies with it, so it must not be kept across a wait during
// which the reader may adopt another index.
const CardFileLane *CardFileIndex::lane(const QString &name) const
{
    for (const auto &[laneName, lane] : lanes) {
        if (laneName == name) {
            return &lane;
        }
    }
    return nullptr;
}

// Refuses the whole index when it isn't a JSON object, when "tiers" is present but not a list, or
// when it has no version or no usable lane. Other missing or malformed members fall back to
// defaults or are left out.
CardFileIndex::Parsed CardFileIndex::parse(const QByteArray &utf8)
{
    JsonRead read = decodeJsonShared(utf8);
    if (!read) {
        return {std::nullopt, read.error};
    }
    const Json &doc = *read.value;
    if (!doc.is_object()) {
        return {std::nullopt, u"the index is not a JSON object"_s};
    }
    CardFileIndex index;
    index.version = wholeMember(doc, "version", 0);
    index.asof = wholeMember(doc, "asof", 0);
    index.keepDays = wholeMember(doc, "keep_days", 400);
    // A zero or negative reach would leave no history, so it counts as not given.
    if (index.keepDays < 1) {
        index.keepDays = 400;
    }
    index.format = wholeMember(doc, "format", 0);
    const auto lanes = doc.find("lanes");
    if (lanes != doc.end() && lanes->is_object()) {
        for (const auto &[name, entry] : lanes->items()) {
            if (std::optional<CardFileLane> lane = laneEntryOf(entry)) {
                index.lanes.emplace_back(QString::fromStdString(name), std::move(*lane));
            }
        }
    }
    const auto tiers = doc.find("tiers");
    if (tiers != doc.end()) {
        if (!tiers->is_array()) {
            return {std::nullopt, u"\"tiers\" is not a list"_s};
        }
        for (const Json &t : *tiers) {
            index.tiers.append(price_proto::jsonText(t));
        }
    }
    const auto labels = doc.find("labels");
    if (labels != doc.end() && labels->is_object()) {
        for (const auto &[tier, label] : labels->items()) {
            index.labels.insert(QString::fromStdString(tier), price_proto::jsonText(label));
        }
    }
    index.link = textMember(doc, "link");
    const auto conditions = doc.find("conditions");
    if (conditions != doc.end() && conditions->is_array()) {
        // The file's list replaces whatever a new index starts with; without a list in the file
        // that start value stays.
        index.conditions.clear();
        for (const Json &c : *conditions) {
            index.conditions.append(price_proto::jsonText(c));
        }
    }
    // laneEntryOf has already dropped entries without shards, so an index made up only of those is
    // refused here too.
    if (index.version < 1 || index.lanes.empty()) {
        return {std::nullopt, u"it names no lane"_s};
    }
    return {std::move(index), QString()};
}

// --- card files ---

const Json *CardFile::find(const QString &key) const
{
    const auto it = _records.find(key.toStdString());
    return it == _records.end() ? nullptr : &it->second;
}

CardFile::Decoded CardFile::decode(const QByteArray &utf8)
{
    return decodeCardFileText(utf8);
}

std::shared_ptr<const CardFile> CardFile::fromRecords(Json records)
{
    auto file = std::make_shared<CardFile>();
    if (records.is_object()) {
        // nlohmann's ordered object is a vector of pairs underneath and searches its keys one by
        // one. Walking that vector lets each record be moved, not copied, into the file's own map.
        auto &members = static_cast<Json::object_t::Container &>(records.get_ref<Json::object_t &>());
        file->_records.reserve(members.size());
        for (auto &[key, record] : members) {
            if (record.is_object()) {
                file->_records.emplace(key, std::move(record));
            }
        }
    }
    return file;
}

// --- the reader ---

CardFiles &CardFiles::instance()
{
    std::shared_ptr<CardFiles> &held = heldCardFiles();
    if (!held) {
        held.reset(new CardFiles());
        // The reader knows itself only weakly, or it would never be freed. Its coroutines lock
        // this pointer to stay alive across their waits, even when resetForTest lets go of the
        // reader meanwhile.
        held->_self = held;
    }
    return *held;
}

void CardFiles::resetForTest()
{
    // Coroutines under way keep the old reader alive until they end. The revision counter and the
    // lane calls are static and carry over to the next reader.
    heldCardFiles().reset();
}

Notifier<qint64> &CardFiles::revision()
{
    static Notifier<qint64> holder(0);
    return holder;
}

CardLaneCalls &CardFiles::lanes()
{
    static CardLaneCalls calls = CardLaneCalls::ofCardLanes();
    return calls;
}

namespace {

qint64 cardFilesNow()
{
    if (CardFiles::now) {
        return CardFiles::now();
    }
    const qint64 ms = Clock::current().nowMs();
    // Rounds down for times before 1970 as well: -1 ms gives -1 s, where plain division would give
    // 0.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QCoro::Task<std::optional<QByteArray>> cardFilesFetch(QUrl address)
{
    // The replaceable fetch, when set, takes the place of the network for the index and the card
    // files alike.
    if (CardFiles::fetch) {
        co_return co_await CardFiles::fetch(std::move(address));
    }
    co_return co_await CardFiles::_get(std::move(address));
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> CardFiles::_get(QUrl address)
{
    const QString shown = address.toDisplayString();
    http_request::Options options;
    options.limits.whole = std::chrono::seconds(20);
    options.skipNon200Body = true;
    // An answer that declares too many bytes is refused at its headers. The sink still counts what
    // arrives, because the declared length can be absent or wrong.
    options.onHeaders = [](const http_request::Reply &reply) {
        return reply.declaredLength > kMaxBodyBytes
            ? u"the answer declares "_s + QString::number(reply.declaredLength) + u" bytes, over the limit"_s
            : QString();
    };
    // Shared because the sink moves into the request while this coroutine reads the bytes after
    // the request has ended.
    auto body = std::make_shared<QByteArray>();
    options.sink = [body](QByteArrayView chunk, const http_request::Reply &) {
        if (body->size() + chunk.size() > kMaxBodyBytes) {
            return u"the answer is over "_s + QString::number(kMaxBodyBytes) + u" bytes"_s;
        }
        body->append(chunk);
        return QString();
    };
    const http_request::Headers headers {{"User-Agent", service_settings::userAgent().toUtf8()}};
    QFuture<http_request::Reply> sending = http_request::get(cardFilesClient(), address, headers, std::move(options));
    const http_request::Reply reply = co_await sending;
    if (reply.failed()) {
        Diag::log(
            u"card files: "_s + shown + u": "_s + (reply.error.isEmpty() ? u"the request failed"_s : reply.error));
        co_return std::nullopt;
    }
    // Answers other than 200 give none without a log line; the caller records the failure and
    // waits before it tries again.
    if (reply.status != 200) {
        co_return std::nullopt;
    }
    std::optional<QByteArray> text = http_request::jsonUtf8(*body, reply.charset());
    if (!text) {
        Diag::log(u"card files: "_s + shown + u": "_s + http_request::unknownCharset(reply.charset()));
    }
    co_return text;
}

// Tells listeners to ask again: records() answers null while a file is on its way. Failures bump
// too, so that a screen can stop showing the file as pending.
void CardFiles::_bump()
{
    revision().set(revision().value() + 1);
}

// Starts what is needed and returns without waiting: the kept index once per reader, and a fetch
// when the index is missing or too old, none is running and the last failure is long enough ago.
void CardFiles::_ensureIndex()
{
    if (!_savedLoaded) {
        // The lambda captures nothing and takes the reader as a parameter: parameters are copied
        // into the coroutine, while captures would die with the temporary lambda at the first
        // wait.
        [](std::shared_ptr<CardFiles> self) -> Detached {
            QCoro::Task<void> loading = self->loadSaved();
            co_await loading;
        }(_self.lock());
    }
    const qint64 t = cardFilesNow();
    if (_index && t - _fetchedAt < kIndexAge) {
        return;
    }
    if (_indexFetch) {
        return;
    }
    // The key "index" shares this table with the card files but can't clash with them, since their
    // names contain a slash.
    if (const auto failed = _failedAt.constFind(u"index"_s); failed != _failedAt.cend() && t - *failed < kRetryAfter) {
        return;
    }
    // The flag and a fresh completion are set before the fetch starts, so that freshIndex always
    // finds the completion of the fetch it waits for.
    _indexFetch = true;
    _indexDone = Completion<Done>();
    [](std::shared_ptr<CardFiles> self) -> Detached {
        QCoro::Task<void> fetching = self->_fetchIndex();
        co_await fetching;
    }(_self.lock());
}

QCoro::Task<void> CardFiles::_fetchIndex()
{
    const std::shared_ptr<CardFiles> keep = _self.lock();
    // The number in the address changes once an hour (7200 to 10799 seconds all give 2), so caches
    // along the way can serve the index for at most that hour number.
    const QUrl address(
        service_settings::dataServiceBase() + u"/data/cards/index.json?v="_s + QString::number(cardFilesNow() / 3600));
    const std::optional<QByteArray> text = co_await cardFilesFetch(address);
    // Copied before the flag is cleared: from then on _ensureIndex may start another fetch and
    // replace _indexDone while this one still waits for its write. The copy wakes this round's
    // waiters.
    Completion<Done> done = _indexDone;
    _indexFetch = false;
    if (!text) {
        _failedAt.insert(u"index"_s, cardFilesNow());
    } else {
        CardFileIndex::Parsed parsed = CardFileIndex::parse(*text);
        if (!parsed.index) {
            _failedAt.insert(u"index"_s, cardFilesNow());
            Diag::log(u"card files: index unreadable: "_s + parsed.error);
        } else {
            if (_index) {
                // Must run before the new index is adopted, because it compares the two to find
                // the files that no longer hold.
                _dropMoved(*_index, *parsed.index);
            }
            _index = std::move(parsed.index);
            _fetchedAt = cardFilesNow();
            _indexText = *text;
            _bump();
            if (_index->version != _keptVersion) {
                // A copy, since _index may be replaced during the write. The kept version moves on
                // only after a successful write, so a failed one is tried again at the next fetch.
                const CardFileIndex adopted = *_index;
                const bool written = co_await lanes().writeIndex(*text, adopted, false);
                if (written) {
                    _keptVersion = adopted.version;
                }
            }
        }
    }
    done.resolve(Done {});
}

QCoro::Task<std::optional<CardFileIndex>> CardFiles::freshIndex()
{
    const std::shared_ptr<CardFiles> keep = _self.lock();
    _ensureIndex();
    // A loop, because another fetch may already be running by the time this one wakes up.
    while (_indexFetch) {
        const Completion<Done> done = _indexDone;
        co_await done.settled();
    }
    // A time of 0 marks the index loaded from disk, which is not handed out here. When a refresh
    // fails, the index fetched earlier in the run is still the answer.
    co_return _fetchedAt >= 1 ? _index : std::nullopt;
}

QCoro::Task<void> CardFiles::loadSaved()
{
    if (_savedLoaded) {
        co_return;
    }
    const std::shared_ptr<CardFiles> keep = _self.lock();
    // Set before the wait, so a second call returns at once instead of loading twice.
    _savedLoaded = true;
    const std::optional<QByteArray> text = co_await lanes().load();
    // A fetched index that arrived during the load is newer and must not be overwritten by the
    // kept one.
    if (!text || _index) {
        co_return;
    }
    CardFileIndex::Parsed parsed = CardFileIndex::parse(*text);
    if (!parsed.index) {
        Diag::log(u"card files: the kept index is unreadable: "_s + parsed.error);
        co_return;
    }
    _index = std::move(parsed.index);
    // Makes the kept index count as old: it serves lookups at once, yet the next _ensureIndex
    // still fetches.
    _fetchedAt = 0;
    _indexText = *text;
    _keptVersion = _index->version;
    _bump();
}

QCoro::Task<void> CardFiles::keepIndex(CardFileIndex index)
{
    const std::shared_ptr<CardFiles> keep = _self.lock();
    // _indexText is the raw text of the current index, so only that index may be written with it;
    // any other would be stored beside text it doesn't match.
    if (_indexText.isEmpty() || !_index || !(*_index == index) || index.version == _keptVersion) {
        co_return;
    }
    const bool written = co_await lanes().writeIndex(_indexText, index, true);
    if (written) {
        _keptVersion = index.version;
    }
}

// Drops the downloaded and the locally read files of the lane alike, then has listeners ask again.
void CardFiles::laneChanged(const QString &lane)
{
    _dropLane(lane, true);
    _bump();
}

void CardFiles::_dropMoved(const CardFileIndex &from, const CardFileIndex &to)
{
    if (from.version == to.version) {
        return;
    }
    // Names from both indexes are gathered, so a lane that was added or removed is handled like
    // one that changed.
    QStringList names;
    for (const auto &[name, lane] : from.lanes) {
        names.append(name);
    }
    for (const auto &[name, lane] : to.lanes) {
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    for (const QString &name : names) {
        const CardFileLane *a = from.lane(name);
        const CardFileLane *b = to.lane(name);
        const bool bundleMoved = laneBundleVersion(a) != laneBundleVersion(b);
        if (!a || !b || a->version != b->version || a->shards != b->shards || bundleMoved) {
            // Files read from the local lane survive a mere version change and go only when the
            // bundle moved. From version 5 to 6 on the same bundle, just the downloaded files are
            // dropped.
            _dropLane(name, bundleMoved);
        }
    }
}

void CardFiles::_dropLane(const QString &lane, bool all)
{
    // The slash keeps lane "a" from matching the files of lane "ab".
    const QString prefix = lane + u'/';
    QStringList gone;
    for (auto it = _shardCache.cbegin(); it != _shardCache.cend(); ++it) {
        // An entry in _shardDay marks a file that was read locally. The names are collected first
        // because _forget erases from the table being walked.
        if (it.key().startsWith(prefix) && (all || !_shardDay.contains(it.key()))) {
            gone.append(it.key());
        }
    }
    for (const QString &name : gone) {
        _forget(name);
    }
    if (all) {
        for (auto it = _shardDay.begin(); it != _shardDay.end();) {
            it = it.key().startsWith(prefix) ? _shardDay.erase(it) : std::next(it);
        }
    }
    // Reads and downloads under way compare this number after their wait and throw away an answer
    // that began before the drop.
    ++_laneEpoch[lane];
}

void CardFiles::_forget(const QString &name)
{
    const auto it = _shardCache.find(name);
    if (it != _shardCache.end()) {
        // Moved out so that the cache no longer counts as a holder and the freeing can go to a
        // worker. A caller that still holds the file keeps it alive.
        CardFileRef gone = std::move(it->file);
        _uses.erase(it->use);
        _shardCache.erase(it);
        releaseCardFileOffThread(std::move(gone));
    }
    _shardDay.remove(name);
}

// Stores a file as the most recently used one, replacing any earlier copy. A day is given for
// local reads only; without one, the mark left by an earlier local copy is removed.
void CardFiles::_keep(const QString &name, CardFileRef file, std::optional<qint64> day)
{
    const auto it = _shardCache.find(name);
    if (it != _shardCache.end()) {
        _uses.erase(it->use);
        _shardCache.erase(it);
    }
    _uses.push_back(name);
    // Each entry remembers its place in the use list. List iterators stay valid while other
    // entries come and go, so a hit can move its entry without a search.
    _shardCache.insert(name, Held {std::move(file), std::prev(_uses.end())});
    if (day) {
        _shardDay.insert(name, *day);
    } else {
        _shardDay.remove(name);
    }
    while (_shardCache.size() > kMaxFiles) {
        // A copy: forgetting erases the list entry the name lives in.
        const QString oldest = _uses.front();
        _forget(oldest);
    }
}

std::optional<QString> CardFiles::nameOf(const QString &lane, const QString &key) const
{
    const CardFileLane *entry = _index ? _index->lane(lane) : nullptr;
    if (!entry) {
        return std::nullopt;
    }
    return card_files::cardFileName(lane, entry->shards, key);
}

// None for a downloaded file: its days are not known apart from the index.
std::optional<qint64> CardFiles::shardDay(const QString &name) const
{
    const auto it = _shardDay.constFind(name);
    return it == _shardDay.cend() ? std::nullopt : std::optional<qint64>(*it);
}

// Never waits: null means the file is not here now. The first such call starts a local read or a
// download, and the caller asks again when revision() changes.
CardFileRef CardFiles::records(const QString &lane, const QString &key)
{
    _ensureIndex();
    const CardFileLane *entry = _index ? _index->lane(lane) : nullptr;
    if (!entry) {
        return nullptr;
    }
    const qint64 shard = card_files::cardFileShard(lane, entry->shards, key);
    // The same form as cardFileName, built here because the local read needs the bare shard number
    // too.
    const QString name = lane + u'/' + QString::number(entry->shards) + u'-' + QString::number(shard);
    if (const auto it = _shardCache.find(name); it != _shardCache.end()) {
        // Moves the entry to the end of the list, the side that is evicted last.
        _uses.splice(_uses.end(), _uses, it->use);
        return it->file;
    }
    if (_inFlight.contains(name)) {
        return nullptr;
    }
    const std::optional<CardLaneState> local = lanes().local ? lanes().local(lane) : std::nullopt;
    // The local lane serves only when its shard count and bundle version match the index; with
    // another count the same key would lie in a different shard.
    if (local && local->shards == entry->shards && entry->bundle && local->bundle == entry->bundle->version) {
        // Marked before the coroutine starts, since that may end without waiting and removes the
        // mark itself.
        _inFlight.insert(name);
        [](std::shared_ptr<CardFiles> self, QString lane, QString name, qint64 shard, CardLaneState state,
            CardFileLane entry) -> Detached {
            QCoro::Task<void> reading = self->_readLocal(lane, name, shard, state, entry);
            co_await reading;
        }(_self.lock(), lane, name, shard, *local, *entry);
        return nullptr;
    }
    const auto failed = _failedAt.constFind(name);
    if (failed == _failedAt.cend() || cardFilesNow() - *failed >= kRetryAfter) {
        _inFlight.insert(name);
        // The lane version in the address makes a new version a new address, so a cache can't
        // answer with the old file.
        const QUrl address(service_settings::dataServiceBase() + u"/data/cards/"_s + name + u".json?v="_s
            + QString::number(entry->version));
        [](std::shared_ptr<CardFiles> self, QString lane, QString name, QUrl address) -> Detached {
            QCoro::Task<void> fetching = self->_fetchFile(lane, name, address);
            co_await fetching;
        }(_self.lock(), lane, name, address);
    }
    return nullptr;
}

// State and entry come by value because the index they were taken from may be replaced during the
// read.
QCoro::Task<void> CardFiles::_readLocal(
    QString lane, QString name, qint64 shard, CardLaneState state, CardFileLane entry)
{
    const std::shared_ptr<CardFiles> keep = _self.lock();
    const quint64 epoch = _laneEpoch.value(lane);
    const CardFileRef file = co_await lanes().readShard(state, shard);
    if (!file) {
        // No failure time is noted here, so the next records() call chooses afresh between the
        // local lane and the network.
        lanes().markStale(lane, state);
    } else if (_laneEpoch.value(lane) == epoch) {
        qint64 day = state.day;
        // A local copy that is at the newest version holds good up to the index's day: with state
        // day 20000 and index day 20003 at the same version, 20003 is kept. An older copy keeps
        // its own day.
        if (state.version == entry.latestVersion() && entry.day > day) {
            day = entry.day;
        }
        _keep(name, file, day);
    }
    _inFlight.remove(name);
    _bump();
}

QCoro::Task<void> CardFiles::_fetchFile(QString lane, QString name, QUrl address)
{
    const std::shared_ptr<CardFiles> keep = _self.lock();
    const quint64 epoch = _laneEpoch.value(lane);
    const std::optional<QByteArray> text = co_await cardFilesFetch(address);
    CardFile::Decoded decoded;
    if (text) {
        // Large files are decoded on a worker so that the calling thread isn't held up. The
        // captured byte array shares its data, so no text is copied.
        if (text->size() > kDecodeOnWorkerFrom) {
            QFuture<CardFile::Decoded> work = QtConcurrent::run([body = *text] { return decodeCardFileText(body); });
            decoded = co_await work;
        } else {
            decoded = decodeCardFileText(*text);
        }
    }
    if (decoded.file) {
        // A lane whose files were dropped meanwhile may have moved on: this answer is of the old version.
        if (_laneEpoch.value(lane) == epoch) {
            _keep(name, decoded.file, std::nullopt);
        }
    } else {
        if (!decoded.error.isEmpty()) {
            Diag::log(u"card files: "_s + name + u" unreadable: "_s + decoded.error);
        }
        // Covers a failed download, broken JSON and a file without records. An answer dropped for
        // its epoch is no failure and may be asked for again at once.
        _failedAt.insert(name, cardFilesNow());
    }
    _inFlight.remove(name);
    _bump();
}

// Starts nothing itself, so it tells something only after records() was called. Before there is an
// index, it says whether one is being fetched.
bool CardFiles::pending(const QString &lane, const QString &key) const
{
    if (!_index) {
        return _indexFetch;
    }
    const std::optional<QString> name = nameOf(lane, key);
    return name && _inFlight.contains(*name);
}

ProtoPrices CardFiles::prices() const
{
    ProtoPrices out;
    if (_index) {
        out.labels = _index->labels;
        out.asof = _index->asof;
    } else {
        // Without an index the current time stands in for the time of the prices.
        out.asof = cardFilesNow();
    }
    return out;
}

}  // namespace tandrel

namespace tandrel::card_files {

std::optional<QString> cardFileLane(const QString &game, const QString &id)
{
    if (game == u"mtg"_s) {
        return u"mtg"_s;
    }
    return model::packOfRowId(id);
}

// Cuts at the first separator, so all finishes of a card share one file: in the "mtg" lane
// "abc:foil" and "abc:normal" both give "abc". A key without a separator stays whole.
QString cardFileBase(const QString &lane, const QString &key)
{
    const qsizetype cut = key.indexOf(lane == u"mtg"_s ? u':' : u'|');
    return cut < 0 ? key : key.left(cut);
}

// 32-bit FNV-1a over the UTF-8 bytes, wrapping as unsigned arithmetic does. The result picks the
// file requested from the data service, so any change here would look for records in the wrong
// files.
quint32 cardFileHash(const QString &base)
{
    quint32 h = 2166136261u;
    for (const char byte : base.toUtf8()) {
        // char may be signed: without the cast a byte such as 0xE9 would widen to 0xFFFFFFE9 and
        // flip the upper bits as well.
        h ^= static_cast<quint8>(byte);
        h *= 16777619u;
    }
    return h;
}

qint64 cardFileShard(const QString &lane, qint64 shards, const QString &key)
{
    // The unsigned remainder lies between 0 and shards - 1. An empty key hashes to 2166136261,
    // which is shard 5 of 64. A count of zero or less gives 0 instead of dividing by it.
    return shards > 0 ? static_cast<qint64>(cardFileHash(cardFileBase(lane, key)) % static_cast<quint64>(shards)) : 0;
}

QString cardFileName(const QString &lane, qint64 shards, const QString &key)
{
    return lane + u'/' + QString::number(shards) + u'-' + QString::number(cardFileShard(lane, shards, key));
}

QString cardFileHistoryKey(const QString &game, const QString &id, const QString &finish)
{
    if (game == u"mtg"_s) {
        // Magic histories are kept per finish, with "nonfoil" written as "normal". In other games
        // the finish plays no part in the key.
        return id + u':' + (finish == u"nonfoil"_s ? u"normal"_s : finish);
    }
    return id;
}

QMap<QString, qint64> cardFileConditions(const Json &c, const QStringList &names)
{
    QMap<QString, qint64> out;
    if (!c.is_array()) {
        return out;
    }
    // Prices and names pair up by position, and what is left over on the longer side is ignored.
    // Names NM, LP, MP with 500, 420, 0 give only lp 420: NM has no code here and 0 is no price.
    const size_t n = std::min(c.size(), static_cast<size_t>(names.size()));
    for (size_t i = 0; i < n; ++i) {
        const QString &name = names[static_cast<qsizetype>(i)];
        QString code;
        if (name == u"LP"_s) {
            code = u"lp"_s;
        } else if (name == u"MP"_s) {
            code = u"mp"_s;
        } else if (name == u"HP"_s) {
            code = u"hp"_s;
        } else if (name == u"DMG"_s) {
            code = u"dmg"_s;
        } else {
            continue;
        }
        if (const std::optional<qint64> cents = wholeOf(c[i]); cents && *cents > 0) {
            out.insert(code, *cents);
        }
    }
    return out;
}

// The list is flat, day then cents, and names only the days a price changed; each price is
// repeated up to the day before the next. [100, 50, 103, 70] with last day 104 gives 50 for days
// 100 to 102 and 70 for 103 and 104.
QList<ProtoPoint> cardFileHistory(const Json &h, qint64 lastDay, qint64 keepDays)
{
    QList<ProtoPoint> out;
    if (!h.is_array()) {
        return out;
    }
    // Days whose time would not fit in seconds are no days.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / kDaySeconds - kMaxKeepDays - 1;
    // The limit leaves room for the longest reach back as well, so the first day in seconds still
    // fits.
    if (lastDay > kLimit || lastDay < -kLimit) {
        return out;
    }
    const qint64 first = lastDay - std::clamp<qint64>(keepDays, 0, kMaxKeepDays);
    const size_t n = h.size();
    // A day at the end without a price is left out.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const std::optional<qint64> day = wholeOf(h[i]);
        if (!day) {
            continue;
        }
        qint64 end = lastDay;
        if (i + 2 < n) {
            if (const std::optional<qint64> next = wholeOf(h[i + 2])) {
                // A price replaced on or before the first day gets an empty range. Testing that
                // first also avoids subtracting 1 from the lowest possible number.
                end = *next <= first ? first - 1 : std::min(lastDay, *next - 1);
            }
        }
        const std::optional<qint64> cents = wholeOf(h[i + 1]);
        // The days of an unreadable price stay empty, since the price before it already ended at
        // this change.
        if (!cents) {
            continue;
        }
        // Pairs out of order could repeat days without end; a history in order never has more points.
        for (qint64 d = std::max(*day, first); d <= end && out.size() <= lastDay - first; ++d) {
            out.append({d * kDaySeconds, *cents});
        }
    }
    return out;
}

}  // namespace tandrel::card_files
