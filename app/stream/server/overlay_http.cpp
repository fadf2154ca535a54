// The loopback server's HTTP/1.1 request head reader and answer writer.
#include "app/stream/server/overlay_http.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Reads a request's head from the first bytes of a connection and turns answers into bytes.
// parseHead keeps nothing between calls: while it answers needMore, it has to be called again with
// everything received from the request line on. After that it gives either the head with the
// announced body length, leaving the body for the caller to fill in, or a refusal with its answer
// ready to serialize. Header names match in any case, in requests and answers alike.
bool httpSameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool httpIsToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Blanks, control characters, colons and bytes outside ASCII are refused, so a header
        // written "Host :" fails on the blank before its colon.
        if (u <= 32 || u >= 127 || c == ':')
            return false;
    }
    return true;
}

overlay_http::Parse httpRefuse(int status, const QString &why)
{
    overlay_http::Parse out;
    out.kind = overlay_http::Parse::Kind::refused;
    out.refusal = OverlayResponse::text(status, why);
    return out;
}

}  // namespace

std::optional<QByteArray> OverlayRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (httpSameName(key, name))
            return value;
    }
    return std::nullopt;
}

QString OverlayRequest::bodyText() const
{
    const QByteArray type = header("content-type").value_or(QByteArray()).toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        const QByteArray charset = type.mid(at + 8).trimmed();
        // Only the start of the charset is compared, so further parameters after it do no harm;
        // the type was lowered above, so case does not matter either.
        if (charset.startsWith("iso-8859-1") || charset.startsWith("latin1") || charset.startsWith("latin-1"))
            return QString::fromLatin1(body);
    }
    return QString::fromUtf8(body);
}

OverlayResponse OverlayResponse::text(int status, const QString &body)
{
    OverlayResponse out;
    out.status = status;
    out.body = body.toUtf8();
    out.headers.append(std::pair<QByteArray, QByteArray>("content-type", "text/plain"));
    return out;
}

// Replaces the value of the first header with that name and keeps the name's old spelling, or
// appends a new header. On an answer made by text(), setting "Content-Type" therefore changes the
// existing entry and adds no second one. Returns the answer itself, so calls can be chained.
OverlayResponse &OverlayResponse::with(QByteArray name, QByteArray value)
{
    for (auto &[key, old] : headers) {
        if (httpSameName(key, name)) {
            old = std::move(value);
            return *this;
        }
    }
    headers.append(std::pair<QByteArray, QByteArray>(std::move(name), std::move(value)));
    return *this;
}

std::optional<QByteArray> OverlayResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (httpSameName(key, name))
            return value;
    }
    return std::nullopt;
}

QByteArray OverlayResponse::serialized() const
{
    QByteArray out;
    out.reserve(body.size() + 256);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + overlay_http::reasonOf(status) + "\r\n";
    for (const auto &[key, value] : headers)
        out += key + ": " + value + "\r\n";
    // This and the connection header are written in addition to the list, so callers must not put
    // them in `headers` or they go out twice. The length counts bytes, not characters.
    out += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    out += "connection: close\r\n\r\n";
    out += body;
    return out;
}

namespace overlay_http {

Parse parseHead(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) {
        // An unfinished head may wait for more bytes only up to the limit; otherwise one that
        // never ends would keep the caller collecting.
        if (bytes.size() > kMaxHeaderBytes)
            return httpRefuse(431, u"request headers too large"_s);
        return {};
    }
    // The blank line's four bytes count too: a head of exactly 65536 bytes passes, one of 65537 is
    // refused.
    if (end + 4 > kMaxHeaderBytes)
        return httpRefuse(431, u"request headers too large"_s);
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // Splitting at each single blank means two blanks in a row give a fourth, empty part, and the
    // line is refused.
    if (first.size() != 3 || !httpIsToken(first[0]) || !first[1].startsWith('/') || !first[2].startsWith("HTTP/1."))
        return httpRefuse(400, u"bad request"_s);

    Parse out;
    out.kind = Parse::Kind::ready;
    OverlayRequest &request = out.head.request;
    request.method = first[0];
    const QByteArray target = first[1];
    const qsizetype q = target.indexOf('?');
    // For "/widget/card?x=1" the path becomes "widget/card" and the query "x=1".
    request.path = QString::fromUtf8(target.left(q < 0 ? target.size() : q).mid(1));
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // This also refuses a header continued on a second line: such a line starts with a blank,
        // so it has either no colon or no valid name.
        if (colon <= 0 || !httpIsToken(line.left(colon)))
            return httpRefuse(400, u"bad request"_s);
        request.headers.append(std::pair<QByteArray, QByteArray>(line.left(colon), line.mid(colon + 1).trimmed()));
    }
    out.head.headBytes = end + 4;
    // A chunked body has no length known in advance, and the caller is told where the body ends
    // only by bodyBytes.
    if (const auto coding = request.header("transfer-encoding"); coding && !httpSameName(*coding, "identity"))
        return httpRefuse(411, u"send the body with a content-length"_s);
    if (const auto length = request.header("content-length")) {
        bool ok = false;
        const qlonglong n = length->toLongLong(&ok);
        if (!ok || n < 0)
            return httpRefuse(400, u"bad request"_s);
        // Checked on the announced number, before the body has to be collected; it also keeps the
        // cast below within range.
        if (n > kMaxBodyBytes)
            return httpRefuse(413, u"request body too large"_s);
        out.head.bodyBytes = static_cast<qsizetype>(n);
    }
    return out;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

}  // namespace overlay_http

}  // namespace tandrel
