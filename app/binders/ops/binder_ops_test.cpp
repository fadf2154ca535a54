// The store's operations on binders: the list, moves and removals with their undo, merges and shared
// adds with theirs, and the group names a landing makes.
#include "app/binders/store/binder_store.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_files.h"
#include "app/platform/core/clock.h"
#include "tests/support/kill_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A throwaway description of one binder row that the tests spell as a chain. Each setter hands
// back the same object, so card(u"v"_s).copies(3).valued(1000) works on one temporary. Copy the
// result, as the row lists do: a reference kept past the full expression would dangle.
struct Row {
    QString id;
    qint64 qty = 1;
    std::optional<double> price;
    std::optional<qint64> value;
    QList<double> sold;
    QString game = QStringLiteral("mtg");

    Row &copies(qint64 n)
    {
        qty = n;
        return *this;
    }
    Row &at(double usd)
    {
        price = usd;
        return *this;
    }
    Row &valued(qint64 cents)
    {
        value = cents;
        return *this;
    }
    Row &soldFor(QList<double> records)
    {
        sold = std::move(records);
        return *this;
    }
    Row &of(QString g)
    {
        game = std::move(g);
        return *this;
    }
};

// Starts from one copy with no price, value or sold records, so a test names just the fields it is
// about.
Row card(QString id)
{
    return Row {std::move(id), 1, std::nullopt, std::nullopt, {}, QStringLiteral("mtg")};
}

// Builds a new entry on each call. Apart from the id and the name made from it, the card details
// are fixed, so two rows of the same id and game get the same key and can stack, while different
// ids stay apart.
std::shared_ptr<BinderEntry> rowOf(const Row &r)
{
    BinderEntryInit init;
    init.qty = r.qty;
    init.addedAt = 1000;
    init.sold = r.sold;
    init.yourValueCents = r.value;
    // The time of the value goes in only together with a value; a row without one keeps the
    // default for both.
    if (r.value)
        init.yourValueAt = 2000;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + r.id, u"S"_s, u"Set"_s, u"1"_s, r.id, {}, u"binder"_s, std::nullopt, std::nullopt),
        r.game, r.price, init);
}

// Makes a new object on each call, even for an id already in use; the tests rely on this to tell
// identity by object from identity by id. Rows go in through the init and not through add, so a
// binder can start with a row of another game, an empty row or two rows of one key, which add
// would drop or stack.
std::shared_ptr<Binder> binderOf(const QString &id, const std::vector<Row> &rows = {}, const QString &game = u"mtg"_s)
{
    BinderInit init;
    init.createdAt = 5;
    init.game = game;
    for (const Row &r : rows)
        init.entries.push_back(rowOf(r));
    return std::make_shared<Binder>(id, u"Name "_s + id, init);
}

// Makes the groups prefix0 to prefix(n-1). A failed ASSERT_TRUE leaves only this helper, not the
// test that called it, so the caller carries on with fewer groups.
void addGroups(Binder &binder, int n, const QString &prefix)
{
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(binder.createGroup(prefix + QString::number(i)));
}

// Gives each test a store over its own empty folder, a clock standing at 50000 and a captured log.
// The wrappers run a store coroutine to its end, save included, so a test can check memory and
// files straight after the call.
class BinderOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        // The price look-up is shared by the whole process. It is reset here and again in
        // TearDown, which gtest runs even after a failed assertion, so a look-up set by one test
        // cannot reach the next.
        BinderPrices::resetForTest();
        const QString data = dir.path();
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store->load());
    }
    void TearDown() override
    {
        BinderPrices::resetForTest();
        test::stopCapturingLog();
    }
    // Replaces the whole list with objects the test still holds, so later checks look at the very
    // rows the store works on. Tests that need the files in place call save after it.
    void use(BinderList list) { store->_setBinders(std::move(list)); }
    // Runs the move and the save it awaits before returning. The last argument says that the
    // target was made for this move, which lets the undo take that binder away again.
    BinderMoveResult move(
        const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &to, PickMap picks, bool created = false)
    {
        return test::run(store->moveRows(from, to, std::move(picks), created));
    }
    // The two undo overloads are told apart by the type of the record alone, so a move record
    // cannot end up in the merge undo.
    BinderMoveUndoOutcome undo(const std::shared_ptr<BinderMoveUndo> &record)
    {
        return test::run(store->undoMove(record));
    }
    BinderMergeResult merge(const std::shared_ptr<Binder> &from, const std::shared_ptr<Binder> &into)
    {
        return test::run(store->merge(from, into));
    }
    BinderMergeUndoOutcome undo(const std::shared_ptr<BinderMergeUndo> &record)
    {
        return test::run(store->undoMerge(record));
    }

    // Members are destroyed in reverse order: the store goes first, then the scoped clock, then
    // the clock it refers to, and last the folder the store works in. Keep this order when adding
    // members.
    test::TempDir dir;
    QStringList log;
    // Time stands still here, so ids made from it can be predicted: they begin with b50000-.
    FakeClock clock {50'000};
    ScopedClock scoped {clock};
    std::unique_ptr<BinderStore> store;
};

// ---------------------------------------------------------------- the list

