// The share service's six calls over HTTP, their error texts, and the record of own shares.
#include "app/share/share_client.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/device_identity.h"
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/json_number.h"
#include "app/platform/files/atomic_write.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

// Calls share one path: they build a Call, _with sends it under a size limit and separates
// transport failures from answers, and the caller then judges the HTTP status itself. create,
// revoke and requests identify the device with a token, while open, openIfChanged and request go
// without. The list of own shares lives in one JSON file, and create, revoke and myShares change
// it inside _inTurn, which runs such steps one after another so that one step's read and write are
// not mixed with another's. A record write that fails is logged, and the call still succeeds.
constexpr qint64 kSevenDaysMs = 604800000;
// A payload reply stops at the payload's own bound; a JSON reply is small.
constexpr qint64 kMaxPayloadReply = binder_share::kMaxPayloadBytes;
// 4,194,304 bytes, the limit a Call has unless it sets maxBody, as the payload downloads do.
constexpr qint64 kMaxJsonReply = 4 * 1024 * 1024;

const QString kNoConnection = u"No connection -- try again when you are online."_s;
const QString kNoAnswer = u"The share service did not answer. Try again."_s;
const QString kNoCode = u"The share service sent back no code."_s;

std::optional<Json> parseJsonReply(const http_request::Reply &reply)
{
    const std::optional<QByteArray> utf8 = http_request::jsonUtf8(reply.body, reply.charset());
    if (!utf8) {
        return std::nullopt;
    }
    // With exceptions turned off by the last argument, a syntax error gives a discarded value,
    // which is tested next; without it this would throw out of the calling coroutine.
    Json value = Json::parse(utf8->constData(), utf8->constData() + utf8->size(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// The record's shares; `error` set when the file could not be read (a missing file is no error).
std::vector<MyShare> readRecord(const QString &path, QString *error)
{
    std::vector<MyShare> shares;
    QFile file(path);
    if (!file.exists()) {
        return shares;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return shares;
    }
    const QByteArray bytes = file.readAll();
    try {
        const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // JSON that is no object, or has no shares key, reads as an empty record with error unset;
        // a shares value of another type is an error.
        if (!root.is_object()) {
            return shares;
        }
        const auto list = root.find("shares");
        if (list == root.end()) {
            return shares;
        }
        if (!list->is_array()) {
            throw std::runtime_error("\"shares\" is not an array");
        }
        for (const Json &element : *list) {
            // An element without a code is skipped, but one with a malformed number throws and
            // discards the entire list, so callers get no partial record.
            if (auto share = MyShare::fromJson(element)) {
                shares.push_back(std::move(*share));
            }
        }
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        shares.clear();
    }
    return shares;
}

}  // namespace

Json MyShare::toJson() const
{
    Json o = Json::object();
    o["code"] = code.toStdString();
    o["binderId"] = binderId.toStdString();
    o["binderName"] = binderName.toStdString();
    o["created"] = created;
    o["expires"] = expires;
    o["rows"] = rows;
    return o;
}

// Only the code is required. Missing or non-string names become empty, missing numbers become 0,
// and a number field of another type throws. A record without expires therefore gets 0, and
// myShares drops it as expired.
std::optional<MyShare> MyShare::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto code = value.find("code");
    if (code == value.end() || !code->is_string()) {
        return std::nullopt;
    }
    const auto text = [&value](const char *key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    MyShare share;
    share.code = QString::fromStdString(code->get<std::string>());
    share.binderId = text("binderId");
    share.binderName = text("binderName");
    share.created = shareRecordNumber(value, "created");
    share.expires = shareRecordNumber(value, "expires");
    share.rows = shareRecordNumber(value, "rows");
    return share;
}

struct BinderShareClient::Call {
    enum class Method { get, post, del } method = Method::get;
    QString path;
    http_request::Headers headers;
    QByteArray body;
    qint64 maxBody = kMaxJsonReply;
};

BinderShareClient &BinderShareClient::instance()
{
    static BinderShareClient client;
    return client;
}

BinderShareClient::BinderShareClient() = default;
// Parts of the config may stay unset: _base, _now, _token and _mineFile test their function on
// each use and otherwise take the app-wide source.
BinderShareClient::BinderShareClient(Config config)
    : _config(std::move(config))
{
}

QString BinderShareClient::_base() const
{
    return _config.base ? _config.base() : service_settings::dataServiceBase();
}

qint64 BinderShareClient::_now() const
{
    return _config.now ? _config.now() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<QString> BinderShareClient::_token()
{
    if (_config.deviceToken) {
        co_return co_await _config.deviceToken();
    }
    co_return co_await DeviceIdentity::instance().deviceToken();
}

// Callers come here after picking out the statuses they accept: revoke takes 404 as success and
// openIfChanged has its own results, so 404 gets this text only from the other calls. 500 gives
// the default text with the number in it.
QString BinderShareClient::_statusError(int status)
{
    switch (status) {
    case 404:
        return u"That share is not there any more -- it may have expired or been stopped."_s;
    case 413:
        return u"That binder is too big to share."_s;
    case 429:
        return u"Too many shares today -- try again tomorrow."_s;
    case 503:
        return u"Sharing is paused for now."_s;
    default:
        return u"The share service said no (HTTP "_s + QString::number(status) + u")."_s;
    }
}

// Success here means that an answer arrived, whatever its status: a 404 comes back as ok() with
// status 404. Only transport failures, timeouts and refused replies become an error text.
QCoro::Task<ShareResult<http_request::Reply>> BinderShareClient::_with(Call call)
{
    // A client of its own for this one call, gone when the call ends.
    auto client = std::make_unique<QNetworkAccessManager>();
    const QUrl url(_base() + call.path);
    http_request::Headers headers = call.headers;
    headers.prepend({"User-Agent", service_settings::userAgent().toUtf8()});
    auto body = std::make_shared<QByteArray>();
    const qint64 limit = call.maxBody;
    http_request::Options options;
    options.limits.whole = _config.deadline;
    // Returning text refuses the reply by its declared length. This catches an oversized answer
    // early, while the sink below also catches one whose declared length is missing or too low.
    options.onHeaders = [limit](const http_request::Reply &reply) {
        return reply.declaredLength > limit ? u"the answer is larger than "_s + QString::number(limit) + u" bytes"_s
                                            : QString();
    };
    options.sink = [body, limit](QByteArrayView chunk, const http_request::Reply &) {
        // Checked before appending, so the buffer cannot pass the limit: with 4,194,000 bytes held
        // and a limit of 4,194,304, a chunk of 400 is refused, one of 304 still fits.
        if (body->size() + chunk.size() > limit) {
            return u"the answer is larger than "_s + QString::number(limit) + u" bytes"_s;
        }
        body->append(chunk);
        return QString();
    };
    QFuture<http_request::Reply> sent;
    switch (call.method) {
    case Call::Method::get:
        sent = http_request::get(client.get(), url, headers, std::move(options));
        break;
    case Call::Method::post:
        sent = http_request::post(client.get(), url, headers, call.body, std::move(options));
        break;
    case Call::Method::del:
        sent = http_request::del(client.get(), url, headers, std::move(options));
        break;
    }
    // client has to outlive this await, since destroying a QNetworkAccessManager also destroys the
    // replies it parents; as a local of the coroutine it lasts until the end.
    http_request::Reply reply = co_await sent;
    switch (reply.failure) {
    case http_request::Failure::none:
        reply.body = std::move(*body);
        co_return ShareResult<http_request::Reply>::of(std::move(reply));
    case http_request::Failure::network:
    case http_request::Failure::cutOff:
        co_return ShareResult<http_request::Reply>::fail(kNoConnection);
    case http_request::Failure::headersTimeout:
    case http_request::Failure::stallTimeout:
    case http_request::Failure::wholeTimeout:
    case http_request::Failure::refused:
        break;
    }
    Diag::log(u"share: call failed: "_s + reply.error);
    co_return ShareResult<http_request::Reply>::fail(kNoAnswer);
}

// Each call waits for the step queued before it. Both the read and the write of a record change
// belong in one step, or another step could overwrite the change. A step must not call _inTurn and
// await it: the inner call would wait for the outer one, which cannot finish.
QCoro::Task<void> BinderShareClient::_inTurn(std::function<QCoro::Task<void>()> step)
{
    const std::shared_ptr<Completion<Done>> before = _recordTail;
    auto mine = std::make_shared<Completion<Done>>();
    // Set before the first suspension, so turns follow the order of the calls.
    _recordTail = mine;
    if (before) {
        co_await before->settled();
    }
    // Caught so that mine is still resolved; an exception escaping here would leave the later
    // steps waiting forever.
    try {
        // step stays in this frame while its coroutine runs. That matters because a lambda
        // coroutine reaches its captures through the lambda object and would be left with dangling
        // ones if that object were gone.
        QCoro::Task<void> running = step();
        co_await std::move(running);
    } catch (const std::exception &e) {
        Diag::log(u"share: record write failed: "_s + QString::fromUtf8(e.what()));
    }
    mine->resolve(Done {});
}

QCoro::Task<ShareResult<MyShare>> BinderShareClient::create(Binder &binder)
{
    // Prices are read on this thread, so 200,000 rows are built a slice at a time.
    std::vector<SharedRow> rows = co_await binder_share::shareRowsOfSliced(binder);
    if (rows.empty()) {
        co_return ShareResult<MyShare>::fail(u"This binder is empty -- nothing to share."_s);
    }
    const qint64 count = qint64(rows.size());
    if (count > binder_share::kMaxRows) {
        co_return ShareResult<MyShare>::fail(u"This binder is too big to share: "_s + QString::number(count)
            + u" rows, and a share holds up to 200000."_s);
    }
    const QString binderId = binder.id();
    const QString binderName = binder.name();
    // One reading of the clock serves the payload, the created time and the fallback expiry, so
    // they agree however long the upload takes.
    const qint64 now = _now();
    QCoro::Task<QByteArray> encoding = binder_share::encodeSharePayloadAsync(binder, std::move(rows), now);
    const QByteArray payload = co_await std::move(encoding);
    const QString token = co_await _token();
    Call call;
    call.method = Call::Method::post;
    call.path = u"/share"_s;
    call.headers.append({QByteArrayLiteral("x-tandrel-device"), token.toUtf8()});
    call.headers.append({QByteArrayLiteral("x-tandrel-rows"), QByteArray::number(count)});
    call.headers.append({QByteArrayLiteral("x-tandrel-name"), binder_share::encodeUriComponent(binderName)});
    call.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/octet-stream")});
    call.body = payload;
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        co_return ShareResult<MyShare>::fail(sent.error->message);
    }
    const http_request::Reply &reply = *sent.value;
    if (reply.status != 201) {
        co_return ShareResult<MyShare>::fail(_statusError(reply.status));
    }
    const std::optional<Json> answer = parseJsonReply(reply);
    std::optional<QString> code;
    if (answer && answer->is_object()) {
        if (const auto it = answer->find("code"); it != answer->end()) {
            // A code that is no string is turned into its JSON text and must still pass
            // parseShareCode: the number 123 is tried as "123".
            code = binder_share::parseShareCode(
                QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump()));
        }
    }
    if (!code) {
        // The share may exist on the service without a code we could keep: said, and logged.
        Diag::log(u"share: created, but the reply held no code (HTTP 201, "_s + QString::number(reply.body.size())
            + u" bytes)"_s);
        co_return ShareResult<MyShare>::fail(kNoCode);
    }
    // Used when the reply has no usable expiry: 604,800,000 ms is 7 × 24 × 60 × 60 × 1000. answer
    // is known to be an object from here on, because code can be set only inside that branch.
    qint64 expires = now + kSevenDaysMs;
    if (const auto it = answer->find("expires"); it != answer->end() && it->is_number()) {
        const double ms = it->get<double>();
        // The bound keeps the cast to qint64 defined and the stored value within what
        // shareRecordNumber accepts when the record is read again. 1500.9 becomes 1500.
        if (std::isfinite(ms) && std::abs(ms) < 9.0e15) {
            expires = qint64(std::trunc(ms));
        }
    }
    QStringList evicted;
    if (const auto it = answer->find("evicted"); it != answer->end() && it->is_array()) {
        for (const Json &element : *it) {
            if (element.is_string()) {
                evicted.append(QString::fromStdString(element.get<std::string>()));
            }
        }
    }
    const MyShare made {*code, binderId, binderName, now, expires, count};
    // An older entry with the new code is replaced, not doubled, and codes listed in evicted leave
    // the record. With three shares held, one of them evicted, the file ends with the other two
    // followed by the new one.
    std::function<QCoro::Task<void>()> step = [this, made, evicted]() -> QCoro::Task<void> {
        std::vector<MyShare> kept;
        std::vector<MyShare> all = co_await _readMine();
        for (MyShare &share : all) {
            if (share.code != made.code && !evicted.contains(share.code)) {
                kept.push_back(std::move(share));
            }
        }
        kept.push_back(made);
        co_await _writeMine(std::move(kept));
    };
    QCoro::Task<void> turn = _inTurn(std::move(step));
    co_await std::move(turn);
    co_return ShareResult<MyShare>::of(made);
}

QCoro::Task<ShareResult<SharedBinder>> BinderShareClient::open(QString codeOrLink)
{
    const std::optional<QString> code = binder_share::parseShareCode(codeOrLink);
    if (!code) {
        co_return ShareResult<SharedBinder>::fail(binder_share::kNotACode);
    }
    Call call;
    call.path = u"/share/"_s + *code;
    call.maxBody = kMaxPayloadReply;
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        co_return ShareResult<SharedBinder>::fail(sent.error->message);
    }
    if (sent.value->status != 200) {
        co_return ShareResult<SharedBinder>::fail(_statusError(sent.value->status));
    }
    ShareResult<SharedBinder> read = co_await binder_share::decodeSharePayloadInBackground(sent.value->body);
    if (!read.ok()) {
        co_return read;
    }
    co_return ShareResult<SharedBinder>::of(read.value->withHeaders(sent.value->headers));
}

