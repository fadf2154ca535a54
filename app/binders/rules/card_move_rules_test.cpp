// The card move rules: the How-many line of a row, its counts and totals, the binders a move may go to,
// the refusal and undo lines, and a binder made for a move that is taken out again when the move is refused.
#include "app/binders/rules/card_move_rules.h"

#include "app/binders/store/binder_store_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace card_move;

struct Spec {
    QString name = u"Opt"_s;
    QString set = u"dmu"_s;
    QString cn = u"12"_s;
    QString cond = u"nm"_s;
    QString finish = u"nonfoil"_s;
    std::optional<double> price;
    qint64 qty = 1;
    std::optional<QString> gradeCo;
    std::optional<QString> grade;
    QString game = u"mtg"_s;
};

// The fifth card argument joins set, number and name ("dmu12Opt" for the defaults), so tests that
// want different cards only need to vary `cn`. The add time is the same for every row, so nothing
// here can depend on which row is newer.
std::shared_ptr<BinderEntry> rowOf(const Spec &s)
{
    BinderEntryInit init;
    init.qty = s.qty;
    init.cond = s.cond;
    init.finish = s.finish;
    init.gradeCo = s.gradeCo;
    init.grade = s.grade;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(CardResult(s.name, s.set, u"Set"_s, s.cn, s.set + s.cn + s.name, {},
                                             u"binder"_s, std::nullopt, std::nullopt, CardResult::defaultFinishes()),
        s.game, s.price, init);
}

TEST(CardMoveRules, TheRowLineNamesSetNumberKindFinishAndPrice)
{
    auto lp = rowOf({.cond = u"lp"_s, .finish = u"foil"_s, .price = 2.5});
    EXPECT_EQ(howManyRowLine(*lp), u"DMU · 12  ·  LP  ·  Foil  ·  $2.50"_s);
    // With a grader and grade set, the grade label takes the place of the condition, although
    // `cond` still holds its default "nm".
    auto psa = rowOf({.set = u"mh2"_s, .cn = u"7"_s, .price = 40, .gradeCo = u"psa"_s, .grade = u"9.5"_s});
    EXPECT_EQ(howManyRowLine(*psa), u"MH2 · 7  ·  PSA 9.5  ·  Non-foil  ·  $40.00"_s);
    // The grade "10b" is worded as "Black Label" instead of being printed as it stands, and the
    // missing price gives the dash.
    auto black = rowOf({.finish = u"etched"_s, .gradeCo = u"bgs"_s, .grade = u"10b"_s});
    EXPECT_EQ(howManyRowLine(*black), u"DMU · 12  ·  BGS Black Label  ·  Etched  ·  —"_s);
    // An unknown condition falls back to NM, and a price of exactly 0 reads like a missing one.
    auto odd = rowOf({.cond = u"weird"_s, .price = 0});
    EXPECT_EQ(howManyRowLine(*odd), u"DMU · 12  ·  NM  ·  Non-foil  ·  —"_s);
    const QStringList conds {u"nm"_s, u"lp"_s, u"mp"_s, u"hp"_s, u"dmg"_s};
    const QStringList labels {u"NM"_s, u"LP"_s, u"MP"_s, u"HP"_s, u"DMG"_s};
    for (int i = 0; i < conds.size(); ++i) {
        auto row = rowOf({.cond = conds[i]});
        // The separators on both sides make the label match as a whole field of the line, not as a
        // piece of other text.
        EXPECT_TRUE(howManyRowLine(*row).contains(u"  ·  "_s + labels[i] + u"  ·  "_s)) << i;
    }
}

