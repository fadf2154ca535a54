// Whether this user may use the camera, and the once-per-run dialog that says what to do when not.
// On this system the reading is: a capture node exists ("system") and this user may open it now
// ("apps", "desktopApps"); a machine policy is never set here, but its answer stays available.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// One reading of the camera switches.
struct CameraAccess {
    bool system = true;
    bool apps = true;
    bool desktopApps = true;
    bool policyOff = false;

    bool allows() const { return system && apps && desktopApps && !policyOff; }
    // "system=on apps=on desktopApps=off", then " policy=off" when a policy forbids the camera.
    QString text() const;
    friend bool operator==(const CameraAccess &, const CameraAccess &) = default;
};

namespace camera_access {

// A consent query's text: on for "Allow", off for "Deny" (any letter case) on the first
// "Value REG_SZ <word>" line; none for any other word or no such line.
std::optional<bool> regAllows(const QString &queryOutput);
// True when a line sets LetAppsAccessCamera to the force-deny value 2 (leading zeros allowed).
bool regPolicyForcesOff(const QString &queryOutput);
// A reading from the four query texts (whole PC, apps, desktop apps, policy); an unreadable or
// unknown consent value counts as on.
CameraAccess fromQueries(const QString &system, const QString &apps, const QString &desktopApps, const QString &policy);

// Where the capture nodes are looked for.
struct AccessEnv {
    QString sysRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
};
// The system's reading: no capture node is "system" off; a first capture node that this user may
// not open (device permissions) or that another program holds is "apps" and "desktopApps" off.
CameraAccess readCameraAccess(const AccessEnv &where = {});
// Only the device's owner or the administrator can change its permissions, so nothing is run and
// the answer is false.
bool allowCameraForThisUser();

// The dialog's texts.
QString dialogTitle();
QString dialogMessage(const CameraAccess &reading);
QString laterLabel(const CameraAccess &reading);
QString primaryLabel(bool hasNote);
// The hint after a check that still finds the camera blocked; none under a policy.
std::optional<QString> stillOffNote(const CameraAccess &reading);

// The dialog's state: the latest reading, busy while a check runs, and the hint.
class CameraAccessDialogState {
public:
    struct Ops {
        std::function<CameraAccess()> read;
        std::function<bool()> allow;
    };
    CameraAccessDialogState(CameraAccess reading, Ops ops);

    const CameraAccess &reading() const { return _reading; }
    bool busy() const { return _busy; }
    const std::optional<QString> &note() const { return _note; }
    // The primary button is offered only without a policy.
    bool offersTurnOn() const { return !_reading.policyOff; }

    // "Turn on" / "Check again": tries this user's switches when one is off, reads again, and gives
    // true when the camera is allowed now (the dialog closes with true); else false with the note
    // set. `alive` says whether the dialog is still up after the work.
    QCoro::Task<bool> turnOn(std::function<bool()> alive = {});

private:
    CameraAccess _reading;
    Ops _ops;
    bool _busy = false;
    std::optional<QString> _note;
};

// The dialog a caller shows: true when the camera was allowed, false for "Not now" or "OK", none
// when dismissed.
using ShowAccessDialog = std::function<QCoro::Task<std::optional<bool>>(CameraAccess reading)>;

struct CheckOps {
    std::function<CameraAccess()> read;
    // Whether the screen to show the dialog on is still there.
    std::function<bool()> contextAlive;
    ShowAccessDialog show;
};

// Checks the camera and, when it is blocked, shows the dialog once per run whichever caller comes
// first; calls onAllowed when the dialog closed with true. Completes when the dialog has closed, or
// at once when nothing is shown. Failures are logged and show nothing.
QCoro::Task<void> maybeShowCameraAccess(CheckOps ops, std::function<void()> onAllowed = {});

// The once-per-run flag; tests clear it.
bool shownThisRun();
void resetShownForTest();

}  // namespace camera_access
}  // namespace tandrel
