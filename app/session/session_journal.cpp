// The session journal: its write queue, the note operations, compaction and the replay at start.
#include "app/session/session_journal.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/carddata_file.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/append_file.h"
#include "app/platform/files/atomic_write.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <cmath>
#include <iterator>
#include <map>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

SessionJournal::StepHook &appendHook()
{
    static SessionJournal::StepHook hook;
    return hook;
}

// A rip opens one pack per tap. A row's pack number past this is damage, not a session: the count it
// would set is written back as one line per pack by every compaction.
constexpr qint64 kMostPacks = 100'000;

// The longest the replay at start, and a compaction while it gathers its rows, keep the event loop
// waiting between two turns.
constexpr qint64 kRestoreSliceMs = 4;
constexpr qint64 kCompactSliceMs = 4;

QString plural(qint64 n, const QString &word)
{
    return word + (n == 1 ? QString() : u"s"_s);
}

// A whole number under `key`: none when missing or null, a number with its fraction cut, and a failure
// of the restore for anything else (a number past 64 bits too).
std::optional<qint64> wholeOf(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw TaskError(u"\""_s + QString::fromLatin1(key) + u"\" is not a number"_s);
    const std::optional<qint64> whole = json_number::integerOf<qint64>(*it, json_number::Fraction::truncate);
    if (!whole)
        throw TaskError(u"\""_s + QString::fromLatin1(key) + u"\" is out of range"_s);
    return whole;
}

// A whole number item (lists of keys): none for anything else.
std::optional<qint64> wholeItem(const Json &item)
{
    return json_number::integerOf<qint64>(item, json_number::Fraction::truncate);
}

// The highest journal key any line of `bytes` carries as its "k" (0 when none): what a restore that stopped
// early, or never ran, has not seen.
qint64 highestKeyIn(QByteArrayView bytes)
{
    qint64 highest = 0;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView raw = bytes.sliced(from, end - from);
        from = end + 1;
        if (!raw.contains("\"k\""))
            continue;
        const Json line = Json::parse(raw.begin(), raw.end(), nullptr, false);
        if (!line.is_object())
            continue;
        if (const auto k = line.find("k"); k != line.end()) {
            if (const auto key = wholeItem(*k))
                highest = std::max(highest, *key);
        }
    }
    return highest;
}

// A whole number that fits 64 bits (1.0 counts, 1.5 does not).
bool isWholeNumber(const Json &value)
{
    return json_number::integerOf<qint64>(value).has_value();
}

// A text of a "filed" row: empty when missing or null, a failure of the restore for another type.
QString filedText(const Json &row, const char *key, bool *present = nullptr)
{
    const auto it = row.find(key);
    if (present)
        *present = it != row.end() && it->is_string();
    if (it == row.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw TaskError(u"filed row \""_s + QString::fromLatin1(key) + u"\" is not a text"_s);
    return text(*it);
}

Json stampLine(qint64 pack, const RipProductStamp &stamp)
{
    Json line = Json::object();
    line["op"] = "prod";
    line["p"] = pack;
    line["g"] = stamp.g.toStdString();
    line["n"] = stamp.n.toStdString();
    line["s"] = stamp.s.toStdString();
    return line;
}

Json opLine(const char *op)
{
    Json line = Json::object();
    line["op"] = op;
    return line;
}

QByteArray encodeLine(const Json &line)
{
    const std::string s = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
    bytes.append('\n');
    return bytes;
}

// The chained runner: waits for the previous task, runs this one, opens the way for the next. By-value
// parameters only, so everything it needs lives in its own frame.
Detached runAfter(Completion<Done> previous, Completion<Done> next, std::function<QCoro::Task<void>()> task)
{
    try {
        co_await previous;
    } catch (...) {
    }
    try {
        auto running = task();
        co_await running;
    } catch (...) {
        // The task logs its own failures; the chain goes on regardless.
    }
    next.resolve(Done {});
}

}  // namespace

// ---------------------------------------------------------------- the queue

SessionJournal::SessionJournal(DataDir dataDir, Clock clock)
    : _dataDirFn(std::move(dataDir))
    , _clock(std::move(clock))
{
    _tail.resolve(Done {});
}

SessionJournal::~SessionJournal() = default;

void SessionJournal::setAppendHook(StepHook hook)
{
    appendHook() = std::move(hook);
}

qint64 SessionJournal::_now() const
{
    if (_clock)
        return _clock();
    return ::tandrel::Clock::current().nowMs();
}

QCoro::Task<std::optional<QString>> SessionJournal::_file()
{
    if (_filePath) {
        // A copy: the cached path must stay.
        std::optional<QString> cached = *_filePath;
        co_return cached;
    }
    auto finding = carddata_file::pathOf(_dataDirFn, u"session_journal.jsonl"_s);
    const std::optional<QString> path = co_await finding;
    if (path)
        _filePath = *path;
    co_return path;
}

void SessionJournal::_chain(std::function<QCoro::Task<void>()> task)
{
    Completion<Done> next;
    Completion<Done> previous = _tail;
    _tail = next;
    runAfter(std::move(previous), std::move(next), std::move(task));
}

template <typename T>
QCoro::Task<T> SessionJournal::_enqueue(QString label, T fallback, std::function<QCoro::Task<T>()> task)
{
    Completion<T> result;
    _chain([label, fallback, task = std::move(task), result]() -> QCoro::Task<void> {
        try {
            auto running = task();
            T value = co_await running;
            Completion<T> answer = result;
            answer.resolve(std::move(value));
        } catch (...) {
            Diag::log(u"session journal: "_s + label + u" failed: "_s + errorText(std::current_exception()));
            Completion<T> answer = result;
            answer.resolve(fallback);
        }
    });
    const Completion<T> waiting = result;
    T value = co_await waiting;
    co_return value;
}

QCoro::Task<bool> SessionJournal::_enqueueOk(QString label, std::function<QCoro::Task<void>()> task)
{
    auto queued = _enqueue<bool>(std::move(label), false, [task = std::move(task)]() -> QCoro::Task<bool> {
        auto running = task();
        co_await running;
        co_return true;
    });
    return queued;
}