// Failures come back as a kind without a text. gone and failed are kept apart so the caller can
// tell a 404 from a share that merely could not be reached or decoded.
QCoro::Task<ShareFollow> BinderShareClient::openIfChanged(QString codeOrLink, std::optional<QString> etag)
{
    const std::optional<QString> code = binder_share::parseShareCode(codeOrLink);
    if (!code) {
        co_return ShareFollow {ShareFollowKind::failed, std::nullopt};
    }
    Call call;
    call.path = u"/share/"_s + *code;
    call.maxBody = kMaxPayloadReply;
    // With If-None-Match the service can answer 304 without a body when the share still matches
    // the tag; without a tag the payload is fetched whole.
    if (etag && !etag->isEmpty()) {
        call.headers.append({QByteArrayLiteral("If-None-Match"), etag->toUtf8()});
    }
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        Diag::log(u"share: follow failed ("_s + sent.error->message + u")"_s);
        co_return ShareFollow {ShareFollowKind::failed, std::nullopt};
    }
    switch (sent.value->status) {
    case 304:
        co_return ShareFollow {ShareFollowKind::unchanged, std::nullopt};
    case 404:
        co_return ShareFollow {ShareFollowKind::gone, std::nullopt};
    case 200:
        break;
    default:
        co_return ShareFollow {ShareFollowKind::failed, std::nullopt};
    }
    const ShareResult<SharedBinder> read = co_await binder_share::decodeSharePayloadInBackground(sent.value->body);
    if (!read.ok()) {
        Diag::log(u"share: follow failed ("_s + read.error->message + u")"_s);
        co_return ShareFollow {ShareFollowKind::failed, std::nullopt};
    }
    co_return ShareFollow {ShareFollowKind::changed, read.value->withHeaders(sent.value->headers)};
}

