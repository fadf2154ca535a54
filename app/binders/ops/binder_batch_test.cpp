// Batches of filings, moves and removals: refusal slotCount, one save, one undo, and the undo's refusals.
#include "app/binders/store/binder_store_fixture.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderOf;
using test::card;
using test::rowOf;

// Runs batches of filings, moves and removals through the store and checks what they did to small
// binders. A test lists its binders with `use`, passes the operations to `apply`, and reads the
// refusal slots, the row quantities and the fixture's counters of saves and merges; `undo` then
// gives the batch's record back to the store. Both helpers run the store's task to its end, so the
// counters can be read straight after the call. The second fixture further down starts the tasks
// without finishing them, so that an edit can land while the batch or its undo is being made
// ready.
class BinderBatchTest : public test::StoreFixture {
protected:
    // `called` counts the runs of the callback, and `slotCount` keeps the number of refusal slots
    // as the callback saw it, to be compared with the result the task returns.
    BinderManyResult apply(std::vector<BinderOp> ops, BinderList created = {})
    {
        return test::run(store->applyMany(std::move(ops), std::move(created), [this](const BinderManyResult &r) {
            ++called;
            // The caller hears the result before the listeners and the save.
            seenBefore = {merges, saves};
            slotCount = r.refusals.size();
        }));
    }
    // A refused undo must leave `undone` as it was, so the counter tells the undos that went
    // through from those that were only asked for.
    BinderManyUndoAnswer undo(const std::shared_ptr<BinderManyUndo> &record)
    {
        return test::run(store->undoMany(record, [this] { ++undone; }));
    }

    int called = 0;
    int undone = 0;
    // Starts at -1, so a callback that never ran cannot be mistaken for one that ran before the
    // first merge and save, which records 0 and 0.
    std::pair<int, int> seenBefore {-1, -1};
    size_t slotCount = 0;
};

TEST_F(BinderBatchTest, ARefusedOperationKeepsItsSlotAndOneUndoTakesTheOthersBack)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(3), card(u"y"_s)});
    const auto b = binderOf(u"B"_s, {card(u"x"_s)});
    // Left out of `use`, so the store does not hold it and the operation on it is refused as
    // missing, before it matters that row y belongs to A.
    const auto gone = binderOf(u"G"_s);
    use({a, b});
    const auto x = a->entries()[0];
    const auto y = a->entries()[1];
    // The first step takes x in A from 3 to 1 and x in B from 1 to 3. The last takes A's only y,
    // which leaves A with one row.
    const auto result
        = apply({BinderMoveOp {a, b, {{x, 2}}}, BinderRemoveOp {gone, {{y, 1}}}, BinderRemoveOp {a, {{y, 1}}}});
    ASSERT_EQ(result.refusals.size(), 3U);
    EXPECT_EQ(result.refusals[0], std::nullopt);
    EXPECT_EQ(result.refusals[1], BinderMoveRefusal::missing);
    EXPECT_EQ(result.refusals[2], std::nullopt);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(seenBefore, std::make_pair(0, 0));
    EXPECT_EQ(slotCount, 3U);
    // Two operations were applied, yet both counters rise by one: the cost is per batch, not per
    // step.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(merges, 1);
    EXPECT_TRUE(result.saved);
    ASSERT_TRUE(result.undo);
    // A refused operation keeps its slot in `refusals` but adds no step, hence three slots and two
    // steps.
    EXPECT_EQ(result.undo->steps.size(), 2U);
    EXPECT_EQ(x->qty(), 1);
    EXPECT_EQ(b->entries()[0]->qty(), 3);
    EXPECT_EQ(a->entries().size(), 1U);

    const auto answer = undo(result.undo);
    EXPECT_EQ(answer.outcome, BinderMoveUndoOutcome::restored);
    EXPECT_FALSE(answer.binder);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(saves, 2);
    ASSERT_EQ(a->entries().size(), 2U);
    // Pointers are compared on purpose: the undo puts the same row objects back in their old
    // places, so whoever still holds x or y holds the live row.
    EXPECT_EQ(a->entries()[0], x);
    EXPECT_EQ(a->entries()[1], y);
    EXPECT_EQ(x->qty(), 3);
    EXPECT_EQ(b->entries()[0]->qty(), 1);
    EXPECT_EQ(undo(result.undo).outcome, BinderMoveUndoOutcome::spent);
}

