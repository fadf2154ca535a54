// Group operations of binders and of the store: copies into, between and out of groups, deleting,
// renaming and moving groups, their refusals and undo, and the cached group facts.
#include "app/binders/store/binder_store_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderOf;
using test::card;
using test::rowOf;

// Turns a missing map into an empty one, so tests can compare counts without caring which of the
// two a row has.
GroupMap mapOf(const BinderEntry &row)
{
    return row.groups().value_or(GroupMap {});
}

// The tests call the store's tasks through `run` and then look at the binders directly, along with
// the fixture's counts of saves and merges.
class BinderGroupOpsTest : public test::StoreFixture {
protected:
    template <typename T> static T run(QCoro::Task<T> task) { return test::run(std::move(task)); }
    // Creates the group on the binder itself and not through the store, so setting up a test adds
    // nothing to `saves`.
    BinderGroup group(const std::shared_ptr<Binder> &b, const QString &name)
    {
        auto made = b->createGroup(name);
        EXPECT_TRUE(made);
        return *made;
    }
};

// Covers default names, the optional first copies and the limit of 99. Without picks the count is
// 0; with {x, 2} the new group holds both copies at once.
TEST_F(BinderGroupOpsTest, NewGroupsTakeTheFirstFreeNumberUpToNinetyNine)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(3)});
    use({a});
    const auto x = a->entries()[0];
    const auto one = run(store->createGroup(a));
    ASSERT_TRUE(one.undo);
    EXPECT_EQ(one.group->name, u"Group 1"_s);
    EXPECT_EQ(one.count, 0);
    const auto two = run(store->createGroup(a, {{x, 2}}));
    EXPECT_EQ(two.group->name, u"Group 2"_s);
    EXPECT_EQ(two.count, 2);
    EXPECT_EQ(mapOf(*x), (GroupMap {{two.group->id, 2}}));
    EXPECT_EQ(saves, 2);
    // Deleting "Group 1" frees its number while "Group 2" stays, so the next unnamed group takes 1
    // and not 3.
    ASSERT_TRUE(run(store->deleteGroup(a, *one.group)).undo);
    EXPECT_EQ(run(store->createGroup(a)).group->name, u"Group 1"_s);

    // Two groups exist here, so i runs from 2 to 97 and brings the binder to 98. The store then
    // makes the 99th, and the one after it is refused as full without a save.
    for (int i = static_cast<int>(a->groups().size()); i < 98; ++i)
        a->createGroup(u"g"_s + QString::number(i));
    EXPECT_FALSE(run(store->createGroup(a)).refusal);
    const int savesBefore = saves;
    EXPECT_EQ(run(store->createGroup(a)).refusal, BinderGroupRefusal::full);
    EXPECT_EQ(a->groups().size(), 99U);
    EXPECT_EQ(saves, savesBefore);
}

