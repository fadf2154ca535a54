// Copy kinds and changes of print: re-keying in place, one copy moving to the row of its new kind, the
// finish of a changed print, refusals, rollback and undo.
#include "app/binders/store/binder_store_fixture.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::binderOf;
using test::card;
using test::rowOf;

// Checks two ways of changing what a copy is: `setKind` on a row, and the store's change of print
// with its undo. The tests of `setKind` need only a binder, while those of the store list their
// binder with `use` and go through the fixture's `reprint`, which runs the task to its end. They
// then compare rows, values, groups and sold records, and pass the undo record to `undoMove` to
// see the old rows return. `none` is the missing grade or company in the calls and cases below.
const std::optional<QString> none;

// Set and number are fixed, so two prints made here differ only by id, finishes and mark. The text
// fields are filled so that a test can see whether the new row leaves them out.
CardResult printing(const QString &id, QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &mark = {})
{
    return CardResult(u"Reprinted"_s, u"NEW"_s, u"New Set"_s, u"7"_s, id, u"tells"_s, u"picked"_s, u"img"_s, u"1.50"_s,
        std::move(finishes), u"en"_s, mark);
}

class CopyKindTest : public test::StoreFixture {
protected:
    // The default price of 2.0 is what a changed row falls back on when no live price is found.
    BinderReprintResult reprint(const std::shared_ptr<Binder> &b, PickMap picks, const CardResult &target,
        const QString &game = u"mtg"_s, std::optional<double> price = 2.0)
    {
        return test::run(store->reprintRows(b, std::move(picks), target, game, price));
    }
};

TEST_F(CopyKindTest, ASingleCopyChangesInPlaceOrJoinsTheRowOfItsNewKind)
{
    // Without an lp row the copy is changed in place. With one, it joins the 2 copies there, which
    // makes 3, and its old row leaves the binder.
    for (const bool lpPresent : {false, true}) {
        std::vector<test::RowSpec> rows {card(u"x"_s)};
        if (lpPresent)
            rows.push_back(card(u"x"_s).copies(2).condition(u"lp"_s));
        const auto b = binderOf(u"B"_s, rows);
        const auto nm = b->entries()[0];
        // Taken before the change, to prove that the index no longer finds anything under the old
        // kind.
        const QString oldKey = binders::entryKey(*nm);
        const auto held = nm->setKind(u"lp"_s, none, none, 0.5);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->cond(), u"lp"_s);
        EXPECT_EQ(b->entryFor(oldKey), nullptr);
        EXPECT_EQ(b->entryFor(binders::entryKey(*held)), held);
        if (lpPresent) {
            EXPECT_NE(held, nm);
            EXPECT_EQ(held->qty(), 3);
            EXPECT_EQ(b->entries().size(), 1U);
            EXPECT_EQ(nm->owner(), nullptr);
        } else {
            EXPECT_EQ(held, nm);
            EXPECT_EQ(nm->priceUsd(), 0.5);
            EXPECT_EQ(b->entries().size(), 1U);
        }
    }
}

TEST_F(CopyKindTest, OneCopyOfSeveralMovesWithItsShareOfYourValue)
{
    // Chosen to divide evenly: 300 cents over 3 copies give the moved copy 100 and leave 200, and
    // of the sold records 1 and 2 the last goes along.
    const auto b = binderOf(u"B"_s, {card(u"x"_s).copies(3).valued(300, true).soldFor({1, 2}), card(u"y"_s)});
    const auto x = b->entries()[0];
    const BinderGroup box = *b->createGroup(u"Box"_s);
    // All three copies are in the box, so the group count has to split as well, into 1 and 2.
    ASSERT_TRUE(b->addCopies(box, {{x, 3}}));
    const auto graded = x->setKind(u"nm"_s, u"10"_s, u"psa"_s, 80.0);
    ASSERT_NE(graded, x);
    ASSERT_EQ(b->entries().size(), 3U);
    EXPECT_EQ(b->entries()[1], graded);  // right after its old row
    EXPECT_EQ(graded->qty(), 1);
    EXPECT_EQ(graded->gradeCo(), u"psa"_s);
    EXPECT_EQ(graded->priceUsd(), 80.0);
    EXPECT_EQ(graded->yourValueCents(), 100);
    EXPECT_TRUE(graded->yourValueOwn());
    EXPECT_EQ(graded->sold(), (QList<double> {2}));
    EXPECT_EQ(graded->groups(), (GroupMap {{box.id, 1}}));
    EXPECT_EQ(x->qty(), 2);
    EXPECT_EQ(x->yourValueCents(), 200);
    EXPECT_EQ(x->sold(), (QList<double> {1}));
    EXPECT_EQ(x->groups(), (GroupMap {{box.id, 2}}));

    // The next copy joins the graded row.
    EXPECT_EQ(x->setKind(u"nm"_s, u"10"_s, u"psa"_s, 80.0), graded);
    EXPECT_EQ(graded->qty(), 2);
    EXPECT_EQ(x->qty(), 1);
    // The graded row takes the second copy, so the binder still has x, the graded row and y.
    EXPECT_EQ(b->entries().size(), 3U);
}

