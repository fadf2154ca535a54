// The scanner's own neighbours the page starts and ends: the counting sounds, the card-data gate and
// updates, and the coach. Their builders fill these; an empty one does nothing (no sounds prepared,
// no card-data updates, a coach with nothing to dispose).
#pragma once

#include <functional>

namespace tandrel {

struct ScannerDesk {
    std::function<void()> prepareSounds;
    // Armed at start; the updates start once the card index has loaded (also after a failed load).
    std::function<void()> armCardDataGate;
    std::function<void()> startCardData;
    std::function<void()> disposeCoach;

    static ScannerDesk &installed();
};

}  // namespace tandrel
