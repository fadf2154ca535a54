// The frame preview view and its state.
#include "app/camera/capture/frame_preview.h"

#include "app/diag/diag.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

}  // namespace

// Turns camera frames into the picture a widget paints. A frame from the stream passes the checks
// in onFrame, then moves by value into a coroutine that awaits the converter, by default a
// thread-pool job. The resulting image replaces the old one and triggers a repaint. Frames that
// fail a check are not queued, so the next picture comes from a later arrival. Show and hide
// events and the application's lifecycle set those checks.
QCoro::Task<QImage> windows_preview::frameToImage(Frame frame)
{
    auto future = QtConcurrent::run([frame = std::move(frame)] {
        const QSize size = previewSize(frame);
        const QByteArray pixels = previewPixels(frame);
        // The leading qsizetype keeps the product out of int arithmetic. The image constructor
        // reads exactly this many bytes, 24 for a 3 x 2 preview, so any other count gives a null
        // image.
        if (size.isEmpty() || pixels.size() != qsizetype(4) * size.width() * size.height()) {
            return QImage();
        }
        // copy() detaches the image from the frame's bytes, which other listeners share.
        return QImage(reinterpret_cast<const uchar *>(pixels.constData()), size.width(), size.height(),
            4 * size.width(), QImage::Format_RGBA8888)
            .copy();
    });
    const QImage image = co_await future;
    co_return image;
}

FramePreviewState::FramePreviewState(std::function<void()> redraw, Converter convert)
    : _redraw(std::move(redraw))
    , _convert(std::move(convert))
{
    if (!_convert) {
        _convert = [](Frame frame) { return windows_preview::frameToImage(std::move(frame)); };
    }
}

FramePreviewState::~FramePreviewState()
{
    *_alive = false;
    _subscription.cancel();
}

void FramePreviewState::setStream(Broadcast<Frame> *stream)
{
    if (stream == _stream) {
        return;
    }
    _subscription.cancel();
    _stream = stream;
    if (stream) {
        _subscription = stream->listen([this](const Frame &frame) { onFrame(frame); });
    }
}

void FramePreviewState::setLifecycle(std::optional<AppLifecycleState> state)
{
    // An empty optional compares unequal to each of these states, so an unknown lifecycle leaves
    // the view active.
    _appActive = state != AppLifecycleState::hidden && state != AppLifecycleState::paused
        && state != AppLifecycleState::detached;
}

void FramePreviewState::onFrame(const Frame &frame)
{
    if (_busy || !_animationsOn || !_appActive) {
        return;
    }
    // Set before the call, because the coroutine starts at once and could finish and clear the
    // flag before convert returns.
    _busy = true;
    // Runs on by itself; the task object is not kept.
    convert(frame);
}

QCoro::Task<void> FramePreviewState::convert(Frame frame)
{
    // The state may be gone when the wait ends, so this weak copy is checked before any member is
    // touched.
    const std::weak_ptr<bool> alive = _alive;
    auto converting = _convert(std::move(frame));
    QImage image = co_await converting;
    const std::shared_ptr<bool> living = alive.lock();
    if (!living || !*living) {
        co_return;  // the view ended: the image goes with this frame
    }
    // Cleared before the null check, so a failed frame does not block later ones; the previous
    // picture stays.
    _busy = false;
    if (image.isNull()) {
        Diag::log(u"frame preview: a frame could not be turned into a picture"_s);
        co_return;
    }
    _current = std::move(image);  // the old picture is freed here
    if (_redraw) {
        _redraw();
    }
}

FramePreview::FramePreview(Broadcast<Frame> *stream, QWidget *parent, FramePreviewState::Converter convert)
    : QWidget(parent)
    , _state([this] { update(); }, std::move(convert))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _state.setLifecycle(lifecycle::current());
    _lifecycleFollower = lifecycle::follow([this](AppLifecycleState s) { _state.setLifecycle(s); });
    _state.setAnimationsOn(false);  // until shown
    _state.setStream(stream);
}

FramePreview::~FramePreview()
{
    // The follower's callback captures this widget, so it is removed while _state still exists.
    lifecycle::unfollow(_lifecycleFollower);
}

void FramePreview::paintEvent(QPaintEvent *)
{
    const std::optional<QImage> &image = _state.currentImage();
    if (!image) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), *image);
}

void FramePreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _state.setAnimationsOn(true);
}

void FramePreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _state.setAnimationsOn(false);
}

}  // namespace tandrel
