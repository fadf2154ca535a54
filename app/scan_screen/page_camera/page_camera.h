// The scanner page's camera: opening the frame source with the remembered pick, scanning on and off,
// frame delivery to the frame loop, leaving the tab with or without the camera, and the release
// before the window closes.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/capture/frame_source.h"
#include "app/platform/core/notifier.h"
#include "app/scan_screen/controls/camera_panel_state.h"
#include "app/scan_screen/page/scanner_camera.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class ScanEngine;
class Timers;

// UI thread only. Owned by the scanner page; the camera's records (`CamOpenState`, `StreamState`,
// the preview size, the status line) stay the page's, the controller keeps the open source, its frame
// subscription and the releases. Steps that wait hold a weak copy and do nothing once it is gone.
class PageCamera final {
public:
    using AccessCheck = std::function<void(std::function<void()> onAllowed)>;
    // The camera picker sheet: none when dismissed, else the pick (none inner: Automatic).
    using Picker = std::function<QCoro::Task<std::optional<std::optional<CameraDevice>>>(
        std::optional<int> openIndex, bool doorSet)>;
    // What the camera stands on, all required (a missing one throws `std::invalid_argument` naming it
    // at construction).
    struct Host {
        // The page has started and not been torn down; its tab is shown.
        std::function<bool()> mounted;
        std::function<bool()> visible;
        // Scanning is on; the shell's scanning switch (none in tests).
        std::function<bool &()> autoScan;
        std::function<Notifier<bool> *()> scanRequest;
        // The stage's stream settings: the camera stays open when the tab is left.
        std::function<bool()> keepCamera;
        std::function<CamOpenState &()> camOpen;
        std::function<StreamState &()> stream;
        std::function<const CameraEnv &()> env;
        std::function<FrameLoopHooks &()> frameHooks;
        std::function<std::optional<QSize> &()> previewSize;
        std::function<QString &()> status;
        // The camera-access check after a failed open (the view's; an empty one explains nothing).
        std::function<AccessCheck()> accessCheck;
        std::function<void()> resetBorder;
        // The manual focus and exposure the shortcuts come back to, and the knob under the arrow keys.
        std::function<camera_knobs::Knobs &()> knobs;
        // The view's camera picker; an empty one dismisses every pick.
        std::function<Picker()> picker;
        std::function<void(const QString &text)> toast;
        // The zoom: a pick still settling is saved now; the zoom put on a fresh source; its value.
        std::function<void()> flushZoom;
        std::function<QCoro::Task<void>(QString reason)> ensureZoom;
        std::function<double()> zoomNow;
        std::function<void()> clearCoach;
        std::function<void()> showCoachPopup;
        std::function<void()> rebuild;
        std::function<void(const QString &line)> log;
        std::function<Timers &()> timers;
        // A source is about to open; a source opened and is now the page's.
        std::function<void()> sourceOpening;
        std::function<void()> sourceAdopted;
    };
    PageCamera(ScanEngine &engine, Clock &clock, Host host);
    ~PageCamera();
    Q_DISABLE_COPY_MOVE(PageCamera)

    // The open frame source, none while the camera is closed.
    const std::shared_ptr<FrameSource> &source() const { return _source; }
    FrameSource *frameSource() const { return _source.get(); }
    // The window is closing: nothing opens again.
    bool closing() const { return _closing; }
    int releaseCount() const { return _releaseCount; }

    // Opens the camera unless it is open or opening.
    QCoro::Task<void> open();
    // Reads the remembered mirror, rotation and camera, then opens the frame source.
    QCoro::Task<void> openDesktop();
    // Waits (at most 5 s) for the last released source to have stopped.
    QCoro::Task<void> awaitStopped();
    // A release begins: an open still running closes what it opens.
    int releaseStarts() { return _releaseCount++; }
    // The source is let go; its stop runs on by itself.
    void released();
    // The page is torn down: a release, then the source let go.
    void disposed();
    // The tab was left: scanning off and the camera released, then the recognizer closed.
    QCoro::Task<void> release();
    // The tab was left with the camera kept: scanning off, the camera stays open.
    QCoro::Task<void> pauseKeep();
    // The window closes: the camera is released first.
    QCoro::Task<void> releaseForClose();
    // The stage keeps the camera on: it opens at launch while the tab is not shown.
    QCoro::Task<void> openAtLaunch();
    // Scanning on or off.
    QCoro::Task<void> setAuto(bool on);
    QCoro::Task<void> startStream();
    QCoro::Task<void> stopStream();
    // Waits (at most 2 s) for the frame being read.
    QCoro::Task<void> settleFrame();
    // Frame delivery from the source to the frame loop's hook; false without a source.
    bool startFrames();
    void stopFrames();

    // The opened camera's label when the source opened one by index; else none.
    std::optional<QString> openCameraName() const;
    // That label, or "Automatic".
    QString cameraLabel() const;
    // The camera picker: remembers the pick and reopens when the camera changes.
    QCoro::Task<void> pickCamera();
    // The mirror, focus, exposure and rotate shortcuts; nothing without a camera.
    QCoro::Task<void> toggleKnob(ScanAction action);
    // An arrow key moves the knob last put under the arrows; false when none takes it.
    bool nudgeKnob(int step);

private:
    // Scanning off and the reading's evidence, partial read, find mode and border cleared.
    void _stopScanning();
    // What the camera files remember for the open: absent is Automatic.
    struct CameraPicks {
        std::optional<bool> mirror;
        std::optional<int> rotation;
        std::optional<int> index;
    };
    // The open's steps; a coroutine step answers false once the camera is gone.
    QCoro::Task<bool> _readPicks(std::weak_ptr<int> alive, CameraPicks &picks);
    QCoro::Task<bool> _resolvePick(std::weak_ptr<int> alive, QString dir, CameraPref pref, CameraPicks &picks);
    void _openFailed(const std::weak_ptr<int> &alive, const QString &error);
    void _adopt(const std::weak_ptr<int> &alive, const std::shared_ptr<FrameSource> &source);

    ScanEngine &_engine;
    Clock &_clock;
    Host _host;
    std::shared_ptr<FrameSource> _source;
    Broadcast<Frame>::Subscription _frameSub;
    // The stop of the last released source, and that source until it has stopped.
    std::shared_ptr<bool> _pendingStopDone;
    int _releaseCount = 0;
    bool _closing = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
