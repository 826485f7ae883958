/*
 * Finds the interface of the first usable IPv4 default route and reports its name, addresses and
 * masks, with index 0 standing for none. read() gathers secondary addresses apart and appends them
 * last, whatever order the kernel lists them in.
 */
#include "PrimaryInterfaceStore.h"

#include "RtnetlinkQuery.h"

#include <QHostAddress>
#include <sys/socket.h>

namespace {
int primaryIndex()
{
    for (const RtnetlinkQuery::Route &route : RtnetlinkQuery::defaultRoutes(AF_INET)) {
        if (route.isUsable())
            return route.index;
    }
    return 0;
}
} // namespace

QString PrimaryInterfaceStore::maskForPrefixLength(int prefixLength)
{
    prefixLength = qBound(0, prefixLength, 32);
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart. For 20 the shift
    // is 12, giving 0xFFFFF000, or 255.255.240.0.
    const quint32 mask = prefixLength == 0 ? 0u : ~quint32(0) << (32 - prefixLength);
    return QHostAddress(mask).toString();
}

QString PrimaryInterfaceStore::primaryInterfaceName()
{
    const int index = primaryIndex();
    return index ? RtnetlinkQuery::nameForIndex(index) : QString();
}

PrimaryInterfaceStore::Entry PrimaryInterfaceStore::read()
{
    Entry entry;
    entry.interfaceIndex = primaryIndex();
    if (!entry.interfaceIndex)
        return entry;
    entry.interfaceName = RtnetlinkQuery::nameForIndex(entry.interfaceIndex);
    if (entry.interfaceName.isEmpty()) {
        entry.interfaceIndex = 0;
        return entry;
    }
    QStringList secondaryAddresses;
    QStringList secondaryMasks;
    for (const RtnetlinkQuery::Address &address : RtnetlinkQuery::addresses(AF_INET)) {
        if (address.index != entry.interfaceIndex)
            continue;
        // Both references switch together, which keeps each mask at the index of its address.
        QStringList &addresses = address.secondary ? secondaryAddresses : entry.addresses;
        QStringList &masks = address.secondary ? secondaryMasks : entry.subnetMasks;
        addresses.append(address.address);
        masks.append(maskForPrefixLength(address.prefixLength));
    }
    entry.addresses += secondaryAddresses;
    entry.subnetMasks += secondaryMasks;
    return entry;
}
