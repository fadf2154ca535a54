// The camera picker sheet over a window: its rows and tags, the missing-camera help, and its answers.
#include "app/platform/core/completion.h"
#include "app/scan_screen/controls/camera_panel.h"

#include "app/shell/kit/dialogs.h"
#include "tests/support/layout_wait.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

void shoot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

QStringList labelTexts(QWidget &w)
{
    QStringList out;
    for (const QLabel *l : w.findChildren<QLabel *>())
        out << l->text();
    return out;
}

QString labelText(QWidget &w, const QString &key)
{
    const QLabel *l = w.findChild<QLabel *>(key);
    // The marker keeps a missing label apart from one with an empty text.
    return l ? l->text() : u"<none>"_s;
}

// Runs the picker over a bare window with scripted operations. A test fills devices and
// systemNames, calls open(), then waitListed() to release the listing, clicks, and reads opened or
// answer.
struct PickerFixture : ::testing::Test {
    QWidget root;
    std::vector<CameraDevice> devices;
    QStringList systemNames;
    // One entry per request to open a camera's settings, in order; an empty entry is the general
    // list, a filled one names a camera.
    std::vector<std::optional<QString>> opened;
    // Two levels: the outer one is empty until the picker has answered, and the inner one is empty
    // when it was dismissed without a pick.
    std::optional<std::optional<CameraPick>> answer;
    // The cameras are listed once the test lets them be: until then the sheet shows its waiting line.
    Completion<bool> listing;

    void SetUp() override
    {
        root.resize(700, 820);
        root.show();
    }
    // The coroutines reach the fixture through their closures, even after a suspension, so the
    // returned ops must stay alive until the listing has completed.
    CameraPickerOps ops()
    {
        return {[this]() -> QCoro::Task<std::vector<CameraDevice>> {
                    // The copy shares its outcome with the member, so resolving `listing` in
                    // waitListed() wakes this await.
                    Completion<bool> listed = listing;
                    co_await listed;
                    // Read only after the wait, so devices may be changed until the listing is
                    // released.
                    co_return std::vector<CameraDevice>(devices);
                },
            [this]() -> QCoro::Task<QStringList> { co_return QStringList(systemNames); },
            [this](std::optional<QString> name) -> QCoro::Task<bool> {
                opened.push_back(name);
                co_return true;
            }};
    }
    // Starts the picker without blocking and stores its result in answer whenever it ends. Returns
    // null when no sheet appears within 10 seconds, so callers assert on it before use.
    KitModal *open(std::optional<int> inUse, bool doorSet)
    {
        QCoro::connect(showDesktopCameraPicker(&root, inUse, doorSet, ops()), &root,
            [this](std::optional<CameraPick> pick) { answer = pick; });
        if (!QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 10000))
            return nullptr;
        return KitModal::topOn(&root);
    }
    // The row for the automatic choice is absent while the sheet waits, so its appearance shows
    // that the listed content has replaced the waiting line. The layout wait follows, since new
    // rows have no final geometry yet.
    void waitListed(KitModal *sheet)
    {
        listing.resolve(true);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return sheet->findChild<QWidget *>(u"camera-pick-automatic"_s) != nullptr; }, 10000));
        EXPECT_TRUE(test::waitUntilLaidOut(*sheet));
    }
    void waitAnswer()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    }
};