TEST_F(BinderOpsTest, TheListCreatesRemovesAndReorders)
{
    use({binderOf(u"x"_s), binderOf(u"y"_s)});
    const auto made = store->create(u"  "_s, u"pokemon"_s);
    // A name of nothing but spaces counts as no name. The new binder is the third in the list,
    // hence Binder 3.
    EXPECT_EQ(made->name(), u"Binder 3"_s);
    EXPECT_EQ(made->game(), u"pokemon"_s);
    // The list holds two binders before this create, and two again before the next one because x
    // has left. A suffix taken from the length alone would give -2 twice; the next id must be -3.
    EXPECT_EQ(made->id(), u"b50000-2"_s);
    // Removing one and creating again in the same millisecond never repeats an id.
    store->remove(binderOf(u"x"_s));  // another object: nothing
    // Removal goes by object, not by id: a different binder that is also called x leaves the list
    // alone.
    EXPECT_EQ(store->binders().size(), 3U);
    store->remove(store->binders()[0]);
    const auto again = store->create(u" Trades "_s, u"mtg"_s);
    EXPECT_EQ(again->name(), u"Trades"_s);
    EXPECT_EQ(again->id(), u"b50000-3"_s);

    // [y, made, again]
    store->move(5, 0);
    // A source index past the end, or below zero as in the next call, is ignored.
    EXPECT_EQ(store->binders()[0]->id(), u"y"_s);
    store->move(-1, 0);
    EXPECT_EQ(store->binders()[0]->id(), u"y"_s);
    store->move(0, 10);
    // A target index past the end is held to the last place: moving 0 to 10 turns [y, made, again]
    // into [made, again, y].
    EXPECT_EQ(store->binders()[2]->id(), u"y"_s);
    EXPECT_EQ(store->binders()[0], made);
}

// ---------------------------------------------------------------- moves

TEST_F(BinderOpsTest, APartMoveSplitsYourValueAndTheSoldRecords)
{
    const auto a = binderOf(
        u"A"_s, {card(u"v"_s).copies(3).valued(1000), card(u"s"_s).copies(3).soldFor(QList<double> {4, 5, 6})});
    const auto b = binderOf(u"B"_s);
    use({a, b});
    // Puts both binders on disk before the hook is set, so the renames collected below come from
    // the move and not from a first write.
    ASSERT_TRUE(test::run(store->save()));
    const auto v = a->entries()[0];
    const auto s = a->entries()[1];
    QStringList renames;
    binders::FileLayer layer;
    // The hook is told each file step as text. Keeping just the renames of a .jsonl.tmp leaves out
    // files such as order.json, and the last path part is the binder file that the rename puts in
    // place.
    layer.setStepHook([&renames](const QString &step) {
        if (step.startsWith(u"rename "_s) && step.contains(u".jsonl.tmp"_s))
            renames.append(step.section(u'/', -1));
        return true;
    });
    // The layer is a local installed for the whole process, so it has to be taken out again before
    // the test ends. No ASSERT may stand between the two calls: it would return early and leave a
    // dangling pointer.
    binders::FileLayer::setCurrent(&layer);
    // The picks name s before v, the reverse of their order in A, so that the landing order can be
    // checked below.
    const auto result = move(a, b, {{s, 2}, {v, 1}});
    binders::FileLayer::setCurrent(nullptr);
    // The gainer reaches the disk before the loser.
    EXPECT_EQ(renames, (QStringList {u"B.jsonl"_s, u"A.jsonl"_s}));
    ASSERT_TRUE(result.undo);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.undo->copies, 3);
    EXPECT_EQ(v->qty(), 2);
    // Your value is split by copies: 1 of 3 copies takes 1000 / 3 = 333 cents and the 2 that stay
    // keep 667, so the parts still add up to 1000.
    EXPECT_EQ(v->yourValueCents(), 667);
    // Sold records leave from the end, one for each copy moved: two copies take 5 and 6, and 4
    // stays.
    EXPECT_EQ(s->sold(), (QList<double> {4}));
    ASSERT_EQ(b->entries().size(), 2U);
    // Landed in the source's row order, whatever the order of the picks.
    EXPECT_EQ(b->entries()[0]->card().id(), u"v"_s);
    EXPECT_EQ(b->entries()[0]->yourValueCents(), 333);
    EXPECT_EQ(b->entries()[1]->sold(), (QList<double> {5, 6}));

    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::restored);
    EXPECT_EQ(v->qty(), 3);
    EXPECT_EQ(v->yourValueCents(), 1000);
    EXPECT_EQ(s->sold(), (QList<double> {4, 5, 6}));
    EXPECT_TRUE(b->entries().empty());
    // A record works once. Without that, a second undo would hand A the same copies again.
    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::spent);
}

TEST_F(BinderOpsTest, AWholeMoveTakesTheRowAndItsUndoPutsTheSameRowBack)
{
    // The row to be moved stands between two others, so the undo has to bring it back to index 1
    // and not just append it.
    const auto a = binderOf(u"A"_s, {card(u"p"_s), card(u"w"_s).copies(3), card(u"q"_s)});
    const auto b = binderOf(u"B"_s, {card(u"w"_s).copies(1)});
    use({a, b});
    const auto w = a->entries()[1];
    const auto result = move(a, b, {{w, 3}});
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(a->entries().size(), 2U);
    // The look-up by key must forget the row as well, or a later add to A could stack onto a row
    // that is no longer there.
    EXPECT_EQ(a->entryFor(binders::entryKey(*w)), nullptr);
    ASSERT_EQ(b->entries().size(), 1U);  // stacked onto B's row of the same key
    EXPECT_EQ(b->entries()[0]->qty(), 4);

    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::restored);
    ASSERT_EQ(a->entries().size(), 3U);
    // The undo returns the same object, not a copy, so pointers held elsewhere stay good. Owner
    // and key index have to follow, which the next lines check.
    EXPECT_EQ(a->entries()[1], w);
    EXPECT_EQ(w->owner(), a.get());
    EXPECT_EQ(a->entryFor(binders::entryKey(*w)), w);
    // B had a copy of its own, so the undo takes 3 off the stacked 4 and keeps the row.
    EXPECT_EQ(b->entries()[0]->qty(), 1);
}

