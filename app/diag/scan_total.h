// The daily scan-total report: once a day this installation tells the data service how many cards it
// has scanned, under an anonymous id made only for that, and fetches the total over everyone for the
// account sheet. And the thousands grouping the counts are written with.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace tandrel {

class Clock;

namespace scan_total {

// Decimal with "," between groups of three digits from the right and "-" before a negative number.
QString groupThousands(qint64 n);

// carddata/scan_total_id.txt: the id, one space, the base.
inline constexpr char kIdFile[] = "scan_total_id.txt";
// carddata/scan_total.json: the acknowledged report and the last global total.
inline constexpr char kStateFile[] = "scan_total.json";

// Whether the text of the id file is sound: trimmed, exactly two words at single spaces, 32 lower-case
// hex digits and a decimal integer of 0 or more. Gives the id and the base.
std::optional<std::pair<QString, qint64>> parseIdFile(const QByteArray &text);

}  // namespace scan_total

// One process-wide reporter. Everything runs on the user-interface thread.
class ScanTotal final {
public:
    static ScanTotal &instance();

    // What the reporter needs from above and around it. The calendar's all-time count must be set by
    // whoever starts the reporter (it lives above this layer); without it nothing is reported, the
    // global total is still fetched. The others default to the data folder, Clock::current(), a
    // network client of the reporter's own and a 10 s deadline per request.
    using CalendarTotal = std::function<QCoro::Task<qint64>()>;
    void setCalendarTotal(CalendarTotal source) { _calendarTotal = std::move(source); }
    void setDataFolder(std::function<std::optional<QString>()> source) { _dataFolder = std::move(source); }
    void setClock(Clock *clock) { _clock = clock; }
    void setNetwork(QNetworkAccessManager *client) { _client = client; }
    void setRequestDeadline(std::chrono::milliseconds deadline) { _deadline = deadline; }

    // Everyone's running total as last taken from the service or the saved state; none until known.
    std::optional<qint64> total() const { return _total; }
    // Told with the new value whenever `total` changes. Returns an id for removeTotalListener; a
    // listener may remove itself while being told.
    int addTotalListener(std::function<void(std::optional<qint64>)> listener);
    void removeTotalListener(int id);

    // When `total` was taken, milliseconds since the epoch.
    std::optional<qint64> totalAt() const { return _totalAt; }
    // The local total the service last acknowledged.
    std::optional<qint64> acked() const { return _acked; }
    // The local day (YYYY-MM-DD) of the last acknowledged report.
    std::optional<QString> reportedDay() const { return _reportedDay; }
    std::optional<QString> id() const { return _id; }
    // The calendar's total when the id was made.
    qint64 base() const { return _base; }
    bool canReport() const { return _canReport; }
    bool loaded() const { return _loaded; }
    bool busy() const { return _busy; }
    bool inFront() const { return _inFront; }
    // The timer and the lifecycle listener are live.
    bool running() const { return _timer != nullptr; }

    // Begins reporting: a cycle now when the window is in front, then every 1800 s while it is, and
    // one each time the application resumes. A second call while running does nothing.
    void start();
    // Cancels the timer and drops the lifecycle listener.
    void stop();
    // One cycle, not awaited.
    void tick();
    // One cycle: report when today's report is due and the count changed, else fetch the total when
    // the last one is 1740 s old or older. Does nothing while another cycle runs.
    QCoro::Task<void> cycle();
    // What the periodic timer does: a cycle when the window is in front.
    void onTimer();
    // Posts the local total; true when the service acknowledged it.
    QCoro::Task<bool> report();
    // Fetches the global total; true when the service gave one.
    QCoro::Task<bool> refresh();
    // Reads the id and state files, once per run.
    QCoro::Task<void> load();

    // The local day of `ms` (milliseconds since the epoch): zero-padded year, month and day joined by "-".
    static QString _day(qint64 ms);

    static constexpr std::chrono::seconds kPeriod {1800};
    static constexpr std::chrono::seconds kRefreshAge {1740};
    static constexpr std::chrono::seconds kDeadline {10};

    // Sets `total` as an answer would, telling the listeners, without saving (tests of its followers).
    void setTotalForTest(std::optional<qint64> total) { _setTotal(total); }
    // Stops, forgets every value, listener and source (tests).
    void resetForTest();

private:
    ScanTotal() = default;

    // One request to "/v1/scans": the reply's JSON object, or none with its log line.
    QCoro::Task<std::optional<nlohmann::ordered_json>> _call(QByteArray method, QByteArray body);
    QCoro::Task<void> _cycleBody();
    QCoro::Task<bool> _report(qint64 local);
    // The calendar's all-time count; none when no source is set or it failed.
    QCoro::Task<std::optional<qint64>> _calendar();
    QCoro::Task<void> _loadBody();
    // Reads the id file; true when a new id must be made, with `damaged` set for a file that is there
    // but not sound.
    bool _readId(const QString &folder, bool *damaged);
    void _makeId(const QString &folder, qint64 base);
    void _readState(const QString &folder);
    void _adopt(qint64 total);
    void _setTotal(std::optional<qint64> total);
    void _save();
    std::optional<QString> _carddata();
    QNetworkAccessManager *_network();
    qint64 _now() const;

    std::optional<qint64> _total;
    std::optional<qint64> _totalAt;
    std::optional<qint64> _acked;
    std::optional<QString> _reportedDay;
    std::optional<QString> _id;
    qint64 _base = 0;
    bool _canReport = false;
    bool _loaded = false;
    // Completes when a load in flight has read the files.
    std::optional<QFuture<void>> _loadWaiting;
    bool _busy = false;
    bool _inFront = true;
    // The last report the service did not acknowledge: its local day and total. The same total is
    // not posted again that day; a changed total or the next day posts again.
    std::optional<std::pair<QString, qint64>> _unacked;
    std::unique_ptr<QTimer> _timer;
    std::optional<int> _lifecycle;

    std::map<int, std::function<void(std::optional<qint64>)>> _listeners;
    int _nextListener = 1;

    CalendarTotal _calendarTotal;
    std::function<std::optional<QString>()> _dataFolder;
    Clock *_clock = nullptr;
    QPointer<QNetworkAccessManager> _client;
    QPointer<QNetworkAccessManager> _ownClient;
    std::chrono::milliseconds _deadline = kDeadline;
};

}  // namespace tandrel
