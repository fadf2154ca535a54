// The card move flows over a real store, a Tray on the same folder and a window: the How-many sheet
// at full counts and its steps, one copy asking nothing, the "No copies" lines, the moves and removals
// with Undo and every undo outcome, each refusal, the new binder made for a move (kept or taken out
// again), the destination picker, the Tray and select-mode taps, pile batches, the buy request, and a
// flow whose page closed before its move ended.
#include "app/collection/grid/card_move.h"

#include "app/collection/grid/binder_grid_fixture.h"
#include "app/collection/page/binder_page_fixture.h"
#include "app/share/request_cart.h"
#include "app/share/shared_with_me.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/tray/cart_overlay.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using grid_fixture::gridRow;
using test::run;

// Fixture for driving one flow at a time against a real store, a Tray and a window. A flow is a
// coroutine that runs as soon as it is called and stops at its first question, so a test keeps the
// task, answers the sheet through the helpers here, and then hands the task to run() to finish it.
// Results are read from the current toast and from the row objects, which the binder shares with
// the test.
class CardMoveTest : public binder_page_test::BinderPageFixture {
protected:
    CardMoveTest()
        : BinderPageFixture(QSize(900, 760))
    {
    }

    // The base fixture comes first, since the Tray is opened on its folder and the binders are
    // made in its store. Both binders are of one game, so moves between them are allowed, and they
    // are saved so that they are already on disk before a test begins.
    void SetUp() override
    {
        BinderPageFixture::SetUp();
        tray = std::make_unique<CartService>(dataDir());
        run(tray->load());
        theme::setAssistiveNavigationForTest(false);
        theme::setToastTimersForTest(&toastTimers);
        // Pile flows say their outcome only through an installed sayer, so the real one is plugged
        // in here and the pile tests see the true texts and Undo.
        card_move::installPileSayer([](const std::shared_ptr<ScreenOverlay> &overlay, BinderStore &s, CartService &t,
                                        const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take,
                                        const card_move::PileWords &words, bool trash, bool accessible) {
            // The four texts are passed by position, so their order here has to match the field
            // order of the struct that sayTrayBatch takes.
            cart_overlay::sayTrayBatch(overlay, s, t, plan, result, take,
                {words.doneLine, words.failWords, words.nothingLine, words.staleWords}, trash, accessible);
        });
        bulk = store->create(u"Bulk"_s, u"mtg"_s);
        trade = store->create(u"Trade"_s, u"mtg"_s);
        ASSERT_TRUE(run(store->save()));
    }
    // Sheets still open, for example after a failed assertion, are finished as dismissed, and the
    // toast is closed while the fake timers it may use are still installed. Only then are the
    // program-wide hooks reset, so that nothing set here reaches the next test.
    void TearDown() override
    {
        for (KitModal *modal : KitModal::openOn(&root))
            modal->finish(std::nullopt);
        theme::tdToastDismiss();
        card_move::installPileSayer({});
        theme::setToastTimersForTest(nullptr);
        theme::setAssistiveNavigationForTest(std::nullopt);
        BinderPageFixture::TearDown();
    }