TEST_F(BinderOpsTest, ACapturedPriceFillsAnUnpricedRowUntilTheUndo)
{
    const auto a = binderOf(u"A"_s, {card(u"c"_s).copies(2).at(2.5)});
    const auto b = binderOf(u"B"_s, {card(u"c"_s)});
    use({a, b});
    const auto result = move(a, b, {{a->entries()[0], 1}});
    ASSERT_TRUE(result.undo);
    // The row in B had no price and takes the 2.5 that came with the arriving copy.
    EXPECT_EQ(b->entries()[0]->priceUsd(), 2.5);
    EXPECT_EQ(b->entries()[0]->qty(), 2);
    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::restored);
    // The undo must clear the price again, not merely lower the count, or B would keep a price it
    // never had.
    EXPECT_EQ(b->entries()[0]->priceUsd(), std::nullopt);
    EXPECT_EQ(b->entries()[0]->qty(), 1);
}

TEST_F(BinderOpsTest, MovesThatCannotBeDoneAreRefusedWithNothingChanged)
{
    const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(2), card(u"k"_s).of(u"slab"_s)});
    // A second object with the id A. It is in the store too, so the refusal for it rests on the id
    // and not on a missing binder.
    const auto twin = binderOf(u"A"_s);
    const auto b = binderOf(u"B"_s);
    const auto poke = binderOf(u"P"_s, {card(u"pk"_s).of(u"pokemon"_s)}, u"pokemon"_s);
    // Left out of the list on purpose: a binder the store does not hold is refused as missing.
    const auto outside = binderOf(u"O"_s);
    use({a, twin, b, poke});
    const auto r = a->entries()[0];
    const auto stranger = rowOf(card(u"z"_s));
    // Each case goes through checkMove and then through the move itself; both have to give the
    // same reason. Counts of zero or less are no pick at all, and one stale pick refuses the whole
    // move, even if the picks before it are good.
    struct Case {
        const char *what;
        std::shared_ptr<Binder> from, to;
        PickMap picks;
        BinderMoveRefusal refusal;
    } cases[] = {
        {"all counts zero", a, b, {{r, 0}, {r, -1}}, BinderMoveRefusal::empty},
        {"more than the row holds", a, b, {{r, 3}}, BinderMoveRefusal::stale},
        {"a later stale pick wins", a, b, {{r, 1}, {stranger, 1}}, BinderMoveRefusal::stale},
        {"into itself", a, a, {{r, 1}}, BinderMoveRefusal::self},
        {"into a binder of the same id", a, twin, {{r, 1}}, BinderMoveRefusal::self},
        {"a row of another game", poke, b, {{poke->entries()[0], 1}}, BinderMoveRefusal::foreignRows},
        {"a binder outside the store", a, outside, {{r, 1}}, BinderMoveRefusal::missing},
    };
    // The edit counters rise with changes, so an equal sum before and after shows that no refused
    // move touched A or B, not even for a moment.
    const qint64 edits = a->edits() + b->edits();
    for (const Case &c : cases) {
        EXPECT_EQ(store->checkMove(c.from, c.to, c.picks), c.refusal) << c.what;
        const auto result = move(c.from, c.to, c.picks);
        EXPECT_EQ(result.refusal, c.refusal) << c.what;
        EXPECT_FALSE(result.undo) << c.what;
    }
    EXPECT_EQ(a->edits() + b->edits(), edits);
    EXPECT_EQ(r->qty(), 2);
    // A slab goes into a binder of any game.
    EXPECT_TRUE(move(a, poke, {{a->entries()[1], 1}}).undo);
}

TEST_F(BinderOpsTest, AnUndoRefusesOnceABinderChanged)
{
    // Each call gives new binders and the record of a move of 1 copy out of 3, so A is left with 2
    // and B has 1. Every block then disturbs one thing and asks for the undo.
    const auto fresh = [this] {
        const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(3)});
        const auto b = binderOf(u"B"_s);
        use({a, b});
        auto result = move(a, b, {{a->entries()[0], 1}});
        return std::tuple {a, b, result.undo};
    };
    {
        auto [a, b, record] = fresh();
        a->entries()[0]->setPaid(500);
        // The paid price has nothing to do with counts, yet it is an edit of the source and is
        // enough to refuse.
        EXPECT_EQ(undo(record), BinderMoveUndoOutcome::sourceEdited);
    }
    {
        auto [a, b, record] = fresh();
        b->entries()[0]->setQty(5);
        EXPECT_EQ(undo(record), BinderMoveUndoOutcome::destEdited);
        // A refused undo does nothing by halves: A stays at 2 copies and is not lifted back to 3.
        EXPECT_EQ(a->entries()[0]->qty(), 2);
    }
    {
        auto [a, b, record] = fresh();
        store->remove(b);
        EXPECT_EQ(undo(record), BinderMoveUndoOutcome::gone);
    }
    // A binder made for the move goes again with its undo; an existing one never does.
    const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(3)});
    use({a});
    const auto made = store->create(u"New"_s, u"mtg"_s);
    // The flag marks the target as made for this move. The second move below leaves it out, so its
    // target stays in the store, empty, after the undo.
    const auto result = move(a, made, {{a->entries()[0], 3}}, true);
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::restored);
    EXPECT_FALSE(store->holds(made));
    const auto kept = store->create(u"Kept"_s, u"mtg"_s);
    EXPECT_EQ(undo(move(a, kept, {{a->entries()[0], 3}}).undo), BinderMoveUndoOutcome::restored);
    EXPECT_TRUE(store->holds(kept));
}

