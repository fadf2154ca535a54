// Share codes, shared rows, the share payload and its bounded reading, reply headers and buy requests.
#include "app/share/binder_share.h"

#include "app/binders/order/stack_pref.h"
#include "app/binders/store/binder_files.h"
#include "app/diag/service_settings.h"
#include "app/model/card/card_sources.h"
#include "app/model/card/copy_kind.h"
#include "app/platform/files/gzip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <zlib.h>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

QString stringOr(const Json &object, const char *key, const QString &fallback = QString())
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> stringOrNone(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

Json text(const QString &value)
{
    return value.toStdString();
}

// "qty" of a payload row: a finite number not above the cap, truncated; anything else 0.
qint64 rowQty(const Json &object)
{
    const auto it = object.find("qty");
    if (it == object.end() || !it->is_number()) {
        return 0;
    }
    const double q = it->get<double>();
    if (!std::isfinite(q) || q > double(binder_share::kMaxRowQty)) {
        return 0;
    }
    return qint64(std::trunc(q));
}

}  // namespace

// ---- rows ----

SharedRow SharedRow::of(BinderEntry &entry)
{
    const CardResult &card = entry.card();
    SharedRow row;
    row.id = card.id();
    row.set = card.set();
    row.setName = card.setName();
    row.cn = card.cn();
    row.name = card.name();
    row.lang = card.lang();
    row.finish = entry.finish();
    row.qty = entry.qty();
    row.price = entry.unitPriceUsd();
    if (row.price && *row.price <= 0) {
        row.price.reset();
    }
    row.img = card.img();
    row.cond = entry.cond();
    row.gradeCo = entry.gradeCo();
    row.grade = entry.grade();
    return row;
}

Json SharedRow::toJson() const
{
    Json o = Json::object();
    o["id"] = text(id);
    o["set"] = text(set);
    o["setName"] = text(setName);
    o["cn"] = text(cn);
    o["name"] = text(name);
    o["finish"] = text(finish);
    o["lang"] = text(lang);
    o["qty"] = qty;
    o["price"] = price ? Json(*price) : Json(nullptr);
    o["img"] = img ? text(*img) : Json(nullptr);
    binder_share::shareKindJson(o, cond, gradeCo, grade);
    return o;
}

std::optional<SharedRow> SharedRow::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    SharedRow row;
    row.qty = rowQty(value);
    if (row.qty < 1) {
        return std::nullopt;
    }
    row.id = stringOr(value, "id");
    row.set = stringOr(value, "set");
    row.setName = stringOr(value, "setName");
    row.cn = stringOr(value, "cn");
    row.name = stringOr(value, "name");
    row.finish = stringOr(value, "finish");
    row.lang = stringOr(value, "lang");
    if (row.id.isEmpty() && row.name.isEmpty()) {
        return std::nullopt;
    }
    if (row.finish.isEmpty()) {
        row.finish = u"nonfoil"_s;
    }
    if (row.lang.isEmpty()) {
        row.lang = u"en"_s;
    }
    if (const auto it = value.find("price"); it != value.end() && it->is_number()) {
        const double p = it->get<double>();
        if (std::isfinite(p) && p > 0) {
            row.price = p;
        }
    }
    if (const auto img = stringOrNone(value, "img")) {
        row.img = binder_share::sharedImageUrl(*img);
    }
    const binder_share::ShareKind kind = binder_share::shareKindOf(value);
    row.cond = kind.cond;
    row.gradeCo = kind.gradeCo;
    row.grade = kind.grade;
    return row;
}

QString SharedRow::key() const
{
    return binders::entryKeyOf(id, set, cn, finish, lang, cond, grade, gradeCo);
}

// ---- headers ----

