// Applying zoom levels to a frame source.
#include "app/camera/capture/frame_source_zoom.h"

namespace tandrel {

QCoro::Task<std::optional<std::pair<double, double>>> FrameSourceZoomTarget::range()
{
    if (!_source) {
        // With the source gone, the range shrinks to the single factor 1.0, so the optional still
        // holds a value.
        co_return std::pair {1.0, 1.0};
    }
    co_return _source->zoomRange();
}

QCoro::Task<void> FrameSourceZoomTarget::refocus()
{
    co_return;
}

QCoro::Task<bool> FrameSourceZoomTarget::setZoom(double level)
{
    if (!_source) {
        co_return false;
    }
    // An empty answer from the source means the level was accepted.
    co_return !_source->setZoom(level).has_value();
}

}  // namespace tandrel