QCoro::Task<ShareResult<ShareDone>> BinderShareClient::revoke(QString code)
{
    const QString token = co_await _token();
    // The code goes as it was recorded: a stop names exactly the share the record holds.
    Call call;
    call.method = Call::Method::del;
    // The code has not gone through parseShareCode, so it is escaped; a slash in it would
    // otherwise change the path.
    call.path = u"/share/"_s + QString::fromLatin1(QUrl::toPercentEncoding(code));
    call.headers.append({QByteArrayLiteral("x-tandrel-device"), token.toUtf8()});
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        co_return ShareResult<ShareDone>::fail(sent.error->message);
    }
    // 404 means the share is already gone, which is what a stop wants; treating it as an error
    // would keep the entry in the record.
    if (sent.value->status != 204 && sent.value->status != 404) {
        co_return ShareResult<ShareDone>::fail(_statusError(sent.value->status));
    }
    std::function<QCoro::Task<void>()> step = [this, code]() -> QCoro::Task<void> {
        std::vector<MyShare> kept;
        std::vector<MyShare> all = co_await _readMine();
        for (MyShare &share : all) {
            if (share.code != code) {
                kept.push_back(std::move(share));
            }
        }
        co_await _writeMine(std::move(kept));
    };
    QCoro::Task<void> turn = _inTurn(std::move(step));
    co_await std::move(turn);
    co_return ShareResult<ShareDone>::of({});
}