TEST(CardMoveRules, CountsStartFullAndStayWithinZeroAndTheQuantity)
{
    auto a = rowOf({.price = 2.5, .qty = 3});
    auto b = rowOf({.cn = u"13"_s, .qty = 1});
    // The counts begin at the rows' quantities, 3 and 1, so the first row can't be raised any
    // further.
    HowManyCounts counts({a, b});
    EXPECT_EQ(counts.count(0), 3);
    EXPECT_EQ(counts.count(1), 1);
    EXPECT_FALSE(counts.canRaise(0));
    EXPECT_FALSE(counts.step(0, +1));
    // Three steps take the count from 3 to 0; the fourth must be refused and leave it at 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(counts.step(0, -1));
    EXPECT_FALSE(counts.step(0, -1));
    EXPECT_EQ(counts.count(0), 0);
    EXPECT_FALSE(counts.canLower(0));
    EXPECT_TRUE(counts.canRaise(0));
    // Row `a` now stands at 0, so `picks` leaves it out, while `counts` still lists both rows.
    ASSERT_EQ(counts.picks().size(), 1u);
    EXPECT_EQ(counts.picks()[0].first, b);
    EXPECT_EQ(counts.counts().size(), 2u);
    // A row number past the end, 7 with two rows, makes `step` answer false, whereas `count` reads
    // through `at` and would throw.
    EXPECT_FALSE(counts.step(7, 1));
}

TEST(CardMoveRules, TotalsCountAZeroPriceAsUnpriced)
{
    auto priced = rowOf({.price = 2.5, .qty = 3});
    auto zero = rowOf({.cn = u"2"_s, .price = 0, .qty = 2});
    auto none = rowOf({.cn = u"3"_s, .qty = 1});
    EXPECT_EQ(howManyTotalLine(howManyTotals({{priced, 3}})), u"3 cards  ·  $7.50"_s);
    // Two copies at $2.50 make $5.00; the copy priced 0 still counts as a card and shows up only
    // as the "+" behind the sum.
    EXPECT_EQ(howManyTotalLine(howManyTotals({{priced, 2}, {zero, 1}})), u"3 cards  ·  $5.00+"_s);
    // With nothing priced there is no sum to show, so the headline is the dash and not $0.00.
    EXPECT_EQ(howManyTotalLine(howManyTotals({{zero, 2}, {none, 1}})), u"3 cards  ·  —"_s);
    // Rows at count 0 are skipped before their price is looked at, so neither flag is set. That is
    // why this reads $0.00 although one of the two rows has no usable price.
    EXPECT_EQ(howManyTotalLine(howManyTotals({{priced, 0}, {zero, 0}})), u"0 cards  ·  $0.00"_s);
    EXPECT_EQ(howManyTotalLine(howManyTotals({{none, 1}})), u"1 card  ·  —"_s);
    const HowManyTotals t = howManyTotals({{priced, 1}, {none, 1}});
    EXPECT_TRUE(t.anyPriced);
    EXPECT_TRUE(t.anyUnpriced);
    EXPECT_EQ(t.copies, 2);
    EXPECT_DOUBLE_EQ(t.value, 2.5);
}

TEST(CardMoveRules, CopiesKeepTheRowsWithCopiesInOrder)
{
    auto a = rowOf({.qty = 0});
    auto b = rowOf({.cn = u"2"_s, .qty = 2});
    auto c = rowOf({.cn = u"3"_s, .qty = 1});
    // A row with quantity 0 and a null row are both dropped, and the others keep their order.
    EXPECT_EQ(cardCopies({a, b, nullptr, c}), (BinderRows {b, c}));
    // Row `b` holds 2 copies but is picked once, so its fresh copy must hold 1. The check against
    // `b` below compares pointers: the result has to be a new object, or changing it would change
    // the row itself.
    const BinderRows fresh = pickedCopies({{b, 1}, {a, 0}, {c, 1}});
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0]->qty(), 1);
    EXPECT_NE(fresh[0], b);
    EXPECT_EQ(fresh[1]->card().cn(), u"3"_s);
}