TEST_F(BinderOpsTest, AMoveThatThrowsIsRolledBackAndLogged)
{
    // The price look-up throws for one card: the move fails while that card lands.
    BinderPrices::setLookup([](const QString &, const QString &id, const QString &, const QString &, const QString &,
                                const QString &, const QString &, const QString &) -> std::optional<double> {
        // Rows land in source order, so the card "ok" has already stacked onto B's row when "boom"
        // throws. The rollback therefore has finished work to take back, not just an untouched
        // binder to leave alone.
        if (id == u"boom"_s)
            throw std::runtime_error("no price table");
        return std::nullopt;
    });
    const auto a = binderOf(u"A"_s, {card(u"ok"_s).copies(2).valued(300), card(u"boom"_s).copies(2)});
    const auto b = binderOf(u"B"_s, {card(u"ok"_s).copies(1).valued(100)});
    use({a, b});
    // Taken before the move; the count must come back to this number after the rollback, as if the
    // store had done nothing to A.
    const qint64 ops = a->storeOps();
    const auto result = move(a, b, {{a->entries()[0], 1}, {a->entries()[1], 1}});
    EXPECT_EQ(result.refusal, BinderMoveRefusal::failed);
    EXPECT_FALSE(result.undo);
    EXPECT_TRUE(log.contains(
        u"binders: moving cards from \"Name A\" to \"Name B\" failed and was rolled back: no price table"_s));
    EXPECT_EQ(a->entries()[0]->qty(), 2);
    EXPECT_EQ(a->entries()[0]->yourValueCents(), 300);
    EXPECT_EQ(a->entries()[1]->qty(), 2);
    ASSERT_EQ(b->entries().size(), 1U);
    EXPECT_EQ(b->entries()[0]->qty(), 1);
    EXPECT_EQ(b->entries()[0]->yourValueCents(), 100);
    EXPECT_EQ(a->storeOps(), ops);
    // No write order between A and B may survive the failure, or it would tie later saves to a
    // move that never happened.
    EXPECT_TRUE(store->_pendingOrders().empty());
}

TEST_F(BinderOpsTest, ARemovalRescalesYourValueAndIsUndone)
{
    const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(4).valued(1000).soldFor(QList<double> {1, 2}), card(u"g"_s)});
    use({a});
    const auto r = a->entries()[0];
    const auto g = a->entries()[1];
    EXPECT_EQ(test::run(store->removeRows(a, {{g, 0}})).refusal, BinderMoveRefusal::empty);
    const auto result = test::run(store->removeRows(a, {{r, 1}, {g, 1}}));
    ASSERT_TRUE(result.undo);
    // A removal shares its record type and its undo with moves; an empty dest is what marks it as
    // a removal.
    EXPECT_FALSE(result.undo->dest);
    EXPECT_EQ(r->qty(), 3);
    // Three of four copies stay, so your value becomes 1000 * 3 / 4 = 750. One copy left, so one
    // sold record went with it, the last.
    EXPECT_EQ(r->yourValueCents(), 750);
    EXPECT_EQ(r->sold(), (QList<double> {1}));
    EXPECT_EQ(a->entries().size(), 1U);
    EXPECT_EQ(undo(result.undo), BinderMoveUndoOutcome::restored);
    EXPECT_EQ(r->qty(), 4);
    EXPECT_EQ(r->yourValueCents(), 1000);
    EXPECT_EQ(r->sold(), (QList<double> {1, 2}));
    ASSERT_EQ(a->entries().size(), 2U);
    // The row of g was removed whole and comes back as the same object in its old second place.
    EXPECT_EQ(a->entries()[1], g);
}

TEST_F(BinderOpsTest, AMoveAgainstAPendingWriteOrderWaitsForASaveFirst)
{
    const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(2)});
    const auto b = binderOf(u"B"_s, {card(u"s"_s).copies(2)});
    use({a, b});
    // With both files written, the touch below is the one thing that leaves A unsaved.
    ASSERT_TRUE(test::run(store->save()));
    // A gained from B and is not written yet; a move from A to B would ask for the opposite order.
    a->_touch();
    // Asks for A to be written before B. The move from A to B needs its gainer B first, and the
    // two wishes together would form a loop, so the move has to save before it changes anything.
    store->_orderWrites(a, b);
    const auto result = move(a, b, {{a->entries()[0], 1}});
    ASSERT_TRUE(result.undo);
    EXPECT_TRUE(log.filter(u"write-order loop"_s).isEmpty());
    // B had 2 copies and gains 1. The move went through after the save and was not refused.
    EXPECT_EQ(b->cardCount(), 3);
    EXPECT_TRUE(store->_pendingOrders().empty());
}

TEST_F(BinderOpsTest, RowHelpersTakeRowsInAndOut)
{
    // Two rows of one key, one of them empty: the init does not stack them, so entriesFor has two
    // to find.
    const auto a = binderOf(u"A"_s, {card(u"r"_s).copies(0), card(u"s"_s), card(u"r"_s).copies(2)});
    use({a});
    // The key is copied out while the empty row is still at index 0; it stays valid for the
    // look-ups after that row is gone.
    const QString key = binders::entryKey(*a->entries()[0]);
    EXPECT_EQ(a->entriesFor(key).size(), 2U);
    EXPECT_TRUE(a->entriesFor(u"nothing"_s).empty());
    EXPECT_EQ(a->removeEmpty(), 1);
    EXPECT_EQ(a->entriesFor(key).size(), 1U);
    EXPECT_EQ(a->removeEmpty(), 0);

    // Into an empty binder a staging binder's rows move whole, index and all.
    const auto staging = binderOf(u"T"_s, {card(u"x"_s), card(u"y"_s).copies(3)});
    // Builds the staging binder's index before the move, so that absorb has a ready index to deal
    // with and not just rows.
    staging->_byKey();
    const auto empty = binderOf(u"E"_s);
    empty->absorb(*staging);
    EXPECT_TRUE(staging->entries().empty());
    ASSERT_EQ(empty->entries().size(), 2U);
    EXPECT_EQ(empty->entries()[1]->owner(), empty.get());
    EXPECT_EQ(empty->entryFor(binders::entryKey(*empty->entries()[1])), empty->entries()[1]);
    // Otherwise each row goes through add: stacked, or dropped when of a game the binder does not take.
    const auto more = binderOf(u"M"_s, {card(u"y"_s), card(u"pk"_s).of(u"pokemon"_s)});
    // The row y stacks to 3 + 1 = 4 and the pokemon row is dropped, because this binder is for
    // mtg. The source ends up empty either way, so a dropped row is lost to the caller.
    empty->absorb(*more);
    EXPECT_TRUE(more->entries().empty());
    EXPECT_EQ(empty->entries().size(), 2U);
    EXPECT_EQ(empty->entries()[1]->qty(), 4);
    // Adding through a batch keeps the same rule on games, and its result tells the caller whether
    // the row was taken.
    EXPECT_TRUE(empty->batch().add(rowOf(card(u"z"_s))));
    EXPECT_FALSE(empty->batch().add(rowOf(card(u"pk"_s).of(u"pokemon"_s))));
    EXPECT_EQ(empty->entries().size(), 3U);
}

