// The work pool: a task of the program's own that holds every one of its threads leaves Qt's global
// pool, which the raster engine borrows while the UI thread waits, free to run at once.
#include "app/platform/core/work_pool.h"
#include "tests/support/pool_hold.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace tandrel {
namespace {

TEST(WorkPool, WorkHoldingEveryThreadLeavesTheGlobalPoolFree)
{
    QThreadPool &work = work_pool::pool();
    ASSERT_NE(&work, QThreadPool::globalInstance());
    EXPECT_EQ(&work, &work_pool::pool()) << "one pool for the run";
    const test::PoolHold hold(work);
    ASSERT_TRUE(hold.holding()) << "every work thread busy";
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([ran] { *ran = true; });
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_TRUE(*ran);
}

}  // namespace
}  // namespace tandrel
