// The one stall meter of the user-interface thread: started once, armed while the application is in
// front and disarmed when it is hidden.
#include "app/diag/lag_meter.h"

#include "app/platform/app_lifecycle.h"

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
    const auto told = [](AppLifecycleState s) { onLifecycle(static_cast<Lifecycle>(static_cast<int>(s))); };
    told(lifecycle::current());
    // Follows the program's lifecycle channel for the rest of the run (the meter is never stopped).
    static const int following = lifecycle::follow(told);
    Q_UNUSED(following);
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

static_assert(static_cast<int>(LagMeter::Lifecycle::detached) == static_cast<int>(AppLifecycleState::detached) &&
                  static_cast<int>(LagMeter::Lifecycle::hidden) == static_cast<int>(AppLifecycleState::hidden),
    "the meter's states are the lifecycle's, in the same order");

void LagMeter::resetForTest()
{
    gStarted = false;
    gArmed = false;
}

}  // namespace tandrel
