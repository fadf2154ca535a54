// The live camera picture of the desktop scanner, and the state that decides which frames it draws.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/device/windows_preview.h"
#include "app/platform/core/app_lifecycle.h"

#include <QImage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

namespace windows_preview {
// The frame's preview pixels as an RGBA image of previewSize, made off the user-interface thread;
// a null image when the frame has nothing to show.
QCoro::Task<QImage> frameToImage(Frame frame);
}  // namespace windows_preview

// Converts one frame at a time and drops the frames that arrive while it is busy or while nobody
// can see the view; keeps the newest image. Drawing is the view's business.
class FramePreviewState final {
public:
    using Converter = std::function<QCoro::Task<QImage>(Frame)>;

    // `redraw` is called after every image swap; an empty converter takes frameToImage.
    explicit FramePreviewState(std::function<void()> redraw, Converter convert = {});
    ~FramePreviewState();
    FramePreviewState(const FramePreviewState &) = delete;
    FramePreviewState &operator=(const FramePreviewState &) = delete;

    // Listens to `stream`; a different stream object replaces the old subscription, the same one keeps it.
    void setStream(Broadcast<Frame> *stream);
    void setAnimationsOn(bool on) { _animationsOn = on; }
    // Hidden, paused and detached count as not active; resumed, inactive and unknown as active.
    void setLifecycle(std::optional<AppLifecycleState> state);

    const std::optional<QImage> &currentImage() const { return _current; }
    bool busy() const { return _busy; }
    bool animationsOn() const { return _animationsOn; }
    bool appActive() const { return _appActive; }

private:
    void onFrame(const Frame &frame);
    QCoro::Task<void> convert(Frame frame);

    std::function<void()> _redraw;
    Converter _convert;
    Broadcast<Frame> *_stream = nullptr;
    Broadcast<Frame>::Subscription _subscription;
    std::optional<QImage> _current;
    bool _busy = false;
    bool _animationsOn = true;
    bool _appActive = true;
    // Cleared when the state ends, for a conversion that finishes afterwards.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The view: an empty box until the first picture, then the newest picture stretched to fill it.
// Frames are converted only while the view is visible and the application is in front.
class FramePreview final : public QWidget {
    Q_OBJECT
public:
    explicit FramePreview(
        Broadcast<Frame> *stream, QWidget *parent = nullptr, FramePreviewState::Converter convert = {});
    ~FramePreview() override;
    Q_DISABLE_COPY_MOVE(FramePreview)

    // The scanner rebuilt the view over (possibly) another source's frames.
    void setStream(Broadcast<Frame> *stream) { _state.setStream(stream); }
    const FramePreviewState &state() const { return _state; }
    FramePreviewState &state() { return _state; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    FramePreviewState _state;
    int _lifecycleFollower = 0;
};

}  // namespace tandrel
