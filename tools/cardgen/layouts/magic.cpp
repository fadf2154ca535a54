// Magic layouts. Modern: the title on the top plate, the collector corner at the bottom left
// ("0123 R MKM • EN" over the artist line) and the year at the bottom right. Legacy (before set codes
// were printed): the title on top and only the artist and the year at the bottom.
#include "tools/cardgen/layouts/layout.h"

#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintTitle(QPainter &p, double w, double h, const CardFields &f)
{
    const double u = w / 480.0;
    const QRectF plate(24 * u, h * 0.035, w - 48 * u, h * 0.075);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(252, 250, 244));
    p.drawRoundedRect(plate, 8 * u, 8 * u);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Serif"_s, 28 * u, true));
    p.drawText(plate.adjusted(14 * u, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, f.name);
}

void paintRules(QPainter &p, double w, double h)
{
    const double u = w / 480.0;
    p.setPen(QColor(40, 40, 40));
    p.setFont(face::font(u"DejaVu Serif"_s, 17 * u, false));
    p.drawText(QRectF(30 * u, h * 0.62, w - 60 * u, h * 0.18), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"When this enters, draw a card."_s);
}

void paintModern(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(60, 60, 70), seed, 0.125, 0.58);
    paintTitle(p, w, h, f);
    paintRules(p, w, h);
    // The collector corner as printed since the corner came in: number and rarity on the first line,
    // set code and language on the second, the artist beside them.
    const QStringList words = f.code.split(u' ', Qt::SkipEmptyParts);
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(u"DejaVu Sans"_s, 18 * u, true));
    // Words drawn one by one with a printed gap, so a reader sees the spaces.
    auto drawWords = [&](const QStringList &line, double top) {
        double x = 30 * u;
        for (const QString &word : line) {
            QRectF drawn;
            p.drawText(QRectF(x, top, w, h * 0.045), Qt::AlignLeft | Qt::AlignVCenter, word, &drawn);
            x = drawn.right() + 14 * u;
        }
        return x;
    };
    // The first line is the number and its rarity letter; a letter glued to the number ("0123S")
    // leaves the number alone on it.
    const qsizetype head = words.size() > 1 && words.at(1).size() == 1 ? 2 : 1;
    drawWords(words.mid(0, head), h * 0.855);
    const double creditX = drawWords(words.mid(head), h * 0.905);
    const QRectF drawn(creditX, 0, 0, 0);
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, false));
    p.drawText(
        QRectF(drawn.left() + 8 * u, h * 0.905, w * 0.45, h * 0.045), Qt::AlignLeft | Qt::AlignVCenter, f.credit);
    if (!f.year.isEmpty())
        p.drawText(QRectF(w * 0.55, h * 0.95, w * 0.45 - 30 * u, h * 0.03), Qt::AlignRight | Qt::AlignVCenter,
            u"™ & © "_s + f.year + u" Wizards"_s);
}

void paintLegacy(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(90, 70, 50), seed, 0.125, 0.58);
    paintTitle(p, w, h, f);
    paintRules(p, w, h);
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, false));
    p.drawText(
        QRectF(30 * u, h * 0.875, w - 60 * u, h * 0.045), Qt::AlignLeft | Qt::AlignVCenter, u"Illus. "_s + f.credit);
    if (!f.year.isEmpty())
        p.drawText(QRectF(30 * u, h * 0.92, w - 60 * u, h * 0.04), Qt::AlignLeft | Qt::AlignVCenter,
            u"© "_s + f.year + u" Wizards of the Coast"_s);
}

}  // namespace

// The Magic card data comes from the --magic-pack path (magic_pack_gen), which the runner loads.
Layout magicModernLayout()
{
    return {u"mtg-modern"_s, u"mtg"_s, paintModern, {}};
}
Layout magicLegacyLayout()
{
    return {u"mtg-legacy"_s, u"mtg"_s, paintLegacy, {}};
}

}  // namespace tandrel::cardgen
