/*
 * Answers routing questions in two ways over rtnetlink. The static route lookups open a
 * short-lived socket and ask the kernel about one address at a time, after getaddrinfo has turned
 * the text into addresses. The shared monitor instead keeps one subscribed socket and a copy of
 * the links and routes. Reads of that socket go through drainLocked(), whether the notifier or a
 * cached question sets it off, and need tablesMutex held. The listeners have a mutex of their own
 * and are called with neither lock held, so a listener may ask cached questions itself.
 */
#include "RouteMonitor.h"

#include "DispatchQueue.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// Numbers single questions and dumps alike, from several threads, hence atomic. drainLocked() uses
// 0 for "no dump running", so the count starts at 1.
std::atomic<quint32> sequence{1};

// One RTM_GETROUTE question for one destination; the kernel answers with the
// route it would use (or an error such as ENETUNREACH).
RouteMonitor::Route queryRoute(int family, const void *address, size_t length)
{
    RouteMonitor::Route result;
    // A socket of its own keeps this answer apart from the events and dumps queued on the
    // monitor's socket, and lets several threads ask at once.
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return result;
    // Each recv() waits one second at most. A time-out ends the read loop below and the result
    // stays unreachable.
    timeval timeout{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request;
    std::memset(&request, 0, sizeof request);
    // The length grows in two steps. Header and rtmsg make 16 + 12 = 28 bytes, which is also the
    // offset where the attribute is placed; adding the attribute then gives 36 bytes for IPv4 (4 +
    // 4 more) and 48 for IPv6 (4 + 16 more).
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence++;
    request.route.rtm_family = quint8(family);
    // A full-length prefix asks about exactly one address: 4 bytes give 32 bits, 16 bytes give
    // 128.
    request.route.rtm_dst_len = quint8(length * 8);
    auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = quint16(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), address, length);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(length);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        ::close(s);
        return result;
    }

    std::vector<char> buffer(8192);
    for (;;) {
        const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        int remaining = int(n);
        bool done = false;
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
            // Messages with another number are passed over; if the buffer holds no answer to this
            // question, the outer loop receives again.
            if (h->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            done = true;
            if (h->nlmsg_type == NLMSG_ERROR)
                break; // ENETUNREACH, EHOSTUNREACH, EINVAL (blackhole), EACCES (prohibit)...
            if (h->nlmsg_type != RTM_NEWROUTE)
                break;
            const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(h));
            // A route can be found and still carry no traffic (blackhole, unreachable, prohibit):
            // those types leave reachable false.
            switch (route->rtm_type) {
            case RTN_UNICAST:
            case RTN_LOCAL:
            case RTN_BROADCAST:
            case RTN_ANYCAST:
            case RTN_MULTICAST:
                result.reachable = true;
                break;
            default:
                break;
            }
            int attributesLength = int(RTM_PAYLOAD(h));
            for (auto *a = RTM_RTA(route); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
                if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
                    std::memcpy(&result.interfaceIndex, RTA_DATA(a), sizeof(int));
            }
            break;
        }
        if (done)
            break;
    }
    ::close(s);
    // The attribute loop takes the output interface whatever the route's type, so it is cleared
    // here to keep the rule that an unreachable route has index 0.
    if (!result.reachable)
        result.interfaceIndex = 0;
    return result;
}

// The address family decides where the address bytes lie. Any family but IPv4 and IPv6 counts as
// unreachable without a question to the kernel.
RouteMonitor::Route routeForSockaddr(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return queryRoute(AF_INET, &v4->sin_addr, sizeof v4->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return queryRoute(AF_INET6, &v6->sin6_addr, sizeof v6->sin6_addr);
    }
    return {};
}

