/*
 * Draws the round scan button and keeps its animation running only while it has something to show.
 * One looping clock drives both the light that circles while scanning and the two rings that pulse
 * while off. When off, a one-shot timer stops the clock and marks the toggle asleep; the pointer
 * entering wakes it again. A click only calls the callback with the opposite state and never
 * changes the toggle's own.
 */
#include "app/scan_screen/controls/scan_toggle.h"

#include "app/scan_screen/controls/progress_bar.h"
#include "app/shell/parts/low_rate_loop.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace tandrel {

namespace {

QColor withAlpha(QRgb rgb, double alpha)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(alpha));
    return c;
}

// Moves each channel the given share of its way to 1 and keeps the alpha: 0.4 moved by 0.5 becomes
// 0.7.
QColor towardWhite(QColor c, double by)
{
    return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * by), float(c.greenF() + (1 - c.greenF()) * by),
        float(c.blueF() + (1 - c.blueF()) * by), c.alphaF());
}

// Qt's angles: 1/16 degree, counter-clockwise; ours: radians, clockwise on screen from the x axis.
int qtAngle(double radians)
{
    // The minus sign turns the direction round: a clockwise quarter turn, pi/2, becomes -1440.
    return int(std::lround(-radians * 180.0 / std::numbers::pi * 16.0));
}

void lightCycle(QPainter &p, const QRectF &circle, double t)
{
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // The quarter turn taken off puts the head at the top of the ring when t is 0.
    const double head = kTwoPi * t - std::numbers::pi / 2;
    // Equal to the step between segment starts, 0.34 of a turn divided by 26, so the segments meet
    // without gaps. It is negative because the tail runs back from the head.
    constexpr double kSweep = -0.08216473094004076;
    // The glow first, under the tail: a wide faint arc, softened by two wider fainter passes.
    for (int i = 2; i >= 0; --i) {
        QPen glow(withAlpha(kScanViolet, 0.22 / (1 + i)), 7 + 4.0 * i, Qt::SolidLine, Qt::RoundCap);
        p.setPen(glow);
        p.drawArc(circle, qtAngle(head), qtAngle(-0.6));
    }
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 26; ++i) {
        // Falls from 1 at the head towards 0 at the tail; squared below, it fades the white, the
        // alpha and the width, from 3.6 px down to about 1.4.
        const double b = 1 - i / 26.0;
        const double start = head - (i / 26.0) * 0.34 * kTwoPi;
        QColor c = towardWhite(QColor::fromRgba(kScanViolet), 0.8 * b * b);
        c.setAlphaF(float(0.9 * b * b + 0.1));
        pen.setColor(c);
        pen.setWidthF(2.2 * b * b + 1.4);
        p.setPen(pen);
        p.drawArc(circle, qtAngle(start), qtAngle(kSweep));
    }
}

void heartbeat(QPainter &p, QPointF centre, double t)
{
    for (double offset : {0.0, 0.5}) {
        // The two rings are half a cycle apart. At t 0.25 the strengths are 0.75 and 0.25, which
        // gives radii of about 28.3 and 31.7; a ring is faintest when widest.
        const double b = 1 - std::fmod(offset + t, 1.0);
        if (b * 0.5 <= 0.01) {
            continue;
        }
        const double c = b >= 1 ? 1 : std::pow(b, 2.2);
        const double r = 25 + (1 - c) * 7;
        p.setPen(QPen(withAlpha(kScanViolet, b * 0.5), 1.4, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(centre, r, r);
    }
}

}  // namespace

ScanToggle::ScanToggle(bool scanning, std::function<void(bool)> setScanning, QWidget *parent)
    : QAbstractButton(parent)
    , _scanning(scanning)
    , _set(std::move(setScanning))
    , _c(std::make_unique<LowRateLoop>(std::chrono::seconds(3)))
    , _sleepTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("scan-toggle"));
    setCheckable(false);
    setToolTip(caption());
    setAccessibleName(caption());
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    _sleepTimer->setSingleShot(true);
    connect(_sleepTimer, &QTimer::timeout, this, [this] {
        // The timer runs only while off. Stopping the clock ends the repaints, so one last update
        // is needed to draw the still ring.
        if (!_scanning) {
            _c->stop();
            _asleep = true;
            update();
        }
    });
    _c->addListener([this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_set) {
            _set(!_scanning);
        }
    });
    _wake();
}

ScanToggle::~ScanToggle()
{
    _c->dispose();
}

QString ScanToggle::caption() const
{
    return _scanning ? QStringLiteral("Scanning. Tap to stop.") : QStringLiteral("Not scanning. Tap to start.");
}

// Restarts the wait from zero, so each entry of the pointer gives the full time again. While
// scanning no timer is started and the toggle cannot fall asleep.
void ScanToggle::_wake()
{
    _sleepTimer->stop();
    _asleep = false;
    _c->start();
    if (!_scanning) {
        _sleepTimer->start(kSleepMs);
    }
    update();
}

void ScanToggle::enterEvent(QEnterEvent *)
{
    _wake();
}

void ScanToggle::showEvent(QShowEvent *)
{
    _c->setTickerEnabled(true);
}

void ScanToggle::hideEvent(QHideEvent *)
{
    // Pauses only the clock; the sleep timer runs on while the toggle is hidden.
    _c->setTickerEnabled(false);
}

void ScanToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF circle(centre.x() - 25, centre.y() - 25, 50, 50);
    const bool still = dormant();
    // The still ring is stronger than the waking one, since no pulse is drawn around it.
    QColor base = _scanning ? withAlpha(kScanViolet, 0.35)
        : still             ? withAlpha(kScanViolet, 0.55)
                            : QColor::fromRgba(0x29E9E9ED);
    p.setPen(QPen(base, 1.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    if (_scanning) {
        lightCycle(p, circle, _c->value());
    } else if (!still) {
        heartbeat(p, centre, _c->value());
    }
    QFont icons(QStringLiteral("Material Icons"));
    icons.setPixelSize(22);
    p.setFont(icons);
    p.setPen(_scanning ? QColor::fromRgba(kScanViolet) : withAlpha(kScanViolet, 0.75));
    // document_scanner
    p.drawText(circle, Qt::AlignCenter, QString(QChar(0xE5FA)));
}

}  // namespace tandrel
