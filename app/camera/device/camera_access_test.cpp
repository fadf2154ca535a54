// Tests of the camera access reading, its dialog's turn-on steps and the once-per-run check.
#include "app/camera/device/camera_access.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

namespace ca = camera_access;

// Checks camera access from the parsing of query texts up to the once-per-run dialog. The parsing
// tests feed in registry-style text, which this helper builds around one consent word, and the
// system test uses a temporary folder in place of /sys and /dev. The dialog tests hand out
// scripted readings and compare the result, the note, the number of switch writes and the exact
// log lines. Log capture and the shown flag outlive a single test, so tests that use them must put
// them back.
QString consent(const QString &word)
{
    return u"\r\nHKEY_CURRENT_"
           u"USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\"
           "webcam\r\n    Value    REG_SZ    "_s
        + word + u"\r\n\r\n"_s;
}

// Letter case does not matter for Allow and Deny. An unknown word, another value name or another
// type gives none, which is kept apart from a clear "off".
TEST(CameraAccessTest, ConsentValuesReadAsOnOffOrNone)
{
    const struct {
        QString text;
        std::optional<bool> expected;
    } cases[] = {
        {consent(u"Allow"_s), true},
        {consent(u"ALLOW"_s), true},
        {consent(u"Deny"_s), false},
        {consent(u"deny"_s), false},
        {consent(u"Prompt"_s), std::nullopt},
        {u""_s, std::nullopt},
        {u"    Other    REG_SZ    Deny\n"_s, std::nullopt},
        {u"    Value    REG_DWORD    0x0\n"_s, std::nullopt},
        // The first matching line decides.
        {u"  Value REG_SZ Allow\n  Value REG_SZ Deny\n"_s, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ca::regAllows(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(CameraAccessTest, OnlyThePolicyValueTwoForcesTheCameraOff)
{
    // The 0x12 case guards the end of the pattern: a value that merely ends in 2 must not count as
    // the policy.
    const struct {
        QString text;
        bool off;
    } cases[] = {
        {u"    LetAppsAccessCamera    REG_DWORD    0x2\r\n"_s, true},
        {u"\r\nHKEY_LOCAL_MACHINE\\x\r\n    LetAppsAccessCamera    REG_DWORD    0x00000002\r\n"_s, true},
        {u"    LetAppsAccessCamera    REG_DWORD    0x1\r\n"_s, false},
        {u"    LetAppsAccessCamera    REG_DWORD    0x0\r\n"_s, false},
        {u"    LetAppsAccessCamera    REG_DWORD    0x12\r\n"_s, false},
        {u""_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ca::regPolicyForcesOff(c.text), c.off) << c.text.toStdString();
    }
}

TEST(CameraAccessTest, ReadingFromQueriesAndItsTextForm)
{
    // The empty apps text counts as on, so the desktop switch alone blocks the camera here.
    const CameraAccess desktopOff = ca::fromQueries(consent(u"Allow"_s), u""_s, consent(u"Deny"_s), u""_s);
    EXPECT_FALSE(desktopOff.allows());
    EXPECT_EQ(desktopOff.text(), u"system=on apps=on desktopApps=off"_s);

    // An unknown consent word counts as on as well, leaving the policy as the only thing that
    // blocks. The text form shows this: three switches on, then the policy part.
    const CameraAccess policy
        = ca::fromQueries(u""_s, consent(u"whatever"_s), u""_s, u"  LetAppsAccessCamera  REG_DWORD  0x2"_s);
    EXPECT_FALSE(policy.allows());
    EXPECT_EQ(policy.text(), u"system=on apps=on desktopApps=on policy=off"_s);

    EXPECT_TRUE(ca::fromQueries(u""_s, u""_s, u""_s, u""_s).allows());
}

TEST(CameraAccessTest, SystemReadingFollowsTheCaptureNodes)
{
    test::TempDir dir;
    const ca::AccessEnv where {dir.file(u"sys"_s), dir.file(u"dev"_s)};
    // Without any camera there is nothing to turn on: no dialog.
    EXPECT_TRUE(ca::readCameraAccess(where).allows());
    ASSERT_TRUE(QDir().mkpath(dir.file(u"dev"_s)));
    // An empty file plays the capture node; its permissions are then removed so that an ordinary
    // user cannot open it.
    ASSERT_TRUE(test::writeAll(dir.file(u"dev/video3"_s), ""));
    ASSERT_TRUE(QFile::setPermissions(dir.file(u"dev/video3"_s), QFileDevice::Permissions()));
    if (::geteuid() != 0) {
        // A node this user may not open blocks the camera (root opens anything, so only checked as a user).
        ASSERT_TRUE(QDir().mkpath(dir.file(u"sys/class/video4linux/video3"_s)));
        ASSERT_TRUE(test::writeAll(dir.file(u"sys/class/video4linux/video3/name"_s), "USB Cam\n"));
        EXPECT_FALSE(ca::readCameraAccess(where).allows());
    }
    // Gives the owner access again; without it an ordinary user could not rewrite the node file
    // further down.
    ASSERT_TRUE(QFile::setPermissions(dir.file(u"dev/video3"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // Repeats the set-up of the block above because root skips that block; `mkpath` also succeeds
    // when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(dir.file(u"sys/class/video4linux/video3"_s)));
    ASSERT_TRUE(QDir().mkpath(dir.file(u"dev"_s)));
    ASSERT_TRUE(test::writeAll(dir.file(u"sys/class/video4linux/video3/name"_s), "USB Cam\n"));
    ASSERT_TRUE(test::writeAll(dir.file(u"dev/video3"_s), ""));
    // A plain file is no camera, but it can be opened, and only a denied or busy node blocks.
    EXPECT_TRUE(ca::readCameraAccess(where).allows());
}

// Readings handed out one after the other, and the writes counted.
struct Script {
    // Must hold at least one entry: with none, `size() - 1` wraps around and `at` throws.
    std::vector<CameraAccess> readings;
    size_t next = 0;
    int writes = 0;
    bool writeOk = false;
    // The operations keep a pointer to this object, so it has to outlive the dialog state that
    // holds them.
    ca::CameraAccessDialogState::Ops ops()
    {
        // Repeats the last reading once the list is used up: with one entry the first call uses
        // index 0, and the second takes the smaller of 1 and 0, again 0.
        return {[this] { return readings.at(std::min(next++, readings.size() - 1)); },
            [this] {
                ++writes;
                return writeOk;
            }};
    }
};

TEST(CameraAccessDialogTest, TurnOnStepsByReading)
{
    // The values follow the field order: system, apps, desktopApps, policyOff.
    const CameraAccess userOff {true, true, false, false};
    const CameraAccess systemOff {false, true, true, false};
    const CameraAccess policy {true, true, true, true};
    const CameraAccess allowed {};
    // Each row gives the reading the dialog opens with, the readings found afterwards, and what
    // must follow. A row with only the whole-PC switch off expects no write, since the user's
    // switches are already on. The policy row expects no note and no "still off" line.
    const struct {
        const char *what;
        CameraAccess first;
        std::vector<CameraAccess> next;
        bool writeOk;
        bool closes;
        int writes;
        std::optional<QString> note;
        QStringList log;
    } cases[] = {
        {"user switches off, written, then allowed", userOff, {allowed}, true, true, 1, std::nullopt,
            {u"camera access: this user's switches turned on"_s}},
        {"user switches off, not written", userOff, {userOff}, false, false, 1, ca::stillOffNote(userOff),
            {u"camera access: this user's switches could not be changed"_s,
                u"camera access: still off (system=on apps=on desktopApps=off)"_s}},
        {"only the whole-PC switch off", systemOff, {systemOff}, true, false, 0, ca::stillOffNote(systemOff),
            {u"camera access: still off (system=off apps=on desktopApps=on)"_s}},
        {"a policy appears", userOff, {policy}, false, false, 1, std::nullopt,
            {u"camera access: this user's switches could not be changed"_s}},
    };
    for (const auto &c : cases) {
        QStringList log;
        // Capture points at this round's local list, so it has to stop before the round ends and
        // the list goes away.
        test::captureLog(log);
        Script script {c.next, 0, 0, c.writeOk};
        ca::CameraAccessDialogState state(c.first, script.ops());
        EXPECT_EQ(state.note(), std::nullopt);
        // No `alive` callback is passed, which counts as the dialog still being up.
        EXPECT_EQ(test::run(state.turnOn()), c.closes) << c.what;
        // The busy mark must be cleared on success and on failure alike, as long as the dialog is
        // still up.
        EXPECT_FALSE(state.busy()) << c.what;
        EXPECT_EQ(script.writes, c.writes) << c.what;
        EXPECT_EQ(state.note(), c.note) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
        test::stopCapturingLog();
    }
}

TEST(CameraAccessDialogTest, TextsFollowTheReadingAndTheNote)
{
    const CameraAccess policy {true, true, true, true};
    // `system` stays on here, which selects the hint about the "video" group; the last check turns
    // it off to get the hint about a missing camera.
    const CameraAccess userOff {true, false, false, false};
    EXPECT_EQ(ca::laterLabel(policy), u"OK"_s);
    EXPECT_EQ(ca::laterLabel(userOff), u"Not now"_s);
    EXPECT_TRUE(ca::dialogMessage(policy).startsWith(u"This PC's settings, set by its owner or organisation"_s));
    EXPECT_NE(ca::dialogMessage(userOff), ca::dialogMessage(policy));
    // Empty operations are enough, since the offer depends only on the reading.
    EXPECT_FALSE(ca::CameraAccessDialogState(policy, {}).offersTurnOn());
    EXPECT_TRUE(ca::CameraAccessDialogState(userOff, {}).offersTurnOn());
    EXPECT_EQ(ca::primaryLabel(false), u"Turn on"_s);
    EXPECT_EQ(ca::primaryLabel(true), u"Check again"_s);
    EXPECT_TRUE(ca::stillOffNote(userOff)->contains(u"\"video\" group"_s));
    EXPECT_TRUE(
        ca::stillOffNote(CameraAccess {false, true, true, false})->startsWith(u"No camera was found on this PC"_s));
}

TEST(CameraAccessDialogTest, DialogGoneDuringTheCheckStopsThere)
{
    QStringList log;
    test::captureLog(log);
    Script script {{CameraAccess {true, false, true, false}}, 0, 0, false};
    ca::CameraAccessDialogState state(CameraAccess {true, false, true, false}, script.ops());
    // The switches are tried and the camera is read again before `alive` is asked. The call then
    // ends without a note and without the "still off" line, so only the first log line appears.
    EXPECT_FALSE(test::run(state.turnOn([] { return false; })));
    EXPECT_EQ(state.note(), std::nullopt);
    EXPECT_EQ(log, QStringList {u"camera access: this user's switches could not be changed"_s});
    test::stopCapturingLog();
}

TEST(CameraAccessCheckTest, OneDialogPerRunWhicheverCallerComesFirst)
{
    // The flag lasts for the whole process, so a dialog shown by an earlier test would otherwise
    // suppress this one.
    ca::resetShownForTest();
    const CameraAccess blocked {true, true, false, false};
    int shown = 0;
    int allowedCalls = 0;
    // Starts with the screen gone. The operations capture these locals by reference, so later
    // changes to `alive` and `answer` reach copies of `ops` too.
    bool alive = false;
    std::optional<bool> answer = true;
    ca::CheckOps ops {[&] { return blocked; }, [&] { return alive; },
        [&](CameraAccess reading) -> QCoro::Task<std::optional<bool>> {
            EXPECT_EQ(reading, blocked);
            ++shown;
            co_return answer;
        }};
    QStringList log;
    test::captureLog(log);

    // The screen gone: nothing shown, and a later caller may still show it.
    test::run(ca::maybeShowCameraAccess(ops, [&] { ++allowedCalls; }));
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(ca::shownThisRun());
    // The blocked reading is logged even though no dialog could be shown.
    EXPECT_EQ(log, QStringList {u"camera access: off on this PC (system=on apps=on desktopApps=off)"_s});

    alive = true;
    test::run(ca::maybeShowCameraAccess(ops, [&] { ++allowedCalls; }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(allowedCalls, 1);
    // The flag is set by now, so this call ends before reading the camera; both counts stay at 1.
    test::run(ca::maybeShowCameraAccess(ops, [&] { ++allowedCalls; }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(allowedCalls, 1);

    // A dismissal or "Not now" calls nothing back.
    for (const std::optional<bool> a : {std::optional<bool>(), std::optional<bool>(false)}) {
        // Without this reset the dialog would not open, and the unchanged count would say nothing
        // about the answer.
        ca::resetShownForTest();
        answer = a;
        test::run(ca::maybeShowCameraAccess(ops, [&] { ++allowedCalls; }));
        // Still 1 from the accepted dialog above: neither an empty answer nor false runs the
        // callback.
        EXPECT_EQ(allowedCalls, 1);
    }

    // An allowed camera shows nothing and leaves the flag clear.
    ca::resetShownForTest();
    // Swaps in a reading that allows the camera; the screen is still alive, so only the reading
    // keeps the dialog away.
    ops.read = [] { return CameraAccess {}; };
    test::run(ca::maybeShowCameraAccess(ops));
    EXPECT_FALSE(ca::shownThisRun());
    test::stopCapturingLog();
    // Leaves the flag clear for tests that run later in the same process.
    ca::resetShownForTest();
}

}  // namespace
}  // namespace tandrel
