// The zone read's warm-up plan, worked out with the cuts' own geometry and the reader's own sizing.
#include "app/scan_core/frame/zone_warm_plan.h"

#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/capture/desktop_frame.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/crop_zones.h"
#include "app/scan_core/frame/frame_prep.h"

#include <algorithm>
#include <optional>

namespace tandrel::zone_warm_plan {

namespace {

using Input = ocr_eyes::WarmPlan::DetectorInput;

// The detector input of a zone cut as the reader sizes it; none for a cut the crops refuse.
std::optional<Input> detectorInputOf(const CropZone &zone, int uprightWidth, int uprightHeight)
{
    const auto box
        = frame_prep::pixelBox(crop_zones::zoneInFrame(zone, aim_geometry::kCardRect), uprightWidth, uprightHeight);
    if (!box || box->w < 8 || box->h < 8)
        return std::nullopt;
    // Zone cuts are never scaled up.
    const frame_prep::ScaledCrop crop = frame_prep::scaledCrop(box->w, box->h, 1.0);
    if (crop.width < 2 || crop.height < 2)
        return std::nullopt;
    const paddle_eyes::DetSize size = paddle_eyes::detSize(crop.width, crop.height, true);
    return Input {size.W, size.H};
}

}  // namespace

ocr_eyes::WarmPlan forFrame(int uprightWidth, int uprightHeight)
{
    struct Count {
        Input input;
        int games = 0;
    };
    std::vector<Count> counts;
    for (const QString &game : crop_zones::games()) {
        const GameZones &zones = *crop_zones::zonesOf(game);
        std::vector<Input> own;
        for (const CropZone *zone : {zones.zone(ZoneSlot::top), zones.zone(ZoneSlot::bottom)}) {
            const std::optional<Input> input
                = zone ? detectorInputOf(*zone, uprightWidth, uprightHeight) : std::nullopt;
            if (input && std::find(own.begin(), own.end(), *input) == own.end())
                own.push_back(*input);
        }
        for (const Input &input : own) {
            auto it = std::find_if(counts.begin(), counts.end(), [&](const Count &c) { return c.input == input; });
            if (it == counts.end())
                counts.push_back(Count {input, 1});
            else
                ++it->games;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const Count &a, const Count &b) {
        if (a.games != b.games)
            return a.games > b.games;
        return a.input.width * a.input.height > b.input.width * b.input.height;
    });
    ocr_eyes::WarmPlan plan;
    for (const Count &c : counts)
        plan.detector.push_back(c.input);
    // Zone lines are short: most pad to the narrowest bucket, the rest to the next.
    const int narrowest = paddle_eyes::recWidthBucket(1);
    plan.lineWidths = {narrowest, paddle_eyes::recWidthBucket(narrowest + 1)};
    return plan;
}

ocr_eyes::WarmPlan forCamera()
{
    const CameraWorkerConfig camera;
    const PortraitWindow window = desktop_frame::portraitWindow(camera.width, camera.height);
    return camera.portrait ? forFrame(window.width, window.height) : forFrame(camera.width, camera.height);
}

}  // namespace tandrel::zone_warm_plan
