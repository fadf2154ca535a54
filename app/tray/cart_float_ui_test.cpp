// The floating Tray in a window: when the chip shows, where chip and panel sit, the tiles of a binder
// row and a two-finish new copy, the quantity buttons, and Empty with its Undo.
#include "app/tray/cart_float.h"

#include "app/market/cart/tray_test_rows.h"
#include "app/share/trade_scan.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::trayRow;

// Members are built in this order: dir comes first because both folder lambdas read its path, and
// tray comes before trade, which is built on it. Destruction runs the other way, so root goes
// before the services whose references the float was given.
struct FloatWindow {
    test::TempDir dir;
    BinderStore store {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    CartService tray {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    TradeScan trade {tray};
    QWidget root;
    CartFloat *view = nullptr;

    // The overlay's state is reached through static calls and shared between tests, so it is reset
    // first. Both loads finish before the float is made.
    FloatWindow()
    {
        CartOverlay::_resetForTest();
        root.resize(1280, 720);
        root.setStyleSheet(u"background: #161826;"_s);
        root.show();
        run(store.load());
        run(tray.load());
        view = new CartFloat(&root, tray, trade, &store);
    }
    ~FloatWindow() { CartOverlay::_resetForTest(); }

    template <typename T> T *find(const QString &name) const { return view->findChild<T *>(name); }
    // findChildren also returns hidden buttons, so those are dropped; counts and positions such as
    // at(1) are of visible buttons only.
    QList<QPushButton *> buttons(const QString &name) const
    {
        QList<QPushButton *> out;
        for (QPushButton *b : view->findChildren<QPushButton *>(name)) {
            if (b->isVisible())
                out << b;
        }
        return out;
    }
    void settle() { EXPECT_TRUE(test::settled(root)); }
};

TEST(CartFloatUi, TheChipShowsForCopiesOrSelectModeAndHidesForDragsAndRequestPanels)
{
    FloatWindow w;
    EXPECT_EQ(w.view->state().show(), CartFloatState::Show::nothing);
    EXPECT_FALSE(w.view->isVisible());
    CartOverlay::selectDepth().set(1);
    ASSERT_EQ(w.view->state().show(), CartFloatState::Show::chip);
    EXPECT_EQ(w.view->state().countText(), u"0"_s);
    CartOverlay::selectDepth().set(0);

    w.tray.addEntry(*trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 2.5));
    w.settle();
    ASSERT_TRUE(w.view->isVisible());
    QPushButton *chip = w.find<QPushButton>(u"tray-chip"_s);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->accessibleName(), u"Tray: 1 card, $2.50"_s);
    EXPECT_EQ(w.view->geometry().top(), 58);
    // QRect::right() is left + width - 1, hence the extra 1: in a 1280 wide window a right() of
    // 1269 gives 1280 - 1269 - 1 = 10.
    EXPECT_EQ(w.root.width() - w.view->geometry().right() - 1, 10);
    test::saveScreenshot(w.root, u"tray_float_chip"_s);

    // The checks follow set() with no settling between, so the float has to hide and return within
    // the notifier call itself.
    for (Notifier<int> *depth : {&CartOverlay::liftDepth(), &CartOverlay::suppressDepth()}) {
        depth->set(1);
        EXPECT_FALSE(w.view->isVisible());
        depth->set(0);
        EXPECT_TRUE(w.view->isVisible());
    }
    // The width is the window's less 24, up to 360: 300 gives 276 and 1280 is held at 360. The
    // 1000 passed in is cut to 62% of the window's height: 720 * 0.62 = 446.4, so 446.
    EXPECT_EQ(CartFloatState::panelRect({300, 500}, 1000).width(), 276);
    EXPECT_EQ(CartFloatState::panelRect({1280, 720}, 1000).width(), 360);
    EXPECT_EQ(CartFloatState::panelRect({1280, 720}, 1000).height(), 446);
}

