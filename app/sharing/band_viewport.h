// The camera area of the barcode scan screens: the live preview with the read band drawn over it, and
// the centred message shown in its place when the camera is refused or fails.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/device/windows_preview.h"
#include "app/search/sealed_scan_screen.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;

namespace tandrel {

class FramePreview;

// The preview with an overlay over it, both kept at the frame's shape (so the band drawn is the band
// read) and as large as the widget allows; the background colour around them and until the first
// frame. The overlay lets every press through.
class BandViewport final : public QWidget {
public:
    // Paints the overlay over `picture` (the preview's box, in the overlay's coordinates); `band` is the
    // read band inside it.
    using PaintBand = std::function<void(QPainter &painter, const QRectF &picture, const QRectF &band)>;
    struct Look {
        BandPct band;
        QColor background;
        PaintBand paint;
        QString key;  // the viewport's object name
        QString previewKey;  // the preview's object name
    };

    BandViewport(Broadcast<Frame> *stream, Look look, QWidget *parent = nullptr);
    FramePreview *preview() const { return _preview; }
    // Follows another stream (the camera's pictures once it is initialised); the same one keeps it.
    void setStream(Broadcast<Frame> *stream);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void _place();

    FramePreview *_preview;
    QWidget *_overlay;
    Broadcast<Frame> *_stream = nullptr;
    Broadcast<Frame>::Subscription _sizes;
    QSize _frameSize;
};

namespace band_viewport {

// The band's box inside `picture`, from its per cent of width and height.
QRectF bandRect(const QRectF &picture, const BandPct &band);
// A centred, word-wrapped plain-text line, keyed (in the kit's ink unless another colour is named).
QLabel *message(const QString &text, const QString &key, const QColor &colour = {});

}  // namespace band_viewport
}  // namespace tandrel
