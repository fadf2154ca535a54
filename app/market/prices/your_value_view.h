// Your Value over binder rows: the tally of what the user's copies count at and are worth today, and
// the dollar, date and span texts the value views show.
#pragma once

#include "app/binders/store/binders.h"

#include <QString>

#include <optional>

namespace tandrel {

struct YourValueTally {
    std::optional<qint64> firstAt;  // earliest valuation time of the counted rows (ms)
    qint64 copies = 0;  // copies of the counted rows
    std::optional<qint64> lastAt;  // latest valuation or last-added time of the counted rows (ms)
    qint64 currentCents = 0;  // the counted rows' value today
    bool anyOwn = false;  // some counted row's Your Value was set by the user
    bool allOwn = false;  // rows were counted and every one was set by the user
    qint64 unvalued = 0;  // rows (not copies) holding copies that were not counted
    qint64 valueCents = 0;  // the counted rows' Your Value
};

namespace your_value_view {

// Counts a row holding copies when its Your Value stands (a refused lone ask does not) and its unit
// price today is above 0; every other row holding copies is unvalued. Rows without copies are skipped.
YourValueTally yourValueOf(const BinderRows &rows);
// "$12.50" for 1250 and for -1250: the sign is the chip's direction, never the text's.
QString _usd(qint64 cents);
// "Mar 5, 2025": the local calendar date.
QString yourValueDate(qint64 ms);
bool _sameDay(qint64 a, qint64 b);
// "Mar 5 – Apr 9, 2025", "Dec 30, 2024 – Jan 2, 2025", or "since Mar 5, 2025" when there is no last
// time or it falls on the first's local day.
QString yourValueSpan(qint64 first, std::optional<qint64> last);
// The average of a copy, rounded to a whole cent (halves away from zero).
qint64 averageCents(qint64 valueCents, qint64 copies);
// Today's value less the Your Value, held at the 64-bit range (sums read from files may sit at its ends).
qint64 gainCents(qint64 currentCents, qint64 valueCents);

}  // namespace your_value_view
}  // namespace tandrel