// Runs a table of refused operations against one set of binders, then checks once at the end that
// none of them left a trace.
TEST_F(BinderGroupOpsTest, CopyOperationsRefuseWhatDoesNotFit)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(3), card(u"y"_s)});
    const auto other = binderOf(u"O"_s, {card(u"z"_s)});
    const auto outside = binderOf(u"N"_s, {card(u"n"_s)});
    // `outside` is kept out of the store on purpose: it has a real row and a real group, so only
    // its absence from the store can cause the refusal.
    use({a, other});
    const auto x = a->entries()[0];
    const auto y = a->entries()[1];
    const BinderGroup box = group(a, u"Box"_s);
    const BinderGroup deck = group(a, u"Deck"_s);
    const BinderGroup foreign = group(other, u"Elsewhere"_s);
    // Leaves x with 1 loose copy out of 3, which is why adding 2, or 1 twice, is too many. The
    // deck holds 2, so taking or moving 3 is too many as well.
    ASSERT_TRUE(a->addCopies(deck, {{x, 2}}));
    const auto stray = other->entries()[0];
    const auto outsideGroup = group(outside, u"Out"_s);

    enum Op { add, move, take, create };
    struct Case {
        const char *what;
        Op op;
        std::shared_ptr<Binder> binder;
        BinderGroup group;
        PickMap picks;
        BinderGroupRefusal refusal;
    };
    // For `create` the group column is not used; for `move` it is the group the copies leave, with
    // box as the target.
    const std::vector<Case> cases {
        {"more than the loose copies", add, a, box, {{x, 2}}, BinderGroupRefusal::tooMany},
        {"a row picked twice past its loose copies", add, a, box, {{x, 1}, {x, 1}}, BinderGroupRefusal::tooMany},
        {"new group with too many", create, a, box, {{x, 2}}, BinderGroupRefusal::tooMany},
        {"more than the group holds", take, a, deck, {{x, 3}}, BinderGroupRefusal::tooMany},
        {"moving more than the group holds", move, a, deck, {{x, 3}}, BinderGroupRefusal::tooMany},
        {"moving copies the group lacks", move, a, deck, {{y, 1}}, BinderGroupRefusal::tooMany},
        {"a pick of 0", add, a, box, {{y, 0}}, BinderGroupRefusal::stale},
        {"a new group with a pick of 0", create, a, box, {{y, 0}}, BinderGroupRefusal::stale},
        {"a row of another binder", add, a, box, {{stray, 1}}, BinderGroupRefusal::stale},
        {"a group of another binder", add, a, foreign, {{y, 1}}, BinderGroupRefusal::stale},
        {"nothing picked", take, a, deck, {}, BinderGroupRefusal::empty},
        {"a binder gone", add, outside, outsideGroup, {{outside->entries()[0], 1}}, BinderGroupRefusal::missing},
        {"a new group in a binder gone", create, outside, outsideGroup, {}, BinderGroupRefusal::missing},
    };
    // Taken after the setup, which itself edits the binder, so later differences could come only
    // from the refused operations.
    const GroupMap xBefore = mapOf(*x);
    const qint64 edits = a->edits();
    for (const Case &c : cases) {
        BinderGroupResult r;
        switch (c.op) {
        case add:
            r = run(store->addToGroup(c.binder, c.group, c.picks));
            break;
        case move:
            r = run(store->moveBetweenGroups(c.binder, c.group, box, c.picks));
            break;
        case take:
            r = run(store->takeOutOfGroup(c.binder, c.group, c.picks));
            break;
        case create:
            r = run(store->createGroup(c.binder, c.picks));
            break;
        }
        EXPECT_EQ(r.refusal, c.refusal) << c.what;
        EXPECT_FALSE(r.undo) << c.what;
        EXPECT_EQ(r.count, 0) << c.what;
    }
    EXPECT_EQ(mapOf(*x), xBefore);
    EXPECT_EQ(a->groups().size(), 2U);
    EXPECT_EQ(a->edits(), edits);
    EXPECT_EQ(saves, 0);
}

// Follows x's 4 copies: 3 go into box, 2 of them on to deck, and the last one in box is taken out.
// Box's entry then disappears rather than staying at 0, and 2 copies are loose.
TEST_F(BinderGroupOpsTest, CopiesMoveBetweenGroupsAndBackWithUndo)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(4)});
    use({a});
    const auto x = a->entries()[0];
    const BinderGroup box = group(a, u"Box"_s);
    const BinderGroup deck = group(a, u"Deck"_s);

    const auto added = run(store->addToGroup(a, box, {{x, 3}}));
    ASSERT_TRUE(added.undo);
    EXPECT_EQ(added.count, 3);
    EXPECT_TRUE(added.saved);
    const auto moved = run(store->moveBetweenGroups(a, box, deck, {{x, 2}}));
    ASSERT_TRUE(moved.undo);
    EXPECT_EQ(moved.group->id, deck.id);
    EXPECT_EQ(mapOf(*x), (GroupMap {{box.id, 1}, {deck.id, 2}}));
    const auto taken = run(store->takeOutOfGroup(a, box, {{x, 1}}));
    ASSERT_TRUE(taken.undo);
    EXPECT_EQ(mapOf(*x), (GroupMap {{deck.id, 2}}));
    EXPECT_EQ(x->looseCopies(), 2);
    EXPECT_EQ(x->qty(), 4);
    // Three operations, three saves and three merges: each accepted change goes through
    // _groupChanged exactly once.
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(merges, 3);

    // Undo goes last first; an older record is refused once the binder changed after it.
    EXPECT_EQ(run(store->undoGroup(moved.undo)), BinderMoveUndoOutcome::sourceEdited);
    EXPECT_EQ(run(store->undoGroup(taken.undo)), BinderMoveUndoOutcome::restored);
    EXPECT_EQ(run(store->undoGroup(taken.undo)), BinderMoveUndoOutcome::spent);
    EXPECT_EQ(mapOf(*x), (GroupMap {{box.id, 1}, {deck.id, 2}}));
}

