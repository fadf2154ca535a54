// The camera area of the barcode scan screens: the live preview, its band overlay and the message
// shown in its place.
#include "app/sharing/band_viewport.h"

#include "app/camera/capture/frame_preview.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"

#include <QLabel>
#include <QPainter>

#include <utility>

namespace tandrel {

namespace {

// The camera picture and a transparent band overlay are kept in one shared box, shaped like the
// frame and centred in the widget. Frames from the stream supply the size, and a new size or a
// resize places both again. The overlay works the band out from its own rectangle at each paint,
// so the band follows the picture without being told. Messages shown in place of the camera are
// built here too.
class BandOverlay final : public QWidget {
public:
    BandOverlay(BandPct band, BandViewport::PaintBand paint, QWidget *parent)
        : QWidget(parent)
        , _band(band)
        , _paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_paint) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF picture(rect());
        _paint(painter, picture, band_viewport::bandRect(picture, _band));
    }

private:
    BandPct _band;
    BandViewport::PaintBand _paint;
};

}  // namespace

BandViewport::BandViewport(Broadcast<Frame> *stream, Look look, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(look.key);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, look.background);
    setPalette(palette);
    _preview = new FramePreview(stream, this);
    _preview->setObjectName(look.previewKey);
    _overlay = new BandOverlay(look.band, std::move(look.paint), this);
    // _stream is still null here, so a stream passed to the constructor counts as new and gets its
    // size listener.
    setStream(stream);
}

void BandViewport::setStream(Broadcast<Frame> *stream)
{
    _preview->setStream(stream);
    // The same stream keeps its subscription; the known frame size survives a change, so the box
    // holds its shape until a frame of another size arrives.
    if (stream == _stream) {
        return;
    }
    _stream = stream;
    _sizes = {};
    if (stream) {
        _sizes = stream->listen([this](const Frame &frame) {
            const QSize size = windows_preview::previewSize(frame);
            // Frames keep coming, so the layout runs again only when the size differs; an empty
            // size would lose the shape.
            if (size != _frameSize && !size.isEmpty()) {
                _frameSize = size;
                _place();
            }
        });
    }
}

void BandViewport::resizeEvent(QResizeEvent *)
{
    _place();
}

void BandViewport::_place()
{
    QRect box = rect();
    if (!_frameSize.isEmpty()) {
        // A 640 x 480 frame in a 400 x 600 widget becomes 400 x 300, placed at 0, 150. Before the
        // first frame the box is the whole widget.
        const QSize fitted = _frameSize.scaled(size(), Qt::KeepAspectRatio);
        box = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    _preview->setGeometry(box);
    _overlay->setGeometry(box);
    _overlay->raise();
}

namespace band_viewport {

QRectF bandRect(const QRectF &picture, const BandPct &band)
{
    // For a band of 15, 25, 70, 40 in a 400 x 300 picture at 0, 0 this gives left 60, top 75,
    // width 280 and height 120.
    return QRectF(picture.left() + picture.width() * band.left / 100.0,
        picture.top() + picture.height() * band.top / 100.0, picture.width() * band.width / 100.0,
        picture.height() * band.height / 100.0);
}

QLabel *message(const QString &text, const QString &key, const QColor &colour)
{
    QLabel *label = kit::label(text, {.colour = colour.isValid() ? colour : kit::kInk, .wrap = true, .name = key});
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace band_viewport
}  // namespace tandrel
