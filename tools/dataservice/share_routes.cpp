// The stand-in's share routes: create, fetch (with entity tags), stop, buy requests and their list.
#include "tools/dataservice/share_routes.h"

#include "tools/dataservice/data_server.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::dataservice {

using Json = nlohmann::ordered_json;

namespace {

// Serves shares from an in-memory map keyed by a minted code. A POST to /share validates the
// upload and mints the code; later calls find the share by the second path segment, then branch on
// the number of segments and the method. Control calls change the same entries, so a permanent
// flag or a new payload set there shows in the next fetch. A path outside these routes gives no
// value, which differs from an error reply.
constexpr qint64 kWeekMs = 604800000;
constexpr char kAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

Reply error(int status, const char *why)
{
    // The nested braces make nlohmann build an object from a key and value pair, so the body reads
    // {"error": "..."}.
    return jsonReply(status, Json {{"error", why}});
}

bool isToken(const std::optional<QByteArray> &value)
{
    // The anchors demand 64 lower-case digits and nothing else, so a header sent twice, which
    // header() joins with ", ", is refused.
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    return value && hex.match(QString::fromLatin1(*value)).hasMatch();
}

}  // namespace

QString ShareRoutes::_mint()
{
    // Made-up but valid codes, one after another, so tests can predict nothing and still read them.
    qint64 n = ++_minted * 7919 + 104729;
    // Writes n as eight base-31 digits, lowest first, hence the prepend. The first share has n =
    // 112648, whose remainders 25, 6, 24, 3 and then zeros give "22225T8U".
    QString code;
    for (int i = 0; i < 8; ++i) {
        code.prepend(QChar::fromLatin1(kAlphabet[n % 31]));
        n /= 31;
    }
    return code;
}

void ShareRoutes::reset()
{
    // The shares and the code counter must go together: restarting the counter alone would mint
    // codes again that are still in the map, and creating a share overwrites the entry under its
    // code.
    _shares.clear();
    _minted = 0;
    _requests = 0;
}

