#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// The queue running on this thread now (a strand or an own-thread queue).
thread_local const void *currentQueue = nullptr;
thread_local QString currentQueueLabel;
thread_local bool isPoolWorker = false;
thread_local int blockingDepth = 0;
// When the pool worker running on this thread began its round trip (steady
// clock ticks; 0 while it is not in one). Owned by the pool.
thread_local std::atomic<std::chrono::steady_clock::rep> *blockedSinceSlot = nullptr;
// The submissions of the current thread's SubmissionBatch, if one is open.
thread_local int batchDepth = 0;
thread_local std::vector<std::shared_ptr<DispatchQueue::Strand>> batchedStrands;

std::atomic<bool> applicationClosing{false};

void runGuarded(const DispatchQueue::Block &block)
{
    try {
        block();
    } catch (...) {
        // Blocks never throw across the queue.
    }
}

// Sets the current queue for the lifetime of the object, restoring the
// previous one (a sync from one queue into another nests).
class CurrentQueueScope
{
public:
    CurrentQueueScope(const void *queue, const QString &label)
        : previous(currentQueue), previousLabel(std::move(currentQueueLabel))
    {
        currentQueue = queue;
        currentQueueLabel = label;
    }
    ~CurrentQueueScope()
    {
        currentQueue = previous;
        currentQueueLabel = std::move(previousLabel);
    }

private:
    const void *previous;
    QString previousLabel;
};

void nameThread(const char *name) { pthread_setname_np(pthread_self(), name); }

constexpr int MaximumWorkers = 8;
constexpr int SpareWorkers = 16;
constexpr int StrandBatch = 32;
// How many queued strands a worker starts ahead (their preludes) before it
// runs the first of them: their round trips overlap, and the worker finds
// most answers waiting instead of sleeping once for each.
constexpr int PreludesAhead = 16;
constexpr auto SpareIdleTime = std::chrono::seconds(10);
// How long a worker waits in a round trip before the pool starts a spare for
// the work queued behind it. Healthy agents answer well within it, so a busy
// pool of healthy targets never grows; a frozen or slow peer lets the others
// on after at most this long.
constexpr auto SpareDelay = std::chrono::milliseconds(50);
// Work queued behind workers that are busy or in a round trip younger than
// PaceRoundTrip waits for them; the pool adds a worker for it when none of
// them is, and one more each PaceQueueWait the oldest queued block waits
// while the queue would take those workers longer than PaceDrainSeconds.
// A quarter second keeps a thousand healthy agents' round trips in turn on
// one or two workers (side by side, each costs the process more) and still
// leaves most of the shortest poll interval.
constexpr auto PaceRoundTrip = std::chrono::milliseconds(2);
constexpr auto PaceQueueWait = std::chrono::milliseconds(10);
constexpr double PaceDrainSeconds = 0.25;
} // namespace

// ---------------------------------------------------------------- strands

struct DispatchQueue::Strand : std::enable_shared_from_this<Strand> {
    explicit Strand(QString label) : label(std::move(label)) {}

    const QString label;
    mutable std::mutex mutex;
    std::deque<Block> blocks;
    bool scheduled = false; // a drain is queued on the pool, running, or a sync runs inline
    bool closed = false;    // the queue object is gone: delayed blocks are dropped
    Block prelude;          // for the first block queued, see DispatchQueue::asyncInBatch
    std::atomic<bool> hasPrelude{false};

    // gather: an idle strand joins the current thread's SubmissionBatch, if any.
    void async(Block block, bool gather = false, Block prelude = {});
    // By the worker that holds the strand's queued turn.
    void runPrelude();
    void drain();
    // Called with the mutex held, scheduled already set.
    void submitLocked(bool gather = false);
};

namespace {

// The fixed pool of workers every strand and the global queue run on.
class WorkerPool
{
public:
    static WorkerPool &shared()
    {
        // Never destroyed: workers may still finish a block while statics go.
        static WorkerPool *pool = new WorkerPool;
        return *pool;
    }

    void submit(std::shared_ptr<DispatchQueue::Strand> strand, DispatchQueue::Block block)
    {
        std::unique_lock locker(mutex);
        tasks.push_back(Task{std::move(strand), std::move(block), Clock::now()});
        offerForQueuedLocked();
    }