// Gives each test a freshly loaded store over its own temporary folder. The store is declared
// last, so it is destroyed first, while the folder it works in and the log still exist.
class CardMoveStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        const QString path = dir.path();
        store = std::make_unique<BinderStore>([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        test::run(store->load());
    }
    // This runs before the members are destroyed, so capturing ends while `log` is still alive.
    void TearDown() override { test::stopCapturingLog(); }
    test::TempDir dir;
    QStringList log;
    std::unique_ptr<BinderStore> store;
};

TEST_F(CardMoveStoreTest, DestinationsLeaveOutTheSourceItsIdAndOtherGames)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    auto poke = store->create(u"Pikachu"_s, u"pokemon"_s);
    // A different object with the source's id: a check that compared only pointers would offer it
    // as a destination.
    auto twin = std::make_shared<Binder>(bulk->id(), u"Twin"_s);
    store->_setBinders({bulk, trade, poke, twin});
    auto row = rowOf({});
    bulk->add(row);
    // The source, its twin and the Pokémon binder all drop out, which leaves only Trade.
    EXPECT_EQ(cardMoveDestinations(*store, bulk, {row}), (BinderList {trade}));
    // A slab goes into a binder of any game.
    auto slab = rowOf({.gradeCo = u"psa"_s, .grade = u"10"_s, .game = u"slab"_s});
    EXPECT_EQ(cardMoveDestinations(*store, bulk, {slab}), (BinderList {trade, poke}));
    // Every row must be accepted: the slab alone could go into the Pokémon binder, but the Magic
    // row beside it rules that binder out.
    EXPECT_EQ(cardMoveDestinations(*store, bulk, {row, slab}), (BinderList {trade}));
    EXPECT_EQ(cardNewBinderLabel(u"mtg"_s), u"+ New Magic binder"_s);
    EXPECT_EQ(pickerNewBinderLabel(u"pokemon"_s), u"New Pokémon binder"_s);
}

TEST_F(CardMoveStoreTest, EveryRefusalAndUndoOutcomeHasItsLine)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto trade = store->create(u"Trade"_s, u"pokemon"_s);
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::missing, bulk, trade),
        u"Nothing changed: that binder is no longer there."_s);
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::self, bulk, bulk), u"That card is already in Bulk."_s);
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::stale, bulk, trade),
        u"Nothing changed: Bulk was edited while you chose."_s);
    // The game named is the one the destination holds, not that of the cards being moved.
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::foreignRows, bulk, trade),
        u"Can't move: Trade holds Pokémon cards. A binder holds one game."_s);
    // Without a destination the name falls back to "that binder" and the game to the empty game's
    // label, which is Magic.
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::foreignRows, bulk, nullptr),
        u"Can't move: that binder holds Magic cards. A binder holds one game."_s);
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::empty, bulk, nullptr), u"Nothing picked, nothing changed."_s);
    EXPECT_EQ(cardMoveRefusalLine(BinderMoveRefusal::failed, bulk, trade),
        u"Something went wrong and nothing changed. Try again."_s);

    // Filled in by hand with just what the lines use: the two binders for their names and the
    // number of copies. No move stands behind it, so it only serves for wording.
    BinderMoveUndo undo;
    undo.source = bulk;
    undo.dest = trade;
    undo.copies = 3;
    EXPECT_EQ(cardUndoLine(BinderMoveUndoOutcome::restored, undo), u"3 back in Bulk."_s);
    EXPECT_EQ(cardUndoLine(BinderMoveUndoOutcome::sourceEdited, undo),
        u"Can't undo: Bulk was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(cardUndoLine(BinderMoveUndoOutcome::destEdited, undo),
        u"Can't undo: Trade was changed since, and undoing now would lose that."_s);
    EXPECT_EQ(
        cardUndoLine(BinderMoveUndoOutcome::gone, undo), u"Can't undo: a binder it touched is no longer there."_s);
    EXPECT_EQ(cardUndoLine(BinderMoveUndoOutcome::spent, undo), u"Already undone."_s);

    EXPECT_EQ(noCopiesLine(CardFlow::move, u"Opt"_s), u"No copies of Opt to move"_s);
    EXPECT_EQ(noCopiesLine(CardFlow::remove, u"Opt"_s), u"No copies of Opt to remove"_s);
    EXPECT_EQ(noCopiesLine(CardFlow::tray, u"Opt"_s), u"No copies of Opt to sell"_s);
    EXPECT_EQ(noCopiesLine(CardFlow::request, u"Opt"_s), u"No copies of Opt listed"_s);
    EXPECT_EQ(movedLine(3, *trade), u"Moved 3 to Trade"_s);
    EXPECT_EQ(removedLine(2, *bulk), u"Removed 2 from Bulk"_s);
}

