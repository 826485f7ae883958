#include "EchoEventLoop.h"

#include "MonotonicClock.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// The eventfd's key in the epoll set; clients' handles start at 1.
constexpr quint64 PostedKey = 0;
constexpr int EventsPerWait = 64;

template<typename F> void guarded(F &&call)
{
    try {
        call();
    } catch (...) {
        // A block or a client that throws loses its own work, not the loop.
        std::fprintf(stderr, "echo loop: a call threw and was dropped\n");
    }
}
} // namespace

EchoEventLoop &EchoEventLoop::shared()
{
    static EchoEventLoop *const loop = new EchoEventLoop("corvane-echo");
    return *loop;
}

EchoEventLoop::EchoEventLoop(const char *threadName)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || event_ < 0) {
        std::perror("echo loop");
        std::abort(); // out of descriptors at start-up: nothing sensible to run
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = PostedKey;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, event_, &ev);
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
    ::pthread_setname_np(thread_.native_handle(), threadName);
}

EchoEventLoop::~EchoEventLoop()
{
    post([this] { quit_ = true; });
    thread_.join();
    ::close(event_);
    ::close(epoll_);
}

bool EchoEventLoop::isCurrent() const { return std::this_thread::get_id() == threadId_; }

void EchoEventLoop::post(Block block)
{
    bool signal;
    {
        std::lock_guard<std::mutex> locker(postMutex_);
        // Only the first block of a batch signals: the loop takes them all
        // at once after it has read the signal.
        signal = posted_.empty();
        posted_.push_back(std::move(block));
    }
    if (signal) {
        const quint64 one = 1;
        ssize_t written;
        do {
            written = ::write(event_, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
    }
}

void EchoEventLoop::sync(const Block &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    post([&] {
        guarded(block);
        std::lock_guard<std::mutex> locker(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock<std::mutex> locker(mutex);
    finished.wait(locker, [&] { return done; });
}

EchoEventLoop::Handle EchoEventLoop::attach(std::weak_ptr<Client> client, int descriptor)
{
    const Handle handle = nextHandle_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = handle;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &ev) != 0)
        return 0;
    entries_.emplace(handle, Entry{std::move(client), descriptor, 0});
    return handle;
}

void EchoEventLoop::detach(Handle handle)
{
    const auto it = entries_.find(handle);
    if (it == entries_.end())
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.descriptor, nullptr);
    if (it->second.wakeAt)
        wakes_.erase({it->second.wakeAt, handle});
    entries_.erase(it);
}

void EchoEventLoop::setWake(Handle handle, quint64 atNanoseconds)
{
    const auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.wakeAt == atNanoseconds)
        return;
    const quint64 previous = it->second.wakeAt;
    it->second.wakeAt = atNanoseconds;
    if (previous && atNanoseconds) {
        // Moved in place: the set's node is reused, nothing is allocated.
        auto node = wakes_.extract({previous, handle});
        node.value().first = atNanoseconds;
        wakes_.insert(std::move(node));
    } else if (previous) {
        wakes_.erase({previous, handle});
    } else if (!spareWakes_.empty()) {
        // A node of a wake-up that came: a stream that sets its next one at
        // every wake-up allocates nothing.
        auto node = std::move(spareWakes_.back());
        spareWakes_.pop_back();
        node.value() = {atNanoseconds, handle};
        wakes_.insert(std::move(node));
    } else {
        wakes_.insert({atNanoseconds, handle});
    }
}

int EchoEventLoop::wait(epoll_event *events, int capacity)
{
    if (wakes_.empty())
        return ::epoll_wait(epoll_, events, capacity, -1);
    const quint64 at = wakes_.begin()->first;
    const quint64 now = MonotonicClock::nowNanoseconds();
    const quint64 left = at > now ? at - now : 0;
    // The wait's time-out to the nanosecond, so a wake-up is neither early
    // (a second wait) nor late by a millisecond's rounding.
    if (fineTimeouts_) {
        const timespec timeout{time_t(left / 1000000000u), long(left % 1000000000u)};
        const int n = ::epoll_pwait2(epoll_, events, capacity, &timeout, nullptr);
        if (n >= 0 || errno != ENOSYS)
            return n;
        fineTimeouts_ = false;
    }
    return ::epoll_wait(epoll_, events, capacity, int(std::min<quint64>((left + 999999) / 1000000, 1u << 30)));
}

void EchoEventLoop::run()
{
    epoll_event events[EventsPerWait];
    while (!quit_) {
        const int n = wait(events, EventsPerWait);
        if (n < 0 && errno != EINTR) {
            std::perror("echo loop: epoll_wait");
            return;
        }
        wokeAt_ = MonotonicClock::nowNanoseconds();
        for (int i = 0; i < n; ++i) {
            const Handle handle = events[i].data.u64;
            if (handle == PostedKey) {
                runPosted();
                continue;
            }
            // Looked up per event: an earlier call of this wait may have
            // detached it.
            const auto it = entries_.find(handle);
            if (it == entries_.end())
                continue;
            if (const std::shared_ptr<Client> client = it->second.client.lock())
                guarded([&] { client->readable(); });
        }
        runDueWakes();
    }
}

void EchoEventLoop::runPosted()
{
    // The signal is read before the blocks are taken, so a block posted
    // after the take signals again.
    quint64 count;
    while (::read(event_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> locker(postMutex_);
        blocks.swap(posted_);
    }
    for (Block &block : blocks)
        guarded(block);
}

quint64 EchoEventLoop::wokeAt() const { return wokeAt_; }

void EchoEventLoop::runDueWakes()
{
    // The pass's time: a wake-up that falls due while the calls of this pass
    // run comes at the next wait, which then does not sleep.
    const quint64 now = wokeAt_;
    // Only the wake-ups due now: one set again by a call for a time already
    // past runs at the next pass, after the sockets had their turn.
    due_.clear();
    while (!wakes_.empty() && wakes_.begin()->first <= now) {
        auto node = wakes_.extract(wakes_.begin());
        const Handle handle = node.value().second;
        due_.push_back(handle);
        entries_[handle].wakeAt = 0;
        if (spareWakes_.size() < entries_.size())
            spareWakes_.push_back(std::move(node));
    }
    for (const Handle handle : due_) {
        const auto it = entries_.find(handle);
        if (it == entries_.end())
            continue;
        if (const std::shared_ptr<Client> client = it->second.client.lock())
            guarded([&] { client->wake(); });
    }
}
