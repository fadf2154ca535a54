// The desktop camera's knobs without a screen: the labels the panel shows, the panel's slider
// values, and the mirror, focus, exposure and rotate shortcuts with the arrow-key nudge.
#pragma once

#include "app/camera/capture/worker_frame_source.h"
#include "app/shell/desktop/key_bindings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::camera_knobs {

constexpr int kFocusMin = 0;
constexpr int kFocusMax = 255;
constexpr int kFocusStep = 5;
constexpr int kExposureMin = -9;
constexpr int kExposureMax = -2;
constexpr int kPanelLabelMax = 22;

// What the page keeps of the knobs for as long as it lives.
struct Knobs {
    int lastManualFocus = 128;
    int lastManualExposure = -6;
    std::optional<ScanAction> arrowKnob;
};

// A rotation in 0..359 shown from -180 to 180 (270 shows as -90).
int shownRotation(int rotation);
// "Rotate" at 0, else "Rotated -60°".
QString rotationLabel(int rotation);
// "Focus 128" or "Auto focus"; "Shutter -6" or "Auto exposure".
QString focusLabel(std::optional<int> focus);
QString shutterLabel(std::optional<int> exposure);
// The opened camera's label cut to 22 characters, or "Camera".
QString panelCameraLabel(const std::optional<QString> &openName);

// The panel's slider values.
struct PanelState {
    double focusValue = 128;
    double exposureValue = -6;
    bool openingSettings = false;
    double rotateValue = 0;
    bool rotateDragging = false;

    // The source's manual focus and exposure when it has them.
    static PanelState of(const CameraWorkerConfig &config);
    // At every build: the rotation follows the source unless dragged; the stacked form also takes
    // the focus and exposure again.
    void follow(const CameraWorkerConfig &config, bool stacked);
};

struct Env {
    QString dataDir;  // empty: nothing is written
    std::function<void(const QString &)> log;
    std::function<void(const QString &)> toast;
};

// Puts the knob under the arrows with the toast "<label> -- the arrow keys move it" when manual;
// otherwise lets go of it when it was under them.
void arrowKnobFor(Knobs &knobs, ScanAction action, const QString &label, bool manual, const Env &env);
// A shortcut on the camera; failures log "camera key <action> failed: <error>".
QCoro::Task<void> toggle(WorkerFrameSource &source, Knobs &knobs, ScanAction action, Env env);
// Moves the knob under the arrows by one step (5 focus units, 1 exposure step) within its range;
// false when no knob takes it.
bool nudge(WorkerFrameSource *source, Knobs &knobs, int step);

}  // namespace tandrel::camera_knobs
