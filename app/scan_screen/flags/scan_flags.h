// Diagnostic lines the scanner page writes about its reads: the note that a foil verdict rested on
// asterisks read for the printed star, and the frame rate the camera actually delivers.
#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace tandrel {

class CardResult;
class Clock;
class ScanEngine;
class Timers;

// The camera stream as the rate line counts it.
struct StreamRate {
    // Frames delivered in this stream.
    int frames = 0;
    // The camera was asked for 15 frames per second; the desktop camera is never asked for a rate.
    bool asked15 = false;
    // The rate of this stream is logged.
    bool logged = false;
};

// The scanner page's frame watch: the start of the scanning run and a check every second while the
// camera stream runs. UI thread only; the check ends with the stream or with the timer context.
class ScanFrameWatch final {
public:
    static constexpr std::chrono::milliseconds kCheckEvery {1000};

    // Milliseconds since the epoch; 0 or less while no run.
    qint64 runStartMs = 0;
    StreamRate stream;

    // A camera stream starts: fresh counts, the run starts now, and the check runs every second on
    // the given timers until streamStopped().
    void streamStarted(Timers &timers, QObject *context, Clock &clock, std::function<void(const QString &)> log);
    void frameDelivered() { ++stream.frames; }
    void streamStopped();

private:
    void _scheduleCheck();
    void _check();

    Timers *_timers = nullptr;
    QObject *_context = nullptr;
    Clock *_clock = nullptr;
    std::function<void(const QString &)> _log;
    // Bumped by every start and stop, so a check of an earlier stream does nothing.
    int _generation = 0;
};

namespace scan_flags {

// The note for a committed card whose finish a printed foil proof decided, when the engine's last
// verdict came from asterisks: "foil-proof: <set>/<number> ascii star decided, <n> frame(s)".
std::optional<QString> asciiStarLine(const CardResult &card, bool proven, bool lastAscii, int frames);

// Logs that note for the card just committed, asking the engine how its last foil verdict was made.
void _logAsciiStar(ScanEngine &engine, const CardResult &card, bool proven);

// "delivered ~<rate> fps (<frames> frames, asked=<15|default>)", the rate with one decimal.
QString deliveredFpsLine(int frames, qint64 elapsedMs, bool asked15);

// Logs the delivered rate once per camera stream, from 4 s into the run and once a frame came.
void _logDeliveredFps(
    StreamRate &stream, qint64 runStartMs, qint64 nowMs, const std::function<void(const QString &)> &log);

}  // namespace scan_flags
}  // namespace tandrel
