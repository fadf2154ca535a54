/*
 * Checks the release record, the update texts and the update flow from fetch to install step. The
 * first tests call parsing, comparison and text functions directly, with no network. The tests on
 * DesktopUpdateTest run against a service started once for the suite, whose answers are bent with
 * fault rules for the failing cases. ScriptedPrompts stands in for the shell: it answers the offer
 * from a flag and records what the flow shows, so a run is judged by its list of events, the
 * logged lines and the files left on disk.
 */
#include "app/packs/updates/desktop_update.h"

#include "app/packs/updates/build_info.h"
#include "tests/support/data_service_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// The service serves this folder, so the manifest and the installer lie below its "pc" folder; the
// download test reads the installer from here to compare bytes.
const QString kRoot = QString::fromUtf8(TANDREL_DATASERVICE_FIXTURES) + u"/updates"_s;
// Used for its form, 64 lower-case hexadecimal digits; no test downloads an installer against it.
const QString kSha = u"04eb4a395ffac96e7757ddbd63a821075c5dcb2bf3f50110a762c3a8568528d4"_s;

// The text of a usable record with `members` spliced in after "bytes". A non-empty argument must
// therefore begin with a comma, as in `, "label": 2`; an empty one gives the record with just the
// required members.
QString record(const QString &members)
{
    return u"{\"build\": 202612041614, \"path\": \"app/setup-2.0.exe\", \"sha256\": \""_s + kSha
        + u"\", \"bytes\": 12900000"_s + members + u'}';
}

TEST(WinReleaseRecord, RequiredMembersTypesAndPatterns)
{
    // From "build written 5.0" on, each refused row spoils one member and keeps the others valid,
    // so a row that is wrongly accepted points at the one rule that was lost. A new rule needs a
    // row built the same way.
    struct Case {
        const char *name;
        QString text;
        bool usable;
    } cases[] = {
        {"complete", record(u", \"label\": \"2.0\", \"notes\": \"n\""_s), true},
        {"no optional members", record({}), true},
        {"not JSON", u"{"_s, false},
        {"a list", u"[1]"_s, false},
        {"build written 5.0",
            u"{\"build\": 5.0, \"path\": \"app/a.exe\", \"sha256\": \""_s + kSha + u"\", \"bytes\": 1}"_s, false},
        {"build 0", u"{\"build\": 0, \"path\": \"app/a.exe\", \"sha256\": \""_s + kSha + u"\", \"bytes\": 1}"_s, false},
        {"no bytes", u"{\"build\": 5, \"path\": \"app/a.exe\", \"sha256\": \""_s + kSha + u"\"}"_s, false},
        {"bytes as text",
            u"{\"build\": 5, \"path\": \"app/a.exe\", \"sha256\": \""_s + kSha + u"\", \"bytes\": \"1\"}"_s, false},
        {"path climbing out",
            u"{\"build\": 5, \"path\": \"app/../x.exe\", \"sha256\": \""_s + kSha + u"\", \"bytes\": 1}"_s, false},
        {"path not an exe", u"{\"build\": 5, \"path\": \"app/x.msi\", \"sha256\": \""_s + kSha + u"\", \"bytes\": 1}"_s,
            false},
        {"upper-case digest",
            u"{\"build\": 5, \"path\": \"app/a.exe\", \"sha256\": \""_s + kSha.toUpper() + u"\", \"bytes\": 1}"_s,
            false},
        {"short digest", u"{\"build\": 5, \"path\": \"app/a.exe\", \"sha256\": \"abc\", \"bytes\": 1}"_s, false},
        {"label not text", record(u", \"label\": 2"_s), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_update::parseWinRelease(c.text).has_value(), c.usable);
    }
    // A usable verdict alone would not show that the values land in the right members, so the
    // complete record is compared as a whole.
    const auto r = desktop_update::parseWinRelease(record(u", \"label\": \"2.0\", \"notes\": \"n\""_s));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (WinRelease {202612041614, u"app/setup-2.0.exe"_s, kSha, 12900000, u"2.0"_s, u"n"_s}));
    // 12900000 / 1048576 is about 12.302, shown with one decimal as 12.3; dividing by a million
    // would give 12.9.
    EXPECT_EQ(r->sizeLabel(), u"12.3 MB"_s);
}

// Path, digest and texts stay empty, which is enough for comparing builds and for the offer text
// but not for a download.
WinRelease release(qint64 build, qint64 bytes = 1)
{
    WinRelease r;
    r.build = build;
    r.bytes = bytes;
    return r;
}

