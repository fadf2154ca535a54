// The suggestion form's answers: the local checks, the body the stand-in data service receives, how
// each answer of the service ends, and the pending file of a build without an upload key.
#include "app/stream/live/intake_client.h"

#include "app/diag/service_settings.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The send test expects this value in the request header and searches the log lines for it, so one
// constant serves both checks.
const QByteArray kKey = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

// Each refused row breaks a single answer and keeps the others valid, so the expected reason can
// come from no other check. A row with no reason must pass them all.
TEST(IntakeChecks, EachReasonInItsOrder)
{
    // One character over kMaxText (2000). The last row of the table holds the other side of the
    // limit: 2000 characters in both texts are still accepted.
    const QString longText(2001, u'x');
    const struct {
        QStringList segments;
        std::optional<QString> volume;
        QString want;
        QString worth;
        std::optional<QString> reason;
    } cases[] = {
        {{}, u"under-100"_s, u"x"_s, {}, u"bad segments"_s},
        {{u"casual"_s, u"gamer"_s}, u"under-100"_s, u"x"_s, {}, u"bad segments"_s},
        {{u"casual"_s, u"casual"_s}, u"under-100"_s, u"x"_s, {}, std::nullopt},  // distinct keys count
        {{u"casual"_s}, std::nullopt, u"x"_s, {}, u"bad volume"_s},
        {{u"casual"_s}, u"lots"_s, u"x"_s, {}, u"bad volume"_s},
        {{u"casual"_s}, u"5000-plus"_s, u"   \t"_s, {}, u"bad want"_s},
        {{u"casual"_s}, u"5000-plus"_s, longText, {}, u"want too long"_s},
        {{u"casual"_s}, u"5000-plus"_s, u"x"_s, longText, u"worth too long"_s},
        {{u"business"_s}, u"2000-5000"_s, QString(2000, u'y'), QString(2000, u'z'), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateIntake(c.segments, c.volume, c.want, c.worth), c.reason)
            << c.segments.join(u',').toStdString();
}

// GoogleTest builds a new fixture for each test, so the data folder and the clock start afresh
// while the service is set up for the whole suite. Clients made here hold a pointer to the fixture
// through the clock and must not outlive it.
class IntakeSend : public test::DataServiceTest {
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { serveFolder(); }

    IntakeClient client(bool uploads, QString installId = u"0f3a5c7e9b1d"_s)
    {
        IntakeClient::Options options;
        options.uploadsEnabled = uploads;
        options.key = uploads ? kKey : QByteArray();
        options.base = service->baseAddress();
        // The lambda is no coroutine itself: it passes its capture by value to a static one, whose
        // frame then owns the copy. A capturing lambda that was itself the coroutine would read
        // its captures from the closure, which may be gone by the time it resumes.
        options.installId = [installId]() -> QCoro::Task<std::pair<QString, QString>> { return idOf(installId); };
        const QString dir = data.path();
        options.dataDir = [dir]() { return folderOf(dir); };
        // Reads the member at each call, so a test can move the clock under a client it has
        // already made.
        options.nowUtc = [this] { return now; };
        // Short enough to keep the time-out test quick, and far below the 3000 ms delay that test
        // asks of the service.
        options.deadline = 400ms;
        return IntakeClient(std::move(options));
    }
    static QCoro::Task<std::pair<QString, QString>> idOf(QString id) { co_return std::pair {id, QString()}; }
    static QCoro::Task<std::optional<QString>> folderOf(QString dir) { co_return dir; }

    // Every send uses the same valid volume, so a test varies only the segments and the two texts.
    IntakeOutcome send(
        IntakeClient &c, QStringList segments, QString want = u"the pulls against the price"_s, QString worth = {})
    {
        return test::run(c.send(segments, u"100-500"_s, want, worth));
    }
    // The ASSERT needs a function returning void, and its failure leaves only this helper, not the
    // calling test.
    void answer(const Json &rule)
    {
        ASSERT_TRUE(service->setFaults(Json::array({rule}))) << qPrintable(service->error());
    }
    // An empty object stands for both an unreadable list and no request, so value() lookups give
    // their defaults and the comparisons fail.
    Json lastRequest()
    {
        const std::optional<Json> all = service->requests();
        if (!all || all->empty())
            return Json::object();
        return all->back();
    }
    QString pending() const { return data.file(u"carddata/intake_pending.json"_s); }

    test::TempDir data;
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(22, 40, 1, 250), Qt::UTC);
};

