// The daily price snapshots: the day files, their codec, the baseline choice and the comparison.
#include "app/market/prices/price_memory.h"

#include "app/binders/store/binder_files.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/backup_scope.h"
#include "app/platform/files/gzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// --- PriceSnapshot ---

void PriceSnapshot::set(const QString &key, qint64 cents)
{
    if (!_d) {
        _d = std::make_shared<Data>();
    } else if (_d.use_count() > 1) {
        _d = std::make_shared<Data>(*_d);
    }
    const auto it = _d->index.constFind(key);
    if (it != _d->index.cend()) {
        _d->entries[size_t(*it)].second = cents;
        return;
    }
    _d->index.insert(key, qsizetype(_d->entries.size()));
    _d->entries.emplace_back(key, cents);
}

std::optional<qint64> PriceSnapshot::get(const QString &key) const
{
    if (!_d) {
        return std::nullopt;
    }
    const auto it = _d->index.constFind(key);
    if (it == _d->index.cend()) {
        return std::nullopt;
    }
    return _d->entries[size_t(*it)].second;
}

void PriceSnapshot::reserve(qsizetype n)
{
    if (!_d) {
        _d = std::make_shared<Data>();
    } else if (_d.use_count() > 1) {
        _d = std::make_shared<Data>(*_d);
    }
    _d->entries.reserve(size_t(n));
    _d->index.reserve(n);
}

const PriceSnapshot::Entries &PriceSnapshot::entries() const
{
    static const Entries none;
    return _d ? _d->entries : none;
}