SharedBinder SharedBinder::withHeaders(const http_request::Headers &headers) const
{
    const auto header = [&headers](QByteArrayView name) -> std::optional<QString> {
        for (const auto &[key, value] : headers) {
            if (key.toLower() == name) {
                return QString::fromLatin1(value);
            }
        }
        return std::nullopt;
    };
    const auto integer = [](const std::optional<QString> &text) -> std::optional<qint64> {
        if (!text) {
            return std::nullopt;
        }
        bool ok = false;
        const qint64 n = text->trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    };
    SharedBinder out = *this;
    out.permanent = header("x-tandrel-permanent") == u"1"_s;
    out.expires = integer(header("x-tandrel-expires"));
    out.etag.reset();
    out.newsId.reset();
    out.newsTime.reset();
    out.updated.reset();
    if (out.permanent) {
        if (const auto tag = header("etag")) {
            out.etag = binder_share::parseShareEtag(*tag);
        }
        static const QRegularExpression newsPattern(u"^[0-9a-f]{16}$"_s);
        static const QRegularExpression timePattern(u"^[0-9a-f]{12}$"_s);
        const auto news = header("x-tandrel-news");
        const auto newsT = header("x-tandrel-news-t");
        if (news && newsT && newsPattern.match(*news).hasMatch() && timePattern.match(*newsT).hasMatch()) {
            out.newsId = news;
            out.newsTime = newsT;
        }
        if (const auto updated = integer(header("x-tandrel-updated")); updated && *updated >= 1) {
            out.updated = updated;
        }
    }
    return out;
}

// ---- requests ----

Json RequestItem::toJson() const
{
    Json o = Json::object();
    o["id"] = text(id);
    o["set"] = text(set);
    o["cn"] = text(cn);
    o["finish"] = text(finish);
    o["lang"] = text(lang);
    o["name"] = text(name);
    o["qty"] = qty;
    binder_share::shareKindJson(o, cond, gradeCo, grade);
    return o;
}

std::optional<RequestItem> RequestItem::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    RequestItem item;
    const auto q = value.find("qty");
    if (q == value.end() || !q->is_number()) {
        return std::nullopt;
    }
    const double n = q->get<double>();
    // Out of the range of a count: no line (a NaN or an overflow never becomes a quantity).
    if (!std::isfinite(n) || n < 1 || n > 9.0e15) {
        return std::nullopt;
    }
    item.qty = qint64(std::trunc(n));
    item.id = stringOr(value, "id");
    item.set = stringOr(value, "set");
    item.cn = stringOr(value, "cn");
    item.finish = stringOr(value, "finish");
    item.lang = stringOr(value, "lang");
    item.name = stringOr(value, "name");
    if (item.finish.isEmpty()) {
        item.finish = u"nonfoil"_s;
    }
    if (item.lang.isEmpty()) {
        item.lang = u"en"_s;
    }
    const binder_share::ShareKind kind = binder_share::shareKindOf(value);
    item.cond = kind.cond;
    item.gradeCo = kind.gradeCo;
    item.grade = kind.grade;
    return item;
}

std::optional<ShareRequest> ShareRequest::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    ShareRequest request;
    request.id = stringOr(value, "id");
    request.from = stringOr(value, "from");
    request.note = stringOr(value, "note");
    if (const auto at = value.find("at"); at != value.end() && at->is_number()) {
        const double ms = at->get<double>();
        if (std::isfinite(ms) && std::abs(ms) < 9.0e15) {
            request.at = qint64(std::trunc(ms));
        }
    }
    const auto items = value.find("items");
    if (items == value.end() || !items->is_array()) {
        return std::nullopt;
    }
    for (const Json &element : *items) {
        if (auto item = RequestItem::fromJson(element)) {
            request.items.push_back(std::move(*item));
        }
    }
    return request;
}

qint64 ShareRequest::cardCount() const
{
    qint64 n = 0;
    for (const RequestItem &item : items) {
        n += item.qty;
    }
    return n;
}

