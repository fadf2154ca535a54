// The price-status icon of the navigation rail and the "Price details" menu a tap on it opens.
#pragma once

#include "app/packs/install/price_status.h"
#include "app/shell/window/price_status_view.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tandrel {

class TimerSource;

// The round dollar badge in a colour, 38 × 38.
class PriceBadge final : public QWidget {
public:
    explicit PriceBadge(QColor colour, QWidget *parent = nullptr);
    void setColour(const QColor &colour);
    QColor colour() const { return _colour; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _colour;
    double _opacity = 1;
};

// The menu's content, rebuilt whenever the status publishes a verdict.
class PriceStatusMenu final : public QWidget {
public:
    explicit PriceStatusMenu(PriceStatus &status, QWidget *parent = nullptr);
    const price_status_view::MenuTexts &texts() const { return _texts; }
    // Every line shown, top to bottom.
    QStringList lines() const;
    void rebuild();

private:
    QPointer<PriceStatus> _status;
    price_status_view::MenuTexts _texts;
    QVBoxLayout *_column = nullptr;
};

// The pop-up over the window: a barrier that closes it on a tap outside, and the menu card under the icon.
class PriceMenuLayer final : public QWidget {
public:
    PriceMenuLayer(QWidget *window, const QRectF &iconRect, PriceStatus &status);
    PriceStatusMenu *menu() const { return _menu; }
    QWidget *card() const { return _card; }
    // The layer open on a window, if any.
    static PriceMenuLayer *openOn(const QWidget *window);
    void close();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    QRectF _iconRect;
    QWidget *_card = nullptr;
    QScrollArea *_scroll = nullptr;
    PriceStatusMenu *_menu = nullptr;
    double _fade = 0;
};

// The rail's price-status icon: green when the day's prices are here, grey when not. It registers
// itself as the fly-in's landing spot, refreshes the status when shown, at each 16:07 UTC flip and when
// the program returns to the foreground, and hides while the fly-in stands in for it.
class PriceStatusIcon final : public QWidget, public PriceStatusIconSpot {
public:
    // `timers` runs the flip timer (null: real timers).
    PriceStatusIcon(PriceStatus &status, TimerSource *timers, QWidget *parent = nullptr);
    ~PriceStatusIcon() override;
    Q_DISABLE_COPY_MOVE(PriceStatusIcon)

    bool mounted() const override;
    bool onCurrentRoute() const override;
    std::optional<QRectF> rectIn(QObject *box) const override;

    // Opens the menu under the icon (as a tap does) when the icon is laid out.
    PriceMenuLayer *openMenu();
    // The delay the flip timer was last armed with.
    std::chrono::milliseconds flipDelay() const { return _flipDelay; }
    QColor colour() const;
    bool hiddenForArrival() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _armFlip();
    void _changed();
    TimerSource &_timers() const;

    QPointer<PriceStatus> _status;
    TimerSource *_timerSource;
    int _flipTimer = 0;
    std::chrono::milliseconds _flipDelay {0};
    int _arrivingListener = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tandrel
