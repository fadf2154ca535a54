// Whole-buffer gzip through zlib.
#include "app/platform/files/gzip.h"

#include <zlib.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::gzip {

namespace {

void setError(QString *error, const QString &text)
{
    if (error) {
        *error = text;
    }
}

// Prefers zlib's own message and falls back to the number when the stream has none.
QString zlibText(const z_stream &stream, int code)
{
    if (stream.msg) {
        return QString::fromUtf8(stream.msg);
    }
    return u"zlib error "_s + QString::number(code);
}

}  // namespace

bool hasMagic(QByteArrayView head)
{
    // The size test comes first, so an empty or one-byte view is never indexed. The casts matter
    // where char is signed: 0x8B would read as -117 and never match.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F
        && static_cast<unsigned char>(head[1]) == 0x8B;
}

std::optional<QByteArray> compress(QByteArrayView bytes, QString *error)
{
    z_stream stream {};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    int code = deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        setError(error, zlibText(stream, code));
        return std::nullopt;
    }
    QByteArray out;
    // deflateBound gives an upper bound for the compressed size, so the doubling below is rarely
    // needed.
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))) + 32);
    // Fed in pieces that fit zlib's 32-bit counters.
    qsizetype fed = 0;
    qsizetype written = 0;
    // 1 GiB, which fits the 32-bit avail_in and avail_out.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    // Runs at least once, so empty input still gets Z_FINISH and becomes a complete, empty gzip
    // stream.
    do {
        const qsizetype piece = std::min(kPiece, bytes.size() - fed);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + fed));
        stream.avail_in = static_cast<uInt>(piece);
        fed += piece;
        // Only the last piece ends the stream: 2.5 GiB goes in as 1, 1 and 0.5 GiB, and just the
        // third carries Z_FINISH.
        const int flush = fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (written == out.size()) {
                out.resize(out.size() * 2);
            }
            const qsizetype room = std::min(kPiece, out.size() - written);
            // Set anew on each turn, because a resize may have moved the buffer.
            stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
            stream.avail_out = static_cast<uInt>(room);
            code = deflate(&stream, flush);
            written += room - static_cast<qsizetype>(stream.avail_out);
            if (code == Z_STREAM_ERROR) {
                setError(error, zlibText(stream, code));
                deflateEnd(&stream);
                return std::nullopt;
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
    } while (fed < bytes.size());
    deflateEnd(&stream);
    out.resize(written);
    return out;
}

std::optional<QByteArray> decompress(QByteArrayView bytes, QString *error, qint64 limit)
{
    if (!hasMagic(bytes)) {
        setError(error, u"not gzip"_s);
        return std::nullopt;
    }
    z_stream stream {};
    int code = inflateInit2(&stream, 15 + 16);
    if (code != Z_OK) {
        setError(error, zlibText(stream, code));
        return std::nullopt;
    }
    QByteArray out;
    // A first guess of four times the input, at least 4096: 1000 bytes start with 4096, 10000 with
    // 40000.
    out.resize(std::max<qsizetype>(4096, bytes.size() * 4));
    qsizetype written = 0;
    qsizetype fed = 0;
    code = Z_OK;
    while (true) {
        // Refilled only once zlib has used up the previous piece; resetting next_in earlier would
        // skip unread bytes.
        if (stream.avail_in == 0 && fed < bytes.size()) {
            const qsizetype piece = std::min<qsizetype>(qsizetype(1) << 30, bytes.size() - fed);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + fed));
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (written == out.size()) {
            if (out.size() >= limit) {
                inflateEnd(&stream);
                setError(error, u"larger than "_s + QString::number(limit) + u" bytes"_s);
                return std::nullopt;
            }
            // Doubles, but not past `limit`: with a limit of 50000, a full buffer of 40000 grows
            // to 50000, and when that is full too the call fails.
            out.resize(static_cast<qsizetype>(std::min<qint64>(limit, qint64(out.size()) * 2)));
        }
        const qsizetype room = std::min<qsizetype>(qsizetype(1) << 30, out.size() - written);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        stream.avail_out = static_cast<uInt>(room);
        code = inflate(&stream, Z_NO_FLUSH);
        written += room - static_cast<qsizetype>(stream.avail_out);
        if (code == Z_STREAM_END) {
            // Another member may follow.
            if (stream.avail_in == 0 && fed == bytes.size()) {
                break;
            }
            // The reset keeps next_in and avail_in, so decoding goes on at the next unread byte
            // and the output is joined to what is already there. Whatever follows a member must
            // therefore be gzip as well, or the whole call fails.
            inflateReset(&stream);
            continue;
        }
        // There is always output room at this point, so no progress with all input used means that
        // the data was cut off. Any other Z_BUF_ERROR just goes round again for more input or
        // room.
        if (code == Z_BUF_ERROR && stream.avail_in == 0 && fed == bytes.size()) {
            inflateEnd(&stream);
            setError(error, u"the gzip data ends early"_s);
            return std::nullopt;
        }
        if (code != Z_OK && code != Z_BUF_ERROR) {
            // Built before inflateEnd, while the stream it reads from is still open.
            const QString text = zlibText(stream, code);
            inflateEnd(&stream);
            setError(error, text);
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    out.resize(written);
    return out;
}

}  // namespace tandrel::gzip