namespace binder_share {

std::optional<QString> parseShareCode(const QString &input)
{
    static const QRegularExpression link(u"/s/([A-Za-z0-9-]+)/?(?:[?#].*)?$"_s);
    static const QRegularExpression code(u"^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{8}$"_s);
    static const QRegularExpression dropped(u"[\\s-]"_s);
    QString text = input.trimmed();
    if (const QRegularExpressionMatch m = link.match(text); m.hasMatch()) {
        text = m.captured(1);
    }
    text = text.toUpper();
    text.remove(dropped);
    if (!code.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text;
}

QString formatShareCode(const QString &code)
{
    if (code.size() != 8) {
        return code;
    }
    return code.left(4) + u'-' + code.right(4);
}

QString shareLink(const QString &code)
{
    return service_settings::dataServiceBase() + u"/s/"_s + code;
}

std::vector<SharedRow> shareRowsOf(Binder &binder)
{
    std::vector<SharedRow> rows;
    rows.reserve(binder.entries().size());
    for (const auto &entry : binder.entries()) {
        if (entry->qty() > 0) {
            rows.push_back(SharedRow::of(*entry));
        }
    }
    return rows;
}

QCoro::Task<std::vector<SharedRow>> shareRowsOfSliced(Binder &binder, qint64 sliceMs)
{
    // The rows are read from the binder's own list, not a copy of it: copying 200,000 row pointers
    // (and dropping them again) holds the window by itself. A change of the list between two slices
    // starts the reading again over the list as it is now; after two such changes the last reading
    // runs in one go, so a binder edited all the time still gets shared.
    std::vector<SharedRow> rows;
    for (int attempt = 0;; ++attempt) {
        const bool sliced = attempt < 2;
        const qint64 edits = binder.edits();
        const qint64 ops = binder.storeOps();
        const size_t held = binder.entries().size();
        const auto moved
            = [&] { return binder.edits() != edits || binder.storeOps() != ops || binder.entries().size() != held; };
        // What an earlier try read is freed on a worker: 200,000 rows take tens of milliseconds.
        keepRows(std::exchange(rows, {}));
        rows.reserve(held);
        QElapsedTimer slice;
        slice.start();
        bool changed = false;
        for (size_t i = 0; i < held; ++i) {
            const std::shared_ptr<BinderEntry> &entry = binder.entries()[i];
            if (entry->qty() > 0)
                rows.push_back(SharedRow::of(*entry));
            if (sliced && (i & 255) == 255 && slice.elapsed() >= sliceMs) {
                co_await binders::yieldToLoop();
                slice.restart();
                if ((changed = moved()))
                    break;
            }
        }
        if (!changed)
            co_return rows;
    }
}

namespace {

// Below this many rows a list is freed where it is dropped: a worker would cost more than it saves.
constexpr std::size_t kFreeAsideRows = 4096;

struct ReleaseRows {
    void operator()(const std::vector<SharedRow> *rows) const
    {
        const QCoreApplication *app = QCoreApplication::instance();
        if (rows->size() >= kFreeAsideRows && app && QThread::currentThread() == app->thread()) {
            // The application waits for the pool before it ends, so this list is freed all the same.
            QThreadPool::globalInstance()->start([rows] { delete rows; });
            return;
        }
        delete rows;
    }
};

}  // namespace

SharedRows keepRows(std::vector<SharedRow> rows)
{
    return SharedRows(new std::vector<SharedRow>(std::move(rows)), ReleaseRows());
}

QString shareRowsLabel(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" different card"_s : u" different cards"_s);
}

void shareKindJson(
    Json &object, const QString &cond, const std::optional<QString> &gradeCo, const std::optional<QString> &grade)
{
    if (copy_kind::validGrade(gradeCo, grade)) {
        object["gco"] = text(*gradeCo);
        object["gr"] = text(*grade);
    } else if (copy_kind::validCondition(cond) && cond != u"nm"_s) {
        object["cond"] = text(cond);
    }
}

ShareKind shareKindOf(const Json &object)
{
    ShareKind kind;
    const auto company = stringOrNone(object, "gco");
    const auto grade = stringOrNone(object, "gr");
    if (copy_kind::validGrade(company, grade)) {
        kind.gradeCo = company;
        kind.grade = grade;
        return kind;
    }
    const QString cond = stringOr(object, "cond");
    if (copy_kind::validCondition(cond)) {
        kind.cond = cond;
    }
    return kind;
}

std::optional<QString> parseShareEtag(const QString &value)
{
    static const QRegularExpression pattern(u"^(W/)?\"?[A-Za-z0-9._+/=:-]{1,128}\"?$"_s);
    if (!pattern.match(value).hasMatch()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> sharedImageUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty() || !QHostAddress(host).isNull()) {
        return std::nullopt;
    }
    for (const card_sources::CardSource &source : card_sources::cardSources()) {
        for (const QString &known : source.hosts) {
            if (host == known.toLower()) {
                return address;
            }
        }
    }
    return std::nullopt;
}

QByteArray encodeUriComponent(const QString &value)
{
    return QUrl::toPercentEncoding(value, "!*'()");
}

namespace {

// A gzip stream written a piece at a time, as gzip::compress writes it whole (deflate level 6, memory
// level 8, window 15, a standard gzip header): the text it compresses never has to exist in one piece.
class GzipStream final {
public:
    GzipStream()
    {
        _begun = deflateInit2(&_stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        _ok = _begun;
    }
    ~GzipStream()
    {
        if (_begun)
            deflateEnd(&_stream);
    }
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    void feed(const std::string &bytes) { _deflate(bytes, Z_NO_FLUSH); }
    // The whole stream; empty when zlib failed.
    QByteArray finish(const std::string &last)
    {
        _deflate(last, Z_FINISH);
        return _ok ? _out : QByteArray();
    }

private:
    void _deflate(const std::string &bytes, int flush)
    {
        if (!_ok)
            return;
        // The pieces stay far below zlib's 32-bit counters.
        _stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
        _stream.avail_in = uInt(bytes.size());
        int code = Z_OK;
        do {
            char chunk[16384];
            _stream.next_out = reinterpret_cast<Bytef *>(chunk);
            _stream.avail_out = uInt(sizeof(chunk));
            code = deflate(&_stream, flush);
            if (code == Z_STREAM_ERROR) {
                _ok = false;
                return;
            }
            _out.append(chunk, qsizetype(sizeof(chunk) - _stream.avail_out));
        } while (_stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    }

    z_stream _stream {};
    bool _begun = false;
    bool _ok = false;
    QByteArray _out;
};

}  // namespace

QByteArray encodeSharePayload(
    const QString &name, const QString &game, qint64 created, const std::vector<SharedRow> &rows, bool stackByPrint)
{
    Json head = Json::object();
    head["v"] = 1;
    head["name"] = text(name);
    head["game"] = text(game);
    head["created"] = created;
    if (stackByPrint) {
        head["stack"] = "print";
    }
    // The same text as the whole object's compact dump, "rows" its last member, written one row at a
    // time: a document of 200,000 rows would take hundreds of megabytes before a byte is compressed.
    constexpr std::size_t kPiece = 65536;
    std::string piece = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    piece.pop_back();
    piece += ",\"rows\":[";
    GzipStream out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) {
            piece += ',';
        }
        piece += rows[i].toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
        if (piece.size() >= kPiece) {
            out.feed(piece);
            piece.clear();
        }
    }
    piece += "]}";
    return out.finish(piece);
}

QCoro::Task<QByteArray> encodeSharePayloadAsync(Binder &binder, std::vector<SharedRow> rows, qint64 created)
{
    // The worker owns what it gets; nothing it touches is shared with the binder, and 200,000 rows are
    // handed over rather than copied on this thread. It alone holds them, so it frees them too: freeing
    // them here would hold the window for tens of milliseconds.
    QFuture<QByteArray> work
        = QtConcurrent::run([owned = std::move(rows), name = binder.name(), game = binder.game(), created,
                                print = binder.stackMode() == BinderStackMode::print]() mutable {
              QByteArray bytes = encodeSharePayload(name, game, created, owned, print);
              std::vector<SharedRow>().swap(owned);
              return bytes;
          });
    co_return co_await work;
}

std::optional<QByteArray> boundedGunzip(const QByteArray &bytes)
{
    constexpr qsizetype kSlice = 16384;
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return std::nullopt;
    }
    QByteArray out;
    char chunk[kSlice];
    qsizetype offset = 0;
    int status = Z_OK;
    bool failed = false;
    while (!failed && status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (offset >= bytes.size()) {
                failed = true;  // the stream ended early
                break;
            }
            const qsizetype n = std::min(kSlice, bytes.size() - offset);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData() + offset));
            stream.avail_in = uInt(n);
            offset += n;
        }
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = uInt(kSlice);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            failed = true;
            break;
        }
        const qsizetype produced = kSlice - qsizetype(stream.avail_out);
        if (out.size() + produced > kMaxPayloadBytes) {
            failed = true;
            break;
        }
        out.append(chunk, produced);
        if (status == Z_BUF_ERROR && stream.avail_in != 0) {
            failed = true;
        }
    }
    inflateEnd(&stream);
    if (failed) {
        return std::nullopt;
    }
    return out;
}

