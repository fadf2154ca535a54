// The group flows' lines and the loose copies of a tile.
#include "app/binders/rules/group_move_rules.h"

#include "app/binders/store/binder_store_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderOf;
using test::card;

// Each table pairs an outcome with its full text, and the loops visit just those pairs, so an
// outcome added to either enum is checked only once it has a row here.
TEST(GroupMoveRules, EveryRefusalAndUndoOutcomeHasItsLine)
{
    const std::vector<std::pair<BinderGroupRefusal, QString>> refusals {
        {BinderGroupRefusal::missing, u"Nothing changed: that binder is no longer there."_s},
        {BinderGroupRefusal::stale, u"Nothing changed: the binder was edited while you chose."_s},
        {BinderGroupRefusal::empty, u"Nothing picked, nothing changed."_s},
        {BinderGroupRefusal::tooMany, u"Those cards are already in a group. A card is in one group at a time."_s},
        {BinderGroupRefusal::full, u"A binder holds up to 99 groups."_s},
        {BinderGroupRefusal::self, u"That group is already in this binder."_s},
        {BinderGroupRefusal::foreignRows,
            u"Can't move: that binder holds another game's cards. A binder holds one game."_s},
        {BinderGroupRefusal::failed, u"Something went wrong and nothing changed. Try again."_s},
    };
    for (const auto &[refusal, line] : refusals)
        EXPECT_EQ(group_move::groupRefusalLine(refusal), line);
    // Both edited outcomes answer with this one sentence: the user is not told which of the two
    // binders changed.
    const QString edited = u"Can't undo: the binder was changed since, and undoing now would lose that."_s;
    const std::vector<std::pair<BinderMoveUndoOutcome, QString>> outcomes {
        {BinderMoveUndoOutcome::restored, u"Undone."_s},
        {BinderMoveUndoOutcome::sourceEdited, edited},
        {BinderMoveUndoOutcome::destEdited, edited},
        {BinderMoveUndoOutcome::gone, u"Can't undo: a binder it touched is no longer there."_s},
        {BinderMoveUndoOutcome::spent, u"Already undone."_s},
    };
    for (const auto &[outcome, line] : outcomes)
        EXPECT_EQ(group_move::groupUndoLine(outcome), line);
}

