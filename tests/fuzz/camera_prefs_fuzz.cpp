// The camera preference files as the scanner reads them at start: camera, zoom, rotation, mirror.
#include "tests/fuzz/fuzz_target.h"

#include "app/camera/device/cam_zoom.h"
#include "app/camera/device/desktop_camera_pick.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

// Input: the four files in that order, separated by "\n--\n".
TANDREL_FUZZ_TARGET(camera_prefs)
{
    // The four pieces follow the order of the paths below, so piece 0 is the camera file and piece
    // 3 the mirror file.
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 4);
    const QString dataDir = fuzz::scratchFolder();
    QDir().mkpath(dataDir + QStringLiteral("/carddata"));
    // The last two names are spelled out here, not taken from a helper; they have to match what
    // readRotationPref and readMirrorPref open, or those bytes never reach their readers.
    const QString files[] = {desktop_camera_pick::cameraPrefFile(dataDir), cam_zoom::zoomPrefFile(dataDir),
        dataDir + QStringLiteral("/carddata/cam_rotation.txt"), dataDir + QStringLiteral("/carddata/cam_mirror.txt")};
    // An empty piece is written too, unlike in binder_store and card_data, where it leaves its
    // file out.
    for (int i = 0; i < 4; ++i) {
        if (!fuzz::writeFile(files[i], parts[i])) {
            return 0;
        }
    }
    const std::optional<CameraPref> pref = QCoro::waitFor(desktop_camera_pick::readCameraPref(dataDir));
    // One fixed device, so that a preference read from the input is resolved against a list that
    // isn't empty.
    const std::vector<CameraDevice> devices {{0, QStringLiteral("Cam"), QStringLiteral("/dev/video0")}};
    (void)desktop_camera_pick::resolveCameraIndex(pref, devices);
    (void)QCoro::waitFor(cam_zoom::readZoomPref(dataDir));
    (void)QCoro::waitFor(desktop_camera_pick::readRotationPref(dataDir));
    (void)QCoro::waitFor(desktop_camera_pick::readMirrorPref(dataDir));
    (void)desktop_camera_pick::parseIntegerLiteral(QString::fromUtf8(parts[0]));
    return 0;
}