std::optional<Reply> ShareRoutes::answer(const Request &request)
{
    const QString &path = request.path;
    // The slash in the prefix keeps a path such as "/shared" out of these routes.
    if (path != u"/share"_s && !path.startsWith(u"/share/"_s)) {
        return std::nullopt;
    }
    const QStringList parts = path.mid(1).split(u'/');
    const QByteArray &method = request.method;
    if (parts.size() == 1) {
        if (method != "POST") {
            return error(405, "method not allowed");
        }
        if (!isToken(request.header("x-tandrel-device"))) {
            return error(400, "x-tandrel-device must be 64 hex digits");
        }
        bool counted = false;
        // Only whether the header parses matters here; the number is dropped. A missing header
        // becomes an empty string, which does not parse.
        request.header("x-tandrel-rows").value_or(QByteArray()).toLongLong(&counted);
        if (!counted) {
            return error(400, "x-tandrel-rows must be a number");
        }
        // The size test guards the two index reads. The casts matter where char is signed, because
        // 0x8b would then be negative and never compare equal.
        if (request.body.size() < 2 || quint8(request.body[0]) != 0x1f || quint8(request.body[1]) != 0x8b) {
            return error(400, "the payload must be gzip");
        }
        const QString code = _mint();
        Share share;
        share.payload = request.body;
        share.device = *request.header("x-tandrel-device");
        share.expires = QDateTime::currentMSecsSinceEpoch() + kWeekMs;
        _shares[code] = share;
        return jsonReply(201, Json {{"code", code.toStdString()}, {"expires", share.expires}});
    }
    const auto found = _shares.find(parts[1]);
    if (found == _shares.end()) {
        return error(404, "no such share");
    }
    Share &share = found->second;
    // The quotes are part of the tag: a new share has "v1" in quotes, and one payload replacement
    // makes it "v2".
    const QByteArray etag = "\"v" + QByteArray::number(share.version) + '"';
    if (parts.size() == 2) {
        if (method == "GET" || method == "HEAD") {
            Reply reply;
            reply.headers.emplaceBack("x-tandrel-expires", QByteArray::number(share.expires));
            if (share.permanent) {
                reply.headers.emplaceBack("x-tandrel-permanent", "1");
                reply.headers.emplaceBack("etag", etag);
                if (!share.news.isEmpty()) {
                    reply.headers.emplaceBack("x-tandrel-news", share.news);
                    reply.headers.emplaceBack("x-tandrel-news-t", share.newsT);
                }
                if (share.updated > 0) {
                    reply.headers.emplaceBack("x-tandrel-updated", QByteArray::number(share.updated));
                }
                // A missing header compares unequal to the tag, so such a request gets the full
                // payload. The 304 leaves before the content type and body are set but keeps the
                // headers added above.
                if (request.header("if-none-match") == etag) {
                    reply.status = 304;
                    return reply;
                }
            }
            reply.headers.emplaceBack("Content-Type", "application/octet-stream");
            reply.body = share.payload;
            reply.headOnly = method == "HEAD";
            return reply;
        }
        if (method == "DELETE") {
            // A request without the header holds no value, which never equals the stored device,
            // so it is refused as well.
            if (request.header("x-tandrel-device") != share.device) {
                return error(403, "not the owner of this share");
            }
            // Erasing ends the life of the entry that both found and share refer to, so neither
            // may be used after this.
            _shares.erase(found);
            Reply reply;
            reply.status = 204;
            return reply;
        }
        return error(405, "method not allowed");
    }
    if (parts.size() == 3 && parts[2] == u"request"_s && method == "POST") {
        // With exceptions turned off, broken JSON gives a discarded value, which fails the
        // is_object test below and ends in a 400.
        const Json body
            = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
        if (!body.is_object() || !body.contains("items") || !body["items"].is_array() || body["items"].empty()) {
            return error(400, "a request needs items");
        }
        Json stored = Json::object();
        // The counter spans all shares: if one share receives r1, the next request gets r2 even
        // when it is for another share.
        stored["id"] = "r" + std::to_string(++_requests);
        stored["at"] = QDateTime::currentMSecsSinceEpoch();
        stored["from"] = body.value("from", Json("")).is_string() ? body["from"] : Json("");
        stored["note"] = body.value("note", Json("")).is_string() ? body["note"] : Json("");
        stored["items"] = body["items"];
        share.requests.push_back(std::move(stored));
        return jsonReply(201, Json::object());
    }
    if (parts.size() == 3 && parts[2] == u"requests"_s && method == "GET") {
        if (request.header("x-tandrel-device") != share.device) {
            return error(403, "not the owner of this share");
        }
        Json list = Json::array();
        for (const Json &entry : share.requests) {
            list.push_back(entry);
        }
        return jsonReply(200, Json {{"requests", list}});
    }
    return error(404, "no such share route");
}

std::optional<Reply> ShareRoutes::control(const QString &route, const Request &request)
{
    const QStringList parts = route.mid(1).split(u'/');
    if (parts.size() != 3 || parts[0] != u"share"_s) {
        return std::nullopt;
    }
    const auto found = _shares.find(parts[1]);
    if (found == _shares.end()) {
        return error(404, "no such share");
    }
    Share &share = found->second;
    if (parts[2] == u"permanent"_s && request.method == "POST") {
        const Json body
            = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
        share.permanent = true;
        // The LL suffix makes the product 64-bit: 3650 days are 315360000000 ms, too many for a
        // 32-bit int.
        share.expires = QDateTime::currentMSecsSinceEpoch() + 10 * 365 * 86400000LL;
        // An empty or unreadable body still makes the share permanent and keeps the earlier news.
        // With an object, a key left out resets its field, so each call has to repeat what should
        // stay.
        if (body.is_object()) {
            share.news = QByteArray::fromStdString(body.value("news", std::string()));
            share.newsT = QByteArray::fromStdString(body.value("news_t", std::string()));
            share.updated = body.value("updated", qint64(0));
        }
        return jsonReply(200, Json::object());
    }
    if (parts[2] == u"payload"_s && request.method == "PUT") {
        share.payload = request.body;
        // Raising the version changes the tag, so a client that still sends the old one gets the
        // new payload instead of a 304.
        ++share.version;
        return jsonReply(200, Json {{"version", share.version}});
    }
    return error(405, "method not allowed");
}

}  // namespace tandrel::dataservice