    // Waits because a sheet can appear some event-loop turns after the flow starts or after the
    // previous sheet closes. When none shows within 3 seconds it records a failure and returns
    // null, which callers must still handle.
    KitModal *sheet()
    {
        KitModal *top = nullptr;
        EXPECT_TRUE(test::waitUntilQt([&] { return (top = KitModal::topOn(&root)) != nullptr; }, 3000));
        return top;
    }
    // Searches only the topmost sheet, so the same call finds the picker, the How-many sheet or
    // the name dialog, depending on how far the flow has come.
    template <typename T = QWidget> T *inSheet(const QString &key)
    {
        KitModal *top = sheet();
        return top ? top->findChild<T *>(key) : nullptr;
    }
    // Sends a real mouse click, so a disabled button ignores it just as it would for a user. The
    // ASSERT leaves only this helper: after a missing widget the calling test goes on, with the
    // failure recorded.
    void clickIn(const QString &key)
    {
        QWidget *w = inSheet(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        test::landPosted();
    }
    // An empty string means the row has no count label in the sheet, which is different from a row
    // stepped down to "0".
    QString countOf(const std::shared_ptr<BinderEntry> &row)
    {
        auto *label = inSheet<QLabel>(u"how-many-count-"_s + binders::entryKey(*row));
        return label ? label->text() : QString();
    }
    // Empty when no toast is up, so comparing with QString() checks that nothing was said.
    static QString toastText()
    {
        TdToastView *toast = theme::currentToast();
        return toast ? toast->spec().text : QString();
    }
    // For outcomes of an Undo: its action returns void and leaves no task to run, so the only way
    // to know it has finished is to wait for its line.
    static bool says(const QString &text)
    {
        return test::waitUntilQt([&] { return toastText() == text; }, 5000);
    }
    // Names the new binder in the name dialog of a move into a new binder.
    void nameNewBinder(const QString &name)
    {
        // The dialog follows the How-many sheet, so the topmost sheet may at first be another one
        // or none. The wait ends only once a sheet with the name field is on top.
        QLineEdit *field = nullptr;
        ASSERT_TRUE(test::waitUntilQt(
            [&] {
                KitModal *top = KitModal::topOn(&root);
                field = top ? top->findChild<QLineEdit *>(u"binderName"_s) : nullptr;
                return field != nullptr;
            },
            3000));
        // The new binder takes the game of the source, so the dialog must not ask for one.
        EXPECT_EQ(KitModal::topOn(&root)->findChild<QWidget *>(u"binderGameTitle"_s), nullptr);
        field->setText(name);
        clickIn(u"binderNameCreate"_s);
    }
    // Changes the binder in memory only. The returned row is the very object the binder holds, so
    // a test can read its quantity after a move or alter it behind an open sheet.
    std::shared_ptr<BinderEntry> add(const std::shared_ptr<Binder> &binder, grid_fixture::GridRowSpec spec)
    {
        auto row = gridRow(spec);
        binder->add(row);
        return row;
    }
    std::shared_ptr<Binder> byName(const QString &name) const
    {
        for (const auto &b : store->binders()) {
            if (b->name() == name)
                return b;
        }
        return nullptr;
    }

    // The theme keeps a plain pointer to this from SetUp to TearDown, so it must live as long as
    // the fixture. With fake timers, a toast's hold time does not run out while a slow test is
    // still reading it.
    FakeTimerSource toastTimers;
    std::unique_ptr<CartService> tray;
    std::shared_ptr<Binder> bulk;
    std::shared_ptr<Binder> trade;
};

TEST_F(CardMoveTest, TheSheetOpensAtFullCountsStepsWithinThemAndMovesWhatIsPicked)
{
    auto lp = add(bulk, {.name = u"Opt"_s, .cn = u"12"_s, .price = 2.5, .qty = 3, .finish = u"foil"_s});
    auto nm = add(bulk, {.name = u"Opt"_s, .cn = u"12"_s, .price = 0, .qty = 2});
    auto flow = card_move::cardMoveToBinder(&root, *store, bulk, {lp, nm}, trade, *tray);
    ASSERT_NE(sheet(), nullptr);
    auto *title = inSheet(u"how-many-title"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), u"Move to Trade"_s);
    EXPECT_EQ(countOf(lp), u"3"_s);
    EXPECT_EQ(countOf(nm), u"2"_s);
    auto *facts = inSheet<QLabel>(u"how-many-facts-"_s + binders::entryKey(*lp));
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(facts->text(), u"DMU · 12  ·  NM  ·  Foil  ·  $2.50"_s);
    EXPECT_EQ(facts->textFormat(), Qt::PlainText);
    auto *total = inSheet<QLabel>(u"how-many-total"_s);
    // 3 copies at $2.50 make $7.50. The 2 copies of the other row have price 0, which counts as
    // unknown: they add nothing to the sum but put the plus sign behind it.
    EXPECT_EQ(total->text(), u"5 cards  ·  $7.50+"_s);
    auto *go = inSheet<QAbstractButton>(u"how-many-go"_s);
    EXPECT_EQ(go->text(), u"Move 5"_s);
    auto *plus = inSheet<QAbstractButton>(u"how-many-plus-"_s + binders::entryKey(*lp));
    auto *minus = inSheet<QAbstractButton>(u"how-many-minus-"_s + binders::entryKey(*lp));
    EXPECT_EQ(plus->toolTip(), u"One more"_s);
    EXPECT_EQ(minus->toolTip(), u"One fewer"_s);
    EXPECT_FALSE(plus->isEnabled());
    // The count already equals the row's quantity of 3, so this click must have no effect. The
    // same is tried at the lower end with a minus click at 0.
    clickIn(u"how-many-plus-"_s + binders::entryKey(*lp));
    EXPECT_EQ(countOf(lp), u"3"_s);
    clickIn(u"how-many-minus-"_s + binders::entryKey(*nm));
    clickIn(u"how-many-minus-"_s + binders::entryKey(*nm));
    EXPECT_EQ(countOf(nm), u"0"_s);
    EXPECT_FALSE(inSheet<QAbstractButton>(u"how-many-minus-"_s + binders::entryKey(*nm))->isEnabled());
    clickIn(u"how-many-minus-"_s + binders::entryKey(*nm));
    EXPECT_EQ(countOf(nm), u"0"_s);
    // With the unpriced row at 0, each copy still counted has a price, so the plus sign goes.
    EXPECT_EQ(total->text(), u"3 cards  ·  $7.50"_s);
    // Three steps take 3 down to 0. With both rows at 0 the button is disabled, so the sheet
    // cannot be confirmed with nothing picked.
    for (int i = 0; i < 3; ++i)
        clickIn(u"how-many-minus-"_s + binders::entryKey(*lp));
    EXPECT_EQ(total->text(), u"0 cards  ·  $0.00"_s);
    EXPECT_EQ(go->text(), u"Move 0"_s);
    EXPECT_FALSE(go->isEnabled());
    clickIn(u"how-many-plus-"_s + binders::entryKey(*lp));
    clickIn(u"how-many-plus-"_s + binders::entryKey(*lp));
    EXPECT_EQ(go->text(), u"Move 2"_s);
    clickIn(u"how-many-go"_s);
    run(std::move(flow));
    EXPECT_EQ(toastText(), u"Moved 2 to Trade"_s);
    // 2 of the 3 foil copies were picked, which leaves 1. The other row was stepped to 0, so it is
    // not among the picks and keeps its 2.
    EXPECT_EQ(lp->qty(), 1);
    EXPECT_EQ(nm->qty(), 2);
    EXPECT_EQ(trade->cardCount(), 2);
}

