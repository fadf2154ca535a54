// One Piece layout: the cost at the top left, the art over most of the card with the effect text over
// its foot, and at the bottom the name centred, the type line under it, and the card code "OP01-001"
// with its rarity at the bottom right.
// A Japanese print ("cjk") has its name, type line and text in Japanese; its code is the English one.
// The card data: the onepiece pack, its price sheet and the Japanese companion pack (same keys).
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintOnePiece(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(180, 40, 40), seed, 0.03, 0.8);
    // The cost circle at the top left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(52 * u, 52 * u), 26 * u, 26 * u);
    p.setPen(QColor(250, 250, 250));
    p.setFont(face::font(u"DejaVu Sans"_s, 30 * u, true));
    p.drawText(QRectF(26 * u, 26 * u, 52 * u, 52 * u), Qt::AlignCenter, u"5"_s);
    // The effect text in a pale box over the foot of the art.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 240, 215));
    const QRectF effect(40 * u, h * 0.7, w - 80 * u, h * 0.075);
    p.drawRoundedRect(effect, 6 * u, 6 * u);
    p.setPen(QColor(25, 25, 25));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 12 * u, false));
    p.drawText(effect.adjusted(10 * u, 6 * u, -10 * u, -6 * u), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        f.cjk ? u"【ドン!!×1】【自分のターン中】このキャラのパワー+1000。"_s
              : u"[DON!! x1] [Your Turn] This Character gains +1000 power."_s);
    // Name and type, centred under the art.
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 26 * u, true));
    p.drawText(QRectF(30 * u, h * 0.805, w - 60 * u, h * 0.065), Qt::AlignHCenter | Qt::AlignVCenter, f.name);
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 13 * u, false));
    p.drawText(QRectF(30 * u, h * 0.87, w - 60 * u, h * 0.04), Qt::AlignHCenter | Qt::AlignVCenter,
        f.cjk ? u"超新星/麦わらの一味"_s : u"Supernovas/Straw Hat Crew"_s);
    // The code and, a gap to its right, the rarity at the bottom right ("OP01-001 L").
    p.setFont(face::font(u"DejaVu Sans"_s, 17 * u, true));
    p.setPen(QColor(15, 15, 15));
    const qsizetype gap = f.code.lastIndexOf(u' ');
    const QString rarity = gap < 0 ? QString() : f.code.mid(gap + 1);
    const QRectF line(w * 0.5, h * 0.915, w * 0.5 - 30 * u, h * 0.05);
    p.drawText(line.adjusted(0, 0, rarity.isEmpty() ? 0 : -62 * u, 0), Qt::AlignRight | Qt::AlignVCenter,
        gap < 0 ? f.code : f.code.left(gap));
    if (!rarity.isEmpty())
        p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, rarity);
}

using Row = pack_rows::PackRow;
using pack_rows::packOf;
using pack_rows::sheetOf;
using pack_rows::writeJson;

// The English pack.
const Row kCards[] = {
    {"OP01-001", "Roronoa Zoro", "Romance Dawn", 250, "op:op01-001:a"},
    {"OP01-024", "Monkey.D.Luffy", "Romance Dawn", 180, "op:op01-024:a"},
    {"OP02-013", "Portgas.D.Ace", "Paramount War", 900, "op:op02-013:a"},
    {"OP03-099", "Charlotte Katakuri", "Pillars of Strength", 120, "op:op03-099:a"},
    {"OP05-119", "Monkey.D.Luffy", "Awakening of the New Era", 4000, "op:op05-119:a"},
    {"OP06-118", "Roronoa Zoro", "Wings of the Captain", 3000, "op:op06-118:a"},
    {"ST01-012", "Monkey.D.Luffy", "Straw Hat Crew", 30, "op:st01-012:a"},
    {"OP04-083", "Sabo", "Kingdoms of Intrigue", 150, "op:op04-083:a"},
    // One code, the regular and the parallel art: only a question tells them apart.
    {"OP01-016", "Nami", "Romance Dawn", 40, "op:op01-016:a"},
    {"OP01-016", "Nami", "Romance Dawn", 2200, "op:op01-016:p"},
};

// The Japanese companion pack: the English rows again (same codes and row ids), priced as Japanese prints.
const Row kJapanese[] = {
    {"OP01-001", "Roronoa Zoro", "Romance Dawn", 200, "op:op01-001:a"},
    {"OP01-024", "Monkey.D.Luffy", "Romance Dawn", 150, "op:op01-024:a"},
};

bool writeOnePieceData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards), j = std::size(kJapanese);
    return writeJson(folder + u"/onepiece.json"_s, packOf(kCards, n), error)
        && writeJson(folder + u"/onepiece.prices.json"_s, sheetOf(kCards, n), error)
        && writeJson(folder + u"/onepiecejp.json"_s, packOf(kJapanese, j), error)
        && writeJson(folder + u"/onepiecejp.prices.json"_s, sheetOf(kJapanese, j), error);
}

}  // namespace

Layout onePieceLayout()
{
    return {u"onepiece"_s, u"onepiece"_s, paintOnePiece, writeOnePieceData};
}

}  // namespace tandrel::cardgen