TEST(CartFloatUi, ThePanelListsABinderRowAndATwoFinishCopyAndEmptyUndoPutsThemBack)
{
    FloatWindow w;
    auto binder = w.store.create(u"Deck box"_s, u"mtg"_s);
    binder->add(trayRow(u"Counterspell"_s, 2, u"foil"_s, 1.0));
    // The order of adding fixes the indexes used below: Counterspell is row 0, Bolt row 1 and the
    // card with tags in its name row 2.
    w.tray.addFromBinder(*binder, {{binder->entries()[0], 2}});
    w.tray.addEntry(*trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 2.5));
    w.tray.addEntry(*trayRow(u"<b>Bold</b>"_s, 1));
    CartOverlay::openPanel();
    w.settle();
    ASSERT_TRUE(w.find<QWidget>(u"tray-panel"_s));
    EXPECT_LE(w.view->width(), 360);
    EXPECT_LE(w.view->height(), int(720 * 0.62));
    // Copies are 2 + 1 + 1 = 4 and the given prices 2 * 1.00 + 2.50 = 4.50; the last row was given
    // no price here, and the total ends in +. section() keeps the text before the first double
    // space.
    EXPECT_EQ(w.find<QPushButton>(u"tray-header"_s)->text().section(u"  "_s, 0, 0), u"Tray · 4 cards · $4.50+"_s);
    const QLabel *from = w.find<QLabel>(u"tray-row-from"_s);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->text(), u"from Deck box"_s);
    EXPECT_EQ(w.find<QLabel>(u"tray-row-finish"_s)->text(), u"Foil"_s);
    // The new copies show their finishes as chips; names show as plain text.
    ASSERT_EQ(w.buttons(u"tray-finish-chip"_s).size(), 4);
    // A QLabel left on its default AutoText would render the tags in the third name instead of
    // showing them.
    for (const QLabel *name : w.view->findChildren<QLabel *>(u"tray-row-name"_s)) {
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
    }
    test::saveScreenshot(w.root, u"tray_float_panel"_s);

    // Foil for the Bolt: the row itself changes finish.
    w.buttons(u"tray-finish-chip"_s).at(1)->click();
    w.settle();
    // The binder row has no finish chips, so visible chips 0 and 1 are the Bolt's.
    EXPECT_EQ(w.tray.rows().at(1)->finish(), u"foil"_s);
    // One more, then two fewer: the row goes.
    const auto plusFor = [&w](const QString &label) {
        for (QPushButton *b : w.buttons(label.startsWith(u"One more"_s) ? u"tray-plus"_s : u"tray-minus"_s)) {
            if (b->accessibleName() == label)
                return b;
        }
        return static_cast<QPushButton *>(nullptr);
    };
    plusFor(u"One more Bolt"_s)->click();
    w.settle();
    EXPECT_EQ(w.tray.rows().at(1)->qty(), 2);
    plusFor(u"One fewer Bolt"_s)->click();
    w.settle();
    // The quantity went 1, 2, 1 and now reaches 0, which takes the row out and leaves two of the
    // three.
    plusFor(u"One fewer Bolt"_s)->click();
    w.settle();
    ASSERT_EQ(w.tray.rows().size(), 2u);

    const std::vector<QString> before {w.tray.rows()[0]->card().name(), w.tray.rows()[1]->card().name()};
    w.find<QPushButton>(u"tray-empty"_s)->click();
    w.settle();
    EXPECT_EQ(w.tray.count(), 0);
    EXPECT_FALSE(w.view->isVisible());
    test::saveScreenshot(w.root, u"tray_float_emptied"_s);
    TdToastView *toast = theme::currentToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->spec().text, u"Tray emptied"_s);
    EXPECT_EQ(toast->spec().actionLabel, u"Undo"_s);
    toast->pressAction();
    w.settle();
    ASSERT_EQ(w.tray.rows().size(), 2u);
    EXPECT_EQ(w.tray.rows()[0]->card().name(), before[0]);
    EXPECT_EQ(w.tray.rows()[1]->card().name(), before[1]);
    // Undo must restore the link to the source binder too, not just the row.
    EXPECT_EQ(w.tray.sourceOf(*w.tray.rows()[0]), binder->id());

    // After the binder is deleted its row reads as from a binder that is gone.
    EXPECT_EQ(cart_overlay::trayFromLine(binder->id(), nullptr), u"from a binder that is gone"_s);
    EXPECT_EQ(cart_overlay::trayFromLine(u"nope"_s, &w.store), u"from a binder that is gone"_s);
}

}  // namespace
}  // namespace tandrel