    // A batch of strands (a poll tick's targets): queued together, so the
    // workers at work take them in turn and at most one is woken for all.
    void submitBatch(std::vector<std::shared_ptr<DispatchQueue::Strand>> strands)
    {
        if (strands.empty())
            return;
        std::unique_lock locker(mutex);
        const Clock::time_point now = Clock::now();
        for (std::shared_ptr<DispatchQueue::Strand> &strand : strands)
            tasks.push_back(Task{std::move(strand), {}, now});
        offerForQueuedLocked();
    }

    // Only a worker's outermost wait counts. A round trip is marked without
    // the pool's lock: the lock (and the watcher) are only needed when work
    // is queued that no idle worker will take.
    void enterBlocking()
    {
        if (blockingDepth++ > 0 || !blockedSinceSlot)
            return;
        blockedSinceSlot->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        blocked.fetch_add(1);
        if (!watching.load(std::memory_order_acquire) || waitingBeyondIdle.load()) {
            std::unique_lock locker(mutex);
            ensureWatcherLocked();
            if (watcherWaitsForWork)
                watchWake.notify_one();
        }
    }

    void leaveBlocking()
    {
        if (--blockingDepth > 0 || !blockedSinceSlot)
            return;
        blocked.fetch_sub(1);
        blockedSinceSlot->store(0, std::memory_order_relaxed);
    }

    void setBase(int count)
    {
        std::unique_lock locker(mutex);
        base = std::clamp(count, 1, MaximumWorkers);
        wake.notify_all(); // extra idle workers notice and leave
    }

    int baseCount() const
    {
        std::unique_lock locker(mutex);
        return base;
    }

    int threadCount() const
    {
        std::unique_lock locker(mutex);
        return threads;
    }

private:
    struct Task {
        std::shared_ptr<DispatchQueue::Strand> strand;
        DispatchQueue::Block block;
        Clock::time_point queued;
    };

    WorkerPool() : base(DispatchQueue::defaultWorkerCount()) {}

    using Slot = std::atomic<Clock::rep>;

    // Whether work is queued beyond the workers woken for it, for round
    // trips that start without the lock.
    void noteWaitingLocked() { waitingBeyondIdle.store(int(tasks.size()) > wakesPending); }

    // After queueing: a worker for the new work unless the workers at work
    // will get to it soon. The watcher follows whatever no woken worker is
    // on its way to, and widens the pool if the workers do not get to it.
    void offerForQueuedLocked()
    {
        offerIfNobodyWillTakeItLocked();
        noteWaitingLocked();
        if (int(tasks.size()) <= wakesPending)
            return; // workers on their way take it all
        ensureWatcherLocked();
        if (watcherWaitsForWork)
            watchWake.notify_one();
    }

    // When each worker in a round trip began it.
    std::vector<Clock::time_point> blockedSinceLocked() const
    {
        std::vector<Clock::time_point> since;
        for (const auto &slot : roundTripStarts)
            if (const Clock::rep ticks = slot->load(std::memory_order_relaxed))
                since.push_back(Clock::time_point(Clock::duration(ticks)));
        return since;
    }

    // Workers that have waited in a round trip for longer than SpareDelay.
    int longBlockedLocked(Clock::time_point now) const
    {
        int count = 0;
        for (const Clock::time_point since : blockedSinceLocked())
            if (now - since >= SpareDelay)
                ++count;
        return count;
    }

    int allowedLocked() const
    {
        return base + std::min(blocked.load() == 0 ? 0 : longBlockedLocked(Clock::now()), SpareWorkers);
    }

    // Workers that will take queued work soon: woken ones on their way,
    // those running a block, and those in a round trip that began less than
    // PaceRoundTrip ago (a healthy agent's answer). Queued work waits for
    // them rather than waking another worker: round trips side by side cost
    // each of them more than the same ones in turn.
    int progressingLocked(Clock::time_point now) const
    {
        int inRoundTrip = 0, young = 0;
        for (const Clock::time_point since : blockedSinceLocked()) {
            ++inRoundTrip;
            if (now - since < PaceRoundTrip)
                ++young;
        }
        const int running = std::max(0, threads - idle - inRoundTrip);
        return wakesPending + running + young;
    }

