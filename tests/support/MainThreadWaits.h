#pragma once

#include "LogCapture.h"
#include "TimerLateness.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

// What the main thread spends while background work may be stuck (a peer
// frozen, every poll waiting on it): the longest of the calls it times, how
// long a deletion took, and a 1 ms timer's lateness from start() to stop().
class MainThreadWaits
{
public:
    // Starts the timer and lets the event loop settle.
    void start()
    {
        lateness.start();
        TestSupport::spin(50);
    }
    void stop() { lateness.stop(); }

    void call(const std::function<void()> &work)
    {
        timer.start();
        work();
        longestCallMs = std::max(longestCallMs, timer.elapsed());
    }
    // The deletion and the event loop's next 10 ms (destruction moved there counts too).
    void deletion(const std::function<void()> &work)
    {
        timer.start();
        work();
        TestSupport::spin(10);
        deletionMs = timer.elapsed();
    }

    // The bounds of a main thread that never waits for a poll: no call over
    // 50 ms, no deletion over 100 ms, and the timer late by less than a
    // frame (16 ms) in 99 rounds of 100.
    void expectNoWait() const
    {
        EXPECT_LT(longestCallMs, 50) << "a main-thread call waited for work stuck on the peer";
        EXPECT_LT(deletionMs, 100) << "a deletion waited for work stuck on the peer";
        EXPECT_LT(lateness.percentileMs(0.99), 16.0) << "over " << lateness.samples() << " timer rounds";
    }

private:
    TimerLateness lateness;
    QElapsedTimer timer;
    qint64 longestCallMs = 0;
    qint64 deletionMs = 0;
};
