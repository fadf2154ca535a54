// The panel slot: its height and its panels' fades, moved by a frame timer while they change.
#include "app/card_detail/page/panel_slot.h"

#include "app/shell/parts/sprite_loop.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tandrel {

// --- motion ---

void PanelMotion::jump(int height)
{
    // With both ends equal, height() gives this value at whatever time it is asked.
    _from = _to = height;
    _started = false;
    _fading = false;
}

void PanelMotion::moveTo(qint64 now, int height)
{
    // Read before the end and start time change, as height() works from them. Retargeted to 300
    // halfway from 100 to 200, the motion sets off from 150.
    _from = this->height(now);
    _to = height;
    _start = now;
    // Equal ends count as arrived, so progress() gives 1 without waiting out the 180 ms.
    _started = _from != _to;
}

void PanelMotion::fade(qint64 now)
{
    // The fade keeps its own start time, so a new height in mid-fade leaves the opacities on their
    // course.
    _fadeStart = now;
    _fading = true;
}

double PanelMotion::progress(qint64 now) const
{
    if (!_started)
        return 1;
    return std::clamp(double(now - _start) / double(kMs), 0.0, 1.0);
}

double PanelMotion::incoming(qint64 now) const
{
    if (!_fading)
        return 1;
    return std::clamp(double(now - _fadeStart) / double(kMs), 0.0, 1.0);
}

int PanelMotion::height(qint64 now) const
{
    const double t = progress(now);
    // Rounded to the nearest pixel: 0 to 45 at 90 ms is 22.5, shown as 23.
    return int(std::lround(_from + (_to - _from) * t));
}

// --- slot ---

