#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

// How late a 1 ms timer on the calling thread's event loop fires while it
// runs: a measure of how long that loop was held up. Start it, spin the
// loop (or do main-thread work that should never wait), then read it.
class TimerLateness
{
public:
    TimerLateness() : timer(std::make_unique<QTimer>())
    {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1);
        QObject::connect(timer.get(), &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                latenessNs.push_back(std::max<qint64>(0, now - last - 1000000));
            last = now;
        });
    }

    void start()
    {
        latenessNs.clear();
        last = -1;
        clock.start();
        timer->start();
    }
    void stop() { timer->stop(); }

    // In milliseconds; 0 without samples.
    double percentileMs(double fraction) const
    {
        if (latenessNs.empty())
            return 0;
        std::vector<qint64> sorted = latenessNs;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())));
        return double(sorted[at]) / 1e6;
    }
    double maximumMs() const
    {
        return latenessNs.empty() ? 0 : double(*std::max_element(latenessNs.begin(), latenessNs.end())) / 1e6;
    }
    size_t samples() const { return latenessNs.size(); }

private:
    std::unique_ptr<QTimer> timer;
    QElapsedTimer clock;
    qint64 last = -1;
    std::vector<qint64> latenessNs;
};