TEST_F(BinderBatchTest, ABatchWhereNothingAppliesSavesNothing)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s)});
    use({a});
    // A pick of 0 copies and a filing without rows are both refused as empty, so no step is left
    // to undo or to save.
    const auto result = apply({BinderRemoveOp {a, {{a->entries()[0], 0}}}, BinderFileOp {a, {}}});
    EXPECT_EQ(result.refusals,
        (std::vector<std::optional<BinderMoveRefusal>> {BinderMoveRefusal::empty, BinderMoveRefusal::empty}));
    EXPECT_FALSE(result.undo);
    EXPECT_FALSE(result.saved);
    // The callback is owed even when nothing was applied, or a caller waiting for it would never
    // hear the refusals.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(merges, 0);
}

TEST_F(BinderBatchTest, FilingChecksTheRowsItTakes)
{
    const auto a = binderOf(u"A"_s);
    const auto outside = binderOf(u"O"_s);
    use({a});
    struct Case {
        const char *what;
        std::shared_ptr<Binder> binder;
        std::vector<test::RowSpec> rows;
        // No value means the filing goes through.
        std::optional<BinderMoveRefusal> refusal;
    };
    const std::vector<Case> cases {
        {"binder gone", outside, {card(u"x"_s)}, BinderMoveRefusal::missing},
        {"only empty rows", a, {card(u"x"_s).copies(0)}, BinderMoveRefusal::empty},
        {"another game", a, {card(u"x"_s), card(u"p"_s).of(u"pokemon"_s)}, BinderMoveRefusal::foreignRows},
        {"an empty row of another game is skipped", a, {card(u"x"_s), card(u"p"_s).of(u"pokemon"_s).copies(0)},
            std::nullopt},
        {"slabs go anywhere", a, {card(u"s"_s).of(u"slab"_s)}, std::nullopt},
    };
    for (const Case &c : cases) {
        BinderRows rows;
        for (const auto &r : c.rows)
            rows.push_back(rowOf(r));
        // The cases share binder A, which keeps the rows filed by earlier cases, so the count is
        // taken afresh each time.
        const size_t before = a->entries().size();
        const auto result = apply({BinderFileOp {c.binder, rows}});
        EXPECT_EQ(result.refusals.at(0), c.refusal) << c.what;
        if (c.refusal) {
            // One foreign row refuses the whole filing: the x beside the pokemon row must not land
            // either.
            EXPECT_EQ(a->entries().size(), before) << c.what;
        }
    }
}

TEST_F(BinderBatchTest, FiledRowsAreFreshCopiesThatStackAndUndoExactly)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2).valued(500)});
    use({a});
    const auto held = a->entries()[0];
    // Has the same card as the held row but another value and a sold record, to show what stacking
    // takes over and what it leaves behind.
    const auto incoming = rowOf(card(u"x"_s).copies(3).valued(900).soldFor({1.0}));
    const auto fresh = rowOf(card(u"n"_s).copies(2).soldFor({2.0}));
    const auto result = apply({BinderFileOp {a, {incoming, fresh}}});
    ASSERT_TRUE(result.undo);
    // 2 held and 3 filed copies make 5, while the sold record of the incoming row is dropped.
    EXPECT_EQ(held->qty(), 5);
    EXPECT_TRUE(held->sold().isEmpty());
    ASSERT_EQ(a->entries().size(), 2U);
    const auto landed = a->entries()[1];
    EXPECT_NE(landed, fresh);  // a copy, not the tray's own row
    EXPECT_EQ(landed->qty(), 2);
    EXPECT_TRUE(landed->sold().isEmpty());
    EXPECT_EQ(landed->addedAt(), 50'000);
    // The row that was passed in still belongs to no binder, since only its copy was filed.
    EXPECT_EQ(fresh->owner(), nullptr);

    EXPECT_EQ(undo(result.undo).outcome, BinderMoveUndoOutcome::restored);
    ASSERT_EQ(a->entries().size(), 1U);
    EXPECT_EQ(held->qty(), 2);
    // The undo must bring back the value along with the quantity: 500 cents, as before the copies
    // valued at 900 stacked on the row.
    EXPECT_EQ(held->yourValueCents(), 500);
}

