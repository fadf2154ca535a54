// The card moves in the real shell window, from a binder page's tile action "Move to binder…": the
// picker, the How-many sheet at full and at 0, "Moved 3 to Trade" with Undo, the undo's line, and a
// tile's hold ripple charging under a drag layer; a screenshot of each.
#include "app/collection/grid/binder_grid.h"
#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/grid/card_drag_layer.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/grid/hold_drag.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/market/cart/cart_service.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/parts/hold_ripple.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using grid_fixture::gridRow;

// Drives a binder page in the shell window by real clicks on widgets found by object name, from a
// tile's action to the binder's and the Tray's counts. The fixture gives the store, the window and
// the sheet lookup; each test fills binders, saves the store and then opens the page. clickKey
// works the topmost sheet, and toastShown is the sign that a flow has ended, so binder and Tray
// counts are read after it. The toast and the Tray are process-wide, so what one step leaves there
// is seen by the next.
class CardMoveWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    // Gives an empty string when no toast is up, so a failed wait can stream it into its message
    // without a null check of its own.
    QString toastText() const
    {
        TdToastView *toast = theme::currentToast();
        return toast ? toast->spec().text : QString();
    }
    // Waits up to 5 s for the whole text and the shown phase together; a toast with the right
    // words that is in another phase does not count yet.
    bool toastShown(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                // Looked up again at each poll, because the toast of the step before can still be
                // the current one when the wait starts.
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text && toast->phase() == TdToastView::Phase::shown;
            },
            5000);
    }
    // Clicks the named widget in the topmost sheet. A failed ASSERT leaves just this helper, so
    // the test body goes on after it and its later checks run too.
    void clickKey(const QString &key)
    {
        KitModal *top = sheetOpen();
        ASSERT_NE(top, nullptr);
        QWidget *w = top->findChild<QWidget *>(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Posted work lands before the helper returns; otherwise, in a run of clicks such as three
        // minuses, the next one could come before this one has taken effect.
        test::landPosted();
    }
};

