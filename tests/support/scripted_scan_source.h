// For the tests of the screens that read codes through a camera barcode source: a source whose camera
// state the test sets (it records what the screen asks of it and hands the test the frame handler), and
// the scan page's back arrow.
#pragma once

#include "app/search/sealed_scan_source.h"
#include "app/shell/kit/kit_controls.h"

#include <QAbstractButton>
#include <QWidget>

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
    explicit ScriptedScanSource(
        std::shared_ptr<ScriptedSourceSeen> seen, SealedCameraState after = SealedCameraState::live)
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

// The back arrow of a scan page (TdScreen has no meta-object of its own, so findChild cannot tell it
// apart); null without one.
inline QAbstractButton *scanPageBackArrow(QWidget *page)
{
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (auto *screen = dynamic_cast<TdScreen *>(w)) {
            return screen->backButton();
        }
    }
    return nullptr;
}

}  // namespace tandrel::test