TEST_F(BinderBatchTest, AFilingThatThrowsIsRolledBackAndTheRestStands)
{
    const auto a = binderOf(u"A"_s, {card(u"ok"_s)});
    const auto b = binderOf(u"B"_s);
    use({a, b});
    throwFor(u"boom"_s);
    // `fine` stands ahead of `boom` in the same filing, so dropping only the row that threw would
    // leave `fine` behind in B.
    const auto result = apply({BinderFileOp {b, {rowOf(card(u"fine"_s)), rowOf(card(u"boom"_s))}},
        BinderMoveOp {a, b, {{a->entries()[0], 1}}}});
    EXPECT_EQ(result.refusals[0], BinderMoveRefusal::failed);
    EXPECT_EQ(result.refusals[1], std::nullopt);
    EXPECT_TRUE(log.contains(u"binders: filing copies into \"Name B\" failed and was rolled back: no price table"_s));
    // The one row in B is `ok` from the move that followed; nothing of the failed filing is left.
    ASSERT_EQ(b->entries().size(), 1U);
    EXPECT_EQ(b->entries()[0]->card().id(), u"ok"_s);
}

TEST_F(BinderBatchTest, AMoveThatThrowsIsRolledBackAndTheRestStands)
{
    const auto a = binderOf(u"A"_s, {card(u"ok"_s).copies(2), card(u"boom"_s).copies(2)});
    const auto b = binderOf(u"B"_s);
    const auto c = binderOf(u"C"_s);
    use({a, b, c});
    throwFor(u"boom"_s);
    const auto ok = a->entries()[0];
    const auto boom = a->entries()[1];
    const auto result = apply({BinderMoveOp {a, b, {{ok, 1}, {boom, 1}}}, BinderMoveOp {a, c, {{ok, 1}}}});
    EXPECT_EQ(result.refusals[0], BinderMoveRefusal::failed);
    EXPECT_EQ(result.refusals[1], std::nullopt);
    EXPECT_TRUE(log.contains(
        u"binders: moving cards from \"Name A\" to \"Name B\" failed and was rolled back: no price table"_s));
    EXPECT_TRUE(b->entries().empty());
    // The failed move gives its copy of `ok` back and the second move takes one, so 2 copies
    // become 1 and not 0.
    EXPECT_EQ(ok->qty(), 1);
    EXPECT_EQ(boom->qty(), 2);
    EXPECT_EQ(c->cardCount(), 1);
}

TEST_F(BinderBatchTest, EachMoveSeesWhatTheEarlierOnesDid)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(3)});
    const auto b = binderOf(u"B"_s);
    const auto c = binderOf(u"C"_s);
    use({a, b, c});
    const auto x = a->entries()[0];
    // The first move leaves one x, so the second pick of 2 asks for more than is held. Checking
    // both against the 3 copies at the start would wrongly let them through.
    const auto result = apply({BinderMoveOp {a, b, {{x, 2}}}, BinderMoveOp {a, c, {{x, 2}}}});
    EXPECT_EQ(result.refusals[0], std::nullopt);
    EXPECT_EQ(result.refusals[1], BinderMoveRefusal::stale);
    EXPECT_EQ(x->qty(), 1);
    EXPECT_TRUE(c->entries().empty());
}

