// Timers of the frame sources, injectable so that tests move time instead of waiting for it.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace tandrel {

class Timers {
public:
    virtual ~Timers() = default;
    // Runs `callback` once after `delay` on the context's thread, unless the context is gone by then.
    virtual void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) = 0;
    // QTimer underneath.
    static Timers &system();
};

}  // namespace tandrel
