// Where the card and its text lie in the frame: the card rectangle, the aim box and the Magic wide
// box with its vintage guide.
#pragma once

#include "app/scan_core/scan_context.h"
#include "app/scan_core/scan_frames.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tandrel {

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

// Whether Magic reads through the wide bottom band: while a deadline is recorded (the time itself
// is not compared with the clock).
bool mtgWideActive(const QString &game, std::optional<qint64> deadline);
// Whether a resolve trace keeps the wide box up, and whether it arms the guide; no trace does yet.
bool vintageTraceHoldsWideBox(const QString &trace);
bool vintageTraceArmsGuide(const QString &trace);

class AimState final {
public:
    explicit AimState(const ScanContext &context) : _context(context) {}

    FrameRect cardRect() const { return _cardRect; }
    FrameRect aimBox() const { return _cardRect; }
    bool wholeCardOn() const { return false; }
    bool mtgWide() const;
    bool vintageUp() const { return false; }

    std::optional<qint64> wideBoxDeadline;
    VintageGuide guide;

private:
    const ScanContext &_context;
    FrameRect _cardRect{0, 0, 1, 1};
};

}  // namespace tandrel