TEST_F(CopyKindTest, KindsAreNormalisedAndAnUnchangedKindIsIgnored)
{
    struct Case {
        const char *what;
        QString cond;
        std::optional<QString> grade;
        std::optional<QString> company;
        QString wantCond;
        std::optional<QString> wantCompany;
    };
    const std::vector<Case> cases {
        {"unknown company", u"lp"_s, u"10"_s, u"nobody"_s, u"lp"_s, none},
        {"10b outside bgs", u"mp"_s, u"10b"_s, u"psa"_s, u"mp"_s, none},
        {"graded copies are nm", u"hp"_s, u"9"_s, u"cgc"_s, u"nm"_s, u"cgc"_s},
        {"an unknown condition", u"mint-ish"_s, none, none, u"nm"_s, none},
    };
    for (const Case &c : cases) {
        // Starts from dmg, which none of the cases wants, so a matching condition can only come
        // from the change.
        const auto b = binderOf(u"B"_s, {card(u"x"_s).condition(u"dmg"_s)});
        const auto held = b->entries()[0]->setKind(c.cond, c.grade, c.company, 1.0);
        EXPECT_EQ(held->cond(), c.wantCond) << c.what;
        EXPECT_EQ(held->gradeCo(), c.wantCompany) << c.what;
    }
    const auto b = binderOf(u"B"_s, {card(u"x"_s).condition(u"lp"_s).at(3.0)});
    const auto x = b->entries()[0];
    const qint64 edits = b->edits();
    // An unchanged kind returns the row before the price is looked at, so 9.0 is ignored and the
    // edit counter stands still.
    EXPECT_EQ(x->setKind(u"lp"_s, none, none, 9.0), x);
    EXPECT_EQ(x->priceUsd(), 3.0);
    EXPECT_EQ(b->edits(), edits);
}

TEST_F(CopyKindTest, TheFinishOfAChangedPrintFollowsTheTargetsFinishes)
{
    struct Case {
        QString game;
        QString finish;
        QStringList targetFinishes;
        QString expected;
    };
    // A Magic row keeps its foil when the target lists foil or lists nothing. Otherwise it takes
    // nonfoil, even when that is listed second, and etched when that is all there is. The pokemon
    // row stays foil although only nonfoil is listed.
    const std::vector<Case> cases {
        {u"mtg"_s, u"foil"_s, {u"nonfoil"_s}, u"nonfoil"_s},
        {u"mtg"_s, u"foil"_s, {u"etched"_s}, u"etched"_s},
        {u"mtg"_s, u"foil"_s, {u"etched"_s, u"nonfoil"_s}, u"nonfoil"_s},
        {u"mtg"_s, u"foil"_s, {u"nonfoil"_s, u"foil"_s}, u"foil"_s},
        {u"mtg"_s, u"foil"_s, {}, u"foil"_s},
        {u"pokemon"_s, u"foil"_s, {u"nonfoil"_s}, u"foil"_s},
    };
    for (const Case &c : cases) {
        const auto row = rowOf(card(u"x"_s).of(c.game).in(c.finish));
        EXPECT_EQ(BinderStore::_reprintFinish(*row, printing(u"t"_s, c.targetFinishes)), c.expected)
            << c.game.toStdString() << " " << c.targetFinishes.join(u',').toStdString();
    }
}

