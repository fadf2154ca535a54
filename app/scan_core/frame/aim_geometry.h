// Where the card and its text lie in the frame: the card rectangle, the aim box, the title band,
// the name plate and effect text, the zones in the frame, the Magic wide box with its vintage
// guide, and the card's border shade.
#pragma once

#include "app/index/scan_context.h"
#include "app/readers/vision/frame_rect.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tandrel {

class OcrEyes;
class ReadEvidence;

// The vintage box's guide: armed once, with the time it was first armed.
class VintageGuide final {
public:
    void arm(qint64 nowMs)
    {
        _armed = true;
        if (!_armedAt)
            _armedAt = nowMs;
    }
    void clear()
    {
        _armed = false;
        _armedAt.reset();
    }
    bool armed() const { return _armed; }
    std::optional<qint64> armedAt() const { return _armedAt; }

private:
    bool _armed = false;
    std::optional<qint64> _armedAt;
};

namespace aim_geometry {

// Where the card stands in the upright frame: 63:88, 70 % of a 9:16 portrait frame's height, centred.
inline constexpr FrameRect kCardRect {3.0 / 55.0, 0.15, 49.0 / 55.0, 0.7};
inline constexpr double kCardAspect = 88.0 / 63.0;
// Magic's bottom zone without its margins, and the box used when neither it nor zones apply.
inline constexpr FrameRect kMtgWideBoxInCard {0.02, 0.835, 0.96, 0.15};
inline constexpr FrameRect kNarrowMtgBoxInCard {0.03, 0.855, 0.62, 0.135};

// The box in card placed in the card rectangle.
FrameRect inCardRect(const FrameRect &boxInCard);
// The game's box in card: Magic's wide box when vintage or zone reading, else its narrow box; any
// other game the zone of its authoritative slot without margins.
FrameRect boxInCard(bool zoneRead, const QString &game, bool vintage);
FrameRect aimBox(bool zoneRead, const QString &game, bool vintage);
// The card rectangle that puts the card's line at 97 % of its height where the aim box places it;
// none unless the widths, the box's height and the aspect are above 0.
std::optional<FrameRect> vintageCardRect(const FrameRect &aim, const FrameRect &inCard, double aspect);
// The title band of a zone (left, top, right, bottom in card) against that card; none when its top
// falls above the frame or it is narrower than 0.1.
std::optional<FrameRect> titleBandRect(
    const FrameRect &aim, const FrameRect &inCard, const CropZone &zone, double aspect);
// The card's height and top from the aim band's strip; none when the card would start above the frame.
std::optional<std::pair<double, double>> borderShadeCard(const FrameRect &strip, double aspect);
// "white" or "black" when the card's border stands out evenly on both sides, else none.
std::optional<QString> borderShadeCore(
    const std::function<int(double x, double y)> &sample, const FrameRect &strip, double aspect);

}  // namespace aim_geometry

// Whether Magic reads through the wide bottom band: while a deadline is recorded (the time itself
// is not compared with the clock; the flag holds until the deadline is cleared).
bool mtgWideActive(const QString &game, std::optional<qint64> deadline);
bool vintageGeometryUp(const QString &game, bool guideArmed, bool wide);
// Whether a resolve trace keeps the wide box up, and whether it arms the guide.
bool vintageTraceHoldsWideBox(const QString &trace);
bool vintageTraceArmsGuide(const QString &trace);

class AimState final {
public:
    AimState(const ScanContext &context, ReadEvidence &evidence, std::function<OcrEyes &()> reader,
        const KeptFrame &kept, std::function<void(const QString &)> log);

    FrameRect cardRect() const { return aim_geometry::kCardRect; }
    // May reconfigure the clue rail and log when the aim key changed since the last call.
    FrameRect aimBox();
    FrameRect boxInCard() const;
    std::optional<FrameRect> titleBox(double aspect);
    double titleAspect(double aspect) const;
    FrameRect nameBox() const;
    FrameRect effectBox() const;
    std::optional<FrameRect> zoneBox(ZoneSlot slot) const;
    bool mtgWide() const;
    bool vintageUp() const;
    bool zoneRead() const;
    bool wholeCardOn() const;

    std::optional<qint64> wideBoxDeadline;
    VintageGuide guide;

private:
    bool effectiveZoneRead() const;

    const ScanContext &_context;
    ReadEvidence &_evidence;
    std::function<OcrEyes &()> _reader;
    const KeptFrame &_kept;
    std::function<void(const QString &)> _log;
    QString _lastAimKey;
};

}  // namespace tandrel
