/*
 * Turns scan results into the border's colour, strength and sideways shake. The controller keeps
 * the guide rectangle, visibility, repeat model and landing count, and tells its listeners when
 * they change. The painter state answers by comparing the two counters with the values it last
 * saw: a new repeat starts the red shake, a new landing the green blip, and anything else falls
 * back to the steady border. Its owner must forward each notification to `changed()` and the
 * animation's progress to `tick()` and `completed()`.
 */
#include "app/scan_screen/layout/scan_border.h"

#include "app/readers/vision/frame_rect.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// The 900 ms run from the last counted hit, and refused ones don't extend them: hits of one family
// at 0, 500 and 950 ms are counted, refused and counted. Another family counts at once.
bool ScanBorderModel::sameCardRefused(const QString &family, qint64 nowMs)
{
    if (repeatFamily != family) {
        repeatFamily = family;
        lastRepeatAt.reset();
    }
    if (lastRepeatAt && nowMs - *lastRepeatAt < 900) {
        return false;
    }
    lastRepeatAt = nowMs;
    ++repeatCount;
    return true;
}

// `repeatCount` stays as it is, because painters compare it with the value they last saw and would
// take a reset for a new hit.
bool ScanBorderModel::clearRepeat()
{
    if (!repeatFamily) {
        return false;
    }
    repeatFamily.reset();
    lastRepeatAt.reset();
    return true;
}

QString scanBorderFamily(const QString &cardName)
{
    return cardName.trimmed().toLower();
}

bool borderOwnsRepeatFeedback(const QString &game)
{
    return game == u"mtg"_s;
}

bool scanBorderVisible(bool pictureShowing, const QString &game, bool scanning)
{
    return game == u"mtg"_s && pictureShowing && scanning;
}

QRectF viewfinderRect(const QRectF &preview, const FrameRect &guide)
{
    return QRectF(preview.left() + guide.left * preview.width(), preview.top() + guide.top * preview.height(),
        guide.width * preview.width(), guide.height * preview.height());
}

QRectF scanBorderRect(const QRectF &guide)
{
    return guide.adjusted(-14, -14, 14, 14);
}

ScanBorderPaintState landedBlipPaint(double t, const QRectF &rect)
{
    t = std::clamp(t, 0.0, 1.0);
    // Squared fade: halfway through, the strength is already down to 0.25.
    return {QColor::fromRgba(kBorderGreen), (1 - t) * (1 - t), 0, rect};
}

ScanBorderPaintState repeatHitPaint(double t, const QRectF &rect)
{
    t = std::clamp(t, 0.0, 1.0);
    const QColor red = QColor::fromRgba(kBorderRed);
    if (t < 0.4) {
        const double c = t / 0.4;
        // Two full swings that die out: at t = 0.05, c is 0.125, the sine is 1 and the shift is 7
        // * 0.875 = 6.125. It is back at 0 when this phase ends.
        return {red, 1, 7 * std::sin(4 * std::numbers::pi * c) * (1 - c), rect};
    }
    // Fades to 0.5, the strength `staticPaint()` gives a held repeat, so the end of the animation
    // makes no jump.
    return {red, 1 - 0.5 * (t - 0.4) / 0.6, 0, rect};
}