    // Wakes idle workers (or starts workers, spares included, up to what is
    // allowed) for up to count queued blocks.
    void offerLocked(int count)
    {
        for (; count > 0; --count) {
            if (idle > wakesPending) {
                ++wakesPending;
                wake.notify_one();
            } else if (threads < allowedLocked()) {
                startWorkerLocked();
            } else {
                break;
            }
        }
        noteWaitingLocked();
    }

    // One worker for queued work that none of the workers at work will get
    // to soon.
    void offerIfNobodyWillTakeItLocked()
    {
        if (int(tasks.size()) > wakesPending && progressingLocked(Clock::now()) == 0)
            offerLocked(1);
    }

    // A woken or started worker has arrived: one offered wake-up less.
    void wakeArrivedLocked()
    {
        if (wakesPending > 0)
            --wakesPending;
        noteWaitingLocked();
    }

    void ensureWatcherLocked()
    {
        if (watching.load(std::memory_order_relaxed))
            return;
        watching.store(true, std::memory_order_release);
        std::thread([this] { watch(); }).detach();
    }

    // Widens the pool for queued work nobody takes: within PaceQueueWait
    // when no worker will get to it soon (every round trip has taken longer
    // than a healthy answer does), otherwise by one worker each
    // PaceQueueWait while the oldest block has waited that long; starts
    // spares once a worker has waited SpareDelay. Sleeps while nothing
    // waits, so a pool of healthy targets costs it no wake-ups beyond one
    // every PaceQueueWait of a burst of polls.
    void watch()
    {
        nameThread("corvane-pool-watch");
        std::unique_lock locker(mutex);
        Clock::time_point weighed{}; // when the queue's wait was last weighed
        for (;;) {
            if (int(tasks.size()) <= wakesPending) {
                watcherWaitsForWork = true;
                watchWake.wait(locker);
                watcherWaitsForWork = false;
                continue;
            }
            Clock::time_point now = Clock::now();
            const int progressing = progressingLocked(now);
            if (progressing == 0) {
                offerLocked(1);
                weighed = now;
            } else if (now - tasks.front().queued >= PaceQueueWait && now - weighed >= PaceQueueWait) {
                weighed = now;
                // An unmarked wait for queued work is a block that never
                // ends: counted as taking the whole wait so far.
                const double oldest = std::chrono::duration<double>(now - tasks.front().queued).count();
                const double perBlock = std::max(meanBlockSeconds, oldest / double(tasks.size()));
                if (double(tasks.size()) * perBlock / double(progressing) > PaceDrainSeconds
                    || oldest >= PaceDrainSeconds)
                    offerLocked(1);
            }
            now = Clock::now();
            Clock::time_point next =
                std::min(now + SpareDelay, std::max(tasks.front().queued, weighed) + PaceQueueWait);
            // A young round trip is looked at again once it is older than a
            // healthy answer, but no sooner than PaceQueueWait: a burst of
            // short round trips would otherwise wake the watcher for each.
            for (const Clock::time_point since : blockedSinceLocked()) {
                if (since + PaceRoundTrip > now)
                    next = std::min(next, std::max(since + PaceRoundTrip, now + PaceQueueWait));
                else if (since + SpareDelay > now)
                    next = std::min(next, since + SpareDelay);
            }
            watchWake.wait_until(locker, std::max(next, now + std::chrono::microseconds(100)));
        }
    }

    // Runs the prelude of the strand taken and those of the strands with a
    // prelude queued right behind it, which are held out of the queue
    // meanwhile (no other worker runs them while their prelude does) and
    // then go back to its front in their order. Returns with the lock held.
    void runPreludesLocked(std::unique_lock<std::mutex> &locker, const Task &taken)
    {
        std::vector<Task> held;
        while (int(held.size()) + 1 < PreludesAhead && !tasks.empty() && tasks.front().strand
               && tasks.front().strand->hasPrelude.load(std::memory_order_acquire)) {
            held.push_back(std::move(tasks.front()));
            tasks.pop_front();
        }
        locker.unlock();
        taken.strand->runPrelude();
        for (const Task &task : held)
            task.strand->runPrelude();
        locker.lock();
        for (auto task = held.rbegin(); task != held.rend(); ++task)
            tasks.push_front(std::move(*task));
        if (!held.empty())
            offerForQueuedLocked();
    }

