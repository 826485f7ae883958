#pragma once

#include <QString>
#include <functional>
#include <memory>

// Work queues in the style the rest of the program expects:
//  - a serial queue runs its blocks one after another, never two at once,
//    in the order they were queued. It owns no thread: it is a strand over
//    the process's fixed pool of worker threads, so a thousand queues cost
//    what eight do;
//  - a queue made with OwnThread runs its blocks on a thread of its own with
//    an event loop, for the few process-wide objects that keep sockets with
//    Qt notifiers (they need a thread whose loop never stops);
//  - the main queue is the event loop of the application's main thread;
//  - the global queue runs independent background work on the same pool.
// Blocks never throw across the queue.
//
// A block that waits for the network or for a process marks the wait with a
// BlockingScope, so the pool may run other queues meanwhile (up to a fixed
// number of spare workers). Queued work waits for the workers at work while
// they are likely to be free soon (a running block, a round trip younger
// than a healthy agent's answer): round trips side by side each cost more
// than the same ones in turn. Past that the pool wakes more workers.
class DispatchQueue
{
public:
    using Block = std::function<void()>;
    enum class Execution { Strand, OwnThread };

    explicit DispatchQueue(const QString &label, Execution execution = Execution::Strand);
    // Never waits. Blocks queued so far still run, in order, after the queue
    // object is gone (they must not reach the queue's owner through a raw
    // pointer: owners that need that call sync() first). Blocks scheduled
    // with asyncAfter whose time has not come are dropped. An OwnThread queue
    // runs what is queued and stops its thread (it waits for that thread).
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    QString label() const;
    void async(Block block);
    // As async, but within a SubmissionBatch on this thread the queue joins
    // the batch (only the tick's polls do: nothing else waits for them).
    // prelude: work that starts what the block finishes (a request sent
    // ahead), for a block queued on an idle queue. A pool worker runs it
    // just before the queue's turn, or earlier, together with the preludes
    // of the queues lined up behind it, so that their requests are under
    // way side by side while the blocks run in turn; never while the queue
    // runs a block, at most once. It must not wait, and the block must do
    // its whole work when the prelude did not run.
    void asyncInBatch(Block block, Block prelude = {});
    // Runs the block after everything queued before it and waits for it.
    // Called on this queue itself, it runs the block inline instead of
    // deadlocking; on an idle queue it runs the block on the caller's thread.
    void sync(const Block &block);
    void asyncAfter(qint64 milliseconds, Block block);
    bool isCurrent() const;
    // Whether a block is queued or running (a snapshot).
    bool isBusy() const;

    // The label of the serial queue running the caller, or an empty text.
    static QString currentLabel();

    static void mainAsync(Block block);
    static void mainAsyncAfter(qint64 milliseconds, Block block);
    // Waits for the main thread; inline when already on it. Gives up (false,
    // the block not run) when the application is going down, so a worker
    // never deadlocks against a main thread that waits for the pool.
    static bool mainSync(const Block &block);
    static bool isMainThread();

    static void globalAsync(Block block);

    // The pool: its size (default the number of cores, at most 8; 1 to 8),
    // and how many threads it runs now (for diagnostics and benchmarks).
    static void setWorkerCount(int count);
    static int workerCount();
    static int runningWorkerThreads();
    static int defaultWorkerCount();

    // Marks the current thread as waiting (a network round trip, a process):
    // while any pool worker is inside one, the pool may start a spare worker
    // for queued work. Harmless on any other thread.
    class BlockingScope
    {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope &) = delete;
        BlockingScope &operator=(const BlockingScope &) = delete;

    private:
        bool counted = false;
    };

    // Gathers the asyncInBatch submissions the current thread makes while it
    // exists (one poll tick's targets) and hands them to the pool together
    // when it ends: at most one worker is woken for all of them, and the
    // workers at work run them one after the other, instead of one wake-up
    // (and the lock hand-offs of blocks that start at once) per queue. Each
    // queue's blocks keep their order and never run two at once. The pool
    // adds workers as it does for any queued work: when a wait (a
    // BlockingScope) passes the time a healthy round trip takes, or the
    // queue would keep its workers long. Nests; a sync() on the thread
    // hands over what was gathered first.
    class SubmissionBatch
    {
    public:
        SubmissionBatch();
        ~SubmissionBatch();
        SubmissionBatch(const SubmissionBatch &) = delete;
        SubmissionBatch &operator=(const SubmissionBatch &) = delete;
    };

    struct Strand;

private:
    // Hands what the current thread's SubmissionBatch gathered to the pool.
    static void handOverBatch();

    std::shared_ptr<Strand> strand;
    struct OwnThreadPrivate;
    std::unique_ptr<OwnThreadPrivate> own;
};
