// The frame layout table of every game, and frame recognition and field labelling over it.
#include "app/model/layouts/card_layouts.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// ---------------------------------------------------------------- building blocks

constexpr double kCardWidthMm = 63.0;
// Dividing by these two sizes turns millimetres into card fractions, the unit of every region and
// probe in the table. x and y therefore have different scales: 1 mm is about 0.016 across and
// 0.011 down.
constexpr double kCardHeightMm = 88.0;

// A printed line or an area on the card, in millimetres from the card's top-left corner.
struct Mm {
    // The first pair is the upper-left corner and the second the lower-right, with y growing
    // downwards. Keep x0 below x1, because probeOn derives its width limits from the difference
    // and a reversed line would match no box.
    double x0, y0, x1, y1;
};

// How far a box may stray from where a design prints its line and still count as that line: a
// little vertically (lines of a band sit a couple of millimetres apart), more along the line.
constexpr double kProbeEdgeSlackMm = 2.5;
// Some designs print lines with nearly the same centre height, so this slack alone does not tell
// them apart; the edge limits have to do it there.
constexpr double kProbeCentreSlackYMm = 1.0;
// A floor for short lines: a quarter of the width falls below 2 mm once the line is narrower than
// 8 mm.
constexpr double kProbeCentreSlackXMinMm = 2.0;
constexpr double kProbeMinWidthShare = 0.5;
constexpr double kProbeMaxWidthShare = 1.5;

// Takes pokemon's kModernNumber {3.5, 84.4, 24, 85.9} to a 20.5 mm wide line centred at (13.75,
// 85.15). The box centre may lie at x 8.6 to 18.9 and y 84.15 to 86.15, the left edge at 1 to 6,
// the right edge at 21.5 to 26.5, and the width may be 10.25 to 30.75 mm. From 10 mm of width
// upwards the edge limits already imply the horizontal centre and width limits; below that the
// latter become the tighter ones.
BoxProbe probeOn(const Mm &line, int weight)
{
    const double w = line.x1 - line.x0;
    const double cx = (line.x0 + line.x1) / 2;
    const double cy = (line.y0 + line.y1) / 2;
    // The allowed drift along the line grows with its length, since a longer printed text shifts
    // its centre more when part of it goes unread.
    const double slackX = std::max(kProbeCentreSlackXMinMm, w / 4);
    return BoxProbe {(cx - slackX) / kCardWidthMm, (cy - kProbeCentreSlackYMm) / kCardHeightMm,
        (cx + slackX) / kCardWidthMm, (cy + kProbeCentreSlackYMm) / kCardHeightMm,
        (line.x0 - kProbeEdgeSlackMm) / kCardWidthMm, (line.x0 + kProbeEdgeSlackMm) / kCardWidthMm,
        (line.x1 - kProbeEdgeSlackMm) / kCardWidthMm, (line.x1 + kProbeEdgeSlackMm) / kCardWidthMm,
        w * kProbeMinWidthShare / kCardWidthMm, w * kProbeMaxWidthShare / kCardWidthMm, weight};
}

// The result may reach past 1: an area ending at kPastBottomMm gets a bottom of 91.5 / 88, about
// 1.04, so a box hanging below the cropped edge still has its centre inside.
FieldRegion regionMm(const QString &name, const Mm &area)
{
    return FieldRegion {
        name, area.x0 / kCardWidthMm, area.y0 / kCardHeightMm, area.x1 / kCardWidthMm, area.y1 / kCardHeightMm};
}

// A region in card fractions, as the Magic rows are measured.
FieldRegion region(const QString &name, double l, double t, double r, double b)
{
    return FieldRegion {name, l, t, r, b};
}

// Arguments are card fractions in the order centre box, left edge range, right edge range, width
// range, weight. An edge range that starts at -1 or ends at 2 leaves that side open in practice,
// since such a box would lie a whole card width outside; a maximum width of 2 does the same for
// the width.
BoxProbe probe(double cl, double ct, double cr, double cb, double minL, double maxL, double minR, double maxR,
    double minW, double maxW, int weight)
{
    return BoxProbe {cl, ct, cr, cb, minL, maxL, minR, maxR, minW, maxW, weight};
}

// These lists and the FieldRegion constants further down are built when the program starts, not at
// compile time. The layout functions copy them, so the table must first be asked for after this
// file's statics are ready, not from another file's static initialiser.
const QStringList kBandC {u"collector"_s};
const QStringList kBandCR {u"collector"_s, u"copyright"_s};
const QStringList kBandCAR {u"collector"_s, u"artist"_s, u"copyright"_s};

// Below the card: bottom-band regions reach past a mis-cropped bottom edge.
constexpr double kPastBottomMm = 91.5;

// ---------------------------------------------------------------- Magic

