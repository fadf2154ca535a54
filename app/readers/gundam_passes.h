// The Gundam name-plate and effect-text passes of the scan engine.
#pragma once

#include <QtGlobal>

#include <optional>

namespace tandrel {

class GundamPasses final {
public:
    // The time until which the user's own zoom holds; the effect pass asks for no zoom before it.
    void setUserZoomUntil(qint64 untilMs) { _userZoomAt = untilMs; }
    std::optional<qint64> userZoomAt() const { return _userZoomAt; }
    // Frames without a code since the effect pass last looked; the engine zeroes it on an answer.
    int codelessFrames = 0;

private:
    std::optional<qint64> _userZoomAt;
};

}  // namespace tandrel