QCoro::Task<void> SessionJournal::_appendNow(const Json &line)
{
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file)
        throw TaskError(u"no data folder"_s);
    const QByteArray bytes = encodeLine(line);
    if (appendHook() && !appendHook()(u"append "_s + *file))
        throw TaskError(u"injected failure: append "_s + *file);
    // A line that did not reach the disk whole is taken back, and a torn tail gets its line end first:
    // a later line never joins a half line and is lost with it at the next restore.
    QString error;
    if (!append_file::appendLines(*file, bytes, &error))
        throw TaskError(error);
}

QCoro::Task<void> SessionJournal::_ensureKeyFloor()
{
    if (_keysFloored)
        co_return;
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file)
        co_return;
    // A long journal takes a while to read and parse: a worker does it. The file is not written
    // meanwhile (appends and compactions wait their turn in the queue behind this one).
    struct Floor {
        bool missing = false;
        std::optional<qint64> highest;
    };
    QFuture<Floor> reading = QtConcurrent::run([path = *file]() {
        Floor floor;
        QFile in(path);
        if (!in.exists()) {
            floor.missing = true;
            return floor;
        }
        if (!in.open(QIODevice::ReadOnly))
            return floor;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return floor;
        floor.highest = highestKeyIn(bytes);
        return floor;
    });
    const Floor floor = co_await reading;
    if (floor.missing) {
        _keysFloored = true;
        co_return;
    }
    if (!floor.highest)
        co_return;
    _lastKey = std::max(_lastKey, *floor.highest);
    _keysFloored = true;
}

void SessionJournal::_append(std::function<Json()> line)
{
    auto queued = _enqueue<Done>(u"append"_s, Done {}, [this, line = std::move(line)]() -> QCoro::Task<Done> {
        auto flooring = _ensureKeyFloor();
        co_await flooring;
        auto appending = _appendNow(line());
        co_await appending;
        co_return Done {};
    });
    Q_UNUSED(queued);
}

void SessionJournal::_notify()
{
    if (onChange)
        onChange();
}

QCoro::Task<void> SessionJournal::drained()
{
    auto queued = _enqueue<Done>(u"drain"_s, Done {}, []() -> QCoro::Task<Done> { co_return Done {}; });
    co_await queued;
}

void SessionJournal::retire(std::unique_ptr<SessionJournal> journal)
{
    if (!journal)
        return;
    journal->_retired = true;
    journal->onChange = {};
    journal->onClear = {};
    [](std::unique_ptr<SessionJournal> j) -> Detached {
        // The tail resolves when the last queued task has ended; a failed task still resolves it.
        const Completion<Done> tail = j->_tail;
        co_await tail;
    }(std::move(journal));
}

void SessionJournal::_stopIfRetired() const
{
    if (_retired)
        throw TaskError(u"the journal was closed"_s);
}

// ---------------------------------------------------------------- rows

std::optional<qint64> SessionJournal::keyOf(const ScanEntry &row) const
{
    const auto it = _keys.constFind(row.seq);
    if (it == _keys.cend())
        return std::nullopt;
    return *it;
}

void SessionJournal::noteAdd(const ScanEntry &row)
{
    const qint64 at = _now();
    if (!_packOf.contains(row.seq))
        _packOf.insert(row.seq, _packCount);
    // Also a row put back keeps its pack through a compaction asked for while it was out.
    _touch(row.seq);
    const qint64 pack = _packOf.value(row.seq);
    _append([this, row, at, pack]() {
        qint64 key = 0;
        const auto it = _keys.constFind(row.seq);
        if (it != _keys.cend()) {
            key = *it;
        } else {
            key = ++_lastKey;
            _keys.insert(row.seq, key);
        }
        Json line = opLine("add");
        line["k"] = key;
        line["at"] = at;
        line["p"] = pack;
        line["e"] = session_store::scanEntryToJson(row);
        return line;
    });
    _notify();
}

void SessionJournal::noteUpdate(const ScanEntry &row)
{
    auto queued = _enqueue<Done>(u"update"_s, Done {}, [this, row]() -> QCoro::Task<Done> {
        const auto it = _keys.constFind(row.seq);
        if (it != _keys.cend()) {
            Json line = opLine("up");
            line["k"] = *it;
            line["e"] = session_store::scanEntryToJson(row);
            auto appending = _appendNow(line);
            co_await appending;
        }
        co_return Done {};
    });
    Q_UNUSED(queued);
    _notify();
}

void SessionJournal::noteRemove(const ScanEntry &row)
{
    const qint64 seq = row.seq;
    auto queued = _enqueue<Done>(u"remove"_s, Done {}, [this, seq]() -> QCoro::Task<Done> {
        const auto it = _keys.find(seq);
        if (it != _keys.end()) {
            const qint64 key = *it;
            _keys.erase(it);
            Json line = opLine("rm");
            line["k"] = key;
            auto appending = _appendNow(line);
            co_await appending;
        }
        co_return Done {};
    });
    Q_UNUSED(queued);
    _notify();
}

void SessionJournal::noteClear()
{
    ++_clears;
    _packCount = 0;
    ++_packEpoch;
    _basis.reset();
    _basisPerPack = false;
    _stamps.clear();
    _banked.clear();
    _packOf.clear();
    _filedMarks.clear();
    _filedAt.clear();
    _currentStamp.reset();
    auto queued = _enqueue<Done>(u"clear"_s, Done {}, [this]() -> QCoro::Task<Done> {
        _keys.clear();
        auto finding = _file();
        const std::optional<QString> file = co_await finding;
        if (!file)
            throw TaskError(u"no data folder"_s);
        auto settingAside = _setAsideUnread(*file);
        co_await std::move(settingAside);
        QString error;
        if (!binders::FileLayer::current().remove(*file, &error))
            throw TaskError(error);
        co_return Done {};
    });
    Q_UNUSED(queued);
    _notify();
    if (onClear)
        onClear();
}

// ---------------------------------------------------------------- filing fingerprints

QString SessionJournal::binderDest(const QString &binderId)
{
    return u"b:"_s + binderId;
}

