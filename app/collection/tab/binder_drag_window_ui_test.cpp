// Holding binders in the Collection tab of the real shell window: reordering, arming a merge target
// ("Merge here", "Different game") and the merge question it leads to, the trash and its delete
// question, and a touch hold; a screenshot of each.
#include "app/collection/tab/shell_window_fixture.h"

#include "app/collection/tab/binder_merge.h"
#include "app/market/cart/cart_service.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/hold_ripple.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/turn_wait.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Serves as the share lookup of the merge services: `co_return` makes it a coroutine whose result
// is an empty list, so no share takes part in any merge these tests start.
QCoro::Task<std::vector<MyShare>> noShares()
{
    co_return std::vector<MyShare> {};
}

// Drives holds and drags on the binder list with a fake clock and hand-made mouse steps. A test
// calls openTab(), then hold(), then moveTo() or moveToRowFraction(), then release(). The moves
// start from the point and the row tops that hold() recorded, so they mean nothing without it.
// Binders a test adds for its list go into the store before openTab().
class BinderDragWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    // Both games are present because the list needs a binder of another game, P, as a merge target
    // that is refused.
    BinderDragWindowTest()
        : ShellWindowFixture(Options {.gamesPresent = {u"mtg"_s, u"pokemon"_s}})
    {
    }
    // A failed save here is fatal, so GoogleTest skips the test body but still runs TearDown().
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        services.mountTray = [](QWidget *root) { CartOverlay::mount(root); };
        services.moversBell = [] { return new QWidget; };
        // Motion is set process-wide, and the merge test switches animations off before several
        // assertions that can leave it early. Setting it again here keeps that from reaching the
        // next test.
        sprite_loop::setMotionSignals({});
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s})
            binders.push_back(store->create(name, u"mtg"_s));
        binders.push_back(store->create(u"P"_s, u"pokemon"_s));
        ASSERT_TRUE(test::run(store->save()));
    }
    // Cleans up in front of the fixture's own teardown, because finding the open modals needs the
    // window. `app` may be null when set-up did not get that far.
    void TearDown() override
    {
        // Some tests end with a merge or delete question still open. Finishing each with nullopt
        // answers it without a choice, so no merge or deletion follows from the cleanup.
        if (app)
            for (KitModal *modal : KitModal::openOn(app.get()))
                modal->finish(std::nullopt);
        // The toast and the cart service are reached through global functions, not through the
        // fixture. Left as they are, an old toast could satisfy toastSays() in a later test.
        theme::tdToastDismiss();
        CartService::instance()._resetForTest();
        ShellWindowFixture::TearDown();
    }
    // Returns null when the tab did not come up; fatal assertions cannot be used in a function
    // that returns a value, so each caller asserts on the result itself.
    CollectionScreen *openTab()
    {
        CollectionScreen *tab = showCollectionTab(1360, 760);
        if (!tab)
            return nullptr;
        tab->setMergeServices({noShares, &CartService::instance()});
        // From here on, hold and arming times pass only through `holds.advance()`. This has to
        // come before the first press, or that press would be timed by the real clock.
        tab->dragList().setTimers(&holds);
        EXPECT_TRUE(test::settled(*app));
        return tab;
    }
    // Looks the grab bar up by object name on each call instead of keeping a pointer, since a drop
    // or a store change can build the list anew. It gives null while the binder has no row, which
    // is why tests wait for it after a drop.
    QWidget *grip(CollectionScreen *tab, const std::shared_ptr<Binder> &b)
    {
        return tab->findChild<QWidget *>(u"binder-drag-"_s + b->id());
    }
    QWidget *row(CollectionScreen *tab, const std::shared_ptr<Binder> &b)
    {
        return tab->findChild<QWidget *>(u"binder-row-"_s + b->id());
    }
    void send(QEvent::Type type, QPointF global) { shell_window_test::sendMouseStep(*app, held, type, global); }
    // Presses the middle of `on` and lets 500 ms pass on the fake clock, which is enough to lift a
    // binder; the ripple test shows that 300 ms is not. It sets `held`, `at` and `tops` for the
    // moves that follow.
    void hold(QWidget *on)
    {
        // Where every row rests before the lift moves any.
        tops.clear();
        if (auto *tab = dynamic_cast<CollectionScreen *>(app->shell()->tabWidget(0)))
            for (const auto &b : store->binders())
                if (QWidget *r = row(tab, b))
                    tops.insert(b->id(), r->mapToGlobal(QPointF(0, 0)).y());
        held = on;
        at = QPointF(on->mapToGlobal(on->rect().center()));
        send(QEvent::MouseButtonPress, at);
        holds.advance(500ms);
    }
    // Moves so that the middle of the lifted row stands at `t` of the row of `target` as it is drawn
    // now (0 top, 1 bottom, the row's 10 px gap included).
    void moveToRowFraction(CollectionScreen *tab, const std::shared_ptr<Binder> &target, double t, int liftedHeight)
    {
        // Traced for rows 70 px high, so h is 80: with the target's top at 300, no shift and t =
        // 0.9, the middle is 300 + 72 = 372. A lifted height of 80 puts the lifted row's top at
        // 332 and the pointer at 368. Callers pass the height with the gap included.
        QWidget *r = row(tab, target);
        const double h = r->height() + 10;
        const auto &list = store->binders();
        // drawnShift() goes by the place in the store's present order, which changes with each
        // reorder, so the place in `binders` would be wrong after the first drop. The target must
        // still be in the store.
        const int index = int(std::find(list.begin(), list.end(), target) - list.begin());
        // Where the row is drawn now: its resting place moved by the open space.
        const double middle = tops.value(target->id()) + tab->dragList().drawnShift(index) + t * h;
        // The pointer held the grab bar's middle, which is the row's top + 36.
        moveTo(QPointF(at.x(), middle - liftedHeight / 2.0 + 36));
    }
    void moveTo(QPointF global)
    {
        // A few steps, as a hand moves.
        const QPointF from = at;
        // The divisor is 4.0, so the fourth step lands exactly on `global`, and `at` is left there
        // for release() or the next move. The steps in between matter: rows they pass over can
        // open the space on the way.
        for (int i = 1; i <= 4; ++i) {
            at = from + (global - from) * (i / 4.0);
            send(QEvent::MouseMove, at);
        }
        test::landPosted();
    }
    void release()
    {
        send(QEvent::MouseButtonRelease, at);
        test::landPosted();
    }
    // Names in the store's order, which is the order a drop changes; `binders` keeps the order of
    // creation.
    QStringList order() const
    {
        QStringList names;
        for (const auto &b : store->binders())
            names << b->name();
        return names;
    }
    // Asks for the current toast anew on each poll, because the awaited one may replace another
    // that is still showing. Gives up after 5 seconds.
    static bool toastSays(const QString &text)
    {
        return test::waitUntilQt(
            [&] {
                TdToastView *toast = theme::currentToast();
                return toast && toast->spec().text == text;
            },
            5000);
    }

    // Clock for the press, lift and arming waits. It stands still unless a test advances it, so a
    // slow machine can neither lift nor arm a binder early.
    FakeTimerSource holds;
    // A, B, C, D and P in order of creation, never reordered. The pointers keep a binder alive
    // after a merge has taken it out of the store, so tests can still ask about it.
    BinderList binders;
    // A QPointer because the pressed widget may be deleted while the drag is under way; it then
    // becomes null instead of dangling.
    QPointer<QWidget> held;
    QPointF at;
    // Global top of each row by binder id, taken by hold() at the press. Later positions are
    // worked out from these plus drawnShift(), not from the widgets, which may still be moving.
    QHash<QString, double> tops;
};

