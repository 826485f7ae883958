#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <set>
#include <unordered_map>
#include <vector>

struct epoll_event;

// One thread that waits on many sockets and wake-up times at once: an epoll
// set with every attached descriptor, an eventfd for work handed over from
// other threads, and the nearest wake-up time as the wait's time-out. It is
// the echo streams' shared thread; each wake-up costs one wait, not a pass
// over every source of a general event loop.
//
// Clients are attached, woken and detached on the loop's own thread only; a
// client is reached through a weak reference and held for as long as one of
// its calls runs. A client detached (or attached) by a call of another client
// gets no call from events of the same wait that were meant for its earlier
// registration.
class EchoEventLoop
{
public:
    using Block = std::function<void()>;
    using Handle = quint64;

    class Client
    {
    public:
        virtual ~Client() = default;
        // The descriptor has data waiting (level-triggered: called again at
        // the next wait while it still has).
        virtual void readable() = 0;
        // The wake-up time set with setWake() has come; it is cleared first.
        virtual void wake() = 0;
    };

    // The process's loop; never destroyed.
    static EchoEventLoop &shared();

    explicit EchoEventLoop(const char *threadName);
    // Runs what was posted so far, then stops and joins the thread. Not from
    // the loop's own thread.
    ~EchoEventLoop();
    EchoEventLoop(const EchoEventLoop &) = delete;
    EchoEventLoop &operator=(const EchoEventLoop &) = delete;

    // Runs the block on the loop's thread, after the blocks posted before it.
    void post(Block block);
    // Runs the block on the loop's thread and waits for it; inline when
    // called on that thread.
    void sync(const Block &block);
    bool isCurrent() const;

    // Loop thread only. attach() returns 0 when the descriptor cannot be
    // watched (errno tells why).
    Handle attach(std::weak_ptr<Client> client, int descriptor);
    void detach(Handle handle);
    // The client's next wake-up, on the MonotonicClock in nanoseconds (0: none).
    void setWake(Handle handle, quint64 atNanoseconds);
    // When the current pass's wait ended, on the same clock: what the calls of
    // the pass take as now (a datagram reported by the pass had come by then;
    // a wake-up called in the pass was due by then).
    quint64 wokeAt() const;

private:
    struct Entry {
        std::weak_ptr<Client> client;
        int descriptor = -1;
        quint64 wakeAt = 0;
    };

    void run();
    void runPosted();
    void runDueWakes();
    int wait(epoll_event *events, int capacity);

    int epoll_ = -1;
    int event_ = -1;
    std::mutex postMutex_;
    std::vector<Block> posted_;
    // Loop thread only.
    bool quit_ = false;
    bool fineTimeouts_ = true;
    quint64 wokeAt_ = 0;
    std::vector<Handle> due_;
    Handle nextHandle_ = 1;
    std::unordered_map<Handle, Entry> entries_;
    using Wakes = std::set<std::pair<quint64, Handle>>;
    Wakes wakes_;
    // Nodes of wake-ups that came, for the next ones (one per client at most).
    std::vector<Wakes::node_type> spareWakes_;
    std::thread thread_;
    std::thread::id threadId_;
};
