// The pieces of a frame the engine reads: the reticle crop, zone cuts, stamp windows, border shade.
#pragma once

#include "app/scan_core/frame_prep.h"
#include "app/scan_core/scan_frames.h"

#include <QString>

#include <optional>

namespace tandrel {

class FrameCrops final {
public:
    // The reticle crop of the frame under the rotation; none while no reticle is cut.
    std::optional<PreppedImage> reticle(const ScanFrame &, int) { return std::nullopt; }
    // "white" or "black" as the last cut frame's border reads; none without a cut.
    std::optional<QString> borderShade() const { return std::nullopt; }
    void clearEdges(KeptFrame &kept) { kept.edges.reset(); }
};

}  // namespace tandrel
