// The one stall meter of the user-interface thread: started once, armed while the application is in
// front and disarmed when it is hidden.
#include "app/diag/lag_meter.h"

namespace tandrel {

namespace {
bool gStarted = false;
bool gArmed = false;
}  // namespace

void LagMeter::start()
{
    if (gStarted) {
        return;
    }
    gStarted = true;
    gArmed = true;
}

bool LagMeter::started() { return gStarted; }
bool LagMeter::armed() { return gArmed; }

void LagMeter::onLifecycle(Lifecycle state)
{
    if (!gStarted) {
        return;
    }
    switch (state) {
    case Lifecycle::resumed:
        gArmed = true;
        break;
    case Lifecycle::inactive:
        break;
    default:
        gArmed = false;
        break;
    }
}

void LagMeter::resetForTest()
{
    gStarted = false;
    gArmed = false;
}

}  // namespace tandrel
