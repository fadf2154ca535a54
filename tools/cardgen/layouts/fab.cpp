// Flesh and Blood layout: the name across the top bar with the pitch and cost gems at its sides, the art,
// the text box with the type line at its foot, and one strip along the bottom edge: the rarity letter,
// the language and the card code at the left ("C • EN • WTR128"), the artist after them and the
// copyright at the right. The card data: the fab pack and its price sheet.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;
using pack_rows::PackRow;

void paintFab(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(150, 40, 35), seed, 0.13, 0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(w / 2, h * 0.02 + 10 * u), 9 * u, 9 * u);  // the pitch gem
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Serif"_s, 26 * u, true));
    p.drawText(QRectF(46 * u, h * 0.035, w - 92 * u, h * 0.075), Qt::AlignCenter, f.name);
    p.setPen(QColor(40, 40, 40));
    p.setFont(face::font(u"DejaVu Serif"_s, 16 * u, false));
    p.drawText(QRectF(34 * u, h * 0.58, w - 68 * u, h * 0.26), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"If this hits, the defending hero discards a card."_s);
    p.setFont(face::font(u"DejaVu Serif"_s, 15 * u, true));
    p.drawText(QRectF(40 * u, h * 0.865, w - 80 * u, h * 0.055), Qt::AlignCenter, u"Generic Action - Attack"_s);
    // The foot strip: code group at the left, copyright at the right.
    const double y = h * 0.932, lineH = h * 0.045;
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(u"DejaVu Sans"_s, 13 * u, true));
    const QString left = f.code + (f.credit.isEmpty() ? QString() : u" • "_s + f.credit);
    p.drawText(QRectF(26 * u, y, w * 0.62, lineH), Qt::AlignLeft | Qt::AlignVCenter, left);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 10 * u, false));
        p.drawText(QRectF(w * 0.66, y, w * 0.34 - 26 * u, lineH), Qt::AlignRight | Qt::AlignVCenter,
            u"© "_s + f.year + u" LSS"_s);
    }
}

const PackRow kCards[] = {
    {"WTR128", "Pummel", "Welcome to Rathe Unlimited", 45, "fab:wtr128:u"},
    {"OUT045", "Puncture", "Outsiders", 30, "fab:out045:a"},
    {"MON107", "Rout", "Monarch", 25, "fab:mon107:a"},
    {"ELE205", "Snapback", "Tales of Aria", 20, "fab:ele205:a"},
    {"EVR019", "Scabskin Leathers", "Everfest", 150, "fab:evr019:a"},
    {"DTD193", "Command and Conquer", "Dusk till Dawn", 60, "fab:dtd193:a"},
    {"1HP001", "Dorinthea", "History Pack 1", 35, "fab:1hp001:a"},
    // One code printed in two editions that only a question tells apart.
    {"ARC159", "Command and Conquer", "Arcane Rising", 900, "fab:arc159:a"},
    {"ARC159", "Command and Conquer", "Arcane Rising Unlimited", 250, "fab:arc159:u"},
};

bool writeFabData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards);
    return pack_rows::writeJson(folder + u"/fab.json"_s, pack_rows::packOf(kCards, n, {}), error)
        && pack_rows::writeJson(folder + u"/fab.prices.json"_s, pack_rows::sheetOf(kCards, n), error);
}

}  // namespace

Layout fabLayout()
{
    return {u"fab"_s, u"fab"_s, paintFab, writeFabData};
}

}  // namespace tandrel::cardgen