namespace price_memory {

QString priceKey(const QString &game, const QString &id, const QString &lang, const QString &finish, const QString &cn,
    const QString &mark, const QString &set)
{
    QString key = game + u'|' + id + u'|' + lang + u'|' + finish;
    if (game == u"yugioh" || game == u"onepiece") {
        key += u'|' + set.toUpper() + u'|' + cn.toUpper();
        if (!mark.isEmpty()) {
            key += u'|' + mark;
        }
    }
    return key;
}

QString dayKey(const QDateTime &time)
{
    const QDate d = time.toLocalTime().date();
    return QString::number(d.year()) + u'-' + QString::number(d.month()).rightJustified(2, u'0') + u'-'
        + QString::number(d.day()).rightJustified(2, u'0');
}

namespace {

struct Ymd {
    int y;
    int m;
    int d;
};

std::optional<Ymd> splitDay(const QString &key)
{
    const QStringList parts = key.split(u'-');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    bool okY = false, okM = false, okD = false;
    const int y = parts[0].toInt(&okY);
    const int m = parts[1].toInt(&okM);
    const int d = parts[2].toInt(&okD);
    if (!okY || !okM || !okD) {
        return std::nullopt;
    }
    return Ymd {y, m, d};
}

// The calendar's carry: month 13 is January of the next year, day 0 the last day of the month before.
std::optional<QDate> carriedDate(const Ymd &v)
{
    const int months = v.m - 1;
    const int year = v.y + (months >= 0 ? months / 12 : (months - 11) / 12);
    const int month = ((months % 12) + 12) % 12 + 1;
    const QDate first(year, month, 1);
    if (!first.isValid()) {
        return std::nullopt;
    }
    const QDate date = first.addDays(qint64(v.d) - 1);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

// Distance from a day to today's local midnight, for days strictly before today.
std::vector<std::pair<QString, qint64>> daysBefore(const QStringList &days, const QString &today)
{
    std::vector<std::pair<QString, qint64>> out;
    const std::optional<QDateTime> now = _parseDay(today);
    if (!now) {
        return out;
    }
    for (const QString &day : days) {
        const std::optional<QDateTime> at = _parseDay(day);
        if (!at) {
            continue;
        }
        const qint64 distance = at->msecsTo(*now);
        if (distance > 0) {
            out.emplace_back(day, distance);
        }
    }
    return out;
}

}  // namespace

std::optional<QDateTime> _parseDay(const QString &key)
{
    const std::optional<Ymd> v = splitDay(key);
    if (!v) {
        return std::nullopt;
    }
    const std::optional<QDate> date = carriedDate(*v);
    if (!date) {
        return std::nullopt;
    }
    return date->startOfDay();
}

std::optional<QDateTime> _parseDayUtc(const QString &key)
{
    const std::optional<QDateTime> local = _parseDay(key);
    if (!local) {
        return std::nullopt;
    }
    return QDateTime(local->date(), QTime(0, 0), Qt::UTC);
}

std::optional<QString> baselineDay(const QStringList &days, const QString &today, std::chrono::milliseconds window)
{
    std::optional<QString> best;
    for (const auto &[day, distance] : daysBefore(days, today)) {
        if (distance <= window.count() + kSlackMs && (!best || day < *best)) {
            best = day;
        }
    }
    return best;
}

std::optional<QString> fallbackBaselineDay(const QStringList &days, const QString &today)
{
    std::optional<QString> best;
    for (const auto &[day, distance] : daysBefore(days, today)) {
        if (distance <= kFallbackLimitMs && (!best || day > *best)) {
            best = day;
        }
    }
    return best;
}

QList<Mover> computeMovers(const PriceSnapshot &today, const PriceSnapshot &baseline)
{
    QList<Mover> movers;
    for (const auto &[key, now] : today.entries()) {
        const std::optional<qint64> then = baseline.get(key);
        if (!then || *then <= 0 || now <= 0 || now == *then) {
            continue;
        }
        movers.append(Mover {key, *then, now});
    }
    // Stable, so movers equal on both keep the snapshot's order.
    std::stable_sort(movers.begin(), movers.end(), [](const Mover &a, const Mover &b) {
        const double ra = double(std::llabs(a.nowCents - a.thenCents)) / double(a.thenCents);
        const double rb = double(std::llabs(b.nowCents - b.thenCents)) / double(b.thenCents);
        if (ra != rb) {
            return ra > rb;
        }
        return std::llabs(a.nowCents - a.thenCents) > std::llabs(b.nowCents - b.thenCents);
    });
    return movers;
}

std::optional<QByteArray> _encode(const PriceSnapshot &prices)
{
    std::string text;
    text.reserve(size_t(prices.size()) * 48 + 2);
    text += '{';
    bool first = true;
    for (const auto &[key, cents] : prices.entries()) {
        if (!first) {
            text += ',';
        }
        first = false;
        // The library's own escaping of the key.
        text += nlohmann::json(key.toStdString()).dump();
        text += ':';
        text += std::to_string(cents);
    }
    text += '}';
    return gzip::compress(QByteArrayView(text.data(), qsizetype(text.size())));
}

namespace {

// Reads the members of the top-level object in their order without building a document (a parsed
// ordered document looks every key up linearly, which a 100k-card day cannot afford). Values other
// than numbers, and everything nested, are passed over.
class SnapshotReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    PriceSnapshot out;
    bool topIsObject = false;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t v) override { return value(qint64(v)); }
    bool number_unsigned(number_unsigned_t v) override
    {
        return value(v > number_unsigned_t(INT64_MAX) ? std::nullopt : std::optional<qint64>(qint64(v)));
    }
    bool number_float(number_float_t v, const string_t &) override
    {
        const double d = std::trunc(v);
        // A value no cents count can hold is not a price.
        return value(!std::isfinite(d) || std::fabs(d) >= 9.2e18 ? std::nullopt : std::optional<qint64>(qint64(d)));
    }
    bool string(string_t &) override { return value(std::nullopt); }
    bool binary(binary_t &) override { return value(std::nullopt); }
    bool start_object(std::size_t) override
    {
        if (_depth == 0) {
            topIsObject = true;
        }
        ++_depth;
        return true;
    }
    bool key(string_t &k) override
    {
        if (_depth == 1) {
            _key = QString::fromStdString(k);
        }
        return true;
    }
    bool end_object() override
    {
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++_depth;
        return true;
    }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool value(std::optional<qint64> cents)
    {
        if (_depth == 1 && topIsObject && cents) {
            out.set(_key, *cents);
        }
        return true;
    }
    int _depth = 0;
    QString _key;
};

}  // namespace