TEST_F(CardMoveTest, CancelOrDismissChangesNothingAndOneCopyAsksNothing)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 2});
    auto flow = card_move::cardRemove(&root, *store, bulk, {opt}, *tray);
    ASSERT_NE(inSheet<QAbstractButton>(u"how-many-go"_s), nullptr);
    EXPECT_EQ(inSheet<QAbstractButton>(u"how-many-go"_s)->text(), u"Remove 2"_s);
    EXPECT_EQ(inSheet(u"how-many-title"_s)->accessibleName(), u"Remove from Bulk"_s);
    clickIn(u"how-many-cancel"_s);
    run(std::move(flow));
    EXPECT_EQ(opt->qty(), 2);
    EXPECT_EQ(toastText(), QString());
    auto dismissed = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, trade, *tray);
    // Dismissing takes another way out than the Cancel button, but must give the flow the same
    // empty answer.
    sheet()->maybePop();
    run(std::move(dismissed));
    EXPECT_EQ(opt->qty(), 2);

    auto lone = add(bulk, {.name = u"Sheoldred"_s, .cn = u"107"_s, .qty = 1});
    auto gone = add(bulk, {.name = u"Sheoldred"_s, .cn = u"107"_s, .qty = 0, .finish = u"foil"_s});
    // The question depends on the copies in all rows together, not on the number of rows: 0 + 1 is
    // a single copy, so there is nothing to choose and the move runs without a sheet.
    run(card_move::cardMoveToBinder(&root, *store, bulk, {gone, lone}, trade, *tray));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    EXPECT_EQ(toastText(), u"Moved 1 to Trade"_s);
    EXPECT_EQ(trade->cardCount(), 1);
}

TEST_F(CardMoveTest, ATileWithoutCopiesSaysSoForEachFlow)
{
    auto none = add(bulk, {.name = u"Opt"_s, .qty = 0});
    run(card_move::cardMoveToBinder(&root, *store, bulk, {none}, trade, *tray));
    EXPECT_EQ(toastText(), u"No copies of Opt to move"_s);
    run(card_move::cardMoveToNewBinder(&root, *store, bulk, {none}, *tray));
    EXPECT_EQ(toastText(), u"No copies of Opt to move"_s);
    run(card_move::cardRemove(&root, *store, bulk, {none}, *tray));
    EXPECT_EQ(toastText(), u"No copies of Opt to remove"_s);
    run(card_move::cardToTray(&root, bulk, {none}, false, *tray));
    EXPECT_EQ(toastText(), u"No copies of Opt to sell"_s);
    // The cart source is an empty function, and calling it would throw. The flow therefore has to
    // count the copies before it asks for the cart.
    run(card_move::cardToRequest(&root, {}, {none}));
    EXPECT_EQ(toastText(), u"No copies of Opt listed"_s);
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
}

