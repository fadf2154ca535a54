// The scan border around the card guide box: its repeat model, its controller (the page owns one)
// and the paint values of the steady border, the landing blip and the repeat shake. The layer's
// reaction to the controller is kept here too, free of painting, so it can be driven by hand.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace tandrel {

struct FrameRect;

inline constexpr QRgb kBorderGreen = 0xFF5BD08A;
inline constexpr QRgb kBorderRed = 0xFFE0524D;

struct ScanBorderModel {
    std::optional<QString> repeatFamily;
    int repeatCount = 0;
    std::optional<qint64> lastRepeatAt;

    // Counts a hit unless the same family was counted less than 900 ms ago.
    bool sameCardRefused(const QString &family, qint64 nowMs);
    // False when no repeat was held.
    bool clearRepeat();
};

struct ScanBorderPaintState {
    QColor color;
    double strength = 0;
    double shake = 0;
    QRectF rect;
    bool operator==(const ScanBorderPaintState &) const = default;
};

// The card name trimmed and in lower case.
QString scanBorderFamily(const QString &cardName);
// True only for Magic.
bool borderOwnsRepeatFeedback(const QString &game);
bool scanBorderVisible(bool pictureShowing, const QString &game, bool scanning);
// The engine's card rectangle (fractions of the preview) in the preview's pixels.
QRectF viewfinderRect(const QRectF &preview, const FrameRect &guide);
// The guide rectangle grown by 14 px on every side.
QRectF scanBorderRect(const QRectF &guide);

// t is clamped to 0..1.
ScanBorderPaintState landedBlipPaint(double t, const QRectF &rect);
ScanBorderPaintState repeatHitPaint(double t, const QRectF &rect);

class ScanBorderController final {
public:
    // `now` gives milliseconds; none: the system clock.
    explicit ScanBorderController(std::function<qint64()> now = {});

    const ScanBorderModel &model() const { return _model; }
    bool visible() const { return _visible; }
    const std::optional<QRectF> &guideRect() const { return _guide; }
    int landings() const { return _landings; }

    void sync(std::optional<QRectF> guideRect, bool visible);
    void commitLanded();
    // True (and listeners told) when a hit was counted: the caller plays the buzz.
    bool sameCardRefused(const QString &family);
    void reset();

    std::optional<ScanBorderPaintState> staticPaint() const;
    std::optional<QRectF> borderRect() const;

    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    void _notify();
    std::function<qint64()> _now;
    ScanBorderModel _model;
    bool _visible = false;
    std::optional<QRectF> _guide;
    int _landings = 0;
    int _nextId = 1;
    std::map<int, std::function<void()>> _listeners;
};

// What the border layer shows, given the controller's notifications and its animation's progress.
// The owner runs the animation: `animationStarted` asks for one of that length from 0.
class ScanBorderPainterState final {
public:
    explicit ScanBorderPainterState(const ScanBorderController &controller);

    // The controller told its listeners.
    void changed();
    // The animation is at t (0..1) / has completed.
    void tick(double t);
    void completed();

    const std::optional<ScanBorderPaintState> &paint() const { return _paint; }
    bool animating() const { return _animating; }
    bool landing() const { return _landing; }
    int durationMs() const { return _landing ? 700 : 850; }

    std::function<void(int durationMs)> animationStarted;
    std::function<void()> animationStopped;
    // Told whenever the paint value changes.
    std::function<void()> paintChanged;

private:
    void _setPaint(std::optional<ScanBorderPaintState> paint);
    void _start(bool landing);
    const ScanBorderController &_controller;
    int _seenRepeats = 0;
    int _seenLandings = 0;
    bool _landing = false;
    bool _animating = false;
    std::optional<ScanBorderPaintState> _paint;
};

}  // namespace tandrel
