/*
 * Asks the kernel over rtnetlink for links, addresses, routes and counters and turns the replies
 * into plain values. A query builds a request header, sends it through a NetlinkSocket and hands
 * the replies to a callback, which walks their attributes directly or through a parse function.
 * The callback has to check the message length first, because the parsers read the fixed header
 * unchecked. Most queries open a socket of their own, linkCounters() borrows the caller's, and
 * nameForIndex() uses the C library instead.
 */
#include "RtnetlinkQuery.h"

#include "NetlinkSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace {

// The length test keeps inet_ntop() from reading past a short attribute, as it takes 4 or 16 bytes
// by family alone. Another family or a short payload gives an empty string.
QString addressText(int family, const void *data, int length)
{
    char text[INET6_ADDRSTRLEN] = {};
    if ((family == AF_INET && length >= 4) || (family == AF_INET6 && length >= 16)) {
        if (::inet_ntop(family, data, text, sizeof text))
            return QString::fromLatin1(text);
    }
    return {};
}

// The kernel's structure may be shorter or longer than the one compiled in. The four counters used
// are its first fields, 32 bytes in all, so a payload below that is refused, a missing tail stays
// zero and a surplus is cut off. Copying also avoids a misaligned read, since attributes are
// aligned to 4 bytes only.
void readStats64(RtnetlinkQuery::Link &link, const rtattr *attribute)
{
    const int payload = int(RTA_PAYLOAD(attribute));
    if (payload < int(4 * sizeof(quint64)))
        return;
    rtnl_link_stats64 stats {};
    std::memcpy(&stats, RTA_DATA(attribute), std::min<size_t>(size_t(payload), sizeof stats));
    link.hasCounters = true;
    link.rxBytes = stats.rx_bytes;
    link.txBytes = stats.tx_bytes;
    link.rxPackets = stats.rx_packets;
    link.txPackets = stats.tx_packets;
}

RtnetlinkQuery::Link parseLink(const nlmsghdr *message)
{
    RtnetlinkQuery::Link link;
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    link.hardwareType = info->ifi_type;
    int length = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    // RTA_NEXT lowers length by each aligned attribute, and RTA_OK stops the walk when the rest
    // cannot hold a whole one.
    for (auto *attribute = IFLA_RTA(info); length > 0 && RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const int payload = int(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == IFLA_IFNAME) {
            // strnlen() bounds the name by the payload, so a missing terminator cannot lead the
            // read beyond the attribute.
            link.name = QString::fromUtf8(static_cast<const char *>(RTA_DATA(attribute)),
                                          int(strnlen(static_cast<const char *>(RTA_DATA(attribute)), size_t(payload))));
        } else if (attribute->rta_type == IFLA_STATS64) {
            readStats64(link, attribute);
        }
    }
    return link;
}

// An RTM_NEWSTATS answer holding only the 64-bit link counters.
RtnetlinkQuery::Link parseStats(const nlmsghdr *message)
{
    RtnetlinkQuery::Link link;
    const auto *info = static_cast<const if_stats_msg *>(NLMSG_DATA(message));
    link.index = int(info->ifindex);
    int length = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(if_stats_msg)));
    const auto *attribute = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(info)
                                                             + NLMSG_ALIGN(sizeof(if_stats_msg)));
    for (; length > 0 && RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
        if (attribute->rta_type == IFLA_STATS_LINK_64)
            readStats64(link, attribute);
    return link;
}