TEST_F(CopyKindTest, PartOfARowChangesPrintAndTheUndoPutsItBack)
{
    // Five copies at 500 cents make 100 a copy, so the share of the two that change is easy to
    // follow.
    const auto b
        = binderOf(u"B"_s, {card(u"x"_s).copies(5).in(u"foil"_s).valued(500, true).soldFor({1, 2, 3}), card(u"y"_s)});
    use({b});
    const auto x = b->entries()[0];
    const auto result = reprint(b, {{x, 2}}, printing(u"t"_s, {u"nonfoil"_s}, u"EN"_s));
    ASSERT_TRUE(result.undo);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(result.changes.size(), 1U);
    const auto made = result.changes[0].to;
    EXPECT_EQ(result.changes[0].from, x);
    EXPECT_EQ(result.changes[0].copies, 2);
    ASSERT_EQ(b->entries().size(), 3U);
    // The new row stands directly behind the one it came from, ahead of y.
    EXPECT_EQ(b->entries()[1], made);
    EXPECT_EQ(made->finish(), u"nonfoil"_s);
    EXPECT_EQ(made->card().id(), u"t"_s);
    EXPECT_EQ(made->card().mark(), u"EN"_s);
    EXPECT_TRUE(made->card().tells().isEmpty());
    EXPECT_EQ(made->priceUsd(), 2.0);  // no live price: the caller's
    EXPECT_EQ(made->yourValueCents(), 200);
    // Two copies leave, so the last two sold records go with them and the first stays with the
    // row.
    EXPECT_EQ(made->sold(), (QList<double> {2, 3}));
    EXPECT_EQ(made->addedAt(), 1000);
    EXPECT_EQ(x->qty(), 3);
    EXPECT_EQ(x->yourValueCents(), 300);
    EXPECT_EQ(x->sold(), (QList<double> {1}));
    // Three copies are left in x, so it is still a live row and nothing takes its place.
    EXPECT_FALSE(BinderStore::successorOf(x));

    EXPECT_EQ(test::run(store->undoMove(result.undo)), BinderMoveUndoOutcome::restored);
    ASSERT_EQ(b->entries().size(), 2U);
    EXPECT_EQ(x->qty(), 5);
    EXPECT_EQ(x->yourValueCents(), 500);
    EXPECT_EQ(x->sold(), (QList<double> {1, 2, 3}));
}

TEST_F(CopyKindTest, AWholeRowJoinsTheRowOfItsNewPrintAndNamesItAsSuccessor)
{
    const auto b = binderOf(u"B"_s, {card(u"x"_s).copies(2)});
    const auto target = printing(u"t"_s);
    // Shares id, set and number with the target but not its text fields. Those are no part of the
    // key, so the two count as the same print and stack.
    auto there = std::make_shared<BinderEntry>(
        CardResult(u"Reprinted"_s, u"NEW"_s, u"New Set"_s, u"7"_s, u"t"_s, {}, {}, std::nullopt, std::nullopt),
        u"mtg"_s);
    b->add(there);
    use({b});
    const auto x = b->entries()[0];
    const auto result = reprint(b, {{x, 2}}, target);
    ASSERT_TRUE(result.undo);
    ASSERT_EQ(b->entries().size(), 1U);
    EXPECT_EQ(b->entries()[0], there);
    EXPECT_EQ(there->qty(), 3);
    EXPECT_EQ(x->owner(), nullptr);
    // The whole row is gone from the binder, so whoever still holds x can ask which row took its
    // copies.
    EXPECT_EQ(BinderStore::successorOf(x), there);
    EXPECT_EQ(test::run(store->undoMove(result.undo)), BinderMoveUndoOutcome::restored);
    ASSERT_EQ(b->entries().size(), 2U);
    // x comes back as the same object and in its old place ahead of the row it had joined, which
    // drops from 3 copies to 1.
    EXPECT_EQ(b->entries()[0], x);
    EXPECT_EQ(there->qty(), 1);
}

TEST_F(CopyKindTest, ChangesThatDoNotFitAreRefused)
{
    const auto b = binderOf(u"B"_s, {card(u"x"_s).copies(2), card(u"s"_s).of(u"slab"_s), card(u"t"_s)});
    const auto outside = binderOf(u"O"_s, {card(u"o"_s)});
    use({b});
    const auto x = b->entries()[0];
    const auto slab = b->entries()[1];
    // Already the target print: the same id, set, number, finish and no mark.
    auto already = std::make_shared<BinderEntry>(
        CardResult(u"Reprinted"_s, u"NEW"_s, u"New Set"_s, u"7"_s, u"t2"_s, {}, {}, std::nullopt, std::nullopt),
        u"mtg"_s);
    b->add(already);
    // The same card as x but never added to the binder: a pick is matched by the row itself, not
    // by its card.
    const auto gone = rowOf(card(u"x"_s));
    struct Case {
        const char *what;
        std::shared_ptr<Binder> binder;
        PickMap picks;
        QString target;
        BinderReprintRefusal refusal;
    };
    // Each case breaks one rule. The last asks for t2, which `already` is, while the others ask
    // for a print that no row has yet.
    const std::vector<Case> cases {
        {"binder gone", outside, {{outside->entries()[0], 1}}, u"t"_s, BinderReprintRefusal::missing},
        {"a row not in the binder", b, {{gone, 1}}, u"t"_s, BinderReprintRefusal::stale},
        {"more copies than held", b, {{x, 3}}, u"t"_s, BinderReprintRefusal::stale},
        {"nothing picked", b, {{x, 0}}, u"t"_s, BinderReprintRefusal::empty},
        {"a slab picked for a Magic card", b, {{slab, 1}}, u"t"_s, BinderReprintRefusal::foreignGame},
        {"already the target", b, {{already, 1}}, u"t2"_s, BinderReprintRefusal::same},
    };
    for (const Case &c : cases) {
        const auto r = reprint(c.binder, c.picks, printing(c.target, {u"nonfoil"_s}));
        EXPECT_EQ(r.refusal, c.refusal) << c.what;
        EXPECT_FALSE(r.undo) << c.what;
        EXPECT_TRUE(r.changes.empty()) << c.what;
    }
    EXPECT_EQ(toString(BinderReprintRefusal::foreignGame), u"BinderReprintRefusal.foreignGame"_s);
    // Checked once after the loop, since no refusal may leave a trace: the three rows at the start
    // and `already` make 4.
    EXPECT_EQ(b->entries().size(), 4U);
    EXPECT_EQ(x->qty(), 2);
    EXPECT_EQ(saves, 0);
}

