// The four thresholds of the price alerts ("Bell settings"), each on a few fixed steps, kept in
// carddata/mover_knobs.json.
#pragma once

#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tandrel {

namespace mover_knobs {

inline const QList<qint64> kCentsSteps {25, 50, 100, 200, 500, 1000, 2500};
inline const QList<double> kPctSteps {0.05, 0.1, 0.2, 0.3, 0.5, 1.0};
inline const QList<qint64> kCardSteps {50, 100, 200, 500, 1000, 2500};
inline const QList<qint64> kDaysSteps {1, 3, 7};
inline constexpr qint64 kDefaultCents = 100;
inline constexpr double kDefaultPct = 0.2;
inline constexpr qint64 kDefaultCard = 100;
inline constexpr qint64 kDefaultDays = 7;

// The nearest step (the earlier of two equally near); `fallback` for a missing or non-finite value.
qint64 _snapInt(std::optional<double> value, const QList<qint64> &steps, qint64 fallback);
double _snapPct(std::optional<double> value);

}  // namespace mover_knobs

// UI thread only; a listener source told of every update, before the file is written.
class MoverKnobs final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Change {
        std::optional<double> minCents = std::nullopt;
        std::optional<double> minPct = std::nullopt;
        std::optional<double> minCardCents = std::nullopt;
        std::optional<double> windowDays = std::nullopt;
    };

    static MoverKnobs &instance();
    // `dataDir` unset: the application data folder.
    explicit MoverKnobs(DataDir dataDir = {});
    Q_DISABLE_COPY_MOVE(MoverKnobs)

    qint64 minCents() const { return _minCents; }
    double minPct() const { return _minPct; }
    qint64 minCardCents() const { return _minCardCents; }
    qint64 windowDays() const { return _windowDays; }
    bool isDefault() const;
    std::chrono::milliseconds window() const { return std::chrono::hours(24 * _windowDays); }

    // Reads the file once per run; every call shares that one read. A missing file keeps the values.
    QCoro::Task<void> load();
    // Waits for the load, snaps the given values, tells the listeners (also when nothing changed), then
    // writes the file. False when the write failed (logged; the values stay changed for this run).
    QCoro::Task<bool> update(Change change);
    QCoro::Task<bool> reset();

    int addListener(std::function<void()> listener) { return _listeners.add(std::move(listener)); }
    void removeListener(int handle) { _listeners.remove(handle); }

    // "<data>/carddata/mover_knobs.json"; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();
    // The file's text: {"v":1,"cents":…,"pct":…,"card":…,"days":…}.
    QByteArray _encode() const;

private:
    QCoro::Task<bool> _load();

    DataDir _dataDir;
    qint64 _minCents = mover_knobs::kDefaultCents;
    double _minPct = mover_knobs::kDefaultPct;
    qint64 _minCardCents = mover_knobs::kDefaultCard;
    qint64 _windowDays = mover_knobs::kDefaultDays;
    std::optional<Completion<bool>> _loading;
    Listeners<> _listeners;
};

}  // namespace tandrel
