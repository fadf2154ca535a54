// Tests of the camera settings opener: the settings address, the missing cameras, and starting and
// closing the settings tool (a stand-in script on PATH that records its arguments and its pid).
#include "app/camera/device/camera_settings_opener.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

namespace cso = camera_settings_opener;

// Checks the address and name-list helpers with tables, then runs the opener against a made-up
// system in a temporary folder: video4linux name files, a process list and a PATH holding one
// folder. A shell script placed there plays the settings tool; it writes its arguments, then its
// pid. Tests wait for the pid before they read the arguments, and look the same pid up in the real
// /proc to see whether the tool still runs. Tear-down kills a tool that a test left open.
TEST(CameraSettingsUriTest, BuildsThePageAddressFromTheInstanceId)
{
    const struct {
        QString id;
        QString uri;
    } cases[] = {
        {u""_s, u"ms-settings:camera"_s},
        {u"   "_s, u"ms-settings:camera"_s},
        {u" USB\\VID_046D&PID_085C\\6&2A "_s,
            u"ms-settings:camera?cameraId=%5C%5C%3F%5CUSB%23VID_046D%26PID_085C%236%262A%23%7Be5323777-f976-4f5b-9b55-"
            "b94699c46e44%7D%5CGLOBAL"_s},
        {u"A(1)!~*'.é"_s,
            u"ms-settings:camera?cameraId=%5C%5C%3F%5CA(1)!~*'.%C3%A9%23%7Be5323777-f976-4f5b-9b55-b94699c46e44%7D%5CGLOBAL"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cso::cameraSettingsUri(c.id), c.uri) << c.id.toStdString();
    }
}

TEST(MissingCamerasTest, KeepsTheSystemNamesTheListLacksOnce)
{
    // Names are compared trimmed and without regard to case, so "HD Webcam" and " hd webcam" count
    // once and the first spelling is kept. Blank names drop out, and the system's order stays: B
    // before A.
    const struct {
        QStringList system;
        QStringList listed;
        QStringList missing;
    } cases[] = {
        {{}, {u"USB Cam"_s}, {}},
        {{u"USB Cam"_s}, {}, {u"USB Cam"_s}},
        {{u" usb cam "_s, u"USB CAM"_s}, {u"USB Cam"_s}, {}},
        {{u"HD Webcam"_s, u" hd webcam"_s, u"Other"_s, u""_s, u"  "_s}, {u"USB Cam "_s}, {u"HD Webcam"_s, u"Other"_s}},
        {{u"B"_s, u"A"_s}, {u"C"_s}, {u"B"_s, u"A"_s}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cso::missingCameras(c.system, c.listed), c.missing) << c.system.join(u'|').toStdString();
    }
}

// A system with video nodes, a process list and a folder for the stand-in tool.
class OpenerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bin()));
        ASSERT_TRUE(QDir().mkpath(dir.file(u"proc"_s)));
        ASSERT_TRUE(QDir().mkpath(dir.file(u"dev"_s)));
        addNode(2, u"USB Cam"_s);
        // If this name ever reached a shell, the command inside it would create a file called
        // pwned, which one of the tests looks for.
        addNode(4, u"Cam \"$(touch pwned)\"; rm -rf x"_s);
        where.env = QProcessEnvironment();
        where.env.insert(u"PATH"_s, bin());
        where.env.insert(u"OUT"_s, dir.file(u"args"_s));
        where.sysRoot = dir.file(u"sys"_s);
        where.devRoot = dir.file(u"dev"_s);
        where.procRoot = dir.file(u"proc"_s);
        where.closeAfter = 150ms;
        test::captureLog(log);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        // A tool a test left open is ours to end (the file is gone once a test saw it end).
        endTool();
    }
    void endTool()
    {
        const int pid = test::readAll(dir.file(u"args.pid"_s)).trimmed().toInt();
        // toInt gives 0 for an empty or unreadable pid, and kill with 0 would signal the whole
        // process group of the test run.
        if (pid > 1)
            ::kill(pid, SIGKILL);
        // With the file gone, a second call finds no pid to kill and toolArgs waits for the next
        // tool's own pid.
        QFile::remove(dir.file(u"args.pid"_s));
    }

    QString bin() const { return dir.file(u"bin"_s); }
    void addNode(int index, const QString &name)
    {
        const QString folder = dir.file(u"sys/class/video4linux/video"_s + QString::number(index));
        // A failed ASSERT_TRUE returns from this helper only; the caller carries on.
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::writeAll(folder + u"/name"_s, name.toUtf8() + '\n'));
    }
    void installTool(const QString &name)
    {
        const QString path = bin() + u"/"_s + name;
        // The pid is written last, so a finished pid file means the arguments are complete too.
        // exec keeps the process id, so the recorded pid is that of the sleep itself, and killing
        // it leaves no child behind.
        ASSERT_TRUE(
            test::writeAll(path, "#!/bin/sh\necho \"$@\" > \"$OUT\"\necho $$ > \"$OUT.pid\"\nexec /bin/sleep 30\n"));
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The stand-in's arguments once it has written them.
    QString toolArgs()
    {
        // Waiting for the newline, not just for the file, keeps a half-written pid from passing as
        // complete.
        test::waitUntil([this] { return test::readAll(dir.file(u"args.pid"_s)).endsWith('\n'); }, 5000);
        return QString::fromUtf8(test::readAll(dir.file(u"args"_s))).trimmed();
    }
    bool toolAlive()
    {
        const QByteArray pid = test::readAll(dir.file(u"args.pid"_s)).trimmed();
        // This is the real /proc, not where.procRoot. Without the empty check a missing pid would
        // test "/proc/" itself, which exists, and the tool would look alive.
        return !pid.isEmpty() && QFileInfo::exists(u"/proc/"_s + QString::fromLatin1(pid));
    }

    test::TempDir dir;
    cso::OpenerEnv where;
    QStringList log;
};