bool SessionJournal::destIsBinder(const QString &dest)
{
    return dest.startsWith(u"b:"_s);
}

QCoro::Task<bool> SessionJournal::noteFiled(std::shared_ptr<Binder> binder, QList<ScanEntry> rows)
{
    const qint64 at = _now();
    return _enqueueOk(u"filed"_s, [this, binder, rows, at]() -> QCoro::Task<void> {
        if (!binder)
            throw TaskError(u"no binder"_s);
        Json found = Json::array();
        for (const ScanEntry &row : rows) {
            const auto key = _keys.constFind(row.seq);
            if (key == _keys.cend())
                continue;
            const CardResult &card = row.result;
            const auto entry = binder->entryOf(card.id(), card.set(), card.cn(), row.finish, card.lang(), row.grade,
                row.gradeCompany, row.condition, card.mark());
            if (!entry)
                continue;
            Json item = Json::object();
            item["k"] = *key;
            item["id"] = card.id().toStdString();
            item["set"] = card.set().toStdString();
            item["cn"] = card.cn().toStdString();
            item["fin"] = row.finish.toStdString();
            item["lang"] = card.lang().toStdString();
            item["q"] = entry->qty();
            if (copy_kind::validGrade(row.gradeCompany, row.grade)) {
                item["gco"] = row.gradeCompany->toStdString();
                item["gr"] = row.grade->toStdString();
            }
            if (!card.mark().isEmpty())
                item["pk"] = card.mark().toStdString();
            found.push_back(std::move(item));
        }
        if (found.empty())
            co_return;
        Json line = opLine("filed");
        line["b"] = binder->id().toStdString();
        line["at"] = at;
        line["rows"] = std::move(found);
        auto appending = _appendNow(line);
        co_await appending;
    });
}

QCoro::Task<bool> SessionJournal::noteFiledCsv(QString path, QList<ScanEntry> rows)
{
    return _enqueueOk(u"filed"_s, [this, path, rows]() -> QCoro::Task<void> {
        Json found = Json::array();
        for (const ScanEntry &row : rows) {
            const auto key = _keys.constFind(row.seq);
            if (key == _keys.cend())
                continue;
            Json item = Json::object();
            item["k"] = *key;
            found.push_back(std::move(item));
        }
        if (found.empty())
            co_return;
        Json line = opLine("filed");
        line["csv"] = path.toStdString();
        line["rows"] = std::move(found);
        auto appending = _appendNow(line);
        co_await appending;
    });
}

QCoro::Task<bool> SessionJournal::noteKept(QList<ScanEntry> rows)
{
    return _enqueueOk(u"kept"_s, [this, rows]() -> QCoro::Task<void> {
        Json keys = Json::array();
        for (const ScanEntry &row : rows) {
            const auto key = _keys.constFind(row.seq);
            if (key != _keys.cend())
                keys.push_back(*key);
        }
        if (keys.empty())
            co_return;
        Json line = opLine("kept");
        line["ks"] = std::move(keys);
        auto appending = _appendNow(line);
        co_await appending;
    });
}

void SessionJournal::markFiled(const QList<ScanEntry> &rows, const QString &dest)
{
    const qint64 at = _now();
    for (const ScanEntry &row : rows) {
        _filedMarks[row.seq].insert(dest);
        _filedAt[row.seq].insert(dest, at);
        _touch(row.seq);
    }
}

QSet<QString> SessionJournal::filedTo(const ScanEntry &row) const
{
    return _filedMarks.value(row.seq);
}

std::optional<qint64> SessionJournal::filedAt(const ScanEntry &row, const QString &dest) const
{
    const auto marks = _filedAt.constFind(row.seq);
    if (marks == _filedAt.cend() || !marks->contains(dest))
        return std::nullopt;
    return marks->value(dest);
}

// ---------------------------------------------------------------- the rip

qint64 SessionJournal::packIndexOf(const ScanEntry &row) const
{
    return _packOf.value(row.seq, 0);
}

std::optional<RipProductStamp> SessionJournal::stampOf(qint64 pack) const
{
    for (const auto &[p, stamp] : _stamps) {
        if (p == pack)
            return stamp;
    }
    return std::nullopt;
}

void SessionJournal::_setStamp(qint64 pack, const RipProductStamp &stamp)
{
    for (auto &[p, s] : _stamps) {
        if (p == pack) {
            s = stamp;
            return;
        }
    }
    _stamps.emplace_back(pack, stamp);
}

void SessionJournal::_dropStamp(qint64 pack)
{
    std::erase_if(_stamps, [pack](const auto &entry) { return entry.first == pack; });
}

QCoro::Task<bool> SessionJournal::noteBoundary()
{
    ++_packCount;
    const std::optional<RipProductStamp> carried = _currentStamp;
    if (carried)
        _setStamp(_packCount, *carried);
    const qint64 at = _now();
    auto boundary = _enqueueOk(u"boundary"_s, [this, at]() -> QCoro::Task<void> {
        Json line = opLine("pack");
        line["at"] = at;
        auto appending = _appendNow(line);
        co_await appending;
    });
    if (carried) {
        const qint64 pack = _packCount;
        const RipProductStamp stamp = *carried;
        _append([pack, stamp]() { return stampLine(pack, stamp); });
    }
    _notify();
    return boundary;
}

void SessionJournal::noteProduct(std::optional<RipProductStamp> stamp)
{
    const qint64 pack = _packCount;
    if (!stamp) {
        _currentStamp.reset();
        if (stampOf(pack)) {
            _dropStamp(pack);
            _append([pack]() {
                Json line = opLine("prod");
                line["p"] = pack;
                line["x"] = 1;
                return line;
            });
        }
    } else {
        if (_currentStamp == stamp && stampOf(pack) == stamp)
            return;
        _currentStamp = stamp;
        _setStamp(pack, *stamp);
        const RipProductStamp s = *stamp;
        _append([pack, s]() { return stampLine(pack, s); });
    }
    _notify();
}

