// A long binder's totals worked out a few rows a turn: the same figures as the whole walk under every
// mix of prices and Your Value, only the latest state landing when an edit or a price change arrives
// meanwhile, and nothing landing once the page that asked has gone.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_totals.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// What the rows of one case hold.
struct Mix {
    const char *name;
    // Every `unpricedEvery`th row has no price (0: all priced; 1: none).
    int unpricedEvery;
    // Every `valuedEvery`th row carries a Your Value (0: none).
    int valuedEvery;
    // Prices come through a live look-up rather than the captured price.
    bool live;
};

// Enough rows for many slices; some without copies, prices with cents that do not add up exactly
// in binary.
std::unique_ptr<Binder> longBinder(const Mix &mix, int rows = 20000)
{
    Binder::Rows out;
    for (int r = 0; r < rows; ++r) {
        BinderEntryInit init;
        init.addedAt = 1000 + r;
        init.qty = r % 13 == 0 ? 0 : 1 + r % 3;
        if (mix.valuedEvery > 0 && r % mix.valuedEvery == 0)
            init.yourValueCents = 17 * (r % 50) + 1;
        const bool unpriced = mix.unpricedEvery > 0 && r % mix.unpricedEvery == 0;
        const QString id = u"c"_s + QString::number(r);
        out.push_back(std::make_shared<BinderEntry>(
            CardResult(u"Card "_s + id, u"dmu"_s, u"Dominaria United"_s, QString::number(r), id, {}, u"binder"_s,
                std::nullopt, std::nullopt, CardResult::defaultFinishes()),
            u"mtg"_s, unpriced ? std::optional<double>() : std::optional<double>(0.07 * (r % 90) + 0.01), init));
    }
    return std::make_unique<Binder>(u"long"_s, u"Long"_s, std::move(out));
}

// Live prices that follow a generation: a bump moves every price.
int liveGeneration = 0;
void installLive()
{
    BinderPrices::setLookup([](const QString &, const QString &id, const QString &, const QString &, const QString &,
                                const QString &, const QString &, const QString &) -> std::optional<double> {
        const int n = id.mid(1).toInt();
        if (n % 7 == 0)
            return std::nullopt;
        return 0.03 * ((n + liveGeneration) % 70) + 0.11;
    });
}

BinderTotals wholeWalk(Binder &binder)
{
    return {binder.value(), binder.anyPriced(), binder.anyUnpriced(), binder.yourValueSummary()};
}

void expectSame(const BinderTotals &got, const BinderTotals &want)
{
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.anyPriced, want.anyPriced);
    EXPECT_EQ(got.anyUnpriced, want.anyUnpriced);
    EXPECT_EQ(got.mine.currentCents, want.mine.currentCents);
    EXPECT_EQ(got.mine.yourValueCents, want.mine.yourValueCents);
    EXPECT_EQ(got.mine.valuedRows, want.mine.valuedRows);
    EXPECT_EQ(got.mine.unvaluedRows, want.mine.unvaluedRows);
}

class BinderTotalsInSlicesTest : public ::testing::Test {
protected:
    // Many turns for every walk, whatever the machine's speed.
    void SetUp() override
    {
        BinderPrices::resetForTest();
        BinderTotalsInSlices::_setSliceRows(500);
    }
    void TearDown() override
    {
        BinderTotalsInSlices::_setSliceRows(0);
        BinderPrices::resetForTest();
    }
};

TEST_F(BinderTotalsInSlicesTest, LandsTheSameFiguresAsTheWholeWalk)
{
    const Mix mixes[] = {
        {"all priced, no Your Value", 0, 0, false},
        {"none priced", 1, 0, false},
        {"mixed, some valued", 5, 3, false},
        {"live prices, some valued", 0, 4, true},
    };
    for (const Mix &mix : mixes) {
        SCOPED_TRACE(mix.name);
        if (mix.live)
            installLive();
        auto sliced = longBinder(mix);
        auto direct = longBinder(mix);
        const BinderTotals want = wholeWalk(*direct);
        int ready = 0;
        BinderTotalsInSlices money(*sliced);
        money.workInBackground([&] { ++ready; }, 100);
        // Nothing is known before the first walk lands.
        EXPECT_FALSE(money.totals().has_value());
        EXPECT_TRUE(money.working());
        ASSERT_TRUE(test::waitUntil([&] { return ready > 0; }));
        EXPECT_EQ(ready, 1);
        ASSERT_TRUE(money.totals().has_value());
        expectSame(*money.totals(), want);
        // The binder holds them: its own answers need no walk and agree.
        ASSERT_TRUE(sliced->heldTotals().has_value());
        expectSame(wholeWalk(*sliced), want);
        BinderPrices::resetForTest();
    }
}

TEST_F(BinderTotalsInSlicesTest, OnlyTheLatestStateLandsWhenAnEditOrAPriceChangeArrivesMeanwhile)
{
    installLive();
    const Mix mix {"live", 0, 3, true};
    auto binder = longBinder(mix);
    int ready = 0;
    BinderTotalsInSlices money(*binder);
    money.workInBackground([&] { ++ready; }, 100);
    (void)money.totals();
    // Two slices in: a row gains copies, then the prices move.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(money.working());
    binder->entries()[5]->setQty(40);
    QCoreApplication::processEvents();
    ++liveGeneration;
    BinderPrices::bump();
    // Nobody asks again: the overtaken walk starts over by itself and lands once.
    ASSERT_TRUE(test::waitUntil([&] { return ready > 0; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(money.working());
    auto twin = longBinder(mix);
    twin->entries()[5]->setQty(40);
    ASSERT_TRUE(money.totals().has_value());
    expectSame(*money.totals(), wholeWalk(*twin));
    liveGeneration = 0;
}

TEST_F(BinderTotalsInSlicesTest, APageGoneMidwayLandsNothing)
{
    auto binder = longBinder({"mixed", 5, 3, false});
    int ready = 0;
    {
        BinderTotalsInSlices money(*binder);
        money.workInBackground([&] { ++ready; }, 100);
        (void)money.totals();
        QCoreApplication::processEvents();
        ASSERT_TRUE(money.working());
    }
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ready, 0);
    EXPECT_FALSE(binder->heldTotals().has_value());
}

TEST_F(BinderTotalsInSlicesTest, ASmallBinderAnswersAtOnceAndAMissingReadyHookIsRefused)
{
    auto binder = longBinder({"mixed", 5, 3, false}, 50);
    auto twin = longBinder({"mixed", 5, 3, false}, 50);
    int ready = 0;
    BinderTotalsInSlices money(*binder);
    EXPECT_THROW(money.workInBackground({}), std::invalid_argument);
    money.workInBackground([&] { ++ready; }, 100);
    ASSERT_TRUE(money.totals().has_value());
    expectSame(*money.totals(), wholeWalk(*twin));
    EXPECT_FALSE(money.working());
    EXPECT_EQ(ready, 0);
}

}  // namespace
}  // namespace tandrel
