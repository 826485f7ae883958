#include "EchoEventLoop.h"
#include "LogCapture.h"
#include "MonotonicClock.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int CallTimeoutMs = 10000;

// A client that records its calls; what it does in them is up to the test.
struct Recorder : EchoEventLoop::Client {
    QMutex mutex;
    int readableCalls = 0;
    std::vector<quint64> wakeTimes;
    std::function<void()> onReadable;
    std::function<void()> onWake;
    void readable() override
    {
        {
            QMutexLocker locker(&mutex);
            ++readableCalls;
        }
        if (onReadable)
            onReadable();
    }
    void wake() override
    {
        {
            QMutexLocker locker(&mutex);
            wakeTimes.push_back(MonotonicClock::nowNanoseconds());
        }
        if (onWake)
            onWake();
    }
    int readables()
    {
        QMutexLocker locker(&mutex);
        return readableCalls;
    }
    std::vector<quint64> wakes()
    {
        QMutexLocker locker(&mutex);
        return wakeTimes;
    }
};

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int watched() const { return fds[0]; }
    void send() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    void drain() const
    {
        char byte;
        while (::read(fds[0], &byte, 1) == 1) {
        }
    }
};
} // namespace

// Blocks from many threads run one at a time, each thread's in its order;
// sync() waits for everything its thread posted before, and runs inline when
// a block of the loop calls it (no deadlock).
TEST(EchoEventLoop, PostedBlocksRunInOrderAndSyncWaitsForThem)
{
    EchoEventLoop loop("test-echo");
    constexpr int Threads = 4, Blocks = 2000;
    std::vector<int> last(Threads, -1); // touched on the loop's thread only
    std::atomic<int> outOfOrder{0}, running{0}, overlapping{0};
    std::atomic<bool> syncSawEverything{true};
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < Blocks; ++i) {
                loop.post([&, t, i] {
                    if (running.fetch_add(1) != 0)
                        ++overlapping;
                    if (last[t] != i - 1)
                        ++outOfOrder;
                    last[t] = i;
                    running.fetch_sub(1);
                });
            }
            loop.sync([&, t] {
                if (last[t] != Blocks - 1)
                    syncSawEverything = false;
            });
        });
    }
    for (std::thread &poster : posters)
        poster.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(overlapping.load(), 0);
    EXPECT_TRUE(syncSawEverything.load()) << "sync() returned before the blocks posted ahead of it ran";

    bool inner = false, onLoopThread = false;
    loop.sync([&] {
        onLoopThread = loop.isCurrent();
        loop.sync([&] { inner = true; });
    });
    EXPECT_TRUE(onLoopThread);
    EXPECT_TRUE(inner);
    EXPECT_FALSE(loop.isCurrent());
}

// Two clients readable in the same wait, each detaching the other from its
// call: only one is ever called, however long the other's socket stays
// readable; a new attachment of the same descriptor is heard again.
TEST(EchoEventLoop, ClientDetachedByAnotherCallHearsNothingMore)
{
    EchoEventLoop loop("test-echo");
    SocketPair first, second;
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    EchoEventLoop::Handle handleA = 0, handleB = 0;
    a->onReadable = [&] {
        first.drain();
        loop.detach(handleB);
    };
    b->onReadable = [&] {
        second.drain();
        loop.detach(handleA);
    };
    first.send();
    second.send();
    loop.sync([&] {
        handleA = loop.attach(a, first.watched());
        handleB = loop.attach(b, second.watched());
    });
    ASSERT_NE(handleA, 0u);
    ASSERT_NE(handleB, 0u);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a->readables() + b->readables() > 0; }, CallTimeoutMs))
        << "timed out waiting for either client's first call";
    // The wait that held both events is over once a block posted now ran.
    loop.sync([] {});
    first.send();
    second.send();
    loop.sync([] {});
    const bool aWon = a->readables() > 0;
    Recorder &winner = aWon ? *a : *b;
    Recorder &loser = aWon ? *b : *a;
    const SocketPair &winnerSocket = aWon ? first : second;
    const SocketPair &loserSocket = aWon ? second : first;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return winner.readables() >= 2; }, CallTimeoutMs))
        << "timed out waiting for the attached client's second call";
    EXPECT_EQ(loser.readables(), 0) << "a detached client was called";

    // Attached again (with a new handle), the same descriptor is heard.
    auto again = std::make_shared<Recorder>();
    again->onReadable = [&] { loserSocket.drain(); };
    EchoEventLoop::Handle handleAgain = 0;
    loop.sync([&] { handleAgain = loop.attach(again, loserSocket.watched()); });
    EXPECT_NE(handleAgain, 0u);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return again->readables() > 0; }, CallTimeoutMs))
        << "timed out waiting for the re-attached descriptor's call";
    EXPECT_EQ(loser.readables(), 0);
    winnerSocket.drain();
    loop.sync([&] {
        loop.detach(handleA);
        loop.detach(handleB);
        loop.detach(handleAgain);
    });
}

