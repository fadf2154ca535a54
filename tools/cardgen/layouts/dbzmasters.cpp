// Dragon Ball Masters layout (battle card): the cost and power at the top, the art, the name bar under
// the art, the skill text, and the card number at the bottom right with the rarity after it
// ("BT1-031 C"), the copyright line at the bottom left. The card data: the dbzmasters pack and its
// price sheet.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;
using pack_rows::PackRow;

void paintDbzMasters(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(40, 90, 170), seed, 0.05, 0.74);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(u"DejaVu Sans"_s, 22 * u, true));
    p.drawText(QRectF(34 * u, h * 0.03, w * 0.4, h * 0.06), Qt::AlignLeft | Qt::AlignVCenter, u"15000"_s);
    // The name bar under the art.
    const QRectF bar(70 * u, h * 0.765, w - 140 * u, h * 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 248, 240));
    p.drawRect(bar);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 20 * u, true));
    p.drawText(bar, Qt::AlignCenter, f.name);
    p.setPen(QColor(40, 40, 40));
    p.setFont(face::font(u"DejaVu Sans"_s, 14 * u, false));
    p.drawText(QRectF(34 * u, h * 0.825, w - 68 * u, h * 0.09), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"[Auto] When you play this card, draw 1 card."_s);
    const double y = h * 0.925, lineH = h * 0.045;
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, true));
    p.drawText(QRectF(w * 0.58, y, w * 0.42 - 26 * u, lineH), Qt::AlignRight | Qt::AlignVCenter, f.code);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 9 * u, false));
        p.drawText(QRectF(26 * u, y, w * 0.5, lineH), Qt::AlignLeft | Qt::AlignVCenter,
            u"©BIRD STUDIO/SHUEISHA, TOEI ANIMATION "_s + f.year);
    }
}

const PackRow kCards[] = {
    {"BT1-031", "Son Goku", "Galactic Battle", 40, "dbs:bt1-031:a"},
    {"BT2-068", "Vegeta", "Union Force", 30, "dbs:bt2-068:a"},
    {"BT10-004", "Piccolo", "Rise of the Unison Warrior", 25, "dbs:bt10-004:a"},
    {"SD3-02", "Frieza", "Dark Invasion Starter", 15, "dbs:sd3-02:a"},
    {"EX01-01", "Gohan", "Mighty Heroes", 60, "dbs:ex01-01:a"},
    {"TB1-052", "Android 18", "The Tournament of Power", 35, "dbs:tb1-052:a"},
    {"P-081", "Trunks", "Promotion Cards", 80, "dbs:p-081:a"},
    // One number printed twice (the common and its special rare) that only a question tells apart.
    {"BT3-107", "Broly", "Cross Worlds", 50, "dbs:bt3-107:a"},
    {"BT3-107", "Broly", "Cross Worlds Special Rare", 1800, "dbs:bt3-107:spr"},
};

bool writeDbzMastersData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards);
    return pack_rows::writeJson(folder + u"/dbzmasters.json"_s, pack_rows::packOf(kCards, n, {}), error)
        && pack_rows::writeJson(folder + u"/dbzmasters.prices.json"_s, pack_rows::sheetOf(kCards, n), error);
}

}  // namespace

Layout dbzmastersLayout()
{
    return {u"dbzmasters"_s, u"dbzmasters"_s, paintDbzMasters, writeDbzMastersData};
}

}  // namespace tandrel::cardgen