TEST(WinReleaseRecord, OnlyAGreaterBuildIsNewer)
{
    // Pins the running build, because the cases here and the "up to date" texts further down are
    // written around this number. Raising the build number means moving them along: the same
    // number, one above and one below.
    EXPECT_EQ(build_info::kBuildNumber, 202612041613);
    EXPECT_FALSE(desktop_update::isNewer(release(202612041613)));
    EXPECT_TRUE(desktop_update::isNewer(release(202612041614)));
    EXPECT_FALSE(desktop_update::isNewer(release(202612041612)));
}

TEST(WinUpdateTexts, OfferBody)
{
    // With no label the body opens with the size, and with no notes a stock sentence takes their
    // place, so the dialog never shows an empty paragraph.
    WinRelease r = release(1, 12900000);
    EXPECT_EQ(desktop_update::offerBody(r),
        u"12.3 MB\n\nFixes and improvements.\n\nTandrel closes, installs the update and opens again. "
        u"Your binders and settings stay as they are."_s);
    // A label goes before the size, joined by a middle dot, and the notes replace the stock
    // sentence.
    r.label = u"Tandrel 2.0"_s;
    r.notes = u"Faster scans."_s;
    EXPECT_TRUE(desktop_update::offerBody(r).startsWith(u"Tandrel 2.0 · 12.3 MB\n\nFaster scans.\n\n"_s));
}

TEST(WinUpdateTexts, ScriptAndStarter)
{
    // The installer path holds a single quote on purpose, to exercise the quoting inside the
    // script.
    const QString script = desktop_update::winUpdateScript(u"C:\\Program Files\\Tandrel\\tandrel.exe"_s,
        u"C:\\Users\\o'neil\\AppData\\Local\\Temp\\tandrel-update\\setup.exe"_s,
        u"C:\\Temp\\tandrel-update\\tandrel-update.log"_s, 4242);
    const QStringList lines = script.split(u"\r\n"_s);
    // Ten lines, each closed by CR LF, split into eleven pieces; the last piece is the empty text
    // after the final line end. The indexes below depend on this count.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(script.endsWith(u"\r\n"_s));
    EXPECT_EQ(lines.last(), u""_s);
    // Two line ends in a row would contain LF CR, so this rules out a blank line inside the
    // script.
    EXPECT_FALSE(script.contains(u"\n\r"_s));
    EXPECT_EQ(lines[0], u"$ErrorActionPreference = 'Continue'"_s);
    EXPECT_TRUE(lines[1].contains(u"'C:\\Temp\\tandrel-update\\tandrel-update.log'"_s));
    EXPECT_TRUE(lines[1].contains(u"Get-Date -Format s"_s));
    EXPECT_EQ(lines[2], u"Note 'waiting for Tandrel (4242) to close'"_s);
    // The wait ends after 60 seconds at the latest, and SilentlyContinue keeps a process that has
    // already gone from raising an error, so the script reaches the install line either way.
    EXPECT_EQ(lines[3], u"Wait-Process -Id 4242 -Timeout 60 -ErrorAction SilentlyContinue"_s);
    EXPECT_EQ(lines[4], u"Note 'installing'"_s);
    // A quote inside a path is doubled, so the path cannot end the quoted text.
    EXPECT_TRUE(lines[5].contains(u"'C:\\Users\\o''neil\\AppData\\Local\\Temp\\tandrel-update\\setup.exe'"_s));
    // -Wait holds the script until the installer has ended, so the program is not started again
    // halfway through; -PassThru hands back the process object, from which an exit code can be
    // read for the next note.
    EXPECT_TRUE(lines[5].contains(u"'/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Wait -PassThru"_s));
    EXPECT_TRUE(lines[6].contains(u"installer exit "_s));
    EXPECT_EQ(lines[7], u"Start-Process -FilePath 'C:\\Program Files\\Tandrel\\tandrel.exe'"_s);
    EXPECT_EQ(lines[8], u"Note 'Tandrel started'"_s);
    EXPECT_TRUE(lines[9].startsWith(u"Remove-Item"_s));

    // `start` takes a first quoted argument as the window title, hence the empty pair before the
    // command. The last line deletes the command file itself, so nothing may follow it.
    EXPECT_EQ(desktop_update::winUpdateLauncher(u"C:\\Temp\\tandrel-update\\tandrel-update.ps1"_s),
        u"@echo off\r\nstart \"\" /min powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass "
        u"-WindowStyle Hidden -File \"C:\\Temp\\tandrel-update\\tandrel-update.ps1\"\r\ndel \"%~f0\"\r\n"_s);
}

