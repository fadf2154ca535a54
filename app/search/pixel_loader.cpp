// The small "loading" square of card pictures and other waits: a 4 x 4 grid of squares pulsing in
// size and shade, every loader on screen driven by one shared clock.
#include "app/search/pixel_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace tandrel {

namespace {

struct ClockState {
    Notifier<double> phase {0.0};
    int users = 0;
    QPointer<QTimer> frames;
    QElapsedTimer since;
};

ClockState &clock()
{
    static ClockState s;
    return s;
}

}  // namespace

Notifier<double> &PixelClock::phase()
{
    return clock().phase;
}
int PixelClock::users()
{
    return clock().users;
}
bool PixelClock::registered()
{
    return !clock().frames.isNull() && clock().frames->isActive();
}

void PixelClock::retain()
{
    ClockState &s = clock();
    if (s.users++ > 0) {
        return;
    }
    if (!s.frames) {
        // Owned by the application object, so it goes with the event loop.
        s.frames = new QTimer(QCoreApplication::instance());
        s.frames->setInterval(16);
        s.frames->setTimerType(Qt::PreciseTimer);
        QObject::connect(s.frames, &QTimer::timeout, s.frames,
            [] { tick(std::chrono::microseconds(clock().since.nsecsElapsed() / 1000)); });
    }
    s.since.start();
    s.frames->start();
}

void PixelClock::release()
{
    ClockState &s = clock();
    if (s.users == 0) {
        return;
    }
    if (--s.users == 0 && s.frames) {
        s.frames->stop();
    }
}

void PixelClock::tick(std::chrono::microseconds elapsed)
{
    const qint64 cycle = kCycle.count();
    qint64 at = elapsed.count() % cycle;
    if (at < 0) {
        at += cycle;
    }
    clock().phase.set(double(at) / double(cycle));
}

PixelLoader::PixelLoader(int size, QWidget *parent)
    : QWidget(parent)
    , _size(size)
{
    setFixedSize(size, size);
    // Its own layer: a repaint of the loader does not spread to what lies under it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground);
    _listener = PixelClock::phase().addListener([self = QPointer<PixelLoader>(this)](const double &) {
        if (self && self->_retained) {
            self->update();
        }
    });
}

PixelLoader::~PixelLoader()
{
    PixelClock::phase().removeListener(_listener);
    _hold(false);
}

void PixelLoader::_hold(bool on)
{
    if (on == _retained) {
        return;
    }
    _retained = on;
    if (on) {
        PixelClock::retain();
    } else {
        PixelClock::release();
    }
}

// Shown means animated: a loader on a tab or page that is hidden (its parent hidden with it) gets
// its hide event and lets go of the clock.
void PixelLoader::showEvent(QShowEvent *)
{
    _hold(true);
}
void PixelLoader::hideEvent(QHideEvent *)
{
    _hold(false);
}

PixelLoader::Square PixelLoader::square(int i, double size, double phase)
{
    const double cell = size / kGrid;
    const int column = i % kGrid;
    const int row = i / kGrid;
    const quint32 h = quint32(i + 1) * 0x9E3779B1u;
    double r[5] = {};
    for (int k = 1; k <= 4; ++k) {
        r[k] = double((h + quint32(k) * 0x9E37u) % 65536u) / 65535.0;
    }
    const double a = 2 * std::numbers::pi * phase;
    const double s1 = std::sin((1 + 2 * r[1]) * a + 2 * std::numbers::pi * r[2]);
    const double s2 = std::sin((1 + 2 * r[3]) * a + 2 * std::numbers::pi * r[4]);
    const double side = (0.55 + 0.3 * s1) * cell;
    const QPointF centre((column + 0.5) * cell, (row + 0.5) * cell);
    return {QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), 0.5 + 0.5 * s2};
}

void PixelLoader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double phase = PixelClock::phase().value();
    for (int i = 0; i < kGrid * kGrid; ++i) {
        const Square sq = square(i, width(), phase);
        // Opaque black at 0, grey 0x9E9E9E at 1, each channel in a straight line.
        const int grey = int(std::lround(0x9E * sq.shade));
        p.fillRect(sq.rect, QColor(grey, grey, grey));
    }
}

}  // namespace tandrel
