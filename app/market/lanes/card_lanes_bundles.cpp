// Lane bundles and deltas as the data service sends them, and the transforms that turn them into a
// lane folder's shard files: reading a downloaded file line by line, the head test, the ingest with its
// folder swap, the in-place delta and the change of one card record. Each transform runs on a worker.
#include "app/market/lanes/card_lanes.h"

#include "app/platform/files/atomic_write.h"
#include "app/platform/files/gzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <zlib.h>

#include <filesystem>
#include <limits>
#include <system_error>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

std::filesystem::path stdPath(const QString &path)
{
    return std::filesystem::path(path.toStdString());
}

QString num(qint64 n)
{
    return QString::number(n);
}

// A count, version or day from a head line: 7 gives 7, while -1, 7.0, a text and a number beyond
// 64 bits all give none, so the caller needs just one test for a missing or unusable field.
std::optional<qint64> nonNegative(const Json &value)
{
    const std::optional<qint64> v = card_lanes::_int64(value);
    return v && *v >= 0 ? v : std::nullopt;
}

// For clean-up, where a failure must not hide the error already on its way or stop work that has
// succeeded. A path that does not exist is no error either.
void removeAllQuietly(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(stdPath(path), ignored);
}

// Uses the error-code form of the rename so that a failure reaches callers as a TaskError that
// names the path that could not be moved.
void renameOrThrow(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(stdPath(from), stdPath(to), error);
    if (error) {
        throw TaskError(QString::fromStdString(error.message()) + u": "_s + from);
    }
}

}  // namespace

namespace card_lanes {

// --- reading a downloaded file ---

struct _ndjson::Impl {
    // The splitter behind next(): fill() appends decompressed bytes to `buffer`, line() cuts lines
    // out of it from `start` on. One line at a time is handed out, so memory follows the longest
    // line and not the file.
    QFile file;
    QString lane;
    QString kind;
    bool gz = false;
    // True from the start of a gzip member until its end is reached. It tells a file that stops
    // between members, which is a normal end, from one cut off inside a member.
    bool inflating = false;
    bool eof = false;  // no more decompressed bytes will come
    bool skipLf = false;  // the last line ended in CR: a LF right after belongs to it
    z_stream stream {};
    // The stream's `next_in` points into these bytes between calls, so they may be replaced only
    // once `avail_in` is 0.
    QByteArray in;
    QByteArray buffer;  // decompressed bytes not yet split
    // Where the next line begins in `buffer`; the bytes before it were handed out already and are
    // dropped before the next read.
    qsizetype start = 0;

    void fail(const QString &text) const { throw TaskError(text); }

    // Appends the next piece of decompressed bytes; false at the end.
    bool fill()
    {
        // Once the end was seen it stays seen, so line() may ask again without touching the file.
        // A true answer means at least one byte was appended, which the CR handling in line()
        // relies on.
        if (eof) {
            return false;
        }
        constexpr qint64 kChunk = 1 << 16;
        if (!gz) {
            const QByteArray piece = file.read(kChunk);
            if (file.error() != QFileDevice::NoError) {
                fail(file.errorString());
            }
            if (piece.isEmpty()) {
                eof = true;
                return false;
            }
            buffer.append(piece);
            return true;
        }
        QByteArray out(kChunk, Qt::Uninitialized);
        while (true) {
            // Input left over from the last call is used up first: one compressed piece can
            // inflate to many output pieces, and a new member can begin in the middle of it.
            if (stream.avail_in == 0) {
                in = file.read(kChunk);
                if (file.error() != QFileDevice::NoError) {
                    fail(file.errorString());
                }
                if (in.isEmpty()) {
                    if (inflating) {
                        fail(u"the gzip data ends early"_s);
                    }
                    eof = true;
                    return false;
                }
                stream.next_in = reinterpret_cast<Bytef *>(in.data());
                stream.avail_in = static_cast<uInt>(in.size());
            }
            // The first member comes through here too, right after inflateInit2, where the reset
            // changes nothing. The reset keeps the unread input, so bytes behind one member's end
            // are read as the next member.
            if (!inflating) {
                // A further gzip member starts here.
                if (inflateReset(&stream) != Z_OK) {
                    fail(u"gzip: cannot restart"_s);
                }
                inflating = true;
            }
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            const int code = inflate(&stream, Z_NO_FLUSH);
            const qsizetype got = out.size() - static_cast<qsizetype>(stream.avail_out);
            // The end of a member is not the end of the file: the loop goes on, and the next round
            // either finds more input or ends cleanly.
            if (code == Z_STREAM_END) {
                inflating = false;
            } else if (code != Z_OK && code != Z_BUF_ERROR) {
                fail(stream.msg ? u"gzip: "_s + QString::fromUtf8(stream.msg) : u"gzip: damaged data"_s);
            }
            // A round can yield nothing, for example when the input held only part of a gzip
            // header; returning true then would break the promise of new bytes.
            if (got > 0) {
                buffer.append(out.constData(), got);
                return true;
            }
        }
    }