GameLayout magicLayout()
{
    // Magic is filled in by hand instead of through layout(), because its field names are name and
    // artist rather than name and collector and its areas are already card fractions.
    GameLayout g;
    g.game = u"mtg"_s;
    g.fieldNames = {u"name"_s, u"artist"_s};
    // Order matters, since fieldOf takes the first region that fits. A power/toughness box centred
    // at (0.87, 0.9) lies in both the pt and the collector region and is labelled pt only because
    // pt is listed first.
    g.regions = {region(u"name"_s, 0.02, 0, 0.7, 0.15), region(u"pt"_s, 0.74, 0.865, 1, 0.935),
        region(u"collector"_s, 0, 0.835, 1, 1.04)};
    g.bandFields = kBandCAR;
    CardFrame f2015 {u"mtg.2015"_s,
        u"collector block bottom-left (number line, set+lang+artist line), copyright alone bottom-right"_s, 2014, 2099,
        {region(u"name"_s, 0.02, 0.02, 0.68, 0.135), region(u"type"_s, 0.02, 0.545, 0.98, 0.625),
            region(u"pt"_s, 0.72, 0.865, 1, 0.93), region(u"collector"_s, 0, 0.835, 0.56, 1.04),
            region(u"copyright"_s, 0.56, 0.86, 1, 1.04)},
        kBandC,
        {probe(0.04, 0.895, 0.34, 1.03, -1, 0.13, -1, 2, 0, 0.5, 2),
            probe(0.5, 0.895, 1, 1.03, 0.5, 0.68, 0.85, 2, 0, 2, 3),
            probe(0, 0.935, 0.6, 0.99, -1, 0.16, 0.56, 0.75, 0, 2, -3),
            probe(0.3, 0.88, 0.7, 0.97, 0.18, 0.42, 0.58, 0.85, 0, 2, -2)},
        2014};
    // The lower line scores 3 and the artist line above it 1. Take a card with two lines from 0.05
    // to 0.6 across, centred at heights 0.92 and 0.96: this frame gets 3 + 1 = 4, while mtg.1993
    // gets 3 - 2 = 1, so the second line decides between them.
    CardFrame f2003 {u"mtg.2003"_s,
        u"artist line then copyright + N/TOTAL line, both left-aligned at the bottom; no set code printed"_s, 2003,
        2014,
        {region(u"name"_s, 0.02, 0.02, 0.68, 0.14), region(u"type"_s, 0.02, 0.55, 0.98, 0.65),
            region(u"pt"_s, 0.72, 0.865, 1, 0.95), region(u"artist"_s, 0, 0.835, 0.72, 0.94),
            region(u"collector"_s, 0, 0.94, 0.75, 1.04)},
        kBandCAR,
        {probe(0, 0.945, 0.6, 0.99, -1, 0.16, 0.45, 0.72, 0, 2, 3),
            probe(0, 0.895, 0.6, 0.945, -1, 0.2, -1, 0.72, 0, 2, 1),
            probe(0.5, 0.895, 1, 1.03, 0.5, 0.68, 0.85, 2, 0, 2, -3),
            probe(0.3, 0.88, 0.7, 0.97, 0.18, 0.42, 0.58, 0.85, 0, 2, -2)},
        std::nullopt};
    // The only positive probe is worth exactly the 3 points recogniseFrame asks for, so one hit on
    // either negative probe rules the frame out. The pt region overlaps the artist region between
    // 0.74 and 0.85 across and must stay ahead of it.
    CardFrame f1997 {u"mtg.1997"_s,
        u"old frame, centred artist and copyright + number lines (also the retro frame in modern sets)"_s, 1997, 2003,
        {region(u"name"_s, 0.02, 0.02, 0.68, 0.14), region(u"type"_s, 0.02, 0.53, 0.98, 0.63),
            region(u"pt"_s, 0.74, 0.865, 1, 0.96), region(u"artist"_s, 0.15, 0.84, 0.85, 0.92),
            region(u"collector"_s, 0.15, 0.92, 0.85, 1.04)},
        kBandCAR,
        {probe(0.3, 0.88, 0.7, 0.97, 0.15, 0.42, 0.58, 0.85, 0, 2, 3),
            probe(0.5, 0.895, 1, 1.03, 0.5, 0.68, 0.85, 2, 0, 2, -3),
            probe(0, 0.93, 0.6, 0.99, -1, 0.16, 0.45, 0.72, 0, 2, -2)},
        std::nullopt};
    CardFrame f1993 {u"mtg.1993"_s,
        u"original frame, left-aligned artist and copyright lines high in the bottom border, no collector number"_s,
        1993, 1997,
        {region(u"name"_s, 0.02, 0, 0.68, 0.14), region(u"type"_s, 0.02, 0.53, 0.98, 0.62),
            region(u"pt"_s, 0.74, 0.87, 1, 0.97), region(u"artist"_s, 0, 0.835, 0.72, 0.925),
            region(u"copyright"_s, 0, 0.925, 0.75, 1.04)},
        kBandCAR,
        {probe(0, 0.885, 0.6, 0.945, -1, 0.16, 0.25, 0.7, 0, 2, 3),
            probe(0, 0.945, 0.6, 0.99, -1, 0.16, 0.45, 0.72, 0, 2, -2),
            probe(0.5, 0.895, 1, 1.03, 0.5, 0.68, 0.85, 2, 0, 2, -3),
            probe(0.3, 0.88, 0.7, 0.97, 0.18, 0.42, 0.58, 0.85, 0, 2, -2)},
        std::nullopt};
    g.frames = {f2015, f2003, f1997, f1993};
    return g;
}

// Shortens the rows of the other games: the optional last member of CardFrame stays empty, and the
// region and probe lists are taken by value so that temporaries can be moved in.
CardFrame frame(const QString &id, const QString &note, int from, int to, QList<FieldRegion> regions,
    const QStringList &band, QList<BoxProbe> probes)
{
    return CardFrame {id, note, from, to, std::move(regions), band, std::move(probes), std::nullopt};
}

// Sets name and collector as the field names of every game built through it. The fallback regions
// belong to the game as a whole, not to one frame, so they are drawn wider than the frames' own or
// cover several of them.
GameLayout layout(const QString &game, QList<FieldRegion> fallback, const QStringList &band, QList<CardFrame> frames)
{
    GameLayout g;
    g.game = game;
    g.fieldNames = {u"name"_s, u"collector"_s};
    g.regions = std::move(fallback);
    g.bandFields = band;
    g.frames = std::move(frames);
    return g;
}

// ---------------------------------------------------------------- Pokémon (English)
// Where the printed lines sit, in millimetres on the 63 × 88 mm card.
namespace pkm {
constexpr Mm kModernNumber {3.5, 84.4, 24, 85.9};  // regulation mark, set, number: the lowest left line
constexpr Mm kModernCopyright {32, 84.6, 60, 86.0};  // bottom right
// At 9 mm this line is short enough for the width and centre limits to matter: the edges alone
// would allow widths of 4 to 14 mm, the width share narrows that to 4.5 to 13.5, and the centre
// may drift 2.25 mm sideways.
constexpr Mm kClassicNumber {50, 83.2, 59, 84.6};  // number/total at the bottom right
constexpr Mm kClassicCopyright {21, 83.2, 44, 84.6};  // centred between illustrator and number
}  // namespace pkm

GameLayout pokemonLayout()
{
    using namespace pkm;
    const FieldRegion name = regionMm(u"name"_s, {2, 1.5, 44, 9.5});
    return layout(u"pokemon"_s,
        {regionMm(u"name"_s, {2, 0, 44, 10}), regionMm(u"collector"_s, {0, 80, 63, kPastBottomMm})}, kBandCAR,
        {frame(u"pokemon.left"_s,
             u"illustrator above the set and number line at the bottom left, copyright bottom right"_s, 2017, 2099,
             {name, regionMm(u"collector"_s, {0, 80.5, 34, kPastBottomMm}),
                 regionMm(u"copyright"_s, {34, 80.5, 63, kPastBottomMm})},
             kBandCAR,
             {probeOn(kModernNumber, 3), probeOn(kModernCopyright, 1), probeOn(kClassicNumber, -3),
                 probeOn(kClassicCopyright, -1)}),
            frame(u"pokemon.right"_s, u"one bottom line: illustrator left, copyright centred, number/total right"_s,
                1999, 2016,
                {name, regionMm(u"collector"_s, {46, 80.5, 63, kPastBottomMm}),
                    regionMm(u"artist"_s, {0, 80.5, 21, kPastBottomMm}),
                    regionMm(u"copyright"_s, {21, 80.5, 46, kPastBottomMm})},
                kBandCAR, {probeOn(kClassicNumber, 3), probeOn(kClassicCopyright, 1), probeOn(kModernNumber, -2)})});
}

// ---------------------------------------------------------------- Gundam
namespace gd {
constexpr Mm kUnitName {10, 50, 53, 54.5};  // name bar under the art
constexpr Mm kUnitStats {44, 79, 60, 83};  // AP and HP at the bottom right
// Its centre is at 58.75 mm against 52.25 for a unit's name. With 1 mm of slack each way, one box
// cannot satisfy both probes.
constexpr Mm kPilotName {10, 56.5, 53, 61};  // pilot name bar, lower than a unit's
constexpr Mm kPilotBoost {47, 47, 60, 51};  // the AP/HP boost beside the art
constexpr Mm kCommandName {12, 4, 52, 8.5};  // commands carry their name at the top
constexpr Mm kCommandPilot {8, 46, 40, 49.5};  // the [Pilot] line of a command
constexpr Mm kBaseName {10, 43, 53, 47.5};  // bases: name bar above the middle
constexpr Mm kResourceLabel {20, 77, 43, 80.5};  // the single word on a resource
// Shared by every Gundam frame and the fallback, because the card number is looked for in the full
// width of the bottom whatever the card type.
const FieldRegion kCollector = regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm});
}  // namespace gd

