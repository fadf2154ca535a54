// What the user paid: typed amounts, the sheet's line rules, the edit written into Your Value and its
// undo.
#include "app/market/cart/paid_edit.h"

#include "app/binders/store/binder_store_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using paid_edit::PaidLine;
using test::binderOf;
using test::card;

// Runs a table through the parser and checks all three result fields for each entry, so an input
// that yields both an amount and a message fails too.
TEST(PaidParseTest, TypedAmountsAndTheirMessages)
{
    // A null `error` means that no message is expected. Blank input has no place here because the
    // loop requires `empty` to be false; it is checked separately below.
    struct Case {
        const char *text;
        std::optional<qint64> cents;
        const char *error;
    };
    const char *numbersOnly = "Numbers only, like 3.50.";
    const char *negative = "Enter an amount of zero or more.";
    const char *tooLarge = "Too large.";
    // The limit is probed from both sides: "1000000" is exactly 100000000 cents and passes, while
    // "1000000.01" is one cent more and fails. "0000000001" is worth only 1 but fails on its ten
    // digits.
    const std::vector<Case> cases {
        {"$3.50", 350, nullptr},
        {"3", 300, nullptr},
        {".5", 50, nullptr},
        {"3.", 300, nullptr},
        {"1,234.5", 123450, nullptr},
        {"12,345", 1234500, nullptr},
        {"1,000,000", 100000000, nullptr},
        {"  $ 7  ", 700, nullptr},
        {"0", 0, nullptr},
        {"1000000", 100000000, nullptr},
        {"-2", {}, negative},
        {"$-2", {}, negative},
        {"$", {}, numbersOnly},
        {",", {}, numbersOnly},
        {".", {}, numbersOnly},
        {"3.5.0", {}, numbersOnly},
        {"abc", {}, numbersOnly},
        {"3 50", {}, numbersOnly},
        // A decimal comma is refused, never read as $350.00; so is a comma in the cents or astray.
        {"3,50", {}, numbersOnly},
        {"1,2345", {}, numbersOnly},
        {",350", {}, numbersOnly},
        {"1.234,5", {}, numbersOnly},
        {"3.505", {}, "Cents only: two decimals at most."},
        {"0000000001", {}, tooLarge},
        {"1000000.01", {}, tooLarge},
    };
    for (const Case &c : cases) {
        const paid_edit::PaidParse p = paid_edit::parsePaidCents(QString::fromUtf8(c.text));
        EXPECT_FALSE(p.empty) << c.text;
        EXPECT_EQ(p.cents, c.cents) << c.text;
        EXPECT_EQ(p.error, c.error ? std::optional<QString>(QString::fromUtf8(c.error)) : std::nullopt) << c.text;
    }
    // Spaces alone must count as blank, with neither an amount nor a message.
    for (const QString &blank : {u""_s, u"   "_s}) {
        const paid_edit::PaidParse p = paid_edit::parsePaidCents(blank);
        EXPECT_TRUE(p.empty);
        EXPECT_FALSE(p.cents || p.error);
    }
}