    // The next line's bytes, blank or not; none at the end.
    std::optional<QByteArray> line()
    {
        // Bytes before `scanned` are known to hold no line end, so a line that spans many pieces
        // is searched once and not from its start after each piece.
        qsizetype scanned = start;
        while (true) {
            // The LF of a CR LF pair may lie in the next piece, so the choice waits until a byte
            // is there. For "a\r\nb" the lines are "a" and "b"; for "a\r\rb" the second CR stays
            // and ends an empty line.
            if (skipLf) {
                if (start == buffer.size() && !fill()) {
                    return std::nullopt;
                }
                if (start < buffer.size()) {
                    if (buffer[start] == '\n') {
                        ++start;
                    }
                    skipLf = false;
                    scanned = start;
                }
                continue;
            }
            for (qsizetype i = scanned; i < buffer.size(); ++i) {
                const char c = buffer[i];
                if (c == '\n' || c == '\r') {
                    QByteArray text = buffer.mid(start, i - start);
                    start = i + 1;
                    skipLf = c == '\r';
                    return text;
                }
            }
            scanned = buffer.size();
            // Tested between pieces on the unfinished line, so the buffer passes the limit by one
            // piece at most before the read is given up.
            if (scanned - start > _ndjson::kMaxLine) {
                fail(lane + u' ' + kind + u": a line over 256 MiB"_s);
            }
            // Drop what was handed out before reading more.
            if (start > 0) {
                buffer.remove(0, start);
                scanned -= start;
                start = 0;
            }
            if (!fill()) {
                // A last line without a line end still counts. Moving `start` to the end makes the
                // following call answer none.
                if (start == buffer.size()) {
                    return std::nullopt;
                }
                QByteArray text = buffer.mid(start);
                start = buffer.size();
                return text;
            }
        }
    }
};

_ndjson::_ndjson(const QString &path, QString lane, QString kind)
    : _impl(new Impl)
{
    _impl->lane = std::move(lane);
    _impl->kind = std::move(kind);
    _impl->file.setFileName(path);
    // A constructor that throws never gets its destructor run, so each failure here frees `_impl`
    // by hand, after copying the error text out of it.
    if (!_impl->file.open(QIODevice::ReadOnly)) {
        const QString error = _impl->file.errorString();
        delete _impl;
        throw TaskError(error);
    }
    // Peeking leaves the file position at 0, so the magic bytes are still there for zlib, which
    // must read the whole gzip header.
    _impl->gz = gzip::hasMagic(_impl->file.peek(2));
    // 15 is zlib's largest window and the added 16 makes it expect a gzip wrapper in place of a
    // zlib one.
    if (_impl->gz && inflateInit2(&_impl->stream, 15 + 16) != Z_OK) {
        delete _impl;
        throw TaskError(u"gzip: cannot start"_s);
    }
}

_ndjson::~_ndjson()
{
    // For a plain file the stream was never set up, so there is nothing to end.
    if (_impl->gz) {
        inflateEnd(&_impl->stream);
    }
    delete _impl;
}

std::optional<Json> _ndjson::next()
{
    while (std::optional<QByteArray> text = _impl->line()) {
        // A line of nothing but white space would otherwise fail as JSON; this also takes care of
        // blank lines at the end of a file.
        if (text->trimmed().isEmpty()) {
            continue;
        }
        // The untrimmed line is decoded; nlohmann refuses ill-formed UTF-8.
        return _parseJson(text->constData(), text->constData() + text->size());
    }
    return std::nullopt;
}

// --- the head line ---

Head _head(const Json &line, const QString &lane, const QString &kind)
{
    const std::string laneText = lane.toStdString();
    const std::string kindText = kind.toStdString();
    // The order matters: `line` is const, and reading a missing key of a const object is
    // undefined, so each `contains` comes before its `[]`. The integer test is needed because
    // nlohmann finds 1.0 equal to 1.
    const bool named = line.is_object() && line.contains("lane") && line["lane"] == laneText && line.contains("format")
        && line["format"].is_number_integer() && line["format"] == 1 && line.contains("kind")
        && line["kind"] == kindText;
    if (!named) {
        throw CardLaneFormat(lane + u": line 1 is not a format-1 "_s + kind + u" of "_s + lane);
    }
    const auto field = [&](const char *key) {
        const auto found = line.find(key);
        const std::optional<qint64> value = found == line.end() ? std::nullopt : nonNegative(*found);
        if (!value) {
            throw CardLaneFormat(lane + u' ' + kind + u": no \""_s + QString::fromLatin1(key) + u'"');
        }
        return *value;
    };
    Head head;
    head.shards = field("shards");
    if (head.shards < 1) {
        throw CardLaneFormat(lane + u' ' + kind + u": no shards"_s);
    }
    head.version = field("version");
    // Only a delta follows an earlier version; a bundle gets 0 and need not carry the field.
    head.prev = kind == u"delta"_s ? field("prev") : 0;
    head.day = field("day");
    return head;
}

// --- the worker results ---

Json _guard(const std::function<Json()> &transform)
{
    // Every failure becomes data, so no exception crosses the worker's future. CardLaneBroken is
    // caught first because it alone sets "broken", telling a lane to be built again apart from a
    // bad download or a file error.
    try {
        Json result = transform();
        result["ok"] = true;
        return result;
    } catch (const CardLaneBroken &e) {
        return Json {{"ok", false}, {"broken", true}, {"error", e.message().toStdString()}};
    } catch (...) {
        return Json {{"ok", false}, {"broken", false}, {"error", errorText(std::current_exception()).toStdString()}};
    }
}

QCoro::Task<Json> _ingestOff(QString bundlePath, QString folder, QString lane, qint64 bundleVersion)
{
    // The outer lambda copies the arguments, so the worker owns what it reads; the inner one may
    // refer to those copies because it runs and ends within the outer call.
    QFuture<Json> work = QtConcurrent::run(
        [=] { return _guard([&] { return ingestCardLaneBundle(bundlePath, folder, lane, bundleVersion); }); });
    Json result = co_await work;
    co_return result;
}

QCoro::Task<Json> _deltaOff(QString deltaPath, QString folder, QString lane, qint64 prevVersion, qint64 newVersion)
{
    QFuture<Json> work = QtConcurrent::run(
        [=] { return _guard([&] { return applyCardLaneDelta(deltaPath, folder, lane, prevVersion, newVersion); }); });
    Json result = co_await work;
    co_return result;
}

}  // namespace card_lanes

