/*
 * Runs a handler periodically on its own thread, whose event loop drives a timer created on that
 * same thread. The cancel flag is shared between the owner, the thread and the check passed to the
 * handler.
 */
#include "HistoryTimerSource.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

HistoryTimerSource::HistoryTimerSource(Handler handler, qint64 firstDelayMs, qint64 intervalMs)
    : cancelled_(std::make_shared<std::atomic<bool>>(false))
{
    const std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    thread_.reset(QThread::create([handler = std::move(handler), cancelled, firstDelayMs, intervalMs] {
        const CancelCheck check = [cancelled] { return cancelled->load(); };
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Single-shot marks the first fire. The repeating timer starts before the handler
            // runs, so a slow handler does not push back the rhythm.
            if (timer.isSingleShot()) {
                timer.setSingleShot(false);
                timer.start(int(intervalMs));
            }
            if (!cancelled->load())
                handler(check);
        });
        timer.start(int(std::max<qint64>(0, firstDelayMs)));
        QEventLoop loop; // ended by QThread::quit()
        if (!cancelled->load())
            loop.exec();
    }));
    thread_->setObjectName(QStringLiteral("com.ostrel.Corvane.HistoryTimer"));
    thread_->start(QThread::LowPriority);
}

HistoryTimerSource::~HistoryTimerSource()
{
    // The thread has to end before thread_ is destroyed, as deleting a running QThread aborts the
    // program.
    cancel();
    thread_->wait();
}

void HistoryTimerSource::cancel()
{
    // The flag goes first, so a handler still running can see it and return; quit() takes effect
    // only once control is back in the loop.
    cancelled_->store(true);
    thread_->quit();
}

bool HistoryTimerSource::isCancelled() const { return cancelled_->load(); }

qint64 HistoryTimerSource::firstFireDelayMs(qint64 wallClockMs)
{
    const qint64 seconds = wallClockMs / 1000;
    // A start at 12.345 s waits 47 s and fires at 59.345 s; a start within second 59 fires at
    // once.
    return (59 - (seconds % 60)) * 1000;
}