void SessionJournal::noteBasis(std::optional<double> value, bool perPack)
{
    _basis = value;
    _basisPerPack = value.has_value() && perPack;
    // The mode as it is now: a later basis must not rewrite this line when it is encoded.
    const bool pp = _basisPerPack;
    _append([value, pp]() {
        Json line = opLine("basis");
        line["v"] = value ? Json(*value) : Json(nullptr);
        if (pp)
            line["m"] = "pp";
        return line;
    });
    _notify();
}

void SessionJournal::setRipHooks(std::function<void()> change, std::function<void()> clear)
{
    onChange = std::move(change);
    onClear = std::move(clear);
}

// ---------------------------------------------------------------- compaction

void SessionJournal::snapshot(QList<ScanEntry> rows, std::optional<qint64> start)
{
    Compaction plan;
    plan.rows = std::move(rows);
    plan.start = start;
    plan.banked = _banked;
    plan.basis = _basis;
    plan.basisPerPack = _basisPerPack;
    plan.stamps = _stamps;
    plan.packCount = _packCount;
    plan.clears = _clears;
    plan.asked = ++_compactionsAsked;
    ++_compactionsPending;
    auto queued = _enqueue<Done>(u"snapshot"_s, Done {}, [this, plan = std::move(plan)]() -> QCoro::Task<Done> {
        std::exception_ptr failure;
        try {
            auto writing = _snapshotBody(plan);
            co_await writing;
        } catch (...) {
            failure = std::current_exception();
        }
        _endCompaction(plan.asked);
        if (failure)
            std::rethrow_exception(failure);
        co_return Done {};
    });
    Q_UNUSED(queued);
    _notify();
}

void SessionJournal::_touch(qint64 seq)
{
    if (_compactionsPending > 0)
        _touchedAt.insert(seq, _compactionsAsked);
}

void SessionJournal::_endCompaction(qint64 asked)
{
    if (--_compactionsPending == 0) {
        _touchedAt.clear();
        return;
    }
    // The compactions still to come were asked for later: a change before their call is theirs to see.
    for (auto it = _touchedAt.begin(); it != _touchedAt.end();) {
        if (it.value() <= asked)
            it = _touchedAt.erase(it);
        else
            ++it;
    }
}

// A row of a compaction as the encoder writes it: its key, pack, sorted filing marks and their times.
struct SnapshotRow {
    qint64 key = 0;
    qint64 pack = 0;
    QStringList marks;  // sorted
    QMap<QString, qint64> times;
};

// The compacted journal's text: the head, the basis, the product stamps, one "add" line per row (oldest
// first, `gathered` in the same order), the banked pulls and the pack boundaries.
QByteArray SessionJournal::_encodeSnapshot(const Compaction &plan, const std::vector<SnapshotRow> &gathered)
{
    QByteArray out;
    Json head = opLine("head");
    head["v"] = 1;
    if (plan.start)
        head["start"] = *plan.start;
    out += encodeLine(head);
    if (plan.basis) {
        Json line = opLine("basis");
        line["v"] = *plan.basis;
        if (plan.basisPerPack)
            line["m"] = "pp";
        out += encodeLine(line);
    }
    for (const auto &[pack, stamp] : plan.stamps)
        out += encodeLine(stampLine(pack, stamp));
    const qsizetype n = plan.rows.size();
    for (qsizetype j = 0; j < n; ++j) {
        const SnapshotRow &g = gathered[static_cast<size_t>(j)];
        Json line = opLine("add");
        line["k"] = g.key;
        line["p"] = g.pack;
        if (!g.marks.isEmpty()) {
            Json fd = Json::array();
            for (const QString &d : g.marks)
                fd.push_back(d.toStdString());
            line["fd"] = std::move(fd);
            if (!g.times.isEmpty()) {
                Json fa = Json::object();
                for (auto t = g.times.cbegin(); t != g.times.cend(); ++t)
                    fa[t.key().toStdString()] = t.value();
                line["fa"] = std::move(fa);
            }
        }
        line["e"] = session_store::scanEntryToJson(plan.rows.at(n - 1 - j));
        out += encodeLine(line);
    }
    for (const RipBanked &pull : plan.banked)
        out += encodeLine(pull.toJson());
    const QByteArray packLine = encodeLine(opLine("pack"));
    for (qint64 i = 0; i < plan.packCount; ++i)
        out += packLine;
    return out;
}