GameLayout gundamLayout()
{
    using namespace gd;
    // The fallback name area, 40 to 66 mm, takes in the name bars of units, pilots and bases, but
    // not a command's name at the top or a resource's label near the bottom; those need their
    // frame to be recognised. A penalty of 2 outweighs the supporting probe: a pilot with name and
    // boost found but also unit stats ends at 3 + 1 - 2 = 2, under the minimum.
    return layout(u"gundam"_s, {regionMm(u"name"_s, {4, 40, 59, 66}), kCollector}, kBandC,
        {frame(u"gundam.unit"_s, u"name bar under the art, AP/HP bottom right, card number bottom left"_s, 2025, 2099,
             {regionMm(u"name"_s, {6, 48, 57, 56}), kCollector}, kBandC,
             {probeOn(kUnitName, 3), probeOn(kUnitStats, 1)}),
            frame(u"gundam.pilot"_s, u"pilot name bar low in the card, AP/HP boost beside the art"_s, 2025, 2099,
                {regionMm(u"name"_s, {6, 54.5, 57, 63}), kCollector}, kBandC,
                {probeOn(kPilotName, 3), probeOn(kPilotBoost, 1), probeOn(kUnitStats, -2)}),
            frame(u"gundam.command"_s, u"name at the top under the cost, [Pilot] line above the text"_s, 2025, 2099,
                {regionMm(u"name"_s, {8, 2, 55, 10.5}), kCollector}, kBandC,
                {probeOn(kCommandName, 3), probeOn(kCommandPilot, 1), probeOn(kUnitName, -2)}),
            frame(u"gundam.base"_s, u"name bar above the middle of the card, text below"_s, 2025, 2099,
                {regionMm(u"name"_s, {6, 41, 57, 49.5}), kCollector}, kBandC,
                {probeOn(kBaseName, 3), probeOn(kUnitName, -2)}),
            frame(u"gundam.resource"_s, u"full art with one centred label near the bottom"_s, 2025, 2099,
                {regionMm(u"name"_s, {16, 75, 47, 82.5}), kCollector}, kBandC, {probeOn(kResourceLabel, 3)})});
}

// ---------------------------------------------------------------- Lorcana
namespace lor {
constexpr Mm kName {6, 50, 44, 54};  // character name, left in the banner
constexpr Mm kVersion {6, 54.5, 40, 57.5};  // the character's version title under the name
constexpr Mm kCharType {6, 59, 44, 61.5};  // classifications
constexpr Mm kStats {48, 52, 60, 58};  // strength and willpower on the right
constexpr Mm kActionName {10, 49.5, 53, 53.5};  // action name, centred
// Its centre height, 55.75 mm, is only 0.25 mm from that of kVersion, so the vertical limits
// cannot separate the two. The left edge does: 19.5 to 24.5 mm here, 3.5 to 8.5 mm there.
constexpr Mm kActionType {22, 54.5, 41, 57};  // "Action" centred under it
// The artist area ends at 85.2 mm, where kCollector begins. Region edges are inclusive, so a box
// centred exactly on that line goes to whichever is listed first, which is the artist in both
// Lorcana frames.
const FieldRegion kArtist = regionMm(u"artist"_s, {0, 82.8, 34, 85.2});
const FieldRegion kCollector = regionMm(u"collector"_s, {0, 85.2, 34, kPastBottomMm});
const FieldRegion kCopyright = regionMm(u"copyright"_s, {34, 82.8, 63, kPastBottomMm});
}  // namespace lor

GameLayout lorcanaLayout()
{
    using namespace lor;
    // A character needs at least two matching lines, since its name and its stats bring 2 each and
    // the minimum is 3. Its name region runs down to 58 mm and so labels the version title as name
    // too. For an action the type line alone is enough, but a stats box takes all 3 points away
    // again.
    return layout(u"lorcana"_s,
        {regionMm(u"name"_s, {4, 46, 58, 58}), regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm})}, kBandCAR,
        {frame(u"lorcana.character"_s,
             u"name and version in the banner, strength and willpower on the right, artist over number bottom left"_s,
             2023, 2099,
             {regionMm(u"name"_s, {3, 48, 46, 58}), regionMm(u"type"_s, {3, 58, 46, 63}),
                 regionMm(u"pt"_s, {46, 50, 63, 60}), kArtist, kCollector, kCopyright},
             kBandCAR,
             {probeOn(kName, 2), probeOn(kVersion, 1), probeOn(kStats, 2), probeOn(kCharType, 1),
                 probeOn(kActionType, -2)}),
            frame(u"lorcana.action"_s, u"centred name with the action type under it, no stats"_s, 2023, 2099,
                {regionMm(u"name"_s, {3, 47.5, 60, 54}), regionMm(u"type"_s, {3, 54, 60, 58}), kArtist, kCollector,
                    kCopyright},
                kBandCAR,
                {probeOn(kActionType, 3), probeOn(kActionName, 1), probeOn(kStats, -3), probeOn(kVersion, -2),
                    probeOn(kCharType, -1)})});
}

// ---------------------------------------------------------------- Yu-Gi-Oh
namespace ygo {
constexpr Mm kNumberUnderArt {44, 63, 59, 65.5};  // set code and number right under the art
constexpr Mm kEditionUnderArt {4, 63, 20, 65.5};  // "1st Edition" left under the art (older prints)
constexpr Mm kMonsterType {5, 66.5, 38, 68.5};  // [Type/Effect]
constexpr Mm kAtkDef {29, 80.5, 59, 82.5};  // ATK/DEF line
constexpr Mm kPasscode {3, 84.5, 17, 86.3};  // eight-digit passcode bottom left
constexpr Mm kEditionAtBottom {18, 84.5, 33, 86.3};  // "1st Edition" beside the passcode (newer prints)
constexpr Mm kSpellLabel {30, 10.5, 58, 14};  // [SPELL CARD] / [TRAP CARD]
constexpr Mm kSkillLabel {38, 10.5, 58, 14};  // [SKILL]
constexpr Mm kPendulumText {12, 53, 51, 60};  // pendulum effect box over the lower art
constexpr Mm kPendulumNumber {3, 80.8, 18, 82.6};  // pendulum number sits bottom left
// Starts where kAtkDef starts, at the same height, and differs only in how far right it runs: a
// right edge of 40.5 to 45.5 mm against 56.5 to 61.5 mm.
constexpr Mm kLinkAtk {29, 80.5, 43, 82.5};  // ATK alone
constexpr Mm kLinkRating {46, 80.5, 59, 82.5};  // LINK-n
constexpr Mm kLimitedEdition {4, 84.5, 26, 86.3};  // "LIMITED EDITION" in place of the passcode
const FieldRegion kName = regionMm(u"name"_s, {2, 2, 52, 10.5});
const FieldRegion kMonsterTypeRegion = regionMm(u"type"_s, {2, 65.8, 45, 69.5});
const FieldRegion kSpellTypeRegion = regionMm(u"type"_s, {28, 9.8, 61, 15});
const FieldRegion kPt = regionMm(u"pt"_s, {26, 79.8, 61, 83});
const FieldRegion kCollector = regionMm(u"collector"_s, {40, 61.5, 61, 67});
const FieldRegion kCopyright = regionMm(u"copyright"_s, {34, 83.5, 63, kPastBottomMm});
}  // namespace ygo

