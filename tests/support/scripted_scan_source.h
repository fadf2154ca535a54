// A camera barcode source whose camera state the test sets, for the screens that read codes through
// one: it records what the screen asks of it and hands the test the frame handler.
#pragma once

#include "app/search/sealed_scan_source.h"

#include <memory>

namespace tandrel::test {

struct ScriptedSourceSeen {
    int started = 0;
    int shutdowns = 0;
    bool paused = false;
    SealedScanSource::CodesCallback onCodes;
};

class ScriptedScanSource final : public SealedScanSource {
public:
    // Each start moves the camera to `after`.
    explicit ScriptedScanSource(std::shared_ptr<ScriptedSourceSeen> seen, SealedCameraState after = SealedCameraState::live)
        : _seen(std::move(seen))
        , _after(after)
    {
    }
    QCoro::Task<void> start(CodesCallback onCodes) override
    {
        ++_seen->started;
        _seen->onCodes = std::move(onCodes);
        setState(_after);
        co_return;
    }
    void setPaused(bool paused) override { _seen->paused = paused; }
    Broadcast<Frame> *preview() const override { return nullptr; }
    void shutdown() override { ++_seen->shutdowns; }
    // The state the next start moves the camera to.
    void setAfterStart(SealedCameraState after) { _after = after; }

private:
    std::shared_ptr<ScriptedSourceSeen> _seen;
    SealedCameraState _after;
};

}  // namespace tandrel::test
