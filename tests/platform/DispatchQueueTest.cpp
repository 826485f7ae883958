#include "DispatchQueue.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

TEST(DispatchQueue, SerialQueueRunsBlocksInOrderOneAtATimeWithItsLabel)
{
    const QString label = QStringLiteral("com.ostrel.Corvane.KTUpdateQueue-0E2A7A52-2D7B-4E63-9C0E-1F4C6D0B9A11");
    std::vector<int> order;
    std::mutex m;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    QSet<QThread *> threads;
    QString seenLabel;
    std::atomic<bool> last{false};
    {
        DispatchQueue queue(label);
        for (int i = 0; i < 200; ++i)
            queue.async([&, i] {
                if (running.fetch_add(1) != 0)
                    ++overlaps;
                {
                    std::lock_guard<std::mutex> g(m);
                    order.push_back(i);
                    threads.insert(QThread::currentThread());
                    seenLabel = DispatchQueue::currentLabel();
                }
                running.fetch_sub(1);
                if (i == 199)
                    last = true;
            });
    } // the destructor does not wait: what was queued still runs
    ASSERT_TRUE(TestSupport::waitUntil([&] { return last.load(); }));
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(threads.contains(QThread::currentThread()));
    EXPECT_EQ(seenLabel, label);
}

TEST(DispatchQueue, AThousandQueuesShareTheFixedPool)
{
    // Every queue busy at once: the pool never grows past its size (no
    // block here waits), and each queue still runs its own blocks in order.
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 1000; ++i)
        queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("many-%1").arg(i)));
    std::vector<std::vector<int>> seen(1000);
    std::atomic<int> done{0};
    std::mutex m;
    QSet<QThread *> threads;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 1000; ++i)
            queues[size_t(i)]->async([&, i, round] {
                seen[size_t(i)].push_back(round);
                {
                    std::lock_guard<std::mutex> g(m);
                    threads.insert(QThread::currentThread());
                }
                ++done;
            });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load() == 5000; }, 10000));
    for (const auto &rounds : seen)
        EXPECT_EQ(rounds, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_LE(threads.size(), DispatchQueue::workerCount());
    EXPECT_LE(DispatchQueue::runningWorkerThreads(), DispatchQueue::workerCount() + 16);
    EXPECT_GE(DispatchQueue::workerCount(), 1);
    EXPECT_LE(DispatchQueue::workerCount(), 8);
}

TEST(DispatchQueue, DestroyingAQueueNeverWaitsAndDropsItsDelayedBlocks)
{
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> delayedRan{false};
    QElapsedTimer timer;
    {
        DispatchQueue queue(QStringLiteral("slow"));
        queue.async([&] {
            while (!release)
                QThread::msleep(1);
            finished = true;
        });
        queue.asyncAfter(20, [&] { delayedRan = true; });
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 50) << "the destructor returned while a block was still running";
    release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.load(); }));
    TestSupport::spin(100);
    EXPECT_FALSE(delayedRan.load()) << "a delayed block of a destroyed queue is dropped";
}

TEST(DispatchQueue, WaitingBlocksLetOtherQueuesRun)
{
    // More queues than workers, each blocked in a marked wait: the pool runs
    // spare workers, so a queue behind them still gets its turn, and a sync
    // from inside a pool block into a busy queue does not starve the pool.
    const int blockers = DispatchQueue::workerCount() + 2;
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    std::atomic<bool> release{false};
    std::atomic<int> waiting{0};
    for (int i = 0; i < blockers; ++i) {
        queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("blocked-%1").arg(i)));
        queues.back()->async([&] {
            const DispatchQueue::BlockingScope wait;
            ++waiting;
            while (!release)
                QThread::msleep(1);
        });
    }
    DispatchQueue other(QStringLiteral("other"));
    DispatchQueue target(QStringLiteral("target"));
    std::atomic<bool> ran{false};
    other.async([&] {
        int value = 0;
        target.sync([&] { value = 7; });
        ran = value == 7;
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ran.load(); }, 3000));
    release = true;
    for (auto &queue : queues)
        queue->sync([] {});
    EXPECT_EQ(waiting.load(), blockers);
}

