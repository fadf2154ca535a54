// The scan-total report against the stand-in data service, on a fake clock: the id file, the report
// and the refresh, the saved state, the log lines of every failure and the lifecycle rules.
#include "app/diag/scan_total.h"

#include "app/diag/service_settings.h"
#include "app/platform/core/app_lifecycle.h"
#include "app/platform/core/clock.h"
#include "tests/support/data_service_fixture.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// A sound id of 32 lower-case digits; the cases with upper-case or too few digits are made from
// it.
const QByteArray kHex = "0123456789abcdef0123456789abcdef";

// Drives the process-wide reporter. A test writes the files and the calendar count, sets the
// service's answers, runs a cycle, and then checks the requests, the reporter's values, the saved
// state and the log lines. The reporter outlives each test, so it is reset before and after.
class ScanTotalReport : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { serveFolder(); }

    void SetUp() override
    {
        DataServiceTest::SetUp();
        // A fatal assertion in the base SetUp() only leaves that function, so it is asked for here
        // before the service is used.
        if (HasFatalFailure()) {
            return;
        }
        fresh();
    }
    // A new data folder, a reporter that knows nothing, a service with no rules or requests.
    void fresh()
    {
        ASSERT_TRUE(service->reset()) << qPrintable(service->error());
        lines.clear();
        folder = std::make_unique<test::TempDir>();
        calendar = 0;
        ScanTotal &r = report();
        // Comes before the setters, because it also clears the folder, clock, client and calendar
        // they put in place.
        r.resetForTest();
        r.setDataFolder([this] { return std::optional<QString>(folder->path()); });
        r.setClock(&clock);
        r.setNetwork(&client);
        // Reads the member at each call, so a test changes the count between cycles by assigning
        // to it.
        r.setCalendarTotal([this]() -> QCoro::Task<qint64> { co_return calendar; });
        // Tests write the id and state files before the reporter has had a reason to create the
        // folder.
        ASSERT_TRUE(QDir().mkpath(carddata()));
    }
    void TearDown() override
    {
        // The reporter holds pointers to the fixture's clock and client and callbacks into the
        // fixture, so it must let go before those are destroyed.
        report().resetForTest();
        // Leaves the application in front for the next test. The reset has already ended the
        // reporter's following, so this starts no cycle.
        lifecycle::deliver(AppLifecycleState::resumed);
        DataServiceTest::TearDown();
    }

    static ScanTotal &report() { return ScanTotal::instance(); }
    QString carddata() const { return folder->path() + u"/carddata"_s; }
    QString idFile() const { return carddata() + u"/scan_total_id.txt"_s; }
    QString stateFile() const { return carddata() + u"/scan_total.json"_s; }
    QString today() const { return ScanTotal::_day(clock.nowMs()); }

    // Rules for the two methods of /v1/scans; a null reply keeps the service's own answer.
    void answer(const Json &post, const Json &get = nullptr)
    {
        Json rules = Json::array();
        for (const auto &[method, rule] : {std::pair {"POST", post}, std::pair {"GET", get}}) {
            // A null rule is left out, so the default for the second parameter affects POST alone.
            if (!rule.is_null()) {
                Json r = rule;
                r["path"] = "/v1/scans";
                r["method"] = method;
                rules.push_back(r);
            }
        }
        ASSERT_TRUE(service->setFaults(rules)) << qPrintable(service->error());
    }
    static Json ok(const Json &body) { return {{"status", 200}, {"body", body}}; }

    // Method and body of every request, in order.
    std::vector<std::pair<std::string, std::string>> sent() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        const std::optional<Json> requests = service->requests();
        EXPECT_TRUE(requests.has_value());
        // If the list could not be fetched, the expectation above has failed and the loop runs
        // over nothing instead of reading an empty optional.
        for (const Json &r : requests.value_or(Json::array())) {
            EXPECT_EQ(r["path"], "/v1/scans");
            // A request recorded without a body gives the empty string.
            out.emplace_back(r["method"].get<std::string>(), r.value("body", ""));
        }
        return out;
    }
    Json savedState() const { return Json::parse(test::readAll(stateFile()).toStdString(), nullptr, false); }
    void cycle() { test::run(report().cycle()); }

    std::unique_ptr<test::TempDir> folder;
    FakeClock clock;
    QNetworkAccessManager client;
    qint64 calendar = 0;
};

