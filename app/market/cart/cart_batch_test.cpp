// Tray batches: move and trash plans over real binders, their run with the Tray copies that left,
// the outcome lines, the undo through the store, and the removal from every binder.
#include "app/market/cart/cart_batch.h"
#include "app/market/cart/tray_test_rows.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::TempDir;
using test::trayRow;

// Runs Tray batches against a real store and Tray that share one temporary folder. World loads
// both, makes binders and supplies the callbacks that planning and counting ask for. A typical
// test fills a binder, copies rows into the Tray, changes the binder behind the Tray's back, then
// plans, runs and checks binders, Tray and outcome line. The plan has to be made after that
// change, since planning reads the binders as they stand. `dir` is declared first so that it is
// destroyed last, after the store and the Tray that write into it.
struct World {
    TempDir dir;
    BinderStore store {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    CartService tray {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};

    // Both loads are run to their end here, so a test starts with a loaded store and Tray.
    World()
    {
        run(store.load());
        run(tray.load());
    }
    // The Tray writes a test's changes queued end before the Tray and its folder go.
    ~World() { run(tray.saved()); }
    // Each binder is made for the game "mtg", the same key the move tests use in their targets.
    // The rows are added without a save; a test that needs the binder on disk saves the store
    // itself.
    std::shared_ptr<Binder> binder(const QString &name, std::vector<std::shared_ptr<BinderEntry>> rows = {})
    {
        auto b = store.create(name, u"mtg"_s);
        for (const auto &r : rows)
            b->add(r);
        return b;
    }
    // A snapshot of the whole Tray with full quantities. It shares the row objects, which matters
    // because leaving copies are matched by row address.
    cart::TrayRowList all() const
    {
        cart::TrayRowList out;
        for (const auto &r : tray.rows())
            out.emplace_back(r, r->qty());
        return out;
    }
    // The function refers to this World and asks the Tray at the time of the call, so it must not
    // outlive the World.
    cart::SourceOf sourceOf()
    {
        return [this](const BinderEntry &r) { return tray.sourceOf(r); };
    }
    // Asks the store at the time of the call, so a binder removed after planning counts as gone.
    std::function<bool(const std::shared_ptr<Binder> &)> inStore()
    {
        return [this](const std::shared_ptr<Binder> &b) { return store.holds(b); };
    }
};

const auto kMoved = [](qint64 n) { return u"Moved "_s + QString::number(n) + u" cards"_s; };
const auto kTrashed = [](qint64 n) { return u"Trashed "_s + QString::number(n) + u" cards"_s; };

// The Tray claims 3 copies while the binder has 2, so the step moves 2 and 1 is stuck.
TEST(TrayBatch, AMoveTakesWhatTheBinderStillHoldsAndLeavesTheRest)
{
    World w;
    auto a = w.binder(u"A"_s, {trayRow(u"Bolt"_s, 3)});
    auto b = w.binder(u"B"_s);
    w.tray.addFromBinder(*a, {{a->entries()[0], 3}});
    // Set after the rows went into the Tray, so the Tray row still says 3.
    a->entries()[0]->setQty(2);  // one copy sold meanwhile

    const TrayPlan plan = cart::planTrayMove(w.all(), {{u"mtg"_s, b}}, w.store, w.sourceOf());
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(cart::countOf(plan.stuck, w.tray.rows()[0].get()), 1);

    // Keeps the take beyond the callback, because the undo below has to give the same rows back to
    // the Tray.
    TrayTake took;
    // The plan is passed as a copy; the original is needed again for the counts.
    const BinderManyResult result = run(cart::runTrayBatch(
        w.store, w.tray, plan, [&took](const BinderManyResult &, const TrayTake &take) { took = take; }));
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(a->cardCount(), 0);
    EXPECT_EQ(b->cardCount(), 2);
    EXPECT_EQ(w.tray.count(), 1);
    const TrayBatchCounts counts = cart_overlay::trayBatchCounts(plan, result.refusals, false, w.inStore());
    EXPECT_EQ(cart_overlay::trayBatchLine(counts, kMoved, u"they couldn't be moved"_s, u"Nothing changed"_s,
                  u"their binder no longer holds them"_s),
        u"Moved 2 cards · ×1 not done: their binder no longer holds them"_s);

    // Undo puts the binders and the Tray back together.
    bool restored = false;
    // The store restores only the binders. The Tray's part is done by this callback, which returns
    // the 2 taken copies to the 1 that stayed.
    const BinderManyUndoAnswer answer = run(w.store.undoMany(result.undo, [&] {
        w.tray.putBack(took);
        restored = true;
    }));
    EXPECT_EQ(answer.outcome, BinderMoveUndoOutcome::restored);
    EXPECT_TRUE(restored);
    // 2 and not 3: the undo returns to the state just before the batch, after the copy was sold.
    EXPECT_EQ(a->cardCount(), 2);
    EXPECT_EQ(w.tray.count(), 3);
}

// Bolt has 3 copies in the Tray but 2 in its binder, and New has no source. The step takes 2
// Bolts, while the third Bolt and the New leave without one.
TEST(TrayBatch, ATrashDropsEveryCopyOfTheRow)
{
    World w;
    auto a = w.binder(u"A"_s, {trayRow(u"Bolt"_s, 3)});
    w.tray.addFromBinder(*a, {{a->entries()[0], 3}});
    w.tray.addEntry(*trayRow(u"New"_s, 1));
    a->entries()[0]->setQty(2);
    const TrayPlan plan = cart::planTrayTrash(w.all(), w.store, w.sourceOf());
    const BinderManyResult result = run(cart::runTrayBatch(w.store, w.tray, plan, {}));
    EXPECT_EQ(w.tray.count(), 0);
    EXPECT_EQ(a->cardCount(), 0);
    const TrayBatchCounts counts = cart_overlay::trayBatchCounts(plan, result.refusals, true, w.inStore());
    // Done is 3: 2 from the step and the New. The missing Bolt also leaves the Tray but is counted
    // as stale, not as done.
    EXPECT_EQ(cart_overlay::trayBatchLine(counts, kTrashed, u"they couldn't be taken out"_s, u"Nothing trashed"_s,
                  u"their binder no longer held them"_s),
        u"Trashed 3 cards · ×1 not done: their binder no longer held them"_s);
}

// The target is the rows' own source, so both copies go to `leaving` and no step is made. The
// batch still has to run, since the Tray is emptied in the store's callback.
TEST(TrayBatch, EverythingAlreadyAtTheTarget)
{
    World w;
    auto a = w.binder(u"A"_s, {trayRow(u"Bolt"_s, 2)});
    w.tray.addFromBinder(*a, {{a->entries()[0], 2}});
    const TrayPlan plan = cart::planTrayMove(w.all(), {{u"mtg"_s, a}}, w.store, w.sourceOf());
    EXPECT_TRUE(plan.steps.empty());
    const BinderManyResult result = run(cart::runTrayBatch(w.store, w.tray, plan, {}));
    // No binder changed, so there is nothing to undo and the Tray need not wait for a binder save.
    EXPECT_FALSE(result.undo);
    EXPECT_EQ(w.tray.count(), 0);
    EXPECT_EQ(a->cardCount(), 2);
    const TrayBatchCounts counts = cart_overlay::trayBatchCounts(plan, result.refusals, false, w.inStore());
    // Nothing is added after the opening words and nothing was done, so the line ends in a full
    // stop.
    EXPECT_EQ(cart_overlay::trayBatchLine(counts, kMoved, u"x"_s, u"Nothing changed"_s, u"y"_s), u"Already there."_s);
}

// Two rows of 2 compete for 3 binder copies: the first gets 2, the second 1, and 1 is stuck.
TEST(TrayBatch, DuplicateTrayRowsNeverPickTheSameBinderCopyTwice)
{
    World w;
    auto a = w.binder(u"A"_s, {trayRow(u"Bolt"_s, 3)});
    auto b = w.binder(u"B"_s);
    w.tray.addFromBinder(*a, {{a->entries()[0], 2}});
    // A second row of the same source, as a hand-edited or old file can hold.
    const auto dup = cart::cloneEntry(*w.tray.rows()[0]);
    cart::TrayRowList rows = w.all();
    rows.emplace_back(dup, 2);
    // The duplicate is not in the Tray, so the lambda recognises it by address and names the
    // binder as its source.
    const TrayPlan plan = cart::planTrayMove(rows, {{u"mtg"_s, b}}, w.store,
        [&](const BinderEntry &r) { return &r == dup.get() ? std::optional<QString>(a->id()) : w.tray.sourceOf(r); });
    ASSERT_EQ(plan.steps.size(), 1u);
    const auto &picks = std::get<BinderMoveOp>(plan.steps[0].op).picks;
    // Both rows draw on the same binder row, so their claims merge into one pick of 3.
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].second, 3);
    EXPECT_EQ(cart::countOf(plan.stuck, dup.get()), 1);
}

