// The brand marks: the monogram with its glow and sparkles, the rounded-square icon around it, and
// the wordmark that reads the monogram as the word's first letter.
#include "app/shell/parts/brand_mark.h"

#include "app/shell/kit/kit_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace tandrel {

namespace {

// The design box the mark's shapes are placed in. The small sparkle reaches furthest right, at
// 22.6 + 1.3 = 23.9 of 24.
constexpr double kBoxW = 24, kBoxH = 26;
constexpr double kGlowSigma = 7;

// The letter in design units: the bar, then the stem.
QPainterPath letter()
{
    // Bar and stem overlap between y 5 and 9.2. Winding fill keeps the overlap solid, and
    // simplified() merges the two into one outline without inner edges.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(1, 5, 18, 4.2), 1.6, 1.6);
    path.addRoundedRect(QRectF(7.9, 5, 4.2, 20), 1.6, 1.6);
    return path.simplified();
}

// Four curves share the centre as their control point, so the sides bend inwards and leave a star
// with four tips at distance r.
QPainterPath sparkle(QPointF c, double r)
{
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c, QPointF(c.x() + r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() + r));
    s.quadTo(c, QPointF(c.x() - r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() - r));
    return s;
}

// A Gaussian blur of an image's alpha (the image holds one colour), in place, two passes.
void blurAlpha(QImage &img, double sigma)
{
    // A sigma of 0 would divide by zero in the weights below.
    if (sigma <= 0.0) {
        return;
    }
    // Weights beyond three sigma are negligible. A mark 44 high at ratio 1 has 44 / 26 = 1.69 px
    // per unit, so sigma is 11.8, the radius 36 and the kernel 73 weights long.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[i + radius];
    }
    for (double &k : kernel) {
        k /= sum;
    }
    // A Gaussian splits into a horizontal and a vertical pass, which is far cheaper than a square
    // kernel. The first writes to tmp and the second reads from it, so neither reads values it has
    // already changed.
    const int w = img.width(), h = img.height();
    std::vector<double> a(static_cast<size_t>(w) * h), tmp(a.size());
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            a[static_cast<size_t>(y) * w + x] = qAlpha(row[x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int xx = x + i;
                // Pixels outside the image count as transparent and the weights are not rescaled,
                // so the caller has to leave a margin around the shape.
                if (xx >= 0 && xx < w) {
                    v += kernel[i + radius] * a[static_cast<size_t>(y) * w + xx];
                }
            }
            tmp[static_cast<size_t>(y) * w + x] = v;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < h) {
                    v += kernel[i + radius] * tmp[static_cast<size_t>(yy) * w + x];
                }
            }
            a[static_cast<size_t>(y) * w + x] = v;
        }
    }
    // Colourised by the caller's fill: white here, premultiplied.
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = std::clamp(static_cast<int>(std::lround(a[static_cast<size_t>(y) * w + x])), 0, 255);
            row[x] = qRgba(v, v, v, v);
        }
    }
}

}  // namespace

// --- TandrelMark ---

TandrelMark::TandrelMark(int size, std::optional<bool> sparkles, QWidget *parent)
    : QWidget(parent)
    , _sparkles(sparkles.value_or(size > 26))
{
    // The height is exact and the width rounded: 44 * 24 / 26 = 40.6 becomes 41. paintEvent
    // therefore derives its scale from the height.
    setFixedSize(static_cast<int>(std::lround(size * kBoxW / kBoxH)), size);
    setAttribute(Qt::WA_TranslucentBackground);
}

