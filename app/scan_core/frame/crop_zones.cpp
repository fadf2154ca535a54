// The zone table and the zone text operations.
#include "app/scan_core/frame/crop_zones.h"

#include "app/model/profiles/game_profiles_gundam.h"
#include "app/recognition/core/ocr_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

using F = ZoneField;

// Edges are fractions of the card, and the pads are stored beside them instead of being added in.
// That lets centredInName test the bare zone while zoneInFrame cuts the padded one. Flags and the
// code shape keep their defaults here, and the table sets them afterwards.
CropZone zone(
    double l, double t, double r, double b, double above, double below, double side, std::vector<ZoneField> fields)
{
    CropZone z;
    z.left = l;
    z.top = t;
    z.right = r;
    z.bottom = b;
    z.padAbove = above;
    z.padBelow = below;
    z.padSide = side;
    z.fields = std::move(fields);
    return z;
}

// Built on the first call and only read after that, so the pointers zonesOf gives out stay valid
// while the program runs. The keys are lower case.
const QHash<QString, GameZones> &table()
{
    static const QHash<QString, GameZones> zones = [] {
        QHash<QString, GameZones> t;
        {
            CropZone bottom = zone(0.02, 0.835, 0.98, 0.985, 0.015, 0.045, 0.05, {F::setIndex, F::copyright});
            bottom.splitMarkers = true;
            bottom.stamps = true;
            t.insert(u"mtg"_s,
                GameZones {zone(0.02, 0.02, 0.98, 0.17, 0.065, 0.05, 0, {F::name}), bottom, ZoneSlot::bottom,
                    ZoneSlot::bottom});
        }
        {
            CropZone top = zone(0.02, 0, 0.98, 0.22, 0.02, 0.02, 0, {F::name});
            top.vocabularyName = true;
            t.insert(u"pokemon"_s,
                GameZones {top, zone(0, 0.8, 1, 1, 0.02, 0.02, 0, {F::setIndex}), ZoneSlot::bottom, ZoneSlot::bottom});
        }
        {
            CropZone top = zone(0.641709, 0.010714, 1.01297, 0.132143, 0.02, 0.02, 0, {F::setIndex, F::rarityBadge});
            top.codeShape = &game_profiles::isGundamCodeShape;
            t.insert(u"gundam"_s,
                GameZones {top, zone(0.05, 0.6, 0.95, 0.7955, 0.02, 0.02, 0, {F::name}), ZoneSlot::top, ZoneSlot::top});
        }
        {
            // The left edge lies 3 % of the card's width outside the card. That is allowed, since
            // zones are cut only at the frame's edge. inBand makes this zone's text count as band
            // text whichever slot has the authority.
            CropZone bottom = zone(-0.03, 0.87, 0.4, 1, 0.02, 0.04, 0, {F::passcode, F::edition});
            bottom.inBand = true;
            t.insert(u"yugioh"_s,
                GameZones {
                    zone(0.4, 0.66, 0.97, 0.8, 0.02, 0.02, 0, {F::setIndex}), bottom, ZoneSlot::top, ZoneSlot::bottom});
        }
        // For games read from one zone. Both slots name the bottom, so neither points at the top
        // zone that is absent.
        const auto one = [&t](const QString &game, CropZone bottom) {
            t.insert(game, GameZones {std::nullopt, std::move(bottom), ZoneSlot::bottom, ZoneSlot::bottom});
        };
        one(u"fab"_s, zone(0, 0.8, 0.85, 1, 0, 0, 0, {F::setIndex, F::copyright}));
        one(u"lorcana"_s, zone(-0.06, 0.8, 0.4, 1, 0.02, 0.02, 0, {F::setIndex}));
        one(u"onepiece"_s, zone(0.5, 0.8, 0.99, 0.99, 0, 0, 0, {F::setIndex}));
        one(u"dbzmasters"_s, zone(0.6, 0.8, 1, 1, 0, 0, 0, {F::setIndex}));
        one(u"fusionworld"_s, zone(0.45, 0.76, 1, 0.98, 0, 0, 0, {F::setIndex}));
        one(u"riftbound"_s, zone(0, 0.8, 0.4, 1, 0, 0, 0, {F::setIndex}));
        return t;
    }();
    return zones;
}