GameLayout yugiohLayout()
{
    using namespace ygo;
    // The edition text separates older from newer monsters. With edition, ATK/DEF and type line
    // found, the fitting frame scores 2 + 1 + 1 = 4 and its counterpart 1 + 1 - 2 = 0; without the
    // edition both stop at 2 and neither is chosen. A link card with the edition at the bottom
    // scores 4 as link and up to 3 as modern monster, so it needs both its ATK and rating boxes.
    // The fallback carries two collector regions, one under the art and one along the bottom.
    return layout(u"yugioh"_s, {kName, kCollector, regionMm(u"collector"_s, {0, 83, 63, kPastBottomMm})}, kBandCR,
        {frame(u"yugioh.classic_edition_under_art"_s,
             u"monster, edition text left under the art, number right under it"_s, 2002, 2016,
             {kName, kMonsterTypeRegion, kPt, kCollector, kCopyright}, kBandCR,
             {probeOn(kEditionUnderArt, 2), probeOn(kAtkDef, 1), probeOn(kMonsterType, 1),
                 probeOn(kEditionAtBottom, -2)}),
            frame(u"yugioh.classic_spell_trap"_s, u"spell or trap, card label under the name, edition under the art"_s,
                1999, 2099, {kName, kSpellTypeRegion, kCollector, kCopyright}, kBandCR,
                {probeOn(kSpellLabel, 2), probeOn(kEditionUnderArt, 2), probeOn(kAtkDef, -2),
                    probeOn(kEditionAtBottom, -2)}),
            frame(u"yugioh.modern_edition_at_bottom"_s, u"monster, edition text at the bottom beside the passcode"_s,
                2016, 2099, {kName, kMonsterTypeRegion, kPt, kCollector, kCopyright}, kBandCR,
                {probeOn(kEditionAtBottom, 2), probeOn(kAtkDef, 1), probeOn(kMonsterType, 1),
                    probeOn(kEditionUnderArt, -2)}),
            frame(u"yugioh.modern_spell_trap"_s, u"spell or trap with the edition text at the bottom"_s, 1999, 2099,
                {kName, kSpellTypeRegion, kCollector, kCopyright}, kBandCR,
                {probeOn(kSpellLabel, 2), probeOn(kEditionAtBottom, 2), probeOn(kAtkDef, -2),
                    probeOn(kEditionUnderArt, -2)}),
            frame(u"yugioh.pendulum"_s, u"pendulum box over the lower art, number bottom left beside ATK/DEF"_s, 1999,
                2099,
                {kName, regionMm(u"type"_s, {2, 60.3, 45, 64}), kPt, regionMm(u"collector"_s, {0, 80, 22, 83.2}),
                    kCopyright},
                kBandCR,
                {probeOn(kPendulumNumber, 3), probeOn(kPendulumText, 1), probeOn(kNumberUnderArt, -2),
                    probeOn(kEditionUnderArt, -1)}),
            frame(u"yugioh.link"_s, u"link monster: ATK and LINK rating in place of ATK/DEF"_s, 1999, 2099,
                {kName, kMonsterTypeRegion, kPt, kCollector, kCopyright}, kBandCR,
                {probeOn(kLinkRating, 3), probeOn(kLinkAtk, 1), probeOn(kAtkDef, -2), probeOn(kPendulumNumber, -1)}),
            frame(u"yugioh.egyptian_god_limited_edition"_s,
                u"god card: LIMITED EDITION bottom left in place of the passcode"_s, 1999, 2099,
                {kName, kCollector, regionMm(u"copyright"_s, {28, 83.5, 63, kPastBottomMm})}, kBandCR,
                {probeOn(kLimitedEdition, 3), probeOn(kPasscode, -2), probeOn(kEditionUnderArt, -1)}),
            frame(u"yugioh.speed_duel_skill_card"_s, u"skill card: [SKILL] label under the name, no stats"_s, 1999,
                2099, {kName, regionMm(u"type"_s, {36, 9.8, 61, 15}), kCollector}, kBandC,
                {probeOn(kSkillLabel, 3), probeOn(kAtkDef, -2)})});
}

// ---------------------------------------------------------------- Riftbound
namespace rb {
constexpr Mm kUnitName {8, 47, 55, 51.5};
constexpr Mm kMight {50, 3, 60, 9};  // might at the top right
// Sits 4.5 mm above the unit name, measured between centres, and is what divides the unit frame
// from the champion frame: it costs the first 2 points and gives the second 3.
constexpr Mm kChampionTitle {8, 43, 40, 46.5};  // champion tag above the name
constexpr Mm kGearName {8, 55, 55, 59.5};
constexpr Mm kGearType {8, 60, 30, 62.5};
constexpr Mm kLegendName {6, 64, 57, 68.5};
constexpr Mm kLegendType {6, 69, 30, 71.5};
constexpr Mm kTokenLabel {22, 84.3, 41, 86.2};  // TOKEN centred where the credits would be
constexpr Mm kRuneName {14, 74, 49, 78.5};
// The printed line, used for probes. The area used for labelling is kCopyrightRegion, which is
// larger and starts further left.
constexpr Mm kCopyright {40, 84.4, 60, 86.2};
const FieldRegion kArtist = regionMm(u"artist"_s, {0, 82, 34, 84.2});
const FieldRegion kCollector = regionMm(u"collector"_s, {0, 84.2, 34, kPastBottomMm});
const FieldRegion kCopyrightRegion = regionMm(u"copyright"_s, {34, 82, 63, kPastBottomMm});
const FieldRegion kUnitNameRegion = regionMm(u"name"_s, {5, 45, 58, 52});
const FieldRegion kUnitTypeRegion = regionMm(u"type"_s, {5, 52, 58, 56});
const FieldRegion kMightRegion = regionMm(u"pt"_s, {46, 1, 63, 11});
}  // namespace rb