// --- a bundle ---

Json ingestCardLaneBundle(const QString &bundlePath, const QString &folder, const QString &lane, qint64 bundleVersion)
{
    using card_lanes::_step;
    // Both names sit beside the lane folder, so the renames of the swap stay within one parent
    // folder and move no file contents.
    const QString stage = folder + u".stage"_s;
    const QString old = folder + u".old"_s;
    // Shards left by an interrupted ingest, perhaps with another shard count, would otherwise be
    // swapped in with the new ones.
    removeAllQuietly(stage);
    if (!QDir().mkpath(stage)) {
        throw TaskError(u"cannot make "_s + stage);
    }
    try {
        card_lanes::_ndjson lines(bundlePath, lane, u"bundle"_s);
        std::optional<card_lanes::Head> head;
        qint64 i = 0;
        qint64 keys = 0;
        while (std::optional<Json> line = lines.next()) {
            if (!head) {
                head = card_lanes::_head(*line, lane, u"bundle"_s);
                // Checked on the first line, before a shard is written: the state below records
                // `bundleVersion`, so the contents must really be that version.
                if (head->version != bundleVersion) {
                    throw CardLaneFormat(lane + u" bundle: version "_s + num(head->version) + u", the index said "_s
                        + num(bundleVersion));
                }
                continue;
            }
            // Shards must come as 0, 1, 2 and so on without a gap or repeat; `i` is both the count
            // written so far and the index the next line has to carry.
            if (i >= head->shards) {
                throw CardLaneFormat(lane + u" bundle: more than "_s + num(head->shards) + u" shards"_s);
            }
            const bool wellFormed = line->is_object() && line->contains("i") && (*line)["i"].is_number_integer()
                && (*line)["i"] == i && line->contains("r") && (*line)["r"].is_object();
            if (!wellFormed) {
                throw CardLaneFormat(lane + u" bundle: the line for shard "_s + num(i) + u" is not"_s);
            }
            const Json &records = (*line)["r"];
            _step(u"stage shard "_s + num(i));
            card_lanes::_writeWhole(cardLaneShardPath(stage, head->shards, i), card_lanes::_encodeShard(records));
            keys += static_cast<qint64>(records.size());
            ++i;
        }
        // Catches a bundle that stops early: with 16 shards announced and 12 read, the text says
        // "ended at shard 12 of 16". A file without any line gives "0 of ?".
        if (!head || i != head->shards) {
            throw CardLaneFormat(
                lane + u" bundle: ended at shard "_s + num(i) + u" of "_s + (head ? num(head->shards) : u"?"_s));
        }
        // A lane fresh from its bundle holds the bundle's own version; later deltas raise
        // `version` and leave `bundle` as it is.
        const CardLaneState state {lane, head->shards, bundleVersion, bundleVersion, head->day};
        // The state goes into the stage before the swap, so the folder that takes the lane's name is
        // whole at once: a kill after the swap never leaves a lane folder without its state.
        card_lanes::_writeState(stage, state);
        // Only the folder part of this path counts; the shard name just fills its place and need
        // not be one that was written.
        atomic_write::syncFolderOf(cardLaneShardPath(stage, 1, 0));
        // The swap.
        removeAllQuietly(old);
        const bool hadLane = QFileInfo(folder).isDir();
        if (hadLane) {
            _step(u"swap out "_s + lane);
            renameOrThrow(folder, old);
        }
        try {
            _step(u"swap in "_s + lane);
            renameOrThrow(stage, folder);
        } catch (...) {
            // The lane that was moved aside goes back to its name, so a failed swap leaves the
            // earlier data in use. An error of this second rename is dropped in favour of the
            // first one.
            if (hadLane) {
                std::error_code ignored;
                std::filesystem::rename(stdPath(old), stdPath(folder), ignored);
            }
            throw;
        }
        atomic_write::syncFolderOf(folder);
        _step(u"drop old "_s + lane);
        removeAllQuietly(old);
        return Json {{"state", state.toJson()}, {"keys", keys}};
    } catch (...) {
        // Up to the swap the lane folder has not been touched, so dropping the stage undoes a
        // failed ingest.
        removeAllQuietly(stage);
        throw;
    }
}

