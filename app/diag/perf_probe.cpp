// The device performance readings whose one-line summary goes into misread reports.
#include "app/diag/perf_probe.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Builds the one-line performance text from PerfProbe's static fields. summaryLine() returns an
// empty string until `readings` is above 0; after that it joins the stored values and puts a
// fallback text where one is missing. thermalName() and _mb() word the heat and memory values, and
// resetForTest() clears the state that tests would otherwise pass on to each other.
QString thermalName(int state)
{
    switch (state) {
    case 0:
        return u"nominal"_s;
    case 1:
        return u"fair"_s;
    case 2:
        return u"serious"_s;
    case 3:
        return u"critical"_s;
    default:
        return u"unknown"_s;
    }
}

}  // namespace

QString perf_probe::_mb(qint64 bytes)
{
    if (bytes < 0) {
        return u"?"_s;
    }
    return QString::number(std::llround(static_cast<double>(bytes) / 1048576.0)) + u" MB"_s;
}

QString PerfProbe::summaryLine()
{
    if (readings <= 0) {
        return {};
    }
    // The check keeps a count of 0 out of the division; a sum of 2.5 over 3 samples prints as
    // 0.83.
    const QString cpu = cpuSamples > 0 ? QString::number(cpuSum / cpuSamples, 'f', 2) : u"?"_s;
    return deviceLabel.value_or(u"unknown device"_s) + u"; readings "_s + QString::number(readings) + u", every "_s
        + QString::number(kEverySeconds) + u" s while the camera runs; peak heat "_s + thermalName(_peakThermal)
        + u", mean CPU "_s + cpu + u" cores, peak memory "_s + perf_probe::_mb(_peakFootprint);
}

void PerfProbe::resetForTest()
{
    deviceLabel.reset();
    readings = 0;
    cpuSamples = 0;
    cpuSum = 0;
    _peakThermal = 0;
    // Not 0, which _mb() would print as a known "0 MB".
    _peakFootprint = -1;
}

}  // namespace tandrel
