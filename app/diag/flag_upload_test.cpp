// The slug rule, the install id the uploads carry, the opt-in file and the names files go under.
#include "app/diag/flag_upload.h"

#include "app/diag/device_identity.h"
#include "app/diag/install_identity.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks FlagUpload in two ways: table rows go through its static helpers, and its load and save
// calls run against real files in a temporary data folder. TANDREL_DATA points the program at that
// folder, and the identity objects are process-wide and keep what they loaded. A test that touches
// them therefore sets the variable, resets both before the first request, and resets them again
// before the folder goes. One test does this by hand; the fixture does it for the tests built on
// it.
const QString kToken = u"0f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e1f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e"_s;
// Has letters, so toUpper() yields a different string that breaks the lower-case rule, and it does
// not occur inside kToken, so a match between the two would mean a mix-up.
const QString kInstallId = u"7d21c04e9a3b"_s;

TEST(FlagUpload, SlugLowerCasesJoinsRunsTrimsAndCuts)
{
    // In "Café №7" the é, the space and № form one run outside a-z and 0-9, so they become a
    // single "-". The 30-character row is cut to 24, ending at "x".
    const struct {
        QString text;
        QString slug;
    } cases[] = {
        {u"Ada Lovelace"_s, u"ada-lovelace"_s},
        {u"  --Hello,   World!!--  "_s, u"hello-world"_s},
        {u"a_b.c/d"_s, u"a-b-c-d"_s},
        {u"Café №7"_s, u"caf-7"_s},
        {u"abcdefghijklmnopqrstuvwxyz0123"_s, u"abcdefghijklmnopqrstuvwx"_s},
        // Cut after trimming, so the cut may end on "-".
        {u"abcdefghijklmnopqrstuvw xyz"_s, u"abcdefghijklmnopqrstuvw-"_s},
        {u"0F3A5C7E9B1D"_s, u"0f3a5c7e9b1d"_s},
        {u"!!!"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FlagUpload::slug(c.text), c.slug) << c.text.toStdString();
    }
}

TEST(FlagUpload, InstallIdNeedsTwelveHexDigits)
{
    // The token row is 64 hex digits, so a check that merely searches for twelve would wrongly
    // pass it. The line end row catches a pattern closed with "$", which also matches before a
    // final newline.
    const struct {
        const char *name;
        QString held;
        bool ok;
    } cases[] = {
        {"valid", kInstallId, true},
        {"upper case", kInstallId.toUpper(), false},
        {"11 digits", kInstallId.left(11), false},
        {"a device token", kToken, false},
        {"trailing line end", kInstallId + u'\n', false},
        {"not hex", kInstallId.left(11) + u'g', false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const InstallId id = FlagUpload::installIdOf(c.held);
        if (!c.ok) {
            EXPECT_FALSE(id.ok());
            EXPECT_EQ(id.error, u"install id is not 12 hex"_s);
            // A rejected text must not travel on in the result, even for a caller that overlooks
            // the error.
            EXPECT_TRUE(id.id.isEmpty());
        } else {
            EXPECT_TRUE(id.ok()) << id.error.toStdString();
            EXPECT_EQ(id.id, c.held);
        }
    }
}

// Through the held id: the id file's id is what uploads carry, whatever the device token is; a bad
// one fails and is sent as "anon".
TEST(FlagUpload, InstallIdIsTheIdFilesNotTheDeviceTokens)
{
    test::TempDir data;
    qputenv("TANDREL_DATA", data.path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(data.file(u"carddata"_s)));
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/device_token.txt"_s), kToken.toLatin1() + "\n"));
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/install_id.txt"_s), kInstallId.toLatin1()));
    // Ids held from an earlier test in the same process would otherwise be returned without a look
    // at this folder.
    DeviceIdentity::instance().resetForTest();
    InstallIdentity::instance().resetForTest();

    const InstallId id = test::run(FlagUpload::installId());
    ASSERT_TRUE(id.ok()) << id.error.toStdString();
    EXPECT_EQ(id.id, kInstallId);
    // Would fail if the id were cut from any place in the token, not just its start.
    EXPECT_FALSE(kToken.contains(id.id));
    EXPECT_EQ(test::run(FlagUpload::installIdOrAnon()), kInstallId);

    // Without an id file a fresh id is minted: still nothing of the token.
    ASSERT_TRUE(QFile::remove(data.file(u"carddata/install_id.txt"_s)));
    // With the old id still in memory, installId() would return it and never notice that the file
    // is gone.
    InstallIdentity::instance().resetForTest();
    const InstallId minted = test::run(FlagUpload::installId());
    ASSERT_TRUE(minted.ok());
    // The token's first twelve digits are themselves a well-formed id, so the format check alone
    // could not tell them from a minted one.
    EXPECT_NE(minted.id, kToken.left(12));
    EXPECT_EQ(test::readAll(data.file(u"carddata/install_id.txt"_s)), minted.id.toLatin1());

    // The setter skips validation and installId() hands back a non-empty held id as it is, so the
    // rejection has to come from FlagUpload.
    InstallIdentity::instance().setIdForTest(kInstallId.toUpper());
    const InstallId bad = test::run(FlagUpload::installId());
    EXPECT_EQ(bad.error, u"install id is not 12 hex"_s);
    EXPECT_EQ(test::run(FlagUpload::installIdOrAnon()), u"anon"_s);

    InstallIdentity::instance().resetForTest();
    DeviceIdentity::instance().resetForTest();
    qunsetenv("TANDREL_DATA");
}

// A data folder of its own for the length of a test, with the device token forgotten around it.
class FlagUploadPrefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        DeviceIdentity::instance().resetForTest();
        InstallIdentity::instance().resetForTest();
        test::captureLog(lines);
    }
    void TearDown() override
    {
        // Capture ends first because it writes into a member that is destroyed with the fixture.
        test::stopCapturingLog();
        DeviceIdentity::instance().resetForTest();
        InstallIdentity::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
    }
    // Gives the path only; a test that writes the file directly must first make carddata.
    QString prefs() const { return data.file(u"carddata/tester.txt"_s); }
    // Matches a whole line exactly, unlike lines.filter(), which accepts a substring.
    bool logged(const QString &line) const { return lines.contains(line); }

    test::TempDir data;
    QStringList lines;
};