// The shell's side of the flow, answering the offer as a test says.
class ScriptedPrompts final : public UpdatePrompts {
public:
    bool mounted() const override { return isMounted; }
    void toast(const QString &text) override { events.append(u"toast: "_s + text); }
    // Finishes at once with the preset answer. The body is kept apart from the events, so that
    // event lists can be compared without spelling out the whole dialog text.
    QCoro::Task<bool> askUpdate(QString title, QString body) override
    {
        events.append(u"ask: "_s + title);
        lastBody = body;
        co_return accept;
    }
    void showProgress(const QString &text) override { events.append(u"progress: "_s + text); }
    void closeProgress() override { events.append(u"progress closed"_s); }

    bool isMounted = true;
    // Accepting is the default; a test that wants the offer declined sets this before it runs the
    // flow.
    bool accept = true;
    // In the order of the calls, so a comparison also proves that the progress dialog opens after
    // the offer and is closed again.
    QStringList events;
    QString lastBody;
};

class DesktopUpdateTest : public test::DataServiceTest {
protected:
    static void SetUpTestSuite() { startService({.root = kRoot}); }
    void SetUp() override
    {
        // Sends the flow's update folder below a temporary folder, so a test does not write into
        // the user's own cache. The variable holds for the whole process, which is why TearDown
        // removes it.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        DataServiceTest::SetUp();
    }
    void TearDown() override
    {
        DataServiceTest::TearDown();
        qunsetenv("XDG_CACHE_HOME");
    }

    test::TempDir cache;
    // For downloads that name their folder themselves, apart from the cache folder that the full
    // flow uses.
    test::TempDir dir;
};

