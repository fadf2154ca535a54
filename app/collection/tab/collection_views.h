// The small views the binder list and the binder page share: the game tag, the gain chip, the Your
// Value line, the Master Sets cover, the cover fan of a binder and the one-line value headline.
#pragma once

#include "app/binders/store/binders.h"
#include "app/market/prices/gain_chip.h"

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tandrel {

namespace collection_views {

// Cents as "$" and dollars with two decimals, without sign or thousands separators.
QString usd(qint64 cents);
// n + " card" or n + " cards".
QString binderCardsLabel(qint64 count);
// The kit's money headline over the binder's money summary: "—", or "$x.yy" with "+" when some row
// is unpriced.
QString binderValueHeadline(Binder &binder);
// The store-wide head: N card(s) + "  ·  " + M binder(s).
QString headCounts(qint64 cards, qint64 binders);
// The binder list's line when the search finds nothing: the trimmed query in straight quotes.
QString noMatchLine(const QString &query);
// A label that never reads its text as markup.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

}  // namespace collection_views

// A chip with a game's display name in the accent colour.
class GameTag final : public QLabel {
public:
    explicit GameTag(const QString &game, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Your value $x", the gain chip and, when some rows are not valued yet, "N not valued yet".
class YourValueLine final : public QWidget {
public:
    YourValueLine(
        qint64 valueCents, qint64 gainCents, qint64 unvaluedCount, double fontSize, QWidget *parent = nullptr);
};

// The Master Sets cover: three staggered card outlines, the front one green with a check mark.
class TileCover final : public QWidget {
public:
    explicit TileCover(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A binder's cover, 54 x 54: the newest three pictures fanned (the newest at the back), or a binder
// icon on a grey square when there is none.
class CoverFan final : public QWidget {
public:
    explicit CoverFan(const QStringList &images, QWidget *parent = nullptr);
    int thumbs() const { return _thumbs; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _thumbs = 0;
};

// One line whose size shrinks until it fits its width (32 px, weight 500, letter spacing -0.64 at
// full size).
class FitOneLine final : public QLabel {
public:
    explicit FitOneLine(const QString &text, QWidget *parent = nullptr);
    void setLine(const QString &text);
    double scale() const { return _scale; }
    // Fits the text into `width` now.
    void fitTo(double width);
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double _scale = 1;
};

// One line of plain text, cut with an ellipsis to the width it is given.
class OneLineLabel final : public QLabel {
public:
    OneLineLabel(QString text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    const QString &fullText() const { return _full; }
    // Shows another text, cut to the width the label has now.
    void setFull(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _full;
};

}  // namespace tandrel
