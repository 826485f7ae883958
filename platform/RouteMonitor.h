#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <mutex>

class QSocketNotifier;

// Routes as the kernel sees them. routeToHost() asks the kernel which route a
// packet to the host would take (an rtnetlink RTM_GETROUTE query; nothing is
// sent to the host). shared() watches the kernel's link, address and route
// change events and calls its listeners on the main thread, once per burst
// of events.
class RouteMonitor : public QObject
{
public:
    struct Route {
        bool reachable = false;  // the kernel has a usable route
        int interfaceIndex = 0;  // the output interface, 0 when none or unknown
        bool operator==(const Route &other) const = default;
    };
    using Listener = std::function<void()>;
    using Token = quint64;

    // Resolves the host (a name or a numeric address; IPv4 and IPv6) and asks
    // for a route to each address in turn. The first address with a route
    // wins. An empty or unresolvable host has no route. May block while a
    // name resolves; safe from any thread.
    static Route routeToHost(const QString &host);
    // One numeric address (IPv4 or IPv6 text). Never resolves names.
    static Route routeToAddress(const QString &numericAddress);

    // The process-wide watcher of route changes. Its socket lives on the main thread.
    static RouteMonitor &shared();

    Token addListener(Listener listener);
    void removeListener(Token token);
    // False when the kernel refused the event subscription.
    bool isWatching() const;

    ~RouteMonitor() override;

private:
    RouteMonitor();
    void startNotifier();
    void readEvents();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    mutable std::mutex mutex;
    std::map<Token, Listener> listeners;
    Token nextToken = 1;
};
