// The page state's side of the viewfinder's floating pieces.
#include "app/model/profiles/game_profiles.h"
#include "app/readers/vision/frame_rect.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/layout/scan_float.h"
#include "app/scan_screen/layout/viewfinder.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/scanner_page_state.h"

namespace tandrel {

std::optional<double> ScannerPageState::_floatPace() const
{
    return floatPaceRate(autoScan, PacePref::instance().value(), _activeTime.ratePerMin());
}

ValueBandText ScannerPageState::_valueBandText() const
{
    // The page has no Tray of its own: the band always shows the session.
    return valueBandText(valueFigures(sessionRows), game_profiles::gameProfile(game).name.toString(), false);
}

std::optional<QRectF> ScannerPageState::_livePreview(QSizeF viewport) const
{
    const std::optional<double> aspect = _desktopFrameAspect();
    if (!aspect)
        return std::nullopt;
    return previewRect(viewport, *aspect);
}

QRectF ScannerPageState::_noticeCrops(QSizeF viewfinder)
{
    return noticeCrop(_engine.aimBox(), _livePreview(viewfinder), viewfinder);
}

void ScannerPageState::_noticeSized(QSizeF size)
{
    if (size == drawer.noticeSize)
        return;
    drawer.noticeSize = size;
    if (_mounted)
        _rebuild();
}

}  // namespace tandrel