// An entry without a source makes a file operation, whose only binder is the target. The store
// refuses it once that binder is removed.
TEST(TrayBatch, NewCopiesAreFiledAndATargetGoneCountsAsGone)
{
    World w;
    auto b = w.binder(u"B"_s);
    w.tray.addEntry(*trayRow(u"Bolt"_s, 2));
    const TrayPlan plan = cart::planTrayMove(w.all(), {{u"mtg"_s, b}}, w.store, w.sourceOf());
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BinderFileOp>(plan.steps[0].op));
    // Removed between planning and running; the plan's shared pointer keeps the binder object
    // itself alive.
    w.store.remove(b);
    const BinderManyResult result = run(cart::runTrayBatch(w.store, w.tray, plan, {}));
    EXPECT_EQ(w.tray.count(), 2) << "a refused step leaves its copies in the Tray";
    const TrayBatchCounts counts = cart_overlay::trayBatchCounts(plan, result.refusals, false, w.inStore());
    // The target is no longer in the store, which puts the copies under `gone` whatever reason the
    // refusal gives.
    EXPECT_EQ(counts.gone, 2);
    EXPECT_EQ(cart_overlay::trayBatchLine(counts, kMoved, u"x"_s, u"Nothing changed"_s, u"y"_s),
        u"Nothing changed · ×2 not done: the binder they were going to is gone"_s);
}

