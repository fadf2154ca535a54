// The ordered view working out a long binder's stacks in the background: the same stacks and shelves
// as the direct work under every first key, only the latest inputs landing when a sort change or an
// edit arrives meanwhile, and nothing landing once the view has gone.
#include "app/binders/order/binder_order_fixture.h"
#include "app/binders/order/binder_order_view.h"
#include "app/binders/order/binder_rarity.h"
#include "app/platform/core/work_pool.h"
#include "tests/support/pool_hold.h"
#include "tests/support/test_support.h"

#include <QSemaphore>

#include <QThreadPool>
#include <memory>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

// Enough rows that the copying of their facts takes several slices; the mix of sets (one nameless),
// grades, games and prices gives every key ties, shelves and slabs to order.
std::unique_ptr<Binder> longBinder(int rows = 6000)
{
    static const QString codes[] = {u"dmu"_s, u"eld"_s, u"bro"_s, u"DMU"_s};
    static const QString names[] = {u"Dominaria United"_s, u"Eldraine"_s, u"The Brothers' War"_s, QString()};
    Binder::Rows out;
    for (int r = 0; r < rows; ++r) {
        const int s = r % 4;
        out.push_back(orderRow({.name = u"Card "_s + QString::number(r / 3 % 900),
            .set = codes[s],
            .setName = names[s],
            .cn = QString::number(r % 250) + (r % 11 == 0 ? u"a"_s : QString()),
            .game = r % 7 == 0 ? u"pokemon"_s : u"mtg"_s,
            .price = r % 5 == 0 ? std::optional<double>() : std::optional<double>(0.5 * (r % 30)),
            .addedAt = 1000 + r * 37 % 5003,
            .qty = 1 + r % 3,
            .tells = r % 7 == 0 ? (r % 2 ? u"Rare Holo · 4/102"_s : u"Common · 9/102"_s) : QString(),
            .gradeCo = r % 40 == 3 ? std::optional<QString>(u"psa"_s) : std::nullopt,
            .grade = r % 40 == 3 ? std::optional<QString>(u"10"_s) : std::nullopt}));
    }
    return std::make_unique<Binder>(u"long"_s, u"Long"_s, std::move(out));
}

QStringList idsOf(const std::vector<BinderRows> &stacks)
{
    QStringList out;
    for (const BinderRows &stack : stacks) {
        QStringList ids;
        for (const auto &row : stack)
            ids << row->card().id();
        out << ids.join(u'+');
    }
    return out;
}

QStringList shelvesOf(const BinderOrderView &view)
{
    QStringList out;
    for (const BinderShelf &shelf : view.shelves()) {
        QStringList stacks;
        for (const int s : shelf.stacks)
            stacks << QString::number(s);
        out << shelf.key + u'=' + shelf.label + u':' + stacks.join(u',');
    }
    return out;
}

bool landed(const BinderOrderView &view)
{
    return test::waitUntil([&] { return !view.deriving(); }, 20000);
}

struct Direct {
    QStringList stacks;
    QStringList shelves;
};

Direct directly(Binder &binder, const BinderOrderInputs &in)
{
    BinderOrderView view(binder, order_fixture::orderTestFold);
    view.refresh(in);
    return {idsOf(view.stacks()), shelvesOf(view)};
}

TEST(BinderOrderViewBackground, LandsTheSameStacksAndShelvesAsTheDirectWork)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    const QSet<QString> hidden {u"eldraine"_s};
    struct Case {
        const char *what;
        BinderSortQueue queue;
        BinderStackMode mode;
        const QSet<QString> *hidden;
    };
    const Case cases[] = {
        {"newest", {}, BinderStackMode::name, &none},
        {"name, then price", {{BinderSort::name, false}, {BinderSort::price, false}}, BinderStackMode::name, &none},
        {"price reversed, by print", {{BinderSort::price, true}}, BinderStackMode::print, &none},
        {"gain, then name", {{BinderSort::gain, false}, {BinderSort::name, true}}, BinderStackMode::name, &none},
        {"set, then set number ties", {{BinderSort::set_, false}}, BinderStackMode::name, &none},
        {"set reversed, a set hidden", {{BinderSort::set_, true}, {BinderSort::name, false}}, BinderStackMode::name,
            &hidden},
        {"rarity, then price", {{BinderSort::rarity, false}, {BinderSort::price, false}}, BinderStackMode::name, &none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        binder->setStackMode(c.mode);
        const BinderOrderInputs in {c.queue, QString(), c.hidden, c.hidden == &hidden ? 1 : 0};
        const Direct want = directly(*binder, in);
        BinderOrderView view(*binder, order_fixture::orderTestFold);
        int ready = 0;
        // As the page does: each landing refreshes with the page's inputs.
        view.deriveInBackground(
            [&] {
                ++ready;
                view.refresh(in);
            },
            100);
        view.refresh(in);
        EXPECT_TRUE(view.deriving());
        EXPECT_TRUE(view.stacks().empty()) << "nothing before the first stacks land";
        ASSERT_TRUE(landed(view));
        // A hidden set's rows land first, then the stacks over them.
        EXPECT_EQ(ready, c.hidden == &hidden ? 2 : 1);
        view.refresh(in);
        EXPECT_FALSE(view.deriving()) << "landed for these inputs";
        EXPECT_EQ(idsOf(view.stacks()), want.stacks);
        EXPECT_EQ(shelvesOf(view), want.shelves);
    }
}

