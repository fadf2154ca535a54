// Measures how long the event loop goes without running a timer while work runs on it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>

namespace tandrel::test {

// A short timer that notes the longest gap between its ticks from start() to stop(): work that
// hands the event loop back often keeps the gaps a small part of the whole run.
class LoopGapMeter final {
public:
    explicit LoopGapMeter(std::chrono::milliseconds interval = std::chrono::milliseconds(1));
    LoopGapMeter(const LoopGapMeter &) = delete;
    LoopGapMeter &operator=(const LoopGapMeter &) = delete;

    void start();
    // Stops the timer; the time since the last tick counts as a gap too, so a run that never
    // ticked reports its whole length.
    void stop();

    // Milliseconds from start() to stop().
    qint64 totalMs() const { return _total; }
    qint64 longestGapMs() const { return _longest; }
    int ticks() const { return _ticks; }
    // "<total> ms, <ticks> ticks, longest gap <gap> ms", for the figure a test prints.
    QString summary() const;

private:
    QElapsedTimer _clock;
    QTimer _ticker;
    qint64 _last = 0;
    qint64 _longest = 0;
    qint64 _total = 0;
    int _ticks = 0;
};

}  // namespace tandrel::test