TEST_F(CardMoveStoreTest, ABinderMadeForARefusedMoveGoesAgainAndOneMadeForADoneMoveStays)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto row = rowOf({.qty = 3});
    bulk->add(row);
    ASSERT_TRUE(test::run(store->save()));

    // A Pokémon binder can't take the Magic row, so the move is refused with `foreignRows`. The
    // binder made for it must then be gone from the store, and the row must still hold its 3
    // copies.
    auto wrong = store->create(u"Pokémon box"_s, u"pokemon"_s);
    ASSERT_TRUE(test::run(store->save()));
    const BinderMoveResult refused = test::run(moveIntoMadeBinder(*store, bulk, wrong, {{row, 2}}));
    EXPECT_EQ(refused.refusal, BinderMoveRefusal::foreignRows);
    EXPECT_FALSE(store->holds(wrong));
    EXPECT_EQ(row->qty(), 3);

    auto made = store->create(u"Trade"_s, u"mtg"_s);
    const BinderMoveResult done = test::run(moveIntoMadeBinder(*store, bulk, made, {{row, 2}}));
    ASSERT_TRUE(done.undo);
    // The undo records that the destination was made for this move, which is what lets it take the
    // binder out again further down.
    EXPECT_TRUE(done.undo->createdDest);
    EXPECT_TRUE(store->holds(made));
    EXPECT_EQ(made->cardCount(), 2);
    // A binder that holds rows, or is no longer in the store, is left alone.
    EXPECT_FALSE(test::run(dropMadeBinder(*store, made)));
    // Its undo takes the made binder out with the copies.
    EXPECT_EQ(test::run(store->undoMove(done.undo)), BinderMoveUndoOutcome::restored);
    EXPECT_FALSE(store->holds(made));
    // The 2 moved copies are back on the same row object, which had been left with 1.
    EXPECT_EQ(row->qty(), 3);
    EXPECT_FALSE(test::run(dropMadeBinder(*store, made)));
}

// A pile of scattered picks, more than are looked up one by one: whole rows and parts of rows move,
// and the undo puts every row back where it stood.
TEST_F(CardMoveStoreTest, AManyRowMoveUndoneLeavesEveryRowWhereItStood)
{
    auto bulk = store->create(u"Bulk"_s, u"mtg"_s);
    auto trade = store->create(u"Trade"_s, u"mtg"_s);
    // Quantities run 1, 2, 3, 1, 2, 3 and so on, so each row's original quantity can be worked out
    // again from its index at the end.
    for (int i = 0; i < 60; ++i)
        bulk->add(rowOf({.cn = QString::number(i), .qty = 1 + i % 3}));
    ASSERT_TRUE(test::run(store->save()));
    const BinderRows before = bulk->entries();
    PickMap picks;
    // The picks are rows 59, 56 and so on down to 2: 20 of them, against the binder's order, each
    // with quantity 3. Odd rows move whole and even rows give up 1 copy, so 10 rows leave the
    // binder and 10 stay behind with 2.
    for (int i = 59; i >= 0; i -= 3)
        picks.emplace_back(before[static_cast<size_t>(i)], i % 2 ? before[static_cast<size_t>(i)]->qty() : 1);
    const BinderMoveResult moved = test::run(store->moveRows(bulk, trade, picks));
    ASSERT_TRUE(moved.undo);
    EXPECT_LT(bulk->entries().size(), before.size());
    EXPECT_EQ(test::run(store->undoMove(moved.undo)), BinderMoveUndoOutcome::restored);
    // The lists hold shared pointers, so this asks for the very same row objects in their old
    // places, not just for equal cards.
    EXPECT_EQ(bulk->entries(), before);
    EXPECT_TRUE(trade->entries().empty());
    // Comparing pointers says nothing about quantities, so a row left at 2 instead of 3 would only
    // be noticed here.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(before[static_cast<size_t>(i)]->qty(), 1 + i % 3) << i;

    // One stale pick among many refuses the whole move.
    auto stranger = rowOf({.cn = u"999"_s});
    // This row was never in the binder, while the 20 picks before it are valid again after the
    // undo, so the refusal can only come from this one.
    picks.emplace_back(stranger, 1);
    EXPECT_EQ(test::run(store->moveRows(bulk, trade, picks)).refusal, BinderMoveRefusal::stale);
    EXPECT_EQ(bulk->entries(), before);
}