// A wake-up comes at its time, never before, once; moving it moves the call,
// clearing it cancels it; a client gone (no owner left) gets no call.
TEST(EchoEventLoop, WakesComeAtTheirTimeOnceAndNeverEarly)
{
    EchoEventLoop loop("test-echo");
    // Every attachment watches a descriptor of its own (none is readable).
    std::vector<std::unique_ptr<SocketPair>> sockets;
    const auto descriptor = [&] {
        sockets.push_back(std::make_unique<SocketPair>());
        return sockets.back()->watched();
    };
    struct Case { const char *what; qint64 firstMs; qint64 movedToMs; bool cleared; };
    const Case cases[] = {
        {"in the past", -5, 0, false},
        {"soon", 20, 0, false},
        {"moved later", 10, 60, false},
        {"moved earlier", 400, 15, false},
        {"cleared", 30, 0, true},
    };
    // Past every time above: by then each call that is to come has come.
    constexpr qint64 MarkerMs = 600;
    std::vector<std::shared_ptr<Recorder>> clients;
    std::vector<quint64> dueAt;
    auto marker = std::make_shared<Recorder>();
    bool goneCalled = false;
    struct Gone : EchoEventLoop::Client {
        bool *called = nullptr;
        void readable() override {}
        void wake() override { *called = true; }
    };
    auto gone = std::make_shared<Gone>();
    gone->called = &goneCalled;
    loop.sync([&] {
        const quint64 now = MonotonicClock::nowNanoseconds();
        const auto at = [now](qint64 ms) { return quint64(qint64(now) + ms * 1000000); };
        for (const Case &c : cases) {
            auto client = std::make_shared<Recorder>();
            const EchoEventLoop::Handle handle = loop.attach(client, descriptor());
            ASSERT_NE(handle, 0u);
            loop.setWake(handle, at(c.firstMs));
            quint64 due = at(c.firstMs);
            if (c.movedToMs) {
                due = at(c.movedToMs);
                loop.setWake(handle, due);
            }
            if (c.cleared) {
                loop.setWake(handle, 0);
                due = 0;
            }
            clients.push_back(client);
            dueAt.push_back(due);
        }
        loop.setWake(loop.attach(gone, descriptor()), now);
        gone.reset(); // its owner lets go before the loop gets to it
        loop.setWake(loop.attach(marker, descriptor()), at(MarkerMs));
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !marker->wakes().empty(); }, CallTimeoutMs))
        << "timed out waiting for the marker's wake-up";
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::vector<quint64> wakes = clients[i]->wakes();
        if (!dueAt[i]) {
            EXPECT_TRUE(wakes.empty());
            continue;
        }
        ASSERT_EQ(wakes.size(), 1u);
        EXPECT_GE(wakes[0], dueAt[i]) << "woken " << (dueAt[i] - wakes[0]) << " ns early";
    }
    EXPECT_FALSE(goneCalled);
}