QCoro::Task<void> SessionJournal::_snapshotBody(Compaction plan)
{
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file)
        throw TaskError(u"no data folder"_s);
    const QString corrupt = *file + u".corrupt"_s;

    auto settingAside = _setAsideUnread(*file);
    co_await std::move(settingAside);
    auto flooring = _ensureKeyFloor();
    co_await flooring;

    // Each row's key, pack and marks, oldest first, a few milliseconds at a time. The keys change only
    // in the queue's tasks, so they hold still; a pack or mark that changes meanwhile is the row's own
    // newer state and is kept at the end.
    const QList<ScanEntry> &rows = plan.rows;
    std::vector<SnapshotRow> gathered;
    gathered.reserve(static_cast<size_t>(rows.size()));
    QHash<qint64, qint64> keys;
    QHash<qint64, qint64> packOf;
    keys.reserve(rows.size());
    packOf.reserve(rows.size());
    QHash<qint64, QSet<QString>> marks;
    QHash<qint64, QMap<QString, qint64>> times;
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (slice.elapsed() >= kCompactSliceMs) {
            co_await binders::yieldToLoop();
            slice.start();
        }
        const ScanEntry &row = rows.at(i);
        SnapshotRow g;
        g.pack = _packOf.value(row.seq, 0);
        const auto k = _keys.constFind(row.seq);
        if (k != _keys.cend()) {
            g.key = *k;
        } else {
            g.key = ++_lastKey;
        }
        keys.insert(row.seq, g.key);
        packOf.insert(row.seq, g.pack);
        const QSet<QString> rowMarks = _filedMarks.value(row.seq);
        if (!rowMarks.isEmpty()) {
            g.marks = QStringList(rowMarks.cbegin(), rowMarks.cend());
            g.marks.sort();
            marks.insert(row.seq, rowMarks);
            const QMap<QString, qint64> all = _filedAt.value(row.seq);
            for (auto t = all.cbegin(); t != all.cend(); ++t) {
                if (rowMarks.contains(t.key()))
                    g.times.insert(t.key(), t.value());
            }
            if (!g.times.isEmpty())
                times.insert(row.seq, g.times);
        }
        gathered.push_back(std::move(g));
    }

    // Encoded on a worker from the copies taken above, then written, synced and renamed on the file
    // worker, so a kill at any step leaves the old file or the new one whole. The worker holds its own
    // copies (the rows' list is shared and never changed): this frame may end first when the program
    // closes.
    const auto shared = std::make_shared<const std::vector<SnapshotRow>>(std::move(gathered));
    QFuture<QByteArray> encoding = QtConcurrent::run([plan, shared]() { return _encodeSnapshot(plan, *shared); });
    const QByteArray bytes = co_await encoding;
    binders::FileLayer &layer = binders::FileLayer::current();
    auto writing = binders::onFileWorker(
        [&layer, path = *file, bytes](QString *error) { return layer.writeWhole(path, bytes, error); });
    const binders::FileStepDone written = co_await writing;
    if (!written.ok)
        throw binders::FileError(written.error);

    _keys = std::move(keys);
    // After a clear the rows and marks gathered here are gone from the session: nothing of them comes
    // back. Otherwise rows not given lose their pack and marks, except those changed since the call.
    if (_clears == plan.clears) {
        for (auto t = _touchedAt.cbegin(); t != _touchedAt.cend(); ++t) {
            if (t.value() < plan.asked)
                continue;
            const qint64 seq = t.key();
            if (const auto p = _packOf.constFind(seq); p != _packOf.cend())
                packOf.insert(seq, *p);
            if (const auto m = _filedMarks.constFind(seq); m != _filedMarks.cend())
                marks.insert(seq, *m);
            if (const auto a = _filedAt.constFind(seq); a != _filedAt.cend())
                times.insert(seq, *a);
        }
        _packOf = std::move(packOf);
        _filedMarks = std::move(marks);
        _filedAt = std::move(times);
    }

    if (!_keepCorrupt && QFileInfo::exists(corrupt)) {
        QString error;
        if (!binders::FileLayer::current().remove(corrupt, &error))
            throw TaskError(error);
    }
}

// A journal this run could not read is copied aside as ".corrupt" before anything replaces or deletes
// it; when the copy fails, neither happens.
QCoro::Task<void> SessionJournal::_setAsideUnread(QString file)
{
    if (!_readFailed || _failedAside)
        co_return;
    // The copy of a long journal runs on the file worker.
    auto copied = std::make_shared<bool>(false);
    auto copying = binders::onFileWorker([file, copied](QString *error) {
        if (!QFileInfo::exists(file))
            return true;
        *copied = atomic_write::copyFile(file, file + u".corrupt"_s, error);
        return *copied;
    });
    const binders::FileStepDone done = co_await std::move(copying);
    if (!done.ok)
        throw TaskError(u"could not keep the unread journal as .corrupt: "_s + done.error);
    if (*copied) {
        _failedAside = true;
        _keepCorrupt = true;
    }
}

// ---------------------------------------------------------------- restore

QCoro::Task<QList<ScanEntry>> SessionJournal::restore(BinderStore &store)
{
    BinderStore *s = &store;
    return _enqueue<QList<ScanEntry>>(u"restore"_s, {}, [this, s]() -> QCoro::Task<QList<ScanEntry>> {
        std::exception_ptr failure;
        QList<ScanEntry> rows;
        try {
            auto replaying = _restoreBody(*s);
            rows = co_await replaying;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !_retired) {
            // The file stays as it is and later lines go after it: their keys follow every key it holds.
            auto flooring = _ensureKeyFloor();
            co_await flooring;
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return rows;
    });
}

namespace {

bool decodesToObject(const QString &text)
{
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView t = line.trimmed();
        if (t.isEmpty())
            continue;
        const Json j = Json::parse(t.toUtf8().toStdString(), nullptr, false);
        return !j.is_discarded() && j.is_object();
    }
    return false;
}

}  // namespace

// The replay of a journal's lines: the rows left standing in insertion order with their packs, filing
// marks and times, and the session facts the lines set.
struct JournalReplay {
    // Insertion order -> key, and key -> (order, row).
    std::map<qint64, qint64> order;
    std::map<qint64, std::pair<qint64, ScanEntry>> rows;
    qint64 nextOrder = 0;
    QHash<qint64, qint64> packByKey;
    QHash<qint64, QSet<QString>> marks;
    QHash<qint64, QMap<QString, qint64>> times;
    std::vector<std::pair<qint64, RipProductStamp>> stamps;
    std::vector<RipBanked> banked;
    std::vector<std::pair<int, Json>> filed;
    std::vector<std::pair<int, QSet<qint64>>> kept;
    std::optional<qint64> start;
    std::optional<double> basis;
    bool perPack = false;
    qint64 packLines = 0;
    qint64 highestPack = 0;

    bool has(qint64 key) const { return rows.find(key) != rows.end(); }
    void take(qint64 key)
    {
        const auto it = rows.find(key);
        if (it == rows.end())
            return;
        order.erase(it->second.first);
        rows.erase(it);
    }
    void put(qint64 key, ScanEntry row)
    {
        take(key);
        const qint64 o = nextOrder++;
        order.emplace(o, key);
        rows.emplace(key, std::make_pair(o, std::move(row)));
    }
};

