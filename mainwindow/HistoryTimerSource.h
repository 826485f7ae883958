#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;

// A repeating timer on a low-priority thread of its own, for the once-a-minute
// history tick: the first fire after firstDelayMs, then every intervalMs
// (precise timing). The handler gets a function that answers true once the
// source is cancelled, so a handler waiting for a lock can give up.
class HistoryTimerSource
{
public:
    using CancelCheck = std::function<bool()>;
    using Handler = std::function<void(const CancelCheck &cancelled)>;

    HistoryTimerSource(Handler handler, qint64 firstDelayMs, qint64 intervalMs);
    // Cancels and waits for a running handler to return.
    ~HistoryTimerSource();
    HistoryTimerSource(const HistoryTimerSource &) = delete;
    HistoryTimerSource &operator=(const HistoryTimerSource &) = delete;

    // No fire starts after this returns; does not wait for a running handler.
    void cancel();
    bool isCancelled() const;

    // The delay to the first fire for a start at the given wall-clock time
    // (milliseconds since 1970): to second 59 of the current minute, whole
    // seconds, so the tick keeps the start's fraction of a second.
    static qint64 firstFireDelayMs(qint64 wallClockMs);

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::unique_ptr<QThread> thread_;
};