// One sequence in which the parts lean on each other: the hold at the end looks for a tile whose
// top is this same opt entry, so it needs the undo to have put that very row back in Bulk.
TEST_F(CardMoveWindowTest, MoveToBinderFromATileWithItsSheetsToastUndoAndARipple)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    bulk->add(opt);
    bulk->add(gridRow({.name = u"Sheoldred, the Apocalypse"_s, .cn = u"107"_s, .price = 82}));
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    // Twelve rows with the distinct numbers 200 to 211, one copy each: the picker's "12 cards",
    // then 12 + 3 = 15 after the move and 12 again after the undo.
    for (int i = 0; i < 12; ++i)
        trade->add(gridRow({.name = u"Filler"_s, .cn = QString::number(200 + i), .price = 0.1}));
    ASSERT_TRUE(test::run(store->save()));

    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    BinderGrid *grid = nullptr;
    // The assignment inside the condition is meant: grid() can still be null, and the last pointer
    // read is kept for the loop below. Two rows in Bulk make two tiles.
    ASSERT_TRUE(test::waitUntilQt([&] { return (grid = page->grid()) && grid->liveTiles().size() == 2; }, 3000));
    BinderCardTile *tile = nullptr;
    for (BinderCardTile *t : grid->liveTiles()) {
        if (t->facts().top == opt)
            tile = t;
    }
    ASSERT_NE(tile, nullptr);
    CardDragSource *source = CardDragSource::of(tile);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceId(), tile->facts().tileId);
    ASSERT_NE(page->dragLayer(), nullptr);
    // The tile's source must belong to this page's own layer, since the hold part below sets its
    // timers on that layer and expects this tile to follow them.
    EXPECT_EQ(source->layer(), &page->dragLayer()->state());

    const TileAction *move = nullptr;
    for (const TileAction &a : tile->actions()) {
        // The label is compared whole, with the one-character ellipsis; three dots would not match
        // and would leave move null.
        if (a.label == u"Move to binder…"_s)
            move = &a;
    }
    ASSERT_NE(move, nullptr);
    move->run();
    KitModal *picker = sheetOpen();
    ASSERT_NE(picker, nullptr);
    auto *row = picker->findChild<TdRow *>(u"move-to-"_s + trade->id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subtitleLabel()->text(), u"12 cards"_s);
    // The binder the card comes from must not be offered as a target.
    EXPECT_EQ(picker->findChild<TdRow *>(u"move-to-"_s + bulk->id()), nullptr);
    ASSERT_NE(picker->findChild<TdRow *>(u"move-to-new"_s), nullptr);
    shot(u"card_move_picker"_s);

    clickKey(u"move-to-"_s + trade->id());
    const QString key = binders::entryKey(*opt);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The picker can still be on top for some turns after the click, so the wait asks for
            // another sheet that also holds this entry's count label.
            KitModal *top = KitModal::topOn(app.get());
            return top && top != picker && top->findChild<QLabel *>(u"how-many-count-"_s + key);
        },
        3000));
    KitModal *howMany = KitModal::topOn(app.get());
    EXPECT_EQ(howMany->findChild<QLabel *>(u"how-many-count-"_s + key)->text(), u"3"_s);
    // 3 copies at $2.50 each make $7.50.
    EXPECT_EQ(howMany->findChild<QLabel *>(u"how-many-total"_s)->text(), u"3 cards  ·  $7.50"_s);
    shot(u"card_move_how_many_full"_s);
    // 3, 2, 1, 0: exactly as many clicks as there are copies. The same number of plus clicks below
    // brings the count back to 3, so the whole stack moves.
    for (int i = 0; i < 3; ++i)
        clickKey(u"how-many-minus-"_s + key);
    auto *go = howMany->findChild<QAbstractButton *>(u"how-many-go"_s);
    EXPECT_EQ(go->text(), u"Move 0"_s);
    EXPECT_FALSE(go->isEnabled());
    shot(u"card_move_how_many_zero"_s);
    for (int i = 0; i < 3; ++i)
        clickKey(u"how-many-plus-"_s + key);
    clickKey(u"how-many-go"_s);
    ASSERT_TRUE(toastShown(u"Moved 3 to Trade"_s)) << toastText().toStdString();
    ASSERT_NE(theme::currentToast()->actionButton(), nullptr);
    EXPECT_EQ(trade->cardCount(), 15);
    shot(u"card_move_moved_undo"_s);

    QWidget *undo = theme::currentToast()->actionButton();
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(toastShown(u"3 back in Bulk."_s)) << toastText().toStdString();
    EXPECT_EQ(trade->cardCount(), 12);
    shot(u"card_move_undo_line"_s);

    // The page's drag layer times the hold: its tiles charge their ripple while held.
    CardDragLayerState &layer = page->dragLayer()->state();
    // Nothing here advances this clock, so the hold stays unfinished however long the waits below
    // take: the ripple charges but no lift can come of it.
    FakeTimerSource holds;
    layer.setTimers(&holds, nullptr);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            // The move and its undo can have replaced the grid and the tiles, so the earlier
            // pointers are not used again; both are looked up anew.
            grid = page->grid();
            if (!grid)
                return false;
            for (BinderCardTile *t : grid->liveTiles()) {
                if (t->facts().top == opt && CardDragSource::of(t)) {
                    tile = t;
                    return true;
                }
            }
            return false;
        },
        3000));
    source = CardDragSource::of(tile);
    EXPECT_EQ(layer.sources().size(), grid->liveTiles().size());
    const QPoint press = tile->artRect().center();
    QTest::mousePress(tile, Qt::LeftButton, {}, press);
    ASSERT_NE(source->ripple(), nullptr);
    EXPECT_EQ(source->ripple()->state().phase(), HoldRipplePhase::charging);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->ripple()->state().shown(); }, 10000));
    shot(u"card_move_ripple_charging"_s);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, press);
    EXPECT_NE(source->ripple()->state().phase(), HoldRipplePhase::charging);
    EXPECT_FALSE(layer.lift().has_value());
    // holds is a local that ends with the test body while the layer lives on in the page, so the
    // layer lets go of it first.
    layer.setTimers(nullptr, nullptr);
}