TEST_F(BinderDragWindowTest, AHeldGrabBarReordersTheListAndTheOtherRowsOpenASpace)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    const std::shared_ptr<Binder> &a = binders[0], &b = binders[1], &c = binders[2], &d = binders[3], &p = binders[4];
    // One place in the list: the card's row plus the 10 px spacing. Rows make way by exactly this
    // much.
    const int h = row(tab, a)->height() + 10;
    const int scrolled = tab->findChild<QScrollArea *>(u"collection-scroll"_s)->verticalScrollBar()->value();
    hold(grip(tab, a));
    ASSERT_TRUE(tab->dragList().lifted());
    EXPECT_EQ(tab->dragList().trashLabel(), u"Delete"_s);
    moveToRowFraction(tab, c, 0.9, h);
    // A's middle is at 2.9 places from its old top, in C's lowest quarter, so A would become index
    // 2. B and C, now at indexes 1 and 2, each move up one place into the room A left, and D
    // stays.
    EXPECT_EQ(tab->dragList().slot(), 2);
    EXPECT_EQ(tab->dragList().drawnShift(1), -h);
    EXPECT_EQ(tab->dragList().drawnShift(2), -h);
    EXPECT_EQ(tab->dragList().drawnShift(3), 0);
    // The grab bar keeps its pointer: the list did not scroll.
    EXPECT_EQ(tab->findChild<QScrollArea *>(u"collection-scroll"_s)->verticalScrollBar()->value(), scrolled);
    shot(u"binder_drag_rows_displaced"_s);
    release();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return order() == QStringList {u"B"_s, u"C"_s, u"A"_s, u"D"_s, u"P"_s};
        },
        3000))
        << order().join(u","_s).toStdString();
    EXPECT_FALSE(tab->dragList().lifted());

    // Through B's lowest quarter into the upper half of C's band, dropped before it arms: lands
    // before C.
    ASSERT_TRUE(test::waitUntilQt([&] { return grip(tab, b) != nullptr; }, 3000));
    hold(grip(tab, b));
    moveToRowFraction(tab, c, 0.35, h);
    EXPECT_EQ(tab->dragList().armed(), nullptr);
    // release() tells where a drop would land. B is first in the list now, and landing before C
    // means staying at index 0, so the order below must not change.
    EXPECT_EQ(tab->dragList().release(), 0);
    release();
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            return order() == QStringList {u"B"_s, u"C"_s, u"A"_s, u"D"_s, u"P"_s};
        },
        3000));
    EXPECT_EQ(order(), (QStringList {u"B"_s, u"C"_s, u"A"_s, u"D"_s, u"P"_s}));
    (void)d;
    (void)p;
}

