// The clue progress of the card in view and the colour of its fill.
#pragma once

#include "app/readers/lines/read_evidence.h"

#include <QColor>

#include <vector>

namespace tandrel {

inline constexpr QRgb kScanViolet = 0xFF9184D9;
inline constexpr QRgb kScanGrey = 0xFF75798C;
inline constexpr QRgb kScanAmber = 0xFFE0A83E;
inline constexpr QRgb kScanGreen = 0xFF5BD08A;

// Committed chips count 2, lit ones 1, over twice the number of chips; 0 without chips.
double scanProgressFill(const std::vector<EvidenceClue> &clues, qint64 nowMs);
// Grey to amber up to 0.5, amber to green above (v clamped to 0..1).
QColor scanProgressColor(double value);
// The left edge of the sweep bar's bright segment at ticker value t across a width.
double sweepSegmentLeft(double width, double t);

}  // namespace tandrel
