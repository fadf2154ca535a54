// The daily price snapshots of the owned cards: one gzip JSON file per local day under
// carddata/price_memory, the newest nine kept, and the comparison of today's with an earlier day's.
#pragma once

#include "app/platform/core/completion.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// Price key -> whole US cents, in the order the keys were first set (the order comparisons walk).
// Copies share their entries until one of them changes, so a day of 100k cards can be handed to a
// worker and kept as the last prices without walking it.
class PriceSnapshot final {
public:
    using Entries = std::vector<std::pair<QString, qint64>>;

    // Sets a key's price; a new key goes last, a known one keeps its place.
    void set(const QString &key, qint64 cents);
    std::optional<qint64> get(const QString &key) const;
    // Room for `n` keys, so a long fill never rehashes a large table in one go.
    void reserve(qsizetype n);
    bool contains(const QString &key) const { return _d && _d->index.contains(key); }
    qsizetype size() const { return _d ? qsizetype(_d->entries.size()) : 0; }
    bool empty() const { return size() == 0; }
    const Entries &entries() const;
    bool operator==(const PriceSnapshot &other) const { return entries() == other.entries(); }

private:
    struct Data {
        Entries entries;
        QHash<QString, qsizetype> index;
    };
    std::shared_ptr<Data> _d;
};

// One price pair of a price key: the baseline day's price and today's.
struct Mover {
    QString key;
    qint64 thenCents = 0;
    qint64 nowCents = 0;
    bool operator==(const Mover &) const = default;
};

struct MoverComparison {
    // Largest relative change first.
    QList<Mover> movers;
    // The baseline day's key; none when no earlier day could be compared.
    std::optional<QString> since;
    // Today's snapshot had at least one entry.
    bool todayHeld = false;
};

namespace price_memory {

inline constexpr qint64 kSlackMs = 2 * 3600 * 1000;
inline constexpr qint64 kFallbackLimitMs = 30LL * 24 * 3600 * 1000 + kSlackMs;
inline constexpr int kKeepDays = 9;
// Above these the work leaves the user-interface thread.
inline constexpr qsizetype kInlineEntries = 5000;
inline constexpr qsizetype kInlineBytes = 65536;
inline const QString kResetTag = QStringLiteral("price-freshness-20261019");

// "game|id|lang|finish", and for yugioh and onepiece "|SET|NUMBER" (upper case) and "|mark" when marked.
QString priceKey(const QString &game, const QString &id, const QString &lang, const QString &finish, const QString &cn,
    const QString &mark, const QString &set);

// The local calendar date of `time` as "YYYY-MM-DD", the day key the snapshots and the seen file use
// (the same key the scan calendar writes).
QString dayKey(const QDateTime &time);

// Local midnight of a "Y-M-D" key (out-of-range months and days carried as the calendar does); none
// unless it has three integer parts.
std::optional<QDateTime> _parseDay(const QString &key);
// Midnight UTC of the same calendar date.
std::optional<QDateTime> _parseDayUtc(const QString &key);

// The earliest day strictly before today at most `window` + 2 h back; none when none qualifies.
std::optional<QString> baselineDay(const QStringList &days, const QString &today, std::chrono::milliseconds window);
// The latest day strictly before today at most 30 days + 2 h back.
std::optional<QString> fallbackBaselineDay(const QStringList &days, const QString &today);

// Keys of today's snapshot also on the baseline, both prices above 0 and unequal; sorted by relative
// change, then absolute change, largest first.
QList<Mover> computeMovers(const PriceSnapshot &today, const PriceSnapshot &baseline);

// The day file's bytes: gzip of the compact UTF-8 JSON object; none when compression fails.
std::optional<QByteArray> _encode(const PriceSnapshot &prices);
// Members with number values, truncated toward zero; empty for anything that is not gzip, UTF-8, JSON
// or an object.
PriceSnapshot _decode(const QByteArray &bytes);

// How many encodes, decodes and comparisons ran off the user-interface thread so far (tests, bench).
qint64 _offThreadRuns();
void _noteWorker();

// Lets go of large values on a thread of the lowest priority, one at a time, so freeing a 100k-card day
// never holds up the user-interface thread, neither by the work nor by taking its core.
void _dropOffThread(PriceSnapshot snapshot);
void _dropOffThread(QList<Mover> movers);
void _dropOffThread(QHash<QString, qsizetype> index);

// Whether `name` is a day file ("YYYY-MM-DD.json.gz").
bool isDayFile(const QString &name);

// The stores' whole-file write and delete, through the binder stores' file layer (the ".tmp" sibling
// written, synced and renamed over `path`; a kill test stops the process at each of its steps). False
// with `error` filled on any failure; `path` is then untouched.
bool writeStepped(const QString &path, const QByteArray &bytes, QString *error);
bool removeStepped(const QString &path);
// The JSON object the file at `path` holds; none when there is no file or it holds another value. Throws
// (std::exception) when the file cannot be opened or is not JSON.
std::optional<nlohmann::ordered_json> readObjectFile(const QString &path);

}  // namespace price_memory

// UI thread only. Holds no prices between calls: every read goes to the day files.
class PriceMemory final {
public:
    // The data folder; none when it cannot be had.
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    static PriceMemory &instance();
    // `dataDir` unset: the application data folder.
    explicit PriceMemory(DataDir dataDir = {});
    Q_DISABLE_COPY_MOVE(PriceMemory)

    // Merges `prices` into the day's snapshot behind the queued writes, then keeps the newest nine days.
    // An empty map writes and deletes nothing. A failure fails the returned task (later writes still run).
    QCoro::Task<void> record(QString day, PriceSnapshot prices);
    // The day's snapshot; empty when there is none or it cannot be read.
    QCoro::Task<PriceSnapshot> read(QString day);
    // Day keys of the day files, ascending.
    QCoro::Task<QStringList> days();
    // Waits for the writes queued before the call, then compares today with the baseline day.
    QCoro::Task<MoverComparison> compare(QString today, std::chrono::milliseconds window);
    // Once per installation (the marker file says so): every day file deleted, then the marker written.
    QCoro::Task<void> resetOnce();

    // "<data>/carddata/price_memory", created when missing; none without a data folder.
    QCoro::Task<std::optional<QString>> _dir();

private:
    QCoro::Task<void> _record(QString day, PriceSnapshot prices);
    QCoro::Task<void> _reset();

    DataDir _dataDir;
    std::optional<QString> _folder;
    Completion<Done> _chain;
};

}  // namespace tandrel
