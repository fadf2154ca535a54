// The picker-count upload against the stand-in data service: the opt-in file, the install id, the one
// POST of a run with its path, body and headers, and what each outcome logs.
#include "app/diag/telemetry_upload.h"

#include "app/diag/device_identity.h"
#include "app/diag/install_identity.h"
#include "app/diag/pick_telemetry.h"
#include "app/diag/service_settings.h"
#include "app/platform/core/clock.h"
#include "tests/support/data_service_fixture.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The first test searches the request for the first 12 characters, "0f3a5c7e9b1d", which differ
// from the install id below.
const QString kToken = u"0f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e1f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e"_s;
// The id of the install id file: the uploads' id, no part of the device token.
const QString kInstallId = u"7d21c04e9a3b"_s;
// 26 letters, 10 digits, "-", "_" and 5 more letters make 43, so isDataServiceKey() accepts it.
const QByteArray kKey = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
// 2026-12-16 23:59:59.500 UTC: late enough that a local-time day would differ east of UTC.
constexpr qint64 kNow = 1797465599500;

// Gives each test a temporary data folder with both identity files, a clock fixed at kNow and one
// recorded pick. The upload starts opted out and not loaded, so a test either writes the opt-in
// file and calls load(), or sets the fields by hand.
class TelemetryUploadTest : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { serveFolder(); }

    void SetUp() override
    {
        // The same folder that carddata() builds on. upload.carddata stays empty, so load() and
        // save() find it through the data folder.
        qputenv("TANDREL_DATA", data.path().toUtf8());
        qputenv("TANDREL_DATA_SERVICE_KEY", kKey);
        DataServiceTest::SetUp();
        // A failed assertion in the base SetUp() returns only from that function, so this one has
        // to stop by itself.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QDir().mkpath(carddata()));
        ASSERT_TRUE(test::writeAll(carddata() + u"/device_token.txt"_s, kToken.toLatin1() + "\n"));
        ASSERT_TRUE(test::writeAll(carddata() + u"/install_id.txt"_s, kInstallId.toLatin1()));
        // Both singletons outlive a test. They are reset once the new files are in place, so no id
        // from an earlier test is used.
        DeviceIdentity::instance().resetForTest();
        InstallIdentity::instance().resetForTest();
        upload.clock = &clock;
        upload.network = &client;
        // Without a recorded pick, totalShown() would be 0 and maybeSend() would refuse. This one
        // appears in the snapshot as the overruled count of "pick:mtg:title|mtg".
        counts.record(1, 3, PickOutcome::chose, u"pick:mtg:title:x"_s, 0);
    }
    void TearDown() override
    {
        DataServiceTest::TearDown();
        DeviceIdentity::instance().resetForTest();
        InstallIdentity::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
        qunsetenv("TANDREL_DATA_SERVICE_KEY");
        // Has to follow the removal of the key variable, or the settings would load the test key
        // again.
        service_settings::reloadForTest();
    }

    QString carddata() const { return data.path() + u"/carddata"_s; }
    // The assertion returns from this helper alone; after a failed write the calling test goes on.
    void optIn(const QByteArray &text) { ASSERT_TRUE(test::writeAll(carddata() + u"/telemetry.txt"_s, text)); }
    bool send() { return test::run(upload.maybeSend(counts, u"0.1.0+202612041613"_s)); }
    Json requests() const
    {
        const std::optional<Json> all = service->requests();
        // Fails the test but still returns an array, so callers can take its size without checking
        // for a missing answer.
        EXPECT_TRUE(all.has_value());
        return all.value_or(Json::array());
    }

    test::TempDir data;
    FakeClock clock {kNow};
    QNetworkAccessManager client;
    PickTelemetry counts {QString {}};
    // Declared last and so destroyed first, while the clock and the client it points to still
    // exist.
    TelemetryUpload upload;
};

