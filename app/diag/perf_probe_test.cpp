// The performance summary of a misread report: empty without readings, every field's fallback.
#include "app/diag/perf_probe.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Sets PerfProbe's static fields directly and compares the text that summaryLine() and _mb() make
// of them. The fields outlive a test, so the tests that write them reset them before and after.
// Here samples and a footprint are filled in while `readings` stays 0, which shows that the
// reading count alone decides whether there is a line.
TEST(PerfProbe, NoReadingsGiveAnEmptySummary)
{
    PerfProbe::resetForTest();
    EXPECT_EQ(PerfProbe::summaryLine(), QString());
    // Samples without a reading counted still give nothing.
    PerfProbe::cpuSamples = 3;
    PerfProbe::cpuSum = 1.5;
    PerfProbe::_peakFootprint = 1 << 20;
    EXPECT_EQ(PerfProbe::summaryLine(), QString());
    PerfProbe::resetForTest();
}

TEST(PerfProbe, SummaryShowsEachFieldOrItsFallback)
{
    // The thermal states 9 and -1 lie on either side of the named range, and both print "unknown".
    // A footprint of 0 is a known value and prints "0 MB"; only a negative one prints "?".
    const struct {
        const char *what;
        std::optional<QString> label;
        int samples;
        double sum;
        int thermal;
        qint64 footprint;
        QString line;
    } cases[] = {
        {"every field", u"Desk PC"_s, 3, 2.5, 2, 300 * 1048576LL,
            u"Desk PC; readings 6, every 10 s while the camera runs; peak heat serious, mean CPU 0.83 cores, "
            u"peak memory 300 MB"_s},
        {"nothing known", std::nullopt, 0, 0, 9, -1,
            u"unknown device; readings 6, every 10 s while the camera runs; peak heat unknown, mean CPU ? cores, "
            u"peak memory ?"_s},
        {"a negative thermal state", u"Desk PC"_s, 1, 1, -1, 0,
            u"Desk PC; readings 6, every 10 s while the camera runs; peak heat unknown, mean CPU 1.00 cores, "
            u"peak memory 0 MB"_s},
    };
    for (const auto &c : cases) {
        PerfProbe::resetForTest();
        PerfProbe::deviceLabel = c.label;
        PerfProbe::readings = 6;
        PerfProbe::cpuSamples = c.samples;
        PerfProbe::cpuSum = c.sum;
        PerfProbe::_peakThermal = c.thermal;
        PerfProbe::_peakFootprint = c.footprint;
        EXPECT_EQ(PerfProbe::summaryLine(), c.line) << c.what;
    }
    PerfProbe::resetForTest();
}

TEST(PerfProbe, MegabytesRoundToTheNearestWhole)
{
    // The byte counts sit on both sides of each half: 524287 is just under half a megabyte and
    // gives 0, while 524288 is exactly half and rounds up to 1. The last case needs a 64-bit
    // count.
    const struct {
        qint64 bytes;
        QString text;
    } cases[] = {
        {-1, u"?"_s},
        {0, u"0 MB"_s},
        {524287, u"0 MB"_s},
        {524288, u"1 MB"_s},
        {1048576, u"1 MB"_s},
        {1572863, u"1 MB"_s},
        {1572864, u"2 MB"_s},
        {8LL * 1024 * 1048576, u"8192 MB"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(perf_probe::_mb(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tandrel
