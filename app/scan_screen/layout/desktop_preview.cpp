/*
 * Draws the camera picture into the desktop viewfinder and lays the floating camera controls and a
 * banner for a stalled camera over it. Frames run from the source's stream into _frames, which has
 * them converted and scaled on a worker thread; paint() then draws the latest finished image. The
 * page drives this through rebuild(), which binds to the current source, sets the size to scale to
 * and decides what is visible. The free functions make the controls and keep them in step with the
 * camera's settings, for the floating panel here and for the one docked in the left column.
 */
#include "app/scan_screen/layout/desktop_preview.h"

#include "app/camera/device/camera_settings_opener.h"

#include "app/camera/capture/worker_frame_source.h"
#include "app/scan_screen/controls/camera_panel.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/kit/kit_colors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {
constexpr int kInset = 12;
// The banner's width within the strip; narrower viewports give it the whole strip.
constexpr int kBannerWidth = 560;
constexpr char16_t kCameraOffGlyph = 0xE04C;  // "videocam_off" of the icon font

// The frame's preview pixels as an image of `target` (its own size when empty), made off the
// user-interface thread so that painting only copies pixels.
QCoro::Task<QImage> pictureOf(Frame frame, QSize target)
{
    // The frame is moved into the job, so its data stays alive on the worker thread whatever
    // happens to the caller's copy.
    auto future = QtConcurrent::run([frame = std::move(frame), target] {
        const QSize size = windows_preview::previewSize(frame);
        const QByteArray pixels = windows_preview::previewPixels(frame);
        // RGBA takes 4 bytes a pixel, so 640 x 360 needs 921600 bytes. On any other length QImage
        // could read past the buffer; a null image is returned instead, and paint() skips it.
        if (size.isEmpty() || pixels.size() != qsizetype(4) * size.width() * size.height()) {
            return QImage();
        }
        // This image only refers to the bytes in pixels and is valid no longer than they are, so
        // it must not be returned itself.
        const QImage shared(reinterpret_cast<const uchar *>(pixels.constData()), size.width(), size.height(),
            4 * size.width(), QImage::Format_RGBA8888);
        // Both forms detach the image from the frame's bytes, which other listeners share.
        if (target.isEmpty() || target == size) {
            return shared.copy();
        }
        // The result has exactly the target size, which is what lets paint() draw it without
        // scaling.
        return shared.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    const QImage image = co_await future;
    co_return image;
}
}  // namespace

// Empty for no source or one that is not a camera worker. Mirrored, with a stored rotation of 90
// and neither focus nor exposure set, it gives "1|90|-1|99". Unset exposure is written as 99, so
// an exposure of -1 stays distinct from it.
QString cameraKnobsKey(const FrameSource *source)
{
    const auto *worker = qobject_cast<const WorkerFrameSource *>(source);
    if (!worker)
        return {};
    const CameraWorkerConfig &c = worker->config();
    return QString::number(int(c.mirror)) + u'|' + QString::number(c.rotation) + u'|'
        + QString::number(c.focus.value_or(-1)) + u'|' + QString::number(c.exposure.value_or(99));
}

void followCameraKnobs(DesktopCameraControls &controls, const FrameSource *source, QString &shown)
{
    const QString knobs = cameraKnobsKey(source);
    if (knobs == shown)
        return;
    for (const QSlider *slider : controls.findChildren<QSlider *>()) {
        // A rebuild now could take the slider away from under the pointer. As shown is left
        // unchanged, a later call still sees the difference and catches up.
        if (slider->isSliderDown())
            return;
    }
    shown = knobs;
    controls.rebuild();
}

// The callbacks hold a reference to the page state, so the state has to outlive the panel. The
// docked panel passes stacked as true, the floating one as false.
DesktopCameraControls *pageCameraControls(ScannerPageState &state, bool stacked, QWidget *parent)
{
    DesktopCameraControls::Inputs in;
    in.source = state.camera.frameSource();
    in.onChanged = [&state] {
        if (state.onRebuild)
            state.onRebuild();
    };
    in.onPickCamera = [&state, parent] { QCoro::connect(state.camera.pickCamera(), parent, [] {}); };
    in.stacked = stacked;
    in.cameraName = state.camera.openCameraName();
    in.dataDir = state.cameraEnv.dataDir;
    // The label is passed by value, and the lambda captures nothing, so the coroutine does not
    // depend on the caller or the closure once it is suspended.
    in.openCameraSettings = [](std::optional<QString> cameraLabel) -> QCoro::Task<void> {
        auto opening = camera_settings_opener::openCameraSettingsFor(std::move(cameraLabel));
        co_await std::move(opening);
    };
    return new DesktopCameraControls(std::move(in), parent);
}

CameraStalledBanner::CameraStalledBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"camera-stalled-banner"_s);
    // Without this attribute a plain QWidget subclass does not paint its style sheet background.
    // The selector below names the banner alone, so its labels do not get the same rounded box.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(u"#camera-stalled-banner { background: rgba(20,21,30,230); border-radius: 12px; }"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(QString(QChar(kCameraOffGlyph)), this);
    icon->setFont(kit::icons(20));
    icon->setStyleSheet(u"color: #E9E9ED;"_s);
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *line = new QLabel(text(), this);
    line->setObjectName(u"camera-stalled-text"_s);
    // Wrapping makes the height depend on the width, which _place() asks for through
    // heightForWidth().
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(u"color: #E9E9ED; font-size: 13px;"_s);
    row->addWidget(line, 1);
}

