// Two counters of the scanner's work: cards committed per local day across runs
// (carddata/scan_calendar.json), and this run's active scanning time and pace.
#pragma once

#include "app/platform/core/completion.h"
#include "app/platform/core/load_once.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class Clock;

// Cards committed per local calendar day. UI thread only.
class ScanCalendar final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;
    using Day = std::pair<QString, qint64>;

    // The process-wide calendar on the application data folder.
    static ScanCalendar &instance();
    // `dataDir` empty: the application data folder; `clock` null: the current clock.
    explicit ScanCalendar(DataDir dataDir = {}, Clock *clock = nullptr);
    Q_DISABLE_COPY_MOVE(ScanCalendar)

    // Counts one card for today and queues a save of the whole map.
    void record();
    // Reads the file once per run; later calls wait for that read, then return.
    QCoro::Task<void> load();
    // Waits until every save queued so far has run.
    QCoro::Task<void> saved();

    // The 30 local days ending today, oldest first; 0 for a day without scans.
    std::vector<Day> recent() const;
    // The day with the highest count, the earliest on a tie; none for an empty map.
    std::optional<Day> busiest() const;
    qint64 activeDays() const { return qint64(_days.size()); }
    qint64 total() const;
    const std::map<QString, qint64> &days() const { return _days; }
    bool loaded() const { return _loads.started(); }

    // "2024-03-07": the year, then the month and day of `time`'s own date, two digits each.
    static QString dayKey(const QDateTime &time);

    // "<data>/carddata/scan_calendar.json", its folder created; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();

private:
    QCoro::Task<void> _loadBody();
    QCoro::Task<bool> _save();
    void _queueSave();
    Clock &_clock() const;

    DataDir _dataDirFn;
    Clock *_clockPtr;
    std::map<QString, qint64> _days;
    RunOnce _loads;
    // The file on disk could not be read and could not be set aside either: it is not written over.
    bool _holdSaves = false;
    std::optional<Completion<bool>> _saveTail;
};

// Why the page's frame gate turned a frame away.
enum class DiscardVerdict { working, idle, unobserved };

// Active scanning time and pace of one run of the scanner. All times in ms since the epoch.
class ActiveTime final {
public:
    // A frame the engine's front door took in; answers the gap to the previous frame, 0 when none.
    qint64 frame(qint64 nowMs);
    // A frame the gate turned away before the engine.
    void discarded(qint64 nowMs, DiscardVerdict verdict);
    // A turned-away frame while scanning was paused: moves the frame time, counts nothing.
    void idleFrame(qint64 nowMs);
    // A turned-away frame while a picker or dialog is up: counts, at most 60 s per stretch.
    void sheetFrame(qint64 nowMs);
    // Counts one committed card; answers the count before.
    qint64 scanned() { return scans++; }
    void reset() { activeMs = scans = lastFrameMs = sheetMs = 0; }
    // Cards per minute over the active time; none under 2 cards, under 10 s or over 200 a minute.
    std::optional<double> ratePerMin() const { return rateOver(activeMs); }
    // The same over a given span instead of the active time.
    std::optional<double> rateOver(qint64 spanMs) const;

    qint64 activeMs = 0;
    qint64 scans = 0;
    qint64 lastFrameMs = 0;
    qint64 sheetMs = 0;

private:
    qint64 _gapAt(qint64 nowMs);
};

// Wall minus active minutes, never below 0.
double idleMinutes(double wallMinutes, double activeMinutes);

}  // namespace tandrel