// ---------------------------------------------------------------- merges and shared adds

TEST_F(BinderOpsTest, MergesThatCannotBeDoneAreRefused)
{
    const auto a = binderOf(u"A"_s, {card(u"k"_s).of(u"slab"_s)});
    const auto twin = binderOf(u"A"_s);
    const auto b = binderOf(u"B"_s);
    // The binder itself is mtg, so the check on the games of the two binders lets it pass; it is
    // the pokemon row inside that gets the merge refused.
    const auto mixed = binderOf(u"M"_s, {card(u"pk"_s).of(u"pokemon"_s)});
    const auto poke = binderOf(u"P"_s, {}, u"pokemon"_s);
    use({a, twin, b, mixed, poke});
    EXPECT_EQ(store->checkMerge(a, a), BinderMergeRefusal::self);
    EXPECT_EQ(store->checkMerge(a, twin), BinderMergeRefusal::self);
    EXPECT_EQ(store->checkMerge(a, poke), BinderMergeRefusal::differentGame);
    EXPECT_EQ(store->checkMerge(a, binderOf(u"O"_s)), BinderMergeRefusal::missing);
    EXPECT_EQ(merge(mixed, b).refusal, BinderMergeRefusal::foreignRows);
    // A refused merge must leave the source in the store with its rows.
    EXPECT_TRUE(store->holds(mixed));
    EXPECT_EQ(store->checkMerge(a, b), std::nullopt);  // a slab row goes anywhere

    const auto shared = binderOf(u"S"_s, {card(u"z"_s).copies(0)});
    // A shared add takes its source from outside the store. Here A is one of the store's own
    // binders, which answers self although B is a different binder.
    EXPECT_EQ(store->checkAddShared(a, b), BinderMergeRefusal::self);
    // A row with zero copies counts for nothing, so this source is empty.
    EXPECT_EQ(store->checkAddShared(shared, b), BinderMergeRefusal::empty);
    EXPECT_EQ(store->checkAddShared(shared, binderOf(u"O"_s)), BinderMergeRefusal::missing);
}

TEST_F(BinderOpsTest, GroupsTravelOnlyWhileThereIsRoom)
{
    // Makes a binder with one row whose two copies both sit in the last group made, so the checks
    // below can tell whether that group came along and was mapped to its new id.
    const auto grouped = [](const QString &id, int groups, const QString &prefix) {
        auto binder = binderOf(id, {card(id + u"r"_s).copies(2)});
        addGroups(*binder, groups, prefix);
        auto map = GroupMap {{binder->groups().back().id, 2}};
        binder->entries()[0]->_setGroupMap(map);
        return binder;
    };
    {
        const auto from = grouped(u"F"_s, 60, u"f"_s);
        const auto into = grouped(u"I"_s, 40, u"i"_s);
        use({from, into});
        ASSERT_TRUE(merge(from, into).undo);
        // 40 + 60 = 100 is one more than the 99 a binder may have, so no group travels at all,
        // though 59 places are free. The copies still land, outside any group.
        EXPECT_EQ(into->groups().size(), 40U);
        const auto landed = into->entryFor(binders::entryKey(*from->entries()[0]));
        ASSERT_TRUE(landed);
        EXPECT_EQ(landed->looseCopies(), 2);
    }
    {
        const auto from = grouped(u"F"_s, 59, u"g"_s);
        const auto into = grouped(u"I"_s, 40, u"i"_s);
        into->_setGroups({});
        addGroups(*into, 40, u"g"_s);  // g0..g39 are taken
        use({from, into});
        const auto result = merge(from, into);
        ASSERT_TRUE(result.undo);
        // 40 + 59 = 99 just fits, so all the groups travel.
        EXPECT_EQ(into->groups().size(), 99U);
        EXPECT_EQ(result.undo->landing.newGroups.size(), 59U);
        // The names g0 to g39 are taken in the target, so those arrive with a number added; g40 to
        // g58 are free and stay as they are. The new groups follow the 40 old ones, which makes
        // index 40 the first of them.
        EXPECT_EQ(into->groups()[40].name, u"g0 (2)"_s);
        EXPECT_EQ(into->groups().back().name, u"g58"_s);
        const auto landed = into->entryFor(binders::entryKey(*from->entries()[0]));
        // The row must point to the id of the group in the target, not to the id the group had in
        // the source.
        EXPECT_EQ(landed->groups(), (GroupMap {{into->groups().back().id, 2}}));
    }
    {
        const auto shared = grouped(u"S"_s, 3, u"s"_s);
        const auto into = grouped(u"I"_s, 98, u"i"_s);
        use({into});
        const auto result = test::run(store->addShared(shared, into, false));
        ASSERT_TRUE(result.undo);
        // 98 + 3 is over the limit as well, but a shared add makes one new group in the place that
        // is left, where the merge above made none.
        EXPECT_EQ(result.undo->landing.newGroups.size(), 1U);
        EXPECT_EQ(into->groups().size(), 99U);
    }
}