QString CameraStalledBanner::text()
{
    return u"The camera stopped sending pictures. If it is the OBS Virtual Camera, start it in OBS - or pick "
           u"another camera in Settings > Camera."_s;
}

// A child of the viewport and so deleted with it. The converter reads _target when a frame is
// processed, so a new size applies from the next frame on.
DesktopPreview::DesktopPreview(ScannerPageState &state, QWidget &viewport, QWidget *above, std::function<void()> redraw)
    : QObject(&viewport)
    , _state(state)
    , _viewport(viewport)
    , _above(above)
    , _frames(std::move(redraw), [this](Frame frame) { return pictureOf(std::move(frame), _target); })
{
    _banner = new CameraStalledBanner(&viewport);
    _banner->hide();
    if (_above)
        _banner->stackUnder(_above);
    viewport.installEventFilter(this);
    // The event filter reports only later changes, so the present visibility is set by hand.
    _frames.setAnimationsOn(viewport.isVisible());
    _frames.setLifecycle(lifecycle::current());
    _lifecycleFollower = lifecycle::follow([this](AppLifecycleState s) { _frames.setLifecycle(s); });
}

DesktopPreview::~DesktopPreview()
{
    // The follower's callback uses this object, so it has to be removed before the object is gone.
    lifecycle::unfollow(_lifecycleFollower);
    disconnect(_stallWatch);
}

bool DesktopPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &_viewport) {
        if (event->type() == QEvent::Show)
            _frames.setAnimationsOn(true);
        else if (event->type() == QEvent::Hide)
            _frames.setAnimationsOn(false);
    }
    // The events are only observed; false passes them on to the viewport.
    return false;
}

// Drops everything tied to the old source before the new one is connected. With no source, or one
// that is not a camera worker, there are no controls, and hence no banner.
void DesktopPreview::_follow(FrameSource *source)
{
    if (source == _sourceSeen && _source == source)
        return;
    _sourceSeen = source;
    _source = source;
    disconnect(_stallWatch);
    _stalled = false;
    // Every open of the camera starts a new panel whose sliders come from that source.
    if (_controls) {
        _controls->hide();
        _controls->deleteLater();
        _controls = nullptr;
    }
    // Dropped first: a new source may sit where the old one was.
    _frames.setStream(nullptr);
    _frames.setStream(source ? &source->frames() : nullptr);
    auto *worker = qobject_cast<WorkerFrameSource *>(source);
    if (!worker)
        return;
    // The signal reports changes only, so a camera that has already stalled must be asked once.
    _stalled = worker->cameraStalled();
    _stallWatch = connect(worker, &WorkerFrameSource::cameraStalledChanged, this, [this](bool stalled) {
        _stalled = stalled;
        _place();
    });
    _controls = pageCameraControls(_state, false, &_viewport);
    _controls->hide();
    if (_above)
        _controls->stackUnder(_above);
    _knobsShown = cameraKnobsKey(worker);
}

// Without a picture the controls and the banner are hidden, but the last target size is kept for
// frames still to come.
void DesktopPreview::rebuild(const std::optional<QRectF> &picture)
{
    _follow(_state.camera.frameSource());
    if (picture) {
        // Rounded the same way as in paint(), otherwise the sizes could differ and the picture
        // would be scaled again. An empty size means converting at the frame's own size.
        const QSize target = picture->size().toSize();
        _target = target.isEmpty() ? QSize() : target;
    }
    _shown = picture.has_value();
    if (_controls) {
        _controls->setVisible(_shown && !_state.desk.controlsDocked);
        // A hidden panel is not updated; its knobs catch up in the first rebuild() that finds it
        // visible.
        if (_controls->isVisible())
            followCameraKnobs(*_controls, _source.data(), _knobsShown);
    }
    _place();
}

void DesktopPreview::_place()
{
    const int w = _viewport.width();
    const int h = _viewport.height();
    const int room = std::max(0, w - 2 * kInset);
    if (_controls && _controls->isVisible()) {
        const QSize hint = _controls->sizeHint();
        // Sits at the bottom left, above the inset: height 600, inset 40 and a 50 px panel give
        // 600 - 40 - 12 - 50 = 498.
        _controls->setGeometry(kInset, std::max(0, h - _bottomInset - kInset - hint.height()),
            std::min(hint.width(), room), hint.height());
    }
    if (_shown && _controls && _stalled) {
        // In a viewport 1000 wide the banner is 560 wide and starts at 220; at 400 it shrinks to
        // 376 and starts at 12.
        const int width = std::min(kBannerWidth, room);
        const int forWidth = _banner->heightForWidth(width);
        _banner->setGeometry((w - width) / 2, kInset, width, forWidth > 0 ? forWidth : _banner->sizeHint().height());
        _banner->show();
    } else {
        _banner->hide();
    }
}

// Negative values count as 0, and an unchanged inset moves nothing.
void DesktopPreview::setBottomInset(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == _bottomInset)
        return;
    _bottomInset = pixels;
    _place();
}

void DesktopPreview::paint(QPainter &painter, const QRectF &picture) const
{
    const std::optional<QImage> &image = _frames.currentImage();
    if (!image || image->isNull())
        return;
    if (image->size() == picture.size().toSize()) {
        painter.drawImage(picture.topLeft(), *image);
        return;
    }
    // Between a resize and the next frame the last picture is stretched once per paint.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, *image);
}

}  // namespace tandrel