// With no id file the base is 0, so the local total is 250 - 0 = 250. It differs from the missing
// acknowledged count, taken as 0, and is posted.
TEST_F(ScanTotalReport, AFirstRunMakesAnIdAndPostsTheCalendarTotal)
{
    calendar = 250;
    answer(ok({{"last", 250}, {"total", 12345}}));
    cycle();

    const QByteArray line = test::readAll(idFile());
    ASSERT_TRUE(QRegularExpression(u"^[0-9a-f]{32} 0$"_s).match(QString::fromLatin1(line)).hasMatch()) << line.data();
    EXPECT_EQ(report().id(), QString::fromLatin1(line.left(32)));
    EXPECT_EQ(report().base(), 0);
    EXPECT_TRUE(report().canReport());

    const std::optional<Json> requests = service->requests();
    // Exactly one request: the reply carries the global total, so no fetch follows.
    ASSERT_TRUE(requests && requests->size() == 1) << (requests ? requests->dump() : "");
    const Json &post = requests->at(0);
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/v1/scans");
    // Compared as text, which also fixes the order of the members and the absence of blanks.
    EXPECT_EQ(post["body"], R"({"id":")" + line.left(32).toStdString() + R"(","total":250})");
    EXPECT_EQ(post["headers"]["user-agent"], service_settings::userAgent().toStdString());
    EXPECT_TRUE(QString::fromStdString(post["headers"]["user-agent"]).startsWith(u"Tandrel/0.1 ("_s));
    EXPECT_EQ(post["headers"]["content-type"], "application/json");
    EXPECT_EQ(post["headers"]["connection"], "close");

    EXPECT_EQ(report().acked(), 250);
    EXPECT_EQ(report().reportedDay(), today());
    EXPECT_EQ(report().total(), 12345);
    // The fake clock stands still unless a test advances it, so the stamp can be compared exactly.
    EXPECT_EQ(report().totalAt(), clock.nowMs());
    // The keys in their order, each present because each is set.
    EXPECT_EQ(test::readAll(stateFile()).toStdString(),
        R"({"reportedDay":")" + today().toStdString() + R"(","acked":250,"total":12345,"totalAt":)"
            + std::to_string(clock.nowMs()) + "}");

    // The same day again: no second report, and the total is fresh.
    ASSERT_TRUE(service->clearRequests());
    // The saved day is today and the total has age 0, so neither branch of the cycle has anything
    // to send.
    cycle();
    EXPECT_TRUE(sent().empty());
}

TEST_F(ScanTotalReport, TheIdFileIsSoundOnlyAsTwoWordsOfLowerHexAndACount)
{
    const struct {
        const char *name;
        QByteArray text;
        bool sound;
        qint64 base;
    } cases[] = {
        {"id and base", kHex + " 7", true, 7},
        {"a line end and blanks around", "  " + kHex + " 0\n", true, 0},
        {"a negative base", kHex + " -5", false, 0},
        {"three words", kHex + " 0 1", false, 0},
        {"upper-case digits", kHex.toUpper() + " 0", false, 0},
        {"two spaces between", kHex + "  0", false, 0},
        {"a line end inside", kHex + "\n 0", false, 0},
        {"a tab between", kHex + "\t0", false, 0},
        {"a short id", kHex.left(31) + " 0", false, 0},
        {"a base that is not decimal", kHex + " 0x10", false, 0},
        {"a base too large for a count", kHex + " 99999999999999999999", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_TRUE(test::writeAll(idFile(), c.text));
        // Differs from the bases in the sound files, so the base shows whether it came from the
        // file or from the calendar.
        calendar = 40;
        answer(nullptr, ok({{"total", 1}}));
        cycle();
        if (c.sound) {
            EXPECT_EQ(report().id(), QString::fromLatin1(kHex));
            EXPECT_EQ(report().base(), c.base);
            // A sound file is not rewritten; even the blanks and the line end around the words
            // stay.
            EXPECT_EQ(test::readAll(idFile()), c.text);
            EXPECT_FALSE(lines.join(u'\n').contains(u"damaged"_s));
        } else {
            // A new id from the calendar's count: what was counted under the old one is not sent again.
            EXPECT_TRUE(logged(u"scan total: id file damaged, new id from 40"_s)) << qPrintable(lines.join(u'\n'));
            ASSERT_TRUE(report().id());
            EXPECT_NE(report().id(), QString::fromLatin1(kHex));
            EXPECT_EQ(report().base(), 40);
            EXPECT_EQ(test::readAll(idFile()), (*report().id() + u" 40"_s).toLatin1());
            // The new base equals the count, so 40 - 40 = 0 is left to report. That matches the
            // missing acknowledged count, and only the total is fetched.
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0].first, "GET");
        }
        EXPECT_TRUE(report().canReport());
        ASSERT_TRUE(service->clearRequests());
    }
}

