// The aim state's answers and the free geometry they are built from.
#include "app/scan_core/frame/aim_geometry.h"

#include "app/identify/solver/solver_game_policy.h"
#include "app/readers/lines/read_evidence.h"
#include "app/readers/vision/whole_card.h"
#include "app/recognition/core/ocr_eyes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace aim_geometry {

namespace {
// A game without a zone entry is read as Magic, as its game profile is Magic's.
const GameZones &zonesOrMagic(const QString &game)
{
    // The fallback is dereferenced without a check, so the zone table must keep its mtg entry.
    const GameZones *g = crop_zones::zonesOf(game);
    return g ? *g : *crop_zones::zonesOf(u"mtg"_s);
}

bool isMagic(const QString &game)
{
    return crop_zones::zonesOf(game) == nullptr || game == u"mtg"_s;
}

// Above 0, where a value that is not a number counts as above.
bool positive(double v)
{
    return !(v <= 0);
}

double mean(const std::vector<int> &values)
{
    double sum = 0;
    for (int v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// Divides by the full count, not by one less: 2 and 4 have the mean 3 and the deviation 1. No
// values give 0.
double deviation(const std::vector<int> &values)
{
    const double m = mean(values);
    double sum = 0;
    for (int v : values)
        sum += (v - m) * (v - m);
    return values.empty() ? 0 : std::sqrt(sum / double(values.size()));
}
}  // namespace

// Turns a box in fractions of the card into fractions of the frame by scaling it to the card
// rectangle and shifting it by that rectangle's corner.
FrameRect inCardRect(const FrameRect &b)
{
    return FrameRect {kCardRect.left + b.left * kCardRect.width, kCardRect.top + b.top * kCardRect.height,
        b.width * kCardRect.width, b.height * kCardRect.height};
}

// Magic, and any game without zones, picks between two fixed boxes. Other games use their auth
// zone, whose edges are turned into a position and a size.
FrameRect boxInCard(bool zoneRead, const QString &game, bool vintage)
{
    if (isMagic(game))
        return vintage || zoneRead ? kMtgWideBoxInCard : kNarrowMtgBoxInCard;
    const CropZone &z = zonesOrMagic(game).authZone();
    return FrameRect {z.left, z.top, z.right - z.left, z.bottom - z.top};
}

FrameRect aimBox(bool zoneRead, const QString &game, bool vintage)
{
    return inCardRect(boxInCard(zoneRead, game, vintage));
}

// Works out the whole card from one box known both in the frame (a) and within the card (b).
// Widths of 0.4 and 0.5 make the card 0.8 wide. The height comes from that width and the aspect,
// not from the box, and the card is placed so that the point 97% down it stays where the box puts
// it.
std::optional<FrameRect> vintageCardRect(const FrameRect &a, const FrameRect &b, double aspect)
{
    if (!positive(a.width) || !positive(b.width) || !positive(b.height) || !positive(aspect))
        return std::nullopt;
    const double cw = a.width / b.width;
    const double left = a.left - b.left * cw;
    const double ch = cw * kCardAspect * aspect;
    const double top = a.top + ((0.97 - b.top) / b.height) * a.height - 0.97 * ch;
    return FrameRect {left, top, cw, ch};
}

// Places zone z on the card found above. A band that starts above the frame is refused. One that
// runs over a side is trimmed, and refused if less than 0.1 of the width remains. The height is
// held between 0.05 and 0.2.
std::optional<FrameRect> titleBandRect(const FrameRect &a, const FrameRect &b, const CropZone &z, double aspect)
{
    const auto c = vintageCardRect(a, b, aspect);
    if (!c)
        return std::nullopt;
    const double top = c->top + z.top * c->height;
    if (top < 0)
        return std::nullopt;
    const double left = std::clamp(c->left + z.left * c->width, 0.0, 1.0);
    const double width = std::min((z.right - z.left) * c->width, 1 - left);
    if (width < 0.1)
        return std::nullopt;
    const double height = std::clamp((z.bottom - z.top) * c->height, 0.05, 0.2);
    return FrameRect {left, top, width, height};
}

std::optional<std::pair<double, double>> borderShadeCard(const FrameRect &s, double aspect)
{
    if (!(s.width > 0))
        return std::nullopt;
    const double ch = s.width * kCardAspect * aspect;
    const double top = s.top + 0.9 * s.height - 0.97 * ch;
    if (!(top >= 0))
        return std::nullopt;
    return std::pair {top, ch};
}

// Judges the border as white or black by comparing samples just inside both card edges with
// samples outside the card and across its face. None is returned whenever the samples do not fit a
// clear border.
std::optional<QString> borderShadeCore(
    const std::function<int(double x, double y)> &sample, const FrameRect &s, double aspect)
{
    const auto card = borderShadeCard(s, aspect);
    if (!card)
        return std::nullopt;
    const auto [top, ch] = *card;
    const double x = s.left, w = s.width;
    std::vector<int> left, right, outside;
    left.reserve(96);
    right.reserve(96);
    outside.reserve(48);
    // The 24 rows run from 30% to about 68% of the card height. Each takes four points per side,
    // 1% to 3.1% of the width inside the edge, and one point 3.5% outside it.
    for (int i = 0; i < 24; ++i) {
        const double y = top + (0.3 + i * 0.4 / 24) * ch;
        for (int j = 0; j < 4; ++j) {
            const double m = (0.01 + j * 0.007) * w;
            left.push_back(sample(x + m, y));
            right.push_back(sample(x + w - m, y));
        }
        outside.push_back(sample(x - 0.035 * w, y));
        outside.push_back(sample(x + w + 0.035 * w, y));
    }
    std::vector<int> interior;
    interior.reserve(24 * 16);
    for (int i = 0; i < 24; ++i)
        for (int k = 0; k < 16; ++k)
            interior.push_back(sample(x + (k + 0.5) * w / 16, top + (i + 0.5) * ch / 24));
    std::sort(interior.begin(), interior.end());
    const std::size_t n = interior.size();
    // The tenth and ninetieth percentiles of the 384 samples set the range, so a few very bright
    // or dark points cannot stretch it.
    const int lo = interior[std::size_t(0.1 * double(n))];
    const int hi = interior[std::size_t(0.9 * double(n))];
    const double spread = hi - lo;
    if (spread <= 24)
        return std::nullopt;
    const double l = mean(left), r = mean(right), o = mean(outside);
    // The limits scale with the contrast. At a spread of 100 the two sides may differ by 18, the
    // border must differ from the outside by at least 15, and the average deviation along the
    // sides may reach 22.
    if (std::abs(l - r) > 0.18 * spread)
        return std::nullopt;
    const double d = (l + r) / 2;
    if (std::abs(d - o) < 0.15 * spread)
        return std::nullopt;
    if ((deviation(left) + deviation(right)) / 2 > 0.22 * spread)
        return std::nullopt;
    // The border's place within the card's own range: with a range of 40 to 200, a border of 170
    // gives 0.81 and is white, and one of 60 gives 0.125 and is black. Values from 0.28 to 0.72
    // stay undecided.
    const double q = (d - lo) / spread;
    if (q > 0.72)
        return u"white"_s;
    if (q < 0.28)
        return u"black"_s;
    return std::nullopt;
}

}  // namespace aim_geometry

// Only the presence of a deadline counts here. It is not compared with the clock, so the box stays
// wide until the deadline is cleared.
bool mtgWideActive(const QString &game, std::optional<qint64> deadline)
{
    return game == u"mtg"_s && deadline.has_value();
}

bool vintageGeometryUp(const QString &game, bool guideArmed, bool wide)
{
    if (game != u"mtg"_s)
        return false;
    return wide || guideArmed;
}

bool vintageTraceHoldsWideBox(const QString &trace)
{
    return trace.startsWith(u"legacy"_s) || trace.startsWith(u"title"_s) || trace.startsWith(u"one-solver "_s);
}

// Leaves out "legacy", which holds the wide box but does not arm the guide.
bool vintageTraceArmsGuide(const QString &trace)
{
    return trace.startsWith(u"title"_s) || trace.startsWith(u"one-solver "_s);
}

AimState::AimState(const ScanContext &context, ReadEvidence &evidence, std::function<OcrEyes &()> reader,
    const KeptFrame &kept, std::function<void(const QString &)> log)
    : _context(context)
    , _evidence(evidence)
    , _reader(std::move(reader))
    , _kept(kept)
    , _log(std::move(log))
{
}

bool AimState::mtgWide() const
{
    return mtgWideActive(_context.game, wideBoxDeadline);
}
bool AimState::vintageUp() const
{
    return vintageGeometryUp(_context.game, guide.armed(), mtgWide());
}
bool AimState::zoneRead() const
{
    return crop_zones::zoneReadOn(_context.game);
}
// The wide Magic box counts as a zone read even where zone reading is off for the game.
bool AimState::effectiveZoneRead() const
{
    return mtgWide() || zoneRead();
}

bool AimState::wholeCardOn() const
{
    // The reader is asked only for a whole-card game, so a core that never reads makes none.
    return whole_card::wholeCardGameOn(_context.game) && dynamic_cast<CardEyes *>(&_reader()) != nullptr;
}

FrameRect AimState::boxInCard() const
{
    return aim_geometry::boxInCard(effectiveZoneRead(), _context.game, vintageUp());
}

// More than a getter: when the game, the vintage state or the wide state has changed since the
// last call, it also sets up the evidence for the new box and logs the move. Repeated calls in the
// same state only return the box.
FrameRect AimState::aimBox()
{
    const bool vintage = vintageUp();
    const bool wide = mtgWide();
    const FrameRect box = aim_geometry::aimBox(effectiveZoneRead(), _context.game, vintage);
    const QString key = _context.game + u':' + (vintage ? u'1' : u'0') + (wide ? u'1' : u'0') + u'0';
    if (key != _lastAimKey) {
        _lastAimKey = key;
        _evidence.configure(solver_game_policy::railChipsFor(_context.game, vintage));
        const auto n = [](double v) { return QString::number(v, 'f', 3); };
        _log(u"aim: box MOVED → vintageUp="_s + (vintage ? u"true"_s : u"false"_s) + u" mtgWide="_s
            + (wide ? u"true"_s : u"false"_s) + u" box=("_s + n(box.left) + u',' + n(box.top) + u',' + n(box.width)
            + u',' + n(box.height) + u')');
    }
    return box;
}

// Prefers the size of the frame that was read, with the sides swapped for a quarter turn: 1920 by
// 1080 turned by 90 gives 1080/1920, or 0.5625. The caller's aspect serves only while no size is
// known.
double AimState::titleAspect(double aspect) const
{
    if (_kept.readWidth > 0 && _kept.readHeight > 0) {
        const bool turned = _kept.readRotation == 90 || _kept.readRotation == 270;
        return turned ? double(_kept.readHeight) / _kept.readWidth : double(_kept.readWidth) / _kept.readHeight;
    }
    return aspect;
}

std::optional<FrameRect> AimState::titleBox(double aspect)
{
    const GameZones *g = crop_zones::zonesOf(_context.game);
    if (!g || !g->top || !g->top->holds(ZoneField::name))
        return std::nullopt;
    // Both boxes describe the same area, one in the frame and one in the card, and must come from
    // the same state for the card to be worked out from them.
    return aim_geometry::titleBandRect(aimBox(), boxInCard(), *g->top, titleAspect(aspect));
}

// Uses Gundam's bottom zone whatever the current game is, so that entry must exist in the zone
// table.
FrameRect AimState::nameBox() const
{
    const CropZone &z = crop_zones::zonesOf(u"gundam"_s)->bottom;
    return aim_geometry::inCardRect(FrameRect {z.left, z.top, z.right - z.left, z.bottom - z.top});
}

FrameRect AimState::effectBox() const
{
    const FrameRect &c = aim_geometry::kCardRect;
    // Covers the card from 46% to 94% of its height, leaving 5% free at each side.
    return FrameRect {c.left + 0.05 * c.width, c.top + 0.46 * c.height, 0.9 * c.width, 0.48 * c.height};
}

std::optional<FrameRect> AimState::zoneBox(ZoneSlot slot) const
{
    const GameZones *g = crop_zones::zonesOf(_context.game);
    if (!g || !g->zone(slot))
        return std::nullopt;
    return crop_zones::zoneInFrame(*g->zone(slot), cardRect());
}

}  // namespace tandrel
