// The brand marks: the monogram with its glow and sparkles, the rounded-square icon around it, and
// the wordmark that reads the monogram as the word's first letter.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace tandrel {

// The monogram, `size` logical pixels high and 24/26 of that wide. Sparkles default to on above 26.
class TandrelMark final : public QWidget {
public:
    explicit TandrelMark(int size, std::optional<bool> sparkles = std::nullopt, QWidget *parent = nullptr);
    QSize sizeHint() const override { return size(); }
    bool sparkles() const { return _sparkles; }
    // How many times the painting was made anew (it is kept while the scale and sparkles stay).
    int paintsMade() const { return _paints; }

    // Paints the monogram's design box (24 x 26 units) scaled by `scale` at the painter's origin; the
    // glow fades out at the edges of `room` (in the painter's units), the most the view can show.
    static void paintMark(QPainter &p, double scale, bool sparkles, double devicePixelRatio, const QRectF &room);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _sparkles;
    QPixmap _cache;
    double _cacheScale = 0;
    int _paints = 0;
};

// The monogram at 20/30 of `size` in a square with corners 8 and a 1.4 px accent outline at 45%.
class TandrelIcon final : public QWidget {
public:
    explicit TandrelIcon(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _size;
    QPixmap _cache;
    double _cacheRatio = 0;
};

// The monogram at 44 followed by "ANDREL", bottom-aligned with it.
class TandrelWordmark final : public QWidget {
public:
    explicit TandrelWordmark(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QString rest() { return QStringLiteral("ANDREL"); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TandrelMark *_mark;
};

}  // namespace tandrel