TEST_F(BinderDragWindowTest, RestingOverABinderArmsItAndTheDropAsksTheMergeQuestion)
{
    // One entry in A gives the merge question something to count; the sentence checked further
    // down says "1 card moves into C".
    auto opt
        = std::make_shared<BinderEntry>(CardResult(u"Opt"_s, u"dmu"_s, u"Set"_s, u"1"_s, u"dmu-1"_s, {}, u"binder"_s,
                                            std::nullopt, std::nullopt, CardResult::defaultFinishes()),
            u"mtg"_s, 2.0, BinderEntryInit {});
    binders[0]->add(opt);
    ASSERT_TRUE(test::run(store->save()));
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    const std::shared_ptr<Binder> &a = binders[0], &b = binders[1], &c = binders[2], &d = binders[3], &p = binders[4];
    const int h = row(tab, a)->height() + 10;

    hold(grip(tab, a));
    // 0.6 lies in C's merge band, so C becomes the candidate, but it is armed only after the
    // pointer has rested there. The checks put that wait above 200 ms and at most 300 ms.
    moveToRowFraction(tab, c, 0.6, h);
    EXPECT_EQ(tab->dragList().candidate(), c);
    holds.advance(200ms);
    EXPECT_EQ(tab->dragList().armed(), nullptr);
    // Leaving disarms at once, coming back starts the wait again (the 200 ms spent count for nothing).
    moveToRowFraction(tab, c, 0.95, h);
    EXPECT_EQ(tab->dragList().candidate(), nullptr);
    // C may have made way by a place while the lifted row was at 0.95. The helper adds
    // drawnShift(), so 0.6 is again measured from where C is drawn.
    moveToRowFraction(tab, c, 0.6, h);
    // Together with the 200 ms spent earlier this would be 350 ms, enough to arm if the wait
    // carried over. C must still be unarmed here and become armed only after 300 ms of the new
    // stay.
    holds.advance(150ms);
    EXPECT_EQ(tab->dragList().armed(), nullptr);
    ASSERT_EQ(tab->dragList().candidate(), c);
    holds.advance(150ms);
    ASSERT_EQ(tab->dragList().armed(), c);
    EXPECT_EQ(tab->dragList().ringLabel(), u"Merge here"_s);
    shot(u"binder_drag_merge_here"_s);
    release();
    EXPECT_TRUE(tab->dragList().gliding());
    // The question opens only after the glide, so its modal is polled for and kept in this pointer
    // by the condition itself.
    KitModal *question = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (question = KitModal::topOn(app.get())) != nullptr; }, 3000));
    auto *sentence = question->findChild<QLabel *>(u"merge-sentence"_s);
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), u"Merge A into C? 1 card moves into C. A is removed."_s);
    shot(u"binder_drag_merge_question"_s);
    click(question, u"merge-yes"_s);
    ASSERT_TRUE(toastSays(u"Merged into C"_s));
    // The store no longer has A, but `a` refers to the fixture's shared pointer, so the object is
    // still there to be asked for after the undo.
    EXPECT_FALSE(store->holds(a));
    shot(u"binder_drag_undo_toast"_s);
    theme::currentToast()->pressAction();
    ASSERT_TRUE(toastSays(u"A is back."_s));
    // The undo puts A back at the head of the list, where it was before the merge, not at the end.
    EXPECT_EQ(order().front(), u"A"_s);

    // Another game: red, and the flow refuses the drop.
    ASSERT_TRUE(test::waitUntilQt([&] { return grip(tab, b) != nullptr; }, 3000));
    // A binder of another game is armed like any other, with only the label telling it apart. The
    // refusal comes at the drop, as a toast, and B stays in the store.
    hold(grip(tab, b));
    moveToRowFraction(tab, p, 0.4, h);
    holds.advance(300ms);
    ASSERT_EQ(tab->dragList().armed(), p);
    EXPECT_EQ(tab->dragList().ringLabel(), u"Different game"_s);
    shot(u"binder_drag_different_game"_s);
    release();
    ASSERT_TRUE(toastSays(u"Can't merge: B holds Magic and P holds Pokémon. A binder holds one game."_s));
    EXPECT_TRUE(store->holds(b));

    // An armed target the store loses meanwhile is cleared when the list is built again.
    ASSERT_TRUE(test::waitUntilQt([&] { return grip(tab, b) != nullptr; }, 3000));
    hold(grip(tab, b));
    moveToRowFraction(tab, d, 0.4, h);
    holds.advance(300ms);
    ASSERT_EQ(tab->dragList().armed(), d);
    // D goes while B hangs over it. The lift itself must survive the rebuilt list, but the armed
    // target must not, or the release would ask to merge into a binder the store no longer has.
    store->remove(d);
    store->_mergeChanged();
    // The store's listeners run as it tells them: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_TRUE(tab->dragList().lifted());
    EXPECT_EQ(tab->dragList().armed(), nullptr);
    release();
    EXPECT_EQ(KitModal::topOn(app.get()), nullptr);

    // With motion off an ok drop asks at once, without the glide.
    sprite_loop::setMotionSignals({.animationsDisabled = true});
    ASSERT_TRUE(test::waitUntilQt([&] { return grip(tab, b) != nullptr; }, 3000));
    hold(grip(tab, b));
    moveToRowFraction(tab, c, 0.4, h);
    holds.advance(300ms);
    ASSERT_EQ(tab->dragList().armed(), c);
    // Checked straight after the release: with motion off neither the glide nor the lift is left.
    // The question that follows stays open and is finished in TearDown().
    release();
    EXPECT_FALSE(tab->dragList().gliding());
    EXPECT_FALSE(tab->dragList().lifted());
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(app.get()) != nullptr; }, 1000));
    sprite_loop::setMotionSignals({});
}