QCoro::Task<ShareResult<ShareDone>> BinderShareClient::request(
    QString codeOrLink, std::vector<RequestItem> items, QString from, QString note)
{
    const std::optional<QString> code = binder_share::parseShareCode(codeOrLink);
    if (!code) {
        co_return ShareResult<ShareDone>::fail(binder_share::kNotACode);
    }
    // Nothing is sent for an empty list; a cart whose picked rows have all left the share ends
    // here, since its lines() is empty.
    if (items.empty()) {
        co_return ShareResult<ShareDone>::fail(u"Tick at least one card."_s);
    }
    Json body = Json::object();
    body["from"] = from.trimmed().toStdString();
    body["note"] = note.trimmed().toStdString();
    Json lines = Json::array();
    for (const RequestItem &item : items) {
        lines.push_back(item.toJson());
    }
    body["items"] = std::move(lines);
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw, and the caller would get an exception instead of a ShareResult.
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    Call call;
    call.method = Call::Method::post;
    call.path = u"/share/"_s + *code + u"/request"_s;
    call.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
    call.body = QByteArray::fromStdString(text);
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        co_return ShareResult<ShareDone>::fail(sent.error->message);
    }
    if (sent.value->status != 201) {
        co_return ShareResult<ShareDone>::fail(_statusError(sent.value->status));
    }
    co_return ShareResult<ShareDone>::of({});
}