TEST_F(CardMoveTest, UndoPutsBackTheMoveAndTheTrayRowsOnceAndSaysEveryOutcome)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .price = 2.5, .qty = 3});
    ASSERT_TRUE(run(store->save()));
    // The Tray holds 2 of the 3 copies. Moving all 3 out of Bulk has to take those 2 from the Tray
    // as well, and Undo has to put them back.
    tray->addFromBinder(*bulk, {{opt, 2}});
    ASSERT_EQ(tray->count(), 2);
    auto flow = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, trade, *tray);
    clickIn(u"how-many-go"_s);
    run(std::move(flow));
    TdToastView *toast = theme::currentToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->spec().text, u"Moved 3 to Trade"_s);
    EXPECT_EQ(toast->spec().actionLabel, u"Undo"_s);
    EXPECT_EQ(toast->spec().holdMs, 6000);
    EXPECT_EQ(toast->hold(), std::chrono::milliseconds(6000));
    // The Tray's copies of what left Bulk left the Tray with it.
    EXPECT_EQ(tray->count(), 0);
    // Copied before the press, because the toast is replaced by the undo's own line. The copy lets
    // the same Undo run a second time, which must change nothing: the Tray stays at 2 and does not
    // rise to 4.
    const std::function<void()> undo = toast->spec().action;
    toast->pressAction();
    ASSERT_TRUE(says(u"3 back in Bulk."_s));
    EXPECT_EQ(bulk->cardCount(), 3);
    EXPECT_EQ(trade->cardCount(), 0);
    EXPECT_EQ(tray->count(), 2);
    undo();
    ASSERT_TRUE(says(u"Already undone."_s));
    EXPECT_EQ(tray->count(), 2);

    // Bulk edited after the move: nothing comes back, the Tray stays as it is.
    auto again = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, trade, *tray);
    clickIn(u"how-many-go"_s);
    run(std::move(again));
    ASSERT_EQ(toastText(), u"Moved 3 to Trade"_s);
    EXPECT_EQ(tray->count(), 0);
    // Another card added to Bulk is enough to block the Undo, even though the moved card itself
    // was not touched and the edit was not saved.
    add(bulk, {.name = u"Bolt"_s, .cn = u"9"_s});
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"Can't undo: Bulk was changed since, and undoing now would lose that."_s));
    EXPECT_EQ(trade->cardCount(), 3);
    EXPECT_EQ(tray->count(), 0);

    // A binder it touched is gone.
    auto moved = trade->entries().front();
    auto back = card_move::cardMoveToBinder(&root, *store, trade, {moved}, bulk, *tray);
    clickIn(u"how-many-go"_s);
    run(std::move(back));
    ASSERT_EQ(toastText(), u"Moved 3 to Bulk"_s);
    // Trade is the source of this last move, so an Undo would have to put the copies back into a
    // binder that the store no longer has.
    store->remove(trade);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"Can't undo: a binder it touched is no longer there."_s));
}

TEST_F(CardMoveTest, ARemovalOffersUndoAndWithAssistiveNavigationHoldsEightSeconds)
{
    // Set before the flow starts, so that the toast is made with the longer hold: 8000 ms instead
    // of the usual 6000.
    theme::setAssistiveNavigationForTest(true);
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 2});
    auto flow = card_move::cardRemove(&root, *store, bulk, {opt}, *tray);
    auto *go = inSheet<TdButton>(u"how-many-go"_s);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->foreground(), kit::kDanger);
    clickIn(u"how-many-go"_s);
    run(std::move(flow));
    ASSERT_EQ(toastText(), u"Removed 2 from Bulk"_s);
    EXPECT_EQ(theme::currentToast()->hold(), std::chrono::milliseconds(8000));
    EXPECT_EQ(bulk->cardCount(), 0);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"2 back in Bulk."_s));
    EXPECT_EQ(bulk->cardCount(), 2);
}