// Checks both sides of the 1740 s limit: 1739 s is still fresh, while exactly 1740 s is old.
TEST_F(ScanTotalReport, ReportedTodayOnlyRefreshesAnOldTotal)
{
    const struct {
        std::chrono::seconds age;
        bool fetches;
    } cases[] = {{1739s, false}, {1740s, true}, {7200s, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.age.count());
        fresh();
        calendar = 900;  // changed since the acknowledged report, but today's is done
        const qint64 at = clock.nowMs() - std::chrono::milliseconds(c.age).count();
        const Json state = {{"reportedDay", today().toStdString()}, {"acked", 250}, {"total", 10}, {"totalAt", at}};
        ASSERT_TRUE(test::writeAll(stateFile(), QByteArray::fromStdString(state.dump())));
        ASSERT_TRUE(test::writeAll(idFile(), kHex + " 0"));
        // The POST answer is there although none is expected: a wrongly sent report would succeed
        // and show up in the count of requests.
        answer(ok({{"last", 900}}), ok({{"total", 11}}));
        cycle();
        if (c.fetches) {
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0].first, "GET");
            EXPECT_EQ(report().total(), 11);
            EXPECT_EQ(report().totalAt(), clock.nowMs());
        } else {
            EXPECT_TRUE(sent().empty());
            EXPECT_EQ(report().total(), 10);
            // Without a fetch the stamp read from the file stays; running a cycle does not renew
            // it.
            EXPECT_EQ(report().totalAt(), at);
        }
        ASSERT_TRUE(service->clearRequests());
    }
}

// Covers the branch where the reply has "last" but no "total": the report saves its part, then
// fetches the rest in the same cycle.
TEST_F(ScanTotalReport, AnAcknowledgementWithoutATotalIsSavedAndTheTotalFetched)
{
    ASSERT_TRUE(test::writeAll(idFile(), kHex + " 0"));
    calendar = 250;
    answer(ok({{"last", 250}}), ok({{"total", 4000}}));
    cycle();
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, "POST");
    EXPECT_EQ(requests[1].first, "GET");
    EXPECT_EQ(requests[1].second, "");
    EXPECT_EQ(report().acked(), 250);
    EXPECT_EQ(report().reportedDay(), today());
    // The file holds both steps: day and acknowledged count from the POST, total and stamp from
    // the GET.
    EXPECT_EQ(savedState(),
        Json({{"reportedDay", today().toStdString()}, {"acked", 250}, {"total", 4000}, {"totalAt", clock.nowMs()}}));
}

TEST_F(ScanTotalReport, ACalendarBelowTheBaseReportsZero)
{
    // Base 100 with 30 in the calendar gives -70, which is raised to 0.
    ASSERT_TRUE(test::writeAll(idFile(), kHex + " 100"));
    // The earlier count of 5 is what makes the 0 a change. With none saved, 0 would equal the
    // assumed 0 and nothing would be posted.
    ASSERT_TRUE(test::writeAll(stateFile(), R"({"acked":5})"));
    calendar = 30;  // the calendar was cleared since the id was made
    answer(ok({{"last", 0}, {"total", 50}}));
    cycle();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(Json::parse(sent()[0].second)["total"], 0);
    EXPECT_EQ(report().acked(), 0);
}

TEST_F(ScanTotalReport, NothingChangedSinceTheLastReportOnlyRefreshes)
{
    // Base 10 and calendar 25 give 15, the count already acknowledged, so no report goes out
    // although the saved day is long past.
    ASSERT_TRUE(test::writeAll(idFile(), kHex + " 10"));
    ASSERT_TRUE(test::writeAll(stateFile(), R"({"reportedDay":"2000-01-01","acked":15})"));
    calendar = 25;
    answer(ok({{"last", 15}}), ok({{"total", 3}}));
    cycle();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].first, "GET");
    // Only an acknowledged report moves the day, so a card scanned later today would still be
    // reported today.
    EXPECT_EQ(report().reportedDay(), u"2000-01-01"_s);
}

