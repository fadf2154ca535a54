// The registry of card layouts: one line per layout.
#include "tools/cardgen/layouts/layout.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <random>

namespace tandrel::cardgen {

// The list is built on the first call and then lives unchanged until the program exits, so the
// pointers layoutFor() hands out stay valid.
const std::vector<Layout> &layouts()
{
    static const std::vector<Layout> all {
        magicModernLayout(),
        magicLegacyLayout(),
        pokemonLayout(),
        yugiohLayout(),
        gundamLayout(),
        fabLayout(),
        dbzmastersLayout(),
        fusionworldLayout(),
        onePieceLayout(),
        lorcanaLayout(),
        riftboundLayout(),
    };
    return all;
}

// Scans in list order and returns the first match, so a repeated id would hide the later layout.
// An unknown id gives null, which callers must check.
const Layout *layoutFor(const QString &id)
{
    for (const Layout &l : layouts())
        if (l.id == id)
            return &l;
    return nullptr;
}

namespace face {

QFont font(const QString &family, double pixels, bool bold)
{
    QFont f(family);
    // The cast drops the fraction and the floor keeps tiny cards legible: 11 * u at a width of 240
    // is 5.5, cut to 5, raised to 6.
    f.setPixelSize(std::max(6, static_cast<int>(pixels)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// artTop and artBottom are fractions of h. The painter is left with no pen and a translucent
// brush, so a layout sets its own before drawing.
void paintBase(QPainter &p, double w, double h, const QColor &frame, unsigned seed, double artTop, double artBottom)
{
    const double u = w / 480.0;
    p.fillRect(QRectF(0, 0, w, h), QColor(245, 242, 232));
    // The stroke is centred on a rectangle inset by half its width, so it fills the outer 14 * u
    // exactly.
    p.setPen(QPen(frame, 14 * u));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(7 * u, 7 * u, w - 14 * u, h - 14 * u));
    const QRectF art(24 * u, h * artTop, w - 48 * u, h * (artBottom - artTop));
    QLinearGradient grad(art.topLeft(), art.bottomRight());
    grad.setColorAt(0, frame.lighter(160));
    grad.setColorAt(1, frame.darker(130));
    p.setBrush(grad);
    p.setPen(Qt::NoPen);
    p.drawRect(art);
    std::mt19937 shapes(seed);
    for (int i = 0; i < 6; ++i) {
        std::uniform_real_distribution<double> fx(art.left(), art.right());
        std::uniform_real_distribution<double> fy(art.top(), art.bottom());
        std::uniform_int_distribution<int> c(40, 220);
        p.setBrush(QColor(c(shapes), c(shapes), c(shapes), 140));
        // Only the centres are kept inside the art; an ellipse near an edge spills over it.
        p.drawEllipse(QPointF(fx(shapes), fy(shapes)), 30 * u, 22 * u);
    }
}

}  // namespace face
}  // namespace tandrel::cardgen
