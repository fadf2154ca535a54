// Stacks of identical prints: which rows share a stack in each mode, the order of stacks and of the
// rows inside one under each key, the stack facts and price-each text, and the cached ordered view
// that re-stacks only when its keys move.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_order_fixture.h"
#include "app/binders/order/binder_order_view.h"
#include "app/binders/order/binder_stacks.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using namespace collection_screen;
using order_fixture::orderRow;
using order_fixture::RowSpec;

// Each stack as its rows' names joined by "+", in order.
QStringList stackNames(const std::vector<BinderRows> &stacks)
{
    // A row reads name@set/cn, so one stack of two prints comes out as "opt@dom/1+Opt@xln/1".
    // Finish, grade, price and quantity are left out: rows that differ only in those read alike
    // here, and the tests tell them apart by count or by pointer instead.
    QStringList out;
    for (const BinderRows &stack : stacks) {
        QStringList names;
        for (const auto &row : stack)
            names << row->card().name() + u'@' + row->card().set() + u'/' + row->card().cn();
        out << names.join(u'+');
    }
    return out;
}

// BinderPrices is reached without an instance, so its state outlives a single test. Resetting it
// on both sides keeps a price bump made in one test from reaching the next, whatever order they
// run in.
class BinderStacksTest : public ::testing::Test {
protected:
    void SetUp() override { BinderPrices::resetForTest(); }
    void TearDown() override { BinderPrices::resetForTest(); }
};

// Checks the pile rules first (finish, grading company, grade), then how name mode joins sets and
// where the Set key keeps them apart.
TEST_F(BinderStacksTest, WhatSharesAStack)
{
    // Five rows of one print. The two psa9 rows are alike on purpose, to show that equal slabs do
    // join while a different grade does not.
    const auto foil = orderRow({.name = u"Bolt"_s, .finish = u"foil"_s});
    const auto plain = orderRow({.name = u"Bolt"_s});
    const auto psa10 = orderRow({.name = u"Bolt"_s, .gradeCo = u"psa"_s, .grade = u"10"_s});
    const auto psa9 = orderRow({.name = u"Bolt"_s, .gradeCo = u"psa"_s, .grade = u"9"_s});
    const auto psa9b = orderRow({.name = u"Bolt"_s, .gradeCo = u"psa"_s, .grade = u"9"_s});
    // A slab's pile is the company and grade run together, with the finish added after a colon
    // when it is foil; a plain finish adds nothing.
    EXPECT_EQ(binderSlabPile(*psa9), u"|slab:psa9"_s);
    EXPECT_EQ(binderSlabPile(*orderRow({.finish = u"foil"_s, .gradeCo = u"bgs"_s, .grade = u"9.5"_s})),
        u"|slab:bgs9.5:foil"_s);
    // Both modes must give the same three stacks: foil with plain, the PSA 10 alone, and the two
    // PSA 9 rows together. Finish alone does not split raw copies.
    for (const BinderStackMode mode : {BinderStackMode::name, BinderStackMode::print}) {
        const auto stacks
            = buildBinderStacks({foil, plain, psa10, psa9, psa9b}, BinderSort::newest, mode, false, nullptr, {});
        EXPECT_EQ(stacks.size(), 3u) << "raw together, PSA 10 and PSA 9 apart";
    }
    // The whole print key of a raw row: game, set name, set code with collector number, then card
    // name, in lower case and parted by bars. The parts not given above come from the fixture's
    // defaults.
    EXPECT_EQ(binderStackKey(*plain, BinderSort::name, BinderStackMode::print, nullptr),
        u"mtg|dominaria united|dmu/1|bolt"_s);

    // Name mode: one name in two sets, letters differing in case, is one stack placed by the later
    // time with the newer row leading; under Set first the prints stand apart.
    const auto older = orderRow({.name = u"Opt"_s, .set = u"xln"_s, .setName = u"Ixalan"_s, .addedAt = 10});
    // The times 10, 20 and 30 put Shock between the two spellings of Opt. Placed by its older row
    // the Opt stack would come second; placed by 30 it comes first.
    const auto newer = orderRow({.name = u"opt"_s, .set = u"dom"_s, .setName = u"Dominaria"_s, .addedAt = 30});
    const auto middle = orderRow({.name = u"Shock"_s, .addedAt = 20});
    EXPECT_EQ(stackNames(buildBinderStacks(
                  {older, middle, newer}, BinderSort::newest, BinderStackMode::name, false, nullptr, {})),
        (QStringList {u"opt@dom/1+Opt@xln/1"_s, u"Shock@dmu/1"_s}));
    // With Set as the first key the xln and dom rows no longer join even in name mode, so the
    // three rows give three stacks.
    EXPECT_EQ(
        buildBinderStacks({older, middle, newer}, BinderSort::set_, BinderStackMode::name, false, nullptr, {}).size(),
        3u);
    // The pseudo game "slab" never stacks with the binder's game.
    EXPECT_EQ(buildBinderStacks({plain, orderRow({.name = u"Bolt"_s, .game = u"slab"_s})}, BinderSort::newest,
                  BinderStackMode::name, false, nullptr, {})
                  .size(),
        2u);
}

