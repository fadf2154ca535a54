// The "Recent filings" page on a real X server: its rows, the confirm and toast of an undo, a taken-back
// row at 55% with no button, and the explanation a tap on it opens.
#include "app/shell/window/undo_screen.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"
#include "tests/support/undo_fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderRow;
using test::undoRow;

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Skips hidden widgets, because a redraw leaves the old rows, with the same names, hidden until
// the event loop deletes them. Null when no visible widget matches.
template <typename T> T *findNamed(QWidget *in, const QString &name)
{
    for (T *w : in->findChildren<T *>(name)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// Gives each test a store with one box of six cards and a log of two filings: one into that box,
// which can be undone, and an older one into a binder the store does not have.
class UndoScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        test::captureLog(log);
        const QString data = dir.path();
        // The store and the log share one temporary folder, so nothing reaches the process-wide
        // instances.
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        undoLog = std::make_unique<UndoLog>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store->load());
        box = std::make_shared<Binder>(u"B"_s, u"Box"_s, BinderRows {binderRow(u"x"_s, 1), binderRow(u"y"_s, 5)});
        store->_setBinders({box});
        UndoRecord older;
        older.id = u"u1-1"_s;
        // No binder in the store has this id, which is what makes the filing impossible to take
        // back.
        older.b = u"gone"_s;
        older.bn = u"Old box"_s;
        older.at = QDateTime(QDate(2026, 3, 3), QTime(11, 0)).toMSecsSinceEpoch();
        older.rows = {undoRow(u"z"_s, 2, 0)};
        UndoRecord filing;
        filing.id = u"u2-2"_s;
        filing.b = u"B"_s;
        filing.bn = u"Box"_s;
        filing.at = QDateTime(QDate(2026, 3, 10), QTime(16, 5)).toMSecsSinceEpoch();
        // The rows fit the box above: x had 0 and got 1, making 1; y had 2 and got 3, making 5.
        // Undoing must therefore remove x entirely and leave y at 2.
        filing.rows = {undoRow(u"x"_s, 1, 0), undoRow(u"y"_s, 3, 2)};
        ASSERT_TRUE(test::run(undoLog->add(older)));
        ASSERT_TRUE(test::run(undoLog->add(filing)));
    }
    void TearDown() override
    {
        // The current toast is held outside the fixture, so it would otherwise still be there for
        // the next test.
        theme::tdToastDismiss();
        test::stopCapturingLog();
    }

    // Opens the page with a fixed clock, 6 PM on the day of the newer filing, so the expected
    // texts do not depend on when the test runs.
    UndoScreen &open()
    {
        screen = std::make_unique<UndoScreen>(nullptr, store.get(), undoLog.get());
        screen->setNow([] { return QDateTime(QDate(2026, 3, 10), QTime(18, 0)); });
        screen->resize(900, 640);
        screen->show();
        // The intro is drawn only once the state has loaded, so its appearance shows that the boot
        // has ended. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(
            test::waitUntil([this] { return findNamed<QLabel>(screen.get(), u"undo-intro"_s) != nullptr; }, 5000));
        return *screen;
    }
    // A missing row or label gives an empty text, so the comparison in the test fails instead of
    // crashing.
    QString subtitleOf(const QString &recordId)
    {
        QWidget *row = findNamed<QWidget>(screen.get(), u"undo-row-"_s + recordId);
        auto *label = row ? row->findChild<QLabel *>(u"undo-subtitle"_s) : nullptr;
        return label ? label->text() : QString();
    }

    // Members are destroyed in reverse order: the page goes first, then the log and the store it
    // was built on, and the folder last.
    test::TempDir dir;
    QStringList log;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<UndoLog> undoLog;
    std::shared_ptr<Binder> box;
    std::unique_ptr<UndoScreen> screen;
};

