// The "BUY IT" plate that opens a printing's product page, its out-arrow, and the small info button
// beside the PriceCharting lines.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QPainter;

namespace tandrel {

// A small metal plate with a soft shadow below it; with a tap action it is lit and runs it, without one it is dimmed to
// 40 % and inert (announced as a disabled button).
class BuyItPlate final : public QAbstractButton {
public:
    explicit BuyItPlate(std::function<void()> onTap, QWidget *parent = nullptr);
    bool live() const { return bool(_onTap); }
    // The opacity the plate is drawn at.
    double shownOpacity() const { return live() ? 1.0 : 0.4; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The plate as its paint draws it, in its own coordinates (its shadow is drawn from it too).
    void paintPlate(QPainter &p) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::function<void()> _onTap;
};

// A 9 x 9 arrow pointing up and right, out of the window.
class OutArrow final : public QWidget {
public:
    explicit OutArrow(QColor colour, QWidget *parent = nullptr);
    // Repaints only when the colour changes.
    void setColour(QColor colour);
    int paints() const { return _paints; }
    QSize sizeHint() const override { return {9, 9}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _colour;
    int _paints = 0;
};

// An info icon with 6 px of tap margin; `warn` puts a coral dot over its top right corner.
class ProtoInfoButton final : public QAbstractButton {
public:
    ProtoInfoButton(std::function<void()> onTap, int iconSize = 13, bool warn = false, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_icon + 12, _icon + 12}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _icon;
};

}  // namespace tandrel