TEST_F(BinderOpsTest, AMergeIsUndoneExactlyWhileTheTargetIsUntouched)
{
    const auto from = binderOf(u"A"_s,
        {card(u"x"_s).copies(2).at(1.5).valued(400).soldFor(QList<double> {9}), card(u"gone"_s).copies(0),
            card(u"y"_s)});
    from->setMergedFrom({u"C"_s});
    // Stands before the source in the list, so the undo has to put the source back at index 1; an
    // append or a prepend would show.
    const auto first = binderOf(u"F"_s);
    const auto into = binderOf(u"B"_s, {card(u"x"_s).copies(1).valued(100).soldFor(QList<double> {3})});
    addGroups(*into, 1, u"box"_s);
    const auto target = into->entries()[0];
    target->_setGroupMap(GroupMap {{into->groups()[0].id, 1}});
    use({first, from, into});
    ASSERT_TRUE(test::run(store->save()));
    // The listener that throws is registered first. The second one still being called shows that
    // an exception is caught for each listener and ends neither the round nor the merge.
    const qint64 listeners = store->addMergeListener([] { throw std::runtime_error("screen went"); });
    int heard = 0;
    store->addMergeListener([&heard] { ++heard; });

    const auto result = merge(from, into);
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(log.contains(u"binders: a merge listener threw: screen went"_s));
    store->removeMergeListener(listeners);
    EXPECT_FALSE(store->holds(from));
    // The count covers the copies that came over: 2 of x, 0 of the empty row and 1 of y.
    EXPECT_EQ(result.undo->cardCount, 3);
    // The target inherits the source's markers, then the source's own id; once the source's file is
    // gone the save spends them in memory, while the target's file keeps them until its next write.
    EXPECT_EQ(result.undo->addedMarkers, (QStringList {u"C"_s, u"A"_s}));
    EXPECT_TRUE(test::readAll(dir.path() + u"/carddata/binders/B.jsonl"_s).contains(R"("mergedFrom":["C","A"])"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/carddata/binders/A.jsonl"_s));
    EXPECT_TRUE(into->mergedFrom().isEmpty());
    EXPECT_EQ(target->qty(), 3);
    EXPECT_EQ(target->priceUsd(), 1.5);
    // The target's own records stay in front and those of the source follow, which lets the undo
    // restore the list as it was.
    EXPECT_EQ(target->sold(), (QList<double> {3, 9}));
    EXPECT_EQ(into->entries().size(), 2U);  // the empty row is not carried

    EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::restored);
    EXPECT_EQ(target->qty(), 1);
    EXPECT_EQ(target->priceUsd(), std::nullopt);
    EXPECT_EQ(target->yourValueCents(), 100);
    // The group map of the row comes back too: its one old copy is in its group again.
    EXPECT_EQ(target->groups(), (GroupMap {{into->groups()[0].id, 1}}));
    EXPECT_EQ(target->sold(), (QList<double> {3}));
    EXPECT_EQ(into->entries().size(), 1U);
    EXPECT_TRUE(into->mergedFrom().isEmpty());
    ASSERT_EQ(store->binders().size(), 3U);
    EXPECT_EQ(store->binders()[1], from);
    EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::spent);
    // Both files hold their rows again.
    const auto reread = std::make_unique<BinderStore>(
        [data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    ASSERT_TRUE(test::run(reread->load()));
    ASSERT_EQ(reread->binders().size(), 3U);
    EXPECT_EQ(reread->binders()[1]->cardCount(), 3);
    EXPECT_EQ(reread->binders()[2]->cardCount(), 1);

    const auto again = merge(from, into);
    ASSERT_TRUE(again.undo);
    target->setQty(7);
    EXPECT_EQ(undo(again.undo), BinderMergeUndoOutcome::destEdited);
    // After the refusal the source stays merged away; it is not put back beside a target that
    // still holds its copies.
    EXPECT_FALSE(store->holds(from));
    // Another binder took the source's id meanwhile: the undo cannot put it back.
    const auto third = merge(first, into);
    ASSERT_TRUE(third.undo);
    // The new F is another object with the same id. Putting the old one back would leave two
    // binders with one id in the list, so the undo answers gone.
    store->_setBinders({into, binderOf(u"F"_s)});
    EXPECT_EQ(undo(third.undo), BinderMergeUndoOutcome::gone);
}

TEST_F(BinderOpsTest, ASharedAddIntoABinderMadeForItIsUndoneWithThatBinder)
{
    const auto shared = binderOf(u"S"_s, {card(u"z"_s).copies(2)});
    use({binderOf(u"A"_s)});
    const auto made = store->create(u"From a friend"_s, u"mtg"_s);
    // The flag says the target was made for this add, so the undo takes the whole binder out and
    // not only its rows.
    const auto result = test::run(store->addShared(shared, made, true));
    ASSERT_TRUE(result.undo);
    EXPECT_EQ(made->cardCount(), 2);
    EXPECT_EQ(shared->cardCount(), 2);  // the shared copy is left as it was
    EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::restored);
    EXPECT_FALSE(store->holds(made));
    EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::spent);
}