// Follows one undo from the row through the question and the toast to the redrawn row, then taps
// that row for its explanation.
TEST_F(UndoScreenTest, AFilingIsTakenBackAfterTheConfirm)
{
    UndoScreen &page = open();
    ASSERT_TRUE(page.page());
    EXPECT_EQ(page.page()->titleLabel()->text(), u"Recent filings"_s);
    EXPECT_TRUE(page.page()->backButton());
    EXPECT_EQ(subtitleOf(u"u2-2"_s), u"Filed at 4:05 PM"_s);
    EXPECT_EQ(
        subtitleOf(u"u1-1"_s), u"Old box isn't on this PC any more, so there's nothing to take these cards out of."_s);
    QWidget *gone = findNamed<QWidget>(&page, u"undo-row-u1-1"_s);
    ASSERT_TRUE(gone);
    // The dimmed row has no button at all, not a disabled one.
    EXPECT_EQ(gone->findChild<QWidget *>(u"undo-button"_s), nullptr);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(gone->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.55);
    EXPECT_TRUE(test::settled(page));
    screenshot(page, u"undo-screen"_s);

    QWidget *row = findNamed<QWidget>(&page, u"undo-row-u2-2"_s);
    ASSERT_TRUE(row);
    // Looked up inside the row, since the buttons of different rows share one name.
    auto *undo = row->findChild<QAbstractButton *>(u"undo-button"_s);
    ASSERT_TRUE(undo);
    QTest::mouseClick(undo, Qt::LeftButton);
    // The question is opened from a coroutine, so the test waits for it instead of expecting it
    // straight after the click.
    ASSERT_TRUE(test::waitUntil([&] { return KitModal::topOn(&page) != nullptr; }, 3000));
    KitModal *confirm = KitModal::topOn(&page);
    QStringList texts;
    for (QLabel *l : confirm->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(u"Undo this filing?"_s));
    // The one card is x, which had 0 copies before the filing; y had 2 and stays in the box.
    EXPECT_TRUE(texts.join(u'\n').contains(u"1 card this filing added for the first time goes away entirely"_s));
    EXPECT_TRUE(test::settled(page));
    screenshot(page, u"undo-confirm"_s);
    auto *action = confirm->findChild<QAbstractButton *>(u"confirm-action"_s);
    ASSERT_TRUE(action);
    QTest::mouseClick(action, Qt::LeftButton);

    // 1 of x and 3 of y make the 4 cards.
    ASSERT_TRUE(test::waitUntil(
        [] { return theme::currentToast() && theme::currentToast()->spec().text == u"Took 4 cards back out of Box"_s; },
        5000));
    ASSERT_TRUE(test::waitUntil([&] { return subtitleOf(u"u2-2"_s) == u"You already took this one back."_s; }, 3000));
    // 6 cards less the 4 taken back.
    EXPECT_EQ(box->cardCount(), 2);
    // Found again by name, because the redraw replaced the row clicked earlier and that pointer
    // may be dangling.
    QWidget *done = findNamed<QWidget>(&page, u"undo-row-u2-2"_s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->findChild<QWidget *>(u"undo-button"_s), nullptr);
    // Waits until the toast has finished appearing, so that the picture does not catch it halfway.
    EXPECT_TRUE(test::waitUntilQt(
        [] { return theme::currentToast() && theme::currentToast()->phase() == TdToastView::Phase::shown; }, 5000));
    EXPECT_TRUE(test::settled(page));
    screenshot(page, u"undo-after"_s);

    // A tap on it explains, with one "OK" that closes.
    QTest::mouseClick(done, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(test::waitUntil([&] { return KitModal::topOn(&page) != nullptr; }, 3000));
    KitModal *explain = KitModal::topOn(&page);
    QStringList lines;
    for (QLabel *l : explain->findChildren<QLabel *>())
        lines << l->text();
    // The explanation repeats the sentence the row already shows as its subtitle.
    EXPECT_TRUE(lines.contains(u"You already took this one back."_s));
    EXPECT_TRUE(test::settled(page));
    screenshot(page, u"undo-explain"_s);
    auto *ok = explain->findChild<QAbstractButton *>(u"undo-explain-ok"_s);
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return KitModal::topOn(&page) == nullptr; }, 3000));
}

TEST_F(UndoScreenTest, AnEmptyLogSaysWhatWillBeKept)
{
    // Replaces the log SetUp filled with one that gets no folder and holds no filings. This has to
    // come before open(), which hands the log to the page's constructor.
    undoLog = std::make_unique<UndoLog>([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    UndoScreen &page = open();
    auto *intro = findNamed<QLabel>(&page, u"undo-intro"_s);
    ASSERT_TRUE(intro);
    // The intro is drawn even without a single filing, so the page is not left blank.
    EXPECT_TRUE(intro->text().startsWith(u"Nothing here yet."_s));
    EXPECT_TRUE(intro->text().contains(u"\n\nFilings made before this update were never recorded"_s));
    screenshot(page, u"undo-empty"_s);
}

}  // namespace
}  // namespace tandrel