    void startWorkerLocked()
    {
        ++threads;
        ++wakesPending; // it takes a block first thing
        const int number = ++started;
        std::thread([this, number] { run(number); }).detach();
    }

    void run(int number)
    {
        nameThread(QByteArray("corvane-pool-" + QByteArray::number(number)).constData());
        isPoolWorker = true;
        std::unique_lock locker(mutex);
        wakeArrivedLocked();
        roundTripStarts.push_back(std::make_unique<Slot>(0));
        blockedSinceSlot = roundTripStarts.back().get();
        for (;;) {
            if (tasks.empty()) {
                ++idle;
                noteWaitingLocked();
                const bool timedOut = wake.wait_for(locker, SpareIdleTime) == std::cv_status::timeout;
                --idle;
                // Every wake counts as one offered; a spurious one only
                // makes the pool offer again sooner.
                wakeArrivedLocked();
                if (tasks.empty() && ((timedOut && threads > base) || threads > allowedLocked()))
                    break;
                continue;
            }
            Task task = std::move(tasks.front());
            tasks.pop_front();
            noteWaitingLocked();
            if (task.strand && task.strand->hasPrelude.load(std::memory_order_acquire))
                runPreludesLocked(locker, task);
            locker.unlock();
            const Clock::time_point began = Clock::now();
            if (task.strand) {
                task.strand->drain();
            } else {
                DispatchQueue::BlockingScope mayWait;
                runGuarded(task.block);
            }
            task = Task{};
            const double took = std::chrono::duration<double>(Clock::now() - began).count();
            locker.lock();
            meanBlockSeconds += (took - meanBlockSeconds) / 16;
        }
        roundTripStarts.erase(std::find_if(roundTripStarts.begin(), roundTripStarts.end(), [](const auto &slot) { return slot.get() == blockedSinceSlot; }));
        blockedSinceSlot = nullptr;
        --threads;
        // What it leaves queued (a lower pool size) goes to the others.
        offerIfNobodyWillTakeItLocked();
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    int base;
    int threads = 0;
    int idle = 0;
    int started = 0;
    // Idle workers woken (and workers started) that have not yet taken a
    // block.
    int wakesPending = 0;
    // How long a task has taken a worker lately (a moving mean).
    double meanBlockSeconds = 0;
    // Each running worker's round-trip start (0 when not in one), and how
    // many are in one.
    std::vector<std::unique_ptr<Slot>> roundTripStarts;
    std::atomic<int> blocked{0};
    std::atomic<bool> waitingBeyondIdle{false};
    std::condition_variable watchWake;
    std::atomic<bool> watching{false};
    bool watcherWaitsForWork = false;
};

// One thread for every asyncAfter of every strand.
class DelayedBlocks
{
public:
    static DelayedBlocks &shared()
    {
        static DelayedBlocks *timer = new DelayedBlocks;
        return *timer;
    }

    void schedule(Clock::time_point when, std::weak_ptr<DispatchQueue::Strand> strand, DispatchQueue::Block block)
    {
        add(when, Entry{std::move(strand), std::move(block), false});
    }

    // A short block run on the timer's own thread when its time comes.
    void scheduleHere(Clock::time_point when, DispatchQueue::Block block)
    {
        add(when, Entry{{}, std::move(block), true});
    }

private:
    struct Entry {
        std::weak_ptr<DispatchQueue::Strand> strand;
        DispatchQueue::Block block;
        bool here = false;
    };

    void add(Clock::time_point when, Entry entry)
    {
        std::unique_lock locker(mutex);
        if (!running) {
            running = true;
            std::thread([this] { run(); }).detach();
        }
        const bool earliest = entries.empty() || when < entries.begin()->first;
        entries.emplace(when, std::move(entry));
        if (earliest)
            wake.notify_one();
    }

