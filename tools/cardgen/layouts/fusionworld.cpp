// Fusion World layout (battle card): the cost at the top left, the art, the name and traits centred
// under the art, the skill text, and the card number at the bottom right with the rarity after it
// ("FB01-001 SR"), the copyright line at the bottom left. The card data: the fusionworld pack and its
// price sheet.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;
using pack_rows::PackRow;

void paintFusionWorld(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(200, 110, 30), seed, 0.05, 0.71);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(u"DejaVu Sans"_s, 24 * u, true));
    p.drawText(QRectF(34 * u, h * 0.03, w * 0.2, h * 0.06), Qt::AlignLeft | Qt::AlignVCenter, u"3"_s);
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 20 * u, true));
    p.drawText(QRectF(60 * u, h * 0.73, w - 120 * u, h * 0.05), Qt::AlignCenter, f.name);
    p.setFont(face::font(u"DejaVu Sans"_s, 12 * u, false));
    p.drawText(QRectF(60 * u, h * 0.78, w - 120 * u, h * 0.03), Qt::AlignCenter, u"Saiyan / Son Family"_s);
    p.setPen(QColor(40, 40, 40));
    p.setFont(face::font(u"DejaVu Sans"_s, 13 * u, false));
    p.drawText(QRectF(34 * u, h * 0.82, w * 0.5, h * 0.1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"[Blocker] [Auto] Draw 1 card."_s);
    const double y = h * 0.915, lineH = h * 0.045;
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(u"DejaVu Sans"_s, 15 * u, true));
    p.drawText(QRectF(w * 0.5, y, w * 0.5 - 26 * u, lineH), Qt::AlignRight | Qt::AlignVCenter, f.code);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 9 * u, false));
        p.drawText(QRectF(26 * u, y + lineH * 0.3, w * 0.4, lineH), Qt::AlignLeft | Qt::AlignVCenter,
            u"©BIRD STUDIO/SHUEISHA "_s + f.year);
    }
}

const PackRow kCards[] = {
    {"FB01-001", "Son Goku", "Awakened Pulse", 300, "fw:fb01-001:a"},
    {"FS01-02", "Vegeta", "Starter", 20, "fw:fs01-02:a"},
    {"FB01-018", "Son Gohan", "Awakened Pulse", 40, "fw:fb01-018:a"},
    {"FB02-108", "Frieza", "Blazing Aura", 55, "fw:fb02-108:a"},
    {"FB03-081", "Piccolo", "Raging Roar", 35, "fw:fb03-081:a"},
    {"FS02-10", "Bulma", "Starter", 15, "fw:fs02-10:a"},
    {"FP-011", "Trunks", "Promotion Cards", 90, "fw:fp-011:a"},
    // One number printed twice (the card and its parallel) that only a question tells apart.
    {"FB01-139", "Vegeta", "Awakened Pulse", 70, "fw:fb01-139:a"},
    {"FB01-139", "Vegeta", "Awakened Pulse Parallel", 1500, "fw:fb01-139:p"},
};

bool writeFusionWorldData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards);
    return pack_rows::writeJson(folder + u"/fusionworld.json"_s, pack_rows::packOf(kCards, n, {}), error)
        && pack_rows::writeJson(folder + u"/fusionworld.prices.json"_s, pack_rows::sheetOf(kCards, n), error);
}

}  // namespace

Layout fusionworldLayout()
{
    return {u"fusionworld"_s, u"fusionworld"_s, paintFusionWorld, writeFusionWorldData};
}

}  // namespace tandrel::cardgen