ScanBorderController::ScanBorderController(std::function<qint64()> now)
    : _now(std::move(now))
{
    if (!_now) {
        _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

void ScanBorderController::sync(std::optional<QRectF> guideRect, bool visible)
{
    // More than a saving: a notification without a new hit or landing makes `changed()` stop a
    // running animation, so repeated syncs with equal values must stay silent.
    if (guideRect == _guide && visible == _visible) {
        return;
    }
    _guide = guideRect;
    _visible = visible;
    _notify();
}

// Notifies even when no repeat was held, since the landing count has changed either way.
void ScanBorderController::commitLanded()
{
    _model.clearRepeat();
    ++_landings;
    _notify();
}

bool ScanBorderController::sameCardRefused(const QString &family)
{
    if (!_model.sameCardRefused(family, _now())) {
        return false;
    }
    _notify();
    return true;
}

void ScanBorderController::reset()
{
    if (_model.clearRepeat()) {
        _notify();
    }
}

std::optional<ScanBorderPaintState> ScanBorderController::staticPaint() const
{
    if (!_visible || !_guide) {
        return std::nullopt;
    }
    if (_model.repeatFamily) {
        return ScanBorderPaintState {QColor::fromRgba(kBorderRed), 0.5, 0, scanBorderRect(*_guide)};
    }
    return ScanBorderPaintState {QColor::fromRgba(kBorderGreen), 1, 0, scanBorderRect(*_guide)};
}

std::optional<QRectF> ScanBorderController::borderRect() const
{
    if (!_guide) {
        return std::nullopt;
    }
    return scanBorderRect(*_guide);
}

int ScanBorderController::addListener(std::function<void()> listener)
{
    const int id = _nextId++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void ScanBorderController::removeListener(int id)
{
    _listeners.erase(id);
}

void ScanBorderController::_notify()
{
    // A listener may remove itself (or another) while being told.
    std::vector<int> ids;
    for (const auto &[id, fn] : _listeners) {
        ids.push_back(id);
    }
    for (int id : ids) {
        const auto it = _listeners.find(id);
        if (it != _listeners.end()) {
            // Called through a copy, so a listener that removes itself doesn't destroy the
            // function it is running in.
            const auto fn = it->second;
            fn();
        }
    }
}

// Starts from the current counts, so a new layer doesn't replay earlier hits.
ScanBorderPainterState::ScanBorderPainterState(const ScanBorderController &controller)
    : _controller(controller)
    , _seenRepeats(controller.model().repeatCount)
    , _seenLandings(controller.landings())
    , _paint(controller.staticPaint())
{
}

void ScanBorderPainterState::_setPaint(std::optional<ScanBorderPaintState> paint)
{
    if (paint == _paint) {
        return;
    }
    _paint = std::move(paint);
    if (paintChanged) {
        paintChanged();
    }
}

// Needs a border rectangle, which `changed()` checks first. `_landing` is set before
// `durationMs()` is read, as it decides between 700 and 850 ms.
void ScanBorderPainterState::_start(bool landing)
{
    _landing = landing;
    _animating = true;
    const QRectF rect = *_controller.borderRect();
    _setPaint(landing ? landedBlipPaint(0, rect) : repeatHitPaint(0, rect));
    if (animationStarted) {
        animationStarted(durationMs());
    }
}

void ScanBorderPainterState::changed()
{
    const int repeats = _controller.model().repeatCount;
    const int landings = _controller.landings();
    if (repeats != _seenRepeats && _controller.visible()) {
        _seenRepeats = repeats;
        if (_controller.borderRect()) {
            _start(false);
            return;
        }
    } else if (landings != _seenLandings) {
        _seenLandings = landings;
        _seenRepeats = repeats;
        if (_controller.borderRect()) {
            _start(true);
            return;
        }
    }
    // Also reached when a hit or landing had no rectangle to draw in: it is marked as seen and
    // won't play later.
    _seenRepeats = repeats;
    _seenLandings = landings;
    if (_animating) {
        _animating = false;
        if (animationStopped) {
            animationStopped();
        }
    }
    _landing = false;
    _setPaint(_controller.staticPaint());
}

void ScanBorderPainterState::tick(double t)
{
    // Drops a late tick that arrives after the animation was stopped.
    if (!_animating) {
        return;
    }
    const std::optional<QRectF> rect = _controller.borderRect();
    if (!rect) {
        _setPaint(std::nullopt);
        return;
    }
    _setPaint(_landing ? landedBlipPaint(t, *rect) : repeatHitPaint(t, *rect));
}

void ScanBorderPainterState::completed()
{
    _animating = false;
    _setPaint(_controller.staticPaint());
}

}  // namespace tandrel
