// The scanner page's camera records and the slots the frame loop and the settling of questions plug
// into. The operations are members of ScannerPageState (scanner_camera.cpp, scanner_page_lifecycle.cpp).
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/capture/camera_worker_messages.h"
#include "app/camera/capture/frame_source.h"
#include "app/camera/device/desktop_camera_pick.h"
#include "app/camera/device/scan_platform.h"
#include "app/camera/device/windows_preview.h"
#include "app/scan_screen/flags/scan_flags.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Timers;

struct ZoomState {
    double zoom = 1.0;
    double min = 1.0;
    double max = 1.0;
    bool rangeTrusted = false;
    // Bumped by every zoom application, user pick, camera release and the page's disposal.
    int choiceSeq = 0;
    // A user pick waits its 250 ms settle; `settleSeq` tells a cancelled settle from the live one.
    bool settlePending = false;
    int settleSeq = 0;
    bool closerHintShown = false;
    // The restore of zoom.txt started at start-up has finished.
    bool restored = false;
};

struct CamOpenState {
    std::optional<QString> error;
    bool opening = false;
};

struct StreamState {
    // A frame is being read.
    bool busy = false;
    bool firstFrameLogged = false;
    // The run's start and its periodic check (the delivered frame rate).
    ScanFrameWatch frameWatch;
};

// Where the page's own frame loop and question settling plug in. Each slot is empty until its owner
// fills it; the page empties every slot at tear-down.
struct FrameLoopHooks {
    // Each frame delivered while the stream runs.
    std::function<void(const Frame &)> onFrame;
    // Runs a stream start or stop after the ones before it (the stream gate); empty: at once.
    std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()>)> inGate;
    // After the stream stopped: the engine's guard timer goes.
    std::function<void()> streamStopped;
    // The engine's zoom and refocus requests.
    std::function<void(double factor)> zoomRequest;
    // The find mode is disarmed when scanning pauses or the camera goes.
    std::function<void()> disarmFindMode;
    // After each frame the settling of questions looks at the engine.
    std::function<void()> afterFrame;
    // The stream settings' light-scanning interval changed (0 reads every frame).
    std::function<void(int ms)> scanEvery;
};

// What the page opens its camera and reads its files with; tests hand in fakes.
struct CameraEnv {
    // The folder holding carddata/ (zoom.txt, cam_*.txt); empty: no camera files are read or written.
    QString dataDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    scan_platform::SourceFactory sources;
    // The camera list; empty: the runner's channel.
    std::function<QCoro::Task<std::vector<CameraDevice>>()> listCameras;
    Timers *timers = nullptr;  // the real timers when empty
    std::function<void(const QString &)> log;  // the application log when empty
};

// The folder of the index the program ships: assets/ beside the program or one folder up.
QString shippedAssetsDir();

// "Camera failed to open: <error>", the error cut to what the viewfinder shows: its first line, a long
// one without its closing parenthesised detail, at most 80 characters.
QString cameraFailedText(const QString &error);

}  // namespace tandrel
