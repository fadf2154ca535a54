// The process-wide judge of whether a GPU model set may be started now, and the small state file through
// which it remembers interrupted starts, refusals and native faults across runs.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace tandrel {

class Clock;

// The mark that a GPU set is starting or live in the process that wrote it.
struct GpuLive {
    qint64 pid = 0;
    QString phase;  // "start" or "live"
    qint64 at = 0;
    QString appBuild;
    // Linux hands process ids out again: a random id of the writing run tells a crashed earlier run
    // with our pid from ourselves. Files without it read as 0.
    qint64 run = 0;
    bool operator==(const GpuLive &) const = default;
};

struct GpuRefused {
    QString provider;
    QString os;
    QString reason;
    qint64 at = 0;
    bool operator==(const GpuRefused &) const = default;
};

struct GpuFault {
    QString phase;
    qint64 reason = 0;
    qint64 status = 0;
    QString desc;
    qint64 at = 0;
    bool operator==(const GpuFault &) const = default;
};

struct GpuState {
    QString appBuild;
    QString os;
    qint64 interrupted = 0;
    std::optional<GpuFault> fault;
    std::optional<GpuRefused> refused;
    std::optional<GpuLive> live;
    bool operator==(const GpuState &) const = default;
};

// The first three keep or build a GPU set; every later value keeps the reader on the CPU.
enum class GpuAction { start, reuse, pending, offRun, offInterrupted, offFault, skippedRefused, skippedVerdict };

struct GpuDecision {
    GpuAction action = GpuAction::start;
    QString reason;
    bool staysOnCpu() const { return action > GpuAction::pending; }
};

class GpuStateStore {
public:
    // Without a path the store loads nothing and saves nothing.
    explicit GpuStateStore(std::optional<QString> path = std::nullopt)
        : _path(std::move(path))
    {
    }

    std::optional<GpuState> load();
    // Writes the whole file atomically, creating the folder; failures are ignored.
    void save(const GpuState &state) const;

    const std::optional<QString> &path() const { return _path; }
    bool corrupt() const { return _corrupt; }

    static QByteArray encode(const GpuState &state);
    // The state a file's bytes hold; none when unusable.
    static std::optional<GpuState> decode(const QByteArray &bytes);

private:
    std::optional<QString> _path;
    bool _corrupt = false;
};

class GpuPolicy {
public:
    static constexpr qint64 refusalLifetimeMs = 604'800'000;
    static constexpr int latchCount = 3;

    GpuPolicy(GpuStateStore store, QString appBuild, QString os, qint64 pid, qint64 runId, Clock &clock);

    // Builds the process's policy over the state file in `folder` (none: in memory only). Removes the
    // start marker of the older scheme once per process.
    static std::unique_ptr<GpuPolicy> build(const std::optional<QString> &folder, Clock &clock);
    // The application-support folder of the state and verdict files; none when unknown.
    static std::optional<QString> supportFolder();
    // Version "+" build number, "unknown" without version information.
    static QString appBuildText();
    static QString osVersionText();
    static void resetLegacyMarkerForTest();

    // Reads and repairs the state once; later calls do nothing. Call before decide().
    void classify();
    bool classified() const { return _classified; }

    GpuDecision decide(bool reuse, bool pending, const QString &provider,
        const std::optional<QString> &verdict = std::nullopt, const QString &verdictReason = {});
    bool latched() const { return _state.interrupted >= latchCount; }

    void markStart();
    void markLive();
    void startFailed(const QString &provider, const QString &message);
    void startHung();
    void setLost();
    void backgrounded();
    void resumed(bool gpuUp);

    static bool isTransientFailure(const QString &text);
    static bool isDeterministicRefusal(const QString &text);
    // Whitespace runs folded to one blank.
    static QString folded(const QString &text);

    const GpuState &state() const { return _state; }
    const GpuStateStore &store() const { return _store; }
    bool failedThisRun() const { return _failedThisRun; }
    void setFailedThisRun() { _failedThisRun = true; }
    int setsBuilt() const { return _setsBuilt; }
    int setsAbandoned() const { return _setsAbandoned; }
    bool liveNow() const { return _liveNow; }

private:
    GpuState fresh() const;
    GpuLive mark(const QString &phase) const;
    void save() { _store.save(_state); }

    GpuStateStore _store;
    QString _appBuild;
    QString _os;
    qint64 _pid;
    qint64 _runId;
    Clock &_clock;
    GpuState _state;
    bool _classified = false;
    bool _failedThisRun = false;
    bool _firstStartSettled = false;
    int _setsBuilt = 0;
    int _setsAbandoned = 0;
    bool _liveNow = false;
};

}  // namespace tandrel
