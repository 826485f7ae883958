#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

// Routes as the kernel sees them. routeToHost() asks the kernel which route a
// packet to the host would take (an rtnetlink RTM_GETROUTE query; nothing is
// sent to the host). shared() watches the kernel's link, address and route
// change events and calls its listeners on the main thread, once per burst
// of events.
//
// shared() also keeps a copy of the kernel's route tables (local, main and
// default) and of its links, filled by one dump and kept current by the same
// subscribed socket. cachedRoute() and cachedLink() answer from that copy
// and never open a socket; they read what the kernel has queued on the
// subscribed socket first, so an answer follows a change made a moment ago.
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
    // The host's numeric addresses (itself when it is one); may block while
    // a name resolves. Empty when it does not resolve.
    static QStringList resolve(const QString &host);

    // The process-wide watcher of route changes. Its socket lives on the main thread.
    static RouteMonitor &shared();

    struct Link {
        int index = 0;
        QString name;
        unsigned flags = 0; // IFF_* bits
        // Up, and the lower layer reports a carrier (IFF_UP and IFF_RUNNING).
        bool isActive() const;
    };
    // The route to one numeric address (IPv4 or IPv6 text) from the kept
    // tables; nullopt when there is no kept copy (the subscription was
    // refused) or the text is not a numeric address. Any thread.
    std::optional<Route> cachedRoute(const QString &numericAddress);
    // One link by name from the kept copy; nullopt when the copy has no such
    // link. Any thread. hasLinkCache() says whether there is a copy at all.
    std::optional<Link> cachedLink(const QString &name);
    bool hasLinkCache();
    // How often the kept copy was filled by a dump (diagnostics, tests).
    quint64 dumpCount() const;

    Token addListener(Listener listener);
    void removeListener(Token token);
    // False when the kernel refused the event subscription.
    bool isWatching() const;

    ~RouteMonitor() override;

    // The kept copy (inside the monitor's source only).
    struct Tables;

private:
    RouteMonitor();
    void startNotifier();
    void readEvents();
    // Reads what is queued on the socket into the kept copy (the mutex
    // held); true when something changed.
    bool drainLocked(bool force);
    bool ensureTablesLocked();
    void notifyListeners();

    int fd = -1;
    std::mutex tablesMutex;
    std::unique_ptr<Tables> tables;
    QSocketNotifier *notifier = nullptr;
    mutable std::mutex mutex;
    std::map<Token, Listener> listeners;
    Token nextToken = 1;
};
