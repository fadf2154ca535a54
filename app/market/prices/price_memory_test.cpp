// The daily price snapshots: the day files written, merged and pruned; the baseline picked from the
// days on disk (with the 2 h slack across a clock change); the comparison and its order; the codec
// over bad files; the one-time wipe; the large snapshots done off the user-interface thread.
#include "app/market/prices/price_memory.h"

#include "app/platform/files/gzip.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Whether the task ends without an error.
QCoro::Task<bool> succeeds(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

PriceSnapshot snap(std::initializer_list<std::pair<const char *, qint64>> entries)
{
    PriceSnapshot s;
    for (const auto &[key, cents] : entries) {
        s.set(QString::fromUtf8(key), cents);
    }
    return s;
}

QString dayBack(const QString &today, int days)
{
    return price_memory::dayKey(price_memory::_parseDay(today)->addDays(-days).addSecs(3600));
}

class PriceMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { folder = data.path() + u"/carddata/price_memory"_s; }
    QString path(const QString &day) const { return folder + u'/' + day + u".json.gz"_s; }
    void put(const QString &day, const QByteArray &bytes)
    {
        QDir().mkpath(folder);
        ASSERT_TRUE(test::writeAll(path(day), bytes));
    }
    void putSnap(const QString &day, const PriceSnapshot &s) { put(day, *price_memory::_encode(s)); }
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    test::TempDir data;
    QString folder;
    PriceMemory memory {[d = data.path()] { return folderOf(d); }};
};

TEST_F(PriceMemoryTest, RecordingMergesTheDayAndKeepsTheNewestNine)
{
    // An empty map writes nothing and prunes nothing, even over ten old days.
    for (int i = 1; i <= 10; ++i) {
        putSnap(u"2026-01-%1"_s.arg(i, 2, 10, QChar(u'0')), snap({{"k", i}}));
    }
    test::run(memory.record(u"2026-01-11"_s, {}));
    EXPECT_EQ(files().size(), 10);

    // The same day twice: the second call's keys win, keys only in the first stay.
    test::run(memory.record(u"2026-01-11"_s, snap({{"a", 100}, {"b", 200}})));
    test::run(memory.record(u"2026-01-11"_s, snap({{"b", 250}, {"c", 300}})));
    EXPECT_EQ(test::run(memory.read(u"2026-01-11"_s)), snap({{"a", 100}, {"b", 250}, {"c", 300}}));

    // Eleven days were on disk after the write: the oldest went, nine remain, and no ".tmp" is left.
    const QStringList days = test::run(memory.days());
    ASSERT_EQ(days.size(), 9);
    EXPECT_EQ(days.first(), u"2026-01-03"_s);
    EXPECT_EQ(days.last(), u"2026-01-11"_s);
    for (const QString &name : files()) {
        EXPECT_FALSE(name.endsWith(u".tmp"_s)) << name.toStdString();
    }
}

TEST_F(PriceMemoryTest, OnlyDayNamesCountAsDays)
{
    putSnap(u"2026-03-01"_s, snap({{"k", 1}}));
    put(u"2026-3-02"_s, "x");
    QDir().mkpath(folder);
    for (const QString &name : {u"2026-03-03.json.gz.tmp"_s, u"notes.txt"_s, u"2026-03-04.json"_s, u".reset-x"_s}) {
        ASSERT_TRUE(test::writeAll(folder + u'/' + name, "x"));
    }
    EXPECT_EQ(test::run(memory.days()), QStringList {u"2026-03-01"_s});
}

