/*
 * Draws the viewfinder and keeps its child layers in step with the page state.
 * ScanViewfinder::rebuild() is the hub: it reads the frame aspect, camera error and engine view,
 * derives the picture, guide and rail boxes, and hands them to the children. Painting then uses
 * the stored results, while the zoom rail reads the current zoom as it paints. State changes don't
 * show by themselves: the owner has to call rebuild() after them, and a resize does so too. User
 * input goes the other way, from the rail and the retry button into the page state.
 */
#include "app/scan_screen/layout/viewfinder_widget.h"

#include "app/camera/device/cam_zoom.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_screen/controls/progress_bar_widgets.h"
#include "app/scan_screen/layout/desktop_preview.h"
#include "app/scan_screen/layout/scan_border_layer.h"
#include "app/scan_screen/page/desktop_keys.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/shell/kit/guide_style.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {
constexpr QRgb kViewfinderBack = 0xFF0B0C12;
}

// The viewfinder frame and the guide box: pointer-deaf, gliding to a new place over 340 ms and to a
// new decoration over 260 ms.
class ScanViewfinder::Guide final : public QWidget {
public:
    explicit Guide(QWidget *parent)
        : QWidget(parent)
        , _move(new QVariantAnimation(this))
        , _tint(new QVariantAnimation(this))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _move->setDuration(340);
        _move->setEasingCurve(QEasingCurve::BezierSpline);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // A spline easing curve has to end at (1, 1), or the glide would not finish on its end
        // value.
        curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
        _move->setEasingCurve(curve);
        _tint->setDuration(260);
        connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _box = v.toRectF();
            update();
        });
        connect(_tint, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _look.colour = v.value<QColor>();
            update();
        });
    }

    // Takes the new target and look. The first call puts the box in place at once; later ones
    // glide from where the box is drawn now, so a target that changes mid-glide causes no jump. An
    // unchanged target leaves a running glide alone, which matters because each rebuild() calls
    // this.
    void set(const QRectF &box, const GuideDecoration &look)
    {
        if (!_placed) {
            _placed = true;
            _box = box;
        } else if (box != _target) {
            _move->stop();
            _move->setStartValue(_box);
            _move->setEndValue(box);
            _move->start();
        }
        _target = box;
        // Compared with the last requested colour, not the drawn one: during a fade the drawn
        // colour is an in-between value and would restart the fade on every call.
        if (look.colour != _wanted.colour && _placed) {
            _tint->stop();
            _tint->setStartValue(_look.colour);
            _tint->setEndValue(look.colour);
            _tint->start();
        }
        // During a fade the in-between colour is carried over; the rest of the new look applies at
        // once.
        const QColor shown = _tint->state() == QAbstractAnimation::Running ? _look.colour : look.colour;
        _wanted = look;
        _look = look;
        _look.colour = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // With an empty target neither the frame nor the guide is drawn, even if a glide is still
        // running.
        if (_target.isEmpty()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0xFF75798C), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1 px pen on whole pixels and keeps the line inside the
        // frame.
        p.drawRoundedRect(_frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        guide_style::paintGuide(p, _box, _look);
    }

public:
    // Set directly by rebuild() before set(), whose update() repaints it. It jumps to its new
    // place while _box glides.
    QRectF _frame;

private:
    QVariantAnimation *_move;
    QVariantAnimation *_tint;
    bool _placed = false;
    // The box as drawn at this moment, moved by _move; _target is where it will end.
    QRectF _box;
    QRectF _target;
    GuideDecoration _look;
    // The look last asked for; _look is the one drawn, whose colour may lag behind during a fade.
    GuideDecoration _wanted;
};

ZoomRail::ZoomRail(ScannerPageState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(u"zoom-rail"_s);
    setCursor(Qt::PointingHandCursor);
}

void ZoomRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(rect(), width() / 2.0, width() / 2.0);
    const std::vector<double> &stops = cam_zoom::settings().zoomStops;
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // Cells are 34 px high below a 1 px margin, so five stops end at 171 in a rail of 172.
        // mouseReleaseEvent() uses the same numbers, and the two must change together.
        const QRectF cell(0, 1 + 34.0 * double(i), width(), 34);
        // Zooms are doubles, so they are matched within 0.01; a zoom between two stops marks none.
        const bool current = std::abs(stops[i] - _state.zoom.zoom) < 0.01;
        if (current) {
            p.setBrush(QColor::fromRgba(0xFF9184D9));
            p.drawEllipse(cell.center(), 14, 14);
        }
        p.setPen(current ? QColor::fromRgba(0xFF161826) : QColor::fromRgba(0xFFE9E9ED));
        p.drawText(cell, Qt::AlignCenter, cam_zoom::zoomStopLabel(stops[i]));
        // Back to no pen, or the next marked circle would get an outline in the text colour.
        p.setPen(Qt::NoPen);
    }
}

void ZoomRail::mouseReleaseEvent(QMouseEvent *event)
{
    const std::vector<double> &stops = cam_zoom::settings().zoomStops;
    const int i = int((event->position().y() - 1) / 34);
    // A release also arrives here after the pointer was dragged off the rail, so the index can
    // fall outside the stops. For example, y = 70 gives 69 / 34, stop 2, while y = 171 gives 5 and
    // is dropped when there are five stops.
    if (i >= 0 && i < int(stops.size())) {
        _state._pickZoom(stops[std::size_t(i)]);
        update();
    }
}

void ZoomRail::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    // A purely horizontal scroll is left to the parent widget.
    if (dy == 0) {
        event->ignore();
        return;
    }
    // Qt counts a roll away from the user as positive; the zoom takes a scroll-down as positive.
    desktop_keys::zoomWheel(_state, -dy);
    update();
    event->accept();
}