TEST_F(FlagUploadPrefs, TheFirstLineTrimmedIsTheOptInAndNoFileKeepsIt)
{
    // Rows with a file start from the opposite of the expected value, so the result must come from
    // the file. For "  1 \r\n0\n" the first line is "  1 \r", which trims to "1" and switches it
    // on.
    const struct {
        const char *name;
        // An empty file and no file differ: the first switches the opt-in off, the second leaves
        // it alone.
        std::optional<QByteArray> file;  // none: no tester.txt
        bool before;
        bool after;
    } cases[] = {
        {"on", "1", false, true},
        {"on with a line end", "1\n", false, true},
        {"on between blanks, more lines after", "  1 \r\n0\n", false, true},
        {"off", "0", true, false},
        {"anything else is off", "yes", true, false},
        {"empty is off", "", true, false},
        {"a later line does not count", "0\n1", true, false},
        {"missing keeps on", std::nullopt, true, true},
        {"missing keeps off", std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so a file left by the previous row would spoil the "missing"
        // ones.
        QFile::remove(prefs());
        if (c.file) {
            ASSERT_TRUE(QDir().mkpath(data.file(u"carddata"_s)));
            ASSERT_TRUE(test::writeAll(prefs(), *c.file));
        }
        FlagUpload upload;
        upload.enabled = c.before;
        upload.loadOptIn();
        EXPECT_EQ(upload.enabled, c.after);
    }
}

TEST_F(FlagUploadPrefs, AFolderInPlaceOfTheFileKeepsTheOptIn)
{
    ASSERT_TRUE(QDir().mkpath(prefs()));
    FlagUpload upload;
    upload.loadOptIn();
    // Nothing here sets the flag, so this relies on it starting as true.
    EXPECT_TRUE(upload.enabled);
}

// Without a carddata folder the first save makes it; the file is the digit alone; load reads it back.
TEST_F(FlagUploadPrefs, SaveWritesTheDigitAndLoadReadsItBack)
{
    // The first pass has to create the folder and file; the second replaces "0" with "1".
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        FlagUpload upload;
        upload.enabled = on;
        test::run(upload.save());
        EXPECT_EQ(test::readAll(prefs()), on ? QByteArray("1") : QByteArray("0"));
        EXPECT_FALSE(QFile::exists(prefs() + u".tmp"_s));

        FlagUpload again;
        // Starting from the opposite value proves that load() changed it.
        again.enabled = !on;
        test::run(again.load());
        EXPECT_EQ(again.enabled, on);
    }
    EXPECT_TRUE(lines.filter(u"tester prefs"_s).isEmpty()) << qPrintable(lines.join(u'\n'));
}

