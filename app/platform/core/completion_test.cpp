// Where the waiters of a completion go on: the application thread in the order things were posted there,
// and a worker thread with its own loop on that thread again.
#include "app/platform/core/completion.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>

namespace tandrel {
namespace {

Detached awaitInto(Completion<int> c, std::vector<QString> *order, QString name)
{
    const int v = co_await c;
    order->push_back(name + QString::number(v));
}

TEST(Completion, WaitersOnTheApplicationThreadGoOnThereInOrderAfterEarlierPosts)
{
    Completion<int> c;
    std::vector<QString> order;
    awaitInto(c, &order, QStringLiteral("a"));
    postToOwner([&order] { order.push_back(QStringLiteral("posted")); });
    awaitInto(c, &order, QStringLiteral("b"));
    c.resolve(7);
    EXPECT_TRUE(order.empty());  // never inside resolve
    postToOwner([&order] { order.push_back(QStringLiteral("after")); });
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 4; }, 2000));
    EXPECT_EQ(order,
        (std::vector<QString> {
            QStringLiteral("posted"), QStringLiteral("a7"), QStringLiteral("b7"), QStringLiteral("after")}));
}

// A thread with its own event loop and an object there to start work on it.
class LoopThread {
public:
    LoopThread()
    {
        _thread.start();
        _anchor.moveToThread(&_thread);
    }
    ~LoopThread()
    {
        _thread.quit();
        _thread.wait();
    }
    void run(std::function<void()> fn) { QMetaObject::invokeMethod(&_anchor, std::move(fn), Qt::QueuedConnection); }
    QThread *thread() { return &_thread; }
    void end()
    {
        _thread.quit();
        _thread.wait();
    }

private:
    QThread _thread;
    QObject _anchor;
};

struct Seen {
    std::atomic<QThread *> before {nullptr};
    std::atomic<QThread *> after {nullptr};
    std::atomic<int> value {0};
    std::atomic<bool> done {false};
};

Detached awaitOnThisThread(Completion<int> c, Seen *seen)
{
    seen->before = QThread::currentThread();
    const int v = co_await c;
    seen->value = v;
    seen->after = QThread::currentThread();
    seen->done = true;
}

TEST(Completion, AWaiterOnAWorkerThreadGoesOnThere)
{
    LoopThread worker;
    Seen seen;
    // Awaited and resolved on the worker thread, the way its own work is.
    worker.run([&seen] {
        Completion<int> c;
        awaitOnThisThread(c, &seen);
        c.resolve(3);
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.done.load(); }, 2000));
    EXPECT_EQ(seen.before.load(), worker.thread());
    EXPECT_EQ(seen.after.load(), worker.thread());
    EXPECT_EQ(seen.value.load(), 3);
}

TEST(OwnerThread, PostsReachTheCapturingThreadOrAreDroppedOnceItEnded)
{
    auto worker = std::make_unique<LoopThread>();
    std::atomic<OwnerThread *> captured {nullptr};
    OwnerThread owner;
    worker->run([&] {
        owner = OwnerThread::current();
        captured = &owner;
    });
    ASSERT_TRUE(test::waitUntil([&] { return captured.load() != nullptr; }, 2000));

    // Posted from a plain thread, the way a model run hands its result back.
    std::atomic<QThread *> ranOn {nullptr};
    std::thread([&] { owner.post([&] { ranOn = QThread::currentThread(); }); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return ranOn.load() != nullptr; }, 2000));
    EXPECT_EQ(ranOn.load(), worker->thread());

    worker->end();
    bool ran = false;
    owner.post([&ran] { ran = true; });
    // The worker's loop is gone: a post that was not dropped would run on this thread's loop.
    test::landPosted();
    EXPECT_FALSE(ran);
}

TEST(OwnerThread, AThreadWithoutALoopAndTheDefaultOneMeanTheApplicationThread)
{
    OwnerThread plain;
    std::thread([&plain] { plain = OwnerThread::current(); }).join();
    std::vector<QThread *> ranOn;
    for (const OwnerThread &o : {plain, OwnerThread(), OwnerThread::current()}) {
        o.post([&ranOn] { ranOn.push_back(QThread::currentThread()); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return ranOn.size() == 3; }, 2000));
    for (QThread *t : ranOn) {
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
    }
}

}  // namespace
}  // namespace tandrel
