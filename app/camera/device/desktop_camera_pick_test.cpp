// Tests of the camera list, the camera labels and the camera preference files.
#include "app/camera/device/desktop_camera_pick.h"

#include "tests/support/test_support.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace desktop_camera_pick;

// Checks the camera list, labels and preferences, with a scripted channel in place of the system's
// and real files in a temporary folder. CannedChannel answers each call with its current reply and
// notes the method asked for, so a test changes the reply to play the next answer. Listings go
// into a process-wide list that outlives a test, so tests that check labels make a listing of
// their own first.
class CannedChannel final : public CamerasChannel {
public:
    QCoro::Task<ChannelReply> invoke(QString method) override
    {
        methods.append(method);
        co_return reply;
    }
    ChannelReply reply;
    QStringList methods;
};

// An argument left at its default is an invalid QVariant, and its key is left out of the map; that
// differs from a key with blank text.
QVariantMap entry(QVariant index, QVariant name = {}, QVariant path = {})
{
    QVariantMap m {{u"index"_s, index}};
    if (name.isValid()) {
        m.insert(u"name"_s, name);
    }
    if (path.isValid()) {
        m.insert(u"path"_s, path);
    }
    return m;
}

TEST(ListCamerasTest, ReadsEntriesAndReplacesKnownCameras)
{
    CannedChannel channel;
    // Five entries, of which three survive: the plain text is no map and "3" is text, not an
    // integer. The blank name at index 2 and the missing one at index 4 become "Camera 3" and
    // "Camera 5".
    channel.reply = {true,
        QVariantList {entry(0, u"  Desk Cam "_s, u"/dev/v4l/by-id/usb-desk"_s), entry(2, u"   "_s),
            QVariant(u"not a map"_s), entry(u"3"_s, u"Text index"_s), entry(4)},
        {}};
    const std::vector<CameraDevice> devices = test::run(listCameras(&channel));
    EXPECT_EQ(channel.methods, QStringList {u"list"_s});
    const std::vector<CameraDevice> expected {
        {0, u"Desk Cam"_s, u"/dev/v4l/by-id/usb-desk"_s}, {2, u"Camera 3"_s, {}}, {4, u"Camera 5"_s, {}}};
    EXPECT_EQ(devices, expected);
    EXPECT_EQ(knownCameras(), expected);
    EXPECT_EQ(cameraLabelFor(0), u"Desk Cam"_s);
    // Index 1 is not in the listing, so the label is made from the number.
    EXPECT_EQ(cameraLabelFor(1), u"Camera 2"_s);

    // Failures give an empty list and keep the last listing.
    const ChannelReply failures[] = {
        {false, {}, u"no such channel"_s},
        {true, QVariantList {entry(0, 5)}, {}},
        {true, QVariantList {entry(0, u"x"_s, 7)}, {}},
    };
    // The replies are a refused call, a name that is a number and a path that is a number. The
    // last two hold just one bad field each, yet the whole reply fails.
    for (const ChannelReply &reply : failures) {
        channel.reply = reply;
        EXPECT_TRUE(test::run(listCameras(&channel)).empty());
        EXPECT_EQ(knownCameras(), expected);
    }
    channel.reply = {true, QVariant(), {}};  // null: no cameras
    EXPECT_TRUE(test::run(listCameras(&channel)).empty());
    // Unlike the failures above, this reply is a success and replaces the stored list with an
    // empty one.
    EXPECT_TRUE(knownCameras().empty());
}

TEST(ListCamerasTest, LabelIsCutWithAnEllipsis)
{
    CannedChannel channel;
    const QString name = u"Integrated Webcam Model X2 Pro"_s;  // 30 characters
    ASSERT_EQ(name.size(), 30);
    channel.reply = {true, QVariantList {entry(7, name), entry(8, u"Camera with a blank here"_s)}, {}};
    test::run(listCameras(&channel));
    // The limit counts the ellipsis: 21 characters of the name and then the mark make 22.
    EXPECT_EQ(cameraLabelFor(7, 22), u"Integrated Webcam Mod…"_s);
    EXPECT_EQ(cameraLabelFor(7), name);
    EXPECT_EQ(cameraLabelFor(8, 13), u"Camera with…"_s);  // the blank before the cut goes
    // A name exactly as long as the limit is not cut.
    EXPECT_EQ(cameraLabelFor(7, 30), name);
}