PriceSnapshot _decode(const QByteArray &bytes)
{
    const std::optional<QByteArray> plain = gzip::decompress(bytes);
    if (!plain) {
        return {};
    }
    SnapshotReader reader;
    bool ok = false;
    try {
        // The lexer refuses ill-formed UTF-8 in strings.
        ok = nlohmann::json::sax_parse(plain->constBegin(), plain->constEnd(), &reader);
    } catch (...) {
        ok = false;
    }
    if (!ok || !reader.topIsObject) {
        return {};
    }
    return std::move(reader.out);
}

namespace {
std::atomic<qint64> gOffThread {0};

// Counts a run when it is not on the application's thread.
void noteThread()
{
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        ++gOffThread;
    }
}
}  // namespace

qint64 _offThreadRuns()
{
    return gOffThread.load();
}

void _noteWorker()
{
    noteThread();
}

namespace {

// One thread at the system's idle priority lets go of large values, one after another. Freeing a
// 100k-card day keeps a core busy for several milliseconds; two such frees on ordinary workers could
// take both cores of a small machine from the user-interface thread for longer than a frame.
QObject &dropContext()
{
    static QObject *context = [] {
        auto *thread = new QThread;
        thread->setObjectName(u"price-memory-drops"_s);
        thread->start(QThread::IdlePriority);
        auto *object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return *context;
}

template <typename Value> void dropOnIdleThread(Value value)
{
    QMetaObject::invokeMethod(
        &dropContext(), [held = std::move(value)]() mutable { held = Value(); }, Qt::QueuedConnection);
}

}  // namespace

void _dropOffThread(PriceSnapshot snapshot)
{
    if (snapshot.size() <= kInlineEntries) {
        return;
    }
    dropOnIdleThread(std::move(snapshot));
}

void _dropOffThread(QList<Mover> movers)
{
    if (movers.size() <= kInlineEntries) {
        return;
    }
    dropOnIdleThread(std::move(movers));
}

void _dropOffThread(QHash<QString, qsizetype> index)
{
    if (index.size() <= kInlineEntries) {
        return;
    }
    dropOnIdleThread(std::move(index));
}

bool isDayFile(const QString &name)
{
    static const QRegularExpression pattern(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}\\.json\\.gz$"_s);
    return pattern.match(name).hasMatch();
}

std::optional<nlohmann::ordered_json> readObjectFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray text = file.readAll();
    auto doc = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
    if (!doc.is_object())
        return std::nullopt;
    return doc;
}

bool writeStepped(const QString &path, const QByteArray &bytes, QString *error)
{
    return binders::FileLayer::current().writeWhole(path, bytes, error);
}

bool removeStepped(const QString &path)
{
    QString error;
    return binders::FileLayer::current().remove(path, &error);
}

}  // namespace price_memory

// --- PriceMemory ---

namespace {

// Runs `work` on a worker and hands its value back here. The value does not travel inside the future:
// a future keeps its own copy until its watcher is deleted, and that last copy of a 100k-card day
// would then be freed on this thread at some later turn.
// `work` is moved to the worker, so what it holds is let go there, not in this coroutine's frame.
template <typename T, typename Work> QCoro::Task<T> offThread(Work work)
{
    auto out = std::make_shared<std::optional<T>>();
    QFuture<void> running = QtConcurrent::run([out, work = std::move(work)]() mutable {
        price_memory::_noteWorker();
        *out = work();
    });
    co_await running;
    T value = std::move(**out);
    out->reset();
    co_return value;
}

}  // namespace

PriceMemory &PriceMemory::instance()
{
    static PriceMemory memory;
    return memory;
}

