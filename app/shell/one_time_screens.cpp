#include "app/shell/one_time_screens.h"

#include "app/shell/screen_context.h"

namespace tandrel {

QCoro::Task<void> pc_disclaimer::maybeShowDisclaimer(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<void> desktop_camera_access::maybeShowCameraAccess(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<void> changelog::maybeShowChangelog(std::shared_ptr<ScreenContext>) { co_return; }
QCoro::Task<bool> shell::askHistoryWifiOnly(std::shared_ptr<ScreenContext>, qint64) { co_return false; }

}  // namespace tandrel