TEST(IntegerLiteralTest, Forms)
{
    // Blanks around the number are ignored, but a blank inside it, a fraction, or 0x without hex
    // digits makes the whole text invalid.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {u" 2 "_s, 2},
        {u"0x1"_s, 1},
        {u"-0x10"_s, -16},
        {u"+7"_s, 7},
        {u"-3"_s, -3},
        {u"abc"_s, std::nullopt},
        {u"0xZZ"_s, std::nullopt},
        {u"1.5"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"2 3"_s, std::nullopt},
    };
    for (const auto &[text, value] : cases) {
        EXPECT_EQ(parseIntegerLiteral(text), value) << text.toStdString();
    }
}

TEST(CameraPrefTest, EncodeAndDecode)
{
    const CameraPref full {u"Desk \"Cam\""_s, u"/dev/v4l/by-id/x"_s, 2};
    // The exact text is compared, so the key order, the missing blanks and the escaped quotes are
    // all part of the file format.
    EXPECT_EQ(full.encode(), uR"({"name":"Desk \"Cam\"","path":"/dev/v4l/by-id/x","index":2})"_s);
    EXPECT_EQ(CameraPref::decode(full.encode()), full);
    // An absent name or index is written as null, but an empty path stays an empty string.
    EXPECT_EQ((CameraPref {std::nullopt, {}, std::nullopt}).encode(), uR"({"name":null,"path":"","index":null})"_s);

    // A bare -1 makes the whole text invalid, while an index of -2 inside an object loses only the
    // index and keeps the name. Valid JSON that is no object, such as [1,2], is refused.
    const std::pair<QString, std::optional<CameraPref>> cases[] = {
        {u" 3\n"_s, CameraPref {std::nullopt, {}, 3}},
        {u"-1"_s, std::nullopt},
        {uR"({"name":"A","index":-2})"_s, CameraPref {u"A"_s, {}, std::nullopt}},
        {uR"({"name":5,"path":null,"index":1.5})"_s, CameraPref {std::nullopt, {}, std::nullopt}},
        {u"[1,2]"_s, std::nullopt},
        {u"garbage"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &[text, pref] : cases) {
        EXPECT_EQ(CameraPref::decode(text), pref) << text.toStdString();
    }
}

TEST(CameraPrefTest, FilesRoundTripAndGarbageIsIgnored)
{
    test::TempDir dir;
    // This folder does not exist yet: the first reads find no files, and the first write has to
    // create the folders.
    const QString data = dir.file(u"data"_s);
    EXPECT_EQ(test::run(readCameraPref(data)), std::nullopt);
    EXPECT_EQ(test::run(readRotationPref(data)), std::nullopt);
    EXPECT_EQ(test::run(readMirrorPref(data)), std::nullopt);

    const CameraPref pref {u"Desk"_s, {}, 1};
    test::run(writeCameraPref(data, pref));
    EXPECT_EQ(cameraPrefFile(data), data + u"/carddata/cam_device.txt"_s);
    EXPECT_EQ(test::run(readCameraPref(data)), pref);
    test::run(writeCameraPref(data, std::nullopt));
    EXPECT_FALSE(QFile::exists(cameraPrefFile(data)));

    // 93 snaps to the nearest multiple of 5, and the file already holds the snapped 95.
    test::run(writeRotationPref(data, 93));
    EXPECT_EQ(test::readAll(data + u"/carddata/cam_rotation.txt"_s), "95");
    EXPECT_EQ(test::run(readRotationPref(data)), 95);
    test::run(writeMirrorPref(data, true));
    EXPECT_EQ(test::readAll(data + u"/carddata/cam_mirror.txt"_s), "1");
    EXPECT_EQ(test::run(readMirrorPref(data)), true);
    test::run(writeMirrorPref(data, false));
    EXPECT_EQ(test::run(readMirrorPref(data)), false);

    // Written past writeRotationPref, so that the reader itself has to cope with the blanks, the
    // newline and the negative angle.
    ASSERT_TRUE(test::writeAll(data + u"/carddata/cam_rotation.txt"_s, " -90\n"));
    EXPECT_EQ(test::run(readRotationPref(data)), 270);
    ASSERT_TRUE(test::writeAll(data + u"/carddata/cam_rotation.txt"_s, "ninety"));
    EXPECT_EQ(test::run(readRotationPref(data)), std::nullopt);
    ASSERT_TRUE(test::writeAll(data + u"/carddata/cam_mirror.txt"_s, "yes"));
    EXPECT_EQ(test::run(readMirrorPref(data)), std::nullopt);
    ASSERT_TRUE(test::writeAll(cameraPrefFile(data), "{broken"));
    EXPECT_EQ(test::run(readCameraPref(data)), std::nullopt);
}