GameLayout riftboundLayout()
{
    using namespace rb;
    return layout(u"riftbound"_s,
        {regionMm(u"name"_s, {4, 40, 59, 60}), regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm})}, kBandCAR,
        {frame(u"riftbound.unit"_s, u"name and type under the art, might top right, artist over number bottom left"_s,
             2025, 2099, {kUnitNameRegion, kUnitTypeRegion, kMightRegion, kArtist, kCollector, kCopyrightRegion},
             kBandCAR,
             {probeOn(kUnitName, 2), probeOn(kMight, 1), probeOn(kCopyright, 1), probeOn(kChampionTitle, -2)}),
            frame(u"riftbound.champion_unit"_s, u"unit with the champion tag above its name"_s, 2025, 2099,
                {regionMm(u"name"_s, {5, 41, 58, 52}), kUnitTypeRegion, kMightRegion, kArtist, kCollector,
                    kCopyrightRegion},
                kBandCAR,
                {probeOn(kChampionTitle, 3), probeOn(kUnitName, 1), probeOn(kGearName, -1), probeOn(kTokenLabel, -2)}),
            frame(u"riftbound.gear"_s, u"gear: name lower than a unit's, no might"_s, 2025, 2099,
                {regionMm(u"name"_s, {5, 53, 58, 59.8}), regionMm(u"type"_s, {5, 59.8, 58, 64}), kArtist, kCollector,
                    kCopyrightRegion},
                kBandCAR, {probeOn(kGearName, 3), probeOn(kGearType, 1), probeOn(kMight, -2), probeOn(kUnitName, -2)}),
            frame(u"riftbound.legend"_s, u"legend: name and type low over a short text box"_s, 2025, 2099,
                {regionMm(u"name"_s, {4, 62, 59, 68.8}), regionMm(u"type"_s, {4, 68.8, 59, 73}), kArtist, kCollector,
                    kCopyrightRegion},
                kBandCAR,
                {probeOn(kLegendName, 3), probeOn(kLegendType, 1), probeOn(kMight, -2), probeOn(kUnitName, -2)}),
            frame(u"riftbound.token_unit"_s, u"token unit: TOKEN at the bottom in place of the credits"_s, 2025, 2099,
                {kUnitNameRegion, kUnitTypeRegion, kMightRegion, regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm})},
                kBandC,
                {probeOn(kTokenLabel, 3), probeOn(kUnitName, 1), probeOn(kCopyright, -2), probeOn(kChampionTitle, -1)}),
            frame(u"riftbound.rune"_s, u"rune: full art with the name low in the card, no text box"_s, 2025, 2099,
                {regionMm(u"name"_s, {10, 72, 53, 80}), regionMm(u"type"_s, {10, 68, 53, 72}), kArtist, kCollector,
                    kCopyrightRegion},
                kBandCAR,
                {probeOn(kRuneName, 3), probeOn(kMight, -2), probeOn(kUnitName, -2), probeOn(kGearName, -2)})});
}

// ---------------------------------------------------------------- One Piece
namespace op {
constexpr Mm kName {12, 73, 51, 77};  // name low in the card, centred
constexpr Mm kType {16, 78, 47, 80.5};  // traits under it
constexpr Mm kNumber {46, 83.5, 60, 85.5};  // card number bottom right
constexpr Mm kEventName {12, 57, 51, 61};  // events and stages: name over the text box
constexpr Mm kEventType {16, 62, 47, 64.5};
// Centred 2.5 mm below kName, which is more than the two 1 mm slacks together, so a box cannot
// count as both. Bringing the two closer than 2 mm would break that unless their edges still
// differ.
constexpr Mm kLeaderName {8, 75.5, 55, 79.5};  // leaders: wider name bar, lower
constexpr Mm kLeaderType {16, 80.5, 47, 83};
constexpr Mm kParallelNumber {3, 83.5, 17, 85.5};  // parallel art: number moved bottom left
const FieldRegion kCollector = regionMm(u"collector"_s, {40, 81.5, 63, kPastBottomMm});
const FieldRegion kNameRegion = regionMm(u"name"_s, {8, 71.5, 55, 77.5});
const FieldRegion kTypeRegion = regionMm(u"type"_s, {8, 77.5, 55, 81.5});
}  // namespace op

GameLayout onepieceLayout()
{
    using namespace op;
    // Name lines bring only 2 points here, so the traits line must be found as well. With name and
    // traits found and the number at the left, the character frame scores 2 + 1 - 2 = 1 and the
    // parallel frame 2 + 1 = 3. The two share their name and type regions and differ in where the
    // collector number is read.
    return layout(u"onepiece"_s, {regionMm(u"name"_s, {6, 70, 57, 78}), kCollector}, kBandC,
        {frame(u"onepiece.modern_frame"_s, u"character: name and traits low and centred, number bottom right"_s, 2022,
             2099, {kNameRegion, kTypeRegion, kCollector}, kBandC,
             {probeOn(kName, 2), probeOn(kType, 1), probeOn(kParallelNumber, -2)}),
            frame(u"onepiece.modern_frame_2"_s, u"event or stage: name and traits over the text box"_s, 2022, 2099,
                {regionMm(u"name"_s, {8, 55.5, 55, 61.5}), regionMm(u"type"_s, {8, 61.5, 55, 66}), kCollector}, kBandC,
                {probeOn(kEventName, 2), probeOn(kEventType, 1), probeOn(kName, -2)}),
            frame(u"onepiece.modern_frame_3"_s, u"leader: wide name bar at the bottom, traits under it"_s, 2022, 2099,
                {regionMm(u"name"_s, {5, 74, 58, 80}), regionMm(u"type"_s, {8, 80, 55, 83.2}),
                    regionMm(u"collector"_s, {40, 83.2, 63, kPastBottomMm})},
                kBandC, {probeOn(kLeaderName, 2), probeOn(kLeaderType, 1), probeOn(kName, -2)}),
            frame(u"onepiece.parallel"_s, u"parallel art: character layout with the number bottom left"_s, 2022, 2099,
                {kNameRegion, kTypeRegion, regionMm(u"collector"_s, {0, 81.5, 30, kPastBottomMm})}, kBandC,
                {probeOn(kParallelNumber, 2), probeOn(kName, 1), probeOn(kNumber, -2)})});
}

// ---------------------------------------------------------------- Dragon Ball (Masters)
namespace dbz {
constexpr Mm kBattleName {10, 67.5, 53, 71.5};
constexpr Mm kExtraName {10, 4, 53, 8};
constexpr Mm kUnisonName {10, 55, 53, 59};
constexpr Mm kLeaderName {10, 40, 53, 44};
const FieldRegion kCollector = regionMm(u"collector"_s, {36, 82, 63, kPastBottomMm});
// Widens a name line by 2 mm above and below: the battle bar at 67.5 to 71.5 mm gives a region
// from 65.5 to 73.5. Since probeOn lets a centre stray by only 1 mm, a box that hits the probe of
// such a line also falls into its region.
FieldRegion nameAround(const Mm &line)
{
    return regionMm(u"name"_s, {6, line.y0 - 2, 57, line.y1 + 2});
}
}  // namespace dbz

GameLayout dbzmastersLayout()
{
    using namespace dbz;
    // Each frame rests on its name bar alone, worth 3. If a battle bar and a unison bar both
    // match, battle keeps 3 and unison drops to 1, so battle wins; battle and extra penalise each
    // other and both end at 1, which leaves no match. The fallback name region is tall enough to
    // hold all four bars.
    return layout(u"dbzmasters"_s, {regionMm(u"name"_s, {6, 2, 57, 75}), kCollector}, kBandC,
        {frame(u"dbzmasters.battle_card"_s, u"battle card: name bar under the art, number bottom right"_s, 2017, 2099,
             {nameAround(kBattleName), kCollector}, kBandC, {probeOn(kBattleName, 3), probeOn(kExtraName, -2)}),
            frame(u"dbzmasters.extra_card"_s, u"extra card: name across the top"_s, 2017, 2099,
                {nameAround(kExtraName), kCollector}, kBandC, {probeOn(kExtraName, 3), probeOn(kBattleName, -2)}),
            frame(u"dbzmasters.unison_card"_s, u"unison card: name bar over the text box"_s, 2017, 2099,
                {nameAround(kUnisonName), kCollector}, kBandC, {probeOn(kUnisonName, 3), probeOn(kBattleName, -2)}),
            frame(u"dbzmasters.leader_card"_s, u"leader card: name bar across the middle"_s, 2017, 2099,
                {nameAround(kLeaderName), kCollector}, kBandC, {probeOn(kLeaderName, 3), probeOn(kBattleName, -2)})});
}

