/*
 * Pure arithmetic for the scan bars: clue states become a fill, a fill becomes a colour, and a
 * ticker value becomes a position.
 */
#include "app/scan_screen/controls/progress_bar.h"

#include <algorithm>

namespace tandrel {

double scanProgressFill(const std::vector<EvidenceClue> &clues, qint64 nowMs)
{
    if (clues.empty()) {
        return 0;
    }
    int sum = 0;
    for (const EvidenceClue &clue : clues) {
        // With four chips, one committed and two lit, the sum is 4 of 8, a fill of 0.5.
        sum += clue.committed ? 2 : (clue.isLit(nowMs) ? 1 : 0);
    }
    return double(sum) / (2.0 * double(clues.size()));
}

namespace {
QColor blend(QColor a, QColor b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
        float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}
}  // namespace

QColor scanProgressColor(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    if (v <= 0.5) {
        return blend(QColor::fromRgba(kScanGrey), QColor::fromRgba(kScanAmber), v / 0.5);
    }
    return blend(QColor::fromRgba(kScanAmber), QColor::fromRgba(kScanGreen), (v - 0.5) / 0.5);
}

double sweepSegmentLeft(double width, double t)
{
    // Starts wholly off the left edge and ends just past the right: for a width of 100 it runs
    // from -24 to 100.
    return -0.24 * width + (width + 0.24 * width) * t;
}

}  // namespace tandrel