TEST_F(TelemetryUploadTest, OptedInPostsTheCountsOnceUnderTheInstallIdAndTheUtcDay)
{
    // The newline checks that load() trims the text.
    optIn("1\n");
    test::run(upload.load());
    ASSERT_TRUE(upload.enabled);
    EXPECT_EQ(upload.id, kInstallId);

    EXPECT_TRUE(send());
    EXPECT_TRUE(upload.sent);
    const Json all = requests();
    ASSERT_EQ(all.size(), 1u) << all.dump();
    const Json &post = all[0];
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/telemetry/7d21c04e9a3b/2026-12-16");
    // Nothing of the device token goes with it.
    EXPECT_EQ(post.dump().find(kToken.left(12).toStdString()), std::string::npos) << post.dump();
    // Built again from the same counts, which sending does not change. The comparison is on text,
    // so key order and compact form matter too, and the size is the byte count in the log line.
    const std::string body = counts.snapshot(u"0.1.0+202612041613"_s, u"2026-12-16"_s).dump();
    EXPECT_EQ(post["body"], body);
    EXPECT_EQ(Json::parse(body)["tallies"]["pick:mtg:title|mtg"]["overruled"], 1);
    EXPECT_EQ(post["headers"]["x-tandrel-key"], kKey.toStdString());
    EXPECT_EQ(post["headers"]["content-type"], "application/json; charset=utf-8");
    EXPECT_TRUE(logged(u"telemetry: sent "_s + QString::number(body.size()) + u"B for 2026-12-16"_s))
        << qPrintable(lines.join(u'\n'));
    // The key never reaches the log.
    EXPECT_FALSE(lines.join(u'\n').contains(QString::fromLatin1(kKey)));

    // One try per run, even with more counted since.
    counts.record(0, 2, PickOutcome::chose, u"pick:lang:y"_s, std::nullopt);
    // The opt-in and the counts would allow a send here; only the sent flag refuses it.
    EXPECT_FALSE(send());
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(TelemetryUploadTest, NothingIsSentOptedOutOrWithNothingCounted)
{
    // The first three rows fail on the opt-in although picks were counted; the last is opted in
    // and fails on the count alone.
    const struct {
        const char *name;
        QByteArray optIn;  // empty: no file
        bool counted;
    } cases[] = {
        {"opted out", "0", true},
        {"an opt-in file of other text", "yes", true},
        {"no opt-in file", "", true},
        {"nothing counted", "1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so a file left by the row before would hide the case without
        // a file.
        QFile::remove(carddata() + u"/telemetry.txt"_s);
        if (!c.optIn.isEmpty()) {
            optIn(c.optIn);
        }
        TelemetryUpload fresh;
        fresh.clock = &clock;
        fresh.network = &client;
        test::run(fresh.load());
        const PickTelemetry none {QString {}};
        EXPECT_FALSE(test::run(fresh.maybeSend(c.counted ? counts : none, QString())));
        // A refusal at this stage does not use up the run's one try.
        EXPECT_FALSE(fresh.sent);
    }
    EXPECT_TRUE(requests().empty()) << requests().dump();
}

TEST_F(TelemetryUploadTest, AnInstallIdThatCannotBeMadeSendsAsAnon)
{
    optIn("1");
    // "7D21C04E9A3B" has the right length but is refused, so the id must be lower-case hex. This
    // stands in for an id that could not be made.
    InstallIdentity::instance().setIdForTest(kInstallId.toUpper());
    test::run(upload.load());
    EXPECT_TRUE(upload.id.isEmpty());
    EXPECT_TRUE(logged(u"telemetry: install id unavailable: install id is not 12 hex"_s))
        << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(send());
    const Json all = requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["path"], "/telemetry/anon/2026-12-16");
}

TEST_F(TelemetryUploadTest, AFailedSendIsLoggedAndNotTriedAgain)
{
    // The rows take both failure paths of maybeSend(): an answer with another status than 200,
    // where even 201 fails, and no answer in time.
    const struct {
        const char *name;
        Json rule;
        QString line;  // the start of the logged line
    } cases[] = {
        {"a refusal", {{"status", 500}, {"body", "no"}}, u"telemetry -> HTTP 500"_s},
        {"a created", {{"status", 201}}, u"telemetry -> HTTP 201"_s},
        {"too slow", {{"delay_ms", 1500}}, u"telemetry send failed: "_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json rule = c.rule;
        rule["path"] = "/telemetry/";
        // The rule names only the start of the path, so it also covers the id and the day that
        // follow.
        rule["prefix"] = true;
        ASSERT_TRUE(service->setFaults(Json::array({rule}))) << qPrintable(service->error());
        // Requests are counted per row, so those of the row before must go.
        ASSERT_TRUE(service->clearRequests());
        lines.clear();
        TelemetryUpload once;
        once.enabled = true;
        // Set by hand instead of through load(), which keeps its log lines out of the count below.
        once.id = kInstallId;
        once.clock = &clock;
        once.network = &client;
        // Well under the 1500 ms delay of the last row, so that request fails on the deadline
        // without a long wait.
        once.sendDeadline = 300ms;
        EXPECT_FALSE(test::run(once.maybeSend(counts, QString())));
        EXPECT_TRUE(once.sent);
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(u'\n'));
        EXPECT_TRUE(lines[0].startsWith(c.line)) << qPrintable(lines[0]);
        // The second call stops at the sent flag, so the service still has just one request.
        EXPECT_FALSE(test::run(once.maybeSend(counts, QString())));
        EXPECT_EQ(requests().size(), 1u);
    }
}

TEST_F(TelemetryUploadTest, WithoutADataServiceKeyNothingLeaves)
{
    // An empty variable overrides the build key as well, so the first row also holds in a build
    // that has one.
    const QByteArray keys[] = {"", "too-short"};
    for (const QByteArray &key : keys) {
        SCOPED_TRACE(key.toStdString());
        qputenv("TANDREL_DATA_SERVICE_KEY", key);
        service_settings::reloadForTest();
        // Cleared after the reload, which logs the address and the key state itself.
        lines.clear();
        TelemetryUpload once;
        once.enabled = true;
        once.clock = &clock;
        once.network = &client;
        EXPECT_FALSE(test::run(once.maybeSend(counts, QString())));
        // The flag is set before the key is looked up, so a missing key spends the try.
        EXPECT_TRUE(once.sent);
        EXPECT_EQ(lines, QStringList {u"telemetry: not sent: no data service key"_s});
    }
    EXPECT_TRUE(requests().empty()) << requests().dump();
}

TEST_F(TelemetryUploadTest, TheOptInIsSavedAsOneOrZero)
{
    upload.enabled = true;
    test::run(upload.save());
    EXPECT_EQ(test::readAll(carddata() + u"/telemetry.txt"_s), "1");
    upload.enabled = false;
    test::run(upload.save());
    EXPECT_EQ(test::readAll(carddata() + u"/telemetry.txt"_s), "0");
    TelemetryUpload again;
    // Starts as true so that load() has to turn it off from the saved "0"; the default false would
    // pass without reading the file.
    again.enabled = true;
    test::run(again.load());
    EXPECT_FALSE(again.enabled);

    // A folder that cannot be made: logged, and the choice stays for this run.
    ASSERT_TRUE(test::writeAll(data.file(u"blocked"_s), "a file"));
    TelemetryUpload blocked;
    // The parent, "blocked", is a plain file, so mkpath() cannot create the folder and save()
    // stops before writing.
    blocked.carddata = data.file(u"blocked/carddata"_s);
    blocked.enabled = true;
    lines.clear();
    test::run(blocked.save());
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].startsWith(u"telemetry prefs save failed: "_s)) << qPrintable(lines[0]);
    EXPECT_TRUE(blocked.enabled);
}

// Needs no fixture, as utcDay() is static and reads neither clock nor settings.
TEST(TelemetryUploadDay, TheDayIsTheUtcDate)
{
    // kNow is half a second before midnight UTC, so adding 500 ms lands exactly on the first
    // instant of 17 December.
    const struct {
        qint64 ms;
        QString day;
    } cases[] = {
        {kNow, u"2026-12-16"_s},
        {kNow + 500, u"2026-12-17"_s},
        {0, u"1970-01-01"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TelemetryUpload::utcDay(c.ms), c.day) << c.ms;
    }
}

}  // namespace
}  // namespace tandrel
