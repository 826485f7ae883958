/*
 * Builds the list of Ethernet-like interfaces and finds out which interface is primary. Links read
 * over rtnetlink pass through systemInterfaceFor(), which filters and classifies them with the
 * help of sysfs, and the maps of names and types are cut from that list. The active interface is
 * found another way: the primary IPv4 address is looked up among the addresses that getifaddrs()
 * reports. Nothing is cached, so two calls in a row can see different states.
 */
#include "NetworkInfo.h"

#include "NetworkInformation.h"
#include "RtnetlinkQuery.h"

#include <QFileInfo>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {
QString activeInterfaceName(const QMap<QString, QString> &addresses)
{
    const std::optional<QString> primary = NetworkInformation::getActiveNetworkInterfaceInfo().ipAddress;
    if (!primary || primary->isEmpty())
        return {};
    // The interface is recognised by its address. Should two carry the same one, the first in name
    // order wins, because QMap iterates by key.
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        if (it.value() == *primary)
            return it.key();
    }
    return {};
}

bool sysfsEntryExists(const QString &bsdName, const char *entry)
{
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/%2").arg(bsdName, QLatin1String(entry)));
}
} // namespace

QString NetworkInfo::interfaceTypeFor(const QString &bsdName, unsigned short hardwareType)
{
    // The name becomes part of a sysfs path, where a slash would lead to some other entry.
    if (hardwareType != ARPHRD_ETHER || bsdName.isEmpty() || bsdName.contains(QLatin1Char('/')))
        return {};
    // Wireless devices, bridges and bonds can report the Ethernet hardware type too, so sysfs has
    // to tell them apart before "Ethernet" is left as the answer.
    if (sysfsEntryExists(bsdName, "wireless") || sysfsEntryExists(bsdName, "phy80211"))
        return QStringLiteral("IEEE80211");
    if (sysfsEntryExists(bsdName, "bridge"))
        return QStringLiteral("Bridge");
    if (sysfsEntryExists(bsdName, "bonding"))
        return QStringLiteral("Bond");
    return QStringLiteral("Ethernet");
}

QString NetworkInfo::displayNameForType(const QString &type)
{
    if (type == QLatin1String("IEEE80211"))
        return QStringLiteral("Wi-Fi");
    return type;
}

std::optional<NetworkInfo::SystemInterface> NetworkInfo::systemInterfaceFor(const RtnetlinkQuery::Link &link)
{
    if (link.flags & IFF_LOOPBACK)
        return std::nullopt;
    const QString type = interfaceTypeFor(link.name, link.hardwareType);
    if (type.isEmpty())
        return std::nullopt;
    return SystemInterface{link.index, link.name, displayNameForType(type), type, link.isActive()};
}

QList<NetworkInfo::SystemInterface> NetworkInfo::systemInterfaces()
{
    QList<SystemInterface> result;
    for (const RtnetlinkQuery::Link &link : RtnetlinkQuery::links())
        if (const std::optional<SystemInterface> described = systemInterfaceFor(link))
            result.append(*described);
    std::sort(result.begin(), result.end(),
              [](const SystemInterface &a, const SystemInterface &b) { return a.index < b.index; });
    return result;
}

QMap<QString, QString> NetworkInfo::getLocalInterfaces()
{
    QMap<QString, QString> map;
    for (const SystemInterface &interface : systemInterfaces())
        map.insert(interface.bsdName, interface.displayName);
    return map;
}

QMap<QString, QString> NetworkInfo::getLocalInterfaceTypes()
{
    QMap<QString, QString> map;
    for (const SystemInterface &interface : systemInterfaces())
        map.insert(interface.bsdName, interface.type);
    return map;
}

QMap<QString, QString> NetworkInfo::getIfAddresses()
{
    QMap<QString, QString> map;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return map;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        // Three bits are masked but exactly two may be set: eth0 without a carrier lacks
        // IFF_RUNNING and lo has IFF_LOOPBACK on top, so both are skipped.
        if ((entry->ifa_flags & (IFF_UP | IFF_RUNNING | IFF_LOOPBACK)) != (IFF_UP | IFF_RUNNING))
            continue;
        if (entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[1025] = {};
        // NI_NUMERICHOST yields the numeric text that activeInterfaceName() compares, without a
        // name lookup.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        map.insert(QString::fromUtf8(entry->ifa_name), QString::fromLatin1(host));
    }
    ::freeifaddrs(list);
    return map;
}

QString NetworkInfo::getActiveNetworkInterfaceBsdName()
{
    return activeInterfaceName(getIfAddresses());
}

QString NetworkInfo::getActiveNetworkInterfaceFriendlyName()
{
    const QString name = activeInterfaceName(getIfAddresses());
    // A primary interface outside the system's list, such as a tunnel, has a BSD name but gets an
    // empty display name here.
    return name.isEmpty() ? QString() : getLocalInterfaces().value(name);
}

QString NetworkInfo::getActiveNetworkInterfaceType()
{
    const QString name = activeInterfaceName(getIfAddresses());
    return name.isEmpty() ? QString() : getLocalInterfaceTypes().value(name);
}
