// Card layouts: where a game's title, code line, credit and year sit on the card, and the card data
// a set of rendered cards needs. One file per game under layouts/, each listed once in registry.cpp.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

class QPainter;

namespace tandrel::cardgen {

// What is printed on one card, as the recipe gives it.
struct CardFields {
    QString name;
    QString code;  // the code line as printed ("0123 R MKM • EN", "045/198")
    QString mark;  // a set mark printed beside the code (Pokémon), may be empty
    QString credit;  // artist line
    QString year;  // copyright year
    bool cjk = false;  // the title is in a CJK script
};

// Paints the card face (width x height, level, in colour) in a layout's places.
using PaintFace = std::function<void(QPainter &, double width, double height, const CardFields &, unsigned seed)>;
// Writes the card data the program needs for the layout's game into `folder`; false with `error`.
using WriteCardData = std::function<bool(const QString &folder, QString *error)>;

struct Layout {
    QString id;  // the recipe's "layout"
    QString game;  // game id
    PaintFace paint;
    WriteCardData writeData;  // may be empty when another layout of the game writes it
};

// The layout of that id; null when none.
const Layout *layoutFor(const QString &id);
// Every registered layout.
const std::vector<Layout> &layouts();

// Shared painting pieces of the layouts.
namespace face {
QFont font(const QString &family, double pixels, bool bold);
// A frame, a plate and an art box with a few shapes, so the detector has a real card to find.
void paintBase(QPainter &p, double w, double h, const QColor &frame, unsigned seed, double artTop, double artBottom);
}  // namespace face

// Game files written by the layouts (one function per game file).
Layout magicModernLayout();
Layout magicLegacyLayout();
Layout pokemonLayout();
Layout yugiohLayout();
Layout gundamLayout();
Layout fabLayout();
Layout dbzmastersLayout();
Layout fusionworldLayout();
Layout onePieceLayout();
Layout lorcanaLayout();
Layout riftboundLayout();

}  // namespace tandrel::cardgen