TEST(DispatchQueue, QueuedWorkAlwaysGetsAWorkerWhateverTheBusyOnesWaitFor)
{
    // Work queued behind busy workers waits for them only while they are
    // likely to be done soon: blocks that wait for each other (as a round
    // trip marked as one, or unmarked, spinning) all get a worker at once,
    // and blocks queued by a block that then waits for them all run.
    struct Case {
        const char *name;
        bool marked;
        bool queuedFromAPoolBlock;
    };
    const Case cases[] = {
        {"blocks in marked waits for each other", true, false},
        {"blocks in unmarked waits for each other", false, false},
        {"blocks queued by a pool block that waits for them unmarked", false, true},
    };
    const int count = DispatchQueue::workerCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<DispatchQueue>> queues;
        for (int i = 0; i < count; ++i)
            queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("waiting-%1").arg(i)));
        std::atomic<int> started{0}, sawAll{0}, finished{0};
        // Well below the 10 s after which an idle worker looks for work by
        // itself.
        const auto waitFor = [](const std::function<bool()> &condition) {
            QElapsedTimer timer;
            timer.start();
            while (!condition() && timer.elapsed() < 5000)
                QThread::msleep(1);
            return condition();
        };
        const auto queueAll = [&] {
            for (auto &queue : queues)
                queue->async([&] {
                    ++started;
                    bool all = false;
                    if (c.queuedFromAPoolBlock) {
                        all = true;
                    } else if (c.marked) {
                        const DispatchQueue::BlockingScope wait;
                        all = waitFor([&] { return started.load() == count; });
                    } else {
                        all = waitFor([&] { return started.load() == count; });
                    }
                    sawAll += all ? 1 : 0;
                    ++finished;
                });
        };
        DispatchQueue outer(QStringLiteral("outer"));
        std::atomic<bool> outerSawThemRun{false};
        if (c.queuedFromAPoolBlock)
            outer.async([&] {
                queueAll();
                outerSawThemRun = waitFor([&] { return finished.load() == count; });
            });
        else
            queueAll();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.load() == count; }, 15000))
            << started.load() << " of " << count << " blocks started";
        EXPECT_EQ(sawAll.load(), count) << "a block waited for the others in vain";
        if (c.queuedFromAPoolBlock) {
            outer.sync([] {});
            EXPECT_TRUE(outerSawThemRun.load());
        }
        for (auto &queue : queues)
            queue->sync([] {});
    }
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

// Blocks queued for the main thread by many queues at once: each queue's
// blocks run in its order, on the main thread, gathered into a few events
// (not one per block); a block that runs a nested event loop does not hold
// up the ones behind it; a worker's mainSync runs after its earlier blocks.
TEST(DispatchQueue, MainQueueGathersBlocksInOrderAndNeverHoldsThemBehindANestedLoop)
{
    struct MetaCallCounter : QObject {
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
                ++count;
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);

    constexpr int Queues = 8, Blocks = 50;
    std::vector<std::vector<int>> order(Queues);
    std::atomic<int> ran{0};
    bool offMainThread = false;
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    for (int q = 0; q < Queues; ++q) {
        queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("poster-%1").arg(q)));
        queues.back()->async([&, q] {
            for (int b = 0; b < Blocks; ++b)
                DispatchQueue::mainAsync([&, q, b] {
                    order[size_t(q)].push_back(b);
                    offMainThread = offMainThread || !DispatchQueue::isMainThread();
                    ++ran;
                });
        });
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load() == Queues * Blocks; }));
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_FALSE(offMainThread);
    for (int q = 0; q < Queues; ++q) {
        std::vector<int> expected(Blocks);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order[size_t(q)], expected) << "queue " << q;
    }
    EXPECT_LT(counter.count, Queues * Blocks / 4) << "main-thread events for " << Queues * Blocks << " blocks";

    // A nested loop inside one block still runs the block queued right
    // behind it, in the same gathering.
    constexpr int NestedLoopTimeoutMs = 10000;
    bool behindRan = false;
    std::atomic<bool> nestedDone{false};
    bool ranInsideTheNestedLoop = false;
    QEventLoop *nestedLoop = nullptr;
    DispatchQueue poster(QStringLiteral("nested-poster"));
    poster.async([&] {
        DispatchQueue::mainAsync([&] {
            QEventLoop nested;
            nestedLoop = &nested;
            QTimer::singleShot(NestedLoopTimeoutMs, &nested, &QEventLoop::quit);
            nested.exec();
            nestedLoop = nullptr;
            ranInsideTheNestedLoop = behindRan;
            nestedDone = true;
        });
        DispatchQueue::mainAsync([&] {
            behindRan = true;
            if (nestedLoop)
                nestedLoop->quit();
        });
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return nestedDone.load(); }, NestedLoopTimeoutMs * 2));
    EXPECT_TRUE(ranInsideTheNestedLoop);

    // A worker's mainSync comes after the blocks it queued before.
    std::vector<int> sequence;
    std::atomic<bool> synced{false};
    poster.async([&] {
        DispatchQueue::mainAsync([&] { sequence.push_back(1); });
        DispatchQueue::mainSync([&] { sequence.push_back(2); });
        synced = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return synced.load(); }));
    EXPECT_EQ(sequence, (std::vector<int>{1, 2}));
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