QCoro::Task<ShareResult<std::vector<ShareRequest>>> BinderShareClient::requests(QString code)
{
    using Result = ShareResult<std::vector<ShareRequest>>;
    const QString token = co_await _token();
    Call call;
    call.path = u"/share/"_s + QString::fromLatin1(QUrl::toPercentEncoding(code)) + u"/requests"_s;
    call.headers.append({QByteArrayLiteral("x-tandrel-device"), token.toUtf8()});
    const ShareResult<http_request::Reply> sent = co_await _with(std::move(call));
    if (!sent.ok()) {
        co_return Result::fail(sent.error->message);
    }
    if (sent.value->status != 200) {
        co_return Result::fail(_statusError(sent.value->status));
    }
    const std::optional<Json> answer = parseJsonReply(*sent.value);
    if (!answer) {
        Diag::log(u"share: call failed: the requests reply is not JSON"_s);
        co_return Result::fail(kNoAnswer);
    }
    std::vector<ShareRequest> out;
    // JSON of another shape gives an empty list, not a failure, and elements ShareRequest rejects
    // are left out; only text that is not JSON fails above.
    if (answer->is_object()) {
        if (const auto list = answer->find("requests"); list != answer->end() && list->is_array()) {
            for (const Json &element : *list) {
                if (auto request = ShareRequest::fromJson(element)) {
                    out.push_back(std::move(*request));
                }
            }
        }
    }
    co_return Result::of(std::move(out));
}

