#pragma once

#include <QString>
#include <functional>
#include <memory>

class DispatchQueue;

// Whether the kernel has a usable route towards a host, and a watch that
// reports when that answer changes. A numeric address (IPv4 or IPv6) is
// reachable when the kernel's route lookup for it gives a unicast or local
// route over an active link; "localhost" is looked up as 127.0.0.1; any other
// host name is reachable when there is a usable default route over an active
// link (no name is resolved, so asking never blocks on the network).
//
// All watchers share one routing-event listener thread. After every burst of
// link, address or route events each started watcher asks the kernel again
// and, when its status differs from the last one it reported, calls its
// callback on the chosen queue (the main queue unless told otherwise).
class RouteWatcher
{
public:
    enum Status { NotReachable = 0, Reachable = 1 };
    using Callback = std::function<void(int status)>;
    // Changes: call back only when the status differs from the last one
    // reported. EveryEvent: call back after every burst of routing events.
    enum class Report { Changes, EveryEvent };

    explicit RouteWatcher(const QString &hostName);
    // Stops the watch; no callback runs after this returns.
    ~RouteWatcher();
    RouteWatcher(const RouteWatcher &) = delete;
    RouteWatcher &operator=(const RouteWatcher &) = delete;

    QString hostName() const;
    // Asks the kernel now.
    int currentStatus() const;
    static int reachabilityOf(const QString &hostName);

    // Starts watching. The status at the start is the baseline: only later
    // changes call back. queue: where the callback runs; nullptr for the main
    // queue. Returns false when the routing events cannot be listened to.
    // Calling start again replaces the callback.
    bool start(Callback callback, DispatchQueue *queue = nullptr, Report report = Report::Changes);
    // Must be called on the callback's thread (or before it can run) to be
    // sure no callback is in flight; the destructor calls it.
    void stop();
    bool isWatching() const;

private:
    struct State;
    std::shared_ptr<State> state;
};
