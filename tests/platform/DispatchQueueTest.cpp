#include "DispatchQueue.h"
#include "LogCapture.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

TEST(DispatchQueue, SerialQueueRunsBlocksInOrderOnOneThreadWithItsLabel)
{
    const QString label = QStringLiteral("com.ostrel.Corvane.KTUpdateQueue-0E2A7A52-2D7B-4E63-9C0E-1F4C6D0B9A11");
    std::vector<int> order;
    std::mutex m;
    QSet<QThread *> threads;
    QString seenLabel;
    {
        DispatchQueue queue(label);
        for (int i = 0; i < 200; ++i)
            queue.async([&, i] {
                std::lock_guard<std::mutex> g(m);
                order.push_back(i);
                threads.insert(QThread::currentThread());
                seenLabel = DispatchQueue::currentLabel();
            });
    } // the destructor drains what was queued
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1);
    EXPECT_FALSE(threads.contains(QThread::currentThread()));
    EXPECT_EQ(seenLabel, label);
}

TEST(DispatchQueue, SyncWaitsAndRunsInlineOnItsOwnQueue)
{
    DispatchQueue queue(QStringLiteral("sync-test"));
    int value = 0;
    queue.sync([&] {
        value = 1;
        queue.sync([&] { value = 2; }); // nested: must not deadlock
        EXPECT_TRUE(queue.isCurrent());
    });
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueue, MainQueueAndDelaysRunOnTheMainThreadNeverInsideTheCall)
{
    std::atomic<bool> ran{false};
    QThread *ranOn = nullptr;
    DispatchQueue worker(QStringLiteral("poster"));
    worker.sync([&] {
        DispatchQueue::mainAsync([&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, QThread::currentThread());

    bool delayed = false;
    QElapsedTimer timer;
    timer.start();
    DispatchQueue::mainAsyncAfter(0, [&] { delayed = true; });
    EXPECT_FALSE(delayed);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delayed; }));

    bool late = false;
    qint64 elapsedAtRun = 0;
    timer.restart();
    DispatchQueue::mainAsyncAfter(300, [&] {
        elapsedAtRun = timer.elapsed();
        late = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return late; }));
    EXPECT_GE(elapsedAtRun, 299);
}

TEST(DispatchQueue, AsyncAfterAndGlobalQueue)
{
    DispatchQueue queue(QStringLiteral("after"));
    std::atomic<bool> fired{false};
    std::atomic<bool> onQueue{false};
    queue.asyncAfter(50, [&] {
        onQueue = queue.isCurrent();
        fired = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onQueue.load());

    std::atomic<int> done{0};
    for (int i = 0; i < 16; ++i)
        DispatchQueue::globalAsync([&] { ++done; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load() == 16; }));
}
