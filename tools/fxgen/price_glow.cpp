// Writes the glow picture of the price fly-in: a soft warm radial glow with a few faint rays, so that
// its turn reads on screen. Usage: price_glow <out.webp>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

// Paints a square transparent image in two layers, twelve thin rays and then a round glow over
// them, and saves it as WebP. The exit status is 2 for wrong usage and 1 when the image cannot be
// written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: price_glow <out.webp>\n");
        return 2;
    }
    constexpr int side = 512;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so ends painting, before the image is written.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(side / 2.0, side / 2.0);
        // Faint rays first, so the soft core covers their roots.
        p.save();
        // Moves the origin to the centre, so the wedges and their gradient can use (0, 0). The
        // restore below is needed because the glow uses absolute coordinates.
        p.translate(centre);
        for (int i = 0; i < 12; ++i) {
            QRadialGradient ray(QPointF(0, 0), side / 2.0);
            ray.setColorAt(0.0, QColor(255, 236, 170, 90));
            ray.setColorAt(1.0, QColor(255, 236, 170, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(ray);
            QPolygonF wedge;
            // Rays stand 30 degrees apart. Each spans 0.14 radians, about 8 degrees, which leaves
            // gaps of about 22.
            const double a = i * 3.14159265358979323846 / 6.0;
            const double half = 0.07;
            wedge << QPointF(0, 0) << QPointF(std::cos(a - half) * side / 2.0, std::sin(a - half) * side / 2.0)
                  << QPointF(std::cos(a + half) * side / 2.0, std::sin(a + half) * side / 2.0);
            p.drawPolygon(wedge);
        }
        p.restore();
        QRadialGradient glow(centre, side / 2.0);
        glow.setColorAt(0.0, QColor(255, 244, 200, 235));
        glow.setColorAt(0.25, QColor(255, 220, 130, 150));
        glow.setColorAt(0.6, QColor(91, 211, 154, 50));
        // Alpha reaches 0 at radius 256, where the ellipse ends, so the glow has no visible rim.
        glow.setColorAt(1.0, QColor(91, 211, 154, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, side / 2.0, side / 2.0);
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "webp");
    writer.setQuality(90);
    if (!writer.write(image)) {
        std::fprintf(stderr, "price_glow: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
