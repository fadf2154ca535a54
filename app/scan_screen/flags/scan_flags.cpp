// The scanner page's diagnostic lines about its reads.
#include "app/scan_screen/flags/scan_flags.h"

#include "app/camera/capture/source_timers.h"
#include "app/diag/diag.h"
#include "app/model/card/card_result.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_flags {

std::optional<QString> asciiStarLine(const CardResult &card, bool proven, bool lastAscii, int frames)
{
    if (!proven || !lastAscii)
        return std::nullopt;
    return u"foil-proof: "_s + card.set() + u'/' + card.cn() + u" ascii star decided, "_s + QString::number(frames)
        + u" frame(s)"_s;
}

void _logAsciiStar(ScanEngine &engine, const CardResult &card, bool proven)
{
    // Returns before the engine is asked anything, so an unproven commit costs no foil queries.
    if (!proven)
        return;
    if (const auto line = asciiStarLine(card, proven, engine.foilLastAscii(), engine.foilLastFrames()))
        Diag::log(*line);
}

QString deliveredFpsLine(int frames, qint64 elapsedMs, bool asked15)
{
    // 148 frames in 5000 ms give 29.6. The elapsed time must not be zero; _logDeliveredFps() calls
    // this only from 4000 ms on.
    const double rate = frames * 1000.0 / static_cast<double>(elapsedMs);
    return u"delivered ~"_s + QString::number(rate, 'f', 1) + u" fps ("_s + QString::number(frames)
        + u" frames, asked="_s + (asked15 ? u"15"_s : u"default"_s) + u")"_s;
}

void _logDeliveredFps(
    StreamRate &stream, qint64 runStartMs, qint64 nowMs, const std::function<void(const QString &)> &log)
{
    if (stream.logged || runStartMs <= 0)
        return;
    const qint64 elapsed = nowMs - runStartMs;
    // Leaves the stream unmarked, so a later check can still log it once frames arrive.
    if (elapsed < 4000 || stream.frames < 1)
        return;
    // Marked before the callback runs, so a callback that led back here would not log twice.
    stream.logged = true;
    log(deliveredFpsLine(stream.frames, elapsed, stream.asked15));
}

}  // namespace tandrel::scan_flags

namespace tandrel {

// The timers, context and clock are kept as plain pointers and must outlive the stream. The counts
// are replaced whole, so asked15 has to be set after this call.
void ScanFrameWatch::streamStarted(
    Timers &timers, QObject *context, Clock &clock, std::function<void(const QString &)> log)
{
    ++_generation;
    _timers = &timers;
    _context = context;
    _clock = &clock;
    _log = std::move(log);
    stream = StreamRate {};
    runStartMs = clock.nowMs();
    _scheduleCheck();
}

void ScanFrameWatch::streamStopped()
{
    ++_generation;
    runStartMs = 0;
}

void ScanFrameWatch::_scheduleCheck()
{
    // The generation is captured by value. A start or stop changes the member, so a pending check
    // of the earlier stream returns without arming another, and only one chain goes on.
    _timers->singleShot(kCheckEvery, _context, [this, generation = _generation] {
        if (generation != _generation)
            return;
        _check();
        _scheduleCheck();
    });
}

void ScanFrameWatch::_check()
{
    const auto log = [this](const QString &line) {
        if (_log)
            _log(line);
        else
            Diag::log(line);
    };
    scan_flags::_logDeliveredFps(stream, runStartMs, _clock->nowMs(), log);
}

}  // namespace tandrel
