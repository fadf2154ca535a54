// Gundam layout: the level and cost discs at the top left, the card code ("GD01-001") with the rarity
// letter at the top right, the art over most of the card, the name plate across it below the middle,
// the effect text under the plate and the AP/HP boxes at the bottom. The rarity is the recipe's "mark".
// The card data: the Gundam fixture pack (gundam_pack_gen) and a price sheet of its rows.
#include "tools/cardgen/layouts/layout.h"

#include "tools/cardgen/gundam_pack_gen.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintGundam(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(40, 90, 170), seed, 0.14, 0.6);
    // Level and cost at the top left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(50 * u, h * 0.055), 22 * u, 22 * u);
    p.drawEllipse(QPointF(100 * u, h * 0.055), 18 * u, 18 * u);
    p.setPen(Qt::white);
    p.setFont(face::font(u"DejaVu Sans"_s, 22 * u, true));
    p.drawText(QRectF(28 * u, h * 0.02, 44 * u, h * 0.07), Qt::AlignCenter, u"4"_s);
    p.drawText(QRectF(82 * u, h * 0.02, 36 * u, h * 0.07), Qt::AlignCenter, u"3"_s);
    // The code and the rarity at the top right.
    p.setPen(QColor(10, 10, 10));
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, true));
    const double codeY = h * 0.03, codeH = h * 0.05;
    p.drawText(QRectF(w * 0.62, codeY, w * 0.38 - 60 * u, codeH), Qt::AlignRight | Qt::AlignVCenter, f.code);
    if (!f.mark.isEmpty())
        p.drawText(QRectF(w - 56 * u, codeY, 32 * u, codeH), Qt::AlignCenter, f.mark);
    // The name plate.
    const QRectF plate(24 * u, h * 0.625, w - 48 * u, h * 0.075);
    p.setPen(QPen(QColor(20, 40, 80), 1.5 * u));
    p.setBrush(QColor(236, 238, 244));
    p.drawRect(plate);
    p.setPen(QColor(10, 10, 10));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 26 * u, true));
    p.drawText(plate.adjusted(12 * u, 0, -12 * u, 0), Qt::AlignHCenter | Qt::AlignVCenter, f.name);
    // The effect text and the AP/HP boxes.
    p.setPen(QColor(30, 30, 30));
    p.setFont(face::font(u"DejaVu Sans"_s, 13 * u, false));
    p.drawText(QRectF(30 * u, h * 0.81, w - 60 * u, h * 0.09), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"When this Unit attacks, choose 1 enemy Unit. Deal 2 damage to it."_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 16 * u, true));
    p.drawText(QRectF(30 * u, h * 0.915, w - 60 * u, h * 0.045), Qt::AlignRight | Qt::AlignVCenter, u"AP 3   HP 4"_s);
}

bool writeGundamData(const QString &folder, QString *error)
{
    if (!writeGundamPack(folder + u"/gundam.json"_s, 0, error))
        return false;
    nlohmann::ordered_json prices = nlohmann::ordered_json::object();
    for (const GundamCardSpec &c : gundamFixtureCards())
        prices[(u"gd:"_s + c.code.toLower() + u':' + c.variant).toStdString()] = 100;
    const std::string text = nlohmann::ordered_json {{"version", 1}, {"prices", prices}}.dump(1) + "\n";
    QFile f(folder + u"/gundam.prices.json"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0) {
        *error = u"cannot write "_s + f.fileName();
        return false;
    }
    return true;
}

}  // namespace

Layout gundamLayout()
{
    return {u"gundam"_s, u"gundam"_s, paintGundam, writeGundamData};
}

}  // namespace tandrel::cardgen