PriceMemory::PriceMemory(DataDir dataDir)
    : _dataDir(std::move(dataDir))
{
    _chain.resolve(Done {});
}

QCoro::Task<std::optional<QString>> PriceMemory::_dir()
{
    // The folder is remembered, but whether it still exists is checked on every use.
    if (_folder && QFileInfo(*_folder).isDir()) {
        co_return _folder;
    }
    std::optional<QString> data;
    if (_dataDir) {
        auto asking = _dataDir();
        data = co_await std::move(asking);
    } else {
        auto asking = app_dirs::appDataDir();
        data = co_await std::move(asking);
    }
    if (!data) {
        co_return std::nullopt;
    }
    auto ensuring = backup_scope::ensureUnbackedUpDir(*data + u"/carddata/price_memory"_s);
    std::optional<QString> folder = co_await std::move(ensuring);
    if (folder) {
        _folder = folder;
    }
    co_return folder;
}

QCoro::Task<QStringList> PriceMemory::days()
{
    auto finding = _dir();
    const std::optional<QString> folder = co_await std::move(finding);
    QStringList out;
    if (!folder) {
        co_return out;
    }
    const QStringList names
        = QDir(*folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (price_memory::isDayFile(name)) {
            out << name.left(name.size() - 8);
        }
    }
    out.sort();
    co_return out;
}

QCoro::Task<PriceSnapshot> PriceMemory::read(QString day)
{
    auto finding = _dir();
    const std::optional<QString> folder = co_await std::move(finding);
    if (!folder) {
        co_return PriceSnapshot();
    }
    QFile file(*folder + u'/' + day + u".json.gz"_s);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        co_return PriceSnapshot();
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() <= price_memory::kInlineBytes) {
        co_return price_memory::_decode(bytes);
    }
    auto decoding = offThread<PriceSnapshot>([bytes] { return price_memory::_decode(bytes); });
    PriceSnapshot decoded = co_await std::move(decoding);
    co_return decoded;
}

QCoro::Task<void> PriceMemory::record(QString day, PriceSnapshot prices)
{
    // The chain goes on whatever this write's outcome; the caller hears of a failure.
    const Completion<Done> before = _chain;
    Completion<Done> mine;
    _chain = mine;
    co_await before.settled();
    try {
        auto writing = _record(std::move(day), std::move(prices));
        co_await std::move(writing);
    } catch (...) {
        mine.resolve(Done {});
        throw;
    }
    mine.resolve(Done {});
}

QCoro::Task<void> PriceMemory::resetOnce()
{
    const Completion<Done> before = _chain;
    Completion<Done> mine;
    _chain = mine;
    co_await before.settled();
    try {
        auto resetting = _reset();
        co_await std::move(resetting);
    } catch (...) {
        mine.resolve(Done {});
        throw;
    }
    mine.resolve(Done {});
}