TEST_F(DesktopUpdateTest, TheRecordIsFetchedWithoutExtraHeaders)
{
    // No client is passed, so the call works with a private one.
    const auto release = test::run(desktop_update::fetchWinRelease());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->build, 202612101200);
    EXPECT_EQ(release->path, u"app/setup-2.0.exe"_s);
    const auto requests = service->requests();
    ASSERT_TRUE(requests && requests->size() == 1);
    // The release record and the installer are asked for without the data service's User-Agent.
    const Json &headers = (*requests)[0]["headers"];
    // The header may be missing or hold what the network library sends by itself; a value starting
    // with "Tandrel/" is what must not appear.
    EXPECT_TRUE(!headers.contains("user-agent") || !headers["user-agent"].get<std::string>().starts_with("Tandrel/"));

    struct Case {
        const char *name;
        Json rule;
        QString line;
    } cases[] = {
        {"503", {{"path", "/pc/manifest.json"}, {"status", 503}, {"body", "busy"}},
            u"windows update: manifest answered 503"_s},
        {"unusable", {{"path", "/pc/manifest.json"}, {"status", 200}, {"body", {{"build", 5.0}}}},
            u"windows update: the manifest is not a usable release"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->setFaults(Json::array({c.rule})));
        // Both failures give the caller the same empty result, so the logged line is the one place
        // where they can be told apart.
        EXPECT_FALSE(test::run(desktop_update::fetchWinRelease()));
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(DesktopUpdateTest, TheInstallerIsWrittenOnlyWhenItsDigestMatches)
{
    // The record comes from the service, so its digest belongs to the installer served beside it.
    const auto release = test::run(desktop_update::fetchWinRelease());
    ASSERT_TRUE(release);
    const QString folder = dir.file(u"tandrel-update"_s);
    const auto good = test::run(desktop_update::downloadWinRelease(*release, folder));
    ASSERT_TRUE(good.error.isEmpty()) << qPrintable(good.error);
    // Just the last segment of "app/setup-2.0.exe" names the file; the "app" folder is not
    // repeated below the target.
    EXPECT_EQ(good.file, folder + u"/setup-2.0.exe"_s);
    EXPECT_EQ(test::readAll(good.file), test::readAll(kRoot + u"/pc/app/setup-2.0.exe"_s));
    // Hashes the file read back from disk, which covers the writing as well as the transfer.
    EXPECT_EQ(
        QString::fromLatin1(QCryptographicHash::hash(test::readAll(good.file), QCryptographicHash::Sha256).toHex()),
        release->sha256);

    // "other bytes" arrives with status 200, so the digest has to refuse it; the 404 is refused by
    // its status and must be reported as such, not as a digest mismatch.
    struct Case {
        const char *name;
        Json faults;
        QString error;
    } cases[] = {
        {"other bytes", Json::parse(R"([{"path": "/pc/app/setup-2.0.exe", "status": 200, "body": "MZ evil"}])"),
            u"installer sha256 does not match the manifest"_s},
        {"404", Json::parse(R"([{"path": "/pc/app/setup-2.0.exe", "status": 404}])"), u"installer answered 404"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so the installer written by the good download above
        // cannot be mistaken for a leftover of a failed one.
        const QString other = dir.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(service->setFaults(c.faults));
        const auto bad = test::run(desktop_update::downloadWinRelease(*release, other));
        EXPECT_EQ(bad.error, c.error);
        EXPECT_TRUE(bad.file.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(other + u"/setup-2.0.exe"_s));
    }
}

TEST_F(DesktopUpdateTest, TheFlowOffersDownloadsChecksAndStopsBeforeInstalling)
{
    auto prompts = std::make_shared<ScriptedPrompts>();
    test::run(desktop_update::checkWinUpdateNow(prompts));
    // No toast follows the closed progress dialog: stopping at the install step is told in the
    // log, not to the user.
    EXPECT_EQ(prompts->events,
        (QStringList {u"ask: A new Tandrel for Windows is ready"_s, u"progress: Downloading the update…"_s,
            u"progress closed"_s}));
    // The size in the served manifest is so small that it rounds to 0.0 with one decimal.
    EXPECT_TRUE(prompts->lastBody.startsWith(u"Tandrel 2.0 · 0.0 MB\n\nFaster scans."_s));
    const QString installer = cache.file(u"tandrel-update/setup-2.0.exe"_s);
    EXPECT_TRUE(QFileInfo::exists(installer));
    EXPECT_TRUE(logged(u"windows update: offering build 202612101200 (Tandrel 2.0)"_s));
    EXPECT_TRUE(logged(
        u"windows update: "_s + installer + u" is downloaded and checked; installing needs Windows — stopped here"_s));

    // Declined: nothing downloaded.
    service->clearRequests();
    prompts->events.clear();
    prompts->accept = false;
    test::run(desktop_update::checkWinUpdateNow(prompts));
    EXPECT_EQ(prompts->events, QStringList {u"ask: A new Tandrel for Windows is ready"_s});
    // Counted from the clearing above, so the request of the accepted run is left out. The
    // installer file was already written by that run, so its presence would prove nothing here.
    EXPECT_EQ(service->count(u"/pc/app/setup-2.0.exe"_s), 0);

    // A bad download says so.
    prompts->events.clear();
    prompts->accept = true;
    // Status 200 with a wrong body takes the flow past the request and makes it fail at the digest
    // check.
    ASSERT_TRUE(service->setFaults(Json::parse(R"([{"path": "/pc/app/setup-2.0.exe", "status": 200, "body": "x"}])")));
    test::run(desktop_update::checkWinUpdateNow(prompts));
    EXPECT_EQ(prompts->events.last(), u"toast: The update did not download -- try again later"_s);
    EXPECT_TRUE(logged(u"windows update: failed (installer sha256 does not match the manifest)"_s));
}

TEST_F(DesktopUpdateTest, ChecksWithNothingToOffer)
{
    // The first case yields no record at all. The second serves a valid record whose build is
    // lowered by one to 202612041613, the running build, so it is equal and not newer.
    struct Case {
        const char *name;
        Json faults;
        QStringList events;  // on demand
    } cases[] = {
        {"unreachable", Json::parse(R"([{"path": "/pc/manifest.json", "status": 500}])"),
            {u"toast: Could not reach the update server"_s}},
        {"same build",
            Json::array({{{"path", "/pc/manifest.json"}, {"status", 200},
                {"body", Json::parse(record({}).replace(u"202612041614"_s, u"202612041613"_s).toStdString())}}}),
            {u"toast: Tandrel is up to date"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->setFaults(c.faults));
        auto prompts = std::make_shared<ScriptedPrompts>();
        test::run(desktop_update::checkWinUpdateNow(prompts));
        EXPECT_EQ(prompts->events, c.events);
        // At launch the same answers stay silent.
        lines.clear();
        prompts->events.clear();
        test::run(desktop_update::offerWinUpdateAtLaunch(prompts));
        EXPECT_TRUE(prompts->events.isEmpty());
        // Both cases end in this line at launch, the failed fetch included, so the line does not
        // prove that the server gave a usable record.
        EXPECT_TRUE(logged(u"windows update: up to date (build 202612041613)"_s));
    }
}

}  // namespace
}  // namespace tandrel
