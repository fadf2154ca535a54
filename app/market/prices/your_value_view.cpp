// Your Value tally and texts.
#include "app/market/prices/your_value_view.h"

#include "app/binders/csv/lone_asks.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::your_value_view {

// Sums binder rows into a tally and words its figures for display. yourValueOf drops null rows and
// rows without copies, then either adds a row to every total or counts it as unvalued, so the sums
// describe the same set of rows. The text and arithmetic helpers take plain cents and milliseconds
// and share no state. Dates go through localDay, so whether two times share a day depends on the
// machine's time zone.
YourValueTally yourValueOf(const BinderRows &rows)
{
    YourValueTally tally;
    qint64 counted = 0;
    qint64 own = 0;
    for (const auto &row : rows) {
        if (!row || row->qty() <= 0)
            continue;
        // Plain values rather than optionals: GCC 12 warns of optionals read after such branches.
        const bool stands = row->yourValueCents().has_value() && row->_yourValueVerdict() == AskVerdict::stands;
        const qint64 value = stands ? row->yourValueCents().value_or(0) : 0;
        const double unit = row->unitPriceUsd().value_or(0);
        // Written as a negated comparison so that a NaN price is refused along with zero, negative
        // and missing ones.
        if (!stands || !(unit > 0)) {
            ++tally.unvalued;
            continue;
        }
        // Counts and cents from binder files may be as large as 64 bits hold: the tally holds at the range.
        tally.valueCents = binders::clampedSum(tally.valueCents, value);
        // The price is per copy in dollars, while the Your Value above is added once for the whole
        // row: 2 copies at 1.25 add 250 here. Multiplying as doubles keeps a huge count from
        // overflowing before the rounding.
        tally.currentCents
            = binders::clampedSum(tally.currentCents, binders::clampedRound(double(row->qty()) * unit * 100.0));
        tally.copies = binders::clampedSum(tally.copies, row->qty());
        ++counted;
        if (row->yourValueOwn())
            ++own;
        if (const auto at = row->yourValueAt())
            tally.firstAt = tally.firstAt ? std::min(*tally.firstAt, *at) : *at;
        // A row with only a last-added time still moves lastAt, so lastAt can be set while firstAt
        // is empty.
        std::optional<qint64> latest = row->yourValueAt();
        if (const auto last = row->yourValueLast())
            latest = latest ? std::max(*latest, *last) : *last;
        if (latest)
            tally.lastAt = tally.lastAt ? std::max(*tally.lastAt, *latest) : *latest;
    }
    tally.anyOwn = own > 0;
    // Without the own > 0 test an empty tally would pass as all own, since 0 == 0.
    tally.allOwn = own > 0 && own == counted;
    return tally;
}

QString _usd(qint64 cents)
{
    // Negated as unsigned because the lowest 64-bit value has no positive signed counterpart.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const quint64 rest = magnitude % 100;
    return u"$"_s + QString::number(magnitude / 100) + u'.' + (rest < 10 ? u"0"_s : QString()) + QString::number(rest);
}

namespace {

const QString kMonthNames[12] = {u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s, u"Jul"_s, u"Aug"_s,
    u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};

QDate localDay(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
}

QString monthDay(const QDate &day)
{
    return kMonthNames[day.month() - 1] + u' ' + QString::number(day.day());
}

}  // namespace

QString yourValueDate(qint64 ms)
{
    const QDate day = localDay(ms);
    return monthDay(day) + u", "_s + QString::number(day.year());
}

bool _sameDay(qint64 a, qint64 b)
{
    return localDay(a) == localDay(b);
}

QString yourValueSpan(qint64 first, std::optional<qint64> last)
{
    if (last && !_sameDay(first, *last)) {
        const QDate from = localDay(first);
        const QString start = from.year() == localDay(*last).year() ? monthDay(from) : yourValueDate(first);
        return start + u" – "_s + yourValueDate(*last);
    }
    return u"since "_s + yourValueDate(first);
}

qint64 averageCents(qint64 valueCents, qint64 copies)
{
    // A tally that counted no rows has 0 copies; this keeps the division from seeing it.
    if (copies <= 0)
        return 0;
    return std::llround(double(valueCents) / double(copies));
}

qint64 gainCents(qint64 currentCents, qint64 valueCents)
{
    qint64 gain = 0;
    // A difference overflows only when the two signs differ, so the sign of valueCents alone tells
    // which end was passed: 0 less the minimum holds at the maximum, -2 less the maximum at the
    // minimum.
    if (__builtin_sub_overflow(currentCents, valueCents, &gain)) {
        return valueCents < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return gain;
}

}  // namespace tandrel::your_value_view
