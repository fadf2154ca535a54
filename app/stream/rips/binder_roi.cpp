/*
 * Turns a binder's cost and sales into display text: amounts in dollars become whole cents first,
 * and signs and differences are then taken on those integers.
 */
#include "app/stream/rips/binder_roi.h"

#include <cmath>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_roi {

qint64 toCents(double usd)
{
    // llround has no usable result for NaN or infinity, so such amounts count as 0 cents.
    if (!std::isfinite(usd))
        return 0;
    return static_cast<qint64>(std::llround(usd * 100.0));
}

QString money(qint64 cents)
{
    const qint64 size = cents < 0 ? -cents : cents;
    return (cents < 0 ? u"-$"_s : u"$"_s) + QString::number(size / 100) + u"."_s
        + QString::number(size % 100).rightJustified(2, u'0');
}

QString binderCostLine(double cost)
{
    return u"Cost "_s + money(toCents(cost));
}

std::optional<RoiLine> binderRoiLine(std::optional<double> cost, qint64 soldCount, double soldTotal)
{
    const qint64 sold = toCents(soldTotal);
    if (!cost) {
        if (soldCount == 0)
            return std::nullopt;
        return RoiLine {u"Sold "_s + money(sold), true};
    }
    const qint64 paid = toCents(*cost);
    const qint64 d = sold - paid;
    QString text = u"ROI "_s + (d >= 0 ? u"+"_s : QString()) + money(d);
    // A cost of zero cents would divide by zero; cost 3.0 and sold 1.0 give -200 * 100 / 300,
    // shown as -67%.
    if (paid != 0) {
        const long percent = std::lround(static_cast<double>(d) * 100.0 / static_cast<double>(paid));
        text += u"  ("_s + QString::number(percent) + u"%)"_s;
    }
    return RoiLine {text, d >= 0};
}

}  // namespace tandrel::binder_roi