TEST(BinderOrderViewBackground, OnlyTheLatestInputsLandWhenASortChangeOrAnEditArrivesMeanwhile)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &none, 0};
    int ready = 0;
    // As the page does: a landing refreshes with the page's inputs of that moment.
    view.deriveInBackground(
        [&] {
            ++ready;
            view.refresh(in);
        },
        100);
    view.refresh(in);
    ASSERT_TRUE(view.deriving());
    // A sort change while the first run copies its facts: the first run never lands.
    in.queue = {{BinderSort::price, false}};
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(view.stackBuilds(), 1);
    EXPECT_EQ(idsOf(view.stacks()), directly(*binder, in).stacks);

    // An edit the view is not told of (no refresh) while a run is under way: what lands is out of
    // date, and the refresh after it starts again over the rows as edited.
    in.queue = {{BinderSort::set_, false}};
    view.refresh(in);
    ASSERT_TRUE(view.deriving());
    const QStringList before = idsOf(view.stacks());
    EXPECT_EQ(before, directly(*binder, {{{BinderSort::price, false}}, QString(), &none, 0}).stacks)
        << "the last stacks stand meanwhile";
    binder->entries().front()->setQty(0);
    binder->removeEmpty();
    ASSERT_TRUE(landed(view));
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    view.refresh(in);
    EXPECT_FALSE(view.deriving());
    const Direct want = directly(*binder, in);
    EXPECT_EQ(idsOf(view.stacks()), want.stacks);
    EXPECT_EQ(shelvesOf(view), want.shelves);
}

TEST(BinderOrderViewBackground, AnEditWhileTheRowsAreCopiedLandsNoMixOfTwoListsAndStartsOver)
{
    // Long enough that the copy of its rows takes several slices.
    const auto binder = longBinder(40000);
    const QSet<QString> none;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    const BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &none, 0};
    std::vector<QStringList> seen;
    view.deriveInBackground(
        [&] {
            seen.push_back(idsOf(view.stacks()));
            view.refresh(in);
        },
        100);
    const QStringList before = directly(*binder, in).stacks;
    view.refresh(in);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.deriving());
    // The first rows go while the run is under way, the view not told: the rows after them move up
    // the binder's list, so a run reading the binder's own list by place would land stacks of neither.
    for (int r = 0; r < 300; ++r)
        binder->entries()[static_cast<size_t>(r)]->setQty(0);
    binder->removeEmpty();
    const QStringList after = directly(*binder, in).stacks;
    ASSERT_TRUE(landed(view));
    ASSERT_FALSE(seen.empty());
    for (const QStringList &stacks : seen)
        EXPECT_TRUE(stacks.isEmpty() || stacks == before || stacks == after) << stacks.size() << " stacks landed";
    EXPECT_EQ(idsOf(view.stacks()), after) << "the page asked again and the rows as edited landed last";
}

QStringList rowIds(const BinderRows &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row->card().id();
    return out;
}

TEST(BinderOrderViewBackground, ASearchOvertakenByAnotherLandsOnlyTheLatestRows)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &none, 0};
    int ready = 0;
    view.deriveInBackground(
        [&] {
            ++ready;
            view.refresh(in);
        },
        100);
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    const qint64 filtered = view.filterBuilds();
    in.query = u"card 1"_s;
    view.refresh(in);
    ASSERT_TRUE(view.deriving());
    EXPECT_EQ(view.rows().size(), binder->entries().size()) << "the last rows stand meanwhile";
    in.query = u"card 12"_s;
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(view.filterBuilds(), filtered + 1) << "the overtaken search never landed";
    EXPECT_TRUE(view.filtering());
    const BinderRows want = binder_sets::filterBinderRows(
        binder->entries(), in.query, none, BinderShelfResolver(binder->entries()), order_fixture::orderTestFold);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(rowIds(view.rows()), rowIds(want));
    EXPECT_EQ(idsOf(view.stacks()), directly(*binder, in).stacks) << "the stacks follow the rows that landed";
    // No terms left: every row at once.
    in.query = u"  "_s;
    view.refresh(in);
    EXPECT_FALSE(view.filtering());
    EXPECT_EQ(view.rows().size(), binder->entries().size());
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(idsOf(view.stacks()), directly(*binder, in).stacks);
}