// Edited outcomes share one sentence that names the binder, or says "a binder" when there is none.
// The other two ignore the binder.
TEST(TrayBatch, UndoRefusalLines)
{
    auto a = std::make_shared<Binder>(u"a"_s, u"Trade pile"_s);
    EXPECT_EQ(cart_overlay::trayUndoRefusalLine(BinderMoveUndoOutcome::destEdited, a),
        u"Can't undo: Trade pile was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(cart_overlay::trayUndoRefusalLine(BinderMoveUndoOutcome::sourceEdited, nullptr),
        u"Can't undo: a binder was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(cart_overlay::trayUndoRefusalLine(BinderMoveUndoOutcome::spent, nullptr), u"Already undone."_s);
    EXPECT_EQ(cart_overlay::trayUndoRefusalLine(BinderMoveUndoOutcome::gone, nullptr),
        u"Can't undo: a binder it touched is no longer there."_s);
}

// 3 copies are wanted and each binder has 1, so 2 are removed and 1 is not found. These binders
// belong to no store, as the function needs none.
TEST(TrayBatch, RemovingTheTraysCardsFromEveryBinderFirstBinderFirst)
{
    auto a = std::make_shared<Binder>(u"a"_s, u"A"_s, Binder::Rows {trayRow(u"Bolt"_s, 1)});
    auto b = std::make_shared<Binder>(u"b"_s, u"B"_s, Binder::Rows {trayRow(u"Bolt"_s, 1)});
    const BinderRows wanted = {trayRow(u"Bolt"_s, 3)};
    // The dry run gives the same answer without touching a row; otherwise the real run below would
    // find nothing.
    EXPECT_EQ(cart::removeCartFromBinders(wanted, {a, b}, true), std::make_pair(qint64(1), qint64(2)));
    EXPECT_EQ(a->cardCount(), 1);
    EXPECT_EQ(cart::removeCartFromBinders(wanted, {a, b}), std::make_pair(qint64(1), qint64(2)));
    // The rows that reached 0 are gone altogether, not left behind empty.
    EXPECT_TRUE(a->entries().empty());
    EXPECT_TRUE(b->entries().empty());
}

TEST(TrayBatch, TheTrayWaitsForTheBindersToReachTheDisk)
{
    World w;
    auto a = w.binder(u"A"_s, {trayRow(u"Bolt"_s, 2)});
    // Puts the binder on disk before saves are made to fail, so its file holds the 2 copies.
    run(w.store.save());
    w.tray.addFromBinder(*a, {{a->entries()[0], 2}});
    // The Tray's queued write must be finished before its file is read as the state to compare
    // with.
    run(w.tray.saved());
    const QString cart = w.dir.path() + u"/carddata/cart.json"_s;
    const QByteArray before = test::readAll(cart);

    // The binders' save fails: the Tray file keeps the copies the binder file still holds.
    binders::FileLayer layer;
    // Fails the steps that name "binders" and not "cart", so the Tray's own file could still be
    // written. That it stays unchanged is then due to the hold alone.
    layer.setStepHook([](const QString &step) { return !step.contains(u"binders"_s) || step.contains(u"cart"_s); });
    binders::FileLayer::setCurrent(&layer);
    const TrayPlan plan = cart::planTrayTrash(w.all(), w.store, w.sourceOf());
    const BinderManyResult result = run(cart::runTrayBatch(w.store, w.tray, plan, {}));
    // Waits for queued Tray writes, so that one made too early would show in the comparison.
    run(w.tray.saved());
    EXPECT_FALSE(result.saved);
    // In memory the Tray is already empty; only its file lags behind.
    EXPECT_EQ(w.tray.count(), 0);
    EXPECT_EQ(test::readAll(cart), before);

    // The next good save of the binders lets the Tray follow.
    binders::FileLayer::setCurrent(nullptr);
    // The layer is a local object and must be unset before it goes. The checks above are EXPECTs,
    // which do not leave the test early, so that point is reached.
    EXPECT_TRUE(run(w.store.save()));
    // The save listener starts the Tray's write without anyone awaiting it, so the file has to be
    // polled.
    EXPECT_TRUE(test::waitUntil([&] { return test::readAll(cart) != before; }));
    EXPECT_TRUE(test::readAll(cart).contains("\"cards\":[]"));
}

}  // namespace
}  // namespace tandrel