// The middle of three groups is deleted, so a wrong index on undo would show in the order of the
// list.
TEST_F(BinderGroupOpsTest, DeletingLeavesTheCopiesLooseAndTheUndoPutsTheGroupBack)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(3), card(u"y"_s).copies(2)});
    use({a});
    const auto x = a->entries()[0];
    const auto y = a->entries()[1];
    const BinderGroup first = group(a, u"First"_s);
    const BinderGroup middle = group(a, u"Middle"_s);
    const BinderGroup last = group(a, u"Last"_s);
    ASSERT_TRUE(a->addCopies(middle, {{x, 2}, {y, 2}}));
    ASSERT_TRUE(a->addCopies(last, {{x, 1}}));

    const auto result = run(store->deleteGroup(a, middle));
    ASSERT_TRUE(result.undo);
    // 2 copies of x and 2 of y. x keeps its entry for the last group, while y was in no other
    // group and ends with no map at all; neither loses copies.
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(a->groups().size(), 2U);
    EXPECT_EQ(mapOf(*x), (GroupMap {{last.id, 1}}));
    EXPECT_FALSE(y->groups());
    EXPECT_EQ(x->qty(), 3);
    // The caller's copy of the group still has its id, but the binder no longer knows it.
    EXPECT_EQ(run(store->deleteGroup(a, middle)).refusal, BinderGroupRefusal::stale);

    EXPECT_EQ(run(store->undoGroup(result.undo)), BinderMoveUndoOutcome::restored);
    ASSERT_EQ(a->groups().size(), 3U);
    EXPECT_EQ(a->groups()[0], first);
    EXPECT_EQ(a->groups()[1], middle);
    EXPECT_EQ(a->groups()[2], last);
    EXPECT_EQ(mapOf(*x), (GroupMap {{middle.id, 2}, {last.id, 1}}));
    EXPECT_EQ(mapOf(*y), (GroupMap {{middle.id, 2}}));
}

// Covers names that lead to no change, a name already taken, and an undo that gives back the exact
// old name.
TEST_F(BinderGroupOpsTest, RenamingCleansAndDedupesTheName)
{
    const auto a = binderOf(u"A"_s);
    use({a});
    const BinderGroup box = group(a, u"Box"_s);
    const BinderGroup deck = group(a, u"Deck"_s);
    // The first and third clean to the name the group already has and the second to nothing; all
    // three are refused as empty and none is saved.
    for (const QString &name : {u"Box"_s, u"   "_s, u" Box\t"_s})
        EXPECT_EQ(run(store->renameGroup(a, box, name)).refusal, BinderGroupRefusal::empty) << name.toStdString();
    EXPECT_EQ(saves, 0);
    // The binder is checked before the group, so this is missing although the group is unknown
    // there as well.
    EXPECT_EQ(run(store->renameGroup(binderOf(u"N"_s), box, u"X"_s)).refusal, BinderGroupRefusal::missing);

    // "Deck" belongs to the other group, so the new name gets a number. The id and `at` stay as
    // they were; only the name changes.
    const auto renamed = run(store->renameGroup(a, box, u"Deck"_s));
    ASSERT_TRUE(renamed.undo);
    EXPECT_EQ(renamed.group->name, u"Deck (2)"_s);
    EXPECT_EQ(renamed.group->id, box.id);
    EXPECT_EQ(a->groups()[0].name, u"Deck (2)"_s);
    EXPECT_EQ(a->groups()[0].at, box.at);
    EXPECT_EQ(a->groups()[1], deck);
    EXPECT_EQ(run(store->undoGroup(renamed.undo)), BinderMoveUndoOutcome::restored);
    EXPECT_EQ(a->groups()[0], box);
}