QStringList setsOf(const std::vector<BinderSetFact> &facts)
{
    QStringList out;
    for (const BinderSetFact &fact : facts)
        out << fact.key + u'=' + fact.label + u':' + fact.codes.join(u',') + u':' + QString::number(fact.count) + u':'
                + QString::number(fact.value, 'f', 2) + (fact.anyUnpriced ? u"+"_s : QString());
    return out;
}

TEST(BinderOrderViewBackground, TheSetsLandForTheLatestEditsWithTheResolver)
{
    const auto binder = longBinder();
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    int ready = 0;
    view.deriveInBackground([&] { ++ready; }, 100);
    EXPECT_TRUE(view.setFacts().empty()) << "none before the first sets land";
    ASSERT_TRUE(view.deriving());
    // An edit while the first sets are made, the view not told: the nameless DMU rows lose the one
    // name their code had.
    for (const auto &row : binder->entries()) {
        if (row->card().setName() == u"Dominaria United"_s)
            row->setQty(0);
    }
    binder->removeEmpty();
    // What lands was made for the rows before the edit: its resolver must not stand for the binder.
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(ready, 1);
    const auto nameless = std::find_if(binder->entries().begin(), binder->entries().end(),
        [](const auto &row) { return row->card().set() == u"DMU"_s; });
    ASSERT_NE(nameless, binder->entries().end());
    EXPECT_EQ(view.resolver()(**nameless), u"dmu"_s) << "the nameless DMU rows keep their own shelf now";
    // Asked again, the sets are made for the rows as edited.
    (void)view.setFacts();
    ASSERT_TRUE(view.deriving());
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(ready, 2);
    const BinderShelfResolver direct(binder->entries());
    EXPECT_EQ(setsOf(view.setFacts()), setsOf(binder_sets::binderSetFacts(binder->entries(), direct)));
    EXPECT_FALSE(view.deriving());
}

TEST(BinderOrderViewBackground, AFilterRightAfterAnEditHidesByTheResolverOfTheEditedRows)
{
    const auto binder = longBinder();
    QSet<QString> hidden;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &hidden, 0};
    view.deriveInBackground([] {}, 100);
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    const auto nameless = std::find_if(binder->entries().begin(), binder->entries().end(),
        [](const auto &row) { return row->card().set() == u"DMU"_s && !row->isSlab(); });
    ASSERT_NE(nameless, binder->entries().end());
    const std::shared_ptr<BinderEntry> namelessRow = *nameless;
    const QString before = view.resolver()(*namelessRow);
    // The named DMU rows go: their nameless rows now make a shelf of their own, and that one is hidden.
    for (const auto &row : binder->entries()) {
        if (row->card().setName() == u"Dominaria United"_s)
            row->setQty(0);
    }
    binder->removeEmpty();
    const QString after = BinderShelfResolver(binder->entries())(*namelessRow);
    ASSERT_NE(before, after);
    hidden = {after};
    ++in.hiddenRevision;
    view.refresh(in);
    ASSERT_TRUE(view.deriving()) << "the resolver is made beside the UI thread";
    // Another edit while it is made: the filter lands for the binder as it is then.
    QCoreApplication::processEvents();
    binder->entries().back()->setQty(0);
    binder->removeEmpty();
    view.refresh(in);
    ASSERT_TRUE(landed(view));
    const BinderShelfResolver direct(binder->entries());
    const BinderRows want
        = binder_sets::filterBinderRows(binder->entries(), QString(), hidden, direct, order_fixture::orderTestFold);
    EXPECT_LT(want.size(), binder->entries().size());
    EXPECT_EQ(rowIds(view.rows()), rowIds(want));
    EXPECT_EQ(view.resolver()(*namelessRow), after);
}