TEST_F(BinderOpsTest, AnEditOfTheTargetWhileASharedAddRunsStaysAndTheUndoStaysExact)
{
    // With two rows a slice, the 30 shared rows need 15 slices, and the event loop gets a turn in
    // between. That is where the timers below run.
    Binder::_setAbsorbSliceRows(2);
    const std::unique_ptr<int, void (*)(int *)> unslice(nullptr, [](int *) { Binder::_setAbsorbSliceRows(0); });
    std::vector<Row> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(card(u"c"_s + QString::number(i)).copies(2));
    {
        // Edited between two slices: the edit stays, the add lands whole and its undo gives back
        // exactly the edited binder.
        const auto shared = binderOf(u"S"_s, many);
        const auto into = binderOf(u"B"_s, {card(u"c1"_s), card(u"own"_s).copies(3)});
        use({into});
        // The row the copies of c1 would stack onto leaves, and another row changes its count.
        QTimer::singleShot(0, [&] {
            // Once c1 is gone, "own" moves up to index 0, so the next line edits "own". The order
            // of the two lines matters.
            into->remove(into->entries()[0]);
            into->entries()[0]->setQty(5);
        });
        const auto result = test::run(store->addShared(shared, into, false));
        ASSERT_TRUE(result.undo);
        EXPECT_TRUE(result.saved);
        // 5 copies of the edited row plus 30 rows of 2 shared copies.
        EXPECT_EQ(into->cardCount(), 5 + 60);
        ASSERT_TRUE(into->entryFor(binders::entryKey(*shared->entries()[1])));
        // The row that c1 would have joined has left, so its copies must land as a new row of 2.
        // Work prepared before the edit and used unchecked would have stacked them onto a removed
        // row.
        EXPECT_EQ(into->entryFor(binders::entryKey(*shared->entries()[1]))->qty(), 2);
        EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::restored);
        ASSERT_EQ(into->entries().size(), 1U);
        EXPECT_EQ(into->entries()[0]->card().id(), u"own"_s);
        EXPECT_EQ(into->entries()[0]->qty(), 5);
    }
    {
        // Edited after the landing: the undo refuses.
        const auto shared = binderOf(u"S"_s, many);
        const auto into = binderOf(u"B"_s, {card(u"c1"_s)});
        use({into});
        const auto result = test::run(store->addShared(shared, into, false));
        ASSERT_TRUE(result.undo);
        into->entries()[0]->setQty(4);
        EXPECT_EQ(undo(result.undo), BinderMergeUndoOutcome::destEdited);
        // c1 was set to 4 and the other 29 rows hold 2 each, 58 in all; the refused undo took
        // nothing back.
        EXPECT_EQ(into->cardCount(), 4 + 58);
    }
    {
        // The target leaves the store while the slices run: nothing lands.
        const auto shared = binderOf(u"S"_s, many);
        const auto into = binderOf(u"B"_s, {card(u"own"_s)});
        use({into, binderOf(u"C"_s)});
        // The target was in the store when the add began, so the store has to check again before
        // landing and cannot rely on the check at the start.
        QTimer::singleShot(0, [&] { store->remove(into); });
        const auto result = test::run(store->addShared(shared, into, false));
        EXPECT_EQ(result.refusal, BinderMergeRefusal::missing);
        EXPECT_FALSE(result.undo);
        EXPECT_EQ(into->cardCount(), 1);
    }
}

// ---------------------------------------------------------------- kill -9 at every step

// Card id -> copies, per binder id, as a fresh store loads them.
QHash<QString, QHash<QString, qint64>> reopen(const QString &data, QStringList *asides)
{
    // A new store has no memory of the run before it, so what it returns comes from the files the
    // killed child left behind.
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    QHash<QString, QHash<QString, qint64>> out;
    for (const auto &b : store.binders()) {
        // Taking the reference creates the entry even for a binder with no rows, so contains()
        // later tells whether the binder exists, not whether it has cards. Rows of the same card
        // are added up.
        auto &cards = out[b->id()];
        for (const auto &r : b->entries())
            cards[r->card().id()] += r->qty();
    }
    *asides = QDir(data + u"/carddata/binders"_s).entryList({u"*.partial*"_s, u"*.failed*"_s}, QDir::Files);
    return out;
}

// Lets a child process do one move and one merge, first undisturbed to count its file steps, then
// once more for each step with a kill at that step. After each kill the folder is loaded anew and
// the copies are counted.
TEST(BinderOpsKill, AKillDuringAMoveOrAMergeLosesNoCopy)
{
    const auto prepare = [](const QString &data) {
        const QString folder = data + u"/carddata/binders"_s;
        QDir().mkpath(folder);
        const auto put = [&folder](const QString &name, const QByteArray &bytes) {
            ASSERT_TRUE(test::writeAll(folder + u'/' + name, bytes));
        };
        // The file ends with a line that carries the number of rows before it: 2 here, 1 in the
        // other binders. When a row is added to these files, that number has to follow.
        put(u"A.jsonl"_s,
            R"({"id":"A","name":"A","game":"mtg","created":1})"
            "\n"
            R"({"name":"X","set":"S","cn":"1","id":"x","qty":3,"at":1})"
            "\n"
            R"({"name":"Y","set":"S","cn":"2","id":"y","qty":1,"at":1})"
            "\n{\"end\":2}\n");
        put(u"B.jsonl"_s,
            R"({"id":"B","name":"B","game":"mtg","created":1})"
            "\n"
            R"({"name":"Z","set":"S","cn":"3","id":"z","qty":2,"at":1})"
            "\n{\"end\":1}\n");
        put(u"D.jsonl"_s,
            R"({"id":"D","name":"D","game":"mtg","created":1})"
            "\n"
            R"({"name":"W","set":"S","cn":"4","id":"w","qty":2,"at":1})"
            "\n{\"end\":1}\n");
        put(u"order.json"_s, R"({"version":2,"order":["A","B","D"]})");
    };

    test::TempDir full;
    prepare(full.path());
    // Step 0 means no kill. This run gives the number of steps for the loop below, and its folder
    // is checked at the end.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(BINDER_OPS_KILL_CHILD), {full.path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    // A floor for the number of steps: if the child did hardly any file work, the loop would pass
    // while testing next to nothing.
    ASSERT_GE(whole.steps, 8);

    for (int k = 1; k <= whole.steps; ++k) {
        // Each kill starts from a fresh folder, so no run inherits what an earlier kill left.
        test::TempDir here;
        prepare(here.path());
        const test::KilledRun run = test::runKilledAt(QStringLiteral(BINDER_OPS_KILL_CHILD), {here.path()}, k);
        // A child that finishes here was not killed at step k, and the checks below would then
        // test an ordinary run.
        ASSERT_FALSE(run.finished) << k;
        // Steps count from 1 but the list of names from 0, hence k - 1.
        const std::string at
            = (u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1)).toStdString();
        QStringList asides;
        auto held = reopen(here.path(), &asides);
        EXPECT_TRUE(asides.isEmpty()) << at << " " << asides.join(u' ').toStdString();
        ASSERT_TRUE(held.contains(u"A"_s)) << at;
        ASSERT_TRUE(held.contains(u"B"_s)) << at;
        const qint64 xa = held[u"A"_s].value(u"x"_s);
        const qint64 xb = held[u"B"_s].value(u"x"_s);
        // Moved copies are in both binders or in one, never in neither.
        EXPECT_TRUE(xa == 3 || xa == 1) << at;
        EXPECT_TRUE(xb == 0 || xb == 2) << at;
        // B is written before A, so the sum goes from 3 + 0 to 3 + 2 and then to 1 + 2. The pair 1
        // + 0 would pass both checks above, and it is this line that catches the two lost copies.
        EXPECT_GE(xa + xb, 3) << at;
        // A merged binder is either still whole or gone with its copies in the gainer, never both.
        const qint64 wb = held[u"B"_s].value(u"w"_s);
        if (held.contains(u"D"_s))
            EXPECT_TRUE(held[u"D"_s].value(u"w"_s) == 2 && wb == 0) << at;
        else
            EXPECT_EQ(wb, 2) << at;
        // y and z take no part in the move or the merge, yet their files are rewritten by it, so
        // they too must survive each kill.
        EXPECT_EQ(held[u"A"_s].value(u"y"_s), 1) << at;
        EXPECT_EQ(held[u"B"_s].value(u"z"_s), 2) << at;
    }

    QStringList asides;
    // The undisturbed run must end with both operations done, which also shows that the kills
    // above hit real work.
    auto done = reopen(full.path(), &asides);
    EXPECT_EQ(done[u"A"_s].value(u"x"_s), 1);
    EXPECT_EQ(done[u"B"_s].value(u"x"_s), 2);
    EXPECT_EQ(done[u"B"_s].value(u"w"_s), 2);
    EXPECT_FALSE(done.contains(u"D"_s));
}