namespace {

void setStampIn(std::vector<std::pair<qint64, RipProductStamp>> &stamps, qint64 pack, const RipProductStamp &stamp)
{
    for (auto &[p, s] : stamps) {
        if (p == pack) {
            s = stamp;
            return;
        }
    }
    stamps.emplace_back(pack, stamp);
}

// One decoded line of the journal as its operation's handler sees it; `lastKey` is the journal's
// highest key so far.
struct ReplayLine {
    const Json &json;
    int index;
    qint64 &lastKey;
};

// The handler of one journal operation: applies the line to the replay; true when the line is bad.
using ReplayOp = bool (*)(JournalReplay &r, const ReplayLine &line);

bool replayHead(JournalReplay &r, const ReplayLine &l)
{
    const qint64 v = wholeOf(l.json, "v").value_or(1);
    if (v > 1)
        Diag::log(u"session journal: head v"_s + QString::number(v) + u" (this build knows v1)"_s);
    if (const auto start = wholeOf(l.json, "start"))
        r.start = start;
    return false;
}

bool replayAdd(JournalReplay &r, const ReplayLine &l)
{
    const Json &line = l.json;
    const std::optional<qint64> key = wholeOf(line, "k");
    const std::optional<qint64> p = wholeOf(line, "p");
    const std::optional<qint64> at = wholeOf(line, "at");
    const auto e = line.find("e");
    std::optional<ScanEntry> row;
    if (key && e != line.end() && (!p || (*p >= 0 && *p <= kMostPacks)))
        row = session_store::scanEntryFromJson(*e);
    if (!row)
        return true;
    const qint64 pack = p.value_or(r.packLines);
    r.put(*key, std::move(*row));
    r.packByKey.insert(*key, pack);
    r.highestPack = std::max(r.highestPack, pack);
    const auto fd = line.find("fd");
    if (fd != line.end() && fd->is_array()) {
        QSet<QString> marks;
        for (const Json &d : *fd) {
            if (d.is_string())
                marks.insert(text(d));
        }
        r.marks.insert(*key, marks);
    } else {
        r.marks.remove(*key);
    }
    const auto fa = line.find("fa");
    const QSet<QString> marks = r.marks.value(*key);
    if (fa != line.end() && fa->is_object() && !marks.isEmpty()) {
        QMap<QString, qint64> times;
        for (auto t = fa->begin(); t != fa->end(); ++t) {
            const QString dest = QString::fromStdString(t.key());
            const std::optional<qint64> ms = wholeItem(t.value());
            if (marks.contains(dest) && ms)
                times.insert(dest, *ms);
        }
        r.times.insert(*key, times);
    } else {
        r.times.remove(*key);
    }
    if (*key > l.lastKey)
        l.lastKey = *key;
    if (at && (!r.start || *at < *r.start))
        r.start = at;
    return false;
}

bool replayUpdate(JournalReplay &r, const ReplayLine &l)
{
    const std::optional<qint64> key = wholeOf(l.json, "k");
    const auto e = l.json.find("e");
    std::optional<ScanEntry> row;
    if (key && e != l.json.end())
        row = session_store::scanEntryFromJson(*e);
    if (!row)
        return true;
    if (const auto it = r.rows.find(*key); it != r.rows.end())
        it->second.second = std::move(*row);
    return false;
}

bool replayRemove(JournalReplay &r, const ReplayLine &l)
{
    const std::optional<qint64> key = wholeOf(l.json, "k");
    if (!key)
        return true;
    r.take(*key);
    return false;
}

bool replayClear(JournalReplay &r, const ReplayLine &)
{
    r.order.clear();
    r.rows.clear();
    r.packByKey.clear();
    r.stamps.clear();
    r.banked.clear();
    r.basis.reset();
    r.perPack = false;
    r.packLines = 0;
    r.highestPack = 0;
    return false;
}

bool replayBank(JournalReplay &r, const ReplayLine &l)
{
    const std::optional<RipBanked> pull = RipBanked::fromJson(l.json);
    if (!pull)
        return true;
    r.banked.push_back(*pull);
    return false;
}

bool replayUnbank(JournalReplay &r, const ReplayLine &l)
{
    const std::optional<RipBanked> pull = RipBanked::fromJson(l.json);
    if (!pull)
        return true;
    const auto it
        = std::find_if(r.banked.begin(), r.banked.end(), [&](const RipBanked &b) { return b.sameBank(*pull); });
    if (it != r.banked.end())
        r.banked.erase(it);
    return false;
}

bool replayProduct(JournalReplay &r, const ReplayLine &l)
{
    const Json &line = l.json;
    const auto p = line.find("p");
    if (p != line.end() && !p->is_null() && !p->is_number())
        throw TaskError(u"\"p\" is not a number"_s);
    if (p != line.end() && isWholeNumber(*p)) {
        const qint64 pack = *wholeItem(*p);
        const auto x = line.find("x");
        if (x != line.end() && x->is_number() && x->get<double>() == 1.0) {
            std::erase_if(r.stamps, [pack](const auto &s) { return s.first == pack; });
        } else if (const auto stamp = RipProductStamp::fromJson(line)) {
            setStampIn(r.stamps, pack, *stamp);
        }
    }
    return false;
}

bool replayPack(JournalReplay &r, const ReplayLine &l)
{
    wholeOf(l.json, "at");
    ++r.packLines;
    return false;
}

bool replayBasis(JournalReplay &r, const ReplayLine &l)
{
    const auto v = l.json.find("v");
    if (v != l.json.end() && v->is_number()) {
        r.basis = v->get<double>();
        const auto m = l.json.find("m");
        r.perPack = m != l.json.end() && m->is_string() && m->get<std::string>() == "pp";
    } else {
        r.basis.reset();
        r.perPack = false;
    }
    return false;
}

bool replayFiled(JournalReplay &r, const ReplayLine &l)
{
    wholeOf(l.json, "at");
    r.filed.emplace_back(l.index, l.json);
    return false;
}

bool replayKept(JournalReplay &r, const ReplayLine &l)
{
    const auto ks = l.json.find("ks");
    if (ks == l.json.end() || !ks->is_array())
        return true;
    QSet<qint64> keys;
    for (const Json &k : *ks) {
        if (const auto key = wholeItem(k))
            keys.insert(*key);
    }
    r.kept.emplace_back(l.index, keys);
    return false;
}

// Replays one non-blank line; true when it is bad: not an object, an unknown operation, or one its
// handler refuses.
bool replayLine(JournalReplay &r, QByteArrayView trimmed, int lineIndex, qint64 &lastKey)
{
    static const std::map<std::string, ReplayOp, std::less<>> ops = {
        {"head", replayHead},
        {"add", replayAdd},
        {"up", replayUpdate},
        {"rm", replayRemove},
        {"clear", replayClear},
        {"bank", replayBank},
        {"unbank", replayUnbank},
        {"prod", replayProduct},
        {"pack", replayPack},
        {"basis", replayBasis},
        {"filed", replayFiled},
        {"kept", replayKept},
    };
    const Json line = Json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (line.is_discarded() || !line.is_object())
        return true;
    const auto opIt = line.find("op");
    const std::string op = opIt != line.end() && opIt->is_string() ? opIt->get<std::string>() : std::string();
    const auto handler = ops.find(op);
    if (handler == ops.end())
        return true;
    return handler->second(r, ReplayLine {line, lineIndex, lastKey});
}

// The rows of a filing line that reached its binder or file come out of the replay, unless a later
// "kept" line holds them (those take the filing's mark and time); answers how many came out.
qint64 dropFiledRows(JournalReplay &r, const Json &line, const Json &rows, int lineIndex)
{
    std::optional<QString> dest;
    const auto b = line.find("b");
    const auto csv = line.find("csv");
    if (b != line.end() && b->is_string())
        dest = SessionJournal::binderDest(text(*b));
    else if (csv != line.end() && csv->is_string())
        dest = u"csv"_s;
    const std::optional<qint64> at = wholeOf(line, "at");
    qint64 left = 0;
    for (const Json &item : rows) {
        if (!item.is_object())
            continue;
        const auto k = item.find("k");
        if (k == item.end())
            continue;
        const std::optional<qint64> itemKey = wholeItem(*k);
        if (!itemKey)
            continue;
        const qint64 key = *itemKey;
        bool keptAfter = false;
        for (const auto &[keptIndex, keys] : r.kept) {
            if (keptIndex > lineIndex && keys.contains(key)) {
                keptAfter = true;
                break;
            }
        }
        if (keptAfter) {
            if (dest && r.has(key)) {
                r.marks[key].insert(*dest);
                if (at)
                    r.times[key].insert(*dest, *at);
            }
            continue;
        }
        if (r.has(key)) {
            r.take(key);
            ++left;
        }
    }
    return left;
}

// The filing's destination as the log names it: the binder, or the CSV file.
QString shownFiledDest(const Json &line)
{
    const auto b = line.find("b");
    const auto csv = line.find("csv");
    if (b != line.end() && b->is_string())
        return text(*b);
    if (csv != line.end() && csv->is_string())
        return text(*csv);
    return QString();
}

}  // namespace