TEST_F(CardMoveTest, RefusalsChangeNothingAndSayTheirLine)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 2});
    ASSERT_TRUE(run(store->save()));
    // The destination deleted while the question was open.
    auto flow = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, trade, *tray);
    ASSERT_NE(sheet(), nullptr);
    // The flow still holds a pointer to Trade, so the object stays alive. Only a look into the
    // store, after the answer, can tell that the binder is gone.
    store->remove(trade);
    clickIn(u"how-many-go"_s);
    run(std::move(flow));
    EXPECT_EQ(toastText(), u"Nothing changed: that binder is no longer there."_s);
    EXPECT_EQ(opt->qty(), 2);

    auto self = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, bulk, *tray);
    clickIn(u"how-many-go"_s);
    run(std::move(self));
    EXPECT_EQ(toastText(), u"That card is already in Bulk."_s);

    // Bulk edited while the copies were chosen.
    auto other = store->create(u"Other"_s, u"mtg"_s);
    auto edited = card_move::cardMoveToBinder(&root, *store, bulk, {opt}, other, *tray);
    ASSERT_NE(sheet(), nullptr);
    // The sheet was opened on 2 copies and still offers 2, but Bulk now has 1. The flow must
    // refuse the whole move and not quietly move the one that is left.
    opt->setQty(1);
    clickIn(u"how-many-go"_s);
    run(std::move(edited));
    EXPECT_EQ(toastText(), u"Nothing changed: Bulk was edited while you chose."_s);
    EXPECT_EQ(other->cardCount(), 0);

    auto poke = store->create(u"Trade binder"_s, u"pokemon"_s);
    // The row is down to one copy by now, so no sheet needs an answer and the flow runs straight
    // to its refusal.
    run(card_move::cardMoveToBinder(&root, *store, bulk, {opt}, poke, *tray));
    EXPECT_EQ(toastText(), u"Can't move: Trade binder holds Pokémon cards. A binder holds one game."_s);
    EXPECT_EQ(opt->qty(), 1);
    EXPECT_EQ(poke->cardCount(), 0);

    // A removal meets the stale refusal too.
    auto removing = card_move::cardRemove(
        &root, *store, bulk, {opt, add(bulk, {.name = u"Opt"_s, .qty = 1, .finish = u"foil"_s})}, *tray);
    // One copy in each of the two rows makes 2, so the sheet opens. A single copy would skip it
    // and leave no moment in which to edit the binder.
    ASSERT_NE(sheet(), nullptr);
    bulk->remove(opt);
    clickIn(u"how-many-go"_s);
    run(std::move(removing));
    EXPECT_EQ(toastText(), u"Nothing changed: Bulk was edited while you chose."_s);
}

TEST_F(CardMoveTest, ANewBinderAsksOnlyItsNameStaysWhenTheMoveWentThroughAndGoesWhenRefused)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 3});
    ASSERT_TRUE(run(store->save()));
    auto flow = card_move::cardMoveToNewBinder(&root, *store, bulk, {opt}, *tray);
    EXPECT_EQ(inSheet(u"how-many-title"_s)->accessibleName(), u"Move to a new Magic binder"_s);
    clickIn(u"how-many-go"_s);
    nameNewBinder(u"Fresh"_s);
    run(std::move(flow));
    EXPECT_EQ(toastText(), u"Moved 3 to Fresh"_s);
    ASSERT_NE(byName(u"Fresh"_s), nullptr);
    EXPECT_EQ(byName(u"Fresh"_s)->cardCount(), 3);

    // Bulk changes while the name is asked: refused, and the binder made for it goes again.
    auto bolt = add(bulk, {.name = u"Bolt"_s, .cn = u"9"_s, .qty = 2});
    ASSERT_TRUE(run(store->save()));
    auto refused = card_move::cardMoveToNewBinder(&root, *store, bulk, {bolt}, *tray);
    clickIn(u"how-many-go"_s);
    // The name is not given through nameNewBinder here, because that helper fills in and confirms
    // in one go, while this case has to change Bulk between the dialog opening and its
    // confirmation.
    QLineEdit *field = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            KitModal *top = KitModal::topOn(&root);
            return (field = top ? top->findChild<QLineEdit *>(u"binderName"_s) : nullptr) != nullptr;
        },
        3000));
    bulk->remove(bolt);
    field->setText(u"Never"_s);
    clickIn(u"binderNameCreate"_s);
    run(std::move(refused));
    EXPECT_EQ(toastText(), u"Nothing changed: Bulk was edited while you chose."_s);
    EXPECT_EQ(byName(u"Never"_s), nullptr);
    // The new binder is saved before the move is tried, so taking it out of memory is not enough.
    // A second store loaded from the same folder shows that it is gone from disk too.
    BinderStore again(dataDir());
    run(again.load());
    for (const auto &b : again.binders())
        EXPECT_NE(b->name(), u"Never"_s);
}

