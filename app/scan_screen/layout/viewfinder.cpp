/*
 * Works out where things sit in the viewfinder and holds three members of the page state. The
 * geometry functions are pure: previewRect() yields the picture box that zoomRailTop() and
 * actionCoachSpan() then take as input. The page state members read one clock, so engine views and
 * clue ages share a time base, and reopen the camera from a coroutine that may outlive the page.
 */
#include "app/scan_screen/layout/viewfinder.h"

#include "app/camera/device/cam_zoom.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QRectF previewRect(QSizeF viewport, double ratio)
{
    const double w = viewport.width();
    const double h = viewport.height();
    // Written as a negated test so that a NaN ratio also lands here instead of reaching the
    // division.
    if (!(w > 0 && h > 0 && ratio > 0)) {
        return QRectF(0, 0, std::max(w, 0.0), std::max(h, 0.0));
    }
    double pw = w;
    double ph = w * ratio;
    // Too tall at full width, so the height rules: 1000x500 at 0.75 would need 750, and becomes
    // 666.7x500.
    if (ph > h) {
        ph = h;
        pw = h / ratio;
    }
    return QRectF((w - pw) / 2, (h - ph) / 2 - 0.105 * ph, pw, ph);
}

double kZoomRailMinViewport()
{
    return cam_zoom::kZoomRailH() + 44;
}

std::optional<double> zoomRailTop(QSizeF viewport, const QRectF &picture)
{
    if (viewport.height() < kZoomRailMinViewport()) {
        return std::nullopt;
    }
    if (viewport.width() - cam_zoom::kZoomRailClaim < picture.left() + 0.95 * picture.width() + 6) {
        return std::nullopt;
    }
    return (viewport.height() - cam_zoom::kZoomRailH()) / 2;
}

ViewportContent viewportContent(std::optional<double> frameAspect, const std::optional<QString> &cameraError)
{
    // The aspect is tested first, so an error left from an earlier attempt can't hide a live
    // picture.
    if (frameAspect && *frameAspect > 0) {
        return {ViewportContent::Kind::picture, {}};
    }
    if (cameraError && !cameraError->isEmpty()) {
        return {ViewportContent::Kind::failed, *cameraError};
    }
    return {ViewportContent::Kind::starting, {}};
}

std::pair<double, double> actionCoachSpan(double viewportWidth, const QRectF &picture, bool railShows)
{
    const double width = picture.width() - 20 - (railShows ? cam_zoom::kZoomRailClaim : 0);
    // std::clamp needs its upper bound not below 0, hence the floor on a negative width.
    const double w = std::max(viewportWidth, 0.0);
    return {std::clamp(picture.left() + 10, 0.0, w), std::clamp(width, 0.0, w)};
}

}  // namespace tandrel

#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_state.h"

namespace tandrel {

ScanView ScannerPageState::_engineView() const
{
    return _engine.view(_clock.nowMs());
}

qint64 ScannerPageState::nowMs() const
{
    return _clock.nowMs();
}

QCoro::Task<void> ScannerPageState::_retryCamera()
{
    // Copied into the coroutine's frame, so it can still be read after an await during which the
    // page was destroyed; members may be touched only while it hasn't expired.
    const std::weak_ptr<int> alive = _alive;
    if (cameraEnv.listCameras) {
        try {
            auto listing = cameraEnv.listCameras();
            co_await listing;
        } catch (const std::exception &e) {
            if (alive.expired())
                co_return;
            _log(u"camera list failed: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (alive.expired())
        co_return;
    // A failed listing is logged and doesn't stop the open. No member is used after this last
    // await, so no further check follows it.
    auto start = camera.open();
    co_await start;
}

}  // namespace tandrel