TEST_F(BinderDragWindowTest, TheTrashCountsOnlyAfterTravelAndItsDropAsksToDelete)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    const auto &b = binders[1];
    hold(grip(tab, b));
    // The rectangle is in the overlay's own coordinates, while the mouse steps take global ones,
    // so its centre is mapped first.
    const QRectF trash = tab->dragList().overlay()->trashRect();
    const QPointF trashGlobal = tab->dragList().overlay()->mapToGlobal(trash.center());
    // Within 24 px of the lift's start the trash does not count yet.
    moveTo(at + QPointF(10, 0));
    EXPECT_FALSE(tab->dragList().overTrash());
    moveTo(trashGlobal);
    ASSERT_TRUE(tab->dragList().overTrash());
    // Over the trash the open space stays at B's own index 1 and no merge candidate is taken, so
    // the drop can only mean deletion.
    EXPECT_EQ(tab->dragList().slot(), 1);
    EXPECT_EQ(tab->dragList().candidate(), nullptr);
    shot(u"binder_drag_trash_red"_s);
    release();
    KitModal *question = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (question = KitModal::topOn(app.get())) != nullptr; }, 3000));
    shot(u"binder_drag_delete_question"_s);
    // Closing the question without an answer must leave the binder where it is, which the last
    // check confirms.
    question->finish(std::nullopt);
    // The answer reaches the drop at the next turn; a removal goes with a save, and saves run one after
    // another: one the drop asked for then ends before the test's own.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_TRUE(store->holds(b));
}

TEST_F(BinderDragWindowTest, OverTheTrashItGrowsAndTheCopyFadesAndAfterTheDropTheTrashRunsBack)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    BinderDragList &list = tab->dragList();
    hold(grip(tab, binders[1]));
    // It rises over 180 ms.
    ASSERT_EQ(list.trashAnimation().duration(), 180);
    // Animation times are set by hand here and below, so the values checked do not depend on how
    // fast the test runs.
    list.trashAnimation().setCurrentTime(180);
    EXPECT_DOUBLE_EQ(list.trashShown(), 1.0);
    EXPECT_DOUBLE_EQ(list.trashScale(), 1.0);
    EXPECT_DOUBLE_EQ(list.copyOpacity(), 1.0);
    const QPointF trash = list.overlay()->mapToGlobal(list.overlay()->trashRect().center());
    moveTo(trash);
    ASSERT_TRUE(list.overTrash());
    // Red at once; the box grows to 1.12 and the copy fades to 0.3, each over 120 ms, easing out.
    ASSERT_EQ(list.trashLitAnimation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(list.trashLitAnimation().duration(), 120);
    list.trashLitAnimation().setCurrentTime(60);
    list.copyFadeAnimation().setCurrentTime(60);
    // Halfway through, an even pace would give 1 + 0.12 / 2 = 1.06 for the box and 1 - 0.7 / 2 =
    // 0.65 for the copy. Easing out is ahead of that at 60 ms, so both must be past those values
    // and short of their ends.
    EXPECT_GT(list.trashScale(), 1.06);
    EXPECT_LT(list.trashScale(), 1.12);
    EXPECT_LT(list.copyOpacity(), 0.65);
    EXPECT_GT(list.copyOpacity(), 0.3);
    list.trashLitAnimation().setCurrentTime(120);
    list.copyFadeAnimation().setCurrentTime(120);
    EXPECT_DOUBLE_EQ(list.trashScale(), 1.12);
    EXPECT_DOUBLE_EQ(list.copyOpacity(), 0.3);
    shot(u"binder_drag_trash_grown"_s);
    // Off it and back: each eases back from where it stands.
    moveTo(trash - QPointF(0, 200));
    ASSERT_FALSE(list.overTrash());
    // Uses each animation's own duration instead of 120, so the check holds however long the way
    // back is set to take.
    list.trashLitAnimation().setCurrentTime(list.trashLitAnimation().duration());
    list.copyFadeAnimation().setCurrentTime(list.copyFadeAnimation().duration());
    EXPECT_DOUBLE_EQ(list.trashScale(), 1.0);
    EXPECT_DOUBLE_EQ(list.copyOpacity(), 1.0);
    moveTo(trash);
    ASSERT_TRUE(list.overTrash());

    // Dropped: the lift is over at once, the trash runs back down over 180 ms and only then goes.
    release();
    EXPECT_FALSE(list.lifted());
    ASSERT_EQ(list.trashAnimation().state(), QAbstractAnimation::Running);
    EXPECT_TRUE(list.overlay()->isVisible());
    // Paused because the wait for the question runs the event loop, in which the 180 ms would run
    // out before the half-way picture is taken.
    list.trashAnimation().pause();
    list.trashAnimation().setCurrentTime(list.trashAnimation().duration() / 2);
    EXPECT_GT(list.trashShown(), 0.0);
    EXPECT_LT(list.trashShown(), 1.0);
    KitModal *question = nullptr;
    // The question opens although the trash stands still half-way down, so it does not wait for
    // the trash to be gone.
    ASSERT_TRUE(test::waitUntilQt([&] { return (question = KitModal::topOn(app.get())) != nullptr; }, 3000));
    question->finish(std::nullopt);
    shot(u"binder_drag_trash_falling"_s);
    // Qt stops an animation that is set to its end, even a paused one, and that end is what hides
    // the overlay.
    list.trashAnimation().setCurrentTime(list.trashAnimation().duration());
    EXPECT_DOUBLE_EQ(list.trashShown(), 0.0);
    EXPECT_FALSE(list.overlay()->isVisible());
    EXPECT_TRUE(store->holds(binders[1]));
}