// A multipath route becomes one Route per live hop, an ordinary route a single one. With
// defaultOnly, a route to a specific destination or from a table other than the main one gives an
// empty list.
QList<RtnetlinkQuery::Route> parseRoutes(const nlmsghdr *message, bool defaultOnly)
{
    QList<RtnetlinkQuery::Route> routes;
    if (message->nlmsg_type != RTM_NEWROUTE)
        return routes;
    const auto *info = static_cast<const rtmsg *>(NLMSG_DATA(message));
    if (defaultOnly && info->rtm_dst_len != 0)
        return routes;
    RtnetlinkQuery::Route route;
    route.family = info->rtm_family;
    route.type = info->rtm_type;
    route.flags = info->rtm_flags;
    // rtm_table has only 8 bits. A table number such as 1000 does not fit and arrives in
    // RTA_TABLE, which overwrites this value.
    quint32 table = info->rtm_table;
    QList<QPair<int, QString>> hops; // multipath: interface and gateway per hop
    int length = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
    for (auto *attribute = RTM_RTA(info); length > 0 && RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const int payload = int(RTA_PAYLOAD(attribute));
        switch (attribute->rta_type) {
        case RTA_OIF:
            if (payload >= 4)
                std::memcpy(&route.index, RTA_DATA(attribute), 4);
            break;
        case RTA_PRIORITY:
            if (payload >= 4)
                std::memcpy(&route.metric, RTA_DATA(attribute), 4);
            break;
        case RTA_TABLE:
            if (payload >= 4)
                std::memcpy(&table, RTA_DATA(attribute), 4);
            break;
        case RTA_GATEWAY:
            route.gateway = addressText(route.family, RTA_DATA(attribute), payload);
            break;
        case RTA_MULTIPATH: {
            // remaining counts the bytes of hop records left. Two IPv4 hops with a gateway take 16
            // bytes each (8 for the record, 8 for the attribute), so it goes 32, 16, 0. Testing
            // rtnh_len against the record size also stops at a zero length, which would never
            // advance.
            int remaining = payload;
            for (auto *hop = static_cast<const rtnexthop *>(RTA_DATA(attribute));
                 remaining >= int(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= remaining;
                 remaining -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                QString gateway;
                int hopLength = int(hop->rtnh_len) - int(sizeof(rtnexthop));
                for (auto *hopAttribute = RTNH_DATA(hop); hopLength > 0 && RTA_OK(hopAttribute, hopLength);
                     hopAttribute = RTA_NEXT(hopAttribute, hopLength)) {
                    if (hopAttribute->rta_type == RTA_GATEWAY)
                        gateway = addressText(route.family, RTA_DATA(hopAttribute), int(RTA_PAYLOAD(hopAttribute)));
                }
                // A hop has its own flags, so one dead hop drops out while the others stay usable.
                if (!(hop->rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)))
                    hops.append({hop->rtnh_ifindex, gateway});
            }
            break;
        }
        default:
            break;
        }
    }
    // Tested only after the loop, since RTA_TABLE may have replaced the number. Lookups for one
    // address skip the test because routes to the machine's own addresses are in the local table.
    if (defaultOnly && table != RT_TABLE_MAIN)
        return routes;
    if (hops.isEmpty()) {
        routes.append(route);
    } else {
        for (const auto &hop : hops) {
            RtnetlinkQuery::Route one = route;
            one.index = hop.first;
            one.gateway = hop.second;
            routes.append(one);
        }
    }
    return routes;
}

} // namespace

// IFF_UP tells that the interface is switched on, IFF_RUNNING that it is operational; an Ethernet
// port without a cable typically has only the first.
bool RtnetlinkQuery::Link::isActive() const
{
    return (flags & IFF_UP) && (flags & IFF_RUNNING);
}

// The type test leaves out blackhole and unreachable routes, which can also be default routes but
// carry no traffic.
bool RtnetlinkQuery::Route::isUsable() const
{
    return type == RTN_UNICAST && index > 0 && !(flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN));
}

std::optional<RtnetlinkQuery::Link> RtnetlinkQuery::link(const QString &name, int *error)
{
    const QByteArray encoded = name.toUtf8();
    // IFNAMSIZ is 16 with the terminator, so 15 bytes of UTF-8 is the limit. A name that cannot
    // exist is answered with ENODEV here, without asking the kernel.
    if (encoded.isEmpty() || encoded.size() >= IFNAMSIZ || encoded.contains('\0')) {
        if (error)
            *error = ENODEV;
        return std::nullopt;
    }
    NetlinkSocket socket;
    ifinfomsg info {};
    info.ifi_family = AF_UNSPEC;
    QByteArray payload(reinterpret_cast<const char *>(&info), sizeof info);
    // The extra byte sends the terminating zero that QByteArray keeps after its data.
    NetlinkSocket::appendAttribute(payload, IFLA_IFNAME, encoded.constData(), int(encoded.size()) + 1);
    std::optional<Link> found;
    const bool ok = socket.request(RTM_GETLINK, 0, payload, [&](const nlmsghdr *message) {
        if (message->nlmsg_type == RTM_NEWLINK && message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
            found = parseLink(message);
    });
    if (error)
        *error = ok ? (found ? 0 : ENODEV) : socket.lastError();
    if (found && found->name != name)
        return std::nullopt;
    return found;
}

QList<RtnetlinkQuery::Link> RtnetlinkQuery::links(bool *ok)
{
    NetlinkSocket socket;
    ifinfomsg info {};
    info.ifi_family = AF_UNSPEC;
    QList<Link> result;
    const bool success = socket.request(
        RTM_GETLINK, NLM_F_DUMP, QByteArray(reinterpret_cast<const char *>(&info), sizeof info),
        [&](const nlmsghdr *message) {
            if (message->nlmsg_type == RTM_NEWLINK && message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
                result.append(parseLink(message));
        });
    if (ok)
        *ok = success;
    return result;
}

// Sends one request per index over the caller's socket. The Link values in the result hold just
// the index and, where present, the counters; name, flags and hardware type are left at their
// defaults.
QHash<int, RtnetlinkQuery::Link> RtnetlinkQuery::linkCounters(NetlinkSocket &socket, const QList<int> &indexes,
                                                               bool *ok)
{
    QList<QByteArray> requests;
    requests.reserve(indexes.size());
    for (const int index : indexes) {
        if_stats_msg info {};
        info.family = AF_UNSPEC;
        info.ifindex = quint32(index);
        info.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        requests.append(QByteArray(reinterpret_cast<const char *>(&info), sizeof info));
    }
    QHash<int, Link> found;
    found.reserve(indexes.size());
    const bool success = socket.requestEach(
        RTM_GETSTATS, requests,
        [&](int request, const nlmsghdr *message) {
            if (message->nlmsg_type != RTM_NEWSTATS || message->nlmsg_len < NLMSG_LENGTH(sizeof(if_stats_msg)))
                return;
            Link link = parseStats(message);
            // request is a position in indexes, so an answer is accepted only for the link that
            // its request named.
            if (link.index == indexes.at(request))
                found.insert(link.index, link);
        },
        nullptr); // a link that is gone is simply not in the answer
    if (ok)
        *ok = success;
    return found;
}

QList<RtnetlinkQuery::Address> RtnetlinkQuery::addresses(int family, bool *ok)
{
    NetlinkSocket socket;
    ifaddrmsg info {};
    info.ifa_family = quint8(family);
    QList<Address> result;
    const bool success = socket.request(
        RTM_GETADDR, NLM_F_DUMP, QByteArray(reinterpret_cast<const char *>(&info), sizeof info),
        [&](const nlmsghdr *message) {
            if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                return;
            const auto *header = static_cast<const ifaddrmsg *>(NLMSG_DATA(message));
            if (family != AF_UNSPEC && header->ifa_family != family)
                return;
            Address address;
            address.index = int(header->ifa_index);
            address.family = header->ifa_family;
            address.prefixLength = header->ifa_prefixlen;
            address.secondary = header->ifa_flags & IFA_F_SECONDARY;
            QString local;
            QString peer;
            int length = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifaddrmsg)));
            for (auto *attribute = IFA_RTA(header); length > 0 && RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type == IFA_LOCAL)
                    local = addressText(header->ifa_family, RTA_DATA(attribute), int(RTA_PAYLOAD(attribute)));
                else if (attribute->rta_type == IFA_ADDRESS)
                    peer = addressText(header->ifa_family, RTA_DATA(attribute), int(RTA_PAYLOAD(attribute)));
            }
            // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer
            // on point-to-point links and the same address elsewhere.
            address.address = local.isEmpty() ? peer : local;
            if (!address.address.isEmpty())
                result.append(address);
        });
    if (ok)
        *ok = success;
    return result;
}

