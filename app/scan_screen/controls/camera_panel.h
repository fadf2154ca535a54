// The camera controls panel: a translucent pill of chips over the picture (the row form) or a
// "CAMERA" panel of full-width rows with key caps (the stacked form, docked in the side column).
// Only a real camera has mirror, rotate, focus and shutter; image files show the camera chip alone.
#pragma once

#include "app/camera/device/camera_picker.h"
#include "app/scan_screen/controls/camera_panel_state.h"

#include <QPointer>
#include <QWidget>

#include <QStringList>

#include <functional>
#include <vector>

class QBoxLayout;

namespace tandrel {

class DesktopCameraControls final : public QWidget {
public:
    struct Inputs {
        FrameSource *source = nullptr;
        std::function<void()> onChanged;
        std::function<void()> onPickCamera;
        bool stacked = false;
        // The opened camera's name for the camera chip; none: "Camera".
        std::optional<QString> cameraName;
        // Where cam_mirror.txt and cam_rotation.txt go; empty: not kept.
        QString dataDir;
        // Opens the camera's own settings tool and closes it after 5 s; empty: no speed row.
        std::function<QCoro::Task<void>(std::optional<QString> cameraLabel)> openCameraSettings;
    };

    explicit DesktopCameraControls(Inputs inputs, QWidget *parent = nullptr);
    ~DesktopCameraControls() override;

    const camera_knobs::PanelState &panelState() const { return _state; }
    // Rebuilds the chips or rows from the source.
    void rebuild();

private:
    WorkerFrameSource *worker() const;
    QCoro::Task<void> apply(std::function<QCoro::Task<void>()> change);
    void tapMirror();
    void tapRotate();
    void tapFocus();
    void tapShutter();
    void fixCameraSpeed();
    QWidget *item(const QString &key, const QString &icon, const QString &label, bool lit,
        std::optional<ScanAction> action, std::function<void()> onTap, const QString &tooltip = {});
    QWidget *slider(const QString &key, int min, int max, int step, double value, int width,
        std::function<void(int)> onChange, std::function<void(int)> onRelease, std::function<void()> onPress = {});

    Inputs _in;
    camera_knobs::PanelState _state;
    QBoxLayout *_box = nullptr;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class ScannerPageState;

// What the camera picker sheet lists with and opens; the defaults are the system's.
struct CameraPickerOps {
    std::function<QCoro::Task<std::vector<CameraDevice>>()> listCameras;
    std::function<QCoro::Task<QStringList>()> systemCameraNames;
    // Opens a camera's settings tool (none: the tool on its default camera) and leaves it open.
    std::function<QCoro::Task<bool>(std::optional<QString> name)> openLeftOpen;
    static CameraPickerOps system();
};

// The camera picker in the kit's sheet: the pick, or none when the sheet was dismissed. The sheet
// lists the cameras again at every opening, then the system's names for the missing-camera help.
QCoro::Task<std::optional<CameraPick>> showDesktopCameraPicker(
    QWidget *context, std::optional<int> inUse, bool doorSet, CameraPickerOps ops = CameraPickerOps::system());

namespace camera_panel {
// Gives the page its camera picker sheet when it has none.
void wirePage(QWidget *page, ScannerPageState &state);
}  // namespace camera_panel

}  // namespace tandrel
