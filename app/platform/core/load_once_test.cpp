// One shared load: what its callers get when it fails, and what a reset while it runs leaves them.
#include "app/platform/core/load_once.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

// A load that waits for the test to let it end, and counts how often it was started.
struct GatedLoads {
    std::vector<Completion<int>> gates;
    QCoro::Task<int> next()
    {
        Completion<int> gate;
        gates.push_back(gate);
        const int v = co_await gate;
        co_return v;
    }
};

// What one caller of join got: the value, or the error text.
struct JoinOutcome {
    bool done = false;
    int value = 0;
    QString error;
};

Detached joinLoadInto(LoadOnce<int> *loads, GatedLoads *gated, JoinOutcome *out)
{
    try {
        out->value = co_await loads->join([gated] { return gated->next(); });
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

TEST(LoadOnce, AFailedLoadFailsEveryCallerAndTheNextCallStartsAnother)
{
    LoadOnce<int> loads;
    GatedLoads gated;
    JoinOutcome first, second;
    joinLoadInto(&loads, &gated, &first);
    joinLoadInto(&loads, &gated, &second);
    ASSERT_EQ(gated.gates.size(), 1u);  // the second caller joined the first load
    gated.gates[0].fail(QStringLiteral("disk gone"));
    ASSERT_TRUE(test::waitUntil([&] { return first.done && second.done; }, 5000));
    EXPECT_EQ(first.error, QStringLiteral("disk gone"));
    EXPECT_EQ(second.error, QStringLiteral("disk gone"));

    JoinOutcome again;
    joinLoadInto(&loads, &gated, &again);
    ASSERT_EQ(gated.gates.size(), 2u);
    gated.gates[1].resolve(5);
    ASSERT_TRUE(test::waitUntil([&] { return again.done; }, 5000));
    EXPECT_EQ(again.value, 5);
    EXPECT_TRUE(again.error.isEmpty());
}

TEST(LoadOnce, AResetWhileALoadRunsLetsItAnswerItsOwnCallersOnly)
{
    LoadOnce<int> loads;
    GatedLoads gated;
    JoinOutcome before, after;
    joinLoadInto(&loads, &gated, &before);
    const quint64 started = loads.generation();
    loads.reset();
    EXPECT_NE(loads.generation(), started);
    joinLoadInto(&loads, &gated, &after);
    ASSERT_EQ(gated.gates.size(), 2u);  // the reset one is not joined

    // The old load ending last does not take the new one's place: a third caller joins the new one.
    gated.gates[0].resolve(1);
    ASSERT_TRUE(test::waitUntil([&] { return before.done; }, 5000));
    JoinOutcome third;
    joinLoadInto(&loads, &gated, &third);
    EXPECT_EQ(gated.gates.size(), 2u);
    gated.gates[1].resolve(2);
    ASSERT_TRUE(test::waitUntil([&] { return after.done && third.done; }, 5000));
    EXPECT_EQ(before.value, 1);
    EXPECT_EQ(after.value, 2);
    EXPECT_EQ(third.value, 2);
}

Detached runOnceInto(RunOnce *once, GatedLoads *gated, bool *done)
{
    co_await once->join([gated]() -> QCoro::Task<void> { co_await gated->next(); });
    *done = true;
}

TEST(RunOnce, CallersWhileItRunsShareTheRunAndLaterOnesReturnAtOnceEvenAfterAThrow)
{
    RunOnce once;
    GatedLoads gated;
    bool first = false, second = false;
    EXPECT_FALSE(once.started());
    runOnceInto(&once, &gated, &first);
    runOnceInto(&once, &gated, &second);
    EXPECT_TRUE(once.started());
    ASSERT_EQ(gated.gates.size(), 1u);
    EXPECT_FALSE(first || second);
    gated.gates[0].fail(QStringLiteral("disk gone"));
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 5000));

    bool later = false;
    runOnceInto(&once, &gated, &later);
    EXPECT_TRUE(later);  // returned without a turn of the loop
    EXPECT_EQ(gated.gates.size(), 1u);
}

}  // namespace
}  // namespace tandrel