// Returning the shares also prunes the record: of three entries with one expired, two are returned
// and written back. An entry counts as expired from the exact millisecond in expires, since the
// test is now < expires.
QCoro::Task<std::vector<MyShare>> BinderShareClient::myShares()
{
    auto kept = std::make_shared<std::vector<MyShare>>();
    std::function<QCoro::Task<void>()> step = [this, kept]() -> QCoro::Task<void> {
        const qint64 now = _now();
        const std::vector<MyShare> all = co_await _readMine();
        for (const MyShare &share : all) {
            if (now < share.expires) {
                kept->push_back(share);
            }
        }
        // Equal sizes mean nothing expired, and the write is skipped. An unreadable record comes
        // back empty, so its file is also left as it is.
        if (kept->size() != all.size()) {
            co_await _writeMine(*kept);
        }
    };
    QCoro::Task<void> turn = _inTurn(std::move(step));
    co_await std::move(turn);
    co_return *kept;
}

QCoro::Task<std::optional<QString>> BinderShareClient::_mineFile()
{
    std::optional<QString> dir;
    if (_config.dataDir) {
        dir = co_await _config.dataDir();
    } else {
        dir = co_await app_dirs::appDataDir();
    }
    if (!dir) {
        co_return std::nullopt;
    }
    co_return *dir + u"/carddata/shares.json"_s;
}

QCoro::Task<std::vector<MyShare>> BinderShareClient::_readMine()
{
    const std::optional<QString> path = co_await _mineFile();
    if (!path) {
        co_return {};
    }
    QString error;
    std::vector<MyShare> shares = readRecord(*path, &error);
    if (!error.isEmpty()) {
        Diag::log(u"share: record unreadable ("_s + error + u"); starting empty"_s);
    }
    co_return shares;
}

// Replaces the whole file, so shares must be the full list, and it is called inside a turn of
// _inTurn. Failures are logged, not returned.
QCoro::Task<void> BinderShareClient::_writeMine(std::vector<MyShare> shares)
{
    const std::optional<QString> path = co_await _mineFile();
    if (!path) {
        Diag::log(u"share: record write failed: no data folder"_s);
        co_return;
    }
    const QString folder = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(folder)) {
        Diag::log(u"share: record write failed: cannot make "_s + folder);
        co_return;
    }
    // A record we could not read is kept aside before it is written over, not lost.
    QString unreadable;
    readRecord(*path, &unreadable);
    if (!unreadable.isEmpty()) {
        QString error;
        // If the copy fails the write is given up, since going on would destroy the only version
        // of that record.
        if (!atomic_write::copyFile(*path, *path + u".corrupt"_s, &error)) {
            Diag::log(u"share: record write failed: cannot set the unreadable record aside: "_s + error);
            co_return;
        }
    }
    Json list = Json::array();
    for (const MyShare &share : shares) {
        list.push_back(share.toJson());
    }
    Json root = Json::object();
    root["version"] = 1;
    root["shares"] = std::move(list);
    const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
    QString error;
    if (!binders::FileLayer::current().writeWhole(*path, QByteArrayView(text.data(), qsizetype(text.size())), &error)) {
        Diag::log(u"share: record write failed: "_s + error);
    }
}

// A missing field is 0, but a field of another type or out of range throws, which makes readRecord
// reject the file. 12.7 gives 12.
qint64 shareRecordNumber(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return 0;
    }
    if (!it->is_number()) {
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    }
    // Below 2^53 = 9,007,199,254,740,992, so an accepted number is also exact as a double.
    constexpr qint64 kLimit = 9'000'000'000'000'000;
    const std::optional<qint64> n = json_number::integerOf<qint64>(*it, json_number::Fraction::truncate);
    if (!n || *n > kLimit || *n < -kLimit) {
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    }
    return *n;
}

}  // namespace tandrel