// ---------------------------------------------------------------- Dragon Ball (Fusion World)
namespace fw {
constexpr Mm kBattleName {10, 66, 53, 70};
constexpr Mm kBattleType {14, 71, 49, 73.5};
constexpr Mm kExtraName {10, 48, 53, 52};
constexpr Mm kExtraType {14, 53, 49, 55.5};
// Centred at 72 mm, almost level with kBattleType at 72.25. The left edge keeps them apart, 3.5 to
// 8.5 mm here against 11.5 to 16.5 mm for the centred traits.
constexpr Mm kLeaderName {6, 70, 40, 74};  // leaders: name left-aligned low
constexpr Mm kLeaderType {6, 75, 34, 77.5};
constexpr Mm kEnergyLabel {18, 40, 45, 46};  // energy marker: one large centred word
const FieldRegion kCollector = regionMm(u"collector"_s, {36, 82, 63, kPastBottomMm});
}  // namespace fw

GameLayout fusionworldLayout()
{
    using namespace fw;
    // Except for the energy marker, whose single label brings 3, a frame needs both its name and
    // its traits to reach the minimum. The name found at another frame's position costs 2, so a
    // stray box in the text area can cancel a match but seldom makes a wrong one.
    return layout(u"fusionworld"_s, {regionMm(u"name"_s, {6, 40, 57, 76}), kCollector}, kBandC,
        {frame(u"fusionworld.battle_card"_s, u"battle card: name and traits centred under the art"_s, 2024, 2099,
             {regionMm(u"name"_s, {6, 64, 57, 70.5}), regionMm(u"type"_s, {6, 70.5, 57, 75}), kCollector}, kBandC,
             {probeOn(kBattleName, 2), probeOn(kBattleType, 1), probeOn(kLeaderName, -2)}),
            frame(u"fusionworld.extra_card"_s, u"extra card: name and traits over the middle"_s, 2024, 2099,
                {regionMm(u"name"_s, {6, 46, 57, 52.5}), regionMm(u"type"_s, {6, 52.5, 57, 57}), kCollector}, kBandC,
                {probeOn(kExtraName, 2), probeOn(kExtraType, 1), probeOn(kBattleName, -2)}),
            frame(u"fusionworld.leader_card"_s, u"leader card: name and traits left-aligned low"_s, 2024, 2099,
                {regionMm(u"name"_s, {3, 68.5, 45, 74.5}), regionMm(u"type"_s, {3, 74.5, 45, 79}), kCollector}, kBandC,
                {probeOn(kLeaderName, 2), probeOn(kLeaderType, 1), probeOn(kBattleName, -2)}),
            frame(u"fusionworld.energy_marker"_s, u"energy marker: one large centred word"_s, 2024, 2099,
                {regionMm(u"name"_s, {14, 38, 49, 48}), kCollector}, kBandC,
                {probeOn(kEnergyLabel, 3), probeOn(kBattleName, -2)})});
}

// ---------------------------------------------------------------- Flesh and Blood
namespace fab {
constexpr Mm kType {10, 77.5, 53, 80};  // type line centred over the foot
// This line, kLateCode and kLateCopyright share one height, so the probes tell the strips apart
// purely by where a box starts and ends: one long box for the early strip, two separate ones for
// the late.
constexpr Mm kEarlyFoot {3, 83.5, 45, 85.5};  // one line: code, rarity and credits
constexpr Mm kLateCode {3, 83.5, 18, 85.5};  // code alone at the left
constexpr Mm kLateCopyright {28, 83.5, 60, 85.5};  // credits and copyright on the right
const FieldRegion kName = regionMm(u"name"_s, {4, 1.5, 59, 10});
const FieldRegion kTypeRegion = regionMm(u"type"_s, {4, 76, 59, 81.5});
}  // namespace fab

GameLayout fabLayout()
{
    using namespace fab;
    return layout(u"fab"_s, {regionMm(u"name"_s, {4, 1, 59, 10}), regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm})},
        kBandCR,
        {frame(u"fab.early_strip"_s, u"foot strip of one line holding code, rarity and credits"_s, 2019, 2099,
             {kName, kTypeRegion, regionMm(u"collector"_s, {0, 82, 63, kPastBottomMm})}, kBandC,
             {probeOn(kEarlyFoot, 3), probeOn(kType, 1), probeOn(kLateCopyright, -2)}),
            frame(u"fab.late_strip"_s, u"foot strip with the code left and the copyright right"_s, 2019, 2099,
                {kName, kTypeRegion, regionMm(u"collector"_s, {0, 82, 24, kPastBottomMm}),
                    regionMm(u"copyright"_s, {24, 82, 63, kPastBottomMm})},
                kBandCR,
                {probeOn(kLateCode, 2), probeOn(kLateCopyright, 2), probeOn(kType, 1), probeOn(kEarlyFoot, -2)})});
}

// ---------------------------------------------------------------- Pokémon (Japanese)
namespace pkmjp {
constexpr Mm kSvNumber {3.5, 84.8, 26, 86.3};
constexpr Mm kSvCopyright {34, 85, 60, 86.3};
constexpr Mm kSNumber {3.5, 84.2, 24, 85.7};
constexpr Mm kSCopyright {36, 82.2, 60, 83.6};  // on the illustrator's row, right
constexpr Mm kSmNumber {44, 83, 59, 84.4};
constexpr Mm kSmCopyright {3.5, 85, 40, 86.4};  // under the illustrator
constexpr Mm kXyNumber {48, 83.2, 59, 84.6};
constexpr Mm kXyCopyright {21, 83.2, 46, 84.6};  // centred on the one bottom row
// Lies inside kName, so the level text is labelled as name even though the probe treats it as a
// mark of its own.
constexpr Mm kDpLevel {32, 4, 42, 8};  // "LV." beside the name
constexpr Mm kMegaNumber {22, 84.8, 41, 86.3};  // number centred on the bottom row
const FieldRegion kName = regionMm(u"name"_s, {2, 1.5, 44, 9.5});
QList<FieldRegion> xyRegions()
{
    return {kName, regionMm(u"artist"_s, {0, 82, 20.5, kPastBottomMm}),
        regionMm(u"collector"_s, {46.5, 82, 63, kPastBottomMm}),
        regionMm(u"copyright"_s, {20.5, 82, 46.5, kPastBottomMm})};
}
}  // namespace pkmjp