QCoro::Task<QList<ScanEntry>> SessionJournal::_restoreBody(BinderStore &store)
{
    _readFailed = true;
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    _stopIfRetired();
    if (!file)
        throw TaskError(u"no data folder"_s);
    bool present = QFileInfo::exists(*file);
    if (!present) {
        auto adopting = binders::adoptOrphanTmpOnWorker(*file, decodesToObject);
        present = co_await std::move(adopting);
        _stopIfRetired();
    }
    if (!present) {
        _readFailed = false;
        _keysFloored = true;
        co_return QList<ScanEntry> {};
    }
    auto reading = _readJournalText(*file);
    const QByteArray decoded = co_await std::move(reading);

    JournalReplay r;
    // A long session replays in slices, so the window keeps painting while it comes back.
    QElapsedTimer slice;
    slice.start();
    auto replaying = _replayLines(*file, decoded, r, slice);
    co_await std::move(replaying);
    auto dropping = _dropLandedFilings(store, r, slice);
    co_await std::move(dropping);
    auto adopting = _adoptReplay(r, slice);
    QList<ScanEntry> out = co_await std::move(adopting);
    co_return out;
}

QCoro::Task<QByteArray> SessionJournal::_readJournalText(QString file)
{
    // The read and the check of a long journal's text run on the file worker.
    const auto contents = std::make_shared<QByteArray>();
    auto reading = binders::onFileWorker([path = file, contents](QString *error) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = u"open "_s + path + u": "_s + in.errorString();
            return false;
        }
        QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            *error = u"read "_s + path + u": "_s + in.errorString();
            return false;
        }
        in.close();
        // Malformed sequences become replacement characters; well-formed text is read as it is.
        *contents = binders::validUtf8(bytes) ? std::move(bytes) : QString::fromUtf8(bytes).toUtf8();
        return true;
    });
    const binders::FileStepDone read = co_await reading;
    _stopIfRetired();
    if (!read.ok)
        throw TaskError(read.error);
    co_return std::move(*contents);
}

QCoro::Task<void> SessionJournal::_replayLines(
    QString file, const QByteArray &decoded, JournalReplay &r, QElapsedTimer &slice)
{
    int badLines = 0;
    int lastBad = -1;
    int lastNonBlank = -1;
    QString lastBadText;
    int index = 0;
    for (qsizetype from = 0; from <= decoded.size();) {
        if (slice.elapsed() >= kRestoreSliceMs) {
            co_await binders::yieldToLoop();
            _stopIfRetired();
            slice.start();
        }
        qsizetype end = decoded.indexOf('\n', from);
        if (end < 0)
            end = decoded.size();
        const QByteArrayView raw = QByteArrayView(decoded).sliced(from, end - from);
        from = end + 1;
        const int lineIndex = index++;
        const QByteArrayView trimmed = raw.trimmed();
        if (trimmed.isEmpty())
            continue;
        lastNonBlank = lineIndex;
        if (replayLine(r, trimmed, lineIndex, _lastKey)) {
            ++badLines;
            lastBad = lineIndex;
            lastBadText = QString::fromUtf8(trimmed);
        }
    }

    // Damage: a torn last line is what a kill in the middle of an append leaves.
    if (badLines > 0) {
        const bool tornTail = badLines == 1 && lastBad == lastNonBlank;
        const bool packBoundary = tornTail && lastBadText.startsWith(u"{\"op\":\"p"_s);
        if (!tornTail || packBoundary) {
            auto keeping = binders::onFileWorker(
                [from = file](QString *error) { return atomic_write::copyFile(from, from + u".corrupt"_s, error); });
            co_await std::move(keeping);
            _stopIfRetired();
            _keepCorrupt = true;
        }
        QString message = u"session journal: dropped "_s + QString::number(badLines) + u" undecodable "_s
            + plural(badLines, u"line"_s);
        if (tornTail) {
            message += u" (torn tail — crash mid-append"_s;
            if (packBoundary)
                message += u"; a pack boundary — copy kept as .corrupt"_s;
            message += u")"_s;
        } else {
            message += u", copy kept as .corrupt"_s;
        }
        Diag::log(message);
    }
}