// Each case feeds rows in an order unlike the expected one where it can, so a result that merely
// kept the input order would fail.
TEST_F(BinderStacksTest, StacksFollowTheQueueWithTiesLast)
{
    // Name, collector number, price and quantity are all the cases vary; the set stays the
    // fixture's, which is why each expected name carries dmu.
    const auto r = [](const QString &name, const QString &cn, double price, qint64 qty = 1) {
        return orderRow({.name = name, .cn = cn, .price = price, .qty = qty});
    };
    // A stack's place under Price comes from price times quantity: four at $1 make 4 and beat one
    // at $3. Under Set, rows of one set fall back to the collector number, compared as a number
    // for 9 and 10, and that fallback turns round with the key. The Name key minds case, so
    // "Zebra" precedes "apple", although stacking itself ignores case.
    const struct {
        const char *what;
        BinderRows rows;
        BinderSortQueue queue;
        BinderStackMode mode;
        QStringList order;
    } cases[] = {
        {"four at $1 outweigh one at $3", {r(u"One"_s, u"1"_s, 3), r(u"Four"_s, u"2"_s, 1, 4)},
            {{BinderSort::price, false}}, BinderStackMode::name, {u"Four@dmu/2"_s, u"One@dmu/1"_s}},
        {"lowest first", {r(u"Four"_s, u"2"_s, 1, 4), r(u"One"_s, u"1"_s, 3)}, {{BinderSort::price, true}},
            BinderStackMode::name, {u"One@dmu/1"_s, u"Four@dmu/2"_s}},
        {"9 before 10, 10a as text", {r(u"A"_s, u"10a"_s, 1), r(u"B"_s, u"10"_s, 1), r(u"C"_s, u"9"_s, 1)},
            {{BinderSort::set_, false}}, BinderStackMode::name, {u"C@dmu/9"_s, u"B@dmu/10"_s, u"A@dmu/10a"_s}},
        {"set tie reversed with its key", {r(u"C"_s, u"9"_s, 1), r(u"B"_s, u"10"_s, 1)}, {{BinderSort::set_, true}},
            BinderStackMode::name, {u"B@dmu/10"_s, u"C@dmu/9"_s}},
        {"capitals first", {r(u"apple"_s, u"1"_s, 1), r(u"Zebra"_s, u"2"_s, 1)}, {{BinderSort::name, false}},
            BinderStackMode::name, {u"Zebra@dmu/2"_s, u"apple@dmu/1"_s}},
        {"later keys break ties", {r(u"B"_s, u"1"_s, 2), r(u"A"_s, u"2"_s, 2), r(u"C"_s, u"3"_s, 5)},
            {{BinderSort::price, false}, {BinderSort::name, true}}, BinderStackMode::name,
            {u"C@dmu/3"_s, u"B@dmu/1"_s, u"A@dmu/2"_s}},
    };
    // The head of the queue travels as the sort and its direction, the rest as the later keys;
    // mid(1) is empty for a queue of one. A queue must therefore hold at least one key, or first()
    // has nothing to return.
    for (const auto &c : cases) {
        const auto stacks = buildBinderStacks(
            c.rows, c.queue.first().sort, c.mode, c.queue.first().reversed, nullptr, c.queue.mid(1));
        EXPECT_EQ(stackNames(stacks), c.order) << c.what;
    }
    // The rows of a stack lead with the dearer one, whatever the key's direction.
    const BinderRows pair {r(u"X"_s, u"1"_s, 1), r(u"X"_s, u"1"_s, 4)};
    // The key is reversed and the $1 row is given first, so neither the direction nor the input
    // order can explain the $4 row leading.
    const auto stacks = buildBinderStacks(pair, BinderSort::price, BinderStackMode::print, true, nullptr, {});
    ASSERT_EQ(stacks.size(), 1u);
    // Rows are shared pointers, so this asks for that very row and not for one with equal
    // contents.
    EXPECT_EQ(stacks[0].front(), pair[1]);

    // Rarity first: one rung's stacks by lower-case name in both directions.
    const BinderRows rung {orderRow({.name = u"beta"_s, .game = u"lorcana"_s, .tells = u"Rare"_s}),
        orderRow({.name = u"Alpha"_s, .game = u"lorcana"_s, .tells = u"Rare"_s})};
    // Both rows have the same game and rarity, so the key leaves them tied, and the tie is settled
    // the same way in each direction. Compare the Set case above, where the tie does turn round.
    for (const bool reversed : {false, true}) {
        EXPECT_EQ(stackNames(buildBinderStacks(rung, BinderSort::rarity, BinderStackMode::name, reversed, nullptr, {})),
            (QStringList {u"Alpha@dmu/1"_s, u"beta@dmu/1"_s}));
    }
}

