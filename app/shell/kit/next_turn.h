// Work put off to a later turn of the event loop.
#pragma once

#include <functional>

class QObject;

namespace tandrel::kit {

// Runs `next` at a later turn of the event loop, unless `context` is gone by then. Through a timer of
// 0 ms, not a posted call: posted calls queued one after another run back to back in one turn (with the
// layout and paint posted beside them), and the window's timers and input only get their turn between
// two timers.
void atNextTurn(QObject *context, std::function<void()> next);

}  // namespace tandrel::kit
