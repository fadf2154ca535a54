// Session rows compared field by field for the round-trip harnesses: the fields the session journal
// keeps (the card and its finish rows, quantity, finish, prices, the fetched mark, the grade pair).
#pragma once

#include "app/model/card/model.h"

#include <QString>
#include <QStringList>

namespace tandrel::fuzz {

inline QString shown(const std::optional<QString> &text)
{
    return text ? u'"' + *text + u'"' : QStringLiteral("none");
}

// The first field in which the cards differ, empty when they are the same.
inline QString cardDifference(const CardResult &a, const CardResult &b)
{
    const auto field = [](const char *name, const QString &x, const QString &y) {
        return x == y ? QString()
                      : QString::fromLatin1(name) + QStringLiteral(": \"") + x + QStringLiteral("\" / \"") + y + u'"';
    };
    for (const QString &d : {field("name", a.name(), b.name()), field("set", a.set(), b.set()),
             field("setName", a.setName(), b.setName()), field("cn", a.cn(), b.cn()), field("id", a.id(), b.id()),
             field("tells", a.tells(), b.tells()), field("matched", a.matched(), b.matched()),
             field("finishes", a.finishes().join(u'|'), b.finishes().join(u'|')), field("lang", a.lang(), b.lang()),
             field("mark", a.mark(), b.mark())}) {
        if (!d.isEmpty()) {
            return d;
        }
    }
    if (a.img() != b.img()) {
        return QStringLiteral("img: ") + shown(a.img()) + QStringLiteral(" / ") + shown(b.img());
    }
    if (a.price() != b.price()) {
        return QStringLiteral("price: ") + shown(a.price()) + QStringLiteral(" / ") + shown(b.price());
    }
    return {};
}

inline QString priceMap(const QMap<QString, std::optional<double>> &prices)
{
    QStringList out;
    for (auto it = prices.cbegin(); it != prices.cend(); ++it) {
        out.append(it.key() + u'=' + (it.value() ? QString::number(*it.value(), 'g', 17) : QStringLiteral("none")));
    }
    return out.join(u',');
}

// The first difference between the rows, empty when the journal kept every field it writes.
inline QString rowDifference(const ScanEntry &a, const ScanEntry &b)
{
    if (const QString d = cardDifference(a.result, b.result); !d.isEmpty()) {
        return QStringLiteral("card ") + d;
    }
    if (a.finishRows.size() != b.finishRows.size()) {
        return QStringLiteral("finish rows: %1 / %2").arg(a.finishRows.size()).arg(b.finishRows.size());
    }
    for (qsizetype i = 0; i < a.finishRows.size(); ++i) {
        if (const QString d = cardDifference(a.finishRows[i], b.finishRows[i]); !d.isEmpty()) {
            return QStringLiteral("finish row %1 ").arg(i) + d;
        }
    }
    if (a.qty != b.qty) {
        return QStringLiteral("qty: %1 / %2").arg(a.qty).arg(b.qty);
    }
    if (a.finish != b.finish) {
        return QStringLiteral("finish: ") + a.finish + QStringLiteral(" / ") + b.finish;
    }
    if (priceMap(a.prices) != priceMap(b.prices)) {
        return QStringLiteral("prices: ") + priceMap(a.prices) + QStringLiteral(" / ") + priceMap(b.prices);
    }
    if (a.priceFetched != b.priceFetched) {
        return QStringLiteral("price fetched differs");
    }
    if (a.gradeCompany != b.gradeCompany || a.grade != b.grade) {
        return QStringLiteral("grade: ") + shown(a.gradeCompany) + u' ' + shown(a.grade) + QStringLiteral(" / ")
            + shown(b.gradeCompany) + u' ' + shown(b.grade);
    }
    return {};
}

}  // namespace tandrel::fuzz