// --- a delta ---

Json applyCardLaneDelta(
    const QString &deltaPath, const QString &folder, const QString &lane, qint64 prevVersion, qint64 newVersion)
{
    const std::optional<CardLaneState> state = readCardLaneState(folder);
    // A delta holds only the changes since one version, so it fits a lane at exactly
    // `prevVersion`. For a lane at 4, a delta from 5 to 6 is turned away before its file is even
    // opened.
    if (!state || state->version != prevVersion) {
        throw CardLaneBroken(lane + u": this computer holds "_s + (state ? num(state->version) : u"null"_s)
            + u", the delta follows "_s + num(prevVersion));
    }
    card_lanes::_ndjson lines(deltaPath, lane, u"delta"_s);
    std::optional<card_lanes::Head> head;
    qint64 shards = 0;
    qint64 keys = 0;
    while (std::optional<Json> line = lines.next()) {
        if (!head) {
            head = card_lanes::_head(*line, lane, u"delta"_s);
            if (head->prev != prevVersion || head->version != newVersion) {
                throw CardLaneFormat(lane + u" delta: "_s + num(head->prev) + u" -> "_s + num(head->version)
                    + u", the index said "_s + num(prevVersion) + u" -> "_s + num(newVersion));
            }
            // The shard count is part of each shard's file name, so another count would point at
            // files this lane does not have. CardLaneBroken and not CardLaneFormat: the delta may
            // be fine, but only a new build can bring the lane to that count.
            if (head->shards != state->shards) {
                throw CardLaneBroken(
                    lane + u" delta: "_s + num(head->shards) + u" shards, this computer holds "_s + num(state->shards));
            }
            continue;
        }
        // Unlike in a bundle, shard lines here may skip indexes, as only shards with changes need
        // one; the range is tested below.
        const bool wellFormed = line->is_object() && line->contains("i") && (*line)["i"].is_number_integer()
            && line->contains("r") && (*line)["r"].is_object();
        if (!wellFormed) {
            throw CardLaneFormat(lane + u" delta: a shard line is not one"_s);
        }
        const Json &index = (*line)["i"];
        // nlohmann keeps non-negative integers as unsigned. Read as qint64, 18446744073709551615
        // would turn into -1, so each kind is compared in its own type, and the error prints the
        // number as it was sent.
        const bool inRange = index.is_number_unsigned()
            ? index.get<std::uint64_t>() < static_cast<std::uint64_t>(state->shards)
            : index.get<qint64>() >= 0 && index.get<qint64>() < state->shards;
        if (!inRange) {
            throw CardLaneFormat(
                lane + u" delta: shard "_s + QString::fromStdString(index.dump()) + u" of "_s + num(state->shards));
        }
        const qint64 i = index.get<qint64>();
        const QString path = cardLaneShardPath(folder, state->shards, i);
        Json records;
        // Whatever goes wrong with the local shard, be it missing, unreadable or damaged, is
        // turned into CardLaneBroken, since a delta cannot replace records it does not carry.
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw TaskError(file.errorString());
            }
            records = card_lanes::_decodeShard(file.readAll());
        } catch (...) {
            throw CardLaneBroken(
                lane + u" shard "_s + num(i) + u" on this computer: "_s + errorText(std::current_exception()));
        }
        for (const auto &[key, change] : (*line)["r"].items()) {
            const auto found = records.find(key);
            const std::optional<Json> old = found == records.end() ? std::nullopt : std::optional<Json>(*found);
            std::optional<Json> next = applyCardFileChange(old, change);
            // The record is gone or has nothing left to keep. Erasing a key the shard never had
            // does nothing.
            if (!next) {
                records.erase(key);
            } else {
                records[key] = std::move(*next);
            }
            // Counts the changes read, including those that removed a record or changed nothing.
            ++keys;
        }
        card_lanes::_step(u"delta shard "_s + num(i));
        // Shards are replaced one by one while the state still names `prevVersion`. If a later
        // line fails, the same delta can be applied again: its points replace those from its "x"
        // on and its other fields are set anew, so a second pass gives the same records.
        card_lanes::_writeWhole(path, card_lanes::_encodeShard(records));
        ++shards;
    }
    // A delta with a head and no shard lines is valid: it moves the lane to the new version and
    // day with 0 shards rewritten.
    if (!head) {
        throw CardLaneFormat(lane + u" delta: empty"_s);
    }
    const CardLaneState next {lane, state->shards, state->bundle, newVersion, head->day};
    // Written last, so the folder claims the new version only once every shard of the delta is in
    // place.
    card_lanes::_writeState(folder, next);
    return Json {{"state", next.toJson()}, {"shards", shards}, {"keys", keys}};
}