QCoro::Task<void> PriceMemory::_record(QString day, PriceSnapshot prices)
{
    if (prices.empty()) {
        co_return;
    }
    auto finding = _dir();
    const std::optional<QString> folder = co_await std::move(finding);
    if (!folder) {
        throw TaskError(u"no data folder"_s);
    }
    // The day's own file, merged with the new prices; a large day is decoded, merged and encoded by a
    // worker so the user-interface thread never walks it.
    QByteArray existing;
    {
        QFile file(*folder + u'/' + day + u".json.gz"_s);
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            existing = file.readAll();
        }
    }
    const auto mergeAndEncode = [](const QByteArray &old, const PriceSnapshot &fresh) {
        PriceSnapshot merged = old.isEmpty() ? PriceSnapshot() : price_memory::_decode(old);
        for (const auto &[key, cents] : fresh.entries()) {
            merged.set(key, cents);
        }
        return price_memory::_encode(merged);
    };
    const QString path = *folder + u'/' + day + u".json.gz"_s;
    // Merges, encodes and writes; the error's text, empty when the day file is in place.
    const auto merging = [mergeAndEncode, path, day](const QByteArray &old, const PriceSnapshot &fresh) {
        const std::optional<QByteArray> bytes = mergeAndEncode(old, fresh);
        if (!bytes) {
            return u"could not compress "_s + day;
        }
        QString error;
        if (!price_memory::writeStepped(path, *bytes, &error)) {
            return error.isEmpty() ? u"could not write "_s + day : error;
        }
        return QString();
    };
    QString failure;
    if (prices.size() > price_memory::kInlineEntries || existing.size() > price_memory::kInlineBytes) {
        auto writing = offThread<QString>([existing, prices, merging] { return merging(existing, prices); });
        failure = co_await std::move(writing);
    } else {
        failure = merging(existing, prices);
    }
    if (!failure.isEmpty()) {
        throw TaskError(failure);
    }
    auto listing = days();
    const QStringList all = co_await std::move(listing);
    // A file that cannot be deleted stays; the next write tries again.
    for (qsizetype i = 0; i + price_memory::kKeepDays < all.size(); ++i) {
        const QString name = all[i] + u".json.gz"_s;
        price_memory::removeStepped(*folder + u'/' + name);
    }
}

QCoro::Task<void> PriceMemory::_reset()
{
    auto finding = _dir();
    const std::optional<QString> folder = co_await std::move(finding);
    if (!folder) {
        throw TaskError(u"no data folder"_s);
    }
    const QString marker = *folder + u"/.reset-"_s + price_memory::kResetTag;
    if (QFileInfo::exists(marker)) {
        co_return;
    }
    auto listing = days();
    const QStringList all = co_await std::move(listing);
    bool everyOne = true;
    for (const QString &day : all) {
        const QString name = day + u".json.gz"_s;
        if (!price_memory::removeStepped(*folder + u'/' + name)) {
            everyOne = false;
        }
    }
    // One that stayed: no marker, so the whole wipe runs again next time.
    if (!everyOne) {
        throw TaskError(u"a day file could not be deleted"_s);
    }
    QString error;
    if (!price_memory::writeStepped(marker, price_memory::kResetTag.toUtf8(), &error)) {
        throw TaskError(error);
    }
}

QCoro::Task<MoverComparison> PriceMemory::compare(QString today, std::chrono::milliseconds window)
{
    const Completion<Done> before = _chain;
    co_await before.settled();
    auto readingToday = read(today);
    PriceSnapshot now = co_await std::move(readingToday);
    MoverComparison result;
    result.todayHeld = !now.empty();
    auto listing = days();
    QStringList candidates = co_await std::move(listing);
    candidates.removeAll(today);
    PriceSnapshot baseline;
    std::optional<QString> since;
    while (true) {
        since = price_memory::baselineDay(candidates, today, window);
        if (!since) {
            since = price_memory::fallbackBaselineDay(candidates, today);
        }
        if (!since) {
            co_return result;
        }
        auto readingThen = read(*since);
        baseline = co_await std::move(readingThen);
        if (!baseline.empty()) {
            break;
        }
        // An empty or unreadable baseline is passed over for the next candidate.
        candidates.removeAll(*since);
    }
    if (now.size() > price_memory::kInlineEntries) {
        // Both days go to the worker and are let go there before it answers: freed while this thread
        // walks the movers, they would slow every slice of that walk.
        auto comparing = offThread<QList<Mover>>([now = std::move(now), baseline = std::move(baseline)]() mutable {
            QList<Mover> movers = price_memory::computeMovers(now, baseline);
            now = PriceSnapshot();
            baseline = PriceSnapshot();
            return movers;
        });
        result.movers = co_await std::move(comparing);
    } else {
        result.movers = price_memory::computeMovers(now, baseline);
        price_memory::_dropOffThread(std::move(baseline));
    }
    result.since = since;
    co_return result;
}

}  // namespace tandrel