// Common to routeToHost() and routeToAddress(). Addresses are tried in the order getaddrinfo gives
// them; when none is reachable, the last answer is returned, which is unreachable with index 0
// like the others.
RouteMonitor::Route lookUp(const QString &host, bool numericOnly)
{
    if (host.isEmpty())
        return {};
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type, which
    // would repeat the kernel query for it.
    hints.ai_socktype = SOCK_DGRAM;
    // With this flag getaddrinfo fails on a name instead of resolving it, so a numeric lookup
    // never waits for a name server.
    if (numericOnly)
        hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    RouteMonitor::Route result;
    for (addrinfo *a = found; a; a = a->ai_next) {
        result = routeForSockaddr(a->ai_addr);
        if (result.reachable)
            break;
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace

RouteMonitor::Route RouteMonitor::routeToHost(const QString &host) { return lookUp(host, false); }

RouteMonitor::Route RouteMonitor::routeToAddress(const QString &numericAddress) { return lookUp(numericAddress, true); }

QStringList RouteMonitor::resolve(const QString &host)
{
    if (host.isEmpty())
        return {};
    // Numeric text comes back exactly as it was passed in, not rewritten by inet_ntop as resolved
    // addresses are.
    if (!QHostAddress(host).isNull())
        return {host};
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const DispatchQueue::BlockingScope waiting;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    QStringList addresses;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void *bytes = nullptr;
        if (a->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr;
        if (bytes && ::inet_ntop(a->ai_family, bytes, text, sizeof text)) {
            const QString address = QString::fromLatin1(text);
            // Keeps getaddrinfo's order and drops repeats: A, B, A becomes A, B.
            if (!addresses.contains(address))
                addresses << address;
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

RouteMonitor &RouteMonitor::shared()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // monitor is never deleted here, so the pointer captured for the main thread is still valid
    // when the queued call runs.
    static RouteMonitor *monitor = [] {
        auto *m = new RouteMonitor;
        if (DispatchQueue::isMainThread())
            m->startNotifier();
        else
            DispatchQueue::mainAsync([m] { m->startNotifier(); });
        return m;
    }();
    return *monitor;
}

RouteMonitor::RouteMonitor() : tables(std::make_unique<Tables>())
{
    // An fd of -1 is the one sign of a missing subscription: startNotifier(), isWatching() and
    // drainLocked() test it, so a failed bind below must set it back as well.
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Address groups are included because drainLocked() reads the routes again when an address
    // comes or goes.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        ::close(fd);
        fd = -1;
    }
}

RouteMonitor::~RouteMonitor()
{
    // The notifier goes before the descriptor is closed; otherwise it would still be watching a
    // number the system may hand out again.
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void RouteMonitor::startNotifier()
{
    // The second test makes a repeated call harmless: one descriptor gets one notifier.
    if (fd < 0 || notifier)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

bool RouteMonitor::isWatching() const { return fd >= 0; }

void RouteMonitor::readEvents()
{
    // Everything queued is read at once, so one burst of kernel events (a
    // route change usually comes with several messages) makes one round of
    // listener calls.
    bool changed = false;
    {
        // The lock must end before the listeners run: one that calls cachedRoute() or cachedLink()
        // takes tablesMutex again and would deadlock. The drain is forced because data is known to
        // be waiting, and the one-millisecond limit could leave it unread.
        std::lock_guard<std::mutex> locker(tablesMutex);
        changed = drainLocked(true);
    }
    if (changed)
        notifyListeners();
}

void RouteMonitor::notifyListeners()
{
    // Calls are made from a snapshot with the mutex released, so a listener may add or remove
    // listeners. Such a change takes effect in the next round, not in this one.
    std::vector<Listener> toCall;
    {
        std::lock_guard<std::mutex> locker(mutex);
        for (const auto &[token, listener] : listeners)
            toCall.push_back(listener);
    }
    for (const Listener &listener : toCall)
        listener();
}

RouteMonitor::Token RouteMonitor::addListener(Listener listener)
{
    std::lock_guard<std::mutex> locker(mutex);
    // Tokens count upwards and the map is sorted by them, so listeners are called in the order
    // they were added.
    const Token token = nextToken++;
    listeners.emplace(token, std::move(listener));
    return token;
}

void RouteMonitor::removeListener(Token token)
{
    std::lock_guard<std::mutex> locker(mutex);
    listeners.erase(token);
}

// ---------------------------------------------------------------- the kept copy

struct RouteMonitor::Tables {
    struct Entry {
        quint8 family = 0;
        quint8 length = 0; // prefix length
        quint8 tos = 0;
        quint8 type = 0;   // RTN_*
        quint32 table = 0;
        quint32 priority = 0;
        int interfaceIndex = 0;
        // IPv4 fills the first four bytes and leaves the rest zero, so sameKey() can compare the
        // whole array for both families.
        std::array<quint8, 16> destination{};
        // Type and interface are not part of the key. A default route that moves to another
        // interface with the same table and priority therefore replaces its old entry, while one
        // with a different priority stays beside it.
        bool sameKey(const Entry &other) const
        {
            return family == other.family && length == other.length && tos == other.tos && table == other.table
                   && priority == other.priority && destination == other.destination;
        }
    };
    std::vector<Entry> routes;
    std::map<int, RouteMonitor::Link> links;
    // Either flag being false makes the next drain start a dump, links before routes. Both fall
    // when events were lost; a link or address event clears only this one.
    bool routesFilled = false;
    bool linksFilled = false;
    quint64 dumps = 0;
    // The receive buffer, kept: most drains find nothing queued.
    std::vector<char> buffer = std::vector<char>(32768);
    std::chrono::steady_clock::time_point lastDrain{};
};

namespace {

using Entry = RouteMonitor::Tables::Entry;

std::optional<Entry> parseRouteEntry(const nlmsghdr *h)
{
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(h));
    if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6)
        return std::nullopt;
    Entry entry;
    entry.family = route->rtm_family;
    entry.length = route->rtm_dst_len;
    entry.tos = route->rtm_tos;
    entry.type = route->rtm_type;
    // This field has eight bits. RTA_TABLE, when present, carries the full table number and
    // replaces it below.
    entry.table = route->rtm_table;
    const size_t addressLength = entry.family == AF_INET ? 4 : 16;
    int length = int(RTM_PAYLOAD(h));
    for (auto *a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        const size_t payload = RTA_PAYLOAD(a);
        switch (a->rta_type) {
        // A default route comes without this attribute and keeps the zero destination with length
        // 0, which prefixMatches() accepts for any address of the family.
        case RTA_DST:
            if (payload >= addressLength)
                std::memcpy(entry.destination.data(), RTA_DATA(a), addressLength);
            break;
        case RTA_OIF:
            if (payload >= sizeof(int))
                std::memcpy(&entry.interfaceIndex, RTA_DATA(a), sizeof(int));
            break;
        case RTA_PRIORITY:
            if (payload >= sizeof(quint32))
                std::memcpy(&entry.priority, RTA_DATA(a), sizeof(quint32));
            break;
        case RTA_TABLE:
            if (payload >= sizeof(quint32))
                std::memcpy(&entry.table, RTA_DATA(a), sizeof(quint32));
            break;
        case RTA_MULTIPATH:
            // Several next hops are reduced to the interface of the first, and only when no
            // RTA_OIF has been read before.
            if (entry.interfaceIndex == 0 && payload >= sizeof(rtnexthop))
                entry.interfaceIndex = static_cast<const rtnexthop *>(RTA_DATA(a))->rtnh_ifindex;
            break;
        default:
            break;
        }
    }
    return entry;
}

std::optional<RouteMonitor::Link> parseLinkEntry(const nlmsghdr *h)
{
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
    RouteMonitor::Link link;
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    int length = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (auto *a = IFLA_RTA(info); length > 0 && RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_IFNAME) {
            const auto *text = static_cast<const char *>(RTA_DATA(a));
            // strnlen ends at the NUL or at the attribute's end, whichever comes first, so the
            // name excludes the NUL and a missing one is not read past.
            link.name = QString::fromUtf8(text, int(strnlen(text, RTA_PAYLOAD(a))));
        }
    }
    return link;
}

bool prefixMatches(const Entry &entry, const quint8 *address)
{
    const int whole = entry.length / 8;
    if (std::memcmp(entry.destination.data(), address, size_t(whole)) != 0)
        return false;
    const int rest = entry.length % 8;
    // Needed for the range too: a length of 128 gives whole = 16, one past the end of both arrays.
    if (rest == 0)
        return true;
    const quint8 mask = quint8(0xff << (8 - rest));
    return (entry.destination[size_t(whole)] & mask) == (address[whole] & mask);
}

// Asks for a whole table, links or routes of both families. It only sends; the answer arrives as a
// run of messages carrying seq, which drainLocked() collects up to NLMSG_DONE.
bool sendDump(int fd, quint16 type, quint32 seq)
{
    struct {
        nlmsghdr header;
        union {
            rtmsg route;
            ifinfomsg link;
        };
    } request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(type == RTM_GETROUTE ? sizeof(rtmsg) : sizeof(ifinfomsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    if (type == RTM_GETROUTE)
        request.route.rtm_family = AF_UNSPEC;
    else
        request.link.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

bool RouteMonitor::Link::isActive() const { return (flags & IFF_UP) && (flags & IFF_RUNNING); }

// Reads every queued message (events and, while a dump runs, its answer)
// and applies it to the copy. A dump is waited for (the kernel answers at
// once); events are only read when queued.
bool RouteMonitor::drainLocked(bool force)
{
    if (fd < 0)
        return false;
    Tables &t = *tables;
    const auto now = std::chrono::steady_clock::now();
    // Questions come in bursts (several per poll): one read per millisecond is plenty.
    if (!force && now - t.lastDrain < std::chrono::milliseconds(1))
        return false;
    t.lastDrain = now;

    bool changed = false;
    // One dump is followed at a time: waitingFor is its sequence number, dumpType says which flag
    // its end sets. If sending fails, waitingFor returns to 0 and the table stays unfilled, so a
    // later drain asks again.
    quint32 waitingFor = 0;
    quint16 dumpType = 0;
    const auto startDump = [&](quint16 type) {
        waitingFor = sequence++;
        dumpType = type;
        if (!sendDump(fd, type, waitingFor))
            waitingFor = 0;
        else
            ++t.dumps;
    };
    // Only the links are asked for when both are missing; the end of their dump starts the one for
    // routes, so a single call can fill both.
    if (!t.linksFilled) {
        t.links.clear();
        startDump(RTM_GETLINK);
    } else if (!t.routesFilled) {
        t.routes.clear();
        startDump(RTM_GETROUTE);
    }

    std::vector<char> &buffer = t.buffer;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {
            // Events were lost: the copy is filled again from scratch.
            changed = true;
            t.linksFilled = t.routesFilled = false;
            // A dump already under way is left to finish, since only one can be followed.
            if (!waitingFor) {
                t.links.clear();
                startDump(RTM_GETLINK);
            }
            continue;
        }
        if (n <= 0) {
            // An empty queue ends the drain, unless a dump is still unanswered. Then the socket is
            // waited on for up to 1000 ms at a time, with tablesMutex held by the caller
            // throughout.
            if (waitingFor && n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1000) > 0)
                    continue;
            }
            break;
        }
        int remaining = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
            // Events and dump answers arrive mixed on the same socket; the sequence number tells
            // them apart. The test for a non-zero waitingFor matters because kernel events may
            // carry number 0.
            const bool ofDump = waitingFor && h->nlmsg_seq == waitingFor;
            if (ofDump && (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR)) {
                const bool done = h->nlmsg_type == NLMSG_DONE;
                waitingFor = 0;
                if (dumpType == RTM_GETLINK) {
                    t.linksFilled = done;
                    if (done && !t.routesFilled) {
                        t.routes.clear();
                        startDump(RTM_GETROUTE);
                    }
                } else {
                    t.routesFilled = done;
                }
                continue;
            }
            // Filling the copy is not a change in itself, so a dump's own answers do not wake the
            // listeners.
            if (!ofDump)
                changed = true;
            switch (h->nlmsg_type) {
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                const std::optional<Entry> entry = parseRouteEntry(h);
                if (!entry)
                    break;
                auto &routes = t.routes;
                // Removing the same key first lets one path serve new, replaced and deleted
                // routes, and keeps a route reported by both an event and a running dump from
                // being stored twice.
                routes.erase(std::remove_if(routes.begin(), routes.end(),
                                            [&](const Entry &e) { return e.sameKey(*entry); }),
                             routes.end());
                if (h->nlmsg_type == RTM_NEWROUTE)
                    routes.push_back(*entry);
                break;
            }
            case RTM_NEWLINK:
            case RTM_DELLINK: {
                const std::optional<Link> link = parseLinkEntry(h);
                if (!link)
                    break;
                if (h->nlmsg_type == RTM_DELLINK)
                    t.links.erase(link->index);
                else
                    t.links[link->index] = *link;
                // The kernel drops routes of a link that goes down without
                // telling: the routes are read again at the next question.
                if (!ofDump)
                    t.routesFilled = false;
                break;
            }
            case RTM_NEWADDR:
            case RTM_DELADDR:
                t.routesFilled = false; // the local table's routes come and go with addresses
                break;
            default:
                break;
            }
        }
        // When an event in this buffer made the routes stale, they are asked for again within the
        // same drain, once no dump is running.
        if (!waitingFor && t.linksFilled && !t.routesFilled) {
            t.routes.clear();
            startDump(RTM_GETROUTE);
        }
    }
    return changed;
}

// Brings the copy up to date and says whether it is complete; tablesMutex must be held. Forcing
// the drain while a table is missing keeps the one-millisecond limit from delaying the fill.
// Listener calls are queued, not made here, because the caller still holds the lock.
bool RouteMonitor::ensureTablesLocked()
{
    const bool changed = drainLocked(!tables->linksFilled || !tables->routesFilled);
    if (changed) {
        // Read here, not by the notifier: the listeners still hear of it, on the main thread.
        if (DispatchQueue::isMainThread())
            QMetaObject::invokeMethod(this, [this] { notifyListeners(); }, Qt::QueuedConnection);
        else
            DispatchQueue::mainAsync([this] { notifyListeners(); });
    }
    return tables->linksFilled && tables->routesFilled;
}

std::optional<RouteMonitor::Route> RouteMonitor::cachedRoute(const QString &numericAddress)
{
    const QHostAddress address(numericAddress);
    if (address.isNull())
        return std::nullopt;
    quint8 bytes[16] = {};
    int family = AF_INET;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // toIPv4Address() gives host byte order, while prefixMatches() compares bytes in network
        // order, as the kernel sends them.
        const quint32 v4 = htonl(address.toIPv4Address());
        std::memcpy(bytes, &v4, 4);
    } else {
        family = AF_INET6;
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        std::memcpy(bytes, v6.c, 16);
    }
    std::lock_guard<std::mutex> locker(tablesMutex);
    if (!ensureTablesLocked())
        return std::nullopt;
    // The default rules: the local table, then main, then default.
    for (const quint32 table : {quint32(RT_TABLE_LOCAL), quint32(RT_TABLE_MAIN), quint32(RT_TABLE_DEFAULT)}) {
        const Entry *best = nullptr;
        for (const Entry &entry : tables->routes) {
            if (entry.family != family || entry.table != table || !prefixMatches(entry, bytes))
                continue;
            if (!best || entry.length > best->length || (entry.length == best->length && entry.priority < best->priority))
                best = &entry;
        }
        // A throw route means "not in this table", so the search moves on as if nothing had
        // matched. Any other match ends it, even an unreachable one.
        if (!best || best->type == RTN_THROW)
            continue;
        Route route;
        switch (best->type) {
        case RTN_UNICAST:
        case RTN_LOCAL:
        case RTN_BROADCAST:
        case RTN_ANYCAST:
        case RTN_MULTICAST:
            route.reachable = true;
            route.interfaceIndex = best->interfaceIndex;
            break;
        default:
            break; // unreachable, blackhole, prohibit
        }
        return route;
    }
    // No table matched: a definite "no route", unlike nullopt, which says that the copy cannot
    // answer.
    return Route{};
}

std::optional<RouteMonitor::Link> RouteMonitor::cachedLink(const QString &name)
{
    std::lock_guard<std::mutex> locker(tablesMutex);
    if (!ensureTablesLocked())
        return std::nullopt;
    // The map is sorted by interface index, so a name is found by walking through the links.
    for (const auto &[index, link] : tables->links)
        if (link.name == name)
            return link;
    return std::nullopt;
}

// True only when links and routes are both filled. The call may itself send the dumps and wait for
// their answers.
bool RouteMonitor::hasLinkCache()
{
    std::lock_guard<std::mutex> locker(tablesMutex);
    return ensureTablesLocked();
}

// Counts dumps sent, links and routes separately, so a first complete fill adds two. The cast is
// there because tablesMutex is not mutable and this method is const.
quint64 RouteMonitor::dumpCount() const
{
    std::lock_guard<std::mutex> locker(const_cast<std::mutex &>(tablesMutex));
    return tables->dumps;
}
