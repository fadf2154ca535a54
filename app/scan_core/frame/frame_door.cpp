// Admission, stare feeding and the stare questions of the frame door; the frame pace.
#include "app/scan_core/frame/frame_door.h"

#include "app/platform/core/clock.h"

#include <algorithm>
#include <exception>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Decides whether a frame goes on to a read, and answers how far the picture has moved since the
// last pass or commit. The admission runs in a fixed order: refocus hold, commit gate, minimum
// gap, then the stare. The stare is fed separately through feedStare, and a std::exception from it
// on either path sets the off flag, after which frames pass on the gap alone. FramePace keeps its
// own short list of gaps and stretches time windows from it.
FrameDoor::FrameDoor(ReadEvidence &evidence, std::shared_ptr<Stare> stare, Log log, std::unique_ptr<DoorGate> gate)
    : _evidence(evidence)
    , _gate(gate ? std::move(gate) : std::make_unique<EvidenceGate>(evidence))
    , _log(std::move(log))
    , _stare(stare ? std::move(stare) : std::make_shared<Stare>())
{
}

DoorPass FrameDoor::admit(std::optional<qint64> holdUntil, qint64 gapMs)
{
    Clock &clock = Clock::current();
    if (holdUntil && clock.nowMs() < *holdUntil)
        return DoorPass::refused();
    // Counted before the gap and the stare are checked, so the number includes frames that are
    // refused further down.
    ++_doorFrames;
    // The commit hold ends here even when the gap or the stare then refuses this same frame.
    if (_gate->holding()) {
        _gate->release();
        _log(u"commit hold released on the next frame; rail released"_s);
    }
    const qint64 now = clock.nowMs();
    if (now - _lastFrameMs < gapMs)
        return DoorPass::refused();
    if (!_stareOff) {
        bool admitted = false;
        try {
            admitted = _stare->admit(now);
        } catch (const std::exception &e) {
            disable(QString::fromUtf8(e.what()));
            // A failing stare must not block scanning, so this frame is let through and later ones
            // skip the stare.
            admitted = true;
        }
        // _lastFrameMs stays put on a stare refusal, so the gap and the next delta still count
        // from the last admitted frame.
        if (!admitted)
            return DoorPass {false, true, now, 0};
    }
    const qint64 delta = now - _lastFrameMs;
    _lastFrameMs = now;
    return DoorPass {true, true, now, delta};
}

void FrameDoor::disable(const QString &error)
{
    _stareOff = true;
    _log(u"stare: disabled after "_s + error);
}

void FrameDoor::feedStare(
    const std::function<void(std::span<float>)> &fill, const std::function<void(const StareVerdict &)> &onVerdict)
{
    if (_stareOff)
        return;
    Clock &clock = Clock::current();
    try {
        const auto started = clock.monotonic();
        fill(std::span<float>(_stare->current()));
        const qint64 now = clock.nowMs();
        const StareVerdict verdict = _stare->feed(now);
        if (onVerdict)
            onVerdict(verdict);
        // The cost covers the fill, the feed and the verdict callback, since the start was taken
        // before all three.
        const qint64 costUs
            = std::chrono::duration_cast<std::chrono::microseconds>(clock.monotonic() - started).count();
        for (const QString &line : _meter.frame(*_stare, verdict, costUs, now))
            _log(line);
    } catch (const std::exception &e) {
        disable(QString::fromUtf8(e.what()));
    } catch (...) {
        disable(u"unknown error"_s);
    }
}

bool FrameDoor::followUpPass() const
{
    return !_stareOff && _stare->followUpPass();
}

bool FrameDoor::settledNewCard() const
{
    if (_stareOff)
        return false;
    const Stare &s = *_stare;
    if (!s.hasVerdict() || !s.calmAtPass())
        return false;
    // Motion beyond the small flips means the picture moved after the pass. With 7 motions now, 5
    // at the pass and 2 small flips, 7 - 5 = 2 and the card counts as settled.
    if (s.motions() - s.motionsAtPass() != s.smallFlipsSincePass())
        return false;
    const bool nothingCommitted = s.motionsAtCommit() < 0 && s.changesAtCommit() < 0;
    // Continuing that example, 7 - 2 = 5: if the commit was also at 5 motions and the change count
    // is the same, this is still the committed card and the answer is false.
    return nothingCommitted || s.motions() - s.smallFlipsSincePass() != s.motionsAtCommit()
        || s.changes() != s.changesAtCommit();
}

void FrameDoor::secondCopySceneRule()
{
    if (_stareOff)
        return;
    const Stare &s = *_stare;
    if (!s.hasVerdict() || !s.armedAtPass() || s.motionsAtCommit() < 0)
        return;
    if (s.motions() != s.motionsAtCommit())
        _evidence.sceneChanged();
}

void FrameDoor::rearmForScan()
{
    _stare->rearmForScan(Clock::current().nowMs());
}

void FramePace::sawFrame(qint64 gapMs)
{
    if (gapMs <= 0 || gapMs > 4000)
        return;
    _gaps.push_back(gapMs);
    if (_gaps.size() > 3)
        _gaps.erase(_gaps.begin());
}

qint64 FramePace::periodMs() const
{
    // The slowest kept gap sets the period, so one slow frame stretches windows until three newer
    // gaps push it out.
    return _gaps.empty() ? 0 : *std::max_element(_gaps.begin(), _gaps.end());
}

qint64 FramePace::window(qint64 baseMs) const
{
    // Gaps of 300, 900 and 700 give 3 * 900 = 2700, so a base of 2000 becomes 2700 while a base of
    // 3000 stays.
    const qint64 p = 3 * periodMs();
    if (baseMs >= p)
        return baseMs;
    return std::min<qint64>(p, 6000);
}

}  // namespace tandrel