TEST_F(CardMoveTest, ThePickerListsOnlyBindersThatTakeTheCardsAndEndsWithANewOne)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 2});
    // Different collector numbers keep these as twelve separate rows, which gives the picker's
    // subtitle its "12 cards".
    for (int i = 0; i < 12; ++i)
        add(trade, {.name = u"Filler"_s, .cn = QString::number(100 + i)});
    auto poke = store->create(u"Pikachu"_s, u"pokemon"_s);
    // A second object with the id of the source. The picker must leave out the source by id, since
    // a comparison of pointers would list this one as a destination. It is put in through
    // _setBinders because create takes no id.
    auto twin = std::make_shared<Binder>(bulk->id(), u"Twin"_s);
    BinderList list = store->binders();
    list.push_back(twin);
    store->_setBinders(list);
    auto flow = card_move::cardMoveViaPicker(&root, *store, bulk, {opt}, *tray);
    KitModal *picker = sheet();
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(picker->findChild<QWidget *>(u"move-to-title"_s), nullptr);
    auto *row = picker->findChild<TdRow *>(u"move-to-"_s + trade->id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->titleLabel()->text(), u"Trade"_s);
    EXPECT_EQ(row->subtitleLabel()->text(), u"12 cards"_s);
    EXPECT_EQ(row->titleLabel()->textFormat(), Qt::PlainText);
    // The rows in order: the one destination, then the new binder.
    QStringList rows;
    // The prefix also matches the title, which is taken out by name. Children are found in the
    // order they were added, so the list shows that the new-binder row comes last.
    for (QWidget *w : picker->findChildren<QWidget *>()) {
        if (w->objectName().startsWith(u"move-to-"_s) && w->objectName() != u"move-to-title"_s)
            rows << w->objectName();
    }
    EXPECT_EQ(rows, (QStringList {u"move-to-"_s + trade->id(), u"move-to-new"_s}));
    EXPECT_EQ(picker->findChild<TdRow *>(u"move-to-"_s + poke->id()), nullptr);
    auto *fresh = picker->findChild<TdRow *>(u"move-to-new"_s);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->titleLabel()->text(), u"New Magic binder"_s);
    clickIn(u"move-to-"_s + trade->id());
    EXPECT_EQ(inSheet(u"how-many-title"_s)->accessibleName(), u"Move to Trade"_s);
    clickIn(u"how-many-go"_s);
    run(std::move(flow));
    EXPECT_EQ(toastText(), u"Moved 2 to Trade"_s);

    // The new-binder row moves into a binder made for it; a dismissed picker changes nothing.
    auto bolt = add(bulk, {.name = u"Bolt"_s, .cn = u"9"_s, .qty = 1});
    // There is one copy, so no How-many sheet comes between the picker and the name dialog.
    auto viaNew = card_move::cardMoveViaPicker(&root, *store, bulk, {bolt}, *tray);
    clickIn(u"move-to-new"_s);
    nameNewBinder(u"Made"_s);
    run(std::move(viaNew));
    EXPECT_EQ(toastText(), u"Moved 1 to Made"_s);
    auto dismissed = card_move::cardMoveViaPicker(&root, *store, trade, {trade->entries().front()}, *tray);
    sheet()->maybePop();
    run(std::move(dismissed));
    // The line of the move before is still showing, so the dismissed picker said nothing of its
    // own.
    EXPECT_EQ(toastText(), u"Moved 1 to Made"_s);
}

