#include "KTReachability.h"

#include "MonitoredTarget.h"

#include "DispatchQueue.h"
#include "MonotonicClock.h"
#include "NotificationCenter.h"
#include "RouteMonitor.h"
#include "TargetKeys.h"

#include <QMutex>
#include <QHostAddress>
#include <QMutexLocker>
#include <QStringList>
#include <QPointer>
#include <algorithm>
#include <optional>

// The state one watcher shares with its listener and its background looks.
// Outlives the watcher while a look is still running; everything that calls
// back checks the watcher through `owner` on the main thread.
struct KTReachability::Watch {
    mutable QMutex mutex;
    QString watchedHost;   // the host of the watch (fixed at creation)
    QString hostnameText;  // the targetHostname property
    bool started = false;
    RouteMonitor::Token token = 0;
    bool looking = false;      // a look is running
    bool lookAgain = false;    // a change came in while it ran
    bool haveBaseline = false;
    RouteMonitor::Route last;
    QPointer<KTReachability> owner;
    // The host's numeric addresses: the host itself when it is one, else
    // what the last resolution (off the main thread) gave.
    bool numeric = false;
    bool resolved = false;
    bool resolving = false;
    QStringList addresses;
    // A name that did not resolve (no answer yet, as at login before the
    // network is up) is looked up again after a wait that doubles from one
    // second to a minute; an answer starts the wait over.
    static constexpr qint64 FirstRetryMs = 1000;
    static constexpr qint64 LongestRetryMs = 60000;
    qint64 retryDelayMs = 0; // 0: the last lookup answered
    quint64 retryAtNs = 0;
    bool retryScheduled = false;
    bool lookupFailed() const { return !numeric && resolved && retryDelayMs > 0; }

    // Main thread.
    static void look(const std::shared_ptr<Watch> &self);
    // Any thread but the main one: resolves a name (may block) and answers the route.
    static RouteMonitor::Route lookUp(const std::shared_ptr<Watch> &self);
    // The route from the route monitor's kept tables; nullopt when a name is
    // not resolved yet or the monitor keeps no tables. Any thread; never blocks.
    static std::optional<RouteMonitor::Route> cachedRoute(const QStringList &addresses);
    static void resolve(const std::shared_ptr<Watch> &self);
    // Main thread: a started watch whose name did not resolve looks again
    // when its wait is over (which posts a change if the way to it is new).
    static void scheduleRetry(const std::shared_ptr<Watch> &self);
};

namespace {
QMutex resolverLock;
KTReachability::Resolver &resolverSlot()
{
    static KTReachability::Resolver resolver;
    return resolver;
}

QStringList resolveName(const QString &host)
{
    KTReachability::Resolver resolver;
    {
        QMutexLocker locker(&resolverLock);
        resolver = resolverSlot();
    }
    return resolver ? resolver(host) : RouteMonitor::resolve(host);
}
} // namespace

void KTReachability::setResolver(Resolver resolver)
{
    QMutexLocker locker(&resolverLock);
    resolverSlot() = std::move(resolver);
}

std::optional<RouteMonitor::Route> KTReachability::Watch::cachedRoute(const QStringList &addresses)
{
    RouteMonitor::Route result;
    for (const QString &address : addresses) {
        const std::optional<RouteMonitor::Route> route = RouteMonitor::shared().cachedRoute(address);
        if (!route)
            return std::nullopt;
        result = *route;
        if (result.reachable)
            break;
    }
    return result;
}

void KTReachability::Watch::resolve(const std::shared_ptr<Watch> &self)
{
    QString host;
    {
        QMutexLocker locker(&self->mutex);
        if (self->numeric)
            return;
        host = self->watchedHost;
    }
    const QStringList addresses = resolveName(host);
    QMutexLocker locker(&self->mutex);
    self->addresses = addresses;
    self->resolved = true;
    self->resolving = false;
    if (addresses.isEmpty()) {
        self->retryDelayMs = self->retryDelayMs == 0 ? FirstRetryMs : std::min(self->retryDelayMs * 2, LongestRetryMs);
        self->retryAtNs = MonotonicClock::nowNanoseconds() + quint64(self->retryDelayMs) * 1000000ull;
    } else {
        self->retryDelayMs = 0;
    }
}

void KTReachability::Watch::scheduleRetry(const std::shared_ptr<Watch> &self)
{
    qint64 delayMs = 0;
    {
        QMutexLocker locker(&self->mutex);
        if (!self->started || !self->lookupFailed() || self->retryScheduled)
            return;
        self->retryScheduled = true;
        delayMs = self->retryDelayMs;
    }
    const std::weak_ptr<Watch> weak = self;
    DispatchQueue::mainAsyncAfter(delayMs, [weak] {
        const std::shared_ptr<Watch> watch = weak.lock();
        if (!watch)
            return;
        {
            QMutexLocker locker(&watch->mutex);
            watch->retryScheduled = false;
        }
        look(watch);
    });
}

RouteMonitor::Route KTReachability::Watch::lookUp(const std::shared_ptr<Watch> &self)
{
    resolve(self);
    QStringList addresses;
    QString host;
    {
        QMutexLocker locker(&self->mutex);
        addresses = self->addresses;
        host = self->watchedHost;
    }
    if (const std::optional<RouteMonitor::Route> route = cachedRoute(addresses))
        return *route;
    return RouteMonitor::routeToHost(host);
}