TEST(PriceMemoryBaseline, PicksTheDayTheWindowReachesElseTheFallback)
{
    const QString today = u"2026-06-20"_s;
    QStringList tenDays;
    for (int i = 1; i <= 10; ++i) {
        tenDays << dayBack(today, i);
    }
    const std::chrono::hours day(24);
    struct Case {
        const char *name;
        QStringList days;
        std::chrono::milliseconds window;
        std::optional<QString> baseline;
        std::optional<QString> fallback;
    };
    const std::vector<Case> cases = {
        {"a file each day, window 7: exactly 7 back", tenDays, 7 * day, dayBack(today, 7), dayBack(today, 1)},
        {"window 1, files 3 and 5 back: only the fallback, the nearer", {dayBack(today, 5), dayBack(today, 3)}, day,
            std::nullopt, dayBack(today, 3)},
        {"only 31 back: nothing", {dayBack(today, 31)}, 7 * day, std::nullopt, std::nullopt},
        {"exactly 30 back still counts for the fallback", {dayBack(today, 30)}, 7 * day, std::nullopt,
            dayBack(today, 30)},
        {"today and later are never a baseline", {today, u"2026-06-21"_s}, 7 * day, std::nullopt, std::nullopt},
        {"keys that are not dates are passed over", {u"junk"_s, u"2026-06"_s, dayBack(today, 2)}, 7 * day,
            dayBack(today, 2), dayBack(today, 2)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(price_memory::baselineDay(c.days, today, c.window), c.baseline) << c.name;
        EXPECT_EQ(price_memory::fallbackBaselineDay(c.days, today), c.fallback) << c.name;
    }
    EXPECT_EQ(price_memory::baselineDay(tenDays, u"not-a-day"_s, 7 * day), std::nullopt);
}

TEST(PriceMemoryBaseline, LocalDaysAcrossAClockChangeStayWithinTheSlack)
{
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    // The clocks went back on 2026-11-01: a week across it is 7 days and 1 hour of wall time.
    EXPECT_EQ(
        price_memory::baselineDay({u"2026-10-29"_s}, u"2026-11-05"_s, std::chrono::hours(24 * 7)), u"2026-10-29"_s);
    // And forward on 2026-03-08: the week is an hour short, still one week.
    EXPECT_EQ(
        price_memory::baselineDay({u"2026-03-04"_s, u"2026-03-05"_s}, u"2026-03-11"_s, std::chrono::hours(24 * 7)),
        u"2026-03-04"_s);
    // The local date of a moment just after midnight is that day, not the UTC one.
    EXPECT_EQ(price_memory::dayKey(QDateTime(QDate(2026, 11, 5), QTime(0, 30))), u"2026-11-05"_s);
    // Carried dates: month 2, day 30 is in March.
    EXPECT_EQ(price_memory::_parseDay(u"2026-02-30"_s)->date(), QDate(2026, 3, 2));
    EXPECT_EQ(price_memory::_parseDayUtc(u"2026-11-05"_s)->toMSecsSinceEpoch(),
        QDateTime(QDate(2026, 11, 5), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    if (before.isEmpty()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", before);
    }
    tzset();
}

TEST_F(PriceMemoryTest, CompareSkipsABaselineThatReadsEmpty)
{
    const QString today = u"2026-06-20"_s;
    putSnap(today, snap({{"a", 300}, {"b", 100}}));
    putSnap(dayBack(today, 6), snap({{"a", 200}, {"b", 80}}));
    // The two days the window reaches first: one all text, one not gzip.
    QDir().mkpath(folder);
    put(dayBack(today, 7), *gzip::compress(R"({"a":"200","b":"x"})"));
    put(dayBack(today, 8), "not gzip at all");
    const MoverComparison result = test::run(memory.compare(today, std::chrono::hours(24 * 8)));
    EXPECT_TRUE(result.todayHeld);
    EXPECT_EQ(result.since, dayBack(today, 6));
    EXPECT_EQ(result.movers, (QList<Mover> {{u"a"_s, 200, 300}, {u"b"_s, 80, 100}}));
}

TEST_F(PriceMemoryTest, NoBaselineWithOnlyAMonthOldDay)
{
    const QString today = u"2026-06-20"_s;
    putSnap(today, snap({{"a", 300}}));
    putSnap(dayBack(today, 31), snap({{"a", 100}}));
    const MoverComparison result = test::run(memory.compare(today, std::chrono::hours(24 * 7)));
    EXPECT_TRUE(result.movers.isEmpty());
    EXPECT_EQ(result.since, std::nullopt);
    EXPECT_TRUE(result.todayHeld);
    const MoverComparison nothing = test::run(memory.compare(u"2026-06-21"_s, std::chrono::hours(24 * 7)));
    EXPECT_FALSE(nothing.todayHeld);
}

TEST(PriceMemoryMovers, KeepsRealMovesLargestFirst)
{
    const PriceSnapshot today = snap({{"zero-now", 0}, {"zero-then", 100}, {"new", 100}, {"same", 500}, {"small", 200},
        {"big", 600}, {"half", 150}, {"neg", -5}});
    const PriceSnapshot then = snap({{"zero-now", 100}, {"zero-then", 0}, {"same", 500}, {"small", 100}, {"big", 300},
        {"half", 100}, {"neg", 10}, {"gone", 400}});
    // 100 → 200 and 300 → 600 are both +100 %: the 300-cent change first; 100 → 150 is +50 %.
    EXPECT_EQ(price_memory::computeMovers(today, then),
        (QList<Mover> {{u"big"_s, 300, 600}, {u"small"_s, 100, 200}, {u"half"_s, 100, 150}}));
}

TEST(PriceMemoryKeys, BuildsTheKeyOfAPrinting)
{
    struct Case {
        const char *game, *mark;
        QString key;
    };
    const std::vector<Case> cases = {
        {"mtg", "pk", u"mtg|id1|en|foil"_s},
        {"pokemon", "", u"pokemon|id1|en|foil"_s},
        {"yugioh", "", u"yugioh|id1|en|foil|LOB|EN001"_s},
        {"onepiece", "alt", u"onepiece|id1|en|foil|LOB|EN001|alt"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(price_memory::priceKey(QString::fromUtf8(c.game), u"id1"_s, u"en"_s, u"foil"_s, u"en001"_s,
                      QString::fromUtf8(c.mark), u"lob"_s),
            c.key)
            << c.game;
    }
}

TEST(PriceMemoryCodec, ReadsNumbersAndNothingElse)
{
    const auto gz = [](const QByteArray &text) { return *gzip::compress(text); };
    struct Case {
        const char *name;
        QByteArray bytes;
        PriceSnapshot expected;
    };
    const std::vector<Case> cases = {
        {"fractions truncate, texts and nulls are skipped", gz(R"({"a":12.9,"b":"13","c":null,"d":-3.7,"e":7})"),
            snap({{"a", 12}, {"d", -3}, {"e", 7}})},
        {"not gzip", QByteArray(R"({"a":1})"), {}},
        {"not UTF-8", gz("{\"a\xff\":1}"), {}},
        {"not JSON", gz("{\"a\":"), {}},
        {"not an object", gz("[1,2]"), {}},
        {"a number no cents count holds", gz(R"({"a":1e300,"b":5})"), snap({{"b", 5}})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(price_memory::_decode(c.bytes), c.expected) << c.name;
    }
    // Keys needing escapes survive the round trip in their order.
    const PriceSnapshot odd = snap({{"z\"q\\|é", 5}, {"a", 6}});
    EXPECT_EQ(price_memory::_decode(*price_memory::_encode(odd)), odd);
}

TEST_F(PriceMemoryTest, TheOneTimeWipeRunsUntilItCompletes)
{
    const QString marker = folder + u"/.reset-price-freshness-20261019"_s;
    // With the marker present nothing is deleted.
    putSnap(u"2026-01-01"_s, snap({{"a", 1}}));
    ASSERT_TRUE(test::writeAll(marker, "price-freshness-20261019"));
    test::run(memory.resetOnce());
    EXPECT_TRUE(QFile::exists(path(u"2026-01-01"_s)));

    // Without it every day goes and the marker is written.
    QFile::remove(marker);
    putSnap(u"2026-01-02"_s, snap({{"a", 1}}));
    test::run(memory.resetOnce());
    EXPECT_TRUE(test::run(memory.days()).isEmpty());
    EXPECT_EQ(test::readAll(marker), "price-freshness-20261019");

    // A day that cannot be deleted (a folder by that name): the failure reaches the caller, no marker.
    QFile::remove(marker);
    putSnap(u"2026-01-03"_s, snap({{"a", 1}}));
    QDir().mkpath(path(u"2026-01-04"_s) + u"/inside"_s);
    EXPECT_FALSE(test::run(succeeds(memory.resetOnce())));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(path(u"2026-01-03"_s)));
    // The chain goes on after the failure.
    test::run(memory.record(u"2026-01-05"_s, snap({{"a", 2}})));
    EXPECT_EQ(test::run(memory.read(u"2026-01-05"_s)), snap({{"a", 2}}));
}

TEST_F(PriceMemoryTest, LargeSnapshotsAreEncodedDecodedAndComparedOffTheUiThread)
{
    const QString today = u"2026-06-20"_s;
    PriceSnapshot big;
    PriceSnapshot then;
    for (int i = 0; i < 12000; ++i) {
        // Keys and prices that do not compress well, so the file passes 65,536 bytes.
        const QString key = u"pokemon|ptcg:%1-%2|en|nonfoil"_s.arg(i * 7919 % 100003).arg(i);
        big.set(key, 100 + (i * 37) % 9000);
        then.set(key, 100 + (i * 53) % 9000);
    }
    const qint64 before = price_memory::_offThreadRuns();
    test::run(memory.record(dayBack(today, 7), then));
    test::run(memory.record(today, big));
    EXPECT_GE(price_memory::_offThreadRuns() - before, 2);  // the two encodes
    ASSERT_GT(QFileInfo(path(today)).size(), price_memory::kInlineBytes);
    const qint64 beforeRead = price_memory::_offThreadRuns();
    EXPECT_EQ(test::run(memory.read(today)), big);
    EXPECT_EQ(price_memory::_offThreadRuns() - beforeRead, 1);
    const qint64 beforeCompare = price_memory::_offThreadRuns();
    const MoverComparison result = test::run(memory.compare(today, std::chrono::hours(24 * 7)));
    // Two decodes and the comparison.
    EXPECT_EQ(price_memory::_offThreadRuns() - beforeCompare, 3);
    EXPECT_EQ(result.movers, price_memory::computeMovers(big, then));
}

}  // namespace
}  // namespace tandrel
