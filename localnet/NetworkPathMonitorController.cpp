/*
 * Turns kernel routing events into an ordered picture of the network path and posts a notification
 * when the connection returns or moves. startMonitoring() has a listener queue evaluate(), which
 * reads the path with currentPath(), drops it if it equals the last one, and hands a new one to
 * handlePathUpdate(). That step compares the preferred interface with the recorded name, type and
 * state before recording the new values. The getters fetch those values through queue_, which
 * takes the place of a lock.
 */
#include "NetworkPathMonitorController.h"

#include "ConfigurationKeys.h"
#include "NotificationCenter.h"
#include "RtnetlinkListener.h"
#include "RtnetlinkQuery.h"
#include "SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

namespace {
const QString NoType = QStringLiteral("(none)");

// The order of the tests decides the type. Wi-Fi interfaces normally report the Ethernet hardware
// type too, so that test has to come last, or wlan0 would be called wired.
NetworkPathMonitorController::InterfaceType typeOf(const RtnetlinkQuery::Link &link)
{
    using Type = NetworkPathMonitorController::InterfaceType;
    if (link.flags & IFF_LOOPBACK)
        return Type::Loopback;
    const QString base = QStringLiteral("/sys/class/net/") + link.name;
    // A slash in the name would make the paths below point at some other entry, so such a link is
    // left as Other.
    if (link.name.contains(QLatin1Char('/')))
        return Type::Other;
    if (QFileInfo::exists(base + QStringLiteral("/wireless")) || QFileInfo::exists(base + QStringLiteral("/phy80211")))
        return Type::Wifi;
    QFile uevent(base + QStringLiteral("/uevent"));
    if (uevent.open(QIODevice::ReadOnly) && uevent.readAll().contains("DEVTYPE=wwan"))
        return Type::Cellular;
    if (link.hardwareType == ARPHRD_ETHER)
        return Type::WiredEthernet;
    return Type::Other;
}
} // namespace

const QString &NetworkPathMonitorController::NetworkPathChanged()
{
    return Keys::NetworkPathChangedNotification;
}

NetworkPathMonitorController::NetworkPathMonitorController() : queue_(QStringLiteral("NetworkPathMonitor")) {}

// queue_ is declared first and so destroyed last. Without the drain, a queued evaluate() could
// still use lastDelivered after that member is gone; with the two steps swapped, the listener
// could queue another one after the drain.
NetworkPathMonitorController::~NetworkPathMonitorController()
{
    listener.reset();      // no further updates are queued
    queue_.sync([] {});    // and the queued ones have run
}

QString NetworkPathMonitorController::typeName(InterfaceType type)
{
    switch (type) {
    case InterfaceType::Wifi:
        return QStringLiteral("wifi");
    case InterfaceType::Cellular:
        return QStringLiteral("cellular");
    case InterfaceType::WiredEthernet:
        return QStringLiteral("wiredEthernet");
    case InterfaceType::Loopback:
        return QStringLiteral("loopback");
    case InterfaceType::Other:
        break;
    }
    return QStringLiteral("other");
}

QString NetworkPathMonitorController::stateName(NetworkState state)
{
    switch (state) {
    case NetworkState::Initializing:
        return QStringLiteral("initializing");
    case NetworkState::Down:
        return QStringLiteral("down");
    case NetworkState::Up:
        break;
    }
    return QStringLiteral("up");
}

// Order carries meaning in the result: IPv4 default routes come first by metric, then IPv6 ones,
// then the rest. With IPv4 defaults on eth0 (metric 100) and wlan0 (600) and an IPv6 default on
// wlan0, the list is eth0, wlan0, because listed drops the repeat.
NetworkPathMonitorController::Path NetworkPathMonitorController::currentPath()
{
    Path path;
    QMap<int, RtnetlinkQuery::Link> links;
    for (const RtnetlinkQuery::Link &link : RtnetlinkQuery::links())
        links.insert(link.index, link);

    QSet<int> listed;
    auto append = [&](int index) {
        // An index missing from links, such as an interface created after that dump, must be
        // skipped, since operator[] would insert a blank Link for it.
        if (listed.contains(index) || !links.contains(index))
            return;
        const RtnetlinkQuery::Link &link = links[index];
        if (!link.isActive())
            return;
        listed.insert(index);
        path.availableInterfaces.append({link.name, typeOf(link)});
    };
    for (int family : {AF_INET, AF_INET6}) {
        for (const RtnetlinkQuery::Route &route : RtnetlinkQuery::defaultRoutes(family)) {
            if (route.isUsable())
                append(route.index);
        }
    }
    // Settled before the address pass, so an interface that merely has an address cannot make the
    // path satisfied.
    path.satisfied = !path.availableInterfaces.isEmpty();
    if (!path.satisfied)
        return path;
    // Other active interfaces with an address follow the preferred ones.
    for (const RtnetlinkQuery::Address &address : RtnetlinkQuery::addresses(AF_UNSPEC)) {
        if (links.contains(address.index) && !(links[address.index].flags & IFF_LOOPBACK))
            append(address.index);
    }
    return path;
}

