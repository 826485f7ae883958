#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

// The one frame clock of every window's animations (the lamps' pulses, the
// graphs' drift): a single timer on the GUI thread that runs while at least
// one animation is subscribed and stops with the last one. Every animation
// steps on the same frames, so a window holding many of them is repainted
// and flushed once per frame, not once per animation.
class KTAnimationClock : public QObject
{
    Q_OBJECT
public:
    static constexpr int FrameIntervalMs = 40;

    static KTAnimationClock &shared();

    // The frame grid: the latest frame boundary at or before a time (ms),
    // so animations started within one frame of each other run in step.
    static qint64 frameAtOrBefore(qint64 milliseconds);

    // Calls `frame` on every tick until the receiver unsubscribes or is
    // destroyed; subscribing again replaces the receiver's callback.
    void subscribe(QObject *receiver, std::function<void()> frame);
    void unsubscribe(QObject *receiver);
    bool isSubscribed(const QObject *receiver) const;
    bool isRunning() const { return timer_.isActive(); }
    int subscriberCount() const;

    // Runs one frame at once (tests step the clock by hand).
    void tick();

private:
    KTAnimationClock();
    struct Subscriber {
        QPointer<QObject> receiver;
        std::function<void()> frame;
    };
    void prune();

    QTimer timer_;
    std::vector<Subscriber> subscribers_;
};
