// The gain chip: how much a value moved, a green up or red down chevron beside the amount, or the grey
// "no change"; read as one label.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QPainter;

namespace tandrel {

// A stroked chevron in a square; it asks for a repaint only when its colour or direction changes.
class ChevronPainter final {
public:
    ChevronPainter(QColor color, bool up)
        : _color(color)
        , _up(up)
    {
    }
    void paint(QPainter &painter, const QRectF &box) const;
    bool shouldRepaint(const ChevronPainter &old) const { return old._color != _color || old._up != _up; }
    // The three points of the path in a box of this size.
    static QList<QPointF> points(QSizeF size, bool up);
    const QColor &color() const { return _color; }
    bool up() const { return _up; }

private:
    QColor _color;
    bool _up;
};

class GainChip final : public QWidget {
public:
    GainChip(qint64 cents, double size, QWidget *parent = nullptr);
    qint64 cents() const { return _cents; }
    QString shownText() const { return _text; }
    QColor colour() const { return _colour; }
    // Up, down, or none for no change.
    std::optional<bool> up() const;
    // What assistive technology reads: "up $2.50", "down $2.50", "no change".
    QString spoken() const { return accessibleName(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static inline const QColor kUp = QColor::fromRgba(0xFF5BD39A);
    static inline const QColor kDown = QColor::fromRgba(0xFFE0616B);
    static inline const QColor kSame = QColor::fromRgba(0x8CE9E9ED);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont _font() const;
    qint64 _cents;
    double _size;
    QString _text;
    QColor _colour;
};

}  // namespace tandrel
