// Tests of the one-way ports between threads.
#include "app/camera/capture/worker_port.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/event_pump.h"

namespace tandrel {
namespace {

// Exercises the ports with real event delivery: messages sent before listening or from another
// thread arrive in order on the context's thread, and closing drops whatever is still queued.
// Delivery needs the event loop, so both tests pump before they check.
TEST(WorkerPortTest, KeepsEarlyMessagesAndDeliversInOrderOnTheContextThread)
{
    QObject context;
    ReceivePort port;
    const SendPort send = port.sendPort();
    EXPECT_TRUE(send.send(1));
    std::vector<int> got;
    std::vector<QThread *> threads;
    port.listen(&context, [&](const QVariant &m) {
        got.push_back(m.toInt());
        threads.push_back(QThread::currentThread());
    });
    QThread *sender = QThread::create([send] {
        for (int i = 2; i <= 50; ++i) {
            send.send(i);
        }
    });
    sender->start();
    // Every send has finished before the pump starts, so one round of pumping can deliver all 50.
    sender->wait();
    delete sender;
    test::pumpEvents();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(got[size_t(i)], i + 1);
        EXPECT_EQ(threads[size_t(i)], QThread::currentThread());
    }
}

TEST(WorkerPortTest, ClosingDropsQueuedAndLaterMessages)
{
    QObject context;
    std::vector<int> got;
    SendPort send;
    {
        ReceivePort port;
        send = port.sendPort();
        port.listen(&context, [&](const QVariant &m) { got.push_back(m.toInt()); });
        // Accepted and queued, but not yet delivered when the port closes.
        send.send(1);
        port.close();
        EXPECT_TRUE(port.isClosed());
        EXPECT_FALSE(send.send(2));
    }
    EXPECT_FALSE(send.send(3));
    test::pumpEvents();
    EXPECT_TRUE(got.empty());
    // A default-built sender has no channel and reports the message as dropped.
    EXPECT_FALSE(SendPort().send(4));
}

}  // namespace
}  // namespace tandrel
