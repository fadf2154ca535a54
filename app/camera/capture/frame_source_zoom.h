// The zoom target over a desktop frame source.
#pragma once

#include "app/camera/capture/frame_source.h"
#include "app/camera/device/cam_zoom.h"

#include <QPointer>

namespace tandrel {

class FrameSourceZoomTarget final : public ZoomTarget {
public:
    explicit FrameSourceZoomTarget(FrameSource &source)
        : _source(&source)
    {
    }

    // The source's zoom range, never none.
    QCoro::Task<std::optional<std::pair<double, double>>> range() override;
    QCoro::Task<void> refocus() override;
    // False when the source refuses the level (or is gone).
    QCoro::Task<bool> setZoom(double level) override;

private:
    QPointer<FrameSource> _source;
};

}  // namespace tandrel