TEST_F(IntakeSend, TheServiceReceivesTheBodyAndOnlyTheKeyAndTypeHeaders)
{
    answer({{"path", "/intake"}, {"status", 200}, {"body", "ok"}});
    IntakeClient c = client(true);
    EXPECT_EQ(send(c, {u"casual"_s, u"flipper"_s, u"casual"_s}, u"pack by pack"_s, u"   "_s), IntakeOutcome::sent);
    const Json request = lastRequest();
    EXPECT_EQ(request.value("method", ""), "POST");
    EXPECT_EQ(request.value("path", ""), "/intake");
    EXPECT_EQ(request["headers"].value("x-tandrel-key", ""), kKey.toStdString());
    EXPECT_EQ(request["headers"].value("content-type", ""), "application/json");
    // A blank worth is left out; the segments are distinct in the order chosen.
    EXPECT_EQ(request.value("body", ""),
        R"({"tester":"0f3a5c7e9b1d","segments":["casual","flipper"],"volume":"100-500","want":"pack by pack"})");
    // The key never reaches the log.
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKey))) << line.toStdString();
}

// The boundary is 24 characters: one first character plus up to 23 more, so 24 letters pass and 25
// become "anon". A capital, a leading hyphen and an empty id fail the pattern too.
TEST_F(IntakeSend, AnInstallIdOfAnotherShapeGoesAsAnon)
{
    answer({{"path", "/intake"}, {"status", 200}});
    const struct {
        QString id;
        std::string tester;
    } cases[] = {
        {u"0f3a5c7e9b1d"_s, "0f3a5c7e9b1d"},
        {QString(24, u'a'), std::string(24, 'a')},
        {QString(25, u'a'), "anon"},
        {u"0F3a5c7e9b1d"_s, "anon"},
        {u"-0f3a"_s, "anon"},
        {QString(), "anon"},
    };
    for (const auto &c : cases) {
        IntakeClient made = client(true, c.id);
        ASSERT_EQ(send(made, {u"player"_s}), IntakeOutcome::sent);
        EXPECT_EQ(Json::parse(lastRequest().value("body", "{}")).value("tester", ""), c.tester) << c.id.toStdString();
    }
}

// Each row sends the same padded body and a Location header. The body must reach the log trimmed,
// and the 302 must end as an outcome of its own instead of leading to "/elsewhere".
TEST_F(IntakeSend, EachAnswerOfTheServiceEndsInItsOutcome)
{
    const struct {
        int status;
        IntakeOutcome outcome;
        QString line;  // the one log line it leaves, empty for none
    } cases[] = {
        {400, IntakeOutcome::invalid, u"intake: server 400 past the local mirror: want: too short"_s},
        {401, IntakeOutcome::unauthorized, {}},
        {413, IntakeOutcome::tooLarge, {}},
        {429, IntakeOutcome::rateLimited, {}},
        {503, IntakeOutcome::closed, {}},
        {302, IntakeOutcome::unreachable, u"intake: HTTP 302 want: too short"_s},
        {500, IntakeOutcome::unreachable, u"intake: HTTP 500 want: too short"_s},
    };
    for (const auto &c : cases) {
        answer({{"path", "/intake"}, {"status", c.status}, {"body", "  want: too short\n"},
            {"headers", {{"Location", "/elsewhere"}}}});
        // The log gathers over the whole test, so the lines of the previous row must go before
        // this one is compared.
        lines.clear();
        IntakeClient made = client(true);
        EXPECT_EQ(send(made, {u"collector"_s}), c.outcome) << c.status;
        EXPECT_EQ(lines, c.line.isEmpty() ? QStringList() : QStringList {c.line}) << c.status;
        // The rows share one data folder, so a marker left by any earlier row would show here as
        // well.
        EXPECT_FALSE(test::run(made.everSent())) << c.status;
    }
}

