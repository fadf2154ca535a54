// HTTP/1.1 request parsing and response framing for the stand-in data service.
#include "tools/dataservice/http_message.h"

#include <QFileInfo>
#include <QHash>

#include <string_view>
#include <utility>

namespace tandrel::dataservice {

namespace {

// RFC 9110 token characters: what a method or a header name may be made of.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    static constexpr std::string_view kOthers = "!#$%&'*+-.^_`|~";
    return kOthers.find(c) != std::string_view::npos;
}

// The empty check is needed because the loop would otherwise accept an empty string, such as the
// method of a request line that starts with a space.
bool isToken(const QByteArray &s)
{
    if (s.isEmpty()) {
        return false;
    }
    for (const char c : s) {
        if (!isTokenChar(c)) {
            return false;
        }
    }
    return true;
}

// Control characters other than tab never belong in a header value or a request target.
bool hasControlChar(const QByteArray &s, bool allowTab)
{
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. The
        // cast lets UTF-8 bytes through.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !(allowTab && c == '\t')) || u == 0x7f) {
            return true;
        }
    }
    return false;
}

// Strips spaces and tabs only. QByteArray::trimmed() would also remove characters such as a
// carriage return or vertical tab, and hasControlChar would then miss them. A value of blanks
// alone becomes empty.
QByteArray trimmedOws(const QByteArray &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) {
        --end;
    }
    return s.mid(begin, end - begin);
}

// Offset just past the empty line closing the head, or -1 if it has not arrived yet. Bare LF line
// ends are accepted, as most servers do; empty lines before the request line are skipped.
qsizetype headEnd(const QByteArray &buffer, qsizetype start)
{
    for (qsizetype i = buffer.indexOf('\n', start); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        // The bounds checks matter when input stops in the middle of the line ends: after "\r\n\r"
        // nothing matches yet, and the next feed() scans again with more bytes. The offset
        // returned counts from the start of the buffer, not from start.
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
            return i + 3;
        }
    }
    return -1;
}

}  // namespace

// Expects name in lower case, the form parseHead stores. Repeated headers are joined in order of
// arrival, so "a" and "b" give "a, b". An absent header gives nullopt, a present but blank one an
// empty value.
std::optional<QByteArray> Request::header(const QByteArray &name) const
{
    std::optional<QByteArray> value;
    for (const auto &[key, v] : headers) {
        if (key == name) {
            value = value ? *value + ", " + v : v;
        }
    }
    return value;
}

// Ends the parse for good, since feed() ignores input in this state. It returns the state so that
// a caller can fail and return in one statement. _request may be partly filled by then.
RequestParser::State RequestParser::fail(int status, QByteArray message)
{
    _state = State::Failed;
    _errorStatus = status;
    _errorMessage = std::move(message);
    _buffer.clear();
    _wantsContinue = false;
    return _state;
}

// Takes the bytes in pieces of any size and is called again while the state is NeedMore. After
// Complete or Failed further bytes are ignored.
RequestParser::State RequestParser::feed(const QByteArray &bytes)
{
    if (_state != State::NeedMore) {
        return _state;
    }
    _buffer += bytes;
    // A negative length means that the head hasn't been parsed yet; parseHead sets it to 0 or
    // more, so later calls go straight to the body.
    if (_bodyLength < 0) {
        qsizetype start = 0;
        while (start < _buffer.size() && (_buffer[start] == '\r' || _buffer[start] == '\n')) {
            ++start;
        }
        const qsizetype end = headEnd(_buffer, start);
        // Two cases: no end in sight but already too much buffered, or an end found too far out.
        // Without an end, end - start is negative and the second test is false. Skipped blank
        // lines don't count.
        if ((end < 0 && _buffer.size() - start > kMaxHeadBytes) || end - start > kMaxHeadBytes) {
            return fail(431, "request head larger than 64 KiB");
        }
        if (end < 0) {
            // Keep only what can still belong to the head.
            _buffer.remove(0, start);
            return _state;
        }
        if (parseHead(_buffer.mid(start, end - start)) == State::Failed) {
            return _state;
        }
        // From here the buffer starts at the first body byte, which the length test below relies
        // on. A request without a body has length 0 and completes in this same call.
        _buffer.remove(0, end);
    }
    if (_buffer.size() < _bodyLength) {
        return _state;
    }
    // Connection: close on every answer, so bytes past the body (a pipelined request) are dropped.
    _request.body = _buffer.left(_bodyLength);
    _buffer.clear();
    _wantsContinue = false;
    _state = State::Complete;
    return _state;
}

