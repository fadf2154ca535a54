// The lane files under carddata/cardfiles: states, notes, the network choice, the kept index, shard
// reads and the sweep, with CardLanes' in-memory lane states as the card-file reader sees them.
#include "app/market/lanes/card_lanes.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"
#include "app/platform/files/gzip.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Filled by _dir once the folder is known to exist, and checked again on each use, so a folder
// that vanishes while the program runs is looked up anew.
std::optional<QString> gFolder;
// The parsed notes.json. Once set it answers every read, and _setNote changes it before the file,
// so a later edit made to the file by hand goes unseen until a reset.
std::optional<Json> gNotes;
// Atomic so that it can be counted and read from different threads without a lock.
std::atomic<int> gDecodesOff {0};

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdString());
}

// An empty file gives an empty array, not nullopt; nullopt means the file could not be opened or
// read to its end. `error` is written only on failure.
std::optional<QByteArray> readAll(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // QFile::readAll hands back whatever it got before a failure, so only this check tells a
    // cut-off read from a short file.
    if (file.error() != QFileDevice::NoError) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// --- the lane state ---

std::optional<CardLaneState> CardLaneState::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto lane = value.find("lane");
    const auto shards = value.find("shards");
    const auto bundle = value.find("bundle");
    const auto version = value.find("version");
    const auto day = value.find("day");
    // The lane's type is tested here because get<std::string>() throws on any other type; the
    // numbers are tested by _int64 below.
    if (lane == value.end() || !lane->is_string() || shards == value.end() || bundle == value.end()
        || version == value.end() || day == value.end()) {
        return std::nullopt;
    }
    using card_lanes::_int64;
    const std::optional<qint64> s = _int64(*shards), b = _int64(*bundle), v = _int64(*version), d = _int64(*day);
    // A shard count must be at least 1, as it is part of every shard's file name. Bundle, version
    // and day may be any 64-bit integer, zero included.
    if (!s || *s <= 0 || !b || !v || !d) {
        return std::nullopt;
    }
    return CardLaneState {QString::fromStdString(lane->get<std::string>()), *s, *b, *v, *d};
}

// The keys must stay the ones fromJson looks for, since a state file lacking one of them is
// refused whole. The ordered object writes them in this order.
Json CardLaneState::toJson() const
{
    Json out = Json::object();
    out["lane"] = lane.toStdString();
    out["shards"] = shards;
    out["bundle"] = bundle;
    out["version"] = version;
    out["day"] = day;
    return out;
}

// The shard count is part of the name, so sets cut into different counts never share a file: shard
// 3 of 16 is "16-3.json.gz", shard 3 of 32 is "32-3.json.gz".
QString cardLaneShardPath(const QString &folder, qint64 shards, qint64 shard)
{
    return folder + u'/' + QString::number(shards) + u'-' + QString::number(shard) + u".json.gz"_s;
}

// A missing file, broken JSON and a wrong shape all end as nullopt. The lane named inside is not
// compared with the folder here; load and writeIndex do that themselves.
std::optional<CardLaneState> readCardLaneState(const QString &folder)
{
    const std::optional<QByteArray> bytes = readAll(folder + u"/state.json"_s);
    if (!bytes) {
        return std::nullopt;
    }
    // The last argument turns parse exceptions off, so bad text comes back as a discarded value.
    const Json value = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return CardLaneState::fromJson(value);
}