TEST_F(IntakeSend, NoAnswerInTimeIsUnreachableAndA200MarksTheSend)
{
    answer({{"path", "/intake"}, {"status", 200}, {"delay_ms", 3000}});
    IntakeClient c = client(true);
    EXPECT_EQ(send(c, {u"casual"_s}), IntakeOutcome::unreachable);
    // Fatal on purpose: first() on an empty list is not allowed.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(u"intake: send failed: "_s)) << lines.first().toStdString();

    // The timed-out send must leave no marker, so the one found after the second send can only
    // come from the 200.
    EXPECT_FALSE(test::run(c.everSent()));
    answer({{"path", "/intake"}, {"status", 200}});
    EXPECT_EQ(send(c, {u"casual"_s}), IntakeOutcome::sent);
    EXPECT_TRUE(test::run(c.everSent()));
    EXPECT_EQ(test::readAll(data.file(u"carddata/intake_sent.txt"_s)), "2026-12-17T22:40:01.250Z");
}

TEST_F(IntakeSend, WithoutAKeyEachAnswerIsKeptInThePendingList)
{
    IntakeClient c = client(false);
    EXPECT_EQ(send(c, {u"casual"_s}, u"first"_s), IntakeOutcome::savedLocally);
    // One minute on, so the two entries carry different stamps, 22:40:01.250 and 22:41:01.250, and
    // show that the time is taken at each send.
    now = now.addSecs(60);
    EXPECT_EQ(send(c, {u"player"_s}, u"second"_s, u"a fair price"_s), IntakeOutcome::savedLocally);
    EXPECT_EQ(service->count(u"/intake"_s), 0);
    const Json list = Json::parse(test::readAll(pending()).toStdString());
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].value("want", ""), "first");
    EXPECT_EQ(list[0].value("at", ""), "2026-12-17T22:40:01.250Z");
    EXPECT_EQ(list[1].value("at", ""), "2026-12-17T22:41:01.250Z");
    EXPECT_EQ(list[1].value("worth", ""), "a fair price");
    EXPECT_FALSE(test::run(c.everSent()));
}

TEST_F(IntakeSend, APendingFileThatIsNoListIsSetAsideAndReplaced)
{
    // Two ways to be no list: JSON that parses but is an object, and JSON cut off in the middle.
    for (const QByteArray &broken : {QByteArray(R"({"want":"an object"})"), QByteArray("[{\"cut")}) {
        QDir(data.path()).mkpath(u"carddata"_s);
        // Clears the copy set aside in the previous round, so the last check reads what this round
        // kept.
        QFile::remove(pending() + u".corrupt"_s);
        ASSERT_TRUE(test::writeAll(pending(), broken));
        IntakeClient c = client(false);
        EXPECT_EQ(send(c, {u"casual"_s}), IntakeOutcome::savedLocally);
        const Json list = Json::parse(test::readAll(pending()).toStdString());
        ASSERT_TRUE(list.is_array());
        EXPECT_EQ(list.size(), 1u);
        // What was there is kept beside it, not lost.
        EXPECT_EQ(test::readAll(pending() + u".corrupt"_s), broken);
    }
}

TEST_F(IntakeSend, AFolderThatCannotBeWrittenIsSaveFailed)
{
    // carddata is a file: nothing can be made in it.
    ASSERT_TRUE(test::writeAll(data.file(u"carddata"_s), "not a folder"));
    // With uploads off the send goes to the local file, the path that needs the folder.
    IntakeClient c = client(false);
    EXPECT_EQ(send(c, {u"casual"_s}), IntakeOutcome::saveFailed);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(u"intake: local save failed: "_s));
}

TEST_F(IntakeSend, ALocalRefusalSendsNothing)
{
    // Uploads are on, so the missing request is due to the refusal and not to a build without a
    // key.
    IntakeClient c = client(true);
    EXPECT_EQ(send(c, {u"casual"_s}, u"  "_s), IntakeOutcome::invalid);
    EXPECT_EQ(lines, QStringList {u"intake: refused locally: bad want"_s});
    EXPECT_EQ(service->count(u"/intake"_s), 0);
}

}  // namespace
}  // namespace tandrel
