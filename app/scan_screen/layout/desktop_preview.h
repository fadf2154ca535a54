// The camera picture of the viewfinder: the frame source's newest picture drawn into the picture's
// rectangle, the floating row of camera controls over its bottom-left corner, and the banner of a
// camera that stopped sending pictures. Only a real camera gets controls and the banner.
#pragma once

#include "app/camera/capture/frame_preview.h"
#include "app/scan_screen/controls/camera_panel.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QPainter;

namespace tandrel {

class FrameSource;
class ScannerPageState;

// What the camera controls show of the source (mirror, rotation, focus, exposure); empty without a
// camera. The page rebuilds often: the panels are made again only when this changes.
QString cameraKnobsKey(const FrameSource *source);
// Makes the panel again when the source's knobs moved since `shown` (and keeps the new key there),
// unless one of its sliders is held: a drag keeps its slider.
void followCameraKnobs(DesktopCameraControls &controls, const FrameSource *source, QString &shown);

// The page's camera controls over its open source (a real camera): the row form or the stacked form
// docked in the side column. Changes rebuild the page; the camera chip opens the picker.
DesktopCameraControls *pageCameraControls(ScannerPageState &state, bool stacked, QWidget *parent);

// A rounded dark strip with a camera-off icon and what to do about a camera that went quiet.
class CameraStalledBanner final : public QWidget {
public:
    explicit CameraStalledBanner(QWidget *parent = nullptr);
    static QString text();
};

class DesktopPreview final : public QObject {
public:
    // `viewport` holds the controls and the banner; `redraw` repaints the picture.
    // The controls and the banner are stacked under `above` (the layers drawn over the picture).
    DesktopPreview(ScannerPageState &state, QWidget &viewport, QWidget *above, std::function<void()> redraw);
    ~DesktopPreview() override;

    // Follows the page's source and the docked flag, and places the controls and the banner for the
    // viewport's size; `picture` is the rectangle the frames fill (none: no picture yet).
    void rebuild(const std::optional<QRectF> &picture);
    // Draws the newest picture into `picture`; nothing before the first one.
    void paint(QPainter &painter, const QRectF &picture) const;
    // What covers the viewport's bottom (the compact layout's session drawer and the floating box on
    // it): the camera row sits above it. 0 at first.
    void setBottomInset(int pixels);

    DesktopCameraControls *controls() const { return _controls; }
    CameraStalledBanner *banner() const { return _banner; }
    const FramePreviewState &frames() const { return _frames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _follow(FrameSource *source);
    void _place();

    ScannerPageState &_state;
    QWidget &_viewport;
    QPointer<QWidget> _above;
    // The size pictures are made at, off the user-interface thread, so a paint only copies pixels.
    QSize _target;
    FramePreviewState _frames;
    QPointer<FrameSource> _source;
    FrameSource *_sourceSeen = nullptr;
    QPointer<DesktopCameraControls> _controls;
    CameraStalledBanner *_banner = nullptr;
    QMetaObject::Connection _stallWatch;
    int _lifecycleFollower = 0;
    bool _stalled = false;
    bool _shown = false;
    int _bottomInset = 0;
    QString _knobsShown;
};

}  // namespace tandrel
