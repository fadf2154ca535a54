// Case recipes: a card in a registered layout with the camera's effects (slant, blur, noise, a
// foil-like glare band, look-alike glyphs in the code), rendered as a few still frames.
#pragma once

#include "tools/cardgen/layouts/layout.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tandrel::cardgen {

struct Recipe {
    QString layout;
    CardFields card;
    int width = 480;  // card width in pixels
    double slant = 0;  // degrees, clockwise
    double blur = 0;  // box-blur radius in pixels
    double noise = 0;  // standard deviation of the grey noise, in levels
    double glare = 0;  // strength 0..1 of a bright diagonal band across the card
    double glareAt = 0.5;  // where the band crosses, 0..1 of the card width
    QString lookalike;  // pairs "from to" applied to the code line: "0O" prints O for 0
    int rotate = 0;  // the whole card turned by 90, 180 or 270 degrees
    int cards = 1;  // cards side by side in the frame
    QString fill;  // "black" or "white": a bare frame of that colour, no card
    int frameWidth = 0;  // with `fill`: the frame size
    int frameHeight = 0;
    unsigned seed = 1;
    int frames = 4;
};

// The recipe of a case's recipe.json; none with `error` when the file is not a usable recipe.
std::optional<Recipe> parseRecipe(const nlohmann::json &json, QString *error);
// The code line as printed, with the look-alike glyphs swapped in.
QString printedCode(const Recipe &recipe);
// One camera frame (frame `index` of the still card; the noise differs a little between frames).
QImage renderFrame(const Recipe &recipe, int index);
// Writes frame_NN.png for every frame into `folder`; false with `error`.
bool writeFrames(const Recipe &recipe, const QString &folder, QString *error);

}  // namespace tandrel::cardgen
