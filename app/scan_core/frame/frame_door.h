// The frame door: the admission gap, the refocus hold and the stillness gate every frame passes
// before a read, and the frame pace that stretches vote windows for slow cameras.
#pragma once

#include "app/readers/lines/read_evidence.h"
#include "app/readers/vision/stare.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tandrel {

struct DoorPass {
    bool admitted = false;
    bool stared = false;
    qint64 at = 0;
    qint64 deltaMs = 0;

    static constexpr DoorPass refused() { return DoorPass {}; }
    bool operator==(const DoorPass &) const = default;
};

// The commit hold the door releases on the first frame after a commit.
class DoorGate {
public:
    virtual ~DoorGate() = default;
    virtual bool holding() const = 0;
    virtual void release() = 0;
};

class EvidenceGate final : public DoorGate {
public:
    explicit EvidenceGate(ReadEvidence &evidence)
        : _evidence(evidence)
    {
    }
    bool holding() const override { return _evidence.holding(); }
    void release() override { _evidence.release(); }

private:
    ReadEvidence &_evidence;
};

class FrameDoor final {
public:
    using Log = std::function<void(const QString &)>;

    // Without a stare the door makes a default one.
    FrameDoor(ReadEvidence &evidence, std::shared_ptr<Stare> stare, Log log, std::unique_ptr<DoorGate> gate = {});

    DoorPass admit(std::optional<qint64> holdUntil, qint64 gapMs);
    // Feeds the stare once: `fill` writes the 256-cell picture, `onVerdict` sees the verdict. A
    // failure anywhere switches the stare off for the life of the door.
    void feedStare(
        const std::function<void(std::span<float>)> &fill, const std::function<void(const StareVerdict &)> &onVerdict);
    bool followUpPass() const;
    bool settledNewCard() const;
    void secondCopySceneRule();
    void rearmForScan();

    Stare &stare() { return *_stare; }
    const Stare &stare() const { return *_stare; }
    bool stareOff() const { return _stareOff; }
    qint64 lastFrameMs() const { return _lastFrameMs; }
    int doorFrames() const { return _doorFrames; }
    // A door that follows another door (a worker's, behind the screen's) takes over its two flags.
    void copyFlags(bool stareOff, qint64 lastFrameMs)
    {
        _stareOff = stareOff;
        _lastFrameMs = lastFrameMs;
    }

private:
    void disable(const QString &error);

    ReadEvidence &_evidence;
    std::unique_ptr<DoorGate> _gate;
    Log _log;
    std::shared_ptr<Stare> _stare;
    StareMeter _meter;
    bool _stareOff = false;
    qint64 _lastFrameMs = 0;
    int _doorFrames = 0;
};

// The last admitted-frame gaps (at most 3).
class FramePace final {
public:
    // Gaps of 0 or less and above 4000 ms are ignored.
    void sawFrame(qint64 gapMs);
    qint64 periodMs() const;
    // The base when it covers three frame periods, else three periods capped at 6000 ms.
    qint64 window(qint64 baseMs) const;
    void reset() { _gaps.clear(); }

private:
    std::vector<qint64> _gaps;
};

// The door as the screen sees it.
struct ScanFrame;
class FrontDoor {
public:
    virtual ~FrontDoor() = default;
    virtual DoorPass admit() = 0;
    virtual void stareFrame(const ScanFrame &frame) = 0;
    virtual void frameIn(const ScanFrame &frame, qint64 atMs, bool replayed) = 0;
    virtual qint64 lastFrameMs() const = 0;
};

}  // namespace tandrel