TEST_F(CopyKindTest, AFailureAtTheThirdPickLeavesEveryRowAsItWas)
{
    // The first row carries a value and sold records, and the third is German, which is what makes
    // the lookup below throw.
    const auto b = binderOf(u"B"_s,
        {card(u"a"_s).copies(3).valued(600, true).soldFor({1, 2}), card(u"b"_s).copies(2),
            card(u"c"_s).copies(2).language(u"de"_s)});
    // Has the key of the target print, so copies changed before the failure would stack on it and
    // have to be taken off again.
    auto joined = std::make_shared<BinderEntry>(
        CardResult(u"Reprinted"_s, u"NEW"_s, u"New Set"_s, u"7"_s, u"t"_s, {}, {}, std::nullopt, std::nullopt),
        u"mtg"_s, 4.0);
    b->add(joined);
    use({b});
    const auto a = b->entries()[0];
    const auto bRow = b->entries()[1];
    const auto c = b->entries()[2];
    const BinderGroup box = *b->createGroup(u"Box"_s);
    // Group counts on both rows put the rollback of groups to the test too.
    ASSERT_TRUE(b->addCopies(box, {{a, 3}, {bRow, 1}}));
    // Prices of German copies cannot be looked up: the third pick throws while it is made.
    BinderPrices::setLookup([](const QString &, const QString &, const QString &lang, const QString &, const QString &,
                                const QString &, const QString &, const QString &) -> std::optional<double> {
        if (lang == u"de"_s)
            throw std::runtime_error("no price table");
        return std::nullopt;
    });
    // Writes the rows in order as text, with key, quantity, price, value, groups and sold records;
    // -1 stands for a missing price or value. Comparing two such texts also catches a row that
    // changed its place.
    const auto snapshot = [&] {
        QStringList out;
        for (const auto &row : b->entries()) {
            QString groups;
            for (const auto &[id, n] : row->groups().value_or(GroupMap {}))
                groups += id + u':' + QString::number(n);
            QStringList sold;
            for (double s : row->sold())
                sold.append(QString::number(s));
            out.append(binders::entryKey(*row) + u" q"_s + QString::number(row->qty()) + u" p"_s
                + QString::number(row->priceUsd().value_or(-1)) + u" v"_s
                + QString::number(row->yourValueCents().value_or(-1)) + u" g"_s + groups + u" s"_s + sold.join(u','));
        }
        return out.join(u'\n').toStdString();
    };
    const std::string before = snapshot();
    // Gives up part of row a, both copies of bRow and one German copy, so the rollback has to cope
    // with a row that shrinks and with one that would leave the binder.
    const auto result = reprint(b, {{a, 2}, {bRow, 2}, {c, 1}}, printing(u"t"_s, {u"nonfoil"_s}));
    EXPECT_EQ(result.refusal, BinderReprintRefusal::failed);
    EXPECT_FALSE(result.undo);
    EXPECT_TRUE(result.changes.empty());
    EXPECT_EQ(snapshot(), before);
    // bRow was picked whole, which on success would have named a successor; after the rollback it
    // must have none.
    EXPECT_FALSE(BinderStore::successorOf(bRow));
    EXPECT_TRUE(
        log.contains(u"binders: changing the print in \"Name B\" failed and was rolled back: no price table"_s));
    // Nothing changed in the end, so there is nothing to write.
    EXPECT_EQ(saves, 0);
}

}  // namespace
}  // namespace tandrel