TEST_F(BinderDragWindowTest, AfterADropTheRowsStillDrawnForTheOldSlotGlideToTheirNewPlaces)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    BinderDragList &list = tab->dragList();
    const std::shared_ptr<Binder> &a = binders[0], &b = binders[1], &c = binders[2];
    const int h = row(tab, a)->height() + 10;
    // One drop: `inC` is how far into C's row the lifted middle ends, `order` is the list expected
    // afterwards, and `cGlides` tells whether C is drawn away from its new place at that moment.
    struct Case {
        const char *what;
        double inC;
        QStringList order;
        bool cGlides;
    };
    // Through B's lowest quarter (B opens the space above it), then into C's merge band before it arms.
    const Case cases[] = {
        {"the lower half of C's band", 0.6, {u"B"_s, u"C"_s, u"A"_s, u"D"_s, u"P"_s}, true},
        {"the upper half of C's band", 0.4, {u"B"_s, u"A"_s, u"C"_s, u"D"_s, u"P"_s}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Puts A first again for each case; the first case left it at index 2. In the first round
        // this moves index 0 to 0.
        tab->state()._onReorder(
            std::find(store->binders().begin(), store->binders().end(), a) - store->binders().begin(), 0);
        ASSERT_EQ(order().front(), u"A"_s);
        test::landPosted();
        hold(grip(tab, a));
        moveToRowFraction(tab, b, 0.9, h);
        ASSERT_EQ(list.slot(), 1);
        // C's merge band does not move the open space, so the slot stays 1 in both cases. Only the
        // drop tells them apart: 0.6 lands A after C, 0.4 before it.
        moveToRowFraction(tab, c, k.inC, h);
        ASSERT_EQ(list.slot(), 1);
        ASSERT_EQ(list.candidate(), c);
        // Where the open space has them drawn (B's move up may still be on its way).
        const double cDrawn = tops.value(c->id()) + list.drawnShift(2);
        const double bDrawn = tops.value(b->id()) + list.drawnShift(1);
        ASSERT_EQ(bDrawn, tops.value(b->id()) - h);
        release();
        ASSERT_TRUE(test::waitUntilQt([&] { return order() == k.order; }, 3000)) << order().join(u","_s).toStdString();
        EXPECT_EQ(list.armed(), nullptr);
        // B was drawn in its new place already and stays there.
        EXPECT_EQ(row(tab, b)->mapToGlobal(QPointF(0, 0)).y(), bDrawn);
        // Counting places from the top, B is drawn at 0 and C at 2. In the order B, A, C that is
        // already right and nothing moves; in B, C, A the new place of C is 1, so it has one place
        // to glide.
        if (!k.cGlides) {
            EXPECT_FALSE(list.settling());
            EXPECT_EQ(row(tab, c)->mapToGlobal(QPointF(0, 0)).y(), cDrawn);
            continue;
        }
        // C starts where it was drawn, one row below its new place, and glides up over 180 ms.
        ASSERT_TRUE(list.settling());
        QVariantAnimation &settle = list.settleAnimation();
        // Time has already passed while the new order was awaited, so the glide is paused and
        // wound back to 0 to compare its start.
        settle.pause();
        EXPECT_EQ(settle.duration(), 180);
        settle.setCurrentTime(0);
        EXPECT_EQ(row(tab, c)->mapToGlobal(QPointF(0, 0)).y(), cDrawn);
        settle.setCurrentTime(90);
        const double half = row(tab, c)->mapToGlobal(QPointF(0, 0)).y();
        EXPECT_LT(half, cDrawn);
        EXPECT_GT(half, cDrawn - h);
        shot(u"binder_drag_rows_settling"_s);
        // Reaching the end stops the animation, and with that the list hands the rows back to the
        // layout.
        settle.setCurrentTime(180);
        EXPECT_FALSE(list.settling());
        EXPECT_EQ(row(tab, c)->mapToGlobal(QPointF(0, 0)).y(), cDrawn - h);
        // The rows are the layout's again: A stands in the space under C.
        EXPECT_TRUE(tab->findChild<QWidget *>(u"collection-body"_s)->layout()->isEnabled());
        EXPECT_TRUE(row(tab, a)->isVisible());
        EXPECT_EQ(row(tab, a)->y(), row(tab, c)->y() + h);
    }
}