QCoro::Task<void> SessionJournal::_dropLandedFilings(BinderStore &store, JournalReplay &r, QElapsedTimer &slice)
{
    // Filings that reached their binder or file take their rows out, unless the user kept them.
    for (const auto &[lineIndex, line] : r.filed) {
        if (slice.elapsed() >= kRestoreSliceMs) {
            co_await binders::yieldToLoop();
            _stopIfRetired();
            slice.start();
        }
        const auto rowsIt = line.find("rows");
        if (rowsIt == line.end() || !rowsIt->is_array())
            continue;
        auto landing = _filedLanded(store, line, *rowsIt);
        const bool landed = co_await landing;
        _stopIfRetired();
        if (!landed)
            continue;
        const qint64 left = dropFiledRows(r, line, *rowsIt, lineIndex);
        if (left > 0)
            Diag::log(u"session journal: "_s + QString::number(left) + u" "_s + plural(left, u"row"_s)
                + u" already filed to "_s + shownFiledDest(line) + u" — not refiling"_s);
    }
}

QCoro::Task<QList<ScanEntry>> SessionJournal::_adoptReplay(JournalReplay &r, QElapsedTimer &slice)
{
    const qint64 packs = std::max(r.packLines, r.highestPack);
    if (packs > r.packLines) {
        const qint64 missing = packs - r.packLines;
        Diag::log(u"session journal: pack counter "_s + QString::number(r.packLines) + u" -> "_s
            + QString::number(packs) + u" — "_s + QString::number(missing) + u" "_s
            + plural(missing, u"boundary line"_s) + u" missing, the adds after them carry the truth"_s);
    }

    _sessionStart = r.start;
    _basis = r.basis;
    _basisPerPack = r.basis.has_value() && r.perPack;
    _stamps = r.stamps;
    _banked = r.banked;
    _packCount = packs;
    _currentStamp = stampOf(packs);
    // The rows are handed back a slice at a time; the tables are sized once, so no insert rehashes a
    // long session in one go.
    QList<ScanEntry> out;
    const qsizetype restored = static_cast<qsizetype>(r.order.size());
    out.reserve(restored);
    _keys.reserve(_keys.size() + restored);
    _packOf.reserve(_packOf.size() + restored);
    // Newest first; the replay's two tree nodes of a row go as the row is handed back. Freed in one go
    // they are a long step, and freed on a worker their frees take the allocator's lock turn after
    // turn while this thread allocates (the journal's next compaction waited on it for tens of
    // milliseconds in one turn on a busy machine).
    while (!r.order.empty()) {
        if (slice.elapsed() >= kRestoreSliceMs) {
            co_await binders::yieldToLoop();
            _stopIfRetired();
            slice.start();
        }
        const auto newest = std::prev(r.order.end());
        const qint64 key = newest->second;
        const auto held = r.rows.find(key);
        if (held == r.rows.end())
            throw std::out_of_range("journal replay: a row in the order is missing");
        ScanEntry &row = held->second.second;
        _keys.insert(row.seq, key);
        _packOf.insert(row.seq, r.packByKey.value(key, 0));
        const QSet<QString> marks = r.marks.value(key);
        if (!marks.isEmpty()) {
            _filedMarks.insert(row.seq, marks);
            const QMap<QString, qint64> times = r.times.value(key);
            if (!times.isEmpty())
                _filedAt.insert(row.seq, times);
        }
        _touch(row.seq);
        out.append(std::move(row));
        r.rows.erase(held);
        r.order.erase(newest);
    }
    // What is left of the replay (its tables by key) is freed on a worker.
    (void)QtConcurrent::run(
        [leftovers = std::make_shared<JournalReplay>(std::move(r))]() mutable { leftovers.reset(); });
    _notify();
    _readFailed = false;
    // Every "add" line was replayed, so `_lastKey` is the highest key of the file.
    _keysFloored = true;
    co_return out;
}

QCoro::Task<bool> SessionJournal::_filedLanded(BinderStore &store, const Json &line, const Json &rows)
{
    const auto csv = line.find("csv");
    const auto b = line.find("b");
    if (b == line.end() || !b->is_string()) {
        if (csv != line.end() && csv->is_string()) {
            try {
                co_return QFileInfo::exists(text(*csv));
            } catch (...) {
                co_return false;
            }
        }
        co_return false;
    }
    const QString id = text(*b);
    auto loading = store.load();
    const bool loaded = co_await loading;
    _stopIfRetired();
    if (!loaded)
        co_return false;
    std::shared_ptr<Binder> binder;
    for (const auto &candidate : store.binders()) {
        if (candidate->id() == id) {
            binder = candidate;
            break;
        }
    }
    if (!binder)
        co_return false;
    for (const Json &item : rows) {
        if (!item.is_object())
            co_return false;
        const auto q = item.find("q");
        if (q != item.end() && !q->is_null() && !q->is_number())
            throw TaskError(u"filed row \"q\" is not a number"_s);
        if (q == item.end() || !q->is_number())
            co_return false;
        const double wanted = q->get<double>();
        bool hasGr = false;
        bool hasGco = false;
        const QString gr = filedText(item, "gr", &hasGr);
        const QString gco = filedText(item, "gco", &hasGco);
        const QString key = binders::entryKeyOf(filedText(item, "id"), filedText(item, "set"), filedText(item, "cn"),
            filedText(item, "fin"), filedText(item, "lang"), u"nm"_s, hasGr ? std::optional<QString>(gr) : std::nullopt,
            hasGco ? std::optional<QString>(gco) : std::nullopt, filedText(item, "pk"));
        const auto entry = binder->entryFor(key);
        if (!entry || static_cast<double>(entry->qty()) < wanted)
            co_return false;
    }
    co_return true;
}

}  // namespace tandrel
