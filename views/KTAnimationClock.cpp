/*
 * Drives all subscribed callbacks from one repeating timer. subscribe() starts the timer when
 * needed, and tick() runs the callbacks, drops dead entries and stops the timer once none remain.
 * Entries without a live receiver or a callback may stay in the list for a while, so the queries
 * skip them.
 */
#include "KTAnimationClock.h"

#include <algorithm>

KTAnimationClock &KTAnimationClock::shared()
{
    static KTAnimationClock *clock = new KTAnimationClock; // lives as long as the GUI thread
    return *clock;
}

KTAnimationClock::KTAnimationClock()
{
    timer_.setInterval(FrameIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &KTAnimationClock::tick);
}

qint64 KTAnimationClock::frameAtOrBefore(qint64 milliseconds)
{
    // The remainder takes the sign of the time, so negative times need a correction: 130 gives 10
    // and yields 120, while -10 gives 30 after the correction and yields -40.
    const qint64 remainder = milliseconds % FrameIntervalMs;
    return milliseconds - (remainder < 0 ? remainder + FrameIntervalMs : remainder);
}

void KTAnimationClock::subscribe(QObject *receiver, std::function<void()> frame)
{
    if (!receiver)
        return;
    prune();
    const auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                                 [receiver](const Subscriber &s) { return s.receiver == receiver; });
    if (it != subscribers_.end())
        it->frame = std::move(frame);
    else
        subscribers_.push_back({receiver, std::move(frame)});
    // A running timer is left alone, since starting it again would delay the next frame for the
    // others.
    if (!timer_.isActive())
        timer_.start();
}

void KTAnimationClock::unsubscribe(QObject *receiver)
{
    // Only the entry goes here: a frame may unsubscribe its own receiver
    // while the tick walks the list, which prune() tidies afterwards.
    for (Subscriber &s : subscribers_)
        if (s.receiver == receiver) {
            s.receiver = nullptr;
            s.frame = nullptr;
        }
}

bool KTAnimationClock::isSubscribed(const QObject *receiver) const
{
    return receiver && std::any_of(subscribers_.begin(), subscribers_.end(),
                                   [receiver](const Subscriber &s) { return s.receiver == receiver && s.frame; });
}

int KTAnimationClock::subscriberCount() const
{
    return int(std::count_if(subscribers_.begin(), subscribers_.end(),
                             [](const Subscriber &s) { return s.receiver && s.frame; }));
}

void KTAnimationClock::prune()
{
    // A destroyed receiver shows up here as a null QPointer, so it need not unsubscribe first.
    subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(),
                                      [](const Subscriber &s) { return !s.receiver || !s.frame; }),
                       subscribers_.end());
}

void KTAnimationClock::tick()
{
    // Indices, not iterators: a frame may subscribe another receiver.
    for (size_t i = 0; i < subscribers_.size(); ++i) {
        if (!subscribers_[i].receiver || !subscribers_[i].frame)
            continue;
        // Called through a copy, because the callback may clear or replace its own entry, or make
        // the vector move its elements, while it runs.
        const std::function<void()> frame = subscribers_[i].frame;
        frame();
    }
    prune();
    // Unsubscribing does not stop the timer; the first tick that finds the list empty does.
    if (subscribers_.empty())
        timer_.stop();
}
