// The one stall meter of the user-interface thread: started once, armed while the application is in
// front and disarmed when it is hidden.
#pragma once

#include <QtGlobal>

namespace tandrel {

// The frame-timing measure itself is not built yet; the meter keeps its start-once rule and its
// armed state, which the lifecycle moves.
class LagMeter final {
public:
    // A second call does nothing.
    static void start();
    static bool started();
    static bool armed();
    // The lifecycle observer: resumed arms, inactive keeps, hidden/paused/detached disarm.
    enum class Lifecycle { resumed, inactive, hidden, paused, detached };
    static void onLifecycle(Lifecycle state);
    static void resetForTest();
};

}  // namespace tandrel
