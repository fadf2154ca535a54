// Whether the desktop asks for reduced motion, so that screens can hold still.
#pragma once

namespace tandrel {

class ScreenContext;

namespace sprite_loop {

// The two signals the desktop gives: animations switched off, and the accessibility setting that
// asks for reduced motion.
struct MotionSignals {
    bool animationsDisabled = false;
    bool reduceMotion = false;
};

// The signals as last read; the first call reads the desktop's animation setting once
// (org.gnome.desktop.interface enable-animations; absent or unreadable: motion stays on).
MotionSignals motionSignals();
// Starts the desktop's read on a worker, once, so that the first screen asking does not wait on the
// child process on the UI thread (about 5 ms, up to half a second on a busy desktop). UI thread.
void readAhead();
// Replaces what was read (start-up, tests).
void setMotionSignals(MotionSignals motion);

}  // namespace sprite_loop

// True when animations are disabled or reduced motion is asked for. The context is the screen that
// asks; every screen of the program shares the desktop's settings.
bool motionOff(ScreenContext &context);

}  // namespace tandrel