TEST(ResolveCameraIndexTest, Rules)
{
    // The first two names differ only in case and so count as the same; their paths tell them
    // apart. The third camera has no path.
    const std::vector<CameraDevice> twins {
        {0, u"USB Cam"_s, u"/dev/v4l/by-id/a"_s}, {2, u"usb cam"_s, u"/dev/v4l/by-id/b"_s}, {4, u"Other"_s, {}}};
    struct Case {
        const char *what;
        std::optional<CameraPref> pref;
        std::vector<CameraDevice> devices;
        std::optional<int> index;
    };
    // Where the path does not match, a stored 2 picks the second twin, while 9 is not listed and
    // falls back to the first, 0. In the last case index 0 is listed, but a stored name that no
    // camera has still gives none.
    const Case cases[] = {
        {"no pref", std::nullopt, twins, std::nullopt},
        {"empty list keeps the stored index", CameraPref {u"USB Cam"_s, {}, 6}, {}, 6},
        {"empty list, no index", CameraPref {u"USB Cam"_s, {}, std::nullopt}, {}, std::nullopt},
        {"path wins, ignoring case", CameraPref {u"USB Cam"_s, u"/DEV/v4l/by-id/B"_s, 0}, twins, 2},
        {"unmatched path, stored index wins", CameraPref {u"USB Cam"_s, u"/dev/v4l/by-id/z"_s, 2}, twins, 2},
        {"unmatched path, first of the name", CameraPref {u"USB Cam"_s, u"/dev/v4l/by-id/z"_s, 9}, twins, 0},
        {"old form, listed index", CameraPref {std::nullopt, {}, 4}, twins, 4},
        {"old form, unlisted index", CameraPref {std::nullopt, {}, 3}, twins, std::nullopt},
        {"name missing from the list", CameraPref {u"Gone"_s, {}, 0}, twins, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resolveCameraIndex(c.pref, c.devices), c.index) << c.what;
    }
}

TEST(CameraDoorTest, SetOnlyByAnInteger)
{
    // The optional separates a variable that is not set from one set to empty text; both count as
    // no choice.
    const std::pair<std::optional<QString>, bool> cases[]
        = {{std::nullopt, false}, {u" 2 "_s, true}, {u"0x1"_s, true}, {u"cam"_s, false}, {u""_s, false}};
    for (const auto &[value, set] : cases) {
        // Starts empty, so a TANDREL_CAMERA set on the machine running the tests has no effect.
        QProcessEnvironment env;
        if (value) {
            env.insert(u"TANDREL_CAMERA"_s, *value);
        }
        EXPECT_EQ(cameraDoorSet(env), set);
    }
}

}  // namespace
}  // namespace tandrel