ScanViewfinder::ScanViewfinder(ScannerPageState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(u"scanner-viewfinder"_s);
    // Qt doesn't erase the background of an opaque widget, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _border = new ScanBorderLayer(_state.scanBorder, this);
    _preview = new DesktopPreview(_state, *this, _border, [this] { update(_picture.toAlignedRect()); });
    paintPicture = [this](QPainter &p, const QRectF &picture) { _preview->paint(p, picture); };
    // Later siblings stack above earlier ones, so the order of creation here is also the order of
    // the layers.
    _guide = new Guide(this);
    _sweep = new SweepBar(this);
    _sweep->hide();
    _rail = new ZoomRail(_state, this);
    _rail->hide();
    _progress = new ScanProgressBarOverlay(this);

    _notice = new QWidget(this);
    _notice->setObjectName(u"viewfinder-notice"_s);
    auto *column = new QVBoxLayout(_notice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto label = [&](const QString &name, QColor ink) {
        auto *l = new QLabel(_notice);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ink);
        l->setPalette(pal);
        column->addWidget(l);
        return l;
    };
    _starting = label(u"viewfinder-starting"_s, kit::kInk55);
    _starting->setText(viewfinder_text::starting());
    _error = label(u"viewfinder-error"_s, QColor::fromRgba(0xFFE9E9ED));
    _allow = label(u"viewfinder-allow"_s, kit::kInk55);
    _allow->setText(viewfinder_text::allowAccess());
    // The retry runs as a coroutine and the tap returns at once. Nothing is done on completion, so
    // its outcome shows at the next rebuild().
    _tryAgain = new TdButton(
        viewfinder_text::tryAgain(), [this] { QCoro::connect(_state._retryCamera(), this, [] {}); },
        TdButtonKind::primary, 48, std::nullopt, {}, _notice);
    _tryAgain->setObjectName(u"viewfinder-try-again"_s);
    column->addWidget(_tryAgain);
    // Last, because rebuild() uses every child made above.
    rebuild();
}

void ScanViewfinder::rebuild()
{
    const QSizeF size(width(), height());
    const std::optional<double> aspect = _state._desktopFrameAspect();
    _content = viewportContent(aspect, _state.camOpen.error);
    const bool hasPicture = _content.kind == ViewportContent::Kind::picture;
    // The aspect can be dereferenced here because viewportContent() reports a picture only when it
    // is present and positive.
    _picture = hasPicture ? previewRect(size, *aspect) : QRectF(QPointF(0, 0), size);
    const ScanView view = _state._engineView();
    _railTop = hasPicture ? zoomRailTop(size, _picture) : std::nullopt;
    _guideTarget = viewfinderRect(_picture, view.cardRect);
    // An empty guide box is passed on as none. The engine's game decides whether the border shows,
    // and the page's own game stands in while the engine has none.
    _state.scanBorder.sync(_guideTarget.isEmpty() ? std::nullopt : std::optional<QRectF>(_guideTarget),
        scanBorderVisible(hasPicture, view.game.isEmpty() ? _state.game : view.game, _state.autoScan));

    _preview->rebuild(hasPicture ? std::optional<QRectF>(_picture) : std::nullopt);
    _border->setGeometry(rect());
    _guide->setGeometry(rect());
    _guide->_frame = _guideTarget;
    _guide->set(_guideTarget, guideDecoration(view.glowing, view.refusingSameCard));
    _sweep->setGeometry(0, 0, width(), 2);
    _sweep->setVisible(_state.autoScan);
    if (_railTop) {
        const int h = cam_zoom::kZoomRailH();
        // The claim less 8: 46 gives a rail 38 px wide. In a 640 px viewport it starts at 640 - 4
        // - 38 = 598, leaving 4 px free at the right.
        const int w = int(cam_zoom::kZoomRailClaim) - 8;
        _rail->setGeometry(width() - 4 - w, int(*_railTop), w, h);
        _rail->show();
        // The progress overlay and the notice were created later and would otherwise lie above the
        // rail.
        _rail->raise();
        _rail->update();
    } else {
        _rail->hide();
    }
    _progress->setClues(view.clues, _state.nowMs());
    _starting->setVisible(_content.kind == ViewportContent::Kind::starting);
    const bool failed = _content.kind == ViewportContent::Kind::failed;
    _error->setVisible(failed);
    _error->setText(_content.error);
    _allow->setVisible(failed);
    _tryAgain->setVisible(failed);
    _notice->setVisible(!hasPicture);
    // Has to follow the texts and visibility set above: hidden labels take no room in the column,
    // and the error's length decides its height.
    _layoutNotice();
    update();
}

void ScanViewfinder::_layoutNotice()
{
    const int w = std::max(0, width() - 56);
    // The wrapped texts' height at the column's own width, so the button under them keeps its 48 px.
    const int h = _notice->hasHeightForWidth() ? _notice->heightForWidth(w) : _notice->sizeHint().height();
    // Centred vertically, but a column taller than the viewport starts at the top, so that its
    // first lines stay visible.
    _notice->setGeometry(28, std::max(0, (height() - h) / 2), w, h);
}

void ScanViewfinder::resizeEvent(QResizeEvent *)
{
    // Each box depends on the size, so a resize needs the full pass and not just a move of the
    // children.
    rebuild();
}

void ScanViewfinder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kViewfinderBack));
    if (_content.kind == ViewportContent::Kind::picture && paintPicture) {
        // The lift can put the picture's top above the widget: 640x480 at 0.75 gives -50.4. The
        // save and restore keep the clip, and whatever paintPicture changes on the painter, from
        // lasting beyond this block.
        p.save();
        p.setClipRect(rect());
        paintPicture(p, _picture);
        p.restore();
    }
}

}  // namespace tandrel