// ---------------------------------------------------------------- group names

TEST(BinderGroupNames, NamesAreMadeUniqueWithinFortyUnits)
{
    EXPECT_EQ(binders::nextGroupName({}), u"Group 1"_s);
    // The lowest free number is used, not the highest plus one: 1 and 3 are taken, so 2 is next.
    EXPECT_EQ(binders::nextGroupName({u"Group 1"_s, u"Group 3"_s}), u"Group 2"_s);

    const QString forty = QString(40, u'a');
    // 39 units in all. The suffix " (2)" needs 4 of the 40, so the name is cut to 36, which is 35
    // letters and one space; that space has to go or two would stand before the bracket.
    const QString spaced = QString(35, u'a') + u"  bb"_s;  // a cut leaves trailing spaces
    // A cut at 36 units would fall between the halves of the pair and leave a broken character.
    // The whole pair has to be dropped, leaving 35 letters.
    QString pair = QString(35, u'a');
    pair += QChar(0xD83D);  // a surrogate pair at units 36 and 37
    pair += QChar(0xDE00);
    pair += u"xyz"_s;
    // Names are compared with case, so "deck" is free beside "Deck". The number counts up until a
    // free name is found, as with "Deck (3)".
    struct Case {
        QString name;
        QStringList taken;
        QString expected;
    } cases[] = {
        {u"Deck"_s, {}, u"Deck"_s},
        {u"Deck"_s, {u"Deck"_s}, u"Deck (2)"_s},
        {u"Deck"_s, {u"Deck"_s, u"Deck (2)"_s}, u"Deck (3)"_s},
        {u"deck"_s, {u"Deck"_s}, u"deck"_s},
        {forty, {forty}, QString(36, u'a') + u" (2)"_s},
        {spaced, {spaced}, QString(35, u'a') + u" (2)"_s},
        {pair, {pair}, QString(35, u'a') + u" (2)"_s},
    };
    for (const Case &c : cases) {
        const QString got = binders::uniqueGroupName(c.name, c.taken);
        EXPECT_EQ(got, c.expected) << c.name.toStdString();
        // size() counts UTF-16 units, the same measure the limit uses, so a pair counts as two.
        EXPECT_LE(got.size(), 40);
    }
}

TEST(BinderGroupNames, ABinderMakesAtMostNinetyNineGroups)
{
    FakeClock clock {7000};
    ScopedClock scoped {clock};
    Binder binder(u"b"_s, u"B"_s);
    const auto first = binder.createGroup();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, u"Group 1"_s);
    EXPECT_EQ(first->at, 7000);
    // The outer spaces go and the tab becomes a space, which gives "Group 1"; that name is taken,
    // so a number is added.
    EXPECT_EQ(binder.createGroup(u"  Group\t1 "_s)->name, u"Group 1 (2)"_s);
    // A line break alone is a blank name and gets the default one. "Group 1 (2)" does not use up a
    // number, so the next is 2.
    EXPECT_EQ(binder.createGroup(u"\n"_s)->name, u"Group 2"_s);
    // Three groups exist already, so 96 more reach the limit of 99 exactly.
    addGroups(binder, 96, u"x"_s);
    EXPECT_EQ(binder.groups().size(), 99U);
    const qint64 edits = binder.edits();
    EXPECT_FALSE(binder.createGroup(u"one more"_s));
    // The refused call must not count as an edit, since an undo record would otherwise see a
    // changed binder.
    EXPECT_EQ(binder.edits(), edits);
    QSet<QString> ids;
    for (const BinderGroup &g : binder.groups())
        ids.insert(g.id);
    // All the groups are made at the same clock time, 7000, so the time alone cannot tell their
    // ids apart.
    EXPECT_EQ(ids.size(), 99);
}

}  // namespace
}  // namespace tandrel