// One group move covers a row that leaves whole (w), a row that is split (s), a row that joins one
// already in the destination (s again), and a group name that is taken there.
TEST_F(BinderGroupOpsTest, MovingAWholeGroupAndBack)
{
    const auto a = binderOf(u"A"_s, {card(u"p"_s), card(u"w"_s).copies(2), card(u"s"_s).copies(3), card(u"q"_s)});
    const auto b = binderOf(u"B"_s, {card(u"s"_s).copies(1)});
    use({a, b});
    const auto w = a->entries()[1];
    const auto s = a->entries()[2];
    const BinderGroup before = group(a, u"Before"_s);
    const BinderGroup trade = group(a, u"Trade"_s);
    group(b, u"Trade"_s);
    // Of s's 3 copies, 2 are in the group that moves and 1 is in the group that stays, so 1 must
    // remain behind with its entry intact.
    ASSERT_TRUE(a->addCopies(trade, {{w, 2}, {s, 2}}));
    ASSERT_TRUE(a->addCopies(before, {{s, 1}}));

    const auto result = run(store->moveGroup(a, trade, b));
    ASSERT_TRUE(result.undo) << (result.refusal ? static_cast<int>(*result.refusal) : -1);
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(result.group->name, u"Trade (2)"_s);
    EXPECT_NE(result.group->id, trade.id);
    // w moved whole; s kept its copy in the other group.
    ASSERT_EQ(a->entries().size(), 3U);
    EXPECT_EQ(a->entryFor(binders::entryKey(*w)), nullptr);
    EXPECT_EQ(s->qty(), 1);
    EXPECT_EQ(mapOf(*s), (GroupMap {{before.id, 1}}));
    EXPECT_EQ(a->_groupIndex(trade.id), -1);
    // The destination's s grows from 1 to 3, but only the 2 that arrived are in the new group; w
    // comes in as a new row with both copies filed.
    ASSERT_EQ(b->entries().size(), 2U);
    const auto bs = b->entries()[0];
    EXPECT_EQ(bs->qty(), 3);
    EXPECT_EQ(mapOf(*bs), (GroupMap {{result.group->id, 2}}));
    EXPECT_EQ(mapOf(*b->entries()[1]), (GroupMap {{result.group->id, 2}}));
    // Both binders changed, yet the operation saves once.
    EXPECT_EQ(saves, 1);

    EXPECT_EQ(run(store->undoGroup(result.undo)), BinderMoveUndoOutcome::restored);
    ASSERT_EQ(a->entries().size(), 4U);
    // The comparison is of pointers: the undo brings back the same row object in its old place,
    // not an equal new one.
    EXPECT_EQ(a->entries()[1], w);
    EXPECT_EQ(a->groups()[1], trade);
    EXPECT_EQ(mapOf(*w), (GroupMap {{trade.id, 2}}));
    EXPECT_EQ(s->qty(), 3);
    EXPECT_EQ(mapOf(*s), (GroupMap {{before.id, 1}, {trade.id, 2}}));
    EXPECT_EQ(b->groups().size(), 1U);
    ASSERT_EQ(b->entries().size(), 1U);
    EXPECT_EQ(b->entries()[0]->qty(), 1);
    // The destination's own copy was loose before the move, so its row must end without a group
    // map.
    EXPECT_FALSE(b->entries()[0]->groups());
}

// Each refusal has its own destination or group, and the source must come out with the same edits,
// copies and saves.
TEST_F(BinderGroupOpsTest, GroupMovesAreRefusedWithoutChangingAnything)
{
    const auto a = binderOf(u"A"_s, {card(u"x"_s).copies(2)});
    const auto b = binderOf(u"B"_s);
    // Has the same id as `a` but is a different object, so a comparison of pointers alone would
    // let the move through.
    const auto twin = binderOf(u"A"_s);
    const auto poke = binderOf(u"P"_s, {}, u"pokemon"_s);
    const auto fullOne = binderOf(u"F"_s);
    const auto outside = binderOf(u"N"_s);
    for (int i = 0; i < 99; ++i)
        fullOne->createGroup(u"g"_s + QString::number(i));
    use({a, b, twin, poke, fullOne});
    const auto x = a->entries()[0];
    const BinderGroup trade = group(a, u"Trade"_s);
    const BinderGroup empty = group(a, u"Empty"_s);
    // Built by hand with an id that no binder handed out, to stand for a group deleted since the
    // caller read it.
    const BinderGroup gone {u"gzzz"_s, u"Gone"_s, 1};
    ASSERT_TRUE(a->addCopies(trade, {{x, 1}}));
    struct Case {
        const char *what;
        std::shared_ptr<Binder> source;
        BinderGroup group;
        std::shared_ptr<Binder> dest;
        BinderGroupRefusal refusal;
    };
    const std::vector<Case> cases {
        {"destination gone", a, trade, outside, BinderGroupRefusal::missing},
        {"into itself", a, trade, a, BinderGroupRefusal::self},
        {"into a binder of the same id", a, trade, twin, BinderGroupRefusal::self},
        {"a group gone", a, gone, b, BinderGroupRefusal::stale},
        {"a group without copies", a, empty, b, BinderGroupRefusal::empty},
        {"a game the destination refuses", a, trade, poke, BinderGroupRefusal::foreignRows},
        {"a destination with 99 groups", a, trade, fullOne, BinderGroupRefusal::full},
    };
    const qint64 edits = a->edits();
    for (const Case &c : cases) {
        const auto r = run(store->moveGroup(c.source, c.group, c.dest));
        EXPECT_EQ(r.refusal, c.refusal) << c.what;
        EXPECT_FALSE(r.undo) << c.what;
    }
    EXPECT_EQ(a->edits(), edits);
    EXPECT_EQ(x->qty(), 2);
    EXPECT_EQ(saves, 0);
}