TEST_F(BinderBatchTest, TheUndoIsRefusedOnceATouchedBinderChangedOrWent)
{
    // Builds a new pair of binders and moves one of two copies between them, because the edit made
    // by one check spoils the record for the next.
    const auto setUp = [this] {
        const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2)});
        const auto b = binderOf(u"B"_s);
        use({a, b});
        return std::make_tuple(a, b, apply({BinderMoveOp {a, b, {{a->entries()[0], 1}}}}).undo);
    };
    {
        const auto [a, b, record] = setUp();
        // The record keeps B's edit counter from the end of the batch; this edit moves the counter
        // on, and the undo is refused with B named.
        b->entries()[0]->setQty(4);
        const auto answer = undo(record);
        EXPECT_EQ(answer.outcome, BinderMoveUndoOutcome::destEdited);
        EXPECT_EQ(answer.binder, b);
        // The source changing is named the same way.
        const auto [a2, b2, again] = setUp();
        a2->entries()[0]->setQty(5);
        EXPECT_EQ(undo(again).outcome, BinderMoveUndoOutcome::destEdited);
        // Asks with the same record a second time: a refusal must not use the record up, so the
        // blocking binder is still named.
        EXPECT_EQ(undo(again).binder, a2);
    }
    {
        const auto [a, b, record] = setUp();
        store->remove(a);
        const auto answer = undo(record);
        EXPECT_EQ(answer.outcome, BinderMoveUndoOutcome::gone);
        EXPECT_EQ(answer.binder, a);
        // A refused undo changes nothing, so the moved copy stays in B.
        EXPECT_EQ(b->entries().size(), 1U);
    }
    EXPECT_EQ(undone, 0);
}

TEST_F(BinderBatchTest, ASecondUndoWhileTheFirstIsSavingIsSpent)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2)});
    const auto b = binderOf(u"B"_s);
    use({a, b});
    const auto record = apply({BinderMoveOp {a, b, {{a->entries()[0], 1}}}}).undo;
    ASSERT_TRUE(record);
    // A QCoro task runs from the call up to its first wait, so this undo has already claimed the
    // record when the next line asks for it again.
    auto first = store->undoMany(record);
    EXPECT_EQ(undo(record).outcome, BinderMoveUndoOutcome::spent);
    EXPECT_EQ(test::run(std::move(first)).outcome, BinderMoveUndoOutcome::restored);
    EXPECT_EQ(a->entries()[0]->qty(), 2);
    EXPECT_TRUE(b->entries().empty());
}

TEST_F(BinderBatchTest, ABatchAgainstAPendingWriteOrderSavesFirstAndThenOnce)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2)});
    const auto b = binderOf(u"B"_s, {card(u"y"_s)});
    use({a, b});
    ASSERT_TRUE(test::run(store->save()));
    // Cleared so that the count below covers the batch alone.
    saves = 0;
    // A gained from B and is not written yet; moving from A to B asks for the opposite order.
    a->_touch();
    store->_orderWrites(a, b);
    const auto result
        = apply({BinderMoveOp {a, b, {{a->entries()[0], 1}}}, BinderRemoveOp {b, {{b->entries()[0], 1}}}});
    EXPECT_EQ(result.refusals, (std::vector<std::optional<BinderMoveRefusal>> {std::nullopt, std::nullopt}));
    // One save writes the pending order out before the opposite one is asked for, and one follows
    // the batch. The removal adds none of its own.
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(log.filter(u"write-order loop"_s).isEmpty());
    // B starts with one y, gains one x and loses the y: 1 copy.
    EXPECT_EQ(b->cardCount(), 1);
}

