// The device performance readings whose one-line summary goes into misread reports.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tandrel {

// Static state only. Nothing in this program takes readings yet, so the count stays 0 and the summary
// is empty; a reader fills these fields and the summary follows.
class PerfProbe final {
public:
    PerfProbe() = delete;

    // Seconds between readings while the camera runs.
    static constexpr int kEverySeconds = 10;

    // The device's name for the report; none: "unknown device".
    static inline std::optional<QString> deviceLabel;
    static inline int readings = 0;
    static inline int cpuSamples = 0;
    // Sum of the CPU samples, in cores.
    static inline double cpuSum = 0;
    // Highest thermal state seen: 0 nominal, 1 fair, 2 serious, 3 critical; others print "unknown".
    static inline int _peakThermal = 0;
    // Highest memory footprint seen, in bytes; negative: none.
    static inline qint64 _peakFootprint = -1;

    // Empty without readings; otherwise "<device>; readings <n>, every 10 s while the camera runs;
    // peak heat <state>, mean CPU <c.cc> cores, peak memory <m> MB".
    static QString summaryLine();
    // Back to no readings (tests only).
    static void resetForTest();
};

namespace perf_probe {

// "?" for a negative byte count, else the whole megabytes nearest to it and " MB".
QString _mb(qint64 bytes);

}  // namespace perf_probe

}  // namespace tandrel