double centreY(const OcrRect &r)
{
    return (r.top + r.bottom) / 2;
}

}  // namespace

bool CropZone::holds(ZoneField field) const
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// The top zone is asked first and would win if both held a name.
std::optional<ZoneSlot> GameZones::slotOf() const
{
    if (top && top->holds(ZoneField::name))
        return ZoneSlot::top;
    if (bottom.holds(ZoneField::name))
        return ZoneSlot::bottom;
    return std::nullopt;
}

// The authoritative slot counts as in band without a look at its zone; the other slot needs a zone
// with the flag set.
bool GameZones::inBand(ZoneSlot slot) const
{
    if (slot == authSlot)
        return true;
    const CropZone *z = zone(slot);
    return z && z->inBand;
}

namespace crop_zones {

QStringList games()
{
    QStringList ids = table().keys();
    // A QHash gives its keys in no fixed order; sorting makes the list the same on each run.
    ids.sort();
    return ids;
}

// Matches the id exactly as given, so callers with mixed case must lower it first, as zoneReadOn
// does. An unknown game gives null.
const GameZones *zonesOf(const QString &game)
{
    const auto &t = table();
    const auto it = t.constFind(game);
    return it == t.constEnd() ? nullptr : &*it;
}

bool zoneReadOn(const QString &game)
{
    return zonesOf(game.toLower()) != nullptr;
}

bool zoneReadsName(const QString &game)
{
    const GameZones *g = zonesOf(game.toLower());
    if (!g)
        return false;
    if (g->top && g->top->holds(ZoneField::name))
        return true;
    return g->bottom.holds(ZoneField::name);
}

bool nameIsVocabulary(const QString &game)
{
    const GameZones *g = zonesOf(game.toLower());
    if (!g)
        return false;
    const auto slot = g->slotOf();
    // slotOf names a slot only when its zone exists, so the zone pointer needs no test of its own.
    return slot && g->zone(*slot)->vocabularyName;
}

// The side pad counts twice in the width because the left edge has already moved out by one pad.
// Magic's bottom zone starts at 0.02 - 0.05 = -0.03 and is 0.96 + 0.10 = 1.06 wide.
FrameRect zoneInFrame(const CropZone &z, const FrameRect &card)
{
    return heldInFrame(card,
        FrameRect {z.left - z.padSide, z.top - z.padAbove, z.right - z.left + 2 * z.padSide,
            z.bottom - z.top + z.padAbove + z.padBelow});
}

FrameRect heldInFrame(const FrameRect &c, const FrameRect &b)
{
    const double x0 = c.left + b.left * c.width;
    const double y0 = c.top + b.top * c.height;
    // The far edges are measured from the unclamped start, so a box that begins outside the frame
    // loses just the part outside. With x0 = -0.1 and a width of 0.5, the right edge is 0.4 and
    // the width left is 0.4. A box wholly outside ends up with no size.
    const double x1 = std::clamp(x0 + b.width * c.width, 0.0, 1.0);
    const double y1 = std::clamp(y0 + b.height * c.height, 0.0, 1.0);
    const double cx0 = std::clamp(x0, 0.0, 1.0);
    const double cy0 = std::clamp(y0, 0.0, 1.0);
    return FrameRect {cx0, cy0, x1 - cx0, y1 - cy0};
}

// Takes the centre of the text box from crop pixels (cw by ch) through the crop's rectangle k into
// the frame, then into fractions of the card c. The result is tested against the zone without its
// pads.
bool centredInName(const CropZone &z, const OcrRect &r, double cw, double ch, const FrameRect &k, const FrameRect &c)
{
    const double cx = (k.left + (r.left + r.right) / 2 / cw * k.width - c.left) / c.width;
    const double cy = (k.top + centreY(r) / ch * k.height - c.top) / c.height;
    // Comparisons with a value that is not a number are false.
    return z.left <= cx && cx <= z.right && z.top <= cy && cy <= z.bottom;
}

// Flattens the blocks into lines, lets keepCardInHandCode choose among them by height and code
// shape, and rebuilds the blocks from the lines kept. A zone without a code shape has its text
// returned unchanged.
RecognizedText cardInHandText(const CropZone &z, const RecognizedText &text)
{
    if (!z.codeShape)
        return text;
    struct Item {
        std::size_t block;
        std::size_t line;
        const TextLine *text;
    };
    QList<Item> items;
    for (std::size_t b = 0; b < text.blocks.size(); ++b)
        for (std::size_t l = 0; l < text.blocks[b].lines.size(); ++l)
            items.append(Item {b, l, &text.blocks[b].lines[l]});
    auto isCode = z.codeShape;
    const QList<Item> kept = game_profiles::keepCardInHandCode(
        items, [](const Item &i) { return centreY(i.text->rect); },
        [isCode](const Item &i) { return isCode(i.text->text); }, [](const Item &i) { return i.text->rect.top; });
    // Nothing was dropped, so the original goes back with its own text, not one joined anew.
    if (kept.size() == items.size())
        return text;
    RecognizedText out;
    QStringList texts;
    for (std::size_t b = 0; b < text.blocks.size(); ++b) {
        TextBlock block;
        QStringList lines;
        for (const Item &i : kept) {
            if (i.block != b)
                continue;
            block.lines.push_back(*i.text);
            lines.append(i.text->text);
        }
        // A block that lost all its lines is left out, so it adds no blank line to the joined
        // text.
        if (block.lines.empty())
            continue;
        block.text = lines.join(u'\n');
        block.rect = text.blocks[b].rect;
        block.corners = text.blocks[b].corners;
        texts.append(block.text);
        out.blocks.push_back(std::move(block));
    }
    out.text = texts.join(u'\n');
    return out;
}

// Takes the first entry in band as the base, bottom before top, and appends blocks of the other:
// all of them when that slot is in band too, otherwise only those with CJK text. With no entry in
// band, the bottom text is returned as it came in, without the code filter.
RecognizedText zoneBandText(const GameZones &g, const RecognizedText &bottom, const std::optional<RecognizedText> &top)
{
    struct Entry {
        ZoneSlot slot;
        RecognizedText text;
    };
    std::vector<Entry> entries;
    entries.push_back(Entry {ZoneSlot::bottom, cardInHandText(g.bottom, bottom)});
    if (top && g.top)
        entries.push_back(Entry {ZoneSlot::top, cardInHandText(*g.top, *top)});
    std::optional<std::size_t> band;
    for (std::size_t i = 0; i < entries.size() && !band; ++i)
        if (g.inBand(entries[i].slot))
            band = i;
    if (!band)
        return bottom;
    // These pointers reach into entries, which must not grow from here on.
    std::vector<const TextBlock *> extra;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == *band)
            continue;
        const Entry &e = entries[i];
        const bool whole = e.slot == g.authSlot || (g.zone(e.slot) && g.zone(e.slot)->inBand);
        for (const TextBlock &block : e.text.blocks)
            if (whole || ocr_text::hasCjk(block.text))
                extra.push_back(&block);
    }
    const RecognizedText &bandText = entries[*band].text;
    if (extra.empty())
        return bandText;
    RecognizedText out = bandText;
    QStringList texts {bandText.text};
    for (const TextBlock *block : extra) {
        texts.append(block->text);
        out.blocks.push_back(*block);
    }
    out.text = texts.join(u'\n');
    return out;
}

// Puts a space after a language code that has run into the next word: "ABC•ENXyz" becomes "ABC•EN
// Xyz". "ABC•EN 12" stays as it is, because no letter follows the code, and so does
// "ABCDEF•ENXyz", because the run before the marker is longer than five characters.
QString splitGluedMarker(const QString &text)
{
    static const QRegularExpression glued(
        u"(?<![A-Z0-9])([A-Z0-9]{2,5})(\\s*[•·★*]\\s*)(EN|SP|FR|DE|IT|PT|JP|KO|KR|RU|PH|CS|CT)(?=[A-Za-z])"_s);
    QString out = text;
    out.replace(glued, u"\\1\\2\\3 "_s);
    return out;
}

}  // namespace crop_zones
}  // namespace tandrel
