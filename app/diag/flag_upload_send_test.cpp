// Misread bundles posted to the stand-in data service: order, headers, bytes, the report's retries,
// the summary lines, and what keeps a bundle from leaving at all.
#include "app/diag/flag_upload.h"

#include "app/diag/service_settings.h"
#include "tests/support/data_service_fixture.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Of a shape the settings accept as a key; the last test shows that "short" is not.
const QByteArray kKey = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
// Holds an upper-case "T". The folder part of a path keeps it, while posted file names are
// lowered, which is why the expected names below use toLower().
const QString kStamp = u"2026-03-01T09-05-03-000"_s;
// Twelve lower-case hex digits, so isTester() takes it and paths carry it instead of "anon".
const QString kTester = u"0f3a5c7e9b1d"_s;
// A report with more than ASCII in it, and picture bytes that are not text at all.
const QByteArray kReport = "FLAG 2026-03-01T09-05-03-000\nocr: \xc3\x89lan \xe2\x80\x94 ok\n";
// The length is given because the bytes contain zeros, at which a plain C string would end.
const QByteArray kJpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x02\x00\xff\xd9", 17);
const QByteArray kPng("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16);

// Each test writes files to `folder`, sends them through `upload` and compares three records: the
// requests the service saw, the log in `lines`, and what the callbacks left in `waits` and
// `landed`. Tests that loop over cases must clear the records they check, since SetUp() runs once
// per test and not per case.
class FlagUploadSend : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { serveFolder(); }

    void SetUp() override
    {
        qputenv("TANDREL_DATA_SERVICE_KEY", kKey);
        DataServiceTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it has to be asked for
        // here before going on.
        if (HasFatalFailure()) {
            return;
        }
        upload.tester = kTester;
        // Notes the pause and finishes at once, so the 2 s and 4 s waits can be checked without
        // spending them.
        upload.retryWait = [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            waits.push_back(pause);
            co_return;
        };
    }
    void TearDown() override
    {
        DataServiceTest::TearDown();
        qunsetenv("TANDREL_DATA_SERVICE_KEY");
        // The settings are read again after the variable is gone, so the key of this test does not
        // stay in force for the next one.
        service_settings::reloadForTest();
    }

    // A file of the bundle folder, written first.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.file(name);
        // EXPECT and not ASSERT, as a function that returns a value cannot use ASSERT; requests()
        // does the same.
        EXPECT_TRUE(test::writeAll(path, bytes));
        return path;
    }
    // The report and three pictures as the flag flow lists them, the report last.
    QStringList bundle()
    {
        // With the report last in the list, a report that arrives first proves that the upload
        // reordered the files.
        return {file(kStamp + u".jpg"_s, kJpeg), file(kStamp + u"_crop.jpg"_s, kJpeg + "crop"),
            file(kStamp + u"_read.png"_s, kPng), file(kStamp + u".txt"_s, kReport)};
    }
    QString path(const QString &name, const QString &tester = kTester) const
    {
        return u"/flag/"_s + tester + u'/' + kStamp + u'/' + name;
    }
    int send(const QStringList &files, const QString &stamp = kStamp)
    {
        // Runs the send to its end and gives its count. Each call of the callback adds one to
        // `landed`, so a second call would show.
        return test::run(upload.send(stamp, files, [this] { ++landed; }));
    }
    Json requests() const
    {
        const std::optional<Json> all = service->requests();
        EXPECT_TRUE(all.has_value()) << qPrintable(service->error());
        // If the service cannot be asked, the expectation above has already failed and the caller
        // goes on with an empty list.
        return all.value_or(Json::array());
    }
    std::vector<QString> paths() const
    {
        std::vector<QString> out;
        for (const Json &r : requests()) {
            out.push_back(QString::fromStdString(r["path"].get<std::string>()));
        }
        return out;
    }
    static QByteArray bodyOf(const Json &request)
    {
        // A body comes back either as base64 or as plain text; a request with neither gives empty
        // bytes.
        if (request.contains("body_base64")) {
            return QByteArray::fromBase64(QByteArray::fromStdString(request["body_base64"].get<std::string>()));
        }
        return QByteArray::fromStdString(request.value("body", ""));
    }
    void answer(const Json &rules) { ASSERT_TRUE(service->setFaults(rules)) << qPrintable(service->error()); }
    QString summary(int sent, int attempted, const QString &tester = kTester) const
    {
        // Mirrors the line sendBundle() logs, so a change of wording there has to be made here
        // too; the same goes for the two lines below.
        return u"flag upload "_s + kStamp + u": "_s + QString::number(sent) + u'/' + QString::number(attempted)
            + u" sent as \""_s + tester + u'"';
    }
    QString noTraceLanded() const
    {
        return u"flag upload "_s + kStamp + u": TRACE DID NOT LAND — the images alone cannot be diagnosed"_s;
    }
    QString noTrace() const { return u"flag upload "_s + kStamp + u": bundle carried no .txt trace"_s; }
    QString log() const { return lines.join(u'\n'); }

    test::TempDir folder;
    FlagUpload upload;
    // One entry for each retry that was waited for, in order; a file that lands or is given up on
    // its first try adds none.
    std::vector<std::chrono::milliseconds> waits;
    int landed = 0;
};

