// The event-loop gap meter of the tests.
#include "tests/support/loop_gaps.h"

#include <algorithm>

namespace tandrel::test {

// Each tick measures the time since the one before and keeps the largest, so work that blocks the
// event loop shows up as one late tick.
LoopGapMeter::LoopGapMeter(std::chrono::milliseconds interval)
{
    _ticker.setInterval(interval);
    QObject::connect(&_ticker, &QTimer::timeout, &_ticker, [this] {
        const qint64 now = _clock.elapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
        ++_ticks;
    });
}

void LoopGapMeter::start()
{
    _last = 0;
    _longest = 0;
    _total = 0;
    _ticks = 0;
    _clock.start();
    _ticker.start();
}

void LoopGapMeter::stop()
{
    _total = _clock.elapsed();
    // With ticks at 5 and 12 ms and a stop at 40, the closing gap of 28 wins over 7.
    _longest = std::max(_longest, _total - _last);
    _ticker.stop();
}

QString LoopGapMeter::summary() const
{
    return QStringLiteral("%1 ms, %2 ticks, longest gap %3 ms").arg(_total).arg(_ticks).arg(_longest);
}

}  // namespace tandrel::test
