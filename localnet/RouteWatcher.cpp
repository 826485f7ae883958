/*
 * Answers whether the kernel can route to a host and reports changes of that answer. start() takes
 * a baseline and subscribes to the shared listener; each burst of events queues a check, which
 * asks the kernel again and calls back if the report mode calls for it. State is held by
 * shared_ptr and captured weakly, so work still queued after the watcher is gone finds nothing and
 * returns. Its mutex guards the fields that start(), stop() and the checks share, while hostName
 * is set once in the constructor.
 */
#include "RouteWatcher.h"

#include "DispatchQueue.h"
#include "RtnetlinkListener.h"
#include "RtnetlinkQuery.h"

#include <QHostAddress>
#include <linux/rtnetlink.h>
#include <mutex>
#include <sys/socket.h>

struct RouteWatcher::State {
    QString hostName;
    std::mutex mutex;
    Callback callback;
    DispatchQueue *queue = nullptr;
    bool watching = false;
    RouteWatcher::Report report = RouteWatcher::Report::Changes;
    int lastStatus = NotReachable;
    RtnetlinkListener::Token token = 0;
    quint64 generation = 0; // a new start or a stop invalidates queued checks
};

namespace {
bool linkIsActive(int index)
{
    const QString name = RtnetlinkQuery::nameForIndex(index);
    if (name.isEmpty())
        return false;
    const std::optional<RtnetlinkQuery::Link> link = RtnetlinkQuery::link(name);
    return link && link->isActive();
}

int addressReachability(const QHostAddress &address)
{
    const std::optional<RtnetlinkQuery::Route> route = RtnetlinkQuery::routeTo(address);
    if (!route)
        return RouteWatcher::NotReachable;
    // A local route means the address belongs to this machine, so the state of a link does not
    // matter.
    if (route->type == RTN_LOCAL)
        return RouteWatcher::Reachable;
    if (route->type != RTN_UNICAST || (route->flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)))
        return RouteWatcher::NotReachable;
    return linkIsActive(route->index) ? RouteWatcher::Reachable : RouteWatcher::NotReachable;
}

int defaultRouteReachability()
{
    for (int family : {AF_INET, AF_INET6}) {
        for (const RtnetlinkQuery::Route &route : RtnetlinkQuery::defaultRoutes(family)) {
            if (route.isUsable() && linkIsActive(route.index))
                return RouteWatcher::Reachable;
        }
    }
    return RouteWatcher::NotReachable;
}
} // namespace

RouteWatcher::RouteWatcher(const QString &hostName) : state(std::make_shared<State>())
{
    state->hostName = hostName;
}

RouteWatcher::~RouteWatcher() { stop(); }

QString RouteWatcher::hostName() const { return state->hostName; }

int RouteWatcher::currentStatus() const { return reachabilityOf(state->hostName); }

int RouteWatcher::reachabilityOf(const QString &hostName)
{
    const QString host = hostName.trimmed();
    if (host.isEmpty())
        return NotReachable;
    QHostAddress address;
    QString bare = host;
    // Turns the bracketed form [::1] into ::1 for setAddress().
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    if (address.setAddress(bare))
        return addressReachability(address);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return addressReachability(QHostAddress(QHostAddress::LocalHost));
    return defaultRouteReachability();
}

bool RouteWatcher::start(Callback callback, DispatchQueue *queue, Report report)
{
    // Ending an earlier watch first keeps a restart from leaving two subscriptions. It also means
    // that a false return leaves the watcher stopped.
    stop();
    RtnetlinkListener &listener = RtnetlinkListener::shared();
    if (!listener.isListening())
        return false;
    const int baseline = currentStatus();
    quint64 generation;
    {
        std::lock_guard locker(state->mutex);
        state->callback = std::move(callback);
        state->queue = queue;
        state->report = report;
        state->lastStatus = baseline;
        state->watching = true;
        generation = ++state->generation;
    }
    std::weak_ptr<State> weakState = state;
    // Called without holding state->mutex: the listener holds its own mutex while handlers run,
    // and this handler then takes state->mutex, so locking in the opposite order could deadlock.
    const RtnetlinkListener::Token token = listener.subscribe([weakState, generation] {
        std::shared_ptr<State> strong = weakState.lock();
        if (!strong)
            return;
        DispatchQueue *target;
        {
            std::lock_guard locker(strong->mutex);
            if (!strong->watching || strong->generation != generation)
                return;
            target = strong->queue;
        }
        auto check = [weakState, generation] {
            std::shared_ptr<State> current = weakState.lock();
            if (!current)
                return;
            // The kernel is asked outside the lock, so the watch may be stopped or restarted
            // meanwhile; the generation test below discards a result that belongs to an earlier
            // watch.
            const int status = reachabilityOf(current->hostName);
            Callback callback;
            {
                std::lock_guard locker(current->mutex);
                if (!current->watching || current->generation != generation)
                    return;
                if (status == current->lastStatus && current->report == Report::Changes)
                    return;
                current->lastStatus = status;
                // Copied so that it runs after the lock is released, which lets the callback call
                // stop() or start() on this watcher.
                callback = current->callback;
            }
            if (callback)
                callback(status);
        };
        if (target)
            target->async(check);
        else
            DispatchQueue::mainAsync(check);
    });
    std::lock_guard locker(state->mutex);
    state->token = token;
    return true;
}

void RouteWatcher::stop()
{
    RtnetlinkListener::Token token = 0;
    {
        std::lock_guard locker(state->mutex);
        if (!state->watching)
            return;
        state->watching = false;
        ++state->generation;
        state->callback = nullptr;
        token = state->token;
        state->token = 0;
    }
    // unsubscribe() takes the listener's mutex, so state->mutex has to be released first, as in
    // start().
    if (token)
        RtnetlinkListener::shared().unsubscribe(token);
}

bool RouteWatcher::isWatching() const
{
    std::lock_guard locker(state->mutex);
    return state->watching;
}
