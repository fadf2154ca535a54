// Yu-Gi-Oh layout: the name across the top with the attribute disc at its right, the level stars below,
// the square art, the set code ("LOB-EN001") right under the art at the right, the text box with the
// ATK/DEF line, and in the bottom band the eight-digit passcode at the left, the edition beside it and
// the copyright line at the right. The passcode is the recipe's "mark".
// The card data: the yugioh pack (rows keyed by set code, ids "ygo:<passcode>:<set>") and its prices.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintYugioh(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(176, 120, 60), seed, 0.185, 0.645);
    // The name plate and the attribute disc.
    p.setPen(QPen(QColor(90, 60, 30), 1.5 * u));
    p.setBrush(QColor(236, 226, 204));
    p.drawRect(QRectF(24 * u, h * 0.035, w - 48 * u, h * 0.075));
    p.setPen(QColor(15, 15, 15));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Serif"_s, 23 * u, true));
    p.drawText(QRectF(34 * u, h * 0.035, w * 0.72, h * 0.075), Qt::AlignLeft | Qt::AlignVCenter, f.name);
    p.setBrush(QColor(190, 60, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w - 58 * u, h * 0.0725), 20 * u, 20 * u);
    // The level stars.
    p.setBrush(QColor(220, 90, 30));
    for (int i = 0; i < 8; ++i)
        p.drawEllipse(QPointF(w - (60 + i * 30) * u, h * 0.145), 11 * u, 11 * u);
    // The set code under the art, right-aligned.
    p.setPen(QColor(10, 10, 10));
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, true));
    p.drawText(QRectF(w * 0.45, h * 0.668, w * 0.55 - 36 * u, h * 0.042), Qt::AlignRight | Qt::AlignVCenter, f.code);
    // The text box.
    const QRectF box(24 * u, h * 0.72, w - 48 * u, h * 0.21);
    p.setPen(QPen(QColor(90, 60, 30), 1.5 * u));
    p.setBrush(QColor(238, 230, 212));
    p.drawRect(box);
    p.setPen(QColor(30, 30, 30));
    p.setFont(face::font(u"DejaVu Serif"_s, 15 * u, true));
    p.drawText(box.adjusted(8 * u, 4 * u, -8 * u, 0), Qt::AlignLeft | Qt::AlignTop, u"[Dragon / Normal]"_s);
    p.setFont(face::font(u"DejaVu Serif"_s, 12 * u, false));
    p.drawText(box.adjusted(8 * u, 26 * u, -8 * u, -28 * u), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"This legendary dragon is a powerful engine of destruction."_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 14 * u, true));
    p.drawText(box.adjusted(8 * u, 0, -8 * u, -4 * u), Qt::AlignRight | Qt::AlignBottom, u"ATK/3000  DEF/2500"_s);
    // The bottom band: passcode, edition, copyright.
    const double y = h * 0.935, lineH = h * 0.045;
    p.setFont(face::font(u"DejaVu Sans"_s, 14 * u, false));
    p.setPen(QColor(15, 15, 15));
    p.drawText(QRectF(26 * u, y, w * 0.3, lineH), Qt::AlignLeft | Qt::AlignVCenter, f.mark);
    p.drawText(QRectF(w * 0.3, y, w * 0.25, lineH), Qt::AlignLeft | Qt::AlignVCenter, u"1st Edition"_s);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 11 * u, false));
        p.drawText(QRectF(w * 0.55, y, w * 0.45 - 26 * u, lineH), Qt::AlignRight | Qt::AlignVCenter,
            u"©"_s + f.year + u" KAZUKI TAKAHASHI"_s);
    }
}

using Row = pack_rows::PackRow;
using pack_rows::packOf;
using pack_rows::sheetOf;
using pack_rows::writeJson;

const Row kCards[] = {
    {"LOB-EN001", "Blue-Eyes White Dragon", "Legend of Blue Eyes", 9500, "ygo:89631139:lob"},
    {"SDK-001", "Blue-Eyes White Dragon", "Starter Deck Kaiba", 2500, "ygo:89631139:sdk"},
    {"DUPR-EN001", "Blue-Eyes White Dragon", "Duel Power", 300, "ygo:89631139:dupr"},
    {"MRD-EN001", "Dark Magician", "Metal Raiders", 4000, "ygo:46986414:mrd"},
    {"MRD-DE002", "Dark Magician Girl", "Metal Raiders", 6000, "ygo:38033121:mrd"},
    {"DB1-EN102", "Dark Magician", "Dark Beginning 1", 800, "ygo:46986414:db1"},
    {"IOC-EN081", "Zombie Master", "Invasion of Chaos", 150, "ygo:07061135:ioc"},
    {"LOB-EN080", "Red-Eyes Black Dragon", "Legend of Blue Eyes", 3500, "ygo:74677422:lob"},
    {"SOI-EN018", "Dark Magician of Chaos", "Invasion of Chaos", 700, "ygo:40737112:soi"},
    {"PHNI-EN011", "Blazing Cartesia", "Phantom Nightmare", 120, "ygo:95515789:phni"},
    {"BLMR-JP011", "Ash Blossom", "Battles of Legend", 400, "ygo:14558127:blmr"},
    // Two printings under one code that only a question tells apart.
    {"SDY-006", "Dark Magician", "Starter Deck Yugi", 1800, "ygo:46986414:sdy"},
    {"SDY-006", "Dark Magician", "Starter Deck Yugi Reprint", 900, "ygo:46986414:sdyr"},
};

bool writeYugiohData(const QString &folder, QString *error)
{
    nlohmann::ordered_json cards = nlohmann::ordered_json::object();
    nlohmann::ordered_json prices = nlohmann::ordered_json::object();
    for (const Row &r : kCards) {
        cards[r.key].push_back(nlohmann::ordered_json::array({"", r.name, r.set, "", nullptr, r.id, ""}));
        prices[r.id] = r.cents;
    }
    return writeJson(folder + u"/yugioh.json"_s, {{"version", 1}, {"cards", cards}}, error)
        && writeJson(folder + u"/yugioh.prices.json"_s, {{"version", 1}, {"prices", prices}}, error);
}

}  // namespace

Layout yugiohLayout()
{
    return {u"yugioh"_s, u"yugioh"_s, paintYugioh, writeYugiohData};
}

}  // namespace tandrel::cardgen