GameLayout pokemonjpLayout()
{
    using namespace pkmjp;
    return layout(u"pokemonjp"_s,
        {regionMm(u"name"_s, {2, 0, 44, 10}), regionMm(u"collector"_s, {0, 80, 63, kPastBottomMm})}, kBandCAR,
        {frame(u"pokemonjp.jp_sv_2023"_s,
             u"illustrator over the set and number line bottom left, copyright bottom right"_s, 2023, 2099,
             {kName, regionMm(u"artist"_s, {0, 82, 30, 84.5}), regionMm(u"collector"_s, {0, 84.5, 32, kPastBottomMm}),
                 regionMm(u"copyright"_s, {32, 84.5, 63, kPastBottomMm})},
             kBandCAR,
             {probeOn(kSvNumber, 3), probeOn(kSvCopyright, 1), probeOn(kXyNumber, -3), probeOn(kSCopyright, -1)}),
            frame(u"pokemonjp.jp_s_2019_2022"_s,
                u"copyright on the illustrator's row at the right, number line under them"_s, 2019, 2022,
                {kName, regionMm(u"artist"_s, {0, 81.5, 30, 83.9}),
                    regionMm(u"collector"_s, {0, 83.9, 32, kPastBottomMm}),
                    regionMm(u"copyright"_s, {32, 81.5, 63, kPastBottomMm})},
                kBandCAR,
                {probeOn(kSNumber, 2), probeOn(kSCopyright, 2), probeOn(kSvCopyright, -2), probeOn(kXyNumber, -2)}),
            frame(u"pokemonjp.jp_sm_2016_2019"_s,
                u"number right on the illustrator's row, copyright under the illustrator"_s, 2016, 2019,
                {kName, regionMm(u"artist"_s, {0, 82, 30, 84.7}), regionMm(u"collector"_s, {40, 82, 63, kPastBottomMm}),
                    regionMm(u"copyright"_s, {0, 84.7, 40, kPastBottomMm})},
                kBandCAR,
                {probeOn(kSmNumber, 2), probeOn(kSmCopyright, 2), probeOn(kXyCopyright, -2),
                    probeOn(kSvCopyright, -1)}),
            frame(u"pokemonjp.jp_xy_bw_2010"_s, u"one bottom row: illustrator, centred copyright, number right"_s, 2010,
                2016, xyRegions(), kBandCAR,
                {probeOn(kXyNumber, 2), probeOn(kXyCopyright, 2), probeOn(kSmCopyright, -2), probeOn(kDpLevel, -2)}),
            frame(u"pokemonjp.jp_dpt_hgss_legend"_s, u"level beside the name, one bottom row as in later prints"_s,
                2008, 2011, xyRegions(), kBandCAR,
                {probeOn(kDpLevel, 2), probeOn(kXyNumber, 1), probeOn(kXyCopyright, 1), probeOn(kSvNumber, -2)}),
            frame(u"pokemonjp.jp_mega_2025"_s, u"bottom row: illustrator left, number centred, copyright right"_s, 2025,
                2099,
                {kName, regionMm(u"artist"_s, {0, 84, 21, kPastBottomMm}),
                    regionMm(u"collector"_s, {21, 84, 42.5, kPastBottomMm}),
                    regionMm(u"copyright"_s, {42.5, 84, 63, kPastBottomMm})},
                kBandCAR, {probeOn(kMegaNumber, 3), probeOn(kSvNumber, -2)})});
}

// ---------------------------------------------------------------- text patterns