// `scale` is logical pixels per design unit; the ratio is passed apart because the glow image is
// made in device pixels. An invalid `room` switches the edge fade off.
void TandrelMark::paintMark(QPainter &p, double scale, bool sparkles, double devicePixelRatio, const QRectF &room)
{
    const QPainterPath path = letter();
    // The glow: the letter in accent at 50%, blurred, drawn from an image that leaves room for the blur.
    {
        const double margin = 3 * kGlowSigma;
        // Device pixels per design unit. Scale 2 at ratio 1.5 gives 3, so the image is (24 + 42) *
        // 3 = 198 by (26 + 42) * 3 = 204 pixels.
        const double px = scale * devicePixelRatio;
        QImage glow(QSize(static_cast<int>(std::ceil((kBoxW + 2 * margin) * px)),
                        static_cast<int>(std::ceil((kBoxH + 2 * margin) * px))),
            QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            // This painter must end before blurAlpha works on the pixels directly, hence the
            // block.
            QPainter g(&glow);
            g.setRenderHint(QPainter::Antialiasing);
            g.scale(px, px);
            g.translate(margin, margin);
            g.fillPath(path, Qt::white);
        }
        blurAlpha(glow, kGlowSigma * px);
        // A view cannot paint past its edges: the glow fades out before them instead of ending in a hard
        // line.
        if (room.isValid()) {
            // The image starts one margin above and left of the design box, so `room` is shifted
            // by that margin to compare it with image positions.
            const QRectF inImage = room.translated(margin * scale, margin * scale);
            const double fade = 6 * scale * devicePixelRatio;
            for (int y = 0; y < glow.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(glow.scanLine(y));
                // The distance to the nearer of the top and bottom edges, in device pixels. It is
                // negative outside `room`, which the clamp below turns into alpha 0.
                const double dy
                    = std::min(y / devicePixelRatio - inImage.top(), inImage.bottom() - y / devicePixelRatio)
                    * devicePixelRatio;
                for (int x = 0; x < glow.width(); ++x) {
                    const double dx
                        = std::min(x / devicePixelRatio - inImage.left(), inImage.right() - x / devicePixelRatio)
                        * devicePixelRatio;
                    // The nearer edge decides. With a fade 12 pixels wide, a pixel 3 inside the
                    // edge gets f = 0.25, so alpha 80 becomes 20.
                    const double f = std::clamp(std::min(dx, dy) / fade, 0.0, 1.0);
                    if (f < 1.0) {
                        const int v = static_cast<int>(qAlpha(row[x]) * f);
                        row[x] = qRgba(v, v, v, v);
                    }
                }
            }
        }
        {
            QPainter g(&glow);
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(glow.rect(), kit::alpha(kit::kAccent, 50));
        }
        // Set after the drawing above, which counts in raw pixels; from here the image takes up
        // its logical size on `p`.
        glow.setDevicePixelRatio(devicePixelRatio);
        p.drawImage(QPointF(-margin * scale, -margin * scale), glow);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.fillPath(path, kit::kAccent);
    // The highlight along the first stroke, the bar.
    p.setPen(QPen(kit::alpha(kit::kPaleViolet, 42), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.6, 6.3), QPointF(17.4, 6.3));
    if (sparkles) {
        p.fillPath(sparkle(QPointF(20.6, 3.0), 2.8), kit::kPaleViolet);
        p.fillPath(sparkle(QPointF(22.6, 8.6), 1.3), kit::alpha(kit::kSparkle, 85));
    }
    p.restore();
}

void TandrelMark::paintEvent(QPaintEvent *)
{
    const double scale = height() / kBoxH;
    const double ratio = devicePixelRatioF();
    // A move to a screen with another ratio makes the cache stale; otherwise the costly blur is
    // not repeated.
    if (_cache.isNull() || _cacheScale != scale || _cache.devicePixelRatio() != ratio) {
        _cache = QPixmap(size() * ratio);
        _cache.setDevicePixelRatio(ratio);
        _cache.fill(Qt::transparent);
        QPainter c(&_cache);
        paintMark(c, scale, _sparkles, ratio, QRectF(rect()));
        _cacheScale = scale;
        ++_paints;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

// --- TandrelIcon ---

TandrelIcon::TandrelIcon(int size, QWidget *parent)
    : QWidget(parent)
    , _size(size)
{
    setFixedSize(size, size);
}

void TandrelIcon::paintEvent(QPaintEvent *)
{
    const double ratio = devicePixelRatioF();
    if (_cache.isNull() || _cacheRatio != ratio) {
        _cache = QPixmap(size() * ratio);
        _cache.setDevicePixelRatio(ratio);
        _cache.fill(Qt::transparent);
        QPainter c(&_cache);
        c.setRenderHint(QPainter::Antialiasing);
        c.setPen(QPen(kit::alpha(kit::kAccent, 45), 1.4));
        c.setBrush(Qt::NoBrush);
        // Inset by half the 1.4 pen, so the stroke is not cut at the widget's edge.
        c.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 8, 8);
        const double h = _size * 20.0 / 30.0;
        const double scale = h / kBoxH;
        const QPointF origin((_size - kBoxW * scale) / 2, (_size - h) / 2);
        c.translate(origin);
        // The room is what lies inside the outline. It is moved back by `origin` because the
        // painter's zero point now sits there.
        TandrelMark::paintMark(
            c, scale, true, ratio, QRectF(rect()).adjusted(1.4, 1.4, -1.4, -1.4).translated(-origin));
        _cacheRatio = ratio;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

// --- TandrelWordmark ---

namespace {
// Shared by measuring and painting; a different font in one of them would cut the text or leave a
// gap.
QFont wordFont()
{
    return kit::font(22, 500, 4.4);
}
}  // namespace

TandrelWordmark::TandrelWordmark(QWidget *parent)
    : QWidget(parent)
    , _mark(new TandrelMark(44, std::nullopt, this))
{
    _mark->move(0, 0);
    // sizeHint() reads the mark's size, so the mark must exist by now.
    setFixedSize(sizeHint());
}

QSize TandrelWordmark::sizeHint() const
{
    const QFontMetricsF fm(wordFont());
    return {_mark->width() + static_cast<int>(std::ceil(fm.horizontalAdvance(rest()))), _mark->height()};
}

void TandrelWordmark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(wordFont());
    p.setPen(kit::kInk);
    const QFontMetricsF fm(wordFont());
    // The text's line box ends where the mark ends.
    p.drawText(QPointF(_mark->width(), height() - fm.descent()), rest());
}

}  // namespace tandrel
