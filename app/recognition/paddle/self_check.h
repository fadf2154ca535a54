// Side-by-side comparison of an accelerator read and a CPU read of the check picture, its verdict, the
// check's cancel token and the verdict files.
#pragma once

#include "app/recognition/core/async.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace tandrel {

struct CheckLine {
    QString text;
    double confidence = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct CheckRun {
    std::vector<CheckLine> lines;
    std::vector<QString> recOnly;
    // Bucket width -> one entry per reference rectangle (absent when the bucket is narrower than its need).
    std::map<int, std::vector<std::optional<QString>>> buckets;
};

struct SelfCheckResult {
    QString verdict;
    QString reason;
    int cpuBoxes = 0;
    int accelBoxes = 0;
    int linesAgree = 0;
    int cpuLines = 0;
    int bucketsAgree = 0;
    int bucketsCompared = 0;
    qint64 cpuMs = 0;
    qint64 accelMs = 0;
    double minIoU = 1.0;
    double maxConfDelta = 0.0;
};

// The check's token, shared by both check readers: cancelled once the check is over or a turn ran out of
// time; abandoned when a turn outran its run cap (its buffers may still be written by the late run).
struct GpuCheckCancel {
    bool cancelled = false;
    std::optional<std::chrono::milliseconds> budget;
    std::chrono::milliseconds spent {0};
    std::optional<Completion<Done>> running;
    bool abandoned = false;

    // The budget less the time spent; none without a budget.
    std::optional<std::chrono::milliseconds> left() const
    {
        if (!budget) {
            return std::nullopt;
        }
        return *budget - spent;
    }
};

// Drops an accelerator set whose verdict is not "on".
class CheckDropped : public OcrError {
public:
    CheckDropped(QString verdict, QString reason)
        : OcrError(QStringLiteral("self-check %1: %2").arg(verdict, reason))
        , _verdict(std::move(verdict))
        , _reason(std::move(reason))
    {
    }
    const QString &verdict() const { return _verdict; }
    const QString &reason() const { return _reason; }

private:
    QString _verdict;
    QString _reason;
};

// One verdict file's record (for every accelerator kind).
struct CoreMlVerdict {
    QString key;
    QString verdict;
    QString reason;
    qint64 cpuMs = 0;
    qint64 coreMlMs = 0;
    QString config;
    QString partitions;
    qint64 at = 0;
    bool operator==(const CoreMlVerdict &) const = default;
};

// The verdict file of one accelerator kind in the support folder.
class VerdictStore {
public:
    explicit VerdictStore(QString path)
        : _path(std::move(path))
    {
    }
    // "coreml_verdict.json" for the kind "CoreML", "webgpu_verdict.json" for any other; none without a folder.
    static std::optional<VerdictStore> forKind(const std::optional<QString> &folder, const QString &kind);

    // The stored record when the file parses, carries this very key and a known verdict; else none.
    std::optional<CoreMlVerdict> load(const QString &key) const;
    // Written through "<path>.tmp" and a rename, creating the folder; failures are ignored.
    void save(const CoreMlVerdict &record) const;
    const QString &path() const { return _path; }

    static QByteArray encode(const CoreMlVerdict &record);
    static std::optional<CoreMlVerdict> decode(const QByteArray &bytes, const QString &key);

private:
    QString _path;
};

namespace self_check {

constexpr std::chrono::milliseconds checkBudget {60'000};
constexpr std::chrono::milliseconds checkWallCap {30'000};
constexpr std::chrono::milliseconds checkTurnCap {30'000};

// "<application build>|<runtime version>|os <operating system>|<model hash>"
QString verdictKey(const QString &appBuild, const QString &runtimeVersion, const QString &os, const QString &modelHash);
// A final verdict (present, not "error") is reused while its key stays; "error" is checked again.
bool verdictIsFinal(const std::optional<CoreMlVerdict> &record);
// The check's log line; `provider` "webgpu" names the accelerator time "webgpu", anything else "coreml".
QString checkLine(const SelfCheckResult &result, const QString &provider, const QString &config);

SelfCheckResult compareSelfCheck(
    const CheckRun &cpu, const CheckRun &accel, const QString &label, qint64 accelMs, qint64 cpuMs);
qint64 medianMs(std::vector<qint64> ms);

}  // namespace self_check
}  // namespace tandrel