// The selection is what the Tray holds of this binder. The test puts copies there directly instead
// of tapping tiles, then runs the actions of a single tile and expects them to reach the other
// selected rows too.
TEST_F(CardMoveWindowTest, InSelectModeATilesActionsMoveAndRemoveTheWholeSelection)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto opt = gridRow({.name = u"Opt"_s, .cn = u"60"_s, .price = 2.5, .qty = 3});
    auto sol = gridRow({.name = u"Sol Ring"_s, .cn = u"61"_s, .price = 5});
    auto elf = gridRow({.name = u"Llanowar Elves"_s, .cn = u"62"_s, .price = 0.5});
    for (const auto &row : {opt, sol, elf})
        bulk->add(row);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    CartService &tray = CartService::instance();
    // The one CartService outlives a test, so rows left by another would count as selected here;
    // it is emptied at the start and at the end.
    tray._resetForTest();
    BinderScreen *page = openBinderInWindow(bulk, 1360, 820);
    ASSERT_NE(page, nullptr);
    auto *select = page->findChild<QAbstractButton *>(u"binder-select"_s);
    ASSERT_NE(select, nullptr);
    QTest::mouseClick(select, Qt::LeftButton, {}, select->rect().center());
    ASSERT_TRUE(page->state().selecting());
    tray.addFromBinder(*bulk, PickMap {{opt, 2}, {sol, 1}});
    // The actions of a tile with Tray copies, as assistive technology reads them after its tap.
    const auto actionsOf = [&](const std::shared_ptr<BinderEntry> &row) {
        std::vector<TileAction> found;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                BinderGrid *grid = page->grid();
                if (!grid)
                    return false;
                for (BinderCardTile *t : grid->liveTiles()) {
                    // A Tray change reaches the tiles later, so a tile counts once its facts show
                    // selected copies. The actions are copied out, so they no longer hang on the
                    // tile's own list.
                    if (t->facts().top == row && t->facts().selected > 0)
                        found = t->actions();
                }
                return !found.empty();
            },
            3000));
        return found;
    };
    // Gives false when no action has the label, so the ASSERT around each call catches a missing
    // entry instead of passing it by.
    const auto run = [](const std::vector<TileAction> &actions, const QString &label) {
        for (const TileAction &a : actions) {
            if (a.label == label) {
                a.run();
                return true;
            }
        }
        return false;
    };
    std::vector<TileAction> actions = actionsOf(sol);
    QStringList labels;
    for (const TileAction &a : actions)
        labels << a.label;
    EXPECT_EQ(labels,
        (QStringList {u"Move to binder…"_s, u"Remove from binder"_s, u"Add to Tray"_s, u"Remove from Tray"_s,
            u"Move selected to binder…"_s, u"Remove selected from binder"_s}));

    // "Move selected to binder…" from one tile moves every selected copy of the binder as one batch.
    ASSERT_TRUE(run(actions, u"Move selected to binder…"_s));
    KitModal *picker = sheetOpen();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->findChild<QLabel *>(u"move-to-title"_s)->text(), u"Move to which binder?"_s);
    clickKey(u"move-to-"_s + trade->id());
    ASSERT_TRUE(toastShown(u"Moved 3 to Trade"_s)) << toastText().toStdString();
    // 2 Opt and 1 Sol Ring go to Trade; of the 5 copies in Bulk, 1 Opt and 1 Llanowar Elves stay.
    // The Tray is empty because what it held has left the binder.
    EXPECT_EQ(trade->cardCount(), 3);
    EXPECT_EQ(bulk->cardCount(), 2);
    EXPECT_EQ(tray.count(), 0);

    // "Remove selected from binder" takes the selection out of the binder.
    tray.addFromBinder(*bulk, PickMap {{opt, 1}, {elf, 1}});
    ASSERT_TRUE(run(actionsOf(elf), u"Remove selected from binder"_s));
    // opt is still Bulk's row for the copy that stayed behind, so 1 Opt and 1 Llanowar Elves make
    // 2 and leave the binder empty.
    ASSERT_TRUE(toastShown(u"Removed 2 from Bulk"_s)) << toastText().toStdString();
    EXPECT_EQ(bulk->cardCount(), 0);
    EXPECT_EQ(tray.count(), 0);
    tray._resetForTest();
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
