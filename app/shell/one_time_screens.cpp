// The one-time screens the shell starts after its first frame (disclaimer, camera notice, what's new)
// and the price-history question. Their dialogs and markers come with their own screens; until then
// each completes at once and shows nothing.
#include "app/shell/one_time_screens.h"

#include "app/shell/screen_context.h"

namespace tandrel {

QCoro::Task<void> pc_disclaimer::maybeShowDisclaimer(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<void> desktop_camera_access::maybeShowCameraAccess(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<void> changelog::maybeShowChangelog(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<bool> shell::askHistoryWifiOnly(std::shared_ptr<ScreenContext>, qint64) { co_return false; }

}  // namespace tandrel