// Takes one line through its states by editing its public fields directly, then adds a second line
// to show how the two affect each other in `canSave` and `editsOf`.
TEST(PaidLineTest, TotalsChangesAndSave)
{
    // Three copies valued at 9.00 each by the market.
    const auto row = test::rowOf(card(u"a"_s).copies(3).at(10.0).valued(2700));
    PaidLine line = PaidLine::of(row);
    EXPECT_EQ(line.text, u"9.00"_s);
    EXPECT_FALSE(line.changed());
    EXPECT_EQ(line.newTotal(), 2700);
    // The same text "9.00" now stands for all three copies, so the total falls from 2700 to 900.
    line.total = true;
    EXPECT_EQ(line.newTotal(), 900);
    line.total = false;
    // The initial text padded or emptied is no change.
    for (const QString &same : {u" 9.00 "_s, u""_s, u"  "_s}) {
        line.text = same;
        EXPECT_FALSE(line.changed()) << same.toStdString();
        // Nothing else is in the list, so this also shows that a sheet without changes cannot be
        // saved.
        EXPECT_FALSE(paid_edit::canSave({line})) << same.toStdString();
    }
    line.text = u"3.50"_s;
    EXPECT_TRUE(line.changed() && line.ok());
    // 350 cents for each of three copies.
    EXPECT_EQ(line.newTotal(), 1050);
    // An unchanged second line with a valid amount does not block the first; an error anywhere does.
    PaidLine other = PaidLine::of(test::rowOf(card(u"b"_s).copies(1).at(2.0).valued(200)));
    // `other` still holds its first text, so `line` is the only change here.
    EXPECT_TRUE(paid_edit::canSave({line, other}));
    other.text = u"3,50"_s;
    EXPECT_TRUE(other.bad());
    EXPECT_FALSE(paid_edit::canSave({line, other}));
    // The market choice hides the error and counts as a change.
    other.market = true;
    // The text is still "3,50"; `bad()` skips the parse result once `market` is set.
    EXPECT_FALSE(other.bad());
    EXPECT_TRUE(paid_edit::canSave({line, other}));
    const paid_edit::PaidEdits edits = paid_edit::editsOf({line, other});
    ASSERT_EQ(edits.size(), 2u);
    // The edit carries the total for all copies, not the 3.50 that was typed.
    EXPECT_EQ(edits[0].second.cents, 1050);
    EXPECT_FALSE(edits[0].second.clear);
    EXPECT_TRUE(edits[1].second.clear);
    // A row without a value starts empty and is not valued yet.
    const auto fresh = test::rowOf(card(u"c"_s).copies(2));
    // Without a value there is no average to show, and the field must not start as "0.00", which
    // would read as free.
    EXPECT_EQ(PaidLine::of(fresh).text, QString());
    EXPECT_EQ(paid_edit::caption(*fresh), u"Not valued yet"_s);
    EXPECT_EQ(paid_edit::caption(*test::rowOf(card(u"d"_s).valued(100, true))), u"Price set by you"_s);
}

// The optional parts are left out when absent, but a total of 0 is present and must still be shown
// as "$0.00 total".
TEST(PaidLineTest, TheLiveLine)
{
    EXPECT_EQ(paid_edit::liveLine(3, 2700, 3000), u"3 copies  ·  $27.00 total  ·  today $30.00"_s);
    EXPECT_EQ(paid_edit::liveLine(1, std::nullopt, std::nullopt), u"1 copy"_s);
    EXPECT_EQ(paid_edit::liveLine(2, 0, std::nullopt), u"2 copies  ·  $0.00 total"_s);
}

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own.
class PaidApplyTest : public test::StoreFixture { };

// Covers both kinds of edit in one call, a set price and a clear, because the undo has to restore
// a row changed by the re-valuation as well as one written directly.
TEST_F(PaidApplyTest, AnEditSetsYourValueAndItsUndoPutsItBackOnce)
{
    // A played copy is valued from its captured price (a near-mint one from the live price alone).
    auto b = binderOf(u"m"_s,
        {card(u"a"_s).copies(3).at(10.0).valued(2700), card(u"b"_s).at(2.0).condition(u"lp"_s).valued(500, true)});
    use({b});
    const auto a = b->entries()[0];
    const auto own = b->entries()[1];
    // Kept from before the edit, so the time can be compared after the undo without knowing which
    // value the fixture gave it.
    const YourValueRecord ownBefore = own->yourValueRecord();
    PaidUndo undo = paid_edit::applyPaidEdits(
        *b, {{a, {.cents = 0, .clear = false}}, {own, {.cents = std::nullopt, .clear = true}}}, 9000);
    // Free counts: 0 cents set by the user; the cleared row takes today's market value at once.
    EXPECT_EQ(a->yourValueCents(), 0);
    EXPECT_TRUE(a->yourValueOwn());
    // 200 is the card's price of 2.00 for its one copy, replacing the 500 set by the user.
    EXPECT_EQ(own->yourValueCents(), 200);
    EXPECT_FALSE(own->yourValueOwn());
    // The time passed to `applyPaidEdits` ends up on the re-valued row.
    EXPECT_EQ(own->yourValueAt(), 9000);
    ASSERT_EQ(undo.rows.size(), 2u);
    ASSERT_EQ(undo.after.size(), 2u);
    // Shows that `after` was recorded once the re-valuation had run; the undo below depends on
    // that match.
    EXPECT_EQ(undo.after[1].cents, 200);
    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(a->yourValueCents(), 2700);
    EXPECT_FALSE(a->yourValueOwn());
    EXPECT_EQ(own->yourValueCents(), ownBefore.cents);
    EXPECT_TRUE(own->yourValueOwn());
    EXPECT_EQ(own->yourValueAt(), ownBefore.at);
    EXPECT_FALSE(undo.undo()) << "a spent undo answers false";
}