const QRegularExpression &illusPattern()
{
    // Allows for letters that text recognition confuses, so "Illus.", "1llus" and "|llu5" all
    // match. Up to two stray symbols may come first, and the anchor keeps the same letters in the
    // middle of a sentence from counting.
    static const QRegularExpression re(
        u"^\\W{0,2}[Il1|][lI1|i]{0,2}u[s5]"_s, QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &ptShapePattern()
{
    static const QRegularExpression re(u"^\\s*[0-9X*+★]{1,2}\\s*/\\s*[0-9X*+★]{1,2}\\s*$"_s);
    return re;
}

const QRegularExpression &copyrightPattern()
{
    static const QRegularExpression re(
        u"©|\\bWIZARDS\\b|POK[EÉ]MON|NINTENDO|\\bTM\\b"_s, QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &pairPattern()
{
    static const QRegularExpression re(u"\\d{1,4}\\s*/\\s*\\d{1,4}"_s);
    return re;
}

const QRegularExpression &fabFootCodePattern()
{
    // Three letters or digits followed by three digits, where a letter O may stand for a zero and
    // a space may split off the first character: "ABC001" and "A BC0O1" both match. The checks on
    // either side stop it from starting inside a longer word or cutting off a longer number. It
    // knows capitals only, so the text must be upper-cased first.
    static const QRegularExpression re(u"(?<![A-Z0-9])[A-Z0-9] ?[A-Z0-9]{2}[0-9O]{3}(?![0-9])"_s);
    return re;
}

const QRegularExpression &rightsReservedPattern()
{
    // The space is optional, since recognised text often runs words together.
    static const QRegularExpression re(u"RIGHTS\\s*RESERVED"_s, QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Prints the fewest digits that read back to the same double, so 0.865 stays "0.865". Whole
// numbers get ".0" added to keep every value recognisable as a fraction: 1 becomes "1.0".
QString shortest(double v)
{
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!s.contains(u'.')) {
        s += u".0"_s;
    }
    return s;
}

// Returns a pointer into the layout's own list, valid only while that list stays alive and
// unchanged, and null for an unknown id.
const CardFrame *frameById(const GameLayout &layout, const QString &id)
{
    for (const CardFrame &f : layout.frames) {
        if (f.id == id) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- records

QString FieldRegion::toString() const
{
    // Gives for example "pt[0.74,0.865,1.0,0.935]", in the order left, top, right, bottom.
    return name + u'[' + shortest(left) + u',' + shortest(top) + u',' + shortest(right) + u',' + shortest(bottom)
        + u']';
}

// Only the centre counts, so a box may spill over the edges. All four limits are inclusive, which
// means neighbouring regions both claim a centre on their common edge. The box must be in card
// fractions.
bool FieldRegion::containsCentreOf(const QRectF &box) const
{
    const QPointF c = box.center();
    return left <= c.x() && c.x() <= right && top <= c.y() && c.y() <= bottom;
}

// Every limit must hold at once: centre, both edges and width. The height is not tested, so a box
// that merges two lines can fail only through its shifted centre or its horizontal extent.
bool BoxProbe::hit(const QRectF &box) const
{
    const QPointF c = box.center();
    const double width = box.width();
    return centreLeft <= c.x() && c.x() <= centreRight && centreTop <= c.y() && c.y() <= centreBottom
        && minLeft <= box.left() && box.left() <= maxLeft && minRight <= box.right() && box.right() <= maxRight
        && minWidth <= width && width <= maxWidth;
}

// The pointer refers to this layout's own frames, so it must not outlive the layout.
const CardFrame *GameLayout::frame(const QString &id) const
{
    for (const CardFrame &f : frames)
        if (f.id == id)
            return &f;
    return nullptr;
}

namespace card_layouts {

// Built once, on the first call, and handed out as const. Pointers to its layouts and frames
// therefore stay valid for as long as the program runs, which the lookups below depend on.
const QList<GameLayout> &allLayouts()
{
    static const QList<GameLayout> table {magicLayout(), pokemonLayout(), gundamLayout(), lorcanaLayout(),
        yugiohLayout(), riftboundLayout(), onepieceLayout(), dbzmastersLayout(), fusionworldLayout(), fabLayout(),
        pokemonjpLayout()};
    return table;
}

const GameLayout *layoutFor(const QString &game)
{
    // Only the argument is lower-cased, so game ids in the table must be written in lower case:
    // "MTG" finds "mtg", but an id with a capital in the table would never be found.
    const QString id = game.toLower();
    for (const GameLayout &layout : allLayouts()) {
        if (layout.game == id) {
            return &layout;
        }
    }
    return nullptr;
}

// Adds up, for each frame, the weights of the probes that some box hits, and accepts the best
// frame only if it has at least 3 points and a lead of at least 1. A tie is rejected, so the order
// of the frames in the table does not affect the result. No boxes means a score of 0 everywhere
// and an empty match. The frames' years are not consulted.
FrameMatch recogniseFrame(const GameLayout &layout, const QList<QRectF> &boxes)
{
    const CardFrame *best = nullptr;
    int bestScore = 0;
    std::optional<int> runnerUp;
    for (const CardFrame &frame : layout.frames) {
        int score = 0;
        for (const BoxProbe &probe : frame.probes) {
            // A probe counts once however many boxes hit it, and one box may satisfy several
            // probes. Negative weights are added in the same way, so a score can drop below zero.
            if (std::any_of(boxes.begin(), boxes.end(), [&](const QRectF &box) { return probe.hit(box); })) {
                score += probe.weight;
            }
        }
        // The first frame leads whatever its score, so that a negative score can be compared and
        // displaced like any other.
        if (!best) {
            best = &frame;
            bestScore = score;
        } else if (score > bestScore) {
            // The displaced leader scored at least as much as any earlier runner-up, so it can
            // replace that value without a comparison.
            runnerUp = bestScore;
            best = &frame;
            bestScore = score;
        } else {
            runnerUp = std::max(runnerUp.value_or(score), score);
        }
    }
    // With scores of 4 and 3 the first frame is taken; 3 and 3 gives nothing, and so does 2
    // against -5. A layout with a single frame has no runner-up and is measured against 0.
    if (!best || bestScore < 3 || bestScore - runnerUp.value_or(0) < 1) {
        return {};
    }
    return {best};
}

// The first region containing the centre wins, so where regions overlap or touch the narrower or
// more important one has to be listed first. A box outside all of them gets no label.
std::optional<QString> fieldOf(const QList<FieldRegion> &regions, const QRectF &box)
{
    for (const FieldRegion &r : regions) {
        if (r.containsCentreOf(box)) {
            return r.name;
        }
    }
    return std::nullopt;
}

// Corrects a label taken from the position by looking at the text. The checks run from the most
// specific to the most general, and a line that matches none keeps its label, including an empty
// one.
std::optional<QString> refineField(
    const std::optional<QString> &label, const QString &text, const QRectF &box, const QString &game)
{
    if (label == u"name"_s || label == u"pt"_s) {
        return label;
    }
    const QString t = text.trimmed();
    if (illusPattern().match(t).hasMatch()) {
        return u"artist"_s;
    }
    // A line such as "12/99" has the shape of power and toughness, so the box centre must also lie
    // in the right 30 percent of the card.
    if (game == u"mtg"_s && box.center().x() > 0.7 && ptShapePattern().match(t).hasMatch()) {
        return u"pt"_s;
    }
    if (!copyrightPattern().match(t).hasMatch()) {
        return label;
    }
    if (pairPattern().match(t).hasMatch()) {
        return u"collector"_s;
    }
    if (game == u"fab"_s && fabFootCodePattern().match(t.toUpper()).hasMatch()) {
        return u"collector"_s;
    }
    return u"copyright"_s;
}

// Swaps between two Magic frames whose bottom lines lie close together, using what the lines say.
// Other games and a null frame pass through unchanged, and at most one swap is made, so the two
// rules cannot undo each other.
const CardFrame *refineFrame(const GameLayout &layout, const CardFrame *frame, const QList<LabelledLine> &lines)
{
    if (layout.game != u"mtg"_s || !frame) {
        return frame;
    }
    QStringList texts;
    for (const auto &[label, text] : lines) {
        // Name and power/toughness lines are left out, as a "2/2" there says nothing about a
        // printed collector number.
        if (label != u"name"_s && label != u"pt"_s) {
            texts.append(text);
        }
    }
    // The 1993 frame prints no number, so a pair like "123/306" points to 2003. A line that
    // consists only of a short pair, such as "3/3" or "12/99", is ignored because it could be
    // misplaced power and toughness.
    if (frame->id == u"mtg.1993"_s && std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return pairPattern().match(t).hasMatch() && !ptShapePattern().match(t).hasMatch();
        })) {
        // The id is looked up in the layout passed in, so renaming either frame in magicLayout
        // without changing it here would turn the result into null.
        return frameById(layout, u"mtg.2003"_s);
    }
    if (frame->id == u"mtg.2003"_s && std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return rightsReservedPattern().match(t).hasMatch();
        })) {
        return frameById(layout, u"mtg.1993"_s);
    }
    return frame;
}

// For each required field that no line carries yet, looks near its region for one unlabelled box
// and gives it that label. Fields are served in the order of the list and a box used for one is
// taken for the next, so the order can change the outcome.
QList<std::optional<QString>> rescueLabels(const QList<FieldRegion> &regions, const QList<QRectF> &boxes,
    const QList<std::optional<QString>> &labels, const QStringList &required)
{
    QList<std::optional<QString>> out = labels;
    // A shorter label list than boxes leaves the rest unlabelled.
    while (out.size() < boxes.size()) {
        out.append(std::nullopt);
    }
    for (const QString &want : required) {
        // Also covers repeated names in the list: the second time, the label given in the first
        // round is found and nothing more happens.
        if (std::any_of(out.begin(), out.end(), [&](const std::optional<QString> &l) { return l == want; })) {
            continue;
        }
        // Only the first region of that name is tried, even where a layout has two, as the
        // Yu-Gi-Oh fallback has for the collector number.
        const auto reg
            = std::find_if(regions.begin(), regions.end(), [&](const FieldRegion &r) { return r.name == want; });
        if (reg == regions.end()) {
            continue;
        }
        // The search band grows by 0.1 towards the middle of the card and by 0.02 towards the
        // nearer edge. A name region from 0.02 to 0.135 is searched from 0 to 0.235, a pt region
        // from 0.865 to 0.93 from 0.765 to 0.95.
        const bool topHalf = (reg->top + reg->bottom) / 2 < 0.5;
        const double bandTop = topHalf ? reg->top - 0.02 : reg->top - 0.1;
        const double bandBottom = topHalf ? reg->bottom + 0.1 : reg->bottom + 0.02;
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            const QRectF &box = boxes.at(i);
            const QPointF c = box.center();
            // Passes over boxes that already have a label, lie in some region, are centred to the
            // side of the wanted region or are wider than it. The region test means that a box
            // whose label was deliberately left empty inside a region is not picked up again here.
            if (out.at(i) || fieldOf(regions, box) || c.x() < reg->left || c.x() > reg->right
                || box.width() > reg->right - reg->left || c.y() < bandTop || c.y() > bandBottom) {
                continue;
            }
            if (chosen < 0) {
                chosen = i;
                continue;
            }
            const double cy = boxes.at(chosen).center().y();
            // Among several candidates the one nearest the card's edge wins, the highest in the
            // top half and the lowest in the bottom half. At equal height the earlier box stays.
            if (topHalf ? c.y() < cy : c.y() > cy) {
                chosen = i;
            }
        }
        if (chosen >= 0) {
            out[chosen] = want;
        }
    }
    return out;
}

}  // namespace card_layouts
}  // namespace tandrel
