#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {
thread_local const DispatchQueue *currentQueue = nullptr;
thread_local QString currentQueueLabel;

class QueueThread : public QThread
{
public:
    QueueThread(const DispatchQueue *queue, const QString &label) : queue(queue), label(label) {}

protected:
    void run() override
    {
        currentQueue = queue;
        currentQueueLabel = label;
        exec();
        currentQueue = nullptr;
        currentQueueLabel.clear();
    }

private:
    const DispatchQueue *queue;
    QString label;
};
} // namespace

struct DispatchQueue::Private {
    QString label;
    QueueThread *thread = nullptr;
    QObject *worker = nullptr;
};

DispatchQueue::DispatchQueue(const QString &label) : d(std::make_unique<Private>())
{
    d->label = label;
    d->thread = new QueueThread(this, label);
    d->thread->setObjectName(label.left(15));
    d->worker = new QObject;
    d->worker->moveToThread(d->thread);
    d->thread->start();
}

DispatchQueue::~DispatchQueue()
{
    QThread *thread = d->thread;
    QObject *worker = d->worker;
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

QString DispatchQueue::label() const { return d->label; }

void DispatchQueue::async(Block block)
{
    QMetaObject::invokeMethod(d->worker, std::move(block), Qt::QueuedConnection);
}

void DispatchQueue::sync(const Block &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(d->worker, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

void DispatchQueue::asyncAfter(qint64 milliseconds, Block block)
{
    if (milliseconds <= 0) {
        async(std::move(block));
        return;
    }
    QObject *worker = d->worker;
    QMetaObject::invokeMethod(worker, [worker, milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, worker, std::move(block));
    }, Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const { return currentQueue == this; }

QObject *DispatchQueue::context() const { return d->worker; }

QString DispatchQueue::currentLabel() { return currentQueueLabel; }

void DispatchQueue::mainAsync(Block block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(app, [app, milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, app, std::move(block));
    }, Qt::QueuedConnection);
}

void DispatchQueue::mainSync(const Block &block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(app, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

bool DispatchQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void DispatchQueue::globalAsync(Block block)
{
    QThreadPool::globalInstance()->start(std::move(block));
}
