// The coach's screen elements: the breathing dot of the coach pill and the banner of the engine's
// action coach over the viewfinder.
#pragma once

#include "app/shell/parts/low_rate_loop.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVariantAnimation;

namespace tandrel {

// Keeps a loop's ticker mode in step with whether a widget is shown: a loop on a hidden tab or under
// a hidden parent stops. Lives as long as the widget.
// Returns the follower, a child of the widget; delete it before the loop goes.
QObject *followTickerMode(QWidget *widget, LowRateLoop &loop);

// A 6 by 6 violet dot; while pulsing its opacity breathes between 0.45 and 1 over 1.6 s each way.
class CoachDot final : public QWidget {
public:
    explicit CoachDot(bool pulse = false, QWidget *parent = nullptr, LowRateLoop::Options loop = {});
    ~CoachDot() override;

    bool pulse() const { return _pulse; }
    // Turning it on starts the loop; turning it off stops it at full opacity.
    void setPulse(bool pulse);
    double opacity() const;
    LowRateLoop &loop() { return *_loop; }

    QSize sizeHint() const override { return {6, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _pulse;
    std::unique_ptr<LowRateLoop> _loop;
    QObject *_tickerFollower = nullptr;
};

// The engine's action coach line in a box with a violet accent bar; it keeps the last line it showed
// and fades it out in place over 320 ms when the line empties. It takes no pointer input; with
// nothing shown yet it takes no room.
class ActionCoachBanner final : public QWidget {
public:
    static constexpr int kFadeMs = 320;

    explicit ActionCoachBanner(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return _text; }
    const QString &lastText() const { return _last; }
    // The box's opacity now, 0 to 1.
    double opacity() const { return _opacity; }
    // The fade's target: 1 while a line shows, else 0.
    double targetOpacity() const { return _text.isEmpty() ? 0.0 : 1.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    QString _last;
    double _opacity = 0;
    QVariantAnimation *_fade = nullptr;
};

}  // namespace tandrel
