// Texts of the scan session store; for now the clock stamp that filing texts and the filing undo
// screen put after a time.
#pragma once

#include <QDateTime>
#include <QString>

namespace tandrel::session_store {

// Words for a local time seen at local time `now`: "at 4:05 PM" the same day (and for a time after
// now), "yesterday at 4:05 PM" the calendar day before, else "on Mar 3 at 11:00 AM", with ", 2025"
// after the day when the years differ or more than 180 calendar days lie between the two dates.
QString tdClockStamp(const QDateTime &time, const QDateTime &now);

}  // namespace tandrel::session_store
