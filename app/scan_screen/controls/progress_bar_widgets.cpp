/*
 * Draws the clue progress and the sweep with plain rectangle fills. Clues enter through the
 * overlay, which turns them into a fill and passes it to its bar; the bar animates from the shown
 * value to the target and repaints at each step. The sweep bar has no input and repaints from a
 * looping clock, which ticks only while the bar is visible.
 */
#include "app/scan_screen/controls/progress_bar_widgets.h"

#include "app/shell/parts/low_rate_loop.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tandrel {

ScanProgressBar::ScanProgressBar(double fill, QWidget *parent)
    : QWidget(parent)
    , _target(fill)
    , _shown(std::clamp(fill, 0.0, 1.0))
    , _anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scan-progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _anim->setDuration(260);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _shown = std::clamp(v.toDouble(), 0.0, 1.0);
        update();
    });
}

void ScanProgressBar::setFill(double fill)
{
    // Compared with the target and not the shown value, so repeating the same fill during a glide
    // does not restart it.
    if (fill == _target) {
        return;
    }
    _target = fill;
    _anim->stop();
    // Starts from what is on screen, so a change in mid-glide does not jump.
    _anim->setStartValue(_shown);
    _anim->setEndValue(std::clamp(fill, 0.0, 1.0));
    _anim->start();
}

void ScanProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor track = QColor::fromRgba(kScanGrey);
    track.setAlphaF(0.35f);
    p.fillRect(rect(), track);
    p.fillRect(QRectF(0, 0, _shown * width(), height()), scanProgressColor(_shown));
}

ScanProgressBarOverlay::ScanProgressBarOverlay(QWidget *parent)
    : QWidget(parent)
    , _bar(new ScanProgressBar(0, this))
{
    setObjectName(QStringLiteral("scan-progress-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ScanProgressBarOverlay::place()
{
    if (parentWidget()) {
        setGeometry(0, 2, parentWidget()->width(), 3);
        _bar->setGeometry(rect());
    }
}

void ScanProgressBarOverlay::setClues(const std::vector<EvidenceClue> &clues, qint64 nowMs)
{
    if (clues.empty()) {
        // The bar keeps its last fill while hidden, so the next clues glide on from there.
        hide();
        return;
    }
    // The strip does not watch its parent's size, so it is placed again at each update with clues.
    place();
    _bar->setFill(scanProgressFill(clues, nowMs));
    show();
    raise();
}

SweepBar::SweepBar(QWidget *parent)
    : QWidget(parent)
    , _loop(std::make_unique<LowRateLoop>(std::chrono::milliseconds(1900)))
{
    setObjectName(QStringLiteral("sweep-bar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(2);
    _loop->addListener([this] { update(); });
    _loop->start();
}

SweepBar::~SweepBar()
{
    // The listener captures this widget, so the loop is disposed of before the widget is taken
    // apart.
    _loop->dispose();
}

void SweepBar::showEvent(QShowEvent *)
{
    // The clock follows visibility, so a hidden bar causes no repaints.
    _loop->setTickerEnabled(true);
}

void SweepBar::hideEvent(QHideEvent *)
{
    _loop->setTickerEnabled(false);
}

void SweepBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor faint = QColor::fromRgba(kScanViolet);
    faint.setAlphaF(0.2f);
    p.fillRect(rect(), faint);
    const double w = width();
    p.fillRect(QRectF(sweepSegmentLeft(w, _loop->value()), 0, 0.24 * w, height()), QColor::fromRgba(kScanViolet));
}

}  // namespace tandrel