// Always changes the second row, so the first one passes its check before the refusal. If checking
// and restoring were done row by row, the first would already be back at 2700.
TEST_F(PaidApplyTest, UndoRefusesAsAWholeWhenARowChangedSince)
{
    enum class Change { qty, value, left };
    // Each round builds a new binder, because the change made in the previous one spoils its rows.
    for (const Change change : {Change::qty, Change::value, Change::left}) {
        auto b = binderOf(u"m"_s, {card(u"a"_s).copies(3).at(10.0).valued(2700), card(u"b"_s).at(2.0).valued(200)});
        use({b});
        const auto first = b->entries()[0];
        const auto second = b->entries()[1];
        PaidUndo undo = paid_edit::applyPaidEdits(
            *b, {{first, {.cents = 900, .clear = false}}, {second, {.cents = 100, .clear = false}}}, 9000);
        // Each change trips a different check in `undo()`: quantity 2 against the recorded one,
        // 150 cents against the recorded 100, and a row without an owner. The removed row stays
        // readable because `second` and the undo share ownership of it.
        if (change == Change::qty)
            second->setQty(2);
        else if (change == Change::value)
            second->setPaid(150);
        else
            b->removeWhere([&](const BinderEntry &r) { return &r == second.get(); });
        EXPECT_FALSE(undo.undo()) << int(change);
        EXPECT_EQ(first->yourValueCents(), 900) << "no row is restored: " << int(change);
        // A refusal does not spend the undo.
        EXPECT_FALSE(undo.used);
    }
}

// Gives two rows that must be skipped for different reasons, one with no copies and one outside a
// binder.
TEST_F(PaidApplyTest, RowsThatLeftOrHoldNoCopiesAreSkipped)
{
    auto b = binderOf(u"m"_s, {card(u"a"_s).copies(2).at(1.0).valued(200), card(u"b"_s).at(1.0).valued(100)});
    use({b});
    const auto empty = b->entries()[0];
    empty->setQty(0);
    // Read after the quantity drops to 0, so the comparison at the end covers only what
    // `applyPaidEdits` does.
    const std::optional<qint64> parked = empty->yourValueCents();
    const auto detached = test::rowOf(card(u"x"_s).valued(100));
    PaidUndo undo = paid_edit::applyPaidEdits(
        *b, {{empty, {.cents = 5, .clear = false}}, {detached, {.cents = 5, .clear = false}}}, 9000);
    // Skipped rows must not be recorded either: `undo()` refuses as a whole when a row has no
    // owner, so one such entry would block the undo for the others.
    EXPECT_TRUE(undo.rows.empty());
    EXPECT_EQ(detached->yourValueCents(), 100);
    EXPECT_EQ(empty->yourValueCents(), parked);
    EXPECT_FALSE(empty->yourValueOwn());
}

}  // namespace
}  // namespace tandrel