TEST_F(PickerFixture, NoCameraShowsAutomaticAndTheGeneralHelp)
{
    KitModal *sheet = open(std::nullopt, false);
    ASSERT_NE(sheet, nullptr);
    // Must be checked before waitListed(), which ends the waiting state.
    EXPECT_TRUE(labelTexts(*sheet).contains(u"Looking for cameras..."_s));
    waitListed(sheet);
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains(u"Automatic"_s));
    EXPECT_TRUE(texts.contains(u"No camera is connected. Plug one in, then open this again."_s));
    EXPECT_TRUE(texts.contains(u"Pick the camera the scanner uses. Your choice is remembered by name."_s));
    EXPECT_EQ(labelText(*sheet, u"camera-missing-heading"_s), u"Don't see your camera?"_s);
    auto *general = sheet->findChild<QAbstractButton *>(u"camera-open-windows-list"_s);
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    shoot(root, u"camera-picker-empty"_s);
    general->click();
    // The click may start the operation on a later turn of the event loop, hence the wait before
    // counting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::nullopt);
    EXPECT_FALSE(answer) << "the picker stays open";

    sheet->findChild<QAbstractButton *>(u"camera-pick-automatic"_s)->click();
    waitAnswer();
    // Both levels are tested before the double dereference below.
    ASSERT_TRUE(answer && *answer);
    // The automatic row answers a default pick, which is different from the empty answer of a
    // dismissed sheet.
    EXPECT_EQ(**answer, CameraPick {});
}

TEST_F(PickerFixture, RowsTagTheCamerasAndAPickAnswersItsOwnName)
{
    // The first two names differ only in case, so they get the numbers (1) and (2) while keeping
    // their own spelling. The device indexes 0, 2 and 5 have gaps, to tell them apart from the row
    // positions 0, 1 and 2.
    devices = {{0, u"USB Camera"_s, u"/dev/v4l/by-id/a"_s}, {2, u"usb camera"_s, u"/dev/v4l/by-id/b"_s},
        {5, u"OBS Virtual Camera"_s, u""_s}};
    // The first name matches a listed camera once case and outer spaces are ignored. The webcam is
    // in no listed device and comes in two spellings; the button looked for below carries the
    // first.
    systemNames = {u" usb camera "_s, u"HD Webcam"_s, u"hd webcam"_s, u"OBS Virtual Camera"_s};
    KitModal *sheet = open(5, true);
    ASSERT_NE(sheet, nullptr);
    waitListed(sheet);
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains(u"USB Camera (1)"_s));
    EXPECT_TRUE(texts.contains(u"usb camera (2)"_s));
    // open() was given device index 5, which is the third device, so the tag belongs to row 2.
    EXPECT_EQ(labelText(*sheet, u"camera-pick-2-tags"_s),
        u"In use - Virtual camera - Start the virtual camera in OBS first"_s);
    EXPECT_EQ(labelText(*sheet, u"camera-pick-2-icon"_s), u"video_settings"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"camera-pick-0-tags"_s), nullptr);
    EXPECT_TRUE(texts.contains(camera_picker::doorNote(true)));
    EXPECT_EQ(labelText(*sheet, u"camera-missing-heading"_s), u"This PC has cameras this list is missing"_s);
    EXPECT_TRUE(texts.contains(u"This PC can see this camera, but Tandrel cannot use it yet:"_s));
    // With a missing camera known by name, its own button takes the place of the general one.
    EXPECT_EQ(sheet->findChild<QAbstractButton *>(u"camera-open-windows-list"_s), nullptr);
    auto *missing = sheet->findChild<QAbstractButton *>(u"camera-missing-HD Webcam"_s);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    shoot(root, u"camera-picker-missing"_s);
    missing->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], u"HD Webcam"_s);

    sheet->findChild<QAbstractButton *>(u"camera-pick-1"_s)->click();
    waitAnswer();
    ASSERT_TRUE(answer && *answer && (*answer)->pref);
    // Row 1 is the device with index 2. Its near namesake in row 0 has another path, so the answer
    // must come from the clicked row and not from the first similar name.
    EXPECT_EQ(*(*answer)->pref, CameraPref::of(devices[1]));
}

TEST_F(PickerFixture, DismissingAnswersNothing)
{
    KitModal *sheet = open(std::nullopt, false);
    ASSERT_NE(sheet, nullptr);
    // The listing is never released here: closing the sheet has to produce an answer even while
    // the cameras are still being looked up.
    sheet->finish(std::nullopt);
    waitAnswer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace tandrel