TEST_F(FlagUploadPrefs, AFailedSaveLogsAndKeepsTheOldFile)
{
    ASSERT_TRUE(QDir().mkpath(data.file(u"carddata"_s)));
    ASSERT_TRUE(test::writeAll(prefs(), "1"));
    // A folder where the write's sibling must go: the write fails and the file stays.
    ASSERT_TRUE(QDir().mkpath(prefs() + u".tmp/in-the-way"_s));
    FlagUpload upload;
    upload.enabled = false;
    test::run(upload.save());
    EXPECT_EQ(test::readAll(prefs()), QByteArray("1"));
    const QStringList failed = lines.filter(u"tester prefs save failed: "_s);
    // Stops the test here, since indexing an empty list below would be invalid.
    ASSERT_EQ(failed.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(failed[0].startsWith(u"tester prefs save failed: "_s));
    EXPECT_GT(failed[0].size(), QString(u"tester prefs save failed: "_s).size());

    // No carddata folder can be made where a file has the name.
    QDir(data.file(u"carddata"_s)).removeRecursively();
    ASSERT_TRUE(test::writeAll(data.file(u"carddata"_s), "not a folder"));
    // Drops the first failure's line so that the count below covers the second save alone.
    lines.clear();
    test::run(upload.save());
    EXPECT_EQ(lines.filter(u"tester prefs save failed: cannot create "_s).size(), 1) << qPrintable(lines.join(u'\n'));
}

TEST_F(FlagUploadPrefs, LoadTakesTheInstallIdOrLogsWhyNot)
{
    ASSERT_TRUE(QDir().mkpath(data.file(u"carddata"_s)));
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/device_token.txt"_s), kToken.toLatin1() + "\n"));
    // The line end is trimmed on loading, so tester is expected without it.
    ASSERT_TRUE(test::writeAll(data.file(u"carddata/install_id.txt"_s), kInstallId.toLatin1() + "\n"));
    FlagUpload upload;
    test::run(upload.load());
    EXPECT_EQ(upload.tester, kInstallId);
    EXPECT_TRUE(lines.filter(u"install id unavailable"_s).isEmpty());

    // An id that is not one leaves the one already held.
    InstallIdentity::instance().setIdForTest(kInstallId.toUpper());
    test::run(upload.load());
    EXPECT_EQ(upload.tester, kInstallId);
    EXPECT_TRUE(logged(u"flag upload: install id unavailable: install id is not 12 hex"_s));
    // Covers the lines of both loads: not even the token's first twelve digits may reach the log,
    // in either case.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(kToken.left(12), Qt::CaseInsensitive)) << qPrintable(line);
    }
}

TEST(FlagUpload, NamesAreTheLastSegmentInLowerCaseAndTracesGoFirst)
{
    // Only the last extension counts, so "notes.txt.jpg" is no trace, and "plain.webp" shows
    // image/jpeg as the fallback type.
    const struct {
        QString file;
        QString name;
        QByteArray type;
        bool trace;
    } cases[] = {
        {u"/data/flagged/2026-03-01T09-05-03-000.txt"_s, u"2026-03-01t09-05-03-000.txt"_s, "text/plain; charset=utf-8",
            true},
        {u"/data/flagged/REPORT.TXT"_s, u"report.txt"_s, "text/plain; charset=utf-8", true},
        {u"C:\\Users\\me\\flagged\\Shot_Crop.JPG"_s, u"shot_crop.jpg"_s, "image/jpeg", false},
        {u"mixed/parts\\Frame.PNG"_s, u"frame.png"_s, "image/png", false},
        {u"plain.webp"_s, u"plain.webp"_s, "image/jpeg", false},
        {u"notes.txt.jpg"_s, u"notes.txt.jpg"_s, "image/jpeg", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(FlagUpload::uploadName(c.file), c.name);
        // Takes the expected name, not uploadName()'s result, so one broken helper does not fail
        // the others' checks.
        EXPECT_EQ(FlagUpload::contentTypeOf(c.name), c.type);
        EXPECT_EQ(FlagUpload::isTrace(c.name), c.trace);
    }
    // The rows pass lower-cased names, so the upper-case extension needs its own check.
    EXPECT_TRUE(FlagUpload::isTrace(u"REPORT.TXT"_s));

    // Order within each group must survive: b before d, then a, c, e. The last path has ".txt" in
    // its folder name only and stays among the images.
    const QStringList files {u"/f/a.jpg"_s, u"/f/b.TXT"_s, u"/f/c_crop.jpg"_s, u"C:\\f\\d.txt"_s, u"/f.txt/e.png"_s};
    EXPECT_EQ(FlagUpload::traceFirst(files),
        (QStringList {u"/f/b.TXT"_s, u"C:\\f\\d.txt"_s, u"/f/a.jpg"_s, u"/f/c_crop.jpg"_s, u"/f.txt/e.png"_s}));
    EXPECT_TRUE(FlagUpload::traceFirst({}).isEmpty());
}

}  // namespace
}  // namespace tandrel