// The family must be a specific one, because replies are compared with it exactly. Callers rely on
// the order and take the first usable route.
QList<RtnetlinkQuery::Route> RtnetlinkQuery::defaultRoutes(int family, bool *ok)
{
    NetlinkSocket socket;
    rtmsg info {};
    info.rtm_family = quint8(family);
    QList<Route> result;
    const bool success = socket.request(
        RTM_GETROUTE, NLM_F_DUMP, QByteArray(reinterpret_cast<const char *>(&info), sizeof info),
        [&](const nlmsghdr *message) {
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                return;
            const auto *header = static_cast<const rtmsg *>(NLMSG_DATA(message));
            if (header->rtm_family != family)
                return;
            result.append(parseRoutes(message, true));
        });
    // The lowest metric comes first, as the kernel prefers it. A stable sort keeps routes of equal
    // metric, among them the hops of one multipath route, in the order received: 600, 100a, 100b
    // becomes 100a, 100b, 600.
    std::stable_sort(result.begin(), result.end(), [](const Route &a, const Route &b) { return a.metric < b.metric; });
    if (ok)
        *ok = success;
    return result;
}

std::optional<RtnetlinkQuery::Route> RtnetlinkQuery::routeTo(const QHostAddress &address)
{
    rtmsg info {};
    QByteArray destination;
    bool isV4 = false;
    // An IPv4-mapped IPv6 address converts too and so is looked up as IPv4.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        info.rtm_family = AF_INET;
        info.rtm_dst_len = 32;
        // toIPv4Address() gives host byte order, while the attribute needs network order.
        const quint32 network = htonl(v4);
        destination = QByteArray(reinterpret_cast<const char *>(&network), 4);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        info.rtm_family = AF_INET6;
        info.rtm_dst_len = 128;
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        destination = QByteArray(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        return std::nullopt;
    }
    QByteArray payload(reinterpret_cast<const char *>(&info), sizeof info);
    NetlinkSocket::appendAttribute(payload, RTA_DST, destination.constData(), int(destination.size()));
    NetlinkSocket socket;
    std::optional<Route> found;
    // Without NLM_F_DUMP the kernel looks up this one destination and returns the route it would
    // use. defaultOnly is false as the match may be a specific route or come from another table.
    const bool ok = socket.request(RTM_GETROUTE, 0, payload, [&](const nlmsghdr *message) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const QList<Route> routes = parseRoutes(message, false);
        if (!routes.isEmpty())
            found = routes.first();
    });
    // The kernel answers with an error when no route matches, so a failed request and an
    // unroutable address give the same result.
    if (!ok)
        return std::nullopt;
    return found;
}

QString RtnetlinkQuery::nameForIndex(int index)
{
    char name[IF_NAMESIZE] = {};
    // Index 0 means no interface. The lookup can also fail for an interface that has just been
    // removed, and both cases give an empty string.
    if (index <= 0 || !::if_indextoname(unsigned(index), name))
        return {};
    return QString::fromUtf8(name);
}
