#include "RouteMonitor.h"

#include "DispatchQueue.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<quint32> sequence{1};

// One RTM_GETROUTE question for one destination; the kernel answers with the
// route it would use (or an error such as ENETUNREACH).
RouteMonitor::Route queryRoute(int family, const void *address, size_t length)
{
    RouteMonitor::Route result;
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return result;
    timeval timeout{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence++;
    request.route.rtm_family = quint8(family);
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
            if (h->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            done = true;
            if (h->nlmsg_type == NLMSG_ERROR)
                break; // ENETUNREACH, EHOSTUNREACH, EINVAL (blackhole), EACCES (prohibit)...
            if (h->nlmsg_type != RTM_NEWROUTE)
                break;
            const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(h));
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
    if (!result.reachable)
        result.interfaceIndex = 0;
    return result;
}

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

RouteMonitor::Route lookUp(const QString &host, bool numericOnly)
{
    if (host.isEmpty())
        return {};
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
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

RouteMonitor &RouteMonitor::shared()
{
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

RouteMonitor::RouteMonitor()
{
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        ::close(fd);
        fd = -1;
    }
}

RouteMonitor::~RouteMonitor()
{
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void RouteMonitor::startNotifier()
{
    if (fd < 0 || notifier)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

bool RouteMonitor::isWatching() const { return fd >= 0; }

void RouteMonitor::readEvents()
{
    // Drain everything queued so one burst of kernel events (a route change
    // usually comes with several messages) makes one round of listener calls.
    bool changed = false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {
            changed = true; // events were lost: treat as a change
            continue;
        }
        break;
    }
    if (!changed)
        return;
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
    const Token token = nextToken++;
    listeners.emplace(token, std::move(listener));
    return token;
}

void RouteMonitor::removeListener(Token token)
{
    std::lock_guard<std::mutex> locker(mutex);
    listeners.erase(token);
}
