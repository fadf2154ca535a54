// The page state's actions of the desktop scanner's bar: the settings door, the export button and the
// singles switch.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/shell/window/settings_door.h"

namespace tandrel {

bool ScannerPageState::_openSettings()
{
    if (deskHooks.openSettings)
        return deskHooks.openSettings();
    return SettingsDoor::installed().openSettings();
}

void ScannerPageState::_endSessionFromBar()
{
    if (sessionRows.isEmpty())
        return;
    if (deskHooks.endSession) {
        deskHooks.endSession();
        return;
    }
    QCoro::connect(_endSession(), &_timerContext, [] {});
}

void ScannerPageState::_toggleSingles()
{
    if (singles) {
        QCoro::connect(singles->_toggleSingles(), &_timerContext, [] {});
        return;
    }
    if (deskHooks.toggleSingles) {
        deskHooks.toggleSingles();
    } else {
        singlesMode = !singlesMode;
    }
    _rebuild();
}

}  // namespace tandrel