// The group spans two rows and the failure is tied to boom, so the rollback must also give back
// ok's copy, its value of 400 and its place in both groups.
TEST_F(BinderGroupOpsTest, AGroupMoveThatFailsIsTakenBackWhole)
{
    const auto a = binderOf(u"A"_s, {card(u"ok"_s).copies(2).valued(400), card(u"boom"_s).copies(2)});
    const auto b = binderOf(u"B"_s);
    use({a, b});
    const auto ok = a->entries()[0];
    const auto boom = a->entries()[1];
    const BinderGroup trade = group(a, u"Trade"_s);
    const BinderGroup keep = group(a, u"Keep"_s);
    ASSERT_TRUE(a->addCopies(trade, {{ok, 1}, {boom, 2}}));
    ASSERT_TRUE(a->addCopies(keep, {{ok, 1}}));
    throwFor(u"boom"_s);
    const auto r = run(store->moveGroup(a, trade, b));
    EXPECT_EQ(r.refusal, BinderGroupRefusal::failed);
    EXPECT_FALSE(r.undo);
    ASSERT_EQ(a->groups().size(), 2U);
    // The group returns to the front of the list, ahead of "Keep", with its old id and not as a
    // new group at the end.
    EXPECT_EQ(a->groups()[0], trade);
    EXPECT_EQ(mapOf(*ok), (GroupMap {{trade.id, 1}, {keep.id, 1}}));
    EXPECT_EQ(mapOf(*boom), (GroupMap {{trade.id, 2}}));
    EXPECT_EQ(ok->qty(), 2);
    EXPECT_EQ(ok->yourValueCents(), 400);
    EXPECT_TRUE(b->entries().empty());
    EXPECT_TRUE(b->groups().empty());
    // The rolled-back move ends as a refusal, so nothing is written.
    EXPECT_EQ(saves, 0);
}

// Reads the same group before and after prices appear, with no edit to the binder in between.
TEST_F(BinderGroupOpsTest, GroupFactsAddUpPricesAndFollowThePriceStamp)
{
    const auto a = binderOf(u"A"_s, {card(u"b"_s).copies(2), card(u"a"_s), card(u"c"_s), card(u"d"_s)});
    use({a});
    const BinderGroup box = group(a, u"Box"_s);
    PickMap picks;
    // Files one copy of each row, so b adds 1 to the count although it has 2 copies.
    for (const auto &row : a->entries())
        picks.emplace_back(row, 1);
    ASSERT_TRUE(a->addCopies(box, picks));

    const auto unpriced = a->groupFact(box);
    EXPECT_EQ(unpriced.copies, 4);
    EXPECT_EQ(unpriced.value, 0);
    EXPECT_FALSE(unpriced.anyPriced);
    EXPECT_TRUE(unpriced.anyUnpriced);
    ASSERT_EQ(unpriced.top.size(), 3U);
    // Without prices all four rows tie, so the top three come in order of name and not in the row
    // order b, a, c, d.
    EXPECT_EQ(unpriced.top[0]->card().id(), u"a"_s);
    EXPECT_EQ(unpriced.top[1]->card().id(), u"b"_s);
    EXPECT_EQ(unpriced.top[2]->card().id(), u"c"_s);

    const QHash<QString, double> prices {{u"c"_s, 2.0}, {u"d"_s, 5.0}, {u"b"_s, 0.0}};
    // The second string is the card's id. Setting a lookup has to change the price stamp, or the
    // second groupFact would return the cached fact without prices.
    BinderPrices::setLookup(
        [prices](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> {
            if (!prices.contains(id))
                return std::nullopt;
            return prices.value(id);
        });
    const auto priced = a->groupFact(box);
    // 2.0 for c and 5.0 for d. b's price of 0 counts as unpriced, as does a's missing one, so
    // after d and c those two tie and a comes first by name.
    EXPECT_DOUBLE_EQ(priced.value, 7.0);
    EXPECT_TRUE(priced.anyPriced);
    EXPECT_TRUE(priced.anyUnpriced);
    EXPECT_EQ(priced.top[0]->card().id(), u"d"_s);
    EXPECT_EQ(priced.top[1]->card().id(), u"c"_s);
    EXPECT_EQ(priced.top[2]->card().id(), u"a"_s);
}

}  // namespace
}  // namespace tandrel