// --- one change ---

std::optional<Json> applyCardFileChange(const std::optional<Json> &old, const Json &change)
{
    if (!change.is_object()) {
        throw CardLaneFormat(u"a change is not an object"_s);
    }
    // Only the boolean true removes the card; "gone" with false or 1 is passed over and the rest
    // of the change applies.
    if (const auto gone = change.find("gone"); gone != change.end() && *gone == true) {
        return std::nullopt;
    }
    // Works on a copy, so fields the change does not name are kept. A card that is new here, or
    // whose old record is no object, starts empty.
    Json record = old && old->is_object() ? *old : Json::object();
    if (const auto x = change.find("x"); x != change.end()) {
        const auto h = change.find("h");
        if (!x->is_number() || h == change.end() || !h->is_array()) {
            throw CardLaneFormat(u"\"x\" without its \"h\" points"_s);
        }
        // "h" is a flat list of pairs whose first halves are compared with "x". Points from "x" on
        // are replaced: old [3, 1.5, 7, 2] with "x" 7 and "h" [7, 2.5, 8, 3] gives [3, 1.5, 7,
        // 2.5, 8, 3].
        const double from = x->get<double>();
        // A new point below "x" could stand beside an old one that is kept, so it is refused.
        for (size_t k = 0; k < h->size(); k += 2) {
            if (!(*h)[k].is_number() || (*h)[k].get<double>() < from) {
                throw CardLaneFormat(u"a point before its own \"x\""_s);
            }
        }
        Json history = Json::array();
        if (const auto oldH = record.find("h"); oldH != record.end() && oldH->is_array()) {
            for (size_t k = 0; k + 1 < oldH->size(); k += 2) {
                if ((*oldH)[k].is_number() && (*oldH)[k].get<double>() < from) {
                    history.push_back((*oldH)[k]);
                    history.push_back((*oldH)[k + 1]);
                }
            }
        }
        for (const Json &point : *h) {
            history.push_back(point);
        }
        // With an empty "h" the change only cuts: "x" 7 leaves [3, 1.5] of the list above, and "x"
        // 3 leaves nothing, so the field goes.
        if (history.empty()) {
            record.erase("h");
        } else {
            record["h"] = std::move(history);
        }
    }
    // A key the change leaves out keeps its old value, null removes it, and anything else replaces
    // it whole.
    for (const char *key : {"pc", "pj", "c"}) {
        if (const auto value = change.find(key); value != change.end()) {
            if (value->is_null()) {
                record.erase(key);
            } else {
                record[key] = *value;
            }
        }
    }
    // A record stays only while it has points or one of the three fields above; other fields alone
    // do not keep it, and the caller then erases the card from its shard.
    const auto h = record.find("h");
    if ((h != record.end() && h->is_array() && !h->empty()) || record.contains("pc") || record.contains("pj")
        || record.contains("c")) {
        return record;
    }
    return std::nullopt;
}

}  // namespace tandrel
