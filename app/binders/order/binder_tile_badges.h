// The small boxes laid over card pictures: the pill badge, the count badge ("×2"), the price-each
// badge ("avg $1.50 EA"), the price chip, and the pill naming the group that holds a tile's copies.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tandrel {

// A dark box with a faint border and one line of text runs. Given less width than it asks for, it
// draws itself scaled down to fit (the each badge shrinks to the room its row leaves).
class TileBadge final : public QWidget {
public:
    struct Run {
        QString text;
        QFont font;
        QColor colour;
    };
    TileBadge(std::vector<Run> runs, double sidePad, double topPad, QWidget *parent = nullptr);
    // The runs' texts joined, as read aloud and by tests.
    QString text() const;
    const std::vector<Run> &runs() const { return _runs; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }
    // The scale it is drawn at in its current width (1 when it fits).
    double drawnScale() const;

    static QFont badgeFont(double px, int weight = 600);
    static inline const QColor kFill = QColor(14, 15, 22, 214);
    static inline const QColor kInk = QColor(255, 255, 255, 242);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _naturalWidth() const;
    void _draw(QPainter &p) const;
    std::vector<Run> _runs;
    double _sidePad;
    double _topPad;
    // The badge as last drawn: its runs never change, so a repaint at the same size is one copy.
    QPixmap _drawn;
};

// Paints `widget` from `drawn`, its last drawing, after drawing it again with `draw` when the
// widget's size or pixel ratio moved or `drawn` was dropped. For tile pieces that change rarely but
// repaint on every frame of a scroll.
void paintFromDrawing(QWidget &widget, QPixmap &drawn, const std::function<void(QPainter &)> &draw);

// The text in white at 95 %, 6 px to the sides, 2 px above and below.
TileBadge *binderTilePillBadge(const QString &text, QWidget *parent = nullptr);
// The pill with "×" and the count.
TileBadge *binderTileCountBadge(qint64 count, QWidget *parent = nullptr);
// 4 px to the sides: "avg" (8 px) and a blank when an average, the price (10.5 px semibold), a blank
// and "EA" (8 px).
TileBadge *binderTileEachBadge(const QString &price, bool average, QWidget *parent = nullptr);
// One line in `color` (white at 95 % when none), 6 px to the sides.
TileBadge *binderTilePriceChip(
    const QString &text, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

// The group of a tile's copies: the name, which gives way first (cut with an ellipsis), then the
// suffix (" x2 +1") kept whole; 9 px white at 90 % on a near-black fill. It takes no touches.
class GroupMarkPill final : public QWidget {
public:
    GroupMarkPill(QString name, QString suffix, QWidget *parent = nullptr);
    const QString &name() const { return _name; }
    const QString &suffix() const { return _suffix; }
    // The name as drawn in the current width.
    QString shownName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    static QFont _font();
    QString _name;
    QString _suffix;
};

}  // namespace tandrel