TEST_F(FlagUploadSend, ABundleGoesReportFirstWithItsTypesKeyAndBytes)
{
    const QStringList files = bundle();
    // The result counts files answered with 200, here the report and the three pictures.
    EXPECT_EQ(send(files), 4);

    const Json all = requests();
    // Must hold before the loop, which uses the request's index to look into the four expected
    // entries.
    ASSERT_EQ(all.size(), 4u) << all.dump();
    const struct {
        // In the order of arrival: the report moves to the front and the pictures keep the order
        // of bundle().
        QString name;
        const char *type;
        QByteArray body;
    } expected[] = {
        {kStamp.toLower() + u".txt"_s, "text/plain; charset=utf-8", kReport},
        {kStamp.toLower() + u".jpg"_s, "image/jpeg", kJpeg},
        {kStamp.toLower() + u"_crop.jpg"_s, "image/jpeg", kJpeg + "crop"},
        {kStamp.toLower() + u"_read.png"_s, "image/png", kPng},
    };
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        const Json &r = all[i];
        EXPECT_EQ(r["method"], "POST");
        EXPECT_EQ(QString::fromStdString(r["path"].get<std::string>()), path(expected[i].name));
        EXPECT_EQ(r["headers"].value("x-tandrel-key", ""), kKey.toStdString());
        EXPECT_EQ(r["headers"].value("content-type", ""), expected[i].type);
        EXPECT_EQ(bodyOf(r), expected[i].body);
    }
    EXPECT_EQ(landed, 1);
    // Every file landed on its first try, so no retry was due.
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(logged(summary(4, 4))) << qPrintable(log());
    EXPECT_FALSE(logged(noTraceLanded()));
    EXPECT_FALSE(logged(noTrace()));
    // No log line of a whole send may contain the key.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKey))) << qPrintable(line);
    }
}

