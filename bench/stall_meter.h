// The longest gap between two turns of the event loop: a 1 ms timer notes each turn, and the widest
// space between two of them is the UI thread's longest stall.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tandrel::bench {

class StallMeter {
public:
    StallMeter()
    {
        _clock.start();
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            const qint64 now = _clock.elapsed();
            longest = std::max(longest, now - _last);
            _last = now;
        });
        _tick.start(1);
    }
    // From now on: the longest gap starts again at 0.
    void restart()
    {
        _last = _clock.elapsed();
        longest = 0;
    }
    // Leaves out the time since the last turn: work that is not the one measured (the next gap starts
    // now, the longest stays).
    void skip() { _last = _clock.elapsed(); }
    qint64 longest = 0;

private:
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _last = 0;
};

// Runs the event loop for `ms` milliseconds, in turns of at most 5 ms.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tandrel::bench
