// Card tile geometry for a window width, shared by the binder grid, the group page and the card
// detail's printing tiles, and the money text of a group's card tile.
#pragma once

#include <QString>

namespace tandrel {

struct BinderTileMetrics {
    int columns = 4;
    // Logical pixels; the height is the width over 0.62.
    double tileWidth = 0;
    double tileHeight = 0;
    double gap = 10;
    // Physical pixels the tile pictures are decoded at (filled by the view side, which knows the
    // screen); 1..672.
    int decodePx = 1;
};

namespace binder_tiles {

inline constexpr double kTileAspect = 0.62;
inline constexpr double kTileGap = 10;

// The tile geometry for a window `windowWidth` logical pixels wide: never fewer than 4 columns,
// tiles never wider than 160 px less their share of the gaps; the decode size is left at 1.
BinderTileMetrics binderTileGeometry(double windowWidth);
// The logical width one column's picture is decoded for: the window width over the columns.
double binderTileDecodeWidth(double windowWidth, int columns);

// "$1,234.50": "-" before the "$" when negative, whole dollars grouped by "," every three digits, a
// point and two decimals.
QString groupTileMoney(double usd);

// The price-each text of a stack split for its badge: the amount without a leading "avg " and a
// trailing " EA", and whether it was an average.
struct EachBadgeText {
    QString price;
    bool average = false;
};
EachBadgeText eachBadgeText(const QString &eachText);

}  // namespace binder_tiles
}  // namespace tandrel
