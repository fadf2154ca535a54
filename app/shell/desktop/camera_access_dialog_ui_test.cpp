// The camera access dialog over a window: its buttons by reading, and a check that allows the camera.
#include "app/shell/desktop/camera_access_dialog.h"

#include "app/shell/kit/dialogs.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

namespace ca = camera_access;

void shoot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

struct AccessFixture : ::testing::Test {
    QWidget root;
    // Two levels: the outer one is empty until the dialog has answered, the inner one is empty
    // when it was dismissed.
    std::optional<std::optional<bool>> answer;
    // What the checks will read, in order. The last entry is not removed and so repeats. The list
    // must not be empty once a check runs, because front() needs an element.
    std::vector<CameraAccess> readings;
    int writes = 0;

    void SetUp() override
    {
        root.resize(700, 600);
        root.show();
    }
    KitModal *open(CameraAccess first)
    {
        ca::CameraAccessDialogState::Ops ops {[this] {
                                                  const CameraAccess r = readings.front();
                                                  if (readings.size() > 1)
                                                      readings.erase(readings.begin());
                                                  return r;
                                              },
            [this] {
                // Nothing real is changed; the count shows how often the dialog asked for it.
                ++writes;
                return false;
            }};
        // The call returns at once and the answer arrives later through the callback, so the test
        // can click in between.
        QCoro::connect(
            ca::showCameraAccessDialog(&root, first, ops), &root, [this](std::optional<bool> a) { answer = a; });
        // Ends on the modal or on an early answer. In the second case the pointer returned may be
        // null, which the tests assert against.
        EXPECT_TRUE(test::waitUntilQt([&] { return answer.has_value() || KitModal::topOn(&root) != nullptr; }, 5000));
        return KitModal::topOn(&root);
    }
    QAbstractButton *button(KitModal *m, const QString &key) { return m->findChild<QAbstractButton *>(key); }
};

TEST_F(AccessFixture, PolicyOffersOnlyOk)
{
    // The readings stay empty here: the opening reading is passed in directly, and with no "on"
    // button shown no check runs.
    KitModal *modal = open(CameraAccess {true, true, true, true});
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->objectName(), u"camera-access"_s);
    EXPECT_EQ(button(modal, u"camera-access-later"_s)->text(), u"OK"_s);
    EXPECT_FALSE(button(modal, u"camera-access-on"_s)->isVisibleTo(modal));
    shoot(root, u"camera-access-policy"_s);
    button(modal, u"camera-access-later"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    // "OK" is the same button as "Not now" under another label, so it also answers false.
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(writes, 0);
}

TEST_F(AccessFixture, CheckAgainUntilTheCameraIsFree)
{
    const CameraAccess busy {true, false, false, false};
    // The dialog opens on the busy reading. The first click then takes the busy entry and leaves
    // the default one, which the second click reads as allowed.
    readings = {busy, CameraAccess {}};
    KitModal *modal = open(busy);
    ASSERT_NE(modal, nullptr);
    QAbstractButton *on = button(modal, u"camera-access-on"_s);
    EXPECT_EQ(on->text(), u"Turn on"_s);
    EXPECT_EQ(button(modal, u"camera-access-later"_s)->text(), u"Not now"_s);
    on->click();
    // Also stops waiting on an unexpected answer, so the assert below fails at once and not after
    // the full time limit.
    EXPECT_TRUE(test::waitUntilQt([&] { return answer.has_value() || on->text() == u"Check again"_s; }, 5000));
    // Has to come before the button is used again, since an answer means the dialog has finished.
    ASSERT_FALSE(answer);
    EXPECT_EQ(on->text(), u"Check again"_s);
    auto *note = modal->findChild<QLabel *>(u"camera-access-note"_s);
    EXPECT_EQ(note->text(), *ca::stillOffNote(busy));
    EXPECT_TRUE(note->isVisibleTo(modal));
    shoot(root, u"camera-access-check-again"_s);
    on->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, true);
    // One call for each click, including the one whose check succeeded.
    EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace tandrel
