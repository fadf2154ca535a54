// The clock stamp of filing times.
#include "app/session/session_store.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tandrel {
namespace {

TEST(SessionStore, TheClockStampNamesTheDayAsCloseAsItCan)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 30));
    const struct {
        QDateTime time;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(16, 5)), "at 4:05 PM"},  // later today
        {QDateTime(QDate(2026, 3, 10), QTime(0, 7)), "at 12:07 AM"},
        {QDateTime(QDate(2026, 3, 11), QTime(9, 0)), "at 9:00 AM"},  // after now
        {QDateTime(QDate(2026, 3, 9), QTime(12, 0)), "yesterday at 12:00 PM"},
        {QDateTime(QDate(2026, 3, 3), QTime(11, 0)), "on Mar 3 at 11:00 AM"},
        {QDateTime(QDate(2025, 12, 30), QTime(20, 15)), "on Dec 30, 2025 at 8:15 PM"},  // another year
    };
    for (const auto &c : cases)
        EXPECT_EQ(session_store::tdClockStamp(c.time, now), QString::fromLatin1(c.text)) << c.text;

    // Within one year: the year shows only past 180 days.
    const QDateTime late(QDate(2026, 12, 20), QTime(8, 0));
    EXPECT_EQ(session_store::tdClockStamp(QDateTime(QDate(2026, 6, 23), QTime(8, 0)), late),
        QStringLiteral("on Jun 23 at 8:00 AM"));  // 180 days
    EXPECT_EQ(session_store::tdClockStamp(QDateTime(QDate(2026, 6, 22), QTime(8, 0)), late),
        QStringLiteral("on Jun 22, 2026 at 8:00 AM"));  // 181 days
}

// The day before a clock change is 23 hours long: it is still yesterday.
TEST(SessionStore, YesterdayIsTheCalendarDayBeforeAcrossAClockChange)
{
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    ::tzset();
    const QDateTime now(QDate(2026, 3, 9), QTime(0, 30));  // clocks went forward on Mar 8
    EXPECT_EQ(session_store::tdClockStamp(QDateTime(QDate(2026, 3, 8), QTime(23, 45)), now),
        QStringLiteral("yesterday at 11:45 PM"));
    EXPECT_EQ(session_store::tdClockStamp(QDateTime(QDate(2026, 3, 7), QTime(23, 45)), now),
        QStringLiteral("on Mar 7 at 11:45 PM"));
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    ::tzset();
}

}  // namespace
}  // namespace tandrel