TEST(DispatchQueue, ABatchOfSubmissionsRunsEveryQueueInOrderAndNothingWaitsBehindABusyBlock)
{
    // A batch as a poll tick makes it: several queues, each with a few blocks.
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 10; ++i)
        queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("batched-%1").arg(i)));
    std::mutex m;
    std::vector<std::vector<int>> seen(queues.size());
    std::atomic<int> done{0};
    {
        const DispatchQueue::SubmissionBatch batch;
        for (int round = 0; round < 3; ++round)
            for (size_t i = 0; i < queues.size(); ++i)
                queues[i]->asyncInBatch([&, i, round] {
                    {
                        std::lock_guard<std::mutex> g(m);
                        seen[i].push_back(round);
                    }
                    ++done;
                });
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load() == 30; })) << "a batch's blocks ran";
    for (const auto &rounds : seen)
        EXPECT_EQ(rounds, (std::vector<int>{0, 1, 2}));

    // The worker that takes a batch may be held up by one of its blocks,
    // marked as a wait or not: the rest of the batch still runs meanwhile.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "a marked wait" : "busy without a mark");
        std::atomic<int> others{0};
        std::atomic<bool> sawOthers{false};
        std::atomic<bool> finished{false};
        {
            const DispatchQueue::SubmissionBatch batch;
            queues[0]->asyncInBatch([&] {
                std::optional<DispatchQueue::BlockingScope> wait;
                if (marked)
                    wait.emplace();
                // Bounded: a stranded batch shows as a failure, not a hang.
                QElapsedTimer held;
                held.start();
                while (others.load() < int(queues.size()) - 1 && held.elapsed() < 5000)
                    QThread::msleep(1);
                sawOthers = others.load() == int(queues.size()) - 1;
                finished = true;
            });
            for (size_t i = 1; i < queues.size(); ++i)
                queues[i]->asyncInBatch([&] { ++others; });
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.load(); }, 10000));
        EXPECT_TRUE(sawOthers.load()) << "the other queues of the batch ran while one block held its worker";
    }

    // A sync from inside the batch on a queue it gathered returns: what was
    // gathered goes to the pool before the wait.
    std::atomic<bool> synced{false};
    {
        const DispatchQueue::SubmissionBatch batch;
        std::atomic<int> order{0};
        int asyncAt = -1;
        int syncAt = -1;
        queues[3]->asyncInBatch([&] { asyncAt = order++; });
        queues[3]->sync([&] { syncAt = order++; });
        EXPECT_EQ(asyncAt, 0);
        EXPECT_EQ(syncAt, 1);
        synced = true;
    }
    EXPECT_TRUE(synced.load());

    // Other work queued meanwhile (a plain async) is not held back by the batch.
    {
        const DispatchQueue::SubmissionBatch batch;
        std::atomic<bool> ran{false};
        queues[4]->async([&] { ran = true; });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ran.load(); })) << "a plain async ran while the batch was open";
    }
    for (auto &queue : queues)
        queue->sync([] {});
}

// Preludes: each runs once, before its queue's block and never beside a
// block of its queue; queues lined up in a batch have theirs run together
// ahead of the first block; a prelude for a busy queue is not kept (its
// block does the whole work).
TEST(DispatchQueue, PreludesRunOnceAheadOfTheirBlocksAndOnlyForAnIdleQueue)
{
    constexpr int Count = 10;
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    for (int i = 0; i < Count; ++i)
        queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("prelude-%1").arg(i)));
    std::mutex m;
    std::vector<QString> events;
    std::vector<std::atomic<bool>> inBlock(Count);
    std::atomic<int> overlaps{0}, preludesOffQueue{0}, done{0};
    const auto note = [&](const QString &event) {
        std::lock_guard g(m);
        events.push_back(event);
    };
    {
        const DispatchQueue::SubmissionBatch batch;
        for (int i = 0; i < Count; ++i)
            queues[size_t(i)]->asyncInBatch(
                [&, i] {
                    inBlock[size_t(i)] = true;
                    note(QStringLiteral("block %1").arg(i));
                    QThread::usleep(200);
                    inBlock[size_t(i)] = false;
                    ++done;
                },
                [&, i] {
                    if (inBlock[size_t(i)])
                        ++overlaps;
                    if (!queues[size_t(i)]->isCurrent())
                        ++preludesOffQueue;
                    note(QStringLiteral("prelude %1").arg(i));
                });
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.load() == Count; })) << "timed out waiting for the blocks";
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(preludesOffQueue.load(), 0) << "a prelude runs as its queue";
    std::lock_guard g(m);
    ASSERT_EQ(events.size(), size_t(2 * Count));
    for (int i = 0; i < Count; ++i) {
        const auto prelude = std::find(events.begin(), events.end(), QStringLiteral("prelude %1").arg(i));
        const auto block = std::find(events.begin(), events.end(), QStringLiteral("block %1").arg(i));
        ASSERT_NE(prelude, events.end()) << i;
        EXPECT_LT(prelude - events.begin(), block - events.begin()) << "queue " << i;
    }
    // One worker took the batch: the preludes behind the first block ran
    // before it (unless the pool gave a second worker part of the batch).
    const auto firstBlock = std::find_if(events.begin(), events.end(), [](const QString &e) { return e.startsWith(QStringLiteral("block")); });
    EXPECT_GE(firstBlock - events.begin(), 2) << "at least one prelude ran ahead of another queue's block";

    // A busy queue keeps no prelude; the block runs all the same.
    std::atomic<bool> release{false}, ran{false}, preludeRan{false};
    queues[0]->async([&] {
        const DispatchQueue::BlockingScope waiting;
        while (!release)
            QThread::msleep(1);
    });
    queues[0]->asyncInBatch([&] { ran = true; }, [&] { preludeRan = true; });
    release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load(); })) << "timed out waiting for the busy queue's block";
    EXPECT_FALSE(preludeRan.load());
    for (auto &queue : queues)
        queue->sync([] {});
}