namespace card_lanes {

// A lane name is used as a folder name. Dots and slashes do not match, which keeps "abc.stage"
// from counting as a lane and a name from pointing into another folder.
bool _isLaneName(const QString &name)
{
    static const QRegularExpression kLaneName(u"^[a-z0-9_]{1,32}$"_s);
    return kLaneName.match(name).hasMatch();
}

// Backslashes count as separators and empty parts are dropped, so "a\b/c/" gives "c" and "//"
// gives an empty string.
QString _baseName(const QString &path)
{
    const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

bool _gzipped(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return gzip::hasMagic(file.read(2));
}

namespace {

// Repeated keys as the ordered object keeps them: the first place, the last value.
void dedupeMembers(Json &object)
{
    // nlohmann's ordered map is a vector of pairs underneath. The cast reaches that vector, whose
    // appends and reads do no key lookup.
    auto &members = static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
    if (members.size() < 2) {
        return;
    }
    // The views point into the members' own keys, which holds because this first pass changes
    // nothing. It only looks for a repeat, so an object without one is left as it is.
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(members.size());
    bool repeated = false;
    for (std::size_t i = 0; i < members.size() && !repeated; ++i) {
        repeated = !seen.emplace(members[i].first, i).second;
    }
    if (!repeated) {
        return;
    }
    Json::object_t::Container kept;
    std::unordered_map<std::string, std::size_t> at;
    // With {"a":1,"b":2,"a":3}, "a" is kept at index 0 and "b" at 1; the second "a" then
    // overwrites index 0, giving {"a":3,"b":2}.
    for (auto &member : members) {
        const auto found = at.find(member.first);
        if (found != at.end()) {
            kept[found->second].second = std::move(member.second);
        } else {
            at.emplace(member.first, kept.size());
            kept.emplace_back(member.first, std::move(member.second));
        }
    }
    members = std::move(kept);
}

// Builds the value straight onto each object's member list: an ordered object looks every key up
// before inserting it, which makes a shard of n records cost n² to parse.
class LinearBuilder {
public:
    // Holds the complete document only after sax_parse has returned true; after a failure it may
    // be partly built.
    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(Json(value)); }
    bool string(Json::string_t &value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t)
    {
        // The new container is put in its parent first and then filled through the pointer, so
        // closing it needs no further move.
        _open.push_back(place(Json::object()));
        return true;
    }
    bool end_object()
    {
        // Members were appended without any lookup, so repeats are settled here, once per object
        // and in linear time.
        dedupeMembers(*_open.back());
        _open.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        _open.push_back(place(Json::array()));
        return true;
    }
    bool end_array()
    {
        _open.pop_back();
        return true;
    }
    bool key(Json::string_t &value)
    {
        // Held until the value arrives. place() moves it into the parent before a nested object's
        // own keys come in, so one slot is enough for any depth.
        _key = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        // Returning false stops the parser, and _parseJson then throws this text.
        _error = e.what();
        return false;
    }
    const std::string &error() const { return _error; }

private:
    using Members = Json::object_t::Container;

    bool put(Json value)
    {
        place(std::move(value));
        return true;
    }
    // Only the innermost open container grows, so the pointers to the open ones stay valid.
    Json *place(Json value)
    {
        // No open container means this is the document's top-level value.
        if (_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Json &top = *_open.back();
        if (top.is_array()) {
            auto &items = top.get_ref<Json::array_t &>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto &members = static_cast<Members &>(top.get_ref<Json::object_t &>());
        members.emplace_back(std::move(_key), std::move(value));
        return &members.back().second;
    }
    std::vector<Json *> _open;
    std::string _key;
    std::string _error;
};

}  // namespace

// The parser reads to `end`, so text left over after the value is an error too. Every parse
// failure leaves here as a TaskError.
Json _parseJson(const char *begin, const char *end)
{
    LinearBuilder builder;
    if (!Json::sax_parse(begin, end, &builder)) {
        throw TaskError(QString::fromStdString(builder.error()));
    }
    return std::move(builder.root);
}

std::optional<qint64> _int64(const Json &value)
{
    // nlohmann counts unsigned values as integers as well, so this test must come first.
    // 9223372036854775808, one above the largest qint64, gives nullopt here, where the signed read
    // below would turn it negative. Fractions such as 3.0 and numbers in quotes also give nullopt.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(v);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    return std::nullopt;
}

void _writeWhole(const QString &path, QByteArrayView bytes)
{
    QString error;
    if (!atomic_write::writeFile(path, bytes, &error)) {
        throw TaskError(error);
    }
}

// Called just before a file is written, so a hook runs while the disk still holds the old content.
// With no hook set it does nothing.
void _step(const QString &name)
{
    if (stepHook) {
        stepHook(name);
    }
}

void _writeState(const QString &folder, const CardLaneState &state)
{
    _step(u"state "_s + state.lane + u' ' + QString::number(state.version));
    _writeWhole(folder + u"/state.json"_s, QByteArray::fromStdString(state.toJson().dump()));
}

// Returns only the object under "r", and throws a TaskError for bad gzip data, bad JSON or any
// other shape. Other members of the document are dropped.
Json _decodeShard(const QByteArray &bytes)
{
    QString error;
    const std::optional<QByteArray> text = gzip::decompress(bytes, &error);
    if (!text) {
        throw TaskError(error);
    }
    // nlohmann refuses ill-formed UTF-8 in strings; a parse error carries its own text.
    Json value = _parseJson(text->constData(), text->constData() + text->size());
    if (!value.is_object()) {
        throw TaskError(u"not a shard"_s);
    }
    auto r = value.find("r");
    if (r == value.end() || !r->is_object()) {
        throw TaskError(u"not a shard"_s);
    }
    return std::move(*r);
}

// dump() throws on a string that is not valid UTF-8, so an exception other than TaskError can
// leave here too.
QByteArray _encodeShard(const Json &records)
{
    // {"r": <records>} without copying the records.
    const std::string text = "{\"r\":" + records.dump() + "}";
    QString error;
    const std::optional<QByteArray> bytes
        = gzip::compress(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (!bytes) {
        throw TaskError(error);
    }
    return *bytes;
}

namespace {
// Turns every exception into error text, so the result is either records or a reason. That lets
// the worker thread and ShardSlices return failures as plain values.
DecodedShard decodeCaught(const QByteArray &bytes)
{
    try {
        return {_decodeShard(bytes), {}};
    } catch (...) {
        return {std::nullopt, errorText(std::current_exception())};
    }
}
}  // namespace

// The bytes are taken by value because the coroutine is suspended while the worker runs; the copy
// in its frame and the one in the lambda share one buffer.
QCoro::Task<DecodedShard> _decodeShardOff(QByteArray bytes)
{
    gDecodesOff.fetch_add(1);
    QFuture<DecodedShard> decoding = QtConcurrent::run([bytes] { return decodeCaught(bytes); });
    // Suspends this coroutine and leaves the calling thread free until the worker has finished.
    DecodedShard decoded = co_await decoding;
    co_return decoded;
}

int _decodesOffThread()
{
    return gDecodesOff.load();
}

// --- a shard decoded here, a slice at a time ---

namespace {

// Only the JSON white space the lanes' own writer could leave.
qsizetype skipSpace(const QByteArray &text, qsizetype at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

// The end of the string starting at `at` (a '"'), or -1. Its content is the parser's to judge.
qsizetype skipString(const QByteArray &text, qsizetype at)
{
    for (++at; at < text.size(); ++at) {
        // The byte after a backslash is passed over, so an escaped quote does not end the string:
        // "a\"b" is six bytes long and the scan returns the place after the sixth.
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return -1;
}

// The end of the value starting at `at`, or -1: brackets are only counted here, the parser checks
// that they pair up.
qsizetype skipValue(const QByteArray &text, qsizetype at)
{
    if (at >= text.size()) {
        return -1;
    }
    if (text[at] == '"') {
        return skipString(text, at);
    }
    // A number, true, false or null runs to the next comma, closing bracket or white space.
    // Nothing is checked here, so `12x` passes as a value and is left for the parser to refuse.
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() && !QByteArrayView(",}] \t\n\r").contains(text[at])) {
            ++at;
        }
        return at;
    }
    // Strings are jumped over whole, so brackets inside them are not counted: {"a":"}"} ends after
    // its ninth byte, not at the brace in the string.
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            if (at < 0) {
                return -1;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return at + 1;
            }
        }
        ++at;
    }
    return -1;
}

// Where the records of a shard in the lanes' own form ({"r":{) begin, or -1 for any other form.
qsizetype recordsStart(const QByteArray &text)
{
    // For {"r":{"a":1}} the result is 6, the quote of the first key. A document with another
    // member ahead of "r" gives -1 and is decoded whole instead.
    qsizetype at = skipSpace(text, 0);
    if (!QByteArrayView(text).sliced(at).startsWith("{")) {
        return -1;
    }
    at = skipSpace(text, at + 1);
    if (!QByteArrayView(text).sliced(at).startsWith("\"r\"")) {
        return -1;
    }
    at = skipSpace(text, at + 3);
    if (at >= text.size() || text[at] != ':') {
        return -1;
    }
    at = skipSpace(text, at + 1);
    if (at >= text.size() || text[at] != '{') {
        return -1;
    }
    return at + 1;
}

// Whole records from one place of a shard's text: where the scan stopped, the text they span
// (from < 0 for none) and whether the records' object closed there.
struct RecordRun {
    // Where the next scan starts: right after the last value, or past the closing brace once
    // `closed` is set.
    qsizetype at = 0;
    // The opening quote of the run's first key. It stays -1 when the scan meets only the closing
    // brace, as in an empty shard or when the run before ended with the last record.
    qsizetype from = -1;
    // The end of the last value, without the comma that may follow it.
    qsizetype to = -1;
    bool closed = false;
};

// Records up to about kShardSliceBytes of text; nullopt when the text is not in the lanes' form.
std::optional<RecordRun> scanRun(const QByteArray &text, qsizetype from, bool &firstRecord)
{
    RecordRun run {from};
    qsizetype &at = run.at;
    while (true) {
        at = skipSpace(text, at);
        if (at >= text.size()) {
            return std::nullopt;
        }
        // `firstRecord` belongs to the caller and lasts across runs. A run that stops after "a":1
        // leaves the comma unread, so the next run must begin with that comma or with the closing
        // brace.
        if (!firstRecord) {
            if (text[at] == '}') {
                run.closed = true;
                ++at;
                return run;
            }
            if (text[at] != ',') {
                return std::nullopt;
            }
            at = skipSpace(text, at + 1);
        } else if (text[at] == '}') {
            run.closed = true;
            ++at;
            return run;
        }
        // After a comma only another key will do, so a trailing comma as in {"a":1,} is not
        // accepted here.
        if (at >= text.size() || text[at] != '"') {
            return std::nullopt;
        }
        const qsizetype start = at;
        at = skipString(text, at);
        // The -1 of an unfinished string is passed on as it is, since skipSpace would use it as an
        // index.
        at = at < 0 ? -1 : skipSpace(text, at);
        if (at < 0 || at >= text.size() || text[at] != ':') {
            return std::nullopt;
        }
        at = skipValue(text, skipSpace(text, at + 1));
        if (at < 0) {
            return std::nullopt;
        }
        if (run.from < 0) {
            run.from = start;
        }
        run.to = at;
        firstRecord = false;
        // Tested only after a whole record, so no record is split. A run can therefore exceed the
        // limit by its last record, and one huge record makes one long run.
        if (run.to - run.from >= kShardSliceBytes) {
            return run;
        }
    }
}

// The run's records parsed and appended to `records` in their order; false when they do not parse.
bool appendRun(const QByteArray &text, const RecordRun &run, Json &records)
{
    // The span starts at a key and ends at a value, so braces around it make a complete object:
    // "a":1,"b":2 becomes {"a":1,"b":2}.
    std::string body;
    body.reserve(static_cast<std::size_t>(run.to - run.from + 2));
    body += '{';
    body.append(text.constData() + run.from, static_cast<std::size_t>(run.to - run.from));
    body += '}';
    try {
        Json part = _parseJson(body.data(), body.data() + body.size());
        // Appended straight to the vector, so a key that was also in an earlier run is now there
        // twice; the tail stage merges the two.
        auto &into = static_cast<Json::object_t::Container &>(records.get_ref<Json::object_t &>());
        for (auto &member : static_cast<Json::object_t::Container &>(part.get_ref<Json::object_t &>())) {
            into.emplace_back(std::move(member.first), std::move(member.second));
        }
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// The compressed bytes are kept until the end, because a text that does not fit the sliced path is
// decoded again from them.
ShardSlices::ShardSlices(QByteArray bytes)
    : _bytes(std::move(bytes))
    , _records(Json::object())
{
}

// Starts over from the compressed bytes and ignores the records gathered so far, so odd or broken
// text gets the same result or error as _decodeShardOff would give. This runs as one step, not in
// slices.
void ShardSlices::_finishWhole()
{
    _out = decodeCaught(_bytes);
    _stage = Stage::done;
}

// Does one piece of work and returns true once the result is ready. The usual path is gunzip,
// records as often as needed, tail, done; anything unexpected in the text leads to whole and then
// done. Calling it again after true changes nothing.
bool ShardSlices::step()
{
    switch (_stage) {
    case Stage::gunzip: {
        QString error;
        std::optional<QByteArray> text = gzip::decompress(_bytes, &error);
        if (!text) {
            // Decoding whole would fail on the same bytes, so this error is final.
            _out.error = error;
            _stage = Stage::done;
            return true;
        }
        _text = std::move(*text);
        const qsizetype at = recordsStart(_text);
        if (at < 0) {
            _stage = Stage::whole;
            return false;
        }
        _at = at;
        _stage = Stage::records;
        return false;
    }
    case Stage::records: {
        // A run of whole records, parsed as one object by the same parser as a whole shard.
        const std::optional<RecordRun> run = scanRun(_text, _at, _firstRecord);
        // A run without records has nothing to parse; it only reports that the object closed.
        if (!run || (run->from >= 0 && !appendRun(_text, *run, _records))) {
            _stage = Stage::whole;
            return false;
        }
        _at = run->at;
        if (run->closed) {
            _stage = Stage::tail;
        }
        return false;
    }
    case Stage::tail: {
        // The close of the document and nothing after it.
        const qsizetype at = skipSpace(_text, _at);
        // Only the document's own brace may follow. In {"r":{"a":1},"x":2} a comma stands here, so
        // the text is decoded whole.
        if (at >= _text.size() || _text[at] != '}' || skipSpace(_text, at + 1) != _text.size()) {
            _stage = Stage::whole;
            return false;
        }
        // Each run was cleared of repeats on its own. This pass settles keys repeated across runs,
        // so the result matches a whole decode: first place, last value.
        dedupeMembers(_records);
        _out.records = std::move(_records);
        _stage = Stage::done;
        return true;
    }
    case Stage::whole:
        _finishWhole();
        return true;
    case Stage::done:
        return true;
    }
    return true;
}

// Moves the result out, so call it once, after step() has returned true.
DecodedShard ShardSlices::take()
{
    return std::move(_out);
}

QCoro::Task<DecodedShard> _decodeShardHere(QByteArray bytes)
{
    // The time is looked at only between steps, so a single long step, such as the gunzip, can run
    // past it.
    constexpr qint64 kTurnMs = 4;
    ShardSlices slices(std::move(bytes));
    QElapsedTimer turn;
    turn.start();
    while (!slices.step()) {
        if (turn.elapsed() >= kTurnMs) {
            QCoro::Task<void> yielding = binders::yieldToLoop();
            co_await std::move(yielding);
            // Started afresh after the yield, so time the event loop spent on other work is not
            // counted against this decode.
            turn.restart();
        }
    }
    co_return slices.take();
}

}  // namespace card_lanes

// --- CardLanes ---

qint64 CardLanes::_today()
{
    // `now` replaces the system clock when it is set. Plain division rounds toward zero and would
    // put second -1 on day 0; the formula gives -(86400 / 86400) = -1, and for -86401 it gives
    // -(172800 / 86400) = -2.
    const qint64 seconds = now ? now() : QDateTime::currentSecsSinceEpoch();
    // Rounded down, before 1970 as well.
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

// At most one state per lane, under the lane's own name. A lane without an entry is one that
// local() cannot offer. The map has no lock; the worker decode is handed bytes only and does not
// touch it.
std::map<QString, CardLaneState> &CardLanes::states()
{
    static std::map<QString, CardLaneState> held;
    return held;
}

// A lane named here is hidden by local(), skipped by load() and left alone by markStale(), even if
// it still has an entry in states().
QSet<QString> &CardLanes::busy()
{
    static QSet<QString> held;
    return held;
}

void CardLanes::resetForTest()
{
    states().clear();
    busy().clear();
    gFolder.reset();
    gNotes.reset();
    gDecodesOff.store(0);
    card_lanes::_resetSync();
}

// With `create` false a missing folder is simply nullopt, so merely reading never makes one. Only
// the caller that has something to save passes true.
std::optional<QString> CardLanes::_dir(bool create)
{
    if (gFolder && QFileInfo(*gFolder).isDir()) {
        return gFolder;
    }
    gFolder.reset();
    const std::optional<QString> data = data_folder::path();
    if (!data) {
        return std::nullopt;
    }
    const QString folder = *data + u"/carddata/cardfiles"_s;
    if (QFileInfo(folder).isDir()) {
        gFolder = folder;
        return folder;
    }
    if (!create) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    // create_directories reports through the error code instead of throwing, and the folder is
    // remembered only once it is seen to exist.
    if (error || !QFileInfo(folder).isDir()) {
        return std::nullopt;
    }
    gFolder = folder;
    return folder;
}

QStringList CardLanes::_lanesOnDisk(const QString &folder)
{
    QStringList lanes;
    // Throws std::filesystem_error for a folder that cannot be listed; callers log it.
    for (const auto &entry : std::filesystem::directory_iterator(fsPath(folder))) {
        const QString name = QString::fromStdString(entry.path().filename().string());
        // is_directory() follows links, so the separate link test is what keeps a link to a folder
        // from being listed as a lane.
        if (entry.is_directory() && !entry.is_symlink() && card_lanes::_isLaneName(name)) {
            lanes.append(name);
        }
    }
    return lanes;
}

// No state, or a state made for another lane, removes the entry, so a key in the map always
// matches the lane inside its value.
void CardLanes::_setState(const QString &lane, const std::optional<CardLaneState> &state)
{
    if (state && state->lane == lane) {
        states()[lane] = *state;
    } else {
        states().erase(lane);
    }
}

// Fills in the states not yet in memory, then returns the kept index text, or nullopt if there is
// none. Trouble while listing the lanes is logged and does not hold back the index.
QCoro::Task<std::optional<QByteArray>> CardLanes::load()
{
    const std::optional<QString> folder = _dir(false);
    if (!folder) {
        co_return std::nullopt;
    }
    try {
        for (const QString &lane : _lanesOnDisk(*folder)) {
            // A state already in memory wins over the file, and a busy lane is not to be read from
            // disk now.
            if (states().count(lane) || busy().contains(lane)) {
                continue;
            }
            const std::optional<CardLaneState> state = readCardLaneState(*folder + u'/' + lane);
            if (state && state->lane == lane) {
                states()[lane] = *state;
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"card lanes: states unreadable: "_s + QString::fromUtf8(e.what()));
    }
    co_return readAll(*folder + u"/index.json"_s);
}

// Unless `synced` is set, the index is kept only if it agrees with the lanes on disk. If it names
// bundle 7 for a lane whose state.json says 6, nothing is written and the old index stays.
QCoro::Task<bool> CardLanes::writeIndex(QByteArray text, CardFileIndex index, bool synced)
{
    // Every step below runs at once on this thread, so requests are kept one after another in the
    // order they were made, and none waits for a sync.
    const std::optional<QString> folder = _dir(false);
    if (!folder) {
        co_return false;
    }
    try {
        if (!synced) {
            for (const QString &lane : _lanesOnDisk(*folder)) {
                const std::optional<CardLaneState> state = readCardLaneState(*folder + u'/' + lane);
                const CardFileLane *entry = index.lane(lane);
                // Lanes without a usable state, or for which the index names no bundle, have
                // nothing to disagree about and do not hold the index back.
                if (!state || state->lane != lane || !entry || !entry->bundle
                    || entry->bundle->version == state->bundle) {
                    continue;
                }
                Diag::log(u"card lanes: index "_s + QString::number(index.version) + u" not kept yet: it names "_s
                    + lane + u" bundle "_s + QString::number(entry->bundle->version) + u", this computer holds "_s
                    + QString::number(state->bundle));
                co_return false;
            }
        }
        card_lanes::_step(u"index"_s);
        card_lanes::_writeWhole(*folder + u"/index.json"_s, text);
        co_return true;
    } catch (...) {
        Diag::log(u"card lanes: index not kept: "_s + errorText(std::current_exception()));
        co_return false;
    }
}

// A busy lane gives nullopt even though its entry may still be in the map.
std::optional<CardLaneState> CardLanes::local(const QString &lane)
{
    if (busy().contains(lane)) {
        return std::nullopt;
    }
    const auto found = states().find(lane);
    if (found == states().end()) {
        return std::nullopt;
    }
    return found->second;
}

// The state is a copy because the coroutine may be suspended while decoding and the lane's entry
// can change meanwhile. Every failure returns a default CardFileRef.
QCoro::Task<CardFileRef> CardLanes::readShard(CardLaneState state, qint64 shard)
{
    const QString failed = u"card lanes: "_s + state.lane + u" shard "_s + QString::number(shard) + u" unreadable: "_s;
    const std::optional<QString> folder = _dir(false);
    if (!folder || !card_lanes::_isLaneName(state.lane)) {
        co_return CardFileRef();
    }
    QString error;
    const std::optional<QByteArray> bytes
        = readAll(cardLaneShardPath(*folder + u'/' + state.lane, state.shards, shard), &error);
    if (!bytes) {
        Diag::log(failed + error);
        co_return CardFileRef();
    }
    // A small shard decodes on this thread, in slices so that a frame is never held up by it.
    card_lanes::DecodedShard decoded;
    // The limit is compared with the compressed size, since the size of the text is not known
    // before the gunzip.
    if (bytes->size() <= card_lanes::kDecodeHereUpTo) {
        decoded = co_await card_lanes::_decodeShardHere(*bytes);
    } else {
        decoded = co_await card_lanes::_decodeShardOff(*bytes);
    }
    if (!decoded.records) {
        Diag::log(failed + decoded.error);
        co_return CardFileRef();
    }
    co_return CardFile::fromRecords(std::move(*decoded.records));
}

void CardLanes::markStale(const QString &lane, const CardLaneState &state)
{
    const auto found = states().find(lane);
    // The caller's state must still be the one held. If a shard was read under version 4 and the
    // lane has since moved to 5, the report concerns old files and is ignored.
    if (busy().contains(lane) || found == states().end() || !(found->second == state)) {
        return;
    }
    states().erase(found);
    Diag::log(u"card lanes: "_s + lane + u" has a bad file; the network serves it until it is downloaded again"_s);
    card_lanes::_noteStale(lane);
    // The next sync finds the lane without a state and builds it again from its bundle.
    if (const std::optional<QString> folder = _dir(false); folder && card_lanes::_isLaneName(lane)) {
        // Without this the next load() would bring the state back into memory. The shard files
        // themselves are left in place.
        QFile::remove(*folder + u'/' + lane + u"/state.json"_s);
        _forgetInLedger(lane);
    }
}

// --- notes and the network choice ---

CardLanes::Json CardLanes::_readNotes(const QString &folder)
{
    // The file is read once; after that a copy of what is in memory is returned and `folder` plays
    // no part. Notes that are missing, unreadable or not an object count as empty, and that result
    // is remembered as well.
    if (gNotes) {
        return *gNotes;
    }
    Json notes = Json::object();
    const QString path = folder + u"/notes.json"_s;
    if (QFileInfo::exists(path)) {
        QString error;
        const std::optional<QByteArray> bytes = readAll(path, &error);
        if (!bytes) {
            Diag::log(u"card lanes: notes unreadable: "_s + error);
        } else {
            try {
                Json value = Json::parse(bytes->begin(), bytes->end());
                if (value.is_object()) {
                    notes = std::move(value);
                }
            } catch (const std::exception &e) {
                Diag::log(u"card lanes: notes unreadable: "_s + QString::fromUtf8(e.what()));
            }
        }
    }
    gNotes = notes;
    return notes;
}

// nullopt means the note is absent; a note stored as JSON null comes back as a value.
std::optional<CardLanes::Json> CardLanes::_noteOf(const Json &notes, const QString &lane, const QString &note)
{
    const auto member = notes.find(lane.toStdString());
    if (member == notes.end() || !member->is_object()) {
        return std::nullopt;
    }
    const auto value = member->find(note.toStdString());
    if (value == member->end()) {
        return std::nullopt;
    }
    return *value;
}

// A value sets the note, nullopt removes it. Nothing is written if the notes would stay as they
// are.
void CardLanes::_setNote(
    const QString &folder, const QString &lane, const QString &note, const std::optional<Json> &value)
{
    Json notes = _readNotes(folder);
    const std::string laneKey = lane.toStdString();
    const std::string noteKey = note.toStdString();
    Json laneNotes = notes.contains(laneKey) && notes[laneKey].is_object() ? notes[laneKey] : Json::object();
    if (!value) {
        if (!laneNotes.contains(noteKey)) {
            return;
        }
        laneNotes.erase(noteKey);
    } else {
        // Compared as text, which is stricter than ==: 1 and 1.0 differ, and so do objects with
        // their members in another order.
        if (laneNotes.contains(noteKey) && laneNotes[noteKey].dump() == value->dump()) {
            return;
        }
        laneNotes[noteKey] = *value;
    }
    // A lane that has lost its last note is dropped, so no empty objects pile up in the file.
    if (laneNotes.empty()) {
        notes.erase(laneKey);
    } else {
        notes[laneKey] = std::move(laneNotes);
    }
    // Memory is updated first, so if the write fails the note still holds until the program ends.
    gNotes = notes;
    card_lanes::_step(u"notes"_s);
    QString error;
    if (!atomic_write::writeFile(folder + u"/notes.json"_s, QByteArray::fromStdString(notes.dump()), &error)) {
        Diag::log(u"card lanes: notes not kept: "_s + error);
    }
}

// Read from disk on each call. White space around the word is allowed; any other content counts as
// no choice made.
std::optional<QString> CardLanes::netChoice()
{
    const std::optional<QString> folder = _dir(false);
    if (!folder) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readAll(*folder + u"/net_choice.txt"_s);
    if (!bytes) {
        return std::nullopt;
    }
    const QString choice = QString::fromUtf8(*bytes).trimmed();
    if (choice == u"wifi"_s || choice == u"any"_s) {
        return choice;
    }
    return std::nullopt;
}

void CardLanes::setNetChoice(const QString &choice)
{
    if (choice != u"wifi"_s && choice != u"any"_s) {
        return;
    }
    // The folder is created if needed, so the choice can be saved before any lane is on disk.
    const std::optional<QString> folder = _dir(true);
    if (!folder) {
        Diag::log(u"card lanes: net choice not saved: no data folder"_s);
        return;
    }
    card_lanes::_step(u"net choice"_s);
    QString error;
    if (!atomic_write::writeFile(*folder + u"/net_choice.txt"_s, choice.toUtf8(), &error)) {
        Diag::log(u"card lanes: net choice not saved: "_s + error);
    }
}

// --- the sweep ---

void CardLanes::_sweep(const QString &folder)
{
    namespace fs = std::filesystem;
    try {
        for (const auto &entry : fs::directory_iterator(fsPath(folder))) {
            const QString name = QString::fromStdString(entry.path().filename().string());
            // A link to a folder counts as a plain entry here, so the sweep never goes through it
            // into another place.
            const bool isDir = entry.is_directory() && !entry.is_symlink();
            if (!isDir && name.endsWith(u".tmp"_s)) {
                // At the top level this is the one .tmp name that is left alone.
                if (name != u"index.json.tmp"_s) {
                    fs::remove(entry.path());
                }
            } else if (isDir && (name.endsWith(u".stage"_s) || name.endsWith(u".old"_s))) {
                // Both endings contain a dot, which no lane name can, so a lane's live folder is
                // never removed here.
                fs::remove_all(entry.path());
            } else if (isDir && card_lanes::_isLaneName(name)) {
                for (const auto &inner : fs::directory_iterator(entry.path())) {
                    const QString innerName = QString::fromStdString(inner.path().filename().string());
                    if (!(inner.is_directory() && !inner.is_symlink()) && innerName.endsWith(u".tmp"_s)) {
                        fs::remove(inner.path());
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        // The first failure ends the sweep. What was already removed stays removed, and the rest
        // waits for another sweep.
        Diag::log(u"card lanes: sweep: "_s + QString::fromUtf8(e.what()));
    }
}

CardLaneCalls CardLaneCalls::ofCardLanes()
{
    // The entries are matched by position, so their order must follow the declaration of
    // CardLaneCalls.
    return {&CardLanes::load, &CardLanes::writeIndex, &CardLanes::local, &CardLanes::readShard, &CardLanes::markStale};
}

}  // namespace tandrel
