// The viewfinder on screen: the camera picture (or its notice), the scan border, the frame and the
// guide box, the sweep bar while scanning and the zoom rail when it fits.
#pragma once

#include "app/scan_screen/layout/viewfinder.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QVariantAnimation;

namespace tandrel {

class DesktopPreview;
class ScanBorderLayer;
class ScanProgressBarOverlay;
class ScannerPageState;
class SweepBar;
class TdButton;

// The zoom stops in a column, the current one lit; a tap picks a stop.
class ZoomRail final : public QWidget {
public:
    ZoomRail(ScannerPageState &state, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The wheel moves the zoom a tenth (or a stop) per notch.
    void wheelEvent(QWheelEvent *event) override;

private:
    ScannerPageState &_state;
};

class ScanViewfinder final : public QWidget {
public:
    explicit ScanViewfinder(ScannerPageState &state, QWidget *parent = nullptr);

    // Everything again from the page state and the engine's view of now.
    void rebuild();

    // Draws the camera picture into its rectangle (the source's newest frame unless replaced); empty:
    // the picture area stays dark.
    std::function<void(QPainter &, const QRectF &)> paintPicture;

    const ViewportContent &content() const { return _content; }
    // The picture's rectangle (the whole viewport without a known frame aspect).
    QRectF picture() const { return _picture; }
    QRectF guideBox() const { return _guideTarget; }
    std::optional<double> railTop() const { return _railTop; }
    ScanBorderLayer *borderLayer() const { return _border; }
    // The camera's picture, its floating controls and the stall banner.
    DesktopPreview *preview() const { return _preview; }
    SweepBar *sweepBar() const { return _sweep; }
    ZoomRail *zoomRail() const { return _rail; }
    ScanProgressBarOverlay *progress() const { return _progress; }
    QWidget *notice() const { return _notice; }
    TdButton *tryAgainButton() const { return _tryAgain; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    class Guide;
    void _layoutNotice();
    ScannerPageState &_state;
    ViewportContent _content;
    QRectF _picture;
    QRectF _guideTarget;
    std::optional<double> _railTop;
    DesktopPreview *_preview = nullptr;
    ScanBorderLayer *_border = nullptr;
    Guide *_guide = nullptr;
    SweepBar *_sweep = nullptr;
    ZoomRail *_rail = nullptr;
    ScanProgressBarOverlay *_progress = nullptr;
    QWidget *_notice = nullptr;
    QLabel *_starting = nullptr;
    QLabel *_error = nullptr;
    QLabel *_allow = nullptr;
    TdButton *_tryAgain = nullptr;
};

}  // namespace tandrel