// Only the report is tried again, only after a server error, at most three times in all, waiting 2 s
// and then 4 s; the callback runs once the report has landed and never for a lost one.
TEST_F(FlagUploadSend, TheReportIsRetriedOnServerErrorsOnly)
{
    const QString report = kStamp.toLower() + u".txt"_s;
    const QString picture = kStamp.toLower() + u".jpg"_s;
    // In the first case the rule answers 503 twice and then no longer applies: tries 1 and 2 fail,
    // the waits are 2 s and 4 s, try 3 lands, and with the picture that makes 2 sent. Without
    // "times" the 503 stays, the third try is the last, and only the picture counts.
    const struct {
        const char *name;
        Json rules;
        int reportTries;
        int pictureTries;
        std::vector<std::chrono::milliseconds> waits;
        int sent;
        // For the long body the shown 300 characters are 280 of "a", 19 for the cookie line with a
        // line end on both sides, and one "b". Each of the four line-end characters becomes a
        // space, and the whole length is 280 + 19 + 5000 = 5299.
        QStringList logs;
        // Whether the report was lost; it decides both the warning line and whether the callback
        // ran.
        bool traceLost;
    } cases[] = {
        {"503, 503, then 200",
            Json::array({{{"path", path(report).toStdString()}, {"status", 503}, {"body", " busy \n"}, {"times", 2}}}),
            3, 1, {2s, 4s}, 2, {u"flag upload "_s + report + u" -> HTTP 503"_s, u"flag upload body: busy"_s}, false},
        {"503 every time", Json::array({{{"path", path(report).toStdString()}, {"status", 503}}}), 3, 1, {2s, 4s}, 1,
            {u"flag upload "_s + report + u" -> HTTP 503"_s}, true},
        {"404 is not retried",
            Json::array({{{"path", path(report).toStdString()}, {"status", 404}, {"body", "no such bundle"}}}), 1, 1,
            {}, 1, {u"flag upload "_s + report + u" -> HTTP 404"_s, u"flag upload body: no such bundle"_s}, true},
        {"a picture's 500 is not retried",
            Json::array({{{"path", path(picture).toStdString()}, {"status", 500}, {"body", {{"error", "disk"}}}}}), 1,
            1, {}, 1, {u"flag upload "_s + picture + u" -> HTTP 500"_s, u"flag upload body: {\"error\":\"disk\"}"_s},
            false},
        {"201 is not success", Json::array({{{"path", path(report).toStdString()}, {"status", 201}}}), 1, 1, {}, 1,
            {u"flag upload "_s + report + u" -> HTTP 201"_s}, true},
        // A long error page is logged by its start and its length, on one line.
        {"a long body is cut",
            Json::array({{{"path", path(picture).toStdString()}, {"status", 500},
                {"body", std::string(280, 'a') + "\r\nSet-Cookie: s=1\r\n" + std::string(5000, 'b')}}}),
            1, 1, {}, 1, {u"flag upload body: "_s + QString(280, u'a') + u"  Set-Cookie: s=1  b… (5299 characters)"_s},
            false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Request counts, log lines and waits are compared exactly, so nothing of the case before
        // may remain.
        ASSERT_TRUE(service->reset());
        answer(c.rules);
        lines.clear();
        waits.clear();
        landed = 0;

        // The picture is listed first on purpose: only the reordering can put it after the
        // report's tries.
        EXPECT_EQ(send({file(kStamp + u".jpg"_s, kJpeg), file(kStamp + u".txt"_s, kReport)}), c.sent);
        EXPECT_EQ(service->count(path(report)), c.reportTries);
        EXPECT_EQ(service->count(path(picture)), c.pictureTries);
        // The report's tries all come before the picture.
        const std::vector<QString> order = paths();
        ASSERT_FALSE(order.empty());
        // One picture request at the very end means that no report try came after it.
        EXPECT_EQ(order.back(), path(picture));
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(landed, c.traceLost ? 0 : 1);
        for (const QString &line : c.logs) {
            EXPECT_TRUE(logged(line)) << qPrintable(line) << "\n" << qPrintable(log());
        }
        // Two files were attempted in every case, even where the report alone took three requests.
        EXPECT_TRUE(logged(summary(c.sent, 2))) << qPrintable(log());
        EXPECT_EQ(logged(noTraceLanded()), c.traceLost) << qPrintable(log());
        // A lost report was still part of the bundle, so the line about a missing one must not
        // appear.
        EXPECT_FALSE(logged(noTrace()));
    }
}

// No answer at all is a failure: logged, and the report tried again like after a server error.
TEST_F(FlagUploadSend, AnUnreachableServiceIsRetriedThenReported)
{
    // Listening lends a free port, and closing it leaves a local port where nothing answers. The
    // number has to be read before close().
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:" + QByteArray::number(closed));
    // The settings have to be read again for the new address to take effect.
    service_settings::reloadForTest();

    EXPECT_EQ(send({file(u"a.jpg"_s, kJpeg), file(u"a.txt"_s, kReport)}), 0);
    // Two waits for three tries: the third failure is final and is not waited after.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds> {2s, 4s}));
    // One line for each try, three for the report and one for the picture.
    EXPECT_EQ(lines.filter(u"flag upload a.txt failed: "_s).size(), 3) << qPrintable(log());
    EXPECT_EQ(lines.filter(u"flag upload a.jpg failed: "_s).size(), 1) << qPrintable(log());
    EXPECT_TRUE(logged(summary(0, 2))) << qPrintable(log());
    EXPECT_TRUE(logged(noTraceLanded()));
    EXPECT_EQ(landed, 0);
}

// What is sent, counted and said for bundles that are not the usual four files.
TEST_F(FlagUploadSend, OddBundles)
{
    // 304 characters, more than the 255 bytes common file systems allow for a name. The file is
    // never written; looking for it gives an error instead of a plain "not there", and that is the
    // difference the case needs.
    const QString tooLong = folder.file(QString(300, u'x') + u".jpg"_s);
    const struct {
        const char *name;
        // A function and not a list, so the files are written, or one is removed, only when the
        // case's turn comes.
        std::function<QStringList()> files;
        std::vector<QString> posted;
        int sent;
        // Files that were there. A missing one and one that cannot be looked at are left out, so
        // both numbers drop together.
        int attempted;
        QStringList logs;  // besides the summary
        QStringList absent;
        int landed;
    } cases[] = {
        {"an upper-case report is the trace",
            [&] {
                return QStringList {file(u"Shot.JPG"_s, kJpeg), file(u"REPORT.TXT"_s, kReport)};
            },
            {path(u"report.txt"_s), path(u"shot.jpg"_s)}, 2, 2, {}, {noTrace(), noTraceLanded()}, 1},
        {"a missing picture is skipped uncounted",
            [&] {
                QStringList files = bundle();
                // Index 1 is the "_crop.jpg" picture, deleted after bundle() wrote it while its
                // path stays in the list.
                QFile::remove(files[1]);
                return files;
            },
            {path(kStamp.toLower() + u".txt"_s), path(kStamp.toLower() + u".jpg"_s),
                path(kStamp.toLower() + u"_read.png"_s)},
            3, 3, {}, {u"flag upload "_s + kStamp.toLower() + u"_crop.jpg unreadable"_s}, 1},
        {"a file that cannot be looked at is logged and skipped",
            [&] {
                return QStringList {tooLong, file(u"a.txt"_s, kReport)};
            },
            {path(u"a.txt"_s)}, 1, 1,
            {u"flag upload "_s + QString(300, u'x') + u".jpg unreadable: File name too long"_s}, {}, 1},
        {"pictures only",
            [&] {
                return QStringList {file(u"a.jpg"_s, kJpeg), file(u"a_crop.jpg"_s, kJpeg)};
            },
            {path(u"a.jpg"_s), path(u"a_crop.jpg"_s)}, 2, 2, {noTrace()}, {noTraceLanded()}, 0},
        {"nothing there", [&] { return QStringList {folder.file(u"gone.txt"_s)}; }, {}, 0, 0, {},
            {noTrace(), noTraceLanded()}, 0},
        {"a name that is not a path part", [&] { return QStringList {file(u"a b?c#d.txt"_s, kReport)}; },
            {path(u"a b?c#d.txt"_s)}, 1, 1, {}, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        lines.clear();
        landed = 0;
        EXPECT_EQ(send(c.files()), c.sent);
        // Paths are compared unencoded. For "a b?c#d.txt" this shows that "?" and "#" went as part
        // of the path; sent bare, they would have started a query or a fragment.
        EXPECT_EQ(paths(), c.posted);
        for (const Json &r : requests()) {
            // Every report in these cases was written with the same bytes, so one comparison
            // serves for all.
            if (r["path"].get<std::string>().ends_with(".txt")) {
                EXPECT_EQ(r["headers"].value("content-type", ""), "text/plain; charset=utf-8");
                EXPECT_EQ(bodyOf(r), kReport);
            }
        }
        // The summary is logged even when no file was there, then as 0/0.
        EXPECT_TRUE(logged(summary(c.sent, c.attempted))) << qPrintable(log());
        for (const QString &line : c.logs) {
            EXPECT_TRUE(logged(line)) << qPrintable(line) << "\n" << qPrintable(log());
        }
        // Looks for the text anywhere in a line, so a longer line that contains it fails as well.
        for (const QString &part : c.absent) {
            EXPECT_TRUE(lines.filter(part).isEmpty()) << qPrintable(part) << "\n" << qPrintable(log());
        }
        EXPECT_EQ(landed, c.landed);
    }
}

TEST_F(FlagUploadSend, TheTesterIsTheInstallIdWhenItFitsElseAnon)
{
    // The length limit is tried on both sides, 24 characters kept and 25 refused. The id with a
    // line end after it would pass a pattern that was not anchored whole.
    const struct {
        QString tester;
        QString as;
    } cases[] = {
        {kTester, kTester},
        {QString(), u"anon"_s},
        {u"Bad_Id"_s, u"anon"_s},
        {u"-lead"_s, u"anon"_s},
        {u"a/b"_s, u"anon"_s},
        {kTester + u'\n', u"anon"_s},
        {QString(25, u'a'), u"anon"_s},
        {QString(24, u'a'), QString(24, u'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tester.toStdString());
        ASSERT_TRUE(service->reset());
        lines.clear();
        // Set directly, past load(), which would only bring in ids that already fit.
        upload.tester = c.tester;
        // A tester that does not fit changes the path but never holds the bundle back.
        EXPECT_EQ(send({file(u"a.txt"_s, kReport)}), 1);
        EXPECT_EQ(paths(), std::vector<QString> {path(u"a.txt"_s, c.as)});
        EXPECT_TRUE(logged(summary(1, 1, c.as))) << qPrintable(log());
    }
}

// Off, a stamp the flag flow does not make, or a build without a key: nothing leaves.
TEST_F(FlagUploadSend, NothingIsPostedWhenTheBundleMayNotGo)
{
    // Each row breaks one condition and leaves the others in order, so the line it expects can
    // only come from that check. Switched off, the upload says nothing at all.
    const struct {
        const char *name;
        bool enabled;
        QString stamp;
        QByteArray key;
        QStringList logs;
    } cases[] = {
        {"sending off", false, kStamp, kKey, {}},
        {"colons", true, u"2026-03-01T09:05:03-000"_s, kKey,
            {u"flag upload skipped: bad stamp \"2026-03-01T09:05:03-000\""_s}},
        {"a line end after it", true, kStamp + u'\n', kKey,
            {u"flag upload skipped: bad stamp \""_s + kStamp + u"\n\""_s}},
        {"a path in it", true, u"2026-03-01T09-05-03-000/../x"_s, kKey,
            {u"flag upload skipped: bad stamp \"2026-03-01T09-05-03-000/../x\""_s}},
        {"empty", true, QString(), kKey, {u"flag upload skipped: bad stamp \"\""_s}},
        {"ten digits of milliseconds", true, u"2026-03-01T09-05-03-0123456789"_s, kKey,
            {u"flag upload skipped: bad stamp \"2026-03-01T09-05-03-0123456789\""_s}},
        {"no key", true, kStamp, QByteArray(), {u"flag upload "_s + kStamp + u" not sent: no data service key"_s}},
        {"a key of the wrong shape", true, kStamp, "short",
            {u"flag upload "_s + kStamp + u" not sent: no data service key"_s}},
    };
    // Real files for all the cases, so an empty result cannot be due to files that are missing.
    const QStringList files = bundle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("TANDREL_DATA_SERVICE_KEY", c.key);
        // Each case brings its own key, which counts only once the settings are read again.
        service_settings::reloadForTest();
        ASSERT_TRUE(service->reset());
        lines.clear();
        upload.enabled = c.enabled;
        EXPECT_EQ(send(files, c.stamp), 0);
        // If the counts cannot be fetched, the fallback map has one entry, so the check fails
        // instead of passing on an empty answer.
        EXPECT_EQ(service->counts().value_or(QMap<QString, int> {{u"?"_s, -1}}).size(), 0);
        // The whole list is compared, so a second line about the upload, such as a summary, would
        // fail the case.
        EXPECT_EQ(lines.filter(u"flag upload"_s), c.logs) << qPrintable(log());
        // Not cleared between the cases: it has to stay 0 through all of them.
        EXPECT_EQ(landed, 0);
    }
}

}  // namespace
}  // namespace tandrel
