// The coach dot and the action coach banner.
#include "app/shell/coach/action_coach.h"

#include "app/shell/kit/kit_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

class TickerModeFilter final : public QObject {
public:
    TickerModeFilter(QWidget *widget, LowRateLoop &loop)
        : QObject(widget)
        , _widget(widget)
        , _loop(loop)
    {
        widget->installEventFilter(this);
        _loop.setTickerEnabled(widget->isVisible());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A parent's hide or show reaches its shown children as their own hide or show.
        if (watched == _widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            _loop.setTickerEnabled(event->type() == QEvent::Show);
        return false;
    }

private:
    QWidget *_widget;
    LowRateLoop &_loop;
};

constexpr int kBannerPadX = 12;
constexpr int kBannerPadY = 8;
constexpr int kAccentBar = 3;
constexpr int kAccentGap = 10;

}  // namespace

QObject *followTickerMode(QWidget *widget, LowRateLoop &loop)
{
    return new TickerModeFilter(widget, loop);
}

// ---------------------------------------------------------------- the dot

CoachDot::CoachDot(bool pulse, QWidget *parent, LowRateLoop::Options loop)
    : QWidget(parent)
    , _pulse(pulse)
{
    loop.reverse = true;
    _loop = std::make_unique<LowRateLoop>(std::chrono::milliseconds(1600), loop);
    _loop->addListener([this] { update(); });
    setFixedSize(6, 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _tickerFollower = followTickerMode(this, *_loop);
    if (_pulse)
        _loop->start();
}

CoachDot::~CoachDot()
{
    // The widget's own tear-down may still hide it: the follower must not reach a gone loop.
    delete _tickerFollower;
    _loop->dispose();
}

void CoachDot::setPulse(bool pulse)
{
    if (pulse == _pulse)
        return;
    _pulse = pulse;
    if (_pulse)
        _loop->start();
    else
        _loop->stop(1.0);
    update();
}

double CoachDot::opacity() const
{
    return _pulse ? 0.45 + 0.55 * _loop->value() : 1.0;
}

void CoachDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::kAccent);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
}

// ---------------------------------------------------------------- the banner

ActionCoachBanner::ActionCoachBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"action-coach-banner"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kFadeMs);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionCoachBanner::setText(const QString &text)
{
    if (text == _text)
        return;
    const bool hadRoom = !_last.isEmpty();
    _text = text;
    if (!_text.isEmpty())
        _last = _text;
    if (!hadRoom && !_last.isEmpty())
        updateGeometry();
    _fade->stop();
    _fade->setStartValue(_opacity);
    _fade->setEndValue(targetOpacity());
    _fade->start();
    update();
}

QSize ActionCoachBanner::sizeHint() const
{
    if (_last.isEmpty())
        return {0, 0};
    // At most two lines of text beside the accent bar.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(_last) + 2 * kBannerPadX + kAccentBar + kAccentGap,
        2 * metrics.lineSpacing() + 2 * kBannerPadY};
}

void ActionCoachBanner::paintEvent(QPaintEvent *)
{
    if (_last.isEmpty() || _opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_opacity);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter.fillPath(path, kit::alpha(kit::kSurface, 92));
    painter.setPen(QPen(kit::kHairline, 1));
    painter.drawPath(path);

    const QFontMetrics metrics(font());
    const qreal textLeft = kBannerPadX + kAccentBar + kAccentGap;
    const qreal width = std::max<qreal>(0, box.width() - textLeft - kBannerPadX);
    // Two lines at most; the second runs on to the end of the text and is cut with an ellipsis.
    QStringList lines;
    QTextLayout layout(_last, font());
    layout.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString rest
            = lines.size() == 1 ? _last.mid(line.textStart()) : _last.mid(line.textStart(), line.textLength());
        lines.append(metrics.elidedText(rest.trimmed(), Qt::ElideRight, int(width)));
    }
    layout.endLayout();

    const qreal textHeight = lines.size() * metrics.lineSpacing();
    const qreal top = (height() - textHeight) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::kAccent);
    painter.drawRoundedRect(QRectF(kBannerPadX, top, kAccentBar, std::max<qreal>(textHeight, 12)), 1.5, 1.5);
    painter.setPen(kit::kInk);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(textLeft, top + i * metrics.lineSpacing() + metrics.ascent()), lines[i]);
}

}  // namespace tandrel
