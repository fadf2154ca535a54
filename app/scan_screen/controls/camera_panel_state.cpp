/*
 * Turns a camera's configuration into label text and slider values, and carries out the mirror,
 * focus, exposure and rotate shortcuts on it. The source's config decides which way a shortcut
 * switches, and changes go back through the source. Knobs holds what config drops in automatic
 * mode, the last manual values, and which knob the arrow keys move. A shortcut to manual puts its
 * knob there, and nudge moves it only while the source still has a manual value.
 */
#include "app/scan_screen/controls/camera_panel_state.h"

#include "app/camera/device/desktop_camera_pick.h"
#include "app/camera/device/scan_platform.h"
#include "app/diag/diag.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include <algorithm>
#include <cmath>

namespace tandrel::camera_knobs {

int shownRotation(int rotation)
{
    // In C++ the remainder of a negative number is negative, so 360 is added before the second
    // remainder: -90 becomes 270.
    const int r = ((rotation % 360) + 360) % 360;
    // Exactly 180 stays positive, so the result runs from -179 to 180; 300 gives -60.
    return r > 180 ? r - 360 : r;
}

QString rotationLabel(int rotation)
{
    const int shown = shownRotation(rotation);
    if (shown == 0)
        return QStringLiteral("Rotate");
    return QStringLiteral("Rotated %1\u00B0").arg(shown);
}

QString focusLabel(std::optional<int> focus)
{
    return focus ? QStringLiteral("Focus %1").arg(*focus) : QStringLiteral("Auto focus");
}

QString shutterLabel(std::optional<int> exposure)
{
    return exposure ? QStringLiteral("Shutter %1").arg(*exposure) : QStringLiteral("Auto exposure");
}

QString panelCameraLabel(const std::optional<QString> &openName)
{
    if (!openName)
        return QStringLiteral("Camera");
    if (openName->size() <= kPanelLabelMax)
        return *openName;
    // One place goes to the ellipsis: 21 characters kept plus one make 22.
    return openName->left(kPanelLabelMax - 1) + QChar(0x2026);
}

PanelState PanelState::of(const CameraWorkerConfig &config)
{
    PanelState state;
    // In automatic mode there is no value to take, so the slider keeps its default position.
    if (config.focus)
        state.focusValue = *config.focus;
    if (config.exposure)
        state.exposureValue = *config.exposure;
    state.rotateValue = shownRotation(config.rotation);
    return state;
}

void PanelState::follow(const CameraWorkerConfig &config, bool stacked)
{
    // The row form keeps its own focus and exposure between builds.
    if (stacked) {
        if (config.focus)
            focusValue = *config.focus;
        if (config.exposure)
            exposureValue = *config.exposure;
    }
    // Following the source during a drag would pull the slider out from under the user's hand.
    if (!rotateDragging)
        rotateValue = shownRotation(config.rotation);
}

void arrowKnobFor(Knobs &knobs, ScanAction action, const QString &label, bool manual, const Env &env)
{
    if (manual) {
        knobs.arrowKnob = action;
        if (env.toast)
            env.toast(label + QStringLiteral(" -- the arrow keys move it"));
    } else if (knobs.arrowKnob == action) {
        // Focus going automatic leaves exposure under the arrows, since only the matching knob is
        // released.
        knobs.arrowKnob.reset();
    }
}

namespace {
void logLine(const Env &env, const QString &line)
{
    if (env.log)
        env.log(line);
    else
        Diag::log(line);
}
}  // namespace

// Env is taken by value so the coroutine keeps its own copy across co_await; source and knobs are
// references and must outlive the task.
QCoro::Task<void> toggle(WorkerFrameSource &source, Knobs &knobs, ScanAction action, Env env)
{
    std::optional<ArgumentError> failure;
    switch (action) {
    case ScanAction::mirror: {
        const bool mirror = !source.config().mirror;
        source.setMirror(mirror);
        if (!env.dataDir.isEmpty()) {
            auto writing = desktop_camera_pick::writeMirrorPref(env.dataDir, mirror);
            co_await writing;
        }
        break;
    }
    case ScanAction::focus: {
        const std::optional<int> current = source.config().focus;
        if (current) {
            // Kept before the switch to automatic, which clears the value the next press returns
            // to.
            knobs.lastManualFocus = *current;
            failure = source.setFocus(std::nullopt);
        } else {
            failure = source.setFocus(knobs.lastManualFocus);
        }
        // A refused value leaves the arrows as they were. The manual flag is read after the
        // change, so it tells the new mode.
        if (!failure) {
            arrowKnobFor(knobs, ScanAction::focus, QStringLiteral("Focus %1").arg(knobs.lastManualFocus),
                source.config().focus.has_value(), env);
        }
        break;
    }
    case ScanAction::exposure: {
        const std::optional<int> current = source.config().exposure;
        if (current) {
            knobs.lastManualExposure = *current;
            failure = source.setExposure(std::nullopt);
        } else {
            failure = source.setExposure(knobs.lastManualExposure);
        }
        if (!failure) {
            arrowKnobFor(knobs, ScanAction::exposure, QStringLiteral("Shutter %1").arg(knobs.lastManualExposure),
                source.config().exposure.has_value(), env);
        }
        break;
    }
    case ScanAction::rotate: {
        if (env.dataDir.isEmpty()) {
            source.setRotation(source.config().rotation + 90);
            logLine(env, QStringLiteral("camera rotated to %1").arg(source.config().rotation));
        } else {
            auto turning = scan_platform::turnCamera(source, env.dataDir);
            co_await turning;
        }
        break;
    }
    default:
        break;
    }
    if (failure) {
        logLine(env, QStringLiteral("camera key %1 failed: %2").arg(scanActionName(action), failure->message));
    }
}

bool nudge(WorkerFrameSource *source, Knobs &knobs, int step)
{
    if (!source || !knobs.arrowKnob)
        return false;
    const CameraWorkerConfig &config = source->config();
    // The knob can still be set after the source went automatic by another route; the key is then
    // not taken.
    if (*knobs.arrowKnob == ScanAction::focus && config.focus) {
        // At 253 one step up gives 258, cut to 255. The key counts as taken even at the limit.
        const int next = std::clamp(*config.focus + kFocusStep * step, kFocusMin, kFocusMax);
        knobs.lastManualFocus = next;
        source->setFocus(next);
        return true;
    }
    if (*knobs.arrowKnob == ScanAction::exposure && config.exposure) {
        const int next = std::clamp(*config.exposure + step, kExposureMin, kExposureMax);
        knobs.lastManualExposure = next;
        source->setExposure(next);
        return true;
    }
    return false;
}

}  // namespace tandrel::camera_knobs