// A stack without a gain has no place on the scale, so it must stay at the end when the direction
// flips, while the stacks that have one swap.
TEST_F(BinderStacksTest, GainlessStacksComeLastBothWays)
{
    // Both valued rows are set against the same 100 cents, so only their prices, $5 and $0.50,
    // decide which gained more.
    BinderEntryInit valued;
    valued.yourValueCents = 100;
    valued.yourValueAt = 1;
    const auto withValue = [&](const QString &name, double price) {
        return std::make_shared<BinderEntry>(
            CardResult(name, u"dmu"_s, u"D"_s, u"1"_s, name, {}, u"b"_s, std::nullopt, std::nullopt), u"mtg"_s, price,
            valued);
    };
    // The row without an own value has the highest price of the three, so ordering by price
    // instead of gain would put it first in the unreversed pass.
    const BinderRows rows {orderRow({.name = u"None"_s, .price = 9}), withValue(u"Up"_s, 5), withValue(u"Down"_s, 0.5)};
    // These two checks hold up the order test below: an own value yields a gain, and its absence
    // yields an empty optional, not a zero that would sort among real gains.
    ASSERT_TRUE(stackGainCents({rows[1]}).has_value());
    EXPECT_FALSE(stackGainCents({rows[0]}).has_value());
    for (const bool reversed : {false, true}) {
        const auto stacks = buildBinderStacks(rows, BinderSort::gain, BinderStackMode::name, reversed, nullptr, {});
        const QStringList order = stackNames(stacks);
        EXPECT_EQ(order.last(), u"None@dmu/1"_s) << reversed;
        EXPECT_EQ(order.first(), reversed ? u"Down@dmu/1"_s : u"Up@dmu/1"_s);
    }
}

