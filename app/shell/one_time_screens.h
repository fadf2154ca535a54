// The one-time screens the shell starts after its first frame (disclaimer, camera notice, what's new)
// and the price-history question. Their dialogs and markers come with their own screens; until then
// each completes at once and shows nothing.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel {
class ScreenContext;
}

namespace tandrel::pc_disclaimer {
QCoro::Task<void> maybeShowDisclaimer(std::shared_ptr<ScreenContext> context);
}

namespace tandrel::desktop_camera_access {
QCoro::Task<void> maybeShowCameraAccess(std::shared_ptr<ScreenContext> context);
}

namespace tandrel::changelog {
QCoro::Task<void> maybeShowChangelog(std::shared_ptr<ScreenContext> context);
}

namespace tandrel::shell {
// Whether the price history may download now over this connection; no: wait for Wi-Fi.
QCoro::Task<bool> askHistoryWifiOnly(std::shared_ptr<ScreenContext> context, qint64 bytes);
}
