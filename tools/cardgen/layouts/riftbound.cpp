// Riftbound layout: the energy cost at the top left, the art over the top half, the name and the type
// line under it, the rules box, and at the bottom left the collector line "OGN • 012/298" (set, number,
// set size); the artist and the copyright at the bottom right.
// The card data: the riftbound pack (keys "SET/number", a letter for the alternate arts) and its sheet.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintRiftbound(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(40, 110, 130), seed, 0.03, 0.52);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 240, 240));
    p.drawEllipse(QPointF(52 * u, 52 * u), 26 * u, 26 * u);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(u"DejaVu Sans"_s, 30 * u, true));
    p.drawText(QRectF(26 * u, 26 * u, 52 * u, 52 * u), Qt::AlignCenter, u"4"_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 26 * u, true));
    p.drawText(QRectF(30 * u, h * 0.53, w - 60 * u, h * 0.06), Qt::AlignHCenter | Qt::AlignVCenter, f.name);
    p.setFont(face::font(u"DejaVu Sans"_s, 14 * u, false));
    p.drawText(QRectF(30 * u, h * 0.59, w - 60 * u, h * 0.04), Qt::AlignHCenter | Qt::AlignVCenter, u"UNIT · CHAOS"_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, false));
    p.drawText(QRectF(30 * u, h * 0.64, w - 60 * u, h * 0.2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"Accelerate. When I attack, deal 2 to an enemy unit here."_s);
    // The bottom band: the collector line at the left, artist and copyright at the right.
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, true));
    p.drawText(QRectF(30 * u, h * 0.925, w * 0.42, h * 0.045), Qt::AlignLeft | Qt::AlignVCenter, f.code);
    p.setFont(face::font(u"DejaVu Sans"_s, 11 * u, false));
    p.drawText(QRectF(w * 0.5, h * 0.905, w * 0.5 - 30 * u, h * 0.035), Qt::AlignRight | Qt::AlignVCenter, f.credit);
    if (!f.year.isEmpty())
        p.drawText(QRectF(w * 0.5, h * 0.94, w * 0.5 - 30 * u, h * 0.035), Qt::AlignRight | Qt::AlignVCenter,
            u"© "_s + f.year + u" Riot Games"_s);
}

using Row = pack_rows::PackRow;
using pack_rows::packOf;
using pack_rows::sheetOf;
using pack_rows::writeJson;

const Row kCards[] = {
    {"OGN/12", "Jinx", "Origins", 120, "rb:ogn-12:a"},
    {"OGN/5a", "Annie", "Origins", 900, "rb:ogn-5a:a"},
    {"OGN/5", "Annie", "Origins", 80, "rb:ogn-5:a"},
    {"OGN/41", "Darius", "Origins", 60, "rb:ogn-41:a"},
    {"OGN/108", "Lux", "Origins", 70, "rb:ogn-108:a"},
    {"OGN/188", "Yasuo", "Origins", 140, "rb:ogn-188:a"},
    {"OGN/201", "Teemo", "Origins", 30, "rb:ogn-201:a"},
    {"OGN/80", "Garen", "Origins", 50, "rb:ogn-80:a"},
    // One code, the regular print and its signature twin: only a question tells them apart.
    {"OGN/66", "Viktor", "Origins", 90, "rb:ogn-66:a"},
    {"OGN/66", "Viktor", "Origins", 1900, "rb:ogn-66:s"},
};

bool writeRiftboundData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards);
    return writeJson(folder + u"/riftbound.json"_s, packOf(kCards, n), error)
        && writeJson(folder + u"/riftbound.prices.json"_s, sheetOf(kCards, n), error);
}

}  // namespace

Layout riftboundLayout()
{
    return {u"riftbound"_s, u"riftbound"_s, paintRiftbound, writeRiftboundData};
}

}  // namespace tandrel::cardgen
