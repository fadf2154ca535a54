// Lorcana layout: the ink cost at the top left, the art over the top half, the name and version in a
// banner under it, the type line and the rules box, and at the bottom left the illustrator above the
// collector line "12/204 • EN • 1" (number, set size, language, set number); the copyright at the right.
// The card data: the lorcana pack (keys "set/number") and its price sheet.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintLorcana(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(70, 60, 120), seed, 0.03, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 170, 70));
    p.drawEllipse(QPointF(54 * u, 54 * u), 28 * u, 28 * u);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(u"DejaVu Sans"_s, 30 * u, true));
    p.drawText(QRectF(26 * u, 26 * u, 56 * u, 56 * u), Qt::AlignCenter, u"3"_s);
    // The name banner and the type line.
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 26 * u, true));
    p.drawText(QRectF(30 * u, h * 0.51, w - 60 * u, h * 0.06), Qt::AlignLeft | Qt::AlignVCenter, f.name);
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, false));
    p.drawText(QRectF(30 * u, h * 0.57, w - 60 * u, h * 0.04), Qt::AlignLeft | Qt::AlignVCenter, u"Storyborn · Hero"_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, false));
    p.drawText(QRectF(30 * u, h * 0.63, w - 60 * u, h * 0.2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"When you play this character, you may draw a card."_s);
    // The bottom band: illustrator, then the collector line; the copyright at the right.
    p.setFont(face::font(u"DejaVu Sans"_s, 12 * u, false));
    p.drawText(QRectF(30 * u, h * 0.895, w * 0.5, h * 0.035), Qt::AlignLeft | Qt::AlignVCenter, f.credit);
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, true));
    p.drawText(QRectF(30 * u, h * 0.93, w * 0.5, h * 0.045), Qt::AlignLeft | Qt::AlignVCenter, f.code);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 11 * u, false));
        p.drawText(QRectF(w * 0.6, h * 0.93, w * 0.4 - 30 * u, h * 0.045), Qt::AlignRight | Qt::AlignVCenter,
            u"© Disney "_s + f.year);
    }
}

using Row = pack_rows::PackRow;
using pack_rows::packOf;
using pack_rows::sheetOf;
using pack_rows::writeJson;

const Row kCards[] = {
    {"1/12", "Mickey Mouse - Brave Little Tailor", "The First Chapter", 300, "lor:1-12:a", "Jenna Gray"},
    {"1/189", "Stitch - Rock Star", "The First Chapter", 90, "lor:1-189:a", "Jenna Gray"},
    {"2/108", "Elsa - Spirit of Winter", "Rise of the Floodborn", 400, "lor:2-108:a", "Matthew Robert Davies"},
    {"3/80", "Rapunzel - Gifted with Healing", "Into the Inklands", 150, "lor:3-80:a", "Jenna Gray"},
    {"4/181", "Ariel - On Human Legs", "Ursula's Return", 60, "lor:4-181:a", "Jenna Gray"},
    {"5/10", "Maleficent - Monstrous Dragon", "Shimmering Skies", 500, "lor:5-10:a", "Jenna Gray"},
    {"1/88", "Belle - Strange but Special", "The First Chapter", 45, "lor:1-88:a", "Jenna Gray"},
    // One number, the regular print and its promo twin: only a question tells them apart.
    {"1/1", "Ariel - Spectacular Singer", "The First Chapter", 50, "lor:1-1:a", "Jenna Gray"},
    {"1/1", "Ariel - Spectacular Singer", "The First Chapter", 700, "lor:1-1:p", "Jenna Gray"},
};

bool writeLorcanaData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards);
    return writeJson(folder + u"/lorcana.json"_s, packOf(kCards, n), error)
        && writeJson(folder + u"/lorcana.prices.json"_s, sheetOf(kCards, n), error);
}

}  // namespace

Layout lorcanaLayout()
{
    return {u"lorcana"_s, u"lorcana"_s, paintLorcana, writeLorcanaData};
}

}  // namespace tandrel::cardgen