TEST_F(BinderDragWindowTest, ANewListOrANewLiftWhileRowsSettleTakesThemToTheirPlacesAtOnce)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    BinderDragList &list = tab->dragList();
    const std::shared_ptr<Binder> &a = binders[0], &b = binders[1], &c = binders[2];
    QWidget *body = tab->findChild<QWidget *>(u"collection-body"_s);
    // Lifted to the lower half of C's band: C is left to glide after the drop.
    const auto dropIntoCsBand = [&] {
        const int h = row(tab, a)->height() + 10;
        hold(grip(tab, a));
        moveToRowFraction(tab, b, 0.9, h);
        moveToRowFraction(tab, c, 0.6, h);
        release();
        // Waits for the glide and the new order together and returns the result, so that the
        // caller can assert on it. Only the first three names are compared, as a binder added
        // later changes the rest.
        return test::waitUntilQt(
            [&] {
                return list.settling() && order().mid(0, 3) == QStringList {u"B"_s, u"C"_s, u"A"_s};
            },
            3000);
    };
    // Checks the order B, C, A with nothing gliding. QRect's bottom() is one pixel short of the
    // real edge: a row at 0 that is 70 high has its bottom at 69, so the next starts at 69 + 1 +
    // 10 = 80.
    const auto atTheirPlaces = [&] {
        EXPECT_FALSE(list.settling());
        EXPECT_TRUE(body->layout()->isEnabled());
        EXPECT_EQ(row(tab, c)->y(), row(tab, b)->geometry().bottom() + 1 + 10);
        EXPECT_EQ(row(tab, a)->y(), row(tab, c)->geometry().bottom() + 1 + 10);
    };

    ASSERT_TRUE(dropIntoCsBand());
    // Keeps the glide unfinished, so that the rebuild or the next lift has to end it and not the
    // clock.
    list.settleAnimation().pause();
    // A binder made meanwhile: the tab's new list does not wait for the glide.
    store->create(u"E"_s, u"mtg"_s);
    tab->rebuild();
    atTheirPlaces();

    tab->state()._onReorder(2, 0);
    ASSERT_EQ(order().front(), u"A"_s);
    test::landPosted();
    ASSERT_TRUE(dropIntoCsBand());
    list.settleAnimation().pause();
    // Held again before the glide ended: the lift starts from the rows' new places.
    hold(grip(tab, c));
    ASSERT_TRUE(list.lifted());
    EXPECT_EQ(list.liftedBinder(), c);
    EXPECT_FALSE(list.settling());
    EXPECT_EQ(row(tab, c)->y(), row(tab, b)->geometry().bottom() + 1 + 10);
    // Dropped without a move, so C goes back to its own place and the order B, C, A still holds.
    release();
    ASSERT_TRUE(test::waitUntilQt([&] { return !list.lifted() && !list.settling(); }, 3000));
    atTheirPlaces();
}

// A host that keeps its order after a reorder drop (its move refused): the list alone, four rows.
TEST(BinderDragListAlone, RowsGlideBackFromWhereTheyAreDrawnWhenTheHostKeepsItsOrder)
{
    // This test has no fixture to set motion for it, and without motion there would be no glide to
    // look at.
    sprite_loop::setMotionSignals({});
    QWidget window;
    window.resize(420, 600);
    auto *scroll = new QScrollArea(&window);
    scroll->setGeometry(0, 0, 420, 600);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    BinderList binders;
    std::vector<BinderDragRow *> rows;
    std::vector<QWidget *> grips;
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s}) {
        binders.push_back(std::make_shared<Binder>(name, name));
        auto *r = new BinderDragRow(content);
        r->setFixedHeight(70);
        auto *grip = new QWidget(r);
        grip->setGeometry(0, 0, 72, 70);
        column->addWidget(r);
        rows.push_back(r);
        grips.push_back(grip);
    }
    // The four rows need 4 * 70 + 3 * 10 = 310 px of a 600 px view. The stretch takes the rest, so
    // the rows stay exactly 80 px apart.
    column->addStretch(1);
    scroll->setWidget(content);
    // The reorder callback only records what it is asked and moves nothing, which is how this host
    // keeps its order.
    std::vector<std::pair<int, int>> reorders;
    BinderDragList list(*scroll,
        {.onReorder = [&](int from, int to) { reorders.emplace_back(from, to); },
            .onMerge = [](auto, auto) {},
            .mergeHover = [](const auto &, const auto &) { return BinderMergeHover::ok; },
            .onTrash = [](auto) {},
            .onHover = [](const auto &, BinderMergeHover) {}});
    FakeTimerSource timers;
    list.setTimers(&timers);
    // The three vectors belong together by index: binder i has row i and grab bar i.
    list.setRows(binders, rows, grips);
    window.show();
    EXPECT_TRUE(test::settled(window));
    // Read after the window has settled, when the layout has placed the rows; everything below is
    // measured against these.
    const std::vector<int> places {rows[0]->y(), rows[1]->y(), rows[2]->y(), rows[3]->y()};

    QPointer<QWidget> held = grips[0];
    QPointF at = grips[0]->mapToGlobal(QPointF(36, 35));
    shell_window_test::sendMouseStep(window, held, QEvent::MouseButtonPress, at);
    timers.advance(500ms);
    ASSERT_TRUE(list.lifted());
    // Down into the lowest quarter of C: B and C open the space above them.
    for (int i = 1; i <= 8; ++i)
        shell_window_test::sendMouseStep(window, held, QEvent::MouseMove, at + QPointF(0, 2 * 80 + 70 * i / 8.0));
    // The steps ran from 168.75 to 230 px below the press, and a drop there would put A at index
    // 2, behind C.
    ASSERT_EQ(list.release(), 2);
    // The rows travel to make way, so the release waits until C has really arrived 80 px higher.
    // Otherwise the glide back would start from somewhere on the way.
    ASSERT_TRUE(test::waitUntilQt([&] { return rows[2]->y() == places[2] - 80; }, 2000));
    shell_window_test::sendMouseStep(window, held, QEvent::MouseButtonRelease, at + QPointF(0, 230));
    // Exactly one request, from 0 to 2. The host ignores it, so all rows have to return to their
    // old places.
    EXPECT_EQ(reorders, (std::vector<std::pair<int, int>> {{0, 2}}));
    ASSERT_TRUE(test::waitUntilQt([&] { return list.settleAnimation().state() != QAbstractAnimation::Stopped; }, 2000));
    list.settleAnimation().pause();
    list.settleAnimation().setCurrentTime(0);
    // B and C start one row up, where they were drawn, and A where it rests.
    EXPECT_EQ(rows[1]->y(), places[1] - 80);
    EXPECT_EQ(rows[2]->y(), places[2] - 80);
    EXPECT_EQ(rows[0]->y(), places[0]);
    list.settleAnimation().setCurrentTime(180);
    EXPECT_FALSE(list.settling());
    EXPECT_TRUE(content->layout()->isEnabled());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->y(), places[i]) << i;
    EXPECT_TRUE(rows[0]->isVisible());
}

