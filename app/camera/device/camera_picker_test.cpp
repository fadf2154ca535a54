// Tests of the camera picker's labels, rows and missing-camera help.
#include "app/camera/device/camera_picker.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

namespace cp = camera_picker;

// Checks the picker's functions on hand-built device lists, so no real camera takes part. The
// tests go from labels to the rows built on them, and then to the help and the note. Texts are
// compared exactly, so a change of wording in the picker has to be made here too.
TEST(CameraPickerTest, RepeatedNamesAreNumberedIgnoringCase)
{
    const struct {
        std::vector<QString> names;
        QStringList labels;
    } cases[] = {
        {{}, {}},
        {{u"USB Camera"_s, u"usb camera"_s}, {u"USB Camera (1)"_s, u"usb camera (2)"_s}},
        {{u"A"_s, u"B"_s, u"a"_s, u"C"_s, u"A"_s}, {u"A (1)"_s, u"B"_s, u"a (2)"_s, u"C"_s, u"A (3)"_s}},
    };
    // The empty list must give no labels. In the third case "a" counts as the second "A", while
    // "B" and "C" between them stay unnumbered.
    for (const auto &c : cases) {
        std::vector<CameraDevice> devices;
        for (const QString &n : c.names) {
            // The size before the push gives the indexes 0, 1, 2 and so on. One path serves them
            // all, since labels depend on names alone.
            devices.push_back({int(devices.size()), n, u"/dev/v4l/by-id/x"_s});
        }
        EXPECT_EQ(cp::cameraLabels(devices), c.labels);
    }
}

TEST(CameraPickerTest, RowsCarryTagsIconsAndTheListedName)
{
    // The gaps in the indexes would expose a mix-up between a device's index and its position. The
    // two empty paths make virtual cameras, only one of them with OBS in its name.
    const std::vector<CameraDevice> devices = {
        {0, u"USB Camera"_s, u"/dev/v4l/by-id/usb-a"_s},
        {2, u"usb camera"_s, u"/dev/v4l/by-id/usb-b"_s},
        {5, u"OBS Virtual Camera"_s, u""_s},
        {7, u"Loopback"_s, u""_s},
    };
    const auto rows = cp::pickerRows(devices, 7);
    // One automatic row and four cameras; the test stops here on a mismatch, because the lines
    // below index into rows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, u"Automatic"_s);
    EXPECT_EQ(rows[0].pick, CameraPick {});
    EXPECT_EQ(rows[0].icon, cp::RowIcon::automatic);

    const struct {
        QString label;
        QString tags;
        cp::RowIcon icon;
    } expected[] = {
        {u"USB Camera (1)"_s, u""_s, cp::RowIcon::camera},
        {u"usb camera (2)"_s, u""_s, cp::RowIcon::camera},
        {u"OBS Virtual Camera"_s, u"Virtual camera - Start the virtual camera in OBS first"_s,
            cp::RowIcon::virtualCamera},
        {u"Loopback"_s, u"In use - Virtual camera"_s, cp::RowIcon::virtualCamera},
    };
    // Row 0 is the automatic one, so device i is found at row i + 1.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rows[i + 1].label, expected[i].label);
        EXPECT_EQ(rows[i + 1].tags, expected[i].tags) << expected[i].label.toStdString();
        EXPECT_EQ(rows[i + 1].icon, expected[i].icon);
        EXPECT_EQ(rows[i + 1].pick.pref, CameraPref::of(devices[i]));
    }
    // The second of two same-named cameras answers its own name, path and index, without the number.
    EXPECT_EQ(rows[2].pick.pref->name, u"usb camera"_s);
    EXPECT_EQ(rows[2].pick.pref->index, 2);
    // With nothing in use, the last row loses the first tag and its separator too.
    EXPECT_EQ(cp::pickerRows(devices, std::nullopt)[4].tags, u"Virtual camera"_s);
}

TEST(CameraPickerTest, HelpFollowsTheMissingCameras)
{
    const cp::MissingHelp none = cp::missingHelp({});
    EXPECT_EQ(none.heading, u"Don't see your camera?"_s);
    EXPECT_TRUE(none.line.isEmpty());
    EXPECT_TRUE(none.generalButton);
    EXPECT_EQ(none.steps.size(), 3);

    const cp::MissingHelp one = cp::missingHelp({u"HD Webcam"_s});
    EXPECT_EQ(one.heading, u"This PC has cameras this list is missing"_s);
    EXPECT_EQ(one.line, u"This PC can see this camera, but Tandrel cannot use it yet:"_s);
    EXPECT_FALSE(one.generalButton);

    const cp::MissingHelp two = cp::missingHelp({u"A"_s, u"B"_s});
    EXPECT_EQ(two.line, u"This PC can see these cameras, but Tandrel cannot use them yet:"_s);
    EXPECT_EQ(two.missing, (QStringList {u"A"_s, u"B"_s}));
    // Thirty characters are enough to tell which of the two notes was chosen.
    EXPECT_EQ(cp::doorNote(true).left(30), u"TANDREL_CAMERA is set, so it c"_s);
}

}  // namespace
}  // namespace tandrel