// Covers the facts computed for one stack and the text made from them, from priced stacks to one
// with no price at all.
TEST_F(BinderStacksTest, StackFactsAndEachTexts)
{
    // The binder holds no rows of its own; the stack under test is handed over directly with each
    // call.
    Binder binder(u"b"_s, u"B"_s);
    const auto info = [&](BinderRows rows) { return _computeStackInfo(rows, binder); };
    // Prices 2 and 4 differ, so the stack has a spread and its each price is the average, 6 / 2 =
    // 3, marked "avg". Equal prices drop the mark.
    const StackInfo two = info({orderRow({.price = 2}), orderRow({.price = 4})});
    EXPECT_TRUE(two.spread);
    EXPECT_EQ(binderEachText(two.spread, two.each, two.count), u"avg $3.00 EA"_s);
    const StackInfo same = info({orderRow({.price = 5}), orderRow({.price = 5})});
    EXPECT_EQ(binderEachText(same.spread, same.each, same.count), u"$5.00 EA"_s);
    // Large amounts lose detail: millions are shortened to "$2.5M", and 12,345.6 is rounded to
    // whole dollars without a thousands comma.
    EXPECT_EQ(binderEachText(false, 2'500'000.0, 2), u"$2.5M EA"_s);
    EXPECT_EQ(binderEachText(false, 12'345.6, 2), u"$12346 EA"_s);
    // One copy gets no text even though it has a price, since a price for each says nothing new
    // there.
    const StackInfo one = info({orderRow({.price = 5})});
    EXPECT_EQ(binderEachText(one.spread, one.each, one.count), std::nullopt);

    // With no price to compare, the first row stays on top. The count adds quantities, not rows: 1
    // + 2 = 3. The value is a plain 0, so only the empty each price and the two flags tell this
    // from a stack worth nothing.
    const BinderRows unpriced {orderRow({.name = u"lead"_s}), orderRow({.name = u"next"_s, .qty = 2})};
    const StackInfo none = info(unpriced);
    EXPECT_EQ(none.top, unpriced[0]);
    EXPECT_EQ(none.value, 0);
    EXPECT_EQ(none.count, 3);
    EXPECT_FALSE(none.each.has_value());
    EXPECT_FALSE(none.anyPriced);
    EXPECT_TRUE(none.anyUnpriced);
    EXPECT_FALSE(none.groupMark.has_value());

    // The value is the sum 1 + 3 + 3 = 7. Two rows tie at 3 and the earlier one wins, checked by
    // pointer because their contents match.
    const BinderRows mixed {orderRow({.price = 1}), orderRow({.price = 3}), orderRow({.price = 3})};
    const StackInfo m = info(mixed);
    EXPECT_EQ(m.top, mixed[1]) << "the first of the dearest";
    EXPECT_DOUBLE_EQ(m.value, 7);
}

// One view is refreshed again and again, and its build counters show which step redid the stacks
// and which only the facts.
TEST_F(BinderStacksTest, TheOrderedViewRestacksOnlyWhenItsKeysMove)
{
    // C has an upper-case code and no set name. A supplies the name for that code, which is what
    // lets the last part of the test hide both by one set name.
    Binder binder(u"b"_s, u"B"_s,
        Binder::Rows {orderRow({.name = u"A"_s, .set = u"dmu"_s, .price = 1}),
            orderRow({.name = u"B"_s, .set = u"eld"_s, .setName = u"Eldraine"_s, .price = 2}),
            orderRow({.name = u"C"_s, .set = u"DMU"_s, .setName = QString(), .price = 3})});
    BinderOrderView view(binder, order_fixture::orderTestFold);
    QSet<QString> hidden;
    // The hidden set goes in by address, so the later insert changes it in place; the revision
    // number is raised along with it.
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &hidden, 0};
    view.refresh(in);
    EXPECT_FALSE(view.filtering());
    EXPECT_EQ(view.stacks().size(), 3u);
    EXPECT_TRUE(view.shelves().empty());
    // The counters are read after the first build, so the checks below measure differences and
    // don't depend on how many builds that took.
    const qint64 stacked = view.stackBuilds();
    const qint64 infos = view.infoBuilds();
    BinderPrices::bump();
    view.refresh(in);
    EXPECT_EQ(view.stackBuilds(), stacked) << "a price bump under Name re-stacks nothing";
    EXPECT_EQ(view.infoBuilds(), infos + 1);
    // Two builds are expected from here: one for the change of key, one for the bump that follows
    // it. Prices now decide the order, so the stacks can't be kept.
    in.queue = {{BinderSort::price, false}};
    view.refresh(in);
    BinderPrices::bump();
    view.refresh(in);
    EXPECT_EQ(view.stackBuilds(), stacked + 2) << "under Price it does";

    // Hidden sets are named by the lower-case set name. That one entry takes out A and the
    // nameless C, leaving B alone with its shelf, and the total of 2 is B's price.
    in.queue = {{BinderSort::set_, false}};
    hidden.insert(u"dominaria united"_s);
    in.hiddenRevision = 1;
    view.refresh(in);
    EXPECT_TRUE(view.filtering());
    ASSERT_EQ(view.rows().size(), 1u) << "the nameless DMU row is hidden with its set";
    ASSERT_EQ(view.shelves().size(), 1u);
    EXPECT_EQ(view.shelves()[0].label, u"Eldraine"_s);
    EXPECT_DOUBLE_EQ(view.totals().value(u"eldraine"_s).value, 2);
}

// Rows that share set texts in every spelling a file may bring (code in either case, names differing
// in case or padded, no name, slabs, two names under one code), met in changing orders: the keys the
// page's ordering gives its stacks are each row's own stack key, and a set shelf takes the first
// spelling of its name in page order.
TEST_F(BinderStacksTest, EveryStackKeyIsItsRowsOwnWhateverTheSetTextsAndTheirOrder)
{
    // Code dmu has one name in several spellings, so its nameless rows can take it; code bro has
    // two different names, so H can't. E is graded and goes to the slabs. "A" and "a" differ in
    // case and number, so they join by name but not by print.
    const BinderRows rows {orderRow({.name = u"A"_s, .set = u"DMU"_s, .setName = QString()}),
        orderRow({.name = u"B"_s, .set = u"dmu"_s, .setName = u"dominaria united"_s}),
        orderRow({.name = u"C"_s, .set = u"eld"_s, .setName = u"Eldraine"_s}),
        orderRow({.name = u"D"_s, .set = u"dmu"_s, .setName = u" Dominaria United "_s}),
        orderRow({.name = u"E"_s, .set = u"Dmu"_s, .setName = QString(), .gradeCo = u"psa"_s, .grade = u"9"_s}),
        orderRow({.name = u"F"_s, .set = u"bro"_s, .setName = u"The Brothers' War"_s}),
        orderRow({.name = u"G"_s, .set = u"bro"_s, .setName = u"Brothers War"_s}),
        orderRow({.name = u"H"_s, .set = u"BRO"_s, .setName = QString()}),
        orderRow({.name = u"a"_s, .set = u"DMU"_s, .setName = QString(), .cn = u"2"_s})};
    // The same rows in turned round and interleaved orders.
    std::vector<BinderRows> orders {rows, BinderRows(rows.rbegin(), rows.rend())};
    // Even places first, then odd: A C E G a, then B D F H. This puts nameless rows ahead of the
    // ones that name their set.
    BinderRows interleaved;
    for (size_t i = 0; i < rows.size(); i += 2)
        interleaved.push_back(rows[i]);
    for (size_t i = 1; i < rows.size(); i += 2)
        interleaved.push_back(rows[i]);
    orders.push_back(interleaved);
    for (const BinderRows &order : orders) {
        Binder binder(u"b"_s, u"B"_s, Binder::Rows(order.begin(), order.end()));
        // The resolver is built apart from the view but from the same rows, so the keys compared
        // below come by two separate routes.
        const BinderShelfResolver resolver(order);
        for (const BinderStackMode mode : {BinderStackMode::name, BinderStackMode::print}) {
            binder.setStackMode(mode);
            // Walks the sort keys by number, which relies on their values running from 0 to
            // kBinderSortCount - 1 without a gap.
            for (int f = 0; f < kBinderSortCount; ++f) {
                const auto first = static_cast<BinderSort>(f);
                // A new view for each key, so nothing cached under the previous key or mode can
                // hide a wrong one.
                BinderOrderView view(binder, order_fixture::orderTestFold);
                view.refresh({{{first, false}, {BinderSort::name, false}}, QString(), nullptr, 0});
                const QString where = u"key "_s + QString::number(f) + u" mode "_s
                    + QString::number(static_cast<int>(mode)) + u" first row "_s + order.front()->card().name();
                // Every row is checked, not just the leading one: a row put in a stack that isn't
                // its own shows up here.
                for (size_t s = 0; s < view.stacks().size(); ++s) {
                    for (const auto &row : view.stacks()[s])
                        EXPECT_EQ(binderStackKey(*row, first, mode, &resolver), view.stackKey(s))
                            << where.toStdString();
                }
                if (first != BinderSort::set_)
                    continue;
                // Shelves follow their keys, except that slabs come last although "#" sorts ahead
                // of letters. Padding and case are gone from the keys, so B and D share "dominaria
                // united", while the label keeps a row's own spelling.
                QStringList shelves;
                for (const BinderShelf &shelf : view.shelves())
                    shelves << shelf.key + u'=' + shelf.label;
                // Nameless BRO rows have two names to choose from and keep their code; B's spelling
                // comes first on the page whichever row came first in the binder.
                EXPECT_EQ(shelves,
                    (QStringList {u"bro=BRO"_s, u"brothers war=Brothers War"_s, u"dominaria united=dominaria united"_s,
                        u"eldraine=Eldraine"_s, u"the brothers' war=The Brothers' War"_s, u"#slabs=Slabs"_s}))
                    << where.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
