#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

class NetlinkSocket;

// Questions to the kernel's routing netlink: links with their flags and
// 64-bit counters, interface addresses and routes. Every call asks afresh
// (on its own socket, but for linkCounters); nothing is cached. Safe from any
// thread.
class RtnetlinkQuery
{
public:
    struct Link {
        int index = 0;
        QString name;
        unsigned flags = 0;          // IFF_* bits
        unsigned short hardwareType = 0; // ARPHRD_*
        bool hasCounters = false;
        quint64 rxBytes = 0;
        quint64 txBytes = 0;
        quint64 rxPackets = 0;
        quint64 txPackets = 0;
        // Up, and the lower layer reports a carrier (IFF_UP and IFF_RUNNING).
        bool isActive() const;
    };

    struct Address {
        int index = 0;
        int family = 0;       // AF_INET or AF_INET6
        int prefixLength = 0;
        QString address;      // numeric text
        bool secondary = false;
    };

    struct Route {
        int family = 0;
        int index = 0;        // output interface, 0 when none
        quint32 metric = 0;
        quint8 type = 0;      // RTN_*
        unsigned flags = 0;   // RTNH_F_* bits of the route
        QString gateway;
        bool isUsable() const; // a unicast route whose link is not down
    };

    RtnetlinkQuery() = delete;

    // One link by name. Missing (or an unusable name): none, with *error set to
    // the errno the kernel gave (ENODEV for a name that does not exist).
    static std::optional<Link> link(const QString &name, int *error = nullptr);
    static QList<Link> links(bool *ok = nullptr);
    // The 64-bit counters of just these links (by index), in one write of
    // one RTM_GETSTATS request per link on the caller's socket: the cost
    // follows the links asked for, not the links of the machine. Links that
    // are gone are missing from the answer; only index and counters are set.
    static QHash<int, Link> linkCounters(NetlinkSocket &socket, const QList<int> &indexes, bool *ok = nullptr);
    // Interface addresses of a family (AF_UNSPEC for all), in the kernel's order.
    static QList<Address> addresses(int family, bool *ok = nullptr);
    // Default routes of the main table, lowest metric first (the kernel's
    // order among equal metrics).
    static QList<Route> defaultRoutes(int family, bool *ok = nullptr);
    // The route the kernel would take to the address, or none when there is none.
    static std::optional<Route> routeTo(const QHostAddress &address);
    // Interface index → name, asked of the kernel; empty when unknown.
    static QString nameForIndex(int index);
};
