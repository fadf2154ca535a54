// The zone table of the ten games: where each game prints what identifies a card, and the small
// operations on it (zone lookups, zones in the frame, and the cleaning and joining of zone texts).
#pragma once

#include "app/readers/vision/frame_rect.h"
#include "app/recognition/core/ocr_types.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

enum class ZoneSlot { top, bottom };
enum class ZoneField { name, setIndex, rarityBadge, passcode, edition, copyright };

// One zone, its edges as fractions of the upright card (slightly outside 0..1 reaches past the card
// edge), with the margins added when it is cut.
struct CropZone {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double padAbove = 0;
    double padBelow = 0;
    double padSide = 0;
    std::vector<ZoneField> fields;
    bool splitMarkers = false;
    bool stamps = false;
    bool inBand = false;
    // The shape of the game's printed code; set, the zone's text keeps only the card held in front.
    bool (*codeShape)(const QString &) = nullptr;
    bool vocabularyName = false;

    bool holds(ZoneField field) const;
};

struct GameZones {
    std::optional<CropZone> top;
    CropZone bottom;
    ZoneSlot authSlot = ZoneSlot::bottom;
    ZoneSlot firstSlot = ZoneSlot::bottom;

    // The zone of a slot; none for a missing top zone.
    const CropZone *zone(ZoneSlot slot) const { return slot == ZoneSlot::top ? (top ? &*top : nullptr) : &bottom; }
    // The name slot: the first of top, bottom whose zone lists the name.
    std::optional<ZoneSlot> slotOf() const;
    const CropZone &authZone() const { return *zone(authSlot); }
    bool inBand(ZoneSlot slot) const;
};

namespace crop_zones {

// The ids of the games with zones, sorted.
QStringList games();
// The game's entry by its id as given; none for a game without one.
const GameZones *zonesOf(const QString &game);

// The lookups below lower-case the id first.
bool zoneReadOn(const QString &game);
bool zoneReadsName(const QString &game);
bool nameIsVocabulary(const QString &game);

// The padded zone placed in the card rectangle and held inside the frame.
FrameRect zoneInFrame(const CropZone &zone, const FrameRect &card);
// A box in card placed in the card rectangle, each edge clamped to 0..1: clipped, never shifted.
FrameRect heldInFrame(const FrameRect &card, const FrameRect &boxInCard);
// Whether the centre of a line found in a crop (pixels of a cropWidth x cropHeight crop cut at
// `band`) lies inside the zone, edges included; false for a value that is not a number.
bool centredInName(const CropZone &zone, const OcrRect &line, double cropWidth, double cropHeight,
    const FrameRect &band, const FrameRect &card);
// The text cut to the lines of the card held in front, when the zone tests code shapes.
RecognizedText cardInHandText(const CropZone &zone, const RecognizedText &text);
// The text the resolve step works on: the in-band zone's text, with the other zone's blocks added
// when they are authoritative, in band, or hold CJK characters.
RecognizedText zoneBandText(
    const GameZones &zones, const RecognizedText &bottom, const std::optional<RecognizedText> &top);
// A set code, a separator and a language marker glued to the next letter get a blank after the
// marker: "MH3 • ENJohn" becomes "MH3 • EN John".
QString splitGluedMarker(const QString &text);

}  // namespace crop_zones
}  // namespace tandrel