    void run()
    {
        nameThread("corvane-timer");
        std::unique_lock locker(mutex);
        for (;;) {
            if (entries.empty()) {
                wake.wait(locker);
                continue;
            }
            const auto first = entries.begin();
            if (Clock::now() < first->first) {
                wake.wait_until(locker, first->first);
                continue;
            }
            Entry entry = std::move(first->second);
            entries.erase(first);
            locker.unlock();
            if (entry.here) {
                runGuarded(entry.block);
            } else if (const std::shared_ptr<DispatchQueue::Strand> strand = entry.strand.lock()) {
                bool closed = false;
                {
                    std::lock_guard strandLocker(strand->mutex);
                    closed = strand->closed;
                }
                if (!closed)
                    strand->async(std::move(entry.block));
            }
            entry = Entry{};
            locker.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<Clock::time_point, Entry> entries;
    bool running = false;
};

} // namespace

void DispatchQueue::Strand::submitLocked(bool gather)
{
    if (gather && batchDepth > 0) {
        batchedStrands.push_back(shared_from_this());
        return;
    }
    WorkerPool::shared().submit(shared_from_this(), {});
}

void DispatchQueue::Strand::async(Block block, bool gather, Block prelude)
{
    std::lock_guard locker(mutex);
    if (prelude && !scheduled && blocks.empty()) {
        this->prelude = std::move(prelude);
        hasPrelude.store(true, std::memory_order_release);
    }
    blocks.push_back(std::move(block));
    if (!scheduled) {
        scheduled = true;
        submitLocked(gather);
    }
}

void DispatchQueue::Strand::runPrelude()
{
    if (!hasPrelude.load(std::memory_order_acquire))
        return;
    Block work;
    {
        std::lock_guard locker(mutex);
        work = std::move(prelude);
        prelude = nullptr;
        hasPrelude.store(false, std::memory_order_relaxed);
        if (closed)
            return;
    }
    if (work) {
        const CurrentQueueScope scope(this, label);
        runGuarded(work);
    }
}

void DispatchQueue::Strand::drain()
{
    const CurrentQueueScope scope(this, label);
    for (int n = 0; n < StrandBatch; ++n) {
        Block block;
        {
            std::lock_guard locker(mutex);
            if (blocks.empty()) {
                scheduled = false;
                return;
            }
            block = std::move(blocks.front());
            blocks.pop_front();
        }
        runGuarded(block);
    }
    // More to do: go to the back of the pool's line so other strands get a turn.
    std::lock_guard locker(mutex);
    if (blocks.empty())
        scheduled = false;
    else
        submitLocked();
}

// ---------------------------------------------------------------- own-thread queues

namespace {
class QueueThread : public QThread
{
public:
    QueueThread(const void *queue, const QString &label) : queue(queue), label(label) {}

protected:
    void run() override
    {
        const CurrentQueueScope scope(queue, label);
        exec();
    }

private:
    const void *queue;
    QString label;
};
} // namespace

struct DispatchQueue::OwnThreadPrivate {
    QString label;
    QueueThread *thread = nullptr;
    QObject *worker = nullptr;
};

// ---------------------------------------------------------------- the queue

DispatchQueue::DispatchQueue(const QString &label, Execution execution)
{
    if (execution == Execution::Strand) {
        strand = std::make_shared<Strand>(label);
        return;
    }
    own = std::make_unique<OwnThreadPrivate>();
    own->label = label;
    own->thread = new QueueThread(own.get(), label);
    own->thread->setObjectName(label.left(15));
    own->worker = new QObject;
    own->worker->moveToThread(own->thread);
    own->thread->start();
}

DispatchQueue::~DispatchQueue()
{
    if (strand) {
        std::lock_guard locker(strand->mutex);
        strand->closed = true;
        return;
    }
    QThread *thread = own->thread;
    QObject *worker = own->worker;
    if (isCurrent()) {
        // Destroyed from one of its own blocks: the thread finishes on its own
        // once this block returns.
        QObject::connect(thread, &QThread::finished, [worker, thread] {
            delete worker;
            thread->deleteLater();
        });
        QMetaObject::invokeMethod(worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    thread->wait();
    delete worker;
    delete thread;
}

QString DispatchQueue::label() const { return strand ? strand->label : own->label; }

void DispatchQueue::async(Block block)
{
    if (strand)
        strand->async(std::move(block));
    else
        QMetaObject::invokeMethod(own->worker, std::move(block), Qt::QueuedConnection);
}

void DispatchQueue::asyncInBatch(Block block, Block prelude)
{
    if (strand)
        strand->async(std::move(block), true, std::move(prelude));
    else
        async(std::move(block));
}

void DispatchQueue::sync(const Block &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    if (!strand) {
        QMetaObject::invokeMethod(own->worker, [&block] { block(); }, Qt::BlockingQueuedConnection);
        return;
    }
    bool inline_ = false;
    {
        std::lock_guard locker(strand->mutex);
        if (!strand->scheduled && strand->blocks.empty()) {
            strand->scheduled = true; // the strand is ours while the block runs here
            inline_ = true;
        }
    }
    if (inline_) {
        {
            const CurrentQueueScope scope(strand.get(), strand->label);
            runGuarded(block);
        }
        std::lock_guard locker(strand->mutex);
        if (strand->blocks.empty())
            strand->scheduled = false;
        else
            strand->submitLocked();
        return;
    }
    handOverBatch(); // what this thread gathered must not wait behind the wait below
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    } done;
    strand->async([&block, &done] {
        runGuarded(block);
        std::lock_guard locker(done.mutex);
        done.done = true;
        done.cv.notify_all();
    });
    const BlockingScope waiting;
    std::unique_lock locker(done.mutex);
    done.cv.wait(locker, [&done] { return done.done; });
}

void DispatchQueue::asyncAfter(qint64 milliseconds, Block block)
{
    if (milliseconds <= 0) {
        async(std::move(block));
        return;
    }
    if (strand) {
        DelayedBlocks::shared().schedule(Clock::now() + std::chrono::milliseconds(milliseconds), strand,
                                         std::move(block));
        return;
    }
    QObject *worker = own->worker;
    QMetaObject::invokeMethod(worker, [worker, milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, worker, std::move(block));
    }, Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const
{
    return currentQueue && currentQueue == (strand ? static_cast<const void *>(strand.get()) : own.get());
}

bool DispatchQueue::isBusy() const
{
    if (!strand)
        return false;
    std::lock_guard locker(strand->mutex);
    return strand->scheduled || !strand->blocks.empty();
}

QString DispatchQueue::currentLabel() { return currentQueueLabel; }

// ---------------------------------------------------------------- the main queue

namespace {
// How long blocks queued for the main thread from other threads gather
// before the main thread is woken for them: the polls of one tick end
// within it, and the main thread wakes once for all their results instead
// of once per poll (a thousand polls in turn take a few such spans). At
// most a frame, so nothing shown comes later than the next frame would.
constexpr auto MainGatherTime = std::chrono::milliseconds(16);

// Blocks for the main thread, in the order they were queued. One posted
// event stands for all of them: a thread that queues behind a pending event
// neither posts nor wakes the main thread again.
class MainBlocks
{
public:
    static MainBlocks &shared()
    {
        static MainBlocks *blocks = new MainBlocks;
        return *blocks;
    }

    // A block someone waits for (urgent) wakes the main thread at once; it
    // still runs after the blocks queued before it.
    void add(QCoreApplication *app, DispatchQueue::Block block, bool urgent = false)
    {
        bool post = false;
        bool watch = false;
        {
            std::lock_guard locker(mutex);
            if (app != postedTo) {
                postedTo = app;
                posted = false;
                watch = true;
            }
            blocks.push_back(std::move(block));
            if (!posted || urgent) {
                posted = true;
                post = true;
            }
        }
        if (watch)
            QObject::connect(app, &QObject::destroyed, [app] { shared().forget(app); });
        if (!post)
            return;
        if (urgent || QThread::currentThread() == app->thread())
            postDrain(app);
        else
            DelayedBlocks::shared().scheduleHere(Clock::now() + MainGatherTime, [app] { shared().postFor(app); });
    }

private:
    static void postDrain(QCoreApplication *app)
    {
        QMetaObject::invokeMethod(app, [] { shared().drain(); }, Qt::QueuedConnection);
    }

    // Runs the blocks queued when the pass began, one by one. Before each
    // one, what is left behind it has an event of its own: a block that runs
    // a nested event loop (a modal dialog) never holds the others up, and
    // blocks queued during the pass wait behind the events Qt already holds
    // (painting, input) instead of keeping the main thread to themselves.
    void drain()
    {
        QCoreApplication *app = QCoreApplication::instance();
        std::unique_lock locker(mutex);
        if (app != postedTo)
            return;
        posted = false;
        for (size_t due = blocks.size(); due > 0 && !blocks.empty(); --due) {
            DispatchQueue::Block block = std::move(blocks.front());
            blocks.pop_front();
            const bool post = !blocks.empty() && !posted;
            if (post)
                posted = true;
            locker.unlock();
            if (post)
                postDrain(app);
            runGuarded(block);
            block = nullptr;
            locker.lock();
        }
    }

    // The gathering time is over: posts the event, unless the application
    // went away meanwhile.
    void postFor(QCoreApplication *app)
    {
        std::lock_guard locker(mutex);
        if (postedTo == app && posted && QCoreApplication::instance() == app)
            postDrain(app);
    }

    // Blocks queued for an application that is gone are dropped with it, as
    // its posted events were.
    void forget(const QCoreApplication *app)
    {
        std::deque<DispatchQueue::Block> stale;
        std::lock_guard locker(mutex);
        if (postedTo != app)
            return;
        stale.swap(blocks);
        posted = false;
        postedTo = nullptr;
    }

    std::mutex mutex;
    std::deque<DispatchQueue::Block> blocks;
    bool posted = false;
    const QCoreApplication *postedTo = nullptr;
};
} // namespace

void DispatchQueue::mainAsync(Block block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    MainBlocks::shared().add(app, std::move(block));
}

void DispatchQueue::mainAsyncAfter(qint64 milliseconds, Block block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (milliseconds < 0)
        milliseconds = 0;
    // Hop to the main thread first, so the timer lives there; the block never
    // runs inside the caller.
    mainAsync([app, milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, app, std::move(block));
    });
}

bool DispatchQueue::mainSync(const Block &block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        block();
        return true;
    }
    static std::once_flag watchQuit;
    std::call_once(watchQuit, [app] {
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { applicationClosing = true; });
        QObject::connect(app, &QObject::destroyed, [] { applicationClosing = true; });
    });
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        bool done = false;
        bool cancelled = false;
    };
    handOverBatch();
    const auto state = std::make_shared<State>();
    // Through the main queue, after the blocks this thread queued before.
    MainBlocks::shared().add(app, [state, &block] {
        {
            std::lock_guard locker(state->mutex);
            if (state->cancelled)
                return;
            state->started = true;
        }
        runGuarded(block);
        std::lock_guard locker(state->mutex);
        state->done = true;
        state->cv.notify_all();
    }, true);
    const BlockingScope waiting;
    std::unique_lock locker(state->mutex);
    for (;;) {
        if (state->cv.wait_for(locker, std::chrono::milliseconds(50), [&] { return state->done; }))
            return true;
        if (!state->started && (applicationClosing || QCoreApplication::closingDown())) {
            state->cancelled = true;
            return false;
        }
    }
}

bool DispatchQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// ---------------------------------------------------------------- the pool

void DispatchQueue::globalAsync(Block block) { WorkerPool::shared().submit(nullptr, std::move(block)); }

int DispatchQueue::defaultWorkerCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, MaximumWorkers);
}

void DispatchQueue::setWorkerCount(int count)
{
    WorkerPool::shared().setBase(count > 0 ? count : defaultWorkerCount());
}

int DispatchQueue::workerCount() { return WorkerPool::shared().baseCount(); }

int DispatchQueue::runningWorkerThreads() { return WorkerPool::shared().threadCount(); }

void DispatchQueue::handOverBatch()
{
    if (batchedStrands.empty())
        return;
    std::vector<std::shared_ptr<Strand>> strands;
    strands.swap(batchedStrands);
    WorkerPool::shared().submitBatch(std::move(strands));
}

DispatchQueue::SubmissionBatch::SubmissionBatch()
{
    ++batchDepth;
}

DispatchQueue::SubmissionBatch::~SubmissionBatch()
{
    if (--batchDepth > 0)
        return;
    handOverBatch();
}

DispatchQueue::BlockingScope::BlockingScope()
{
    if (!isPoolWorker)
        return;
    counted = true;
    WorkerPool::shared().enterBlocking();
}

DispatchQueue::BlockingScope::~BlockingScope()
{
    if (counted)
        WorkerPool::shared().leaveBlocking();
}