TEST_F(BinderBatchTest, TheUndoTakesOutABinderMadeForTheBatchWhenItIsLeftEmpty)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2)});
    use({a});
    const auto made = store->create(u"New"_s, u"mtg"_s);
    const auto kept = store->create(u"Kept"_s, u"mtg"_s);
    kept->add(rowOf(card(u"k"_s)));
    // Both copies of x go, so A is left empty. The second move picks nothing and is refused, but
    // `kept` is still listed as made for the batch.
    const auto result
        = apply({BinderMoveOp {a, made, {{a->entries()[0], 2}}}, BinderMoveOp {made, kept, {}}}, {made, kept});
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(result.refusals[1], BinderMoveRefusal::empty);
    EXPECT_TRUE(a->entries().empty());
    EXPECT_EQ(undo(result.undo).outcome, BinderMoveUndoOutcome::restored);
    // The undo empties `made` and takes it out; `kept` still holds its own row k and must stay
    // although it is on the same list.
    EXPECT_FALSE(store->holds(made));
    EXPECT_TRUE(store->holds(kept));
    EXPECT_EQ(a->entries()[0]->qty(), 2);
}

// The batch and its undo are made ready a row at a time here; an edit meanwhile must never be undone
// by the step, which then acts on the binders as they stand.
class BinderBatchPreparedTest : public BinderBatchTest {
protected:
    // Tests also call this themselves at the start of a loop pass, which gives each pass new
    // binders and rows.
    void SetUp() override
    {
        BinderBatchTest::SetUp();
        // One row a slice splits the preparation even of these tiny binders, which leaves gaps for
        // an edit to land in.
        binders::_setBatchPrepSliceRows(1);
        a = binderOf(u"A"_s, {card(u"x"_s).copies(3), card(u"y"_s), card(u"z"_s)});
        b = binderOf(u"B"_s, {card(u"w"_s)});
        use({a, b});
        x = a->entries()[0];
        y = a->entries()[1];
        z = a->entries()[2];
    }
    void TearDown() override
    {
        // The setting belongs to no fixture object and would otherwise carry over into later
        // tests.
        binders::_setBatchPrepSliceRows(0);
        BinderBatchTest::TearDown();
    }
    // Starts the batch, makes the edit while it is being made ready, and runs it to its end.
    BinderManyResult applyWith(const std::function<void()> &meanwhile)
    {
        auto applying = store->applyMany({BinderMoveOp {a, b, {{x, 2}, {y, 1}}}});
        if (meanwhile)
            meanwhile();
        return test::run(std::move(applying));
    }
    // Returns a copy of the list, so what was read before an undo can still be compared after it.
    BinderRows rowsOf(const std::shared_ptr<Binder> &binder) const { return binder->entries(); }

    std::shared_ptr<Binder> a;
    std::shared_ptr<Binder> b;
    std::shared_ptr<BinderEntry> x;
    std::shared_ptr<BinderEntry> y;
    std::shared_ptr<BinderEntry> z;
};

TEST_F(BinderBatchPreparedTest, AnEditWhileTheBatchIsMadeReadyStandsAndTheMoveSeesIt)
{
    // Whichever turn of the preparation the edit lands in, for a batch and for one move alone.
    for (int turns = 0; turns < 16; ++turns) {
        // Odd turns move the rows alone and even ones as a batch, with turns / 2 rounds of the
        // event loop before the edit: turn 5 is a single move after 2 rounds.
        const bool alone = turns % 2 == 1;
        SetUp();
        const auto v = rowOf(card(u"v"_s));
        // Placed in front of the others, so removing it later shifts the position of x, y and z;
        // positions noted during the preparation would then be off by one.
        a->_rows().insert(a->_rows().begin(), v);
        a->_adopt(v);
        const PickMap picks {{x, 2}, {y, 1}};
        std::optional<QCoro::Task<BinderManyResult>> applying;
        std::optional<QCoro::Task<BinderMoveResult>> moving;
        if (alone)
            moving.emplace(store->moveRows(a, b, picks));
        else
            applying.emplace(store->applyMany({BinderMoveOp {a, b, picks}}));
        for (int i = 0; i < turns / 2; ++i)
            QCoreApplication::processEvents();
        a->remove(v);
        const auto refusal
            = alone ? test::run(std::move(*moving)).refusal : test::run(std::move(*applying)).refusals[0];
        EXPECT_EQ(refusal, std::nullopt) << turns;
        EXPECT_EQ(rowsOf(a), (BinderRows {x, z})) << "the removed row must not come back, turn " << turns;
        EXPECT_EQ(x->qty(), 1) << turns;
        // One w, two copies of x and one y make 4.
        EXPECT_EQ(b->cardCount(), 4) << turns;
        EXPECT_EQ(b->entryFor(binders::entryKey(*y))->qty(), 1) << turns;
    }
}