void NetworkPathMonitorController::startMonitoring()
{
    if (listener)
        return;
    listener = std::make_unique<RtnetlinkListener>(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE |
                                                   RTMGRP_IPV6_ROUTE);
    // Subscribing before the first evaluate() is queued leaves no gap: an earlier change is in
    // that first reading, a later one queues another. The handler runs on the listener's thread,
    // so it only queues work.
    listener->subscribe([this] { queue_.async([this] { evaluate(); }); });
    queue_.async([this] { evaluate(); });
}

void NetworkPathMonitorController::evaluate()
{
    const Path path = currentPath();
    // Events often leave the path as it was. Equality covers names, types and order, so a mere
    // change of preference, from eth0, wlan0 to wlan0, eth0, is still delivered.
    if (lastDelivered && *lastDelivered == path)
        return;
    lastDelivered = path;
    handlePathUpdate(path);
}

void NetworkPathMonitorController::networkStateHasChanged()
{
    NotificationCenter::defaultCenter().post(NetworkPathChanged(), nullptr, {});
}

// Losing the path keeps the recorded name and type, so the next satisfied path is compared with
// the interface used before the outage. From Wi-Fi on wlan0 through Down to wired eth0, all three
// tests hold and three notifications are posted. The first path after construction posts none, as
// the state is Initializing and nothing is recorded.
void NetworkPathMonitorController::handlePathUpdate(const Path &path)
{
    if (!path.satisfied) {
        SystemLog::print(QStringLiteral("No network connection"));
        networkState_ = NetworkState::Down;
        return;
    }
    SystemLog::print(QStringLiteral("Network is reachable"));
    if (path.availableInterfaces.isEmpty())
        return;
    const PathInterface &preferred = path.availableInterfaces.first();
    const QString newName = preferred.name;
    const QString newType = typeName(preferred.type);
    const QString recordedType = currentInterfaceType_ ? typeName(*currentInterfaceType_) : NoType;

    if (networkState_ == NetworkState::Down) {
        SystemLog::print(QStringLiteral("Interface has changed because network state has changed. Was ") +
                         stateName(networkState_) + QStringLiteral(", is now up, ") + newName + QStringLiteral(" and ") +
                         newType + QStringLiteral(". Previous Previous network interface ") +
                         currentInterfaceName_.value_or(QStringLiteral("(no previous interface)")) +
                         QStringLiteral(" and previous network type ") + recordedType);
        networkStateHasChanged();
    }
    if (currentInterfaceType_ && *currentInterfaceType_ != preferred.type) {
        SystemLog::print(QStringLiteral("Interface has changed because interface type has changed. Was ") + recordedType +
                         QStringLiteral(", is now ") + newName + QStringLiteral(" and ") + newType +
                         QStringLiteral(". Previous Network State: ") + stateName(networkState_) +
                         QStringLiteral(", previous network interface name ") +
                         currentInterfaceName_.value_or(QStringLiteral("(no interface name)")) + QStringLiteral("."));
        networkStateHasChanged();
    }
    if (currentInterfaceName_ && *currentInterfaceName_ != newName) {
        SystemLog::print(QStringLiteral("Interface has changed because interface name has changed. Was ") +
                         *currentInterfaceName_ + QStringLiteral(", is now ") + newName + QStringLiteral(" and ") + newType +
                         QStringLiteral(". Previous Network State: ") + stateName(networkState_) +
                         QStringLiteral(", previous network interface type ") + recordedType + QStringLiteral("."));
        networkStateHasChanged();
    }
    // Stored only after the three tests, which need the old values both to compare and to log.
    currentInterfaceName_ = newName;
    currentInterfaceType_ = preferred.type;

    SystemLog::print(QStringLiteral("Primary interface: ") + newName);
    switch (preferred.type) {
    case InterfaceType::Wifi:
        SystemLog::print(QStringLiteral("Connected over WiFi"));
        break;
    case InterfaceType::Cellular:
        SystemLog::print(QStringLiteral("Connected over Cellular"));
        break;
    case InterfaceType::WiredEthernet:
        SystemLog::print(QStringLiteral("Connected over Ethernet"));
        break;
    default:
        SystemLog::print(QStringLiteral("Connected over Other interface"));
        break;
    }
    networkState_ = NetworkState::Up;
}

std::optional<QString> NetworkPathMonitorController::currentInterfaceName()
{
    std::optional<QString> value;
    queue_.sync([&] { value = currentInterfaceName_; });
    return value;
}

std::optional<NetworkPathMonitorController::InterfaceType> NetworkPathMonitorController::currentInterfaceType()
{
    std::optional<InterfaceType> value;
    queue_.sync([&] { value = currentInterfaceType_; });
    return value;
}

NetworkPathMonitorController::NetworkState NetworkPathMonitorController::networkState()
{
    NetworkState value;
    queue_.sync([&] { value = networkState_; });
    return value;
}
