// "How many are foil?" on a real display: the stepper stays inside the stack, "ALL" takes the whole
// stack, "Enter" answers the count and the close button answers nothing.
#include "app/scan_screen/sheets/foil_piles_widgets.h"

#include "app/shell/kit/dialogs.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tandrel {
namespace {

// The count alone can't tell a closed dialog from one still open, since both leave it empty; done
// marks that the answer has arrived.
struct Asked {
    bool done = false;
    std::optional<int> count;
};

// Starts the question and hands back its modal, or null when none shows within 10 seconds, which
// the callers assert on.
KitModal *openOn(QWidget &root, Asked &asked, int total)
{
    // The answer comes back later and is written through the reference, so the Asked object must
    // outlive the open dialog.
    QCoro::connect(askFoilCountOn(&root, u"Opt"_s, total), &root, [&asked](std::optional<int> c) {
        asked.done = true;
        asked.count = c;
    });
    if (!QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 10000))
        return nullptr;
    return KitModal::topOn(&root);
}

void waitFor(const Asked &asked)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.done; }, 10000));
}

TEST(FoilCountUiTest, StepperAndAnswers)
{
    QWidget root;
    root.resize(800, 600);
    root.show();

    Asked asked;
    KitModal *dialog = openOn(root, asked, 4);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"foil-count-name"_s)->text(), u"Opt — 4 in the stack"_s);
    auto *count = dialog->findChild<QLabel *>(u"foil-count"_s);
    EXPECT_EQ(count->text(), u"1 of 4"_s);
    auto *dec = dialog->findChild<QAbstractButton *>(u"foil-count-dec"_s);
    auto *inc = dialog->findChild<QAbstractButton *>(u"foil-count-inc"_s);
    // The count starts at 1, so the second click tries to go below 0 and must change nothing.
    dec->click();
    dec->click();
    EXPECT_EQ(count->text(), u"0 of 4"_s);
    // Six clicks from 0 overshoot the stack of 4 by two, which shows that the count stops at the
    // total.
    for (int i = 0; i < 6; ++i)
        inc->click();
    EXPECT_EQ(count->text(), u"4 of 4"_s);
    // Down to 3, so the answer differs from both the starting 1 and the full 4 and can only come
    // from the clicks.
    dec->click();
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u"/foil-count.png"_s);
    dialog->findChild<QAbstractButton *>(u"foil-count-enter"_s)->click();
    waitFor(asked);
    ASSERT_TRUE(asked.done);
    EXPECT_EQ(asked.count, 3);

    // "ALL", then closed: no answer.
    asked = {};
    dialog = openOn(root, asked, 7);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QAbstractButton *>(u"foil-count-all"_s)->click();
    EXPECT_EQ(dialog->findChild<QLabel *>(u"foil-count"_s)->text(), u"7 of 7"_s);
    // The count stands at 7 here, yet closing must drop it.
    dialog->findChild<QAbstractButton *>(u"foil-count-close"_s)->click();
    waitFor(asked);
    ASSERT_TRUE(asked.done);
    EXPECT_FALSE(asked.count);

    // An empty stack starts at 0.
    asked = {};
    dialog = openOn(root, asked, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"foil-count"_s)->text(), u"0 of 0"_s);
    // Enter on an empty stack still answers: 0 is a count, unlike the missing value after a close.
    dialog->findChild<QAbstractButton *>(u"foil-count-enter"_s)->click();
    waitFor(asked);
    EXPECT_EQ(asked.count, 0);
}

}  // namespace
}  // namespace tandrel