// On success the state is still NeedMore, as only feed() knows whether the body has arrived. The
// body length is set last, once every check has passed.
RequestParser::State RequestParser::parseHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    // The head ends in an empty line, so "GET / HTTP/1.1\r\n\r\n" splits into the request line and
    // two empty strings, which are dropped here.
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.isEmpty()) {
        return fail(400, "empty request");
    }

    const QList<QByteArray> parts = lines.first().split(' ');
    // Splitting at each space makes the form strict: an additional space gives a fourth part, and
    // "GET  HTTP/1.1" gives three parts with an empty middle one.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        return fail(400, "malformed request line");
    }
    _request.method = parts[0];
    _request.target = parts[1];
    _request.version = parts[2];
    if (_request.version != "HTTP/1.1" && _request.version != "HTTP/1.0") {
        // "HTTP/2.0" gets 505 for its version, while "FTP/1.0" isn't HTTP at all and gets 400.
        if (_request.version.startsWith("HTTP/")) {
            return fail(505, "HTTP version not supported");
        }
        return fail(400, "malformed request line");
    }
    if (!_request.target.startsWith('/') || hasControlChar(_request.target, false)) {
        return fail(400, "request target must be an absolute path");
    }
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1". The query is kept undecoded.
    const qsizetype question = _request.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? _request.target : _request.target.left(question);
    _request.query = question < 0 ? QByteArray() : _request.target.mid(question + 1);
    const QByteArray decoded = QByteArray::fromPercentEncoding(rawPath);
    // Has to look at the decoded bytes, because the control character check above saw "%00" as
    // three ordinary characters.
    if (decoded.contains('\0')) {
        return fail(400, "NUL in request path");
    }
    _request.path = QString::fromUtf8(decoded);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t')) {
            return fail(400, "folded header line");
        }
        const qsizetype colon = line.indexOf(':');
        // Covers both a line without a colon (-1) and one with nothing before it (0).
        if (colon <= 0) {
            return fail(400, "malformed header line");
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = trimmedOws(line.mid(colon + 1));
        if (!isToken(name) || hasControlChar(value, true)) {
            return fail(400, "malformed header line");
        }
        _request.headers.emplaceBack(name, value);
    }

    // Without this check a chunked body would count as length 0, and the request would complete
    // without it.
    if (_request.header("transfer-encoding")) {
        return fail(501, "Transfer-Encoding is not supported; send Content-Length");
    }
    qint64 length = 0;
    bool seenLength = false;
    // Goes through the list itself because header() would join two equal lengths into "5, 5",
    // which isn't a number. Repeats that agree are accepted.
    for (const auto &[name, value] : std::as_const(_request.headers)) {
        if (name != "content-length") {
            continue;
        }
        // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so toLongLong() can't
        // overflow. Signs fail the digit test.
        bool digitsOnly = !value.isEmpty() && value.size() <= 18;
        for (const char c : value) {
            digitsOnly = digitsOnly && c >= '0' && c <= '9';
        }
        if (!digitsOnly) {
            return fail(400, "bad Content-Length");
        }
        const qint64 n = value.toLongLong();
        if (seenLength && n != length) {
            return fail(400, "conflicting Content-Length headers");
        }
        length = n;
        seenLength = true;
    }
    if (length > kMaxBodyBytes) {
        return fail(413, "request body larger than 16 MiB");
    }
    _bodyLength = length;
    const std::optional<QByteArray> expect = _request.header("expect");
    // Set only if a body is to follow. If the whole body is already in the buffer, feed() clears
    // the flag before it returns.
    _wantsContinue = expect && expect->toLower() == "100-continue" && length > 0;
    return _state;
}

QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    // A status outside the table still gets a phrase: 599 gives "HTTP/1.1 599 Status".
    return phrases.value(status, "Status");
}

QByteArray contentTypeFor(const QString &fileName)
{
    // suffix() is the part after the last dot, so "a.json.gz" counts as gzip and "A.JSON" as JSON.
    // The contents aren't looked at.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("json")) {
        return "application/json";
    }
    if (suffix == QLatin1String("txt")) {
        return "text/plain; charset=utf-8";
    }
    if (suffix == QLatin1String("csv")) {
        return "text/csv; charset=utf-8";
    }
    if (suffix == QLatin1String("gz")) {
        return "application/gzip";
    }
    if (suffix == QLatin1String("png")) {
        return "image/png";
    }
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        return "image/jpeg";
    }
    return "application/octet-stream";
}

bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Writes names and values as given, so they must already be free of line breaks, as readHeaders
// ensures for a rule's headers. A negative contentLength leaves the header out, and the closing
// connection then marks the end of the body; 0 is still written.
QByteArray responseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 contentLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    if (contentLength >= 0) {
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace tandrel::dataservice