TEST_F(CardMoveTest, TheTrayTakesCopiesSaysHowManyAndSelectTapsAddOrTakeOut)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 2});
    auto add2 = card_move::cardToTray(&root, bulk, {opt}, false, *tray);
    EXPECT_EQ(inSheet(u"how-many-title"_s)->accessibleName(), u"Add to the Tray"_s);
    EXPECT_EQ(inSheet<QAbstractButton>(u"how-many-go"_s)->text(), u"Add 2"_s);
    clickIn(u"how-many-go"_s);
    run(std::move(add2));
    EXPECT_EQ(toastText(), u"Opt ×2 added to the Tray"_s);
    EXPECT_EQ(tray->count(), 2);
    // The sheet opens at 2 again although the Tray already has both copies: what it offers is the
    // binder's quantity, and what the Tray can still take is settled after the answer.
    auto full = card_move::cardToTray(&root, bulk, {opt}, false, *tray);
    clickIn(u"how-many-go"_s);
    run(std::move(full));
    EXPECT_EQ(toastText(), u"Every copy of Opt is already in the Tray"_s);

    // A select tap on a stack the Tray holds takes its copies out, without a line.
    theme::tdToastDismiss();
    // Both copies are in the Tray, so the tap takes them out, and without a question. The toast
    // was closed just before, so finding none afterwards proves that the flow was silent.
    run(card_move::cardSelectTap(&root, bulk, {opt}, *tray));
    EXPECT_EQ(tray->count(), 0);
    EXPECT_EQ(theme::currentToast(), nullptr);
    // Again it puts them in quietly, asking first since there are two.
    auto tap = card_move::cardSelectTap(&root, bulk, {opt}, *tray);
    clickIn(u"how-many-minus-"_s + binders::entryKey(*opt));
    clickIn(u"how-many-go"_s);
    run(std::move(tap));
    EXPECT_EQ(tray->count(), 1);
    EXPECT_EQ(theme::currentToast(), nullptr);
    auto lone = add(bulk, {.name = u"Bolt"_s, .cn = u"9"_s, .qty = 1});
    run(card_move::cardToTray(&root, bulk, {lone}, true, *tray));
    EXPECT_EQ(tray->count(), 2);
    EXPECT_EQ(theme::currentToast(), nullptr);
    // Quiet holds back only the line for copies that went in. When none did, the flow still says
    // so, or the tap would seem to do nothing.
    run(card_move::cardToTray(&root, bulk, {lone}, true, *tray));
    EXPECT_EQ(toastText(), u"Every copy of Bolt is already in the Tray"_s);
}

TEST_F(CardMoveTest, APileMovesAsOneTrayBatchWithUndoAndItsNewBinderGoesWhenNothingWasDone)
{
    BinderRows picked;
    PickMap picks;
    for (int i = 0; i < 3; ++i) {
        auto row = add(bulk, {.name = u"Card "_s + QString::number(i), .cn = QString::number(i + 1), .qty = 2});
        picks.emplace_back(row, 2);
    }
    ASSERT_TRUE(run(store->save()));
    tray->addFromBinder(*bulk, picks);
    ASSERT_EQ(tray->count(), 6);
    BinderRows pile = tray->rows();
    // One copy its binder no longer holds.
    picks[2].first->setQty(1);
    run(card_move::cardPileMove(&root, *store, bulk, pile, trade, *tray));
    ASSERT_EQ(toastText(), u"Moved 5 to Trade · ×1 not done: their binder no longer holds them"_s);
    EXPECT_EQ(theme::currentToast()->spec().actionLabel, u"Undo"_s);
    EXPECT_EQ(trade->cardCount(), 5);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"Back as it was."_s)) << toastText().toStdString();
    EXPECT_EQ(trade->cardCount(), 0);
    EXPECT_EQ(bulk->cardCount(), 5);

    // The pile is read from the Tray again, since the batch and its Undo have both changed the
    // Tray in between.
    pile = tray->rows();
    run(card_move::cardPileTrash(&root, *store, bulk, pile, *tray));
    ASSERT_TRUE(toastText().startsWith(u"Removed 5 from Bulk"_s)) << toastText().toStdString();
    EXPECT_EQ(bulk->cardCount(), 0);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(says(u"Back as it was."_s)) << toastText().toStdString() << " tray " << tray->count();
    EXPECT_EQ(bulk->cardCount(), 5);

    // Into a new binder, when nothing can be done: the binder made for it goes again.
    pile = tray->rows();
    // The pile was taken while Bulk still had the cards, and now Bulk is emptied under it. A null
    // destination asks for the new binder's name first, so the binder exists before the batch
    // finds nothing to do, and has to be removed again.
    for (const auto &[row, count] : picks)
        row->setQty(0);
    bulk->removeEmpty();
    auto none = card_move::cardPileMove(&root, *store, bulk, pile, nullptr, *tray);
    nameNewBinder(u"Empty pile"_s);
    run(std::move(none));
    EXPECT_TRUE(toastText().startsWith(u"Nothing changed"_s)) << toastText().toStdString();
    EXPECT_EQ(byName(u"Empty pile"_s), nullptr);
    // An empty pile does nothing.
    theme::tdToastDismiss();
    run(card_move::cardPileMove(&root, *store, bulk, {}, trade, *tray));
    run(card_move::cardPileTrash(&root, *store, bulk, {}, *tray));
    run(card_move::cardPileMoveViaPicker(&root, *store, bulk, {}, *tray));
    EXPECT_EQ(theme::currentToast(), nullptr);
}