TEST_F(BinderBatchPreparedTest, ABatchMadeStaleWhileMadeReadyIsRefusedWithNothingChanged)
{
    struct Case {
        const char *what;
        std::function<void()> meanwhile;
        BinderMoveRefusal refusal;
    };
    // The first edit leaves 1 copy of x where the batch has picked 2; the second takes away the
    // binder the copies were to go to.
    const std::vector<Case> cases {
        {"a picked row lost copies", [this] { x->setQty(1); }, BinderMoveRefusal::stale},
        {"the destination was removed", [this] { store->remove(b); }, BinderMoveRefusal::missing},
    };
    for (const Case &c : cases) {
        SetUp();
        const auto result = applyWith(c.meanwhile);
        EXPECT_EQ(result.refusals[0], c.refusal) << c.what;
        EXPECT_FALSE(result.undo) << c.what;
        EXPECT_EQ(rowsOf(a), (BinderRows {x, y, z})) << c.what;
        // The pick of y is still good in the first case, but a move applies as a whole or not at
        // all, so B keeps just its w.
        EXPECT_EQ(b->cardCount(), 1) << c.what;
    }
}

TEST_F(BinderBatchPreparedTest, AnUndoMadeReadyPutsEveryRowBackUnlessABinderChangedMeanwhile)
{
    struct Case {
        const char *what;
        std::function<void(const std::shared_ptr<BinderManyUndo> &)> meanwhile;
        BinderMoveUndoOutcome outcome;
    };
    const std::vector<Case> cases {
        {"nothing", {}, BinderMoveUndoOutcome::restored},
        {"the destination edited", [this](const auto &) { b->entries()[0]->setQty(5); },
            BinderMoveUndoOutcome::destEdited},
        {"a second undo", [this](const auto &r) { EXPECT_EQ(undo(r).outcome, BinderMoveUndoOutcome::spent); },
            BinderMoveUndoOutcome::restored},
    };
    for (const Case &c : cases) {
        SetUp();
        // The counter would otherwise carry over from the case before.
        undone = 0;
        const auto record = applyWith({}).undo;
        ASSERT_TRUE(record) << c.what;
        const BinderRows moved = rowsOf(b);
        auto undoing = store->undoMany(record, [this] { ++undone; });
        if (c.meanwhile)
            c.meanwhile(record);
        EXPECT_EQ(test::run(std::move(undoing)).outcome, c.outcome) << c.what;
        if (c.outcome == BinderMoveUndoOutcome::restored) {
            EXPECT_EQ(rowsOf(a), (BinderRows {x, y, z})) << c.what;
            EXPECT_EQ(x->qty(), 3) << c.what;
            EXPECT_EQ(rowsOf(b).size(), 1U) << c.what;
            // Also holds for the case with a second undo, whose refusal must not run a callback.
            EXPECT_EQ(undone, 1) << c.what;
        } else {
            // The refused undo leaves the batch standing: y went to B whole, so its row is still
            // missing from A.
            EXPECT_EQ(rowsOf(a), (BinderRows {x, z})) << c.what;
            EXPECT_EQ(rowsOf(b), moved) << c.what;
            EXPECT_EQ(undone, 0) << c.what;
        }
    }
}

}  // namespace
}  // namespace tandrel
