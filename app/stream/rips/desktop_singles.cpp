// The singles' totals and texts.
#include "app/stream/rips/desktop_singles.h"

#include "app/stream/rips/binder_roi.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

std::optional<double> SinglesTotals::roiPct() const
{
    // The zero test keeps the division below from dividing by zero.
    if (!cost || *cost == 0.0)
        return std::nullopt;
    return (sold - *cost) / *cost;
}

SinglesTotals SinglesTotals::of(const QList<Row> &rows, std::optional<double> cost)
{
    SinglesTotals totals;
    totals.cost = cost;
    // The sums stay in unrounded dollars; cents come in only when a text is made.
    for (const Row &row : rows) {
        totals.market += row.price.value_or(0.0) * static_cast<double>(row.qty);
        totals.cards += row.qty;
        if (row.sold) {
            totals.sold += *row.sold;
            ++totals.soldCount;
        }
    }
    return totals;
}

namespace desktop_singles {

QString money(double usd)
{
    return binder_roi::money(binder_roi::toCents(usd));
}

QString singlesBinderName(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    // Minutes are the finest part, so two names made within the same minute are equal.
    return u"Singles-"_s + QString::number(d.year()) + u'-' + two(d.month()) + u'-' + two(d.day()) + u'-'
        + two(t.hour()) + two(t.minute());
}

ReturnLine returnLine(const SinglesTotals &totals)
{
    if (!totals.cost)
        return {u"—"_s, true};
    const double r = totals.sold - *totals.cost;
    // The sign is judged on rounded cents, as the text is: a difference of -0.004 counts as 0
    // cents and reads "+$0.00".
    const bool positive = binder_roi::toCents(r) >= 0;
    QString text = (positive ? u"+"_s : QString()) + money(r);
    // roiPct gives a fraction, hence the factor 100: cost 40 and sold 50 give 0.25, shown as 25%.
    // For a cost of 0 it is empty and only the amount remains.
    if (const std::optional<double> pct = totals.roiPct())
        text += u"  ("_s + QString::number(std::lround(*pct * 100.0)) + u"%)"_s;
    return {text, positive};
}

QString marketLabel(qint64 cards)
{
    return u"Market ("_s + QString::number(cards) + (cards == 1 ? u" card)"_s : u" cards)"_s);
}

}  // namespace desktop_singles

}  // namespace tandrel
