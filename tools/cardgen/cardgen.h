// Synthetic card pictures with known text: a name line, a code line in each game's printed form and an
// artist line, at chosen sizes, slants and noise levels.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace tandrel::cardgen {

struct CardSpec {
    QString id;  // file stem
    QString game;  // game id
    QString name;  // name line as printed
    QString code;  // code line as printed
    QString artist;  // artist line as printed
    int width = 480;  // card width in pixels; the height follows the 63 x 88 card shape
    double slant = 0;  // degrees, clockwise
    double noise = 0;  // standard deviation of the grey noise, in levels
    bool cjkName = false;
    unsigned seed = 1;
};

// The card itself, level and in colour, without desk, slant or noise.
QImage renderFace(const CardSpec &spec);
// The picture of one card on a plain desk background (grey levels in an RGB image).
QImage renderCard(const CardSpec &spec);
// The standard set: every game at several sizes, slants and noise levels, plus CJK name lines.
std::vector<CardSpec> standardSet();
// The accelerator self-check's reference card: a plain Magic card, level and without noise.
CardSpec selfCheckCard();
// The self-check card as the JPEG that ships among the OCR assets; false on a write error.
bool writeSelfCheckCard(const QString &path, QString *error);
// Writes <id>.png and <id>.json (the card's settings and its expected lines) for every card; false on a write error.
bool writeSet(const QString &folder, const std::vector<CardSpec> &cards, QString *error);

}  // namespace tandrel::cardgen
