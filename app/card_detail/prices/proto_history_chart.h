// The price history chart of the price panel: a filled line of price over time with a dashed line at
// the starting price and the latest price above its last point; pressed or dragged, it marks the point
// nearest the pointer with its date and price. Swiped toward the graded prices it fades and says the
// history is the raw one.
#pragma once

#include "app/market/prices/price_proto.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPainter;

namespace tandrel {

using ProtoPoints = std::shared_ptr<const QList<ProtoPoint>>;

// Paints one picture of the chart; the holder repaints only when `repaints` says so.
class ProtoChartPainter final {
public:
    ProtoChartPainter(ProtoPoints points, QColor color, double gradedFraction, std::optional<int> scrubIndex);
    // `base`: the picture of paintBase for these points, colour and size, when the holder keeps one.
    void paint(QPainter &canvas, QSizeF size, const QPixmap *base = nullptr) const;
    // The reference line, the area and the line at full strength (paint fades them).
    void paintBase(QPainter &canvas, QSizeF size) const;
    // Another points list, colour, graded fraction or scrub index than `old`.
    bool repaints(const ProtoChartPainter &old) const;

    // Where the last label was drawn (left, top), for tests and the bench.
    mutable QPointF lastLabelAt;

private:
    void _label(QPainter &canvas, QSizeF size, const QString &text, double x, bool bubble = false) const;

    ProtoPoints _points;
    QColor _color;
    double _graded;
    std::optional<int> _scrub;
};

class ProtoHistoryChart final : public QWidget {
public:
    ProtoHistoryChart(ProtoPoints points, QColor color, double gradedFraction, QWidget *parent = nullptr);

    // New inputs from the holder's build; the state (the scrubbed point) is kept.
    void setInputs(ProtoPoints points, QColor color, double gradedFraction);
    void _scrubAt(double x, double width);
    void _end();

    const std::optional<int> &scrubIndex() const { return _scrubIndex; }
    const ProtoChartPainter &painter() const { return _painter; }
    // How many repaints the chart asked for since it was made.
    int repaintsAsked() const { return _asked; }
    // How many times it was painted.
    int paints() const { return _paints; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _adopt(ProtoChartPainter next);
    void _layNote();
    bool _drawn() const { return _points && _points->size() >= 2; }

    ProtoPoints _points;
    QColor _color;
    double _graded = 0;
    std::optional<int> _scrubIndex;
    ProtoChartPainter _painter;
    QLabel *_empty = nullptr;
    QLabel *_note = nullptr;
    int _asked = 0;
    int _paints = 0;
    QPixmap _base;
    ProtoPoints _basePoints;
    QColor _baseColour;
};

}  // namespace tandrel
