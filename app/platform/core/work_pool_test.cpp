// The work pool: a task of the program's own that holds every one of its threads leaves Qt's global
// pool, which the raster engine borrows while the UI thread waits, free to run at once.
#include "app/platform/core/work_pool.h"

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
    // Held by the tasks too: a task may leave its wait after the test has returned.
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    const int threads = work.maxThreadCount();
    struct Letting {
        std::shared_ptr<QSemaphore> release;
        int threads;
        ~Letting() { release->release(threads); }
    } letting {release, threads};
    for (int i = 0; i < threads; ++i) {
        work.start([started, release] {
            started->release();
            release->acquire();
        });
    }
    ASSERT_TRUE(started->tryAcquire(threads, 5000)) << "every work thread busy";
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([ran] { *ran = true; });
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_TRUE(*ran);
}

}  // namespace
}  // namespace tandrel
