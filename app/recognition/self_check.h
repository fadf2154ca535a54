// Side-by-side comparison of an accelerator read and a CPU read of the check picture, and its verdict.
#pragma once

#include <QString>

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

namespace self_check {

SelfCheckResult compareSelfCheck(const CheckRun &cpu, const CheckRun &accel, const QString &label, qint64 accelMs,
                                 qint64 cpuMs);
qint64 medianMs(std::vector<qint64> ms);

}  // namespace self_check
}  // namespace tandrel