TEST_F(OpenerFixture, ListedCameraOpensOnItsNodeAndClosesAfterTheWait)
{
    installTool(u"qv4l2"_s);
    EXPECT_TRUE(test::run(cso::openCameraSettingsFor(u"usb cam"_s, true, where)));
    // The argument names the real /dev although devRoot points into the temporary folder.
    EXPECT_EQ(toolArgs(), u"-d /dev/video2"_s);
    EXPECT_TRUE(log.contains(u"camera settings: opened for usb cam"_s)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(test::waitUntil([this] { return !toolAlive(); }, 5000));
    // The text says 5 s even though the fixture waits 150 ms: the wording does not follow
    // closeAfter.
    EXPECT_TRUE(log.contains(u"camera settings: closed after 5 s"_s));
    // The system may give an ended tool's pid to another process, so tear-down must not find it
    // here.
    if (!toolAlive())
        QFile::remove(dir.file(u"args.pid"_s));
}

TEST_F(OpenerFixture, NameWithShellSymbolsIsMatchedAsTextAndNeverPassedOn)
{
    installTool(u"guvcview"_s);
    EXPECT_TRUE(test::run(cso::openCameraSettingsFor(u"Cam \"$(touch pwned)\"; rm -rf x"_s, false, where)));
    EXPECT_EQ(toolArgs(), u"-d /dev/video4"_s);
    EXPECT_FALSE(QFileInfo::exists(u"pwned"_s));
    EXPECT_FALSE(QFileInfo::exists(bin() + u"/pwned"_s));
}

TEST_F(OpenerFixture, UnlistedOrNoNameOpensTheToolOnItsDefaultCamera)
{
    installTool(u"qv4l2"_s);
    // A name that no node has, no name, and a blank name all end the same way: no arguments and
    // the log line for the list.
    const std::optional<QString> names[] = {u"Camera 3"_s, std::nullopt, u"  "_s};
    for (const auto &name : names) {
        QFile::remove(dir.file(u"args.pid"_s));
        log.clear();
        EXPECT_TRUE(test::run(cso::openCameraSettingsFor(name, false, where)));
        EXPECT_EQ(toolArgs(), QString());
        EXPECT_EQ(log, QStringList {u"camera settings: opened for the Cameras list"_s});
        // Each round needs its own tool and pid file, so this one ends before the next starts.
        endTool();
    }
}

TEST_F(OpenerFixture, ToolAlreadyRunningIsLeftOpen)
{
    installTool(u"qv4l2"_s);
    // A numbered folder with a comm file is how a running process looks under /proc; here it makes
    // qv4l2 seem to be open already.
    ASSERT_TRUE(QDir().mkpath(where.procRoot + u"/4242"_s));
    ASSERT_TRUE(test::writeAll(where.procRoot + u"/4242/comm"_s, "qv4l2\n"));
    EXPECT_TRUE(test::run(cso::openCameraSettingsFor(u"USB Cam"_s, true, where)));
    // The tool is started on the node even though one seems to be running; only the later close is
    // left out.
    EXPECT_EQ(toolArgs(), u"-d /dev/video2"_s);
    EXPECT_TRUE(log.contains(u"camera settings: opened for USB Cam (Settings was already open; left open)"_s))
        << log.join(u'\n').toStdString();
    // The close would come from a real timer of closeAfter (150 ms), which the opener takes no fake of: a
    // time well past it.
    test::waitUntil([] { return false; }, 400);
    EXPECT_TRUE(toolAlive());
    EXPECT_FALSE(log.contains(u"camera settings: closed after 5 s"_s));
}

TEST_F(OpenerFixture, NoToolInstalledAnswersFalse)
{
    // The PATH folder exists but holds no tool, so the answer is false with exactly one log line.
    EXPECT_FALSE(test::run(cso::openCameraSettingsFor(u"USB Cam"_s, true, where)));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"camera settings: failed: "_s)) << log[0].toStdString();
}

TEST_F(OpenerFixture, SystemNamesComeFromEveryNode)
{
    // The names come in node order, 2 then 4, without the newline that ends each name file.
    EXPECT_EQ(
        test::run(cso::windowsCameraNames(where)), (QStringList {u"USB Cam"_s, u"Cam \"$(touch pwned)\"; rm -rf x"_s}));
}

}  // namespace
}  // namespace tandrel
