#pragma once

#include <QString>
#include <functional>
#include <memory>

class QThread;
class QObject;

// Work queues in the style the rest of the program expects:
//  - a serial queue runs its blocks one after another on its own worker thread;
//  - the main queue is the event loop of the application's main thread;
//  - the global queue is a thread pool for independent background work.
// Blocks never throw across the queue.
class DispatchQueue
{
public:
    using Block = std::function<void()>;

    explicit DispatchQueue(const QString &label);
    // Runs every block queued so far, then stops the worker thread. Blocks
    // scheduled with asyncAfter whose time has not come are dropped.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    QString label() const;
    void async(Block block);
    // Runs the block and waits for it. Called on this queue itself, it runs
    // the block inline instead of deadlocking.
    void sync(const Block &block);
    void asyncAfter(qint64 milliseconds, Block block);
    bool isCurrent() const;
    // The object living on the worker thread (for timers and QObject contexts).
    QObject *context() const;

    // The label of the serial queue running the caller, or an empty text.
    static QString currentLabel();

    static void mainAsync(Block block);
    static void mainAsyncAfter(qint64 milliseconds, Block block);
    // Waits for the main thread; inline when already on it. Use sparingly.
    static void mainSync(const Block &block);
    static bool isMainThread();

    static void globalAsync(Block block);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