namespace {

// Builds the document as the parser produces it, except the elements of the top object's "rows" array:
// each is read into a row as soon as it is complete and dropped, so no document of 200,000 rows is
// made. The array itself stays in the document, empty. Stops once more values came than a share may
// hold, or more rows than it may list. A later "rows" member replaces an earlier one, as in a document.
class ShareSax final {
public:
    explicit ShareSax(Json &root)
        : _root(root, false)
    {
    }

    bool null()
    {
        return _value([](DomParser &p) { return p.null(); });
    }
    bool boolean(bool v)
    {
        return _value([v](DomParser &p) { return p.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v)
    {
        return _value([v](DomParser &p) { return p.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return _value([v](DomParser &p) { return p.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const std::string &text)
    {
        return _value([v, &text](DomParser &p) { return p.number_float(v, text); });
    }
    bool string(std::string &v)
    {
        return _value([&v](DomParser &p) { return p.string(v); });
    }
    bool binary(Json::binary_t &v)
    {
        return _value([&v](DomParser &p) { return p.binary(v); });
    }
    bool start_object(std::size_t n)
    {
        if (!count())
            return false;
        if (_inRows) {
            DomParser *element = _element();
            ++_elementDepth;
            return element && element->start_object(n);
        }
        ++_depth;
        _rowsNext = false;
        return _root.start_object(n);
    }
    bool key(std::string &k)
    {
        if (_inRows) {
            DomParser *element = _element();
            return element && element->key(k);
        }
        _rowsNext = _depth == 1 && k == "rows";
        return _root.key(k);
    }
    bool end_object()
    {
        if (_inRows) {
            DomParser *element = _element();
            --_elementDepth;
            return element && element->end_object() && _ended();
        }
        --_depth;
        return _root.end_object();
    }
    bool start_array(std::size_t n)
    {
        if (!count())
            return false;
        if (_inRows) {
            DomParser *element = _element();
            ++_elementDepth;
            return element && element->start_array(n);
        }
        if (std::exchange(_rowsNext, false)) {
            // The top object's rows: the document keeps an empty array, the rows are read one by one.
            _inRows = true;
            rows.clear();
            listed = 0;
            return _root.start_array(0) && _root.end_array();
        }
        ++_depth;
        return _root.start_array(n);
    }
    bool end_array()
    {
        if (_inRows && !_building) {
            _inRows = false;
            return true;
        }
        if (_inRows) {
            DomParser *element = _element();
            --_elementDepth;
            return element && element->end_array() && _ended();
        }
        --_depth;
        return _root.end_array();
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &e)
    {
        return _root.parse_error(position, token, e);
    }

    bool tooMany() const { return _values > kMaxValues || listed > kMaxRows; }
    bool is_errored() const { return _root.is_errored() || _elementFailed; }

    // The rows of the last "rows" array read, and how many elements it listed.
    std::vector<SharedRow> rows;
    qint64 listed = 0;

private:
    using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

    bool count() { return ++_values <= kMaxValues; }
    // A value: into the row element being read inside the rows, else into the document.
    template <typename Give> bool _value(Give give)
    {
        if (!count())
            return false;
        if (_inRows) {
            DomParser *element = _element();
            return element && give(*element) && _ended();
        }
        _rowsNext = false;
        return give(_root);
    }
    // Inside the rows: the parser of the element being read, made when an element begins; null once
    // the rows list more than a share may hold.
    DomParser *_element()
    {
        if (!_building) {
            if (++listed > kMaxRows)
                return nullptr;
            _elementValue = Json();
            _parser.emplace(_elementValue, false);
            _building = true;
        }
        return &*_parser;
    }
    // After an element's event: once the element is whole, it is read into a row and dropped.
    bool _ended()
    {
        if (_elementDepth > 0)
            return true;
        if (_parser->is_errored()) {
            _elementFailed = true;
            return false;
        }
        if (std::optional<SharedRow> row = SharedRow::fromJson(_elementValue))
            rows.push_back(std::move(*row));
        _building = false;
        _parser.reset();
        _elementValue = Json();
        return true;
    }

    DomParser _root;
    qint64 _values = 0;
    int _depth = 0;
    bool _rowsNext = false;
    bool _inRows = false;
    bool _building = false;
    bool _elementFailed = false;
    int _elementDepth = 0;
    Json _elementValue;
    std::optional<DomParser> _parser;
};

}  // namespace

std::optional<SharedBinder> decodeSharePayload(const QByteArray &bytes)
{
    std::optional<QByteArray> text = boundedGunzip(bytes);
    if (!text) {
        return std::nullopt;
    }
    Json root;
    ShareSax sax(root);
    const bool parsed = Json::sax_parse(
        text->constData(), text->constData() + text->size(), &sax, nlohmann::detail::input_format_t::json, true);
    text.reset();
    if (!parsed || sax.tooMany() || sax.is_errored() || !root.is_object()) {
        return std::nullopt;
    }
    const auto v = root.find("v");
    if (v == root.end() || !v->is_number_integer() || v->get<qint64>() != 1) {
        return std::nullopt;
    }
    SharedBinder share;
    share.name = stringOr(root, "name", u"Shared binder"_s);
    share.game = stringOr(root, "game", u"mtg"_s);
    if (const auto created = root.find("created"); created != root.end()) {
        if (!created->is_number()) {
            return std::nullopt;
        }
        const double ms = created->get<double>();
        if (!std::isfinite(ms) || std::abs(ms) > 9.0e15) {
            return std::nullopt;
        }
        share.created = qint64(std::trunc(ms));
    }
    share.stackMode = stack_pref::binderStackModeOf(stringOr(root, "stack"));
    if (const auto list = root.find("rows"); list != root.end()) {
        // The last "rows" member is what counts; the rows read are its own only when it is an array.
        if (!list->is_array()) {
            return std::nullopt;
        }
        share.skipped = sax.listed - qint64(sax.rows.size());
        share.rows = keepRows(std::move(sax.rows));
    } else {
        share.rows = keepRows({});
    }
    return share;
}

QCoro::Task<ShareResult<SharedBinder>> decodeSharePayloadInBackground(QByteArray bytes)
{
    QFuture<std::optional<SharedBinder>> work = QtConcurrent::run(decodeSharePayload, std::move(bytes));
    std::optional<SharedBinder> share = co_await work;
    if (!share) {
        co_return ShareResult<SharedBinder>::fail(kUnreadable);
    }
    co_return ShareResult<SharedBinder>::of(std::move(*share));
}

}  // namespace binder_share

}  // namespace tandrel
