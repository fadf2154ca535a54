// Texts of the scan session store.
#include "app/session/session_store.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::session_store {
namespace {

QString clockOf(const QTime &t)
{
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QString::number(hour) + u':' + QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'))
        + (t.hour() < 12 ? u" AM"_s : u" PM"_s);
}

}  // namespace

QString tdClockStamp(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QDateTime here = now.toLocalTime();
    const QString clock = clockOf(local.time());
    const QDate day = local.date();
    const QDate today = here.date();
    if (day == today || local > here)
        return u"at "_s + clock;
    // The calendar day before, so a day of 23 or 25 hours (a clock change) is still one day.
    if (day == today.addDays(-1))
        return u"yesterday at "_s + clock;
    static const char *const kMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString text = u"on "_s + QString::fromLatin1(kMonths[day.month() - 1]) + u' ' + QString::number(day.day());
    if (day.year() != today.year() || std::llabs(day.daysTo(today)) > 180)
        text += u", "_s + QString::number(day.year());
    return text + u" at "_s + clock;
}

}  // namespace tandrel::session_store
