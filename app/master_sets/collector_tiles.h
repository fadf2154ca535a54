// What a cell of a set's grid and of the cell viewer stand for: its count and whether it is lit, its
// price text, and a card picture drawn in greys when the cell is not held.
#pragma once

#include "app/market/collector/collector_data.h"
#include "app/search/td_art.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tandrel::collector_tiles {

// The opacity a greyed picture keeps.
inline constexpr double kGreyOpacity = 0.38;

struct CellLight {
    qint64 count = 0;
    bool lit = false;
    friend bool operator==(const CellLight &, const CellLight &) = default;
};

// How much of a cell a tile standing for `unit` shows. By price: the copies of the unit's version (the
// loose copies too when that version holds unit 0), lit when there is one. Otherwise every copy of the
// cell, lit unless it is missing. A unit outside the cell counts nothing by price.
CellLight _cellLight(const CollectorCell &cell, const CellStatus &status, qsizetype unit, bool byPrice);

// "—" without a price, else "$" and the price with two decimals.
QString _money(std::optional<double> price);

// The picture in greys: each pixel's 0.2126 red + 0.7152 green + 0.0722 blue, its alpha × 0.38.
QImage greyed(const QImage &picture);
// `greyed` of the picture kept in QPixmapCache under `key` (`greyKey` for an art view's), so a
// picture is greyed once however often it is painted; an empty key keeps nothing.
QPixmap greyedPixmap(const QString &key, const QImage &picture);

// The name an art view's picture is greyed under: its "url@px" and the picture it holds now.
QString greyKey(const TdArt &art);

// Draws the picture fitted into `box` (cover: filling it and cut; contain: whole, centred), greyed
// under `key` when not lit. The caller clips.
void drawPicture(
    QPainter &painter, const QRectF &box, const QImage &picture, TdArt::Fit fit, bool lit, const QString &key);

// Has the art view draw its picture greyed (or in colour again with `greyedOn` off). Its loader and
// fallback views are left as they are. The art's fit is given again, as the view does not tell it.
void greyArt(TdArt *art, TdArt::Fit fit, bool greyedOn);

}  // namespace tandrel::collector_tiles
