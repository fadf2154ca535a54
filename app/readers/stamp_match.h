// Printing stamps: the parsed stamp templates, the verdicts of a stamp match, and the interface
// through which stamp matching asks a frame for stamp windows.
#pragma once

#include "app/readers/whole_card.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

enum class StampVerdict { yes, no, unsure };
enum class StampCall { yes, no, unsure, pending };

struct StampData {
    QString source;
    // None until the template reader is built: no templates are known.
    static std::optional<StampData> parse(const QString &) { return std::nullopt; }
};

// What counts as gold in a stamp region.
struct StampGold {
    double hueLow = 30;
    double hueHigh = 65;
    double saturationMin = 0.2;
    double valueMin = 0.5;
};

// A frame's stamp windows, as stamp matching asks for them.
class StampSource {
public:
    virtual ~StampSource() = default;
    // The window (card pixels left, top, right, bottom of a 672 x 936 card) cut raw from the frame.
    virtual std::optional<std::pair<ZoneGeom, QByteArray>> cut(const QString &name, int left, int top, int right,
                                                               int bottom) = 0;
    // The share of gold among the points (card fractions) that fall inside the frame; none when none does
    // or the frame has no chroma.
    virtual std::optional<double> goldShare(const std::vector<std::pair<double, double>> &points,
                                            const StampGold &gold) = 0;
};

namespace stamp_match {
inline bool stampMatchOn() { return true; }
// "stamp cut: <name> <w>x<h> from <W>x<H> <ms> ms", the milliseconds with one decimal.
QString stampCutLine(const QString &name, const ZoneGeom &geom, qint64 elapsedUs);
}  // namespace stamp_match

}  // namespace tandrel