// Replies the program cannot use: each leaves the state as it was, and the failures log their line.
TEST_F(ScanTotalReport, UnusableRepliesChangeNothing)
{
    const struct {
        const char *name;
        // Chooses which of the two requests gets the unusable answer, and with it the saved state
        // that makes this request due.
        bool post;
        Json rule;
        QString line;  // exact, or the start of it when it ends in ": "
    } cases[] = {
        {"an answer without last", true, ok({{"total", 9}}), {}},
        {"a negative last", true, ok({{"last", -1}, {"total", 9}}), {}},
        {"last as text", true, ok({{"last", "250"}, {"total", 9}}), {}},
        {"a fractional last", true, ok({{"last", 2.5}, {"total", 9}}), {}},
        {"a list", true, ok(Json::array({1, 2})), u"scan total: POST reply unusable"_s},
        {"a 500", true, {{"status", 500}, {"body", {{"last", 250}}}}, u"scan total: POST -> HTTP 500"_s},
        {"broken JSON", true, {{"status", 200}, {"body", "{\"last\": 2"}, {"content_type", "application/json"}},
            u"scan total: POST failed: "_s},
        {"an unknown charset", true,
            {{"status", 200}, {"body", "{\"last\": 2}"}, {"content_type", "application/json; charset=x-none"}},
            u"scan total: POST failed: unknown charset x-none"_s},
        {"a stall past the deadline", true, {{"delay_ms", 1000}},
            u"scan total: POST failed: no complete answer from 127.0.0.1 within 0.2s"_s},
        {"GET: no total", false, ok({{"sum", 9}}), {}},
        {"GET: a number", false, ok(7), u"scan total: GET reply unusable"_s},
        {"GET: a 503", false, {{"status", 503}, {"body", "busy"}}, u"scan total: GET -> HTTP 503"_s},
        {"GET: a stall past the deadline", false, {{"stall_ms", 1000}},
            u"scan total: GET failed: no complete answer from 127.0.0.1 within 0.2s"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Well below the 1000 ms stalls in the table, so these end at the deadline, which the log
        // line gives as 0.2s.
        report().setRequestDeadline(200ms);
        ASSERT_TRUE(test::writeAll(idFile(), kHex + " 0"));
        // A report is due (another day, a changed count), or only the total is (today's report done).
        const QByteArray state = c.post
            ? R"({"reportedDay":"2000-01-01","acked":3,"total":8,"totalAt":5})"
            : QByteArray(R"({"reportedDay":")" + today().toUtf8() + R"(","acked":3,"total":8,"totalAt":5})");
        // The stamp of 5 ms after the epoch makes the total old in every case, so the cases about
        // GET do fetch.
        ASSERT_TRUE(test::writeAll(stateFile(), state));
        calendar = 250;
        if (c.post) {
            // A stray fetch after the failed report would succeed and change the total from 8 to
            // 1, which the checks below would notice.
            answer(c.rule, ok({{"total", 1}}));
        } else {
            answer(nullptr, c.rule);
        }
        cycle();
        // A failed report ends the cycle: no fetch after it.
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].first, c.post ? "POST" : "GET");
        // Compared byte for byte: even a save of the same values would have to write exactly this
        // text to go unseen.
        EXPECT_EQ(test::readAll(stateFile()), state);
        EXPECT_EQ(report().acked(), 3);
        EXPECT_EQ(report().total(), 8);
        EXPECT_EQ(report().totalAt(), 5);
        const QStringList ours = lines.filter(u"scan total: "_s);
        // A JSON object whose member is missing or of the wrong kind is refused without a log
        // line; the other failures write exactly one.
        if (c.line.isEmpty()) {
            EXPECT_TRUE(ours.isEmpty()) << qPrintable(ours.join(u'\n'));
        } else {
            ASSERT_EQ(ours.size(), 1) << qPrintable(ours.join(u'\n'));
            // A line ending in ": " is followed by the parser's own words, so only its start is
            // compared, along with the fact that something follows it.
            EXPECT_TRUE(c.line.endsWith(u": "_s) ? ours[0].startsWith(c.line) && ours[0].size() > c.line.size()
                                                 : ours[0] == c.line)
                << qPrintable(ours[0]);
        }
        ASSERT_TRUE(service->clearRequests());
    }
}