TEST_F(BinderDragWindowTest, APressChargesTheCardsRippleWhichFadesIfLetGoAndPopsWhenTheBinderLifts)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    // A binder without a ripple counts as idle, so the checks need no null test.
    const auto phase = [&](const std::shared_ptr<Binder> &b) {
        HoldRipple *ripple = tab->dragList().ripple(b->id());
        return ripple ? ripple->state().phase() : HoldRipplePhase::idle;
    };
    QWidget *card = tab->findChild<QWidget *>(u"binder-card-"_s + binders[2]->id());
    ASSERT_NE(card, nullptr);
    // The grab bar and the card must both charge the ripple. The press is sent directly because
    // hold() would run the full 500 ms and lift the binder.
    for (QWidget *on : {grip(tab, binders[2]), card}) {
        SCOPED_TRACE(on->objectName().toStdString());
        held = on;
        at = QPointF(on->mapToGlobal(on->rect().center()));
        send(QEvent::MouseButtonPress, at);
        EXPECT_EQ(phase(binders[2]), HoldRipplePhase::charging);
        // It covers the card alone: the row's gap is the list's spacing, outside the card.
        EXPECT_EQ(tab->dragList().ripple(binders[2]->id())->geometry(), card->rect());
        holds.advance(300ms);
        release();
        EXPECT_NE(phase(binders[2]), HoldRipplePhase::charging);
        EXPECT_FALSE(tab->dragList().lifted());
        // Runs past the time a lift takes, so nothing timed by this press is left when the next
        // one begins.
        holds.advance(500ms);
    }
    hold(grip(tab, binders[1]));
    ASSERT_TRUE(tab->dragList().lifted());
    EXPECT_EQ(phase(binders[1]), HoldRipplePhase::popping);
    release();
}

TEST_F(BinderDragWindowTest, CardsBuiltAsTheListScrollsUnderALiftTakeTheirOwnHeight)
{
    // Binders with a return line have cards taller than the first estimate of a place.
    for (int i = 0; i < 30; ++i) {
        auto b = store->create(u"More "_s + QString::number(i), u"mtg"_s);
        b->setCost(12.5);
    }
    ASSERT_TRUE(test::run(store->save()));
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    auto *scroll = tab->findChild<QScrollArea *>(u"collection-scroll"_s);
    hold(grip(tab, binders[0]));
    ASSERT_TRUE(tab->dragList().lifted());
    // Held at the bottom edge: the list scrolls and the cards coming into view are built.
    moveTo(scroll->viewport()->mapToGlobal(QPointF(40, scroll->viewport()->height() - 10)));
    // The fake clock is not advanced here, so the scrolling at the edge runs on real time and is
    // given up to 8 seconds to cover 800 px.
    ASSERT_TRUE(test::waitUntilQt([&] { return scroll->verticalScrollBar()->value() >= 800; }, 8000));
    ASSERT_TRUE(tab->dragList().lifted());
    test::landPosted();
    int built = 0;
    for (const auto &b : store->binders()) {
        QWidget *r = row(tab, b);
        // Binders without a row are passed over, and so is the lifted one.
        if (!r || b == binders[0])
            continue;
        SCOPED_TRACE(b->name().toStdString());
        const bool hasCard = tab->findChild<QWidget *>(u"binder-card-"_s + b->id()) != nullptr;
        // Counts the rows that have a card and a cost. Without this count the height check could
        // pass on rows whose cards were never built.
        built += hasCard && b->cost() ? 1 : 0;
        EXPECT_EQ(r->height(), r->sizeHint().height());
    }
    EXPECT_GT(built, 4);
    release();
}

TEST_F(BinderDragWindowTest, TheMergeWithSheetOverTheWindowListsTheOtherBindersOfTheGameAndGivesThePick)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    // The sheet is open while this result is still pending; the pick is fetched at the end, after
    // the click has given it.
    auto picking = binder_merge::showMergeWithSheet(tab, *store, binders[0]);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (sheet = KitModal::topOn(app.get())) != nullptr; }, 3000));
    auto *header = sheet->findChild<QLabel *>(u"merge-with-header"_s);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), u"Merge A with..."_s);
    // Only B, C and D may be offered: A is the binder being merged and P holds another game.
    for (const auto &b : binders)
        EXPECT_EQ(sheet->findChild<QWidget *>(u"merge-with-"_s + b->id()) != nullptr,
            b->name() != u"A"_s && b->name() != u"P"_s)
            << b->name().toStdString();
    shot(u"binder_drag_merge_with_sheet"_s);
    click(sheet, u"merge-with-"_s + binders[2]->id());
    EXPECT_EQ(test::run(std::move(picking)), binders[2]);
}

