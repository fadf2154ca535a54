// Saving singles killed before each write step, then reopened: no card is lost or filed twice, and the
// bulk cost and the sold prices are never on more than the first binder and the filed rows.
#include "tests/support/filing_kill_check.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(SinglesKill, TwoSavesLoseAndDoubleNothingAndTheCostGoesOnce)
{
    test::sweepFilingKills(
        QStringLiteral(SINGLES_KILL_CHILD), 2, [](const test::KillPoint &point, const BinderStore &store) {
            int costed = 0;
            for (const auto &b : store.binders()) {
                if (b->cost()) {
                    ++costed;
                    EXPECT_EQ(*b->cost(), 40.0) << point.at;
                    EXPECT_TRUE(b->name().startsWith(QStringLiteral("Singles-2026-12-14-090"))) << point.at;
                }
                // Each filed card carries its one sold price.
                EXPECT_EQ(b->soldCount(), qint64(b->entries().size())) << point.at;
                EXPECT_DOUBLE_EQ(b->soldTotal(), 5.0 * double(b->entries().size())) << point.at;
            }
            EXPECT_LE(costed, 1) << point.at;
            if (point.whole) {
                EXPECT_EQ(costed, 1);
            }
        });
}

}  // namespace
}  // namespace tandrel
