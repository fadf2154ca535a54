// The scan calendar's file (reading rules, damaged files, saves after the load, a kill at every
// save step) and the active time's counting and rates.
#include "app/session/scan_calendar.h"

#include "app/platform/core/clock.h"
#include "tests/support/kill_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Days = std::map<QString, qint64>;

// Noon local time on the day.
qint64 localNoon(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

// Each test gets its own temporary data folder and a fake clock standing at noon on 2024-03-09, so
// "today" is a known key wherever a calendar comes from calendar().
class ScanCalendarTest : public ::testing::Test {
protected:
    ScanCalendarTest()
        : clock(localNoon(2024, 3, 9))
    {
        // The tests write the calendar file themselves before any calendar has run, so its folder
        // has to exist already.
        QDir().mkpath(dir.path() + u"/carddata"_s);
    }
    // Ends a capture that a test left running, for instance when an exception cut its body short.
    ~ScanCalendarTest() override { test::stopCapturingLog(); }

    QString file() const { return dir.path() + u"/carddata/scan_calendar.json"_s; }
    std::unique_ptr<ScanCalendar> calendar()
    {
        // The lambda captures a copy of the path, not the fixture. Being a coroutine, it reads
        // that capture from the closure object, which therefore has to live until the call has
        // finished.
        const QString data = dir.path();
        return std::make_unique<ScanCalendar>(
            [data]() -> QCoro::Task<std::optional<QString>> { co_return data; }, &clock);
    }
    Days onFile() const
    {
        // parse() throws on broken text and get() on a value that is no number, so a badly written
        // file fails the test instead of reading as an empty map.
        const auto j = nlohmann::ordered_json::parse(test::readAll(file()).toStdString());
        Days out;
        for (const auto &[k, v] : j.items())
            out[QString::fromStdString(k)] = v.get<qint64>();
        return out;
    }

    test::TempDir dir;
    FakeClock clock;
};

TEST_F(ScanCalendarTest, LoadKeepsDayShapedKeysWithCountsAboveZeroCutToWholeNumbers)
{
    struct Case {
        const char *name;
        QByteArray text;
        Days days;
        bool failed;  // the load-failed line is logged
        bool setAside;  // the file is copied to ".corrupt"
    };
    // The key rule looks at the shape alone: "2024-13-40" is no real date but stays, while
    // "2024-3-11" goes for its one-digit month. 2.9 is cut to 2, and strings, booleans, null, zero
    // and negative counts are dropped without a log line. The torn text cannot be parsed, so it is
    // logged and copied; [1,2] parses but is no map, so it is copied without the load-failed line.
    const std::vector<Case> cases = {
        {"mixed entries", R"({"2024-03-07":2.9,"x":5,"2024-03-08":0,"2024-13-40":1})",
            {{u"2024-03-07"_s, 2}, {u"2024-13-40"_s, 1}}, false, false},
        {"wrong kinds", R"({"2024-03-07":"4","2024-03-08":true,"2024-03-09":-3,"2024-03-10":null,"2024-3-11":2})", {},
            false, false},
        {"torn file", R"({"2024-03-07":12,"2024-03-)", {}, true, true},
        {"not an object", R"([1,2])", {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy left by the case before would satisfy the exists check below even if this load
        // made none.
        QFile::remove(file() + u".corrupt"_s);
        ASSERT_TRUE(test::writeAll(file(), c.text));
        QStringList lines;
        test::captureLog(lines);
        auto cal = calendar();
        test::run(cal->load());
        test::stopCapturingLog();
        EXPECT_EQ(cal->days(), c.days);
        EXPECT_EQ(lines.filter(u"calendar: load failed, starting empty: "_s).size(), c.failed ? 1 : 0)
            << lines.join(u'\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(file() + u".corrupt"_s), c.setAside);
        if (c.setAside) {
            EXPECT_EQ(test::readAll(file() + u".corrupt"_s), c.text);
            // The next count writes a fresh map; the damaged history stays in the copy.
            cal->record();
            test::run(cal->saved());
            EXPECT_EQ(onFile(), (Days {{u"2024-03-09"_s, 1}}));
            // Checked a second time because the save after the damage must leave the copy alone
            // too.
            EXPECT_EQ(test::readAll(file() + u".corrupt"_s), c.text);
        }
    }
}

// Counts past 64 bits are no counts; the total and today's count are held at the range, never wrapped.
TEST_F(ScanCalendarTest, CountsAtTheEndOf64BitsAreHeldThere)
{
    // Taken from the clock so that the entry at the limit is the very one record() raises below.
    const QString today = ScanCalendar::dayKey(clock.localNow());
    // 9223372036854775807 is the largest qint64 and 9e18 still fits below it, so both stay. 1e300
    // and 18446744073709551615 lie above the range and are dropped, not cut down to it.
    ASSERT_TRUE(test::writeAll(file(),
        "{\"" + today.toUtf8()
            + R"(":9223372036854775807,"2023-01-01":9e18,)"
              R"("2023-01-02":1e300,"2023-01-03":18446744073709551615})"));
    auto cal = calendar();
    test::run(cal->load());
    EXPECT_EQ(cal->days(),
        (Days {{today, std::numeric_limits<qint64>::max()}, {u"2023-01-01"_s, 9'000'000'000'000'000'000}}));
    // The two kept counts add up to more than a qint64 holds, so the sum stops at the maximum.
    EXPECT_EQ(cal->total(), std::numeric_limits<qint64>::max());
    cal->record();
    test::run(cal->saved());
    EXPECT_EQ(onFile()[today], std::numeric_limits<qint64>::max());
}

TEST_F(ScanCalendarTest, ACountBeforeTheLoadIsSavedOverTheHistoryNotInsteadOfIt)
{
    ASSERT_TRUE(test::writeAll(file(), R"({"2024-03-07":12,"2024-03-09":3})"));
    auto cal = calendar();
    // load() is not called here, so the save has to bring in the file's days before it writes.
    // Today becomes 3 + 2 = 5 and the total 12 + 5 = 17; a save of the bare map would leave today
    // at 2 and lose 2024-03-07.
    cal->record();
    cal->record();
    test::run(cal->saved());
    EXPECT_EQ(onFile(), (Days {{u"2024-03-07"_s, 12}, {u"2024-03-09"_s, 5}}));
    EXPECT_EQ(cal->total(), 17);
    EXPECT_EQ(cal->activeDays(), 2);
    // A finished save leaves no temporary file next to the real one.
    EXPECT_FALSE(QFileInfo::exists(file() + u".tmp"_s));
}

TEST_F(ScanCalendarTest, BusiestTakesTheEarliestOfEqualDaysAndRecentWalksThirtyDays)
{
    // The later of the two days with 5 cards comes first in the file, so the answer has to come
    // from the order of the days, not from the order of the text.
    ASSERT_TRUE(test::writeAll(file(), R"({"2024-03-09":5,"2024-03-07":5,"2024-03-08":2,"2024-01-01":1})"));
    auto cal = calendar();
    EXPECT_FALSE(cal->busiest());
    test::run(cal->load());
    EXPECT_EQ(cal->busiest(), (ScanCalendar::Day {u"2024-03-07"_s, 5}));

    // Across the spring change of clocks: still thirty distinct days in a row, ending today.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the TZ value just set. Berlin's clocks go forward on 2024-03-31,
    // so the window below holds a day of 23 hours.
    tzset();
    // Set after the change of zone, since localNoon() converts through the local zone in force at
    // the call.
    clock.setNowMs(localNoon(2024, 4, 1));
    const auto recent = cal->recent();
    // An assert, not an expectation, because the lines below index into the list. From March 3 to
    // 31 are 29 days, and April 1 makes 30.
    ASSERT_EQ(recent.size(), 30u);
    EXPECT_EQ(recent.front().first, u"2024-03-03"_s);
    EXPECT_EQ(recent.back().first, u"2024-04-01"_s);
    for (size_t i = 1; i < recent.size(); ++i) {
        EXPECT_EQ(QDate::fromString(recent[i - 1].first, Qt::ISODate).addDays(1),
            QDate::fromString(recent[i].first, Qt::ISODate));
    }
    // Index 4 is four days after March 3. The entry of 2024-01-01 lies before the window and must
    // not show up in it.
    EXPECT_EQ(recent[4].second, 5);  // 2024-03-07
    EXPECT_EQ(recent[0].second, 0);
    // TZ belongs to the whole process, so it is unset again for whatever runs afterwards.
    qunsetenv("TZ");
    tzset();
    // The year is not padded: 987 stays three digits, while month and day get two.
    EXPECT_EQ(ScanCalendar::dayKey(QDateTime(QDate(987, 1, 2), QTime(1, 0))), u"987-01-02"_s);
}

// A first run counts the child's file steps. Then the child is killed once at each step in a fresh
// folder, and a new calendar reads what is left there.
TEST(ScanCalendarKill, AKillDuringASaveNeverCostsTheHistory)
{
    const auto prepare = [](const QString &data) {
        QDir().mkpath(data + u"/carddata"_s);
        return test::writeAll(data + u"/carddata/scan_calendar.json"_s, R"({"2024-03-07":12})");
    };
    test::TempDir full;
    ASSERT_TRUE(prepare(full.path()));
    // With 0 the child runs to its end and reports its number of steps.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(SCAN_CALENDAR_KILL_CHILD), {full.path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    // Two saves in four steps make two steps per save, which the expected count at the end of the
    // loop relies on.
    ASSERT_EQ(whole.steps, 4) << whole.names.join(u", "_s).toStdString();

    for (int k = 1; k <= whole.steps; ++k) {
        test::TempDir here;
        ASSERT_TRUE(prepare(here.path()));
        const test::KilledRun run = test::runKilledAt(QStringLiteral(SCAN_CALENDAR_KILL_CHILD), {here.path()}, k);
        ASSERT_FALSE(run.finished) << k;
        const std::string at
            = (u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1)).toStdString();
        const QString data = here.path();
        QStringList lines;
        test::captureLog(lines);
        ScanCalendar reread([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(reread.load());
        test::stopCapturingLog();
        // A "calendar: " line would mean that the reread met a damaged file, so no kill may leave
        // one.
        EXPECT_TRUE(lines.filter(u"calendar: "_s).isEmpty()) << at << lines.join(u'\n').toStdString();
        EXPECT_EQ(reread.days().at(u"2024-03-07"_s), 12) << at;
        // Today holds what the last finished save wrote: none, one or both cards.
        EXPECT_LE(reread.total() - 12, 2) << at;
        // The kill comes before step k takes effect: k = 1 and 2 leave no new card on file, k = 3
        // and 4 leave the first. The child counts on the current clock, so the test takes the
        // total less the old 12 instead of naming today's key.
        EXPECT_EQ(reread.total() - 12, (k - 1) / 2) << at;
    }
}

// ---------------------------------------------------------------- active time

TEST(ActiveTime, CountsShortGapsAndAtMostAMinuteBehindASheet)
{
    enum Kind { engine, working, idle, unobserved };
    struct Step {
        Kind kind;
        qint64 at;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        qint64 activeMs;
    };
    // One engine frame, then 120 turned-away frames a second apart: 120 s of gaps, of which 60 s
    // count.
    std::vector<Step> sheet = {{engine, 1000}};
    for (int i = 1; i <= 120; ++i)
        sheet.push_back({working, 1000 + i * 1000});
    // The engine frame comes 1 s after the last sheet frame and the next working frame 1 s later.
    // The engine frame opens a new stretch, so both gaps count again: 60000 + 1000 + 1000 = 62000.
    std::vector<Step> sheetThenEngine = sheet;
    sheetThenEngine.push_back({engine, 122000});
    sheetThenEngine.push_back({working, 123000});
    // In the first case the gaps of 1000 and 500 ms count and the one of 5000 ms adds nothing. The
    // idle frame at 3000 becomes the new start, leaving 500 ms to 3500. The unobserved frame does
    // not move the start, so the whole 1000 ms from 1000 to 2000 counts once.
    const std::vector<Case> cases = {
        {"a first frame, then gaps of 1000, 5000 and 500 ms",
            {{engine, 1000}, {engine, 2000}, {engine, 7000}, {engine, 7500}}, 1500},
        {"two minutes behind a sheet", sheet, 60000},
        {"a frame reaching the engine starts a new stretch", sheetThenEngine, 62000},
        {"a pause moves the frame time without counting", {{engine, 1000}, {idle, 3000}, {engine, 3500}}, 500},
        {"an unobserved frame changes nothing", {{engine, 1000}, {unobserved, 1500}, {engine, 2000}}, 1000},
        {"time going backwards counts nothing", {{engine, 5000}, {engine, 4000}, {engine, 4000}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActiveTime t;
        for (const Step &s : c.steps) {
            switch (s.kind) {
            case engine:
                t.frame(s.at);
                break;
            case working:
                t.discarded(s.at, DiscardVerdict::working);
                break;
            case idle:
                t.discarded(s.at, DiscardVerdict::idle);
                break;
            case unobserved:
                t.discarded(s.at, DiscardVerdict::unobserved);
                break;
            }
        }
        EXPECT_EQ(t.activeMs, c.activeMs);
    }
    // frame() answers the gap itself: 0 for the first frame, then 350 - 100 = 250.
    ActiveTime t;
    EXPECT_EQ(t.frame(100), 0);
    EXPECT_EQ(t.frame(350), 250);
}

TEST(ActiveTime, RatesNeedTwoCardsTenSecondsAndAtMostTwoHundred)
{
    struct Case {
        qint64 scans;
        qint64 activeMs;
        std::optional<qint64> span;
        std::optional<double> rate;
    };
    // Two cards in 10 s are 12 a minute. One card or 9999 ms falls just short of a limit, and 40
    // cards in 10 s would be 240 a minute, above 200. In the fourth case the given span of 10 s
    // replaces an active time that is too short.
    const std::vector<Case> cases = {
        {2, 10000, {}, 12.0},
        {1, 10000, {}, std::nullopt},
        {2, 9999, {}, std::nullopt},
        {2, 500, 10000, 12.0},
        {40, 10000, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        ActiveTime t;
        for (qint64 i = 0; i < c.scans; ++i)
            EXPECT_EQ(t.scanned(), i);
        t.activeMs = c.activeMs;
        EXPECT_EQ(c.span ? t.rateOver(*c.span) : t.ratePerMin(), c.rate) << c.scans << " in " << c.activeMs;
    }
    EXPECT_EQ(idleMinutes(3.0, 5.0), 0.0);
    EXPECT_EQ(idleMinutes(5.0, 3.0), 2.0);
    ActiveTime t;
    t.frame(10);
    t.frame(20);
    t.scanned();
    t.reset();
    EXPECT_EQ(t.activeMs + t.scans + t.lastFrameMs + t.sheetMs, 0);
}

}  // namespace
}  // namespace tandrel