TEST_F(BinderDragWindowTest, AssistiveMoveUpAndDownAreOfferedWhereTheyCanMove)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    // Gives "none" when the row has no accessible action interface, so that case cannot be
    // mistaken for a row that offers no actions.
    const auto actionsOf = [&](const std::shared_ptr<Binder> &b) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row(tab, b));
        return face && face->actionInterface() ? face->actionInterface()->actionNames() : QStringList {u"none"_s};
    };
    // The first binder cannot go up and the last cannot go down; P stands last because it was
    // created last.
    EXPECT_EQ(actionsOf(binders[0]), QStringList {u"Move down"_s});
    EXPECT_EQ(actionsOf(binders[2]), (QStringList {u"Move up"_s, u"Move down"_s}));
    EXPECT_EQ(actionsOf(binders[4]), QStringList {u"Move up"_s});
    QAccessible::queryAccessibleInterface(row(tab, binders[2]))->actionInterface()->doAction(u"Move up"_s);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return order() == QStringList {u"A"_s, u"C"_s, u"B"_s, u"D"_s, u"P"_s};
        },
        3000))
        << order().join(u","_s).toStdString();
}

TEST_F(BinderDragWindowTest, AMoveAtOnceOnTheCardScrollsTheListAndOnTheGrabBarDoesNot)
{
    // Makes the list longer than the window, since a list that fits has nothing to scroll.
    for (int i = 0; i < 16; ++i)
        store->create(u"More "_s + QString::number(i), u"mtg"_s);
    ASSERT_TRUE(test::run(store->save()));
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QWidget *card = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] { return (card = tab->findChild<QWidget *>(u"binder-card-"_s + binders[2]->id())) != nullptr; }, 3000));
    // QScroller keeps one scroller per target, so this is the one that a drag on the viewport
    // uses, and its state tells whether the list took the gesture.
    QScroller *scroller = QScroller::scroller(tab->findChild<QScrollArea *>(u"collection-scroll"_s)->viewport());

    held = grip(tab, binders[2]);
    at = QPointF(held->mapToGlobal(held->rect().center()));
    send(QEvent::MouseButtonPress, at);
    // Eight moves, 20 to 300 px up from the press, with no time passing on the fake clock: the
    // pointer leaves long before a hold could count. `at` stays at the press point.
    for (int y = 20; y <= 300; y += 40)
        send(QEvent::MouseMove, at - QPointF(0, y));
    // Either outcome is accepted, tracked or already lifted; what matters is that the grab bar
    // keeps the pointer and the list stays still.
    EXPECT_TRUE(tab->dragList().grip().tracking(kMousePointer) || tab->dragList().lifted());
    EXPECT_EQ(scroller->state(), QScroller::Inactive);
    send(QEvent::MouseButtonRelease, at - QPointF(0, 300));
    holds.advance(600ms);
    EXPECT_FALSE(tab->dragList().lifted());

    held = card;
    at = QPointF(card->mapToGlobal(QPoint(card->width() / 2, 20)));
    send(QEvent::MouseButtonPress, at);
    for (int y = 20; y <= 300; y += 40)
        send(QEvent::MouseMove, at - QPointF(0, y));
    EXPECT_TRUE(tab->dragList().body().scrolling(kMousePointer));
    EXPECT_NE(scroller->state(), QScroller::Inactive);
    // The pointer is still down and more than 500 ms pass, yet nothing lifts, because the scroll
    // has ended the hold.
    holds.advance(600ms);
    EXPECT_FALSE(tab->dragList().lifted());
    send(QEvent::MouseButtonRelease, at - QPointF(0, 300));
    // A scroller can go on by itself after the release, so it is stopped before the last check.
    scroller->stop();
    // The scroll had the pointer: the binder did not open.
    EXPECT_FALSE(tab->state().paneBinder());
}

TEST_F(BinderDragWindowTest, ATouchHoldLiftsAndDrops)
{
    CollectionScreen *tab = openTab();
    ASSERT_NE(tab, nullptr);
    QPointingDevice *touch = QTest::createTouchDevice();
    const auto &a = binders[0];
    const int h = row(tab, a)->height() + 10;
    QWidget *g = grip(tab, a);
    QWidget *window = app.get();
    const QPoint start = window->mapFromGlobal(g->mapToGlobal(g->rect().center()));
    // The sequence QTest returns sends its event when it is destroyed, at the end of the
    // statement, so each step needs a statement of its own. Points are in window coordinates,
    // which is why the start was mapped.
    QTest::touchEvent(window, touch).press(0, start, window);
    holds.advance(500ms);
    ASSERT_TRUE(tab->dragList().lifted());
    // A's middle starts at half a place, so the four steps put it at about 0.98, 1.45, 1.93 and
    // 2.4 places. The third is in B's lowest quarter and opens slot 1; the last is in the upper
    // half of C's band, which keeps A before C.
    const QPoint down = start + QPoint(0, int(1.9 * h));
    for (int i = 1; i <= 4; ++i)
        QTest::touchEvent(window, touch).move(0, start + (down - start) * i / 4, window);
    EXPECT_EQ(tab->dragList().slot(), 1);
    QTest::touchEvent(window, touch).release(0, down, window);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return order().mid(0, 2) == QStringList {u"B"_s, u"A"_s};
        },
        3000))
        << order().join(u","_s).toStdString();
}

}  // namespace
}  // namespace tandrel