TEST_F(ScanTotalReport, ARefusedReportIsNotPostedAgainUnchangedTheSameDay)
{
    ASSERT_TRUE(test::writeAll(idFile(), kHex + " 0"));
    calendar = 40;
    answer({{"status", 500}}, ok({{"total", 1}}));
    // Counts the reports alone, since the cycles that hold a report back may fetch the total
    // instead.
    const auto posts = [this] {
        std::size_t n = 0;
        for (const auto &[method, body] : sent())
            n += method == "POST";
        return n;
    };
    // The 500 refuses the total of 40, and the reporter remembers it together with today's date.
    cycle();
    ASSERT_EQ(posts(), 1u);
    // Back in front, and again: the same total waits for a change or the next day.
    cycle();
    cycle();
    EXPECT_EQ(posts(), 1u);
    // A count of 41 no longer matches the remembered pair, so it is posted at once, refused, and
    // remembered in place of 40.
    calendar = 41;
    cycle();
    EXPECT_EQ(posts(), 2u);
    cycle();
    EXPECT_EQ(posts(), 2u);
    // The count is still 41, but the remembered day is now yesterday, so the report goes out a
    // third time.
    clock.advance(24h);
    cycle();
    EXPECT_EQ(posts(), 3u);
    // Acknowledged at last: nothing more that day.
    answer(ok({{"last", 41}, {"total", 9}}));
    // A new count is needed here, because 41 has just been refused for this day as well.
    calendar = 42;
    cycle();
    EXPECT_EQ(posts(), 4u);
    // 42 was posted and the service answered 41; its answer is what is kept.
    EXPECT_EQ(report().acked(), 41);
    // 42 still differs from 41, but today's report is acknowledged, so the day alone holds it
    // back.
    cycle();
    EXPECT_EQ(posts(), 4u);
}

TEST_F(ScanTotalReport, AStateFileIsReadAsFarAsItGoes)
{
    const struct {
        const char *name;
        QByteArray text;
        bool logs;
        std::optional<qint64> acked;
        std::optional<qint64> total;
        std::optional<qint64> totalAt;
        std::optional<QString> day;
    } cases[] = {
        {"whole", R"({"reportedDay":"2026-01-02","acked":4,"total":12,"totalAt":77})", false, 4, 12, 77,
            u"2026-01-02"_s},
        {"wrong kinds are skipped", R"({"reportedDay":7,"acked":"4","total":-1,"totalAt":0})", false, {}, {}, {}, {}},
        {"a total alone", R"({"total":12})", false, {}, 12, {}, {}},
        {"not JSON", "{\"total\":", true, {}, {}, {}, {}},
        {"a list", "[1]", true, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // A sound id keeps the load from making one, so the log lines and values come from the
        // state file alone.
        ASSERT_TRUE(test::writeAll(idFile(), kHex + " 0"));
        ASSERT_TRUE(test::writeAll(stateFile(), c.text));
        std::vector<std::optional<qint64>> told;
        // Registered before the load, so it also hears the total that the load takes from the
        // file.
        report().addTotalListener([&told](std::optional<qint64> t) { told.push_back(t); });
        test::run(report().load());
        EXPECT_EQ(report().acked(), c.acked);
        EXPECT_EQ(report().total(), c.total);
        EXPECT_EQ(report().totalAt(), c.totalAt);
        EXPECT_EQ(report().reportedDay(), c.day);
        // A total in the file is announced once; a file without a usable one announces nothing.
        EXPECT_EQ(told.size(), c.total ? 1u : 0u);
        EXPECT_EQ(lines.filter(u"scan total: state unreadable, starting fresh: "_s).size(), c.logs ? 1 : 0)
            << qPrintable(lines.join(u'\n'));
        // Read once per run.
        ASSERT_TRUE(test::writeAll(stateFile(), R"({"total":999})"));
        // The second load returns without reading, so the 999 just written is not seen.
        test::run(report().load());
        EXPECT_EQ(report().total(), c.total);
    }
}

TEST_F(ScanTotalReport, AnUnreadableIdSendsNothingButStillFetches)
{
    // The path exists but cannot be opened as a file. That counts as unreadable, not as damaged,
    // so no new id is made.
    ASSERT_TRUE(QDir().mkpath(idFile()));  // a folder where the file should be
    calendar = 250;
    answer(ok({{"last", 250}}), ok({{"total", 5}}));
    cycle();
    EXPECT_EQ(lines.filter(u"scan total: id unreadable this session, not reporting: "_s).size(), 1)
        << qPrintable(lines.join(u'\n'));
    EXPECT_FALSE(report().canReport());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].first, "GET");
    EXPECT_EQ(report().total(), 5);
    // What stands at the path is left as it was, not replaced by a new id file.
    EXPECT_TRUE(QFileInfo(idFile()).isDir());
}