namespace {

void slotOpacity(QWidget *panel, double opacity)
{
    if (!panel)
        return;
    if (opacity >= 1) {
        // Fully opaque needs no effect; setting null deletes the one installed, and the panel
        // paints directly again.
        panel->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = dynamic_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(panel);
        panel->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void dropPanel(QWidget *panel)
{
    if (!panel)
        return;
    // Out of the page at once, so that nothing finds it; deleted once the events at hand are done.
    panel->hide();
    panel->setParent(nullptr);
    panel->deleteLater();
}

}  // namespace

bool PanelSlot::motionAllowed()
{
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    return !motion.animationsDisabled && !motion.reduceMotion;
}

std::function<qint64()> &PanelSlot::clock()
{
    static std::function<qint64()> now = [] {
        // Started on the first reading and shared by all slots, so times from different slots
        // compare.
        static QElapsedTimer steady = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return steady.elapsed();
    };
    return now;
}

PanelSlot::PanelSlot(bool fades, QWidget *parent)
    : QWidget(parent)
    , _fades(fades)
{
    setObjectName(QStringLiteral("panel-slot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    _frames = new QTimer(this);
    // About 11 ticks cover a motion. Positions come from the clock, not from counting ticks, so a
    // late tick shortens nothing and delays no end.
    _frames->setInterval(16);
    connect(_frames, &QTimer::timeout, this, [this] { tick(); });
}

PanelSlot::~PanelSlot() = default;

int PanelSlot::leavingCount() const
{
    // A panel deleted elsewhere leaves a null pointer in the list, which is not counted.
    return int(std::count_if(_leaving.begin(), _leaving.end(), [](const auto &p) { return bool(p); }));
}

int PanelSlot::_measure(QWidget *panel) const
{
    if (!panel)
        return 0;
    int w = width();
    if (w <= 0)
        w = _widthHint;
    if (w <= 0 && window())
        w = window()->width();
    // Styles can change fonts and margins, so they are applied before the panel is asked for its
    // size.
    panel->ensurePolished();
    const int h = panel->hasHeightForWidth() ? panel->heightForWidth(w) : panel->sizeHint().height();
    // A widget without a layout hints -1, which becomes 0 here.
    return std::max(0, h);
}

void PanelSlot::setPanel(QWidget *panel, std::optional<int> fromHeight)
{
    // Panels still fading from an earlier change go now.
    for (auto &left : _leaving)
        dropPanel(left);
    _leaving.clear();
    if (_panel == panel && panel) {
        tick();
        return;
    }
    // A hidden slot changes at once, unless a starting height is given.
    const bool animate = motionAllowed() && (isVisible() || fromHeight);
    if (_panel) {
        _panel->removeEventFilter(this);
        // Renamed so that a search by the old name does not find a panel on its way out.
        _panel->setObjectName(_panel->objectName() + QStringLiteral("-leaving"));
        if (animate && _fades)
            _leaving.push_back(_panel);
        else
            dropPanel(_panel);
    }
    _panel = panel;
    if (panel) {
        // Changing the parent hides a widget, hence the show() below.
        panel->setParent(this);
        panel->installEventFilter(this);
        panel->show();
    }
    const qint64 now = clock()();
    const int target = _measure(panel);
    if (fromHeight)
        _motion.jump(*fromHeight);
    if (animate && !_fades) {
        _follow(now, target);
    } else if (animate) {
        // Even between equal heights the frames run here, because the fade alone counts as moving.
        _motion.moveTo(now, target);
        if (_fades)
            _motion.fade(now);
        _start(now);
    } else {
        _motion.jump(target);
        _finish();
    }
}

void PanelSlot::_follow(qint64 now, int target)
{
    // From 120 to 126 is taken at once, to 140 in motion. A running fade rules out the shortcut,
    // since _finish() would drop the leaving panels halfway.
    if (std::abs(target - _motion.height(now)) <= kJumpPx && _motion.incoming(now) >= 1) {
        _motion.jump(target);
        _finish();
        return;
    }
    _motion.moveTo(now, target);
    _start(now);
}

void PanelSlot::_start(qint64 now)
{
    if (_motion.moving(now)) {
        _frames->start();
        // Applies the first frame now rather than one timer interval later.
        tick();
    } else {
        _finish();
    }
}

void PanelSlot::tick()
{
    const qint64 now = clock()();
    if (!_motion.moving(now)) {
        _finish();
        return;
    }
    _shown = _motion.height(now);
    setFixedHeight(_shown);
    if (_fades) {
        slotOpacity(_panel, _motion.incoming(now));
        // The two opacities add up to 1: after 45 ms, 0.25 coming in and 0.75 leaving.
        for (const auto &left : _leaving)
            slotOpacity(left, _motion.leaving(now));
    }
    _place();
}

void PanelSlot::_finish()
{
    _frames->stop();
    for (auto &left : _leaving)
        dropPanel(left);
    _leaving.clear();
    slotOpacity(_panel, 1);
    // Ends on the exact target, whichever frame came last.
    _shown = _motion.target();
    setFixedHeight(_shown);
    _place();
}

void PanelSlot::_place()
{
    const int w = width();
    // The panel gets its full height, not the slot's, so the slot's edge clips it during a motion
    // instead of squeezing its layout.
    if (_panel)
        _panel->setGeometry(0, 0, w, _measure(_panel));
    for (const auto &left : _leaving) {
        if (left)
            left->setGeometry(0, 0, w, left->height());
    }
}

QSize PanelSlot::sizeHint() const
{
    return {0, _shown};
}

QSize PanelSlot::minimumSizeHint() const
{
    return {0, _shown};
}

bool PanelSlot::eventFilter(QObject *watched, QEvent *event)
{
    // The panel's own height changed (its content grew or shrank): the slot follows in motion.
    if (watched == _panel && event->type() == QEvent::LayoutRequest) {
        const int target = _measure(_panel);
        // Compared with the motion's end, not the height shown, so repeated layout requests with
        // the same result do not restart the 180 ms.
        if (target != _motion.target()) {
            const qint64 now = clock()();
            if (motionAllowed() && isVisible()) {
                _follow(now, target);
            } else {
                _motion.jump(target);
                _finish();
            }
        } else {
            _place();
        }
    }
    // The event is only observed here; the panel still gets it.
    return QWidget::eventFilter(watched, event);
}

void PanelSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can give the panel another height: taken at once, or as the new end of a motion
    // under way.
    const qint64 now = clock()();
    const int target = _measure(_panel);
    if (target != _motion.target()) {
        if (_motion.moving(now)) {
            _follow(now, target);
        } else {
            _motion.jump(target);
            _finish();
        }
        // Both branches above have already placed the panels.
        return;
    }
    _place();
}

}  // namespace tandrel