TEST_F(CardMoveTest, ARequestTakesTheListedCopiesOnce)
{
    SharedWithMeStore::Config config;
    config.dataDir = dataDir();
    SharedWithMeStore shares(config);
    auto copy = std::make_shared<SharedCopy>();
    copy->code = u"ABCDEFGH"_s;
    copy->name = u"Friend"_s;
    copy->rows = std::make_shared<const std::vector<SharedRow>>(std::vector<SharedRow> {SharedRow {.id = u"opt"_s,
        .set = u"dmu"_s,
        .setName = u"Dominaria United"_s,
        .cn = u"60"_s,
        .name = u"Opt"_s,
        .qty = 2,
        .price = 0.25}});
    const std::shared_ptr<Binder> shown = copy->toBinder();
    ASSERT_EQ(shown->entries().size(), 1u);
    std::shared_ptr<RequestCart> cart = run(RequestCart::of(copy, &shares));
    // The outer lambda is no coroutine: it passes the cart as an argument to an inner one without
    // captures. Arguments are kept in the coroutine's own frame, while captures belong to the
    // lambda object and could be gone when the coroutine resumes.
    const card_move::RequestCartSource source = [cart]() -> QCoro::Task<std::shared_ptr<RequestCart>> {
        return [](std::shared_ptr<RequestCart> c) -> QCoro::Task<std::shared_ptr<RequestCart>> { co_return c; }(cart);
    };
    auto asking = card_move::cardToRequest(&root, source, shown->entries());
    EXPECT_EQ(inSheet(u"how-many-title"_s)->accessibleName(), u"Add to your request"_s);
    clickIn(u"how-many-go"_s);
    run(std::move(asking));
    EXPECT_EQ(toastText(), u"Added 2 to your request"_s);
    EXPECT_EQ(cart->count(), 2);
    // The request already has the 2 listed copies, so the same answer adds none and gets a line of
    // its own.
    auto again = card_move::cardToRequest(&root, source, shown->entries());
    clickIn(u"how-many-go"_s);
    run(std::move(again));
    EXPECT_EQ(toastText(), u"Already asking for every copy listed"_s);
    // Waits for the cart's writes while the share store it was made with is still in scope, and
    // then drops the cart from the state kept by share code, which would outlast this test.
    run(cart->_writesDone());
    RequestCart::_forget(copy->code);
}

TEST_F(CardMoveTest, AFlowWhosePageClosedStillSaysItsOutcomeAndANewToastEndsTheUndo)
{
    auto opt = add(bulk, {.name = u"Opt"_s, .qty = 3});
    auto *page = new QWidget(&root);
    page->resize(400, 400);
    page->show();
    auto flow = card_move::cardMoveToBinder(page, *store, bulk, {opt}, trade, *tray);
    clickIn(u"how-many-go"_s);
    // The page goes after the answer and before the flow is run to its end. The flow took the
    // window's overlay when it started, so it can still speak without the page.
    delete page;
    run(std::move(flow));
    ASSERT_EQ(toastText(), u"Moved 3 to Trade"_s);
    TdToastView *toast = theme::currentToast();
    ASSERT_NE(toast->actionButton(), nullptr);
    theme::tdToastOver(&root, u"Something else"_s);
    EXPECT_EQ(toastText(), u"Something else"_s);
    // A newer toast takes the place of the old one along with its Undo button, so the move now
    // stands.
    EXPECT_EQ(theme::currentToast()->actionButton(), nullptr);
    EXPECT_EQ(trade->cardCount(), 3);

    // The pickers stop when their page has closed meanwhile.
    auto *picking = new QWidget(&root);
    picking->show();
    auto viaPicker = card_move::cardMoveViaPicker(picking, *store, trade, {trade->entries().front()}, *tray);
    KitModal *picker = sheet();
    ASSERT_NE(picker, nullptr);
    // The picker belongs to the window and outlives the page, so its row can still be clicked.
    // Trade's row has 3 copies, so a flow that went on would open the How-many sheet; finding no
    // sheet shows that it stopped at the closed page.
    delete picking;
    QTest::mouseClick(picker->findChild<TdRow *>(u"move-to-"_s + bulk->id()), Qt::LeftButton);
    run(std::move(viaPicker));
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    EXPECT_EQ(trade->cardCount(), 3);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
