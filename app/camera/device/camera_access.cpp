// Whether this user may use the camera, and the once-per-run dialog that says what to do when not.
#include "app/camera/device/camera_access.h"

#include "app/diag/diag.h"
#include "app/platform/desktop/v4l2_camera.h"

#include <QRegularExpression>
#include <QStringList>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Decides whether the camera is blocked and carries the user through the dialog about it. A
// reading comes either from parsed registry query texts or from probing the first capture node.
// The check logs a blocked reading and shows the dialog, guarded by one process-wide flag that is
// set only when a dialog really opens. Inside the dialog, `turnOn` tries the user's switches,
// reads again and either reports success or leaves a note. The dialog's wording follows the latest
// reading, and a policy takes precedence because the user cannot lift it.
QString CameraAccess::text() const
{
    const auto onOff = [](bool on) { return on ? u"on"_s : u"off"_s; };
    return u"system="_s + onOff(system) + u" apps="_s + onOff(apps) + u" desktopApps="_s + onOff(desktopApps)
        + (policyOff ? u" policy=off"_s : QString());
}

namespace camera_access {
namespace {

// Returned by reference so that the check and the test reset write the same flag that
// `shownThisRun` reads.
bool &shownFlag()
{
    static bool shown = false;
    return shown;
}

QStringList textLines(const QString &text)
{
    // The pair comes first in the pattern, so a Windows line ending is one break and not two with
    // an empty line between.
    static const QRegularExpression breaks(u"\\r\\n|\\r|\\n"_s);
    return text.split(breaks);
}

}  // namespace

std::optional<bool> regAllows(const QString &queryOutput)
{
    // Anchored at both ends and limited to one word, so other value names, other types and
    // trailing text do not match.
    static const QRegularExpression value(u"^\\s*Value\\s+REG_SZ\\s+(\\S+)\\s*$"_s);
    for (const QString &line : textLines(queryOutput)) {
        const QRegularExpressionMatch m = value.match(line);
        if (!m.hasMatch()) {
            continue;
        }
        const QString word = m.captured(1).toLower();
        if (word == u"allow"_s) {
            return true;
        }
        if (word == u"deny"_s) {
            return false;
        }
        // The first matching line settles it: an unknown word ends the search, even if a later
        // line says Allow or Deny.
        return std::nullopt;
    }
    return std::nullopt;
}

bool regPolicyForcesOff(const QString &queryOutput)
{
    // Only zeros may stand between "0x" and the 2, so 0x2 and 0x00000002 match but 0x12 does not.
    static const QRegularExpression policy(u"^\\s*LetAppsAccessCamera\\s+REG_DWORD\\s+0x0*2\\s*$"_s);
    for (const QString &line : textLines(queryOutput)) {
        if (policy.match(line).hasMatch()) {
            return true;
        }
    }
    return false;
}

CameraAccess fromQueries(const QString &system, const QString &apps, const QString &desktopApps, const QString &policy)
{
    // Filled by position, so the order must follow the fields of CameraAccess: system, apps,
    // desktopApps, policyOff.
    return CameraAccess {regAllows(system).value_or(true), regAllows(apps).value_or(true),
        regAllows(desktopApps).value_or(true), regPolicyForcesOff(policy)};
}

CameraAccess readCameraAccess(const AccessEnv &where)
{
    // Starts with everything on and no policy. Only the two app fields change below, so `system`
    // stays on in whatever is returned.
    CameraAccess reading;
    const std::vector<v4l2_camera::VideoDevice> devices = v4l2_camera::listVideoDevices(where.sysRoot, where.devRoot);
    // No camera is not a blocked camera: there is nothing to turn on, and the camera picker explains a
    // camera that does not show up.
    if (devices.empty()) {
        return reading;
    }
    // Only the first listed device is probed; index 3 under /dev gives /dev/video3.
    const auto access = v4l2_camera::probeNode(where.devRoot + u"/video"_s + QString::number(devices.front().index));
    // Just these two results block; any other probe result counts as usable.
    const bool mayOpen = access != v4l2_camera::NodeAccess::Denied && access != v4l2_camera::NodeAccess::Busy;
    reading.apps = mayOpen;
    reading.desktopApps = mayOpen;
    return reading;
}

bool allowCameraForThisUser()
{
    return false;
}

QString dialogTitle()
{
    return u"Turn on the camera for Tandrel"_s;
}

QString dialogMessage(const CameraAccess &reading)
{
    if (reading.policyOff) {
        return u"This PC's settings, set by its owner or organisation, keep apps away from the camera, so Tandrel "
               "cannot scan. Ask whoever manages this PC to allow the camera."_s;
    }
    return u"This PC is keeping Tandrel away from your camera, so Tandrel cannot scan cards. Tandrel can check the "
           "camera again once it is free."_s;
}

QString laterLabel(const CameraAccess &reading)
{
    return reading.policyOff ? u"OK"_s : u"Not now"_s;
}

QString primaryLabel(bool hasNote)
{
    return hasNote ? u"Check again"_s : u"Turn on"_s;
}

std::optional<QString> stillOffNote(const CameraAccess &reading)
{
    if (reading.policyOff) {
        return std::nullopt;
    }
    // With `system` on, the block comes from the app fields, so the hint is about permissions and
    // other programs; otherwise no camera was found.
    if (reading.system) {
        return u"This user may not open the camera, or another app holds it. Close any other app using the camera, "
               "make sure you are in the \"video\" group of this PC (then sign in again), then press Check again."_s;
    }
    return u"No camera was found on this PC. Plug one in (or load its driver), then press Check again."_s;
}

CameraAccessDialogState::CameraAccessDialogState(CameraAccess reading, Ops ops)
    : _reading(reading)
    , _ops(std::move(ops))
{
}

// Works in a fixed order: try the switches, read again, check that the dialog is still up, then
// publish the result.
QCoro::Task<bool> CameraAccessDialogState::turnOn(std::function<bool()> alive)
{
    _busy = true;
    // `allow` covers only the user's own switches, so it is not tried when just the whole-PC
    // switch or a policy blocks.
    if (!_reading.apps || !_reading.desktopApps) {
        const bool changed = _ops.allow ? _ops.allow() : false;
        Diag::log(u"camera access: this user's switches "_s + (changed ? u"turned on"_s : u"could not be changed"_s));
    }
    // Read again even when the switches could not be changed, since the camera may have been freed
    // meanwhile. Without a `read` operation the default reading applies, which allows.
    _reading = _ops.read ? _ops.read() : CameraAccess {};
    if (alive && !alive()) {
        co_return false;
    }
    if (_reading.allows()) {
        _busy = false;
        co_return true;
    }
    if (!_reading.policyOff) {
        // There is no page that changes device permissions; the note says what to do instead.
        Diag::log(u"camera access: still off ("_s + _reading.text() + u")"_s);
    }
    _busy = false;
    // Replaces any earlier note, and clears it when a policy has appeared.
    _note = stillOffNote(_reading);
    co_return false;
}

QCoro::Task<void> maybeShowCameraAccess(CheckOps ops, std::function<void()> onAllowed)
{
    try {
        if (shownFlag()) {
            co_return;
        }
        const CameraAccess reading = ops.read ? ops.read() : readCameraAccess();
        if (reading.allows()) {
            co_return;
        }
        Diag::log(u"camera access: off on this PC ("_s + reading.text() + u")"_s);
        // Returns before the flag is set, so a later caller with a live screen can still show the
        // dialog.
        if (!ops.show || (ops.contextAlive && !ops.contextAlive())) {
            co_return;
        }
        // Set before the wait, so a second caller arriving while the dialog is open returns at
        // once.
        shownFlag() = true;
        QCoro::Task<std::optional<bool>> showing = ops.show(reading);
        const std::optional<bool> answer = co_await std::move(showing);
        if (answer.value_or(false) && onAllowed) {
            onAllowed();
        }
    } catch (const std::exception &e) {
        // The try block spans the wait and `onAllowed` too, so their standard exceptions also end
        // here as a log line.
        Diag::log(u"camera access check skipped: "_s + QString::fromLocal8Bit(e.what()));
    }
}

bool shownThisRun()
{
    return shownFlag();
}
void resetShownForTest()
{
    shownFlag() = false;
}

}  // namespace camera_access
}  // namespace tandrel