// The count picks the words. For `deletedLine`, 0 drops the whole tail, 1 gives "its 1 card is"
// and 4 gives "its 4 cards are"; the moved, took out and added lines carry the bare number, so
// they need no second form.
TEST(GroupMoveRules, OutcomeLinesTakeTheirSingularAndPluralForms)
{
    using namespace group_move;
    // The lines are made while the table is built, so the loop below only compares finished
    // strings.
    const std::vector<std::pair<QString, QString>> cases {
        {madeLine(u"Group 1"_s), u"Made \"Group 1\"."_s},
        {deletedLine(u"G"_s, 0), u"Deleted \"G\"."_s},
        {deletedLine(u"G"_s, 1), u"Deleted \"G\" - its 1 card is still in this binder."_s},
        {deletedLine(u"G"_s, 4), u"Deleted \"G\" - its 4 cards are still in this binder."_s},
        {movedGroupLine(u"G"_s, u"Trade"_s, 3), u"Moved \"G\" to Trade: 3 cards."_s},
        {movedGroupLine(u"G"_s, u"Trade"_s, 1), u"Moved \"G\" to Trade: 1 card."_s},
        {movedBetweenLine(2, u"Other"_s), u"Moved 2 to \"Other\"."_s},
        {tookOutLine(2, u"G"_s), u"Took 2 out of \"G\". They are still in this binder."_s},
        {addedLine(1, u"Deck"_s), u"Added 1 to \"Deck\"."_s},
        {allGroupedLine(u"X"_s, 3), u"All 3 copies of X are already in groups."_s},
        {allGroupedLine(u"X"_s, 1), u"X is already in a group."_s},
        {groupTrayLine(u"G"_s, 3), u"\"G\" ×3 added to the Tray"_s},
        {groupTrayLine(u"G"_s, 0), u"Every card of \"G\" is already in the Tray"_s},
        {groupTrayNothingLine(u"G"_s), u"Nothing in \"G\" to add to the Tray."_s},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(GroupMoveRules, ACardNameInALineIsCleanedAndALongOneCutWithAnEllipsis)
{
    const QString emoji = u"\U0001F525"_s;  // two UTF-16 units
    const QString longName = QString(300, u'a');
    // With a limit of 60 this is 58 b's, the two-unit emoji and "tail", 64 units in all. Keeping
    // 59 units and adding the ellipsis would split the emoji, so the whole emoji has to go and the
    // result is 58 b's and "…", one unit under the limit.
    const QString cutAtPair = QString(group_move::kLineCardNameMax - 2, u'b') + emoji + u"tail"_s;
    // A run of line break, tab and spaces becomes one space, while the bell, escape and delete
    // characters vanish without leaving one. "[31m" and the angle brackets are printable, so they
    // stay as they are.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {u"Opt"_s, u"Opt"_s},
        {u"  Lightning\r\n\tBolt  "_s, u"Lightning Bolt"_s},
        {u"Bad\u0007\u001B[31mName\u007F"_s, u"Bad[31mName"_s},
        {u"<b>Bold</b>"_s, u"<b>Bold</b>"_s},
        {longName, QString(group_move::kLineCardNameMax - 1, u'a') + u"…"_s},
        {cutAtPair, QString(group_move::kLineCardNameMax - 2, u'b') + u"…"_s},
    };
    for (const auto &c : cases) {
        const QString shown = group_move::lineCardName(c.name);
        EXPECT_EQ(shown, c.shown) << c.name.toStdString();
        // The limit counts the ellipsis too: 300 a's end as 59 of them and "…", exactly 60 units.
        EXPECT_LE(shown.size(), group_move::kLineCardNameMax);
    }
    // Expecting the output of `lineCardName` here ties the sentence to the same cleaning and cut;
    // the next check does it for the one-copy form, which is worded on its own.
    EXPECT_EQ(group_move::allGroupedLine(longName, 3),
        u"All 3 copies of "_s + group_move::lineCardName(longName) + u" are already in groups."_s);
    EXPECT_EQ(group_move::allGroupedLine(u"A\nB"_s, 1), u"A B is already in a group."_s);
}

TEST(GroupMoveRules, LooseCopiesLeaveGroupedAndEmptyRowsOutAndMapBack)
{
    const auto b = binderOf(u"A"_s, {card(u"x"_s).copies(3), card(u"y"_s).copies(2), card(u"z"_s)});
    const auto x = b->entries()[0];
    const auto y = b->entries()[1];
    const auto z = b->entries()[2];
    const auto g = b->createGroup(u"G"_s);
    ASSERT_TRUE(g);
    // Two of the three x copies and both y copies go into the group, which leaves one loose x and
    // no loose y.
    ASSERT_TRUE(b->addCopies(*g, {{x, 2}, {y, 2}}));
    // z is in no group but has no copies left, so it must drop out by its quantity and not by its
    // groups.
    z->setQty(0);
    const group_move::LooseCopies loose = group_move::looseRows(b->entries());
    // An ASSERT, since the checks below read the first element of both lists.
    ASSERT_EQ(loose.copies.size(), 1U);
    EXPECT_EQ(loose.from[0], x);
    EXPECT_EQ(loose.copies[0]->qty(), 1);
    // The loose copy is an object of its own, so its count of 1 does not touch the 3 that x keeps
    // in the binder.
    EXPECT_NE(loose.copies[0], x);
    EXPECT_EQ(loose.total(), 1);
    // The pick on y is dropped because y is a binder row and not one of the loose copies; the
    // other pick comes back under x, the row its copy was made from.
    EXPECT_EQ(loose.mapBack({{loose.copies[0], 1}, {y, 1}}), (PickMap {{x, 1}}));
    EXPECT_TRUE(loose.mapBack({{loose.copies[0], 0}}).empty());
}

}  // namespace
}  // namespace tandrel