// The index built a slice at a time is the one a lookup would build, also when the rows change while it
// is built (it starts again), and a lookup meanwhile ends it.
TEST(CardMoveRules, AWarmedIndexHoldsEveryRowUnderItsKey)
{
    // Enough rows that the index is not finished in one slice, which leaves a pause for the timer
    // below to fire in.
    BinderRows rows;
    for (int i = 0; i < 40000; ++i)
        rows.push_back(rowOf({.cn = QString::number(i)}));
    auto binder = std::make_shared<Binder>(u"bulk"_s, u"Bulk"_s, rows);
    const auto first = rows.front();
    const qint64 edits = binder->edits();
    // The timer can only fire once the event loop runs, that is, while `warmRowIndex` is pausing
    // between slices, so the row changes under a half-built index.
    QTimer::singleShot(0, [first] { first->setQty(2); });
    test::run(warmRowIndex(binder));
    // Shows that the change really landed before the warming ended; without it the test could pass
    // with no restart at all.
    EXPECT_GT(binder->edits(), edits);
    ASSERT_TRUE(binder->_indexBuilt());
    // Adds up the rows under all keys. Rows lost in the restart would make the sum too small, and
    // rows kept twice would make it too large.
    qsizetype held = 0;
    for (const auto &rowsOfKey : binder->_byKey())
        held += static_cast<qsizetype>(rowsOfKey.size());
    EXPECT_EQ(held, 40000);
    // Looks up every 997th row, 41 in all, since the sum above would not notice a row filed under
    // a wrong key.
    for (size_t i = 0; i < rows.size(); i += 997)
        EXPECT_EQ(binder->entryFor(binders::entryKey(*rows[i])), rows[i]) << i;
    EXPECT_EQ(first->qty(), 2);
    // Built already: nothing more to do.
    test::run(warmRowIndex(binder));
    test::run(warmRowIndex(nullptr));

    // A row re-keyed meanwhile is looked up, which builds the index there and then.
    BinderRows more;
    for (int i = 0; i < 40000; ++i)
        more.push_back(rowOf({.cn = QString::number(i)}));
    auto other = std::make_shared<Binder>(u"trade"_s, u"Trade"_s, more);
    const auto second = more[1];
    // The condition is part of a row's key, so this moves the row to another key while the index
    // is being built, unlike the quantity change above.
    QTimer::singleShot(0, [second] { second->setKind(u"lp"_s, std::nullopt, std::nullopt, std::nullopt); });
    test::run(warmRowIndex(other));
    EXPECT_EQ(second->cond(), u"lp"_s);
    // The row must be found under its new key, and the last row shows that the rest of the index
    // is complete too.
    EXPECT_EQ(other->entryFor(binders::entryKey(*second)), second);
    EXPECT_EQ(other->entryFor(binders::entryKey(*more.back())), more.back());
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
