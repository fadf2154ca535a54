// Per-game card frame layouts: where each printed field sits on the card, and the probes that tell
// which printed frame a card has from where its text boxes fall.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tandrel {

// Coordinates are fractions of the upright card: x from the left edge (0) to the right (1), y from
// the top (0) to the bottom (1). Values a little past 0..1 reach over a mis-cropped edge; probe
// bounds of -1 and 2 leave that side open.

struct FieldRegion {
    QString name;  // "name", "type", "pt", "collector", "artist" or "copyright"
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    // name[0.02,0.02,0.68,0.135]: shortest decimals with at least one digit after the point.
    QString toString() const;
    bool containsCentreOf(const QRectF &box) const;
};

// A positional test of one text box; its weight counts towards a frame when any box passes.
struct BoxProbe {
    double centreLeft = 0;
    double centreTop = 0;
    double centreRight = 0;
    double centreBottom = 0;
    double minLeft = -1;
    double maxLeft = 2;
    double minRight = -1;
    double maxRight = 2;
    double minWidth = 0;
    double maxWidth = 2;
    int weight = 0;

    // All bounds inclusive: the centre in the centre rectangle, the edges and width within theirs.
    bool hit(const QRectF &box) const;
};

struct CardFrame {
    QString id;  // "<game>.<frame name>"
    QString note;  // what the frame looks like
    int fromYear = 0;
    int toYear = 2099;
    QList<FieldRegion> regions;  // in lookup order
    QStringList bandFields;  // fields whose lines form the bottom band text
    QList<BoxProbe> probes;
    std::optional<int> year;
};

struct GameLayout {
    QString game;
    QStringList fieldNames;
    QList<CardFrame> frames;  // in recognition order
    QList<FieldRegion> regions;  // when no frame is recognised; the first that fits wins
    QStringList bandFields;  // when no frame is recognised
    QString nameField = QStringLiteral("name");
    QString collectorField = QStringLiteral("collector");

    // The first frame with this id; null when none has it.
    const CardFrame *frame(const QString &id) const;
};

struct FrameMatch {
    const CardFrame *frame = nullptr;  // into the constant layout table; null when none was recognised
};

// A box's label and the text read in it.
using LabelledLine = std::pair<std::optional<QString>, QString>;

namespace card_layouts {

// The 11 layouts in table order (mtg first, pokemonjp last).
const QList<GameLayout> &allLayouts();

// The layout of the lower-cased game id; null for an id without one.
const GameLayout *layoutFor(const QString &game);

// The frame whose probes score best, when it scores at least 3 and at least 1 above every other.
FrameMatch recogniseFrame(const GameLayout &layout, const QList<QRectF> &boxes);

// The first region that holds the box's centre.
std::optional<QString> fieldOf(const QList<FieldRegion> &regions, const QRectF &box);

// Relabels a box by its text: a misread "Illus" start is the artist, a Magic power/toughness on the
// right is pt, a copyright line that carries a number is the collector line.
std::optional<QString> refineField(
    const std::optional<QString> &label, const QString &text, const QRectF &box, const QString &game);

// Switches between the 1993 and 2003 Magic frames by what the lines say; other frames unchanged.
const CardFrame *refineFrame(const GameLayout &layout, const CardFrame *frame, const QList<LabelledLine> &lines);

// Gives each missing required label to the unlabelled box nearest the card edge near its region.
QList<std::optional<QString>> rescueLabels(const QList<FieldRegion> &regions, const QList<QRectF> &boxes,
    const QList<std::optional<QString>> &labels, const QStringList &required);

}  // namespace card_layouts
}  // namespace tandrel