TEST_F(ScanTotalReport, AnIdThatCannotBeSavedIsNotReported)
{
    ASSERT_TRUE(QDir(carddata()).removeRecursively());
    // A plain file under the folder's name makes creating the folder fail, both for the new id and
    // later for the state.
    ASSERT_TRUE(test::writeAll(folder->file(u"carddata"_s), "a file where the folder should be"));
    calendar = 250;
    answer(ok({{"last", 250}}), ok({{"total", 5}}));
    cycle();
    EXPECT_EQ(lines.filter(u"scan total: id not saved, not reporting: "_s).size(), 1) << qPrintable(lines.join(u'\n'));
    // The reporter has an id in memory, but without a saved file it may not report.
    EXPECT_FALSE(report().canReport());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].first, "GET");
    // The total is shown even though it could not be kept.
    EXPECT_EQ(report().total(), 5);
    // The one line comes from saving the fetched total; nothing else was saved in this cycle.
    EXPECT_EQ(lines.filter(u"scan total: save failed: "_s).size(), 1);
}

TEST_F(ScanTotalReport, CyclesRunInFrontOnlyAndOneAtATime)
{
    // The calendar stays at 0, so no report is ever due and the requests counted below are
    // fetches.
    answer(nullptr, ok({{"total", 5}}));
    const auto settled = [] { return test::waitUntil([] { return !report().busy(); }, 5000); };

    // Delivered before the start, so the reporter begins out of front and runs no first cycle.
    lifecycle::deliver(AppLifecycleState::hidden);
    report().start();
    EXPECT_TRUE(report().running());
    EXPECT_FALSE(report().inFront());
    EXPECT_FALSE(report().busy());
    // What the timer would do after 1800 s, without the wait; out of front it starts nothing.
    report().onTimer();
    EXPECT_FALSE(report().busy());
    EXPECT_TRUE(sent().empty());

    // Back in front: a cycle at once.
    lifecycle::deliver(AppLifecycleState::resumed);
    EXPECT_TRUE(report().inFront());
    // Set as soon as the state is delivered, since the cycle runs up to its network wait inside
    // the call.
    EXPECT_TRUE(report().busy());
    report().tick();  // overlapping: nothing more
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent().size(), 1u);

    // A timer tick while in front runs one; the total is fresh, so it asks nothing.
    report().onTimer();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent().size(), 1u);
    // Exactly the age at which the total counts as old, so the next tick fetches.
    clock.advance(1740s);
    report().onTimer();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent().size(), 2u);

    // Stopped: the lifecycle is no longer followed; a second start while running adds nothing.
    report().start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent().size(), 2u);
    report().stop();
    EXPECT_FALSE(report().running());
    // Makes the total old again. Without this a cycle would send nothing anyway, and the check
    // below would prove little.
    clock.advance(1740s);
    lifecycle::deliver(AppLifecycleState::hidden);
    // While running, this change would start a cycle at once, as it did above.
    lifecycle::deliver(AppLifecycleState::resumed);
    EXPECT_FALSE(report().busy());
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(ScanTotalReport, AStartInFrontRunsACycleAtOnce)
{
    answer(nullptr, ok({{"total", 77}}));
    std::vector<std::optional<qint64>> told;
    report().addTotalListener([&told](std::optional<qint64> t) { told.push_back(t); });
    report().start();
    EXPECT_TRUE(report().inFront());
    // Waits for the value itself, which only the cycle begun by start() can bring.
    ASSERT_TRUE(test::waitUntil([] { return report().total().has_value(); }, 5000));
    // Told exactly once: there is no state file, so the fetched total is the only change.
    EXPECT_EQ(told, (std::vector<std::optional<qint64>> {77}));
    report().stop();
}

TEST(ScanTotalDay, ZeroPaddedLocalDate)
{
    // Half a minute before local midnight. Where local time is behind UTC the UTC date is already
    // March 5, so a conversion by UTC would fail there.
    const QDateTime local(QDate(2026, 3, 4), QTime(23, 59, 30));
    EXPECT_EQ(ScanTotal::_day(local.toMSecsSinceEpoch()), u"2026-03-04"_s);
    // Midnight covers the zones ahead of UTC, where the UTC date is still the day before. The year
    // 987 checks the padding to four digits.
    const QDateTime early(QDate(987, 12, 31), QTime(0, 0));
    EXPECT_EQ(ScanTotal::_day(early.toMSecsSinceEpoch()), u"0987-12-31"_s);
}

}  // namespace
}  // namespace tandrel
