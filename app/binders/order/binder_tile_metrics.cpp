/*
 * Works out tile sizes from a window width and turns amounts and price-each texts into what a tile
 * shows. The functions keep no state.
 */
#include "app/binders/order/binder_tile_metrics.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_tiles {

// At 1024 the margins leave 992: 992 / 220 gives 5 + 1 = 6 columns, 992 / 160 gives 7, and the
// larger wins. Tiles are (992 - 60) / 7 = 133.1 wide.
BinderTileMetrics binderTileGeometry(double windowWidth)
{
    BinderTileMetrics m;
    const double a = std::isfinite(windowWidth) ? windowWidth - 32 : 0;
    const int wide = std::max(3, static_cast<int>(std::ceil(a / 220))) + 1;
    m.columns = std::max(wide, static_cast<int>(std::ceil(a / 160)));
    // A window narrower than the margins gives empty tiles, never negative ones.
    m.tileWidth = std::max(0.0, (a - (m.columns - 1) * kTileGap) / m.columns);
    m.tileHeight = m.tileWidth / kTileAspect;
    m.gap = kTileGap;
    return m;
}

double binderTileDecodeWidth(double windowWidth, int columns)
{
    return columns > 0 ? windowWidth / columns : windowWidth;
}

QString groupTileMoney(double usd)
{
    if (!std::isfinite(usd))
        usd = 0;
    // Rounding to cents comes before the sign is chosen, so -0.001 shows as "$0.00".
    const qint64 cents = std::llround(std::fabs(usd) * 100);
    const bool negative = usd < 0 && cents > 0;
    QString whole = QString::number(cents / 100);
    // Runs from the right, so earlier commas don't shift later places: 1234,567, then 1,234,567.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, u',');
    const qint64 rest = cents % 100;
    return (negative ? u"-$"_s : u"$"_s) + whole + u'.' + (rest < 10 ? u"0"_s : QString()) + QString::number(rest);
}

EachBadgeText eachBadgeText(const QString &eachText)
{
    EachBadgeText out;
    out.price = eachText;
    if (out.price.startsWith(u"avg "_s)) {
        out.average = true;
        out.price.remove(0, 4);
    }
    if (out.price.endsWith(u" EA"_s))
        out.price.chop(3);
    return out;
}

}  // namespace tandrel::binder_tiles