// The sets copy their rows only once the stacks have copied theirs (the two would share the window's
// turns otherwise): sort changes that start the stacks again meanwhile hold the sets back, and what
// lands at the end is the latest stacks and the sets of the rows as they stand.
TEST(BinderOrderViewBackground, TheSetsWaitForTheStacksCopyingAndLandAfterSortChangesMeanwhile)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    BinderOrderInputs in {{{BinderSort::name, false}}, QString(), &none, 0};
    int ready = 0;
    view.deriveInBackground(
        [&] {
            ++ready;
            view.refresh(in);
        },
        100);
    view.refresh(in);
    EXPECT_TRUE(view.setFacts().empty());
    for (const BinderSort sort : {BinderSort::price, BinderSort::set_}) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.deriving());
        in.queue = {{sort, false}};
        view.refresh(in);
    }
    ASSERT_TRUE(landed(view));
    EXPECT_EQ(ready, 2) << "the last stacks and the sets, nothing overtaken";
    EXPECT_EQ(idsOf(view.stacks()), directly(*binder, in).stacks);
    EXPECT_EQ(shelvesOf(view), directly(*binder, in).shelves);
    EXPECT_EQ(setsOf(view.setFacts()),
        setsOf(binder_sets::binderSetFacts(binder->entries(), BinderShelfResolver(binder->entries()))));
}

// The raster engine borrows Qt's global pool for a large fill while the UI thread waits: with every
// thread of it taken, a long binder's stacks, search and sets still land.
TEST(BinderOrderViewBackground, EverythingLandsWhileTheGlobalPoolIsTaken)
{
    const test::PoolHold hold;
    ASSERT_TRUE(hold.holding());
    const auto binder = longBinder();
    const QSet<QString> none;
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    const BinderOrderInputs in {{{BinderSort::set_, false}}, u"card 1"_s, &none, 0};
    view.deriveInBackground([&] { view.refresh(in); }, 100);
    view.refresh(in);
    (void)view.setFacts();
    ASSERT_TRUE(test::waitUntil([&] { return !view.deriving(); }, 5000));
    EXPECT_EQ(idsOf(view.stacks()), directly(*binder, in).stacks);
    EXPECT_FALSE(view.setFacts().empty());
}

TEST(BinderOrderViewBackground, AViewGoneMidwayLandsNothing)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    int ready = 0;
    {
        auto view = std::make_unique<BinderOrderView>(*binder, order_fixture::orderTestFold);
        view->deriveInBackground([&] { ++ready; }, 100);
        // Stacks, then a search over them, and the sets: three runs under way at once.
        view->refresh({{{BinderSort::rarity, false}}, QString(), &none, 0});
        view->refresh({{{BinderSort::rarity, false}}, u"card 3"_s, &none, 0});
        (void)view->setFacts();
        ASSERT_TRUE(view->deriving());
        QCoreApplication::processEvents();
    }
    // Whatever slice or worker was under way finishes with nobody to land on.
    ASSERT_TRUE(test::waitUntil([] { return work_pool::pool().activeThreadCount() == 0; }, 20000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ready, 0);
}

TEST(BinderOrderViewBackground, AShelfsOwnTotalsMatchTheWholeFold)
{
    const auto binder = longBinder();
    const QSet<QString> none;
    const BinderOrderInputs in {{{BinderSort::set_, false}}, QString(), &none, 0};
    BinderOrderView whole(*binder, order_fixture::orderTestFold);
    whole.refresh(in);
    const QHash<QString, ShelfTotals> &all = whole.totals();
    BinderOrderView one(*binder, order_fixture::orderTestFold);
    one.refresh(in);
    ASSERT_GE(one.shelves().size(), 3u);
    // Shelf by shelf, the last first, then the whole fold over what the shelves already made.
    for (auto it = one.shelves().rbegin(); it != one.shelves().rend(); ++it) {
        SCOPED_TRACE(it->key.toStdString());
        const ShelfTotals own = one.shelfTotals(it->key);
        EXPECT_EQ(own.count, all.value(it->key).count);
        EXPECT_DOUBLE_EQ(own.value, all.value(it->key).value);
        EXPECT_EQ(own.anyPriced, all.value(it->key).anyPriced);
        EXPECT_EQ(own.anyUnpriced, all.value(it->key).anyUnpriced);
    }
    EXPECT_EQ(one.shelfTotals(u"no such shelf"_s).count, 0);
    for (const BinderShelf &shelf : one.shelves())
        EXPECT_DOUBLE_EQ(one.totals().value(shelf.key).value, all.value(shelf.key).value);
}

TEST(BinderOrderViewBackground, AMissingReadyHookIsRefused)
{
    auto binder = longBinder(1);
    BinderOrderView view(*binder, order_fixture::orderTestFold);
    EXPECT_THROW(view.deriveInBackground({}), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
