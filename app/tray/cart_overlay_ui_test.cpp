// The Tray batch's toast in a window: its line, Undo for 6 s, the undo through the store that puts
// the Tray back, and the refusal when a binder changed since.
#include "app/tray/cart_overlay.h"

#include "app/market/cart/tray_test_rows.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::trayRow;

// Runs one real Tray batch on temporary stores and checks the toast that reports it. The
// constructor does the whole batch, so a test starts with the plan, the result and the take
// already filled in; say() then turns them into a toast. Tests find that toast through
// theme::currentToast(), which is shared by the process, so the destructor dismisses it before the
// members go. The numbers in the tests come from one setup: three copies in the Tray, two left in
// the binder.
struct Window {
    test::TempDir dir;
    BinderStore store {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    CartService tray {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    QWidget root;
    std::shared_ptr<RootOverlay> overlay = std::make_shared<RootOverlay>(&root);
    std::shared_ptr<Binder> a;
    std::shared_ptr<Binder> b;
    TrayPlan plan;
    BinderManyResult result;
    TrayTake take;

    Window()
    {
        root.resize(480, 640);
        root.show();
        run(store.load());
        run(tray.load());
        a = store.create(u"A"_s, u"mtg"_s);
        a->add(trayRow(u"Bolt"_s, 3));
        b = store.create(u"Trade pile"_s, u"mtg"_s);
        tray.addFromBinder(*a, {{a->entries()[0], 3}});
        // The binder drops to 2 after the Tray took 3, so the batch moves 2 and leaves 3 - 2 = 1
        // in the Tray.
        a->entries()[0]->setQty(2);
        cart::TrayRowList rows;
        for (const auto &r : tray.rows())
            rows.emplace_back(r, r->qty());
        plan = cart::planTrayMove(
            rows, {{u"mtg"_s, b}}, store, [this](const BinderEntry &r) { return tray.sourceOf(r); });
        result = run(
            cart::runTrayBatch(store, tray, plan, [this](const BinderManyResult &, const TrayTake &t) { take = t; }));
    }
    void say()
    {
        cart_overlay::sayTrayBatch(overlay, store, tray, plan, result, take,
            {[](qint64 n) { return u"Moved "_s + QString::number(n) + u" to Trade pile"_s; },
                u"they couldn't be moved"_s, u"Nothing changed"_s, u"their binder no longer holds them"_s},
            false);
    }
    ~Window() { theme::tdToastDismiss(); }
};

// Null text without a toast lets the waits below poll through a moment when none is up.
QString toastText()
{
    TdToastView *toast = theme::currentToast();
    return toast ? toast->spec().text : QString();
}

TEST(TrayBatchToast, UndoPutsTheBindersAndTheTrayBack)
{
    Window w;
    ASSERT_EQ(w.tray.count(), 1);
    w.say();
    TdToastView *toast = theme::currentToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->spec().text, u"Moved 2 to Trade pile · ×1 not done: their binder no longer holds them"_s);
    EXPECT_EQ(toast->spec().actionLabel, u"Undo"_s);
    EXPECT_EQ(toast->spec().holdMs, 6000);
    EXPECT_EQ(toast->spec().maxLines, 5);
    test::waitUntil([toast] { return toast->phase() == TdToastView::Phase::shown; }, 3000);
    test::saveScreenshot(w.root, u"tray_batch_toast"_s);

    toast->pressAction();
    // The answer is read from whichever toast is current, not from the pointer held above, which
    // may no longer be the one on screen.
    ASSERT_TRUE(test::waitUntil([] { return toastText() == u"Back as it was."_s; }));
    EXPECT_EQ(w.a->cardCount(), 2);
    EXPECT_EQ(w.b->cardCount(), 0);
    EXPECT_EQ(w.tray.count(), 3);
}

TEST(TrayBatchToast, UndoAfterTheTargetChangedLeavesEverythingAsItIs)
{
    Window w;
    w.say();
    // This makes 2 moved + 1 added = 3 cards in the target, and the refused undo must leave that 3
    // and the Tray's 1 alone.
    w.b->add(trayRow(u"Elf"_s, 1));
    ASSERT_TRUE(theme::currentToast());
    theme::currentToast()->pressAction();
    ASSERT_TRUE(test::waitUntil([] { return toastText().startsWith(u"Can't undo"_s); }));
    EXPECT_EQ(toastText(), u"Can't undo: Trade pile was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(w.tray.count(), 1);
    EXPECT_EQ(w.b->cardCount(), 3);
}

TEST(TrayBatchToast, NothingTakenShowsTheLineWithoutUndo)
{
    Window w;
    // The result still tells of a real move; just the take is emptied, so a missing Undo can come
    // from nothing else.
    w.take = TrayTake {};
    w.say();
    ASSERT_TRUE(theme::currentToast());
    EXPECT_EQ(theme::currentToast()->spec().actionLabel, std::nullopt);
    // With no overlay and empty words the call has to return; nothing is checked after it.
    cart_overlay::sayTrayBatch(nullptr, w.store, w.tray, w.plan, w.result, w.take, {}, false);
}

}  // namespace
}  // namespace tandrel