void KTReachability::Watch::look(const std::shared_ptr<Watch> &self)
{
    {
        QMutexLocker locker(&self->mutex);
        if (!self->started)
            return;
        if (self->looking) {
            self->lookAgain = true;
            return;
        }
        self->looking = true;
    }
    const std::weak_ptr<Watch> weak = self;
    DispatchQueue::globalAsync([weak] {
        const std::shared_ptr<Watch> alive = weak.lock();
        if (!alive)
            return;
        const RouteMonitor::Route route = lookUp(alive);
        DispatchQueue::mainAsync([weak, route] {
            const std::shared_ptr<Watch> watch = weak.lock();
            if (!watch)
                return;
            bool changed = false;
            bool baseline = false;
            bool again = false;
            {
                QMutexLocker locker(&watch->mutex);
                watch->looking = false;
                again = watch->lookAgain;
                watch->lookAgain = false;
                if (!watch->started)
                    return;
                if (!watch->haveBaseline) {
                    watch->haveBaseline = true;
                    baseline = true;
                    watch->last = route;
                } else if (!(route == watch->last)) {
                    watch->last = route;
                    changed = true;
                }
            }
            // The first look tells the target where it starts from, so the
            // first real change is one it can log.
            if (baseline && watch->owner)
                if (MonitoredTarget *target = watch->owner->monitoredTarget(); target && target->lastReachabilityStatus() == -1)
                    target->setLastReachabilityStatus(
                        statusForFlags(route.reachable ? quint32(FlagReachable) : 0u));
            if (changed && watch->owner)
                NotificationCenter::defaultCenter().post(TargetKeys::ReachabilityChangedNotification,
                                                         watch->owner.data(), {});
            if (again)
                look(watch);
            else
                scheduleRetry(watch);
        });
    });
}

std::unique_ptr<KTReachability> KTReachability::reachabilityWithHostName(const QString &hostName)
{
    if (hostName.trimmed().isEmpty())
        return nullptr;
    return std::unique_ptr<KTReachability>(new KTReachability(hostName));
}

KTReachability::KTReachability(const QString &hostName) : watch(std::make_shared<Watch>())
{
    watch->watchedHost = hostName;
    watch->owner = this;
    if (!QHostAddress(hostName).isNull()) {
        watch->numeric = true;
        watch->resolved = true;
        watch->addresses = {hostName};
    }
}

KTReachability::~KTReachability() { stopNotifier(); }

bool KTReachability::startNotifier()
{
    RouteMonitor &monitor = RouteMonitor::shared();
    if (!monitor.isWatching())
        return false;
    {
        QMutexLocker locker(&watch->mutex);
        if (watch->started)
            return true;
        watch->started = true;
    }
    const std::weak_ptr<Watch> weak = watch;
    const RouteMonitor::Token token = monitor.addListener([weak] {
        if (const std::shared_ptr<Watch> w = weak.lock())
            Watch::look(w);
    });
    {
        QMutexLocker locker(&watch->mutex);
        watch->token = token;
    }
    // The first look sets the baseline that later changes are measured against.
    Watch::look(watch);
    return true;
}

void KTReachability::stopNotifier()
{
    RouteMonitor::Token token = 0;
    {
        QMutexLocker locker(&watch->mutex);
        if (!watch->started)
            return;
        watch->started = false;
        watch->haveBaseline = false;
        token = watch->token;
        watch->token = 0;
    }
    if (token)
        RouteMonitor::shared().removeListener(token);
}

qint64 KTReachability::currentReachabilityStatus() const
{
    QStringList addresses;
    bool resolved = false;
    bool startResolving = false;
    {
        QMutexLocker locker(&watch->mutex);
        resolved = watch->resolved;
        addresses = watch->addresses;
        // A watch without a notifier looks a name that did not resolve up
        // again once its wait is over (in the background, as the first time).
        const bool retryDue = watch->lookupFailed() && !watch->started
                              && MonotonicClock::nowNanoseconds() >= watch->retryAtNs;
        if ((!resolved || retryDue) && !watch->resolving) {
            watch->resolving = true;
            startResolving = true;
        }
    }
    if (startResolving) {
        const std::weak_ptr<Watch> weak = watch;
        DispatchQueue::globalAsync([weak] {
            if (const std::shared_ptr<Watch> alive = weak.lock())
                Watch::resolve(alive);
        });
    }
    // A name not resolved yet is not known to be unreachable.
    if (!resolved)
        return Reachable;
    const std::optional<RouteMonitor::Route> route = Watch::cachedRoute(addresses);
    if (!route) {
        // No kept tables (the kernel refused the subscription): ask the kernel.
        const RouteMonitor::Route asked = RouteMonitor::routeToHost(watch->watchedHost);
        return statusForFlags(asked.reachable ? quint32(FlagReachable) : 0u);
    }
    return statusForFlags(route->reachable ? quint32(FlagReachable) : 0u);
}

qint64 KTReachability::statusForFlags(quint32 flags, bool flagsReadable)
{
    if (!flagsReadable)
        return NotReachable;
    if (!(flags & FlagReachable))
        return NotReachable;
    const bool required = flags & FlagConnectionRequired;
    if ((flags & FlagConnectionOnDemand) || (flags & FlagConnectionOnTraffic))
        return (required && (flags & FlagInterventionRequired)) ? NotReachable : Reachable;
    return required ? NotReachable : Reachable;
}

MonitoredTarget *KTReachability::monitoredTarget() const { return target; }

void KTReachability::setMonitoredTarget(MonitoredTarget *monitoredTarget) { target = monitoredTarget; }

QString KTReachability::targetHostname() const
{
    QMutexLocker locker(&watch->mutex);
    return watch->hostnameText;
}

void KTReachability::setTargetHostname(const QString &hostName)
{
    QMutexLocker locker(&watch->mutex);
    watch->hostnameText = hostName;
}
