/*
 * Describes the primary IPv4 interface and lists the addresses of its subnet. The active-subnet
 * call reads the stored entry through getActiveNetworkInterfaceInfo(), takes address and mask from
 * that record as text, and passes them to discoverableAddressesForSubnet(), which does the
 * arithmetic. Nothing is kept between calls.
 */
#include "VQNetworkInfo.h"

#include "NetworkInformation_Dict.h"
#include "PrimaryInterfaceStore.h"
#include "SystemLog.h"

#include <QHostAddress>

namespace {
// Writes *value only on success, so a caller's initial value survives empty, malformed or IPv6
// text.
bool parseIPv4(const QString &text, quint32 *value)
{
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *value = address.toIPv4Address();
    return true;
}
} // namespace

quint32 VQNetworkInfo::numberOfBitsSetInMask(quint32 mask)
{
    return NetworkInformation_Dict::numberOfBitsSetInMask(mask);
}

QVariantMap VQNetworkInfo::getActiveNetworkInterfaceInfo()
{
    const PrimaryInterfaceStore::Entry entry = PrimaryInterfaceStore::read();
    if (!entry.interfaceName.isEmpty() && !entry.addresses.isEmpty() && !entry.subnetMasks.isEmpty()) {
        // Stays 0 when the mask text does not parse; the record then carries that text with 0
        // subnet bits.
        quint32 mask = 0;
        const QString maskText = entry.subnetMasks.first();
        parseIPv4(maskText, &mask);
        return {{QStringLiteral("ipAddress"), entry.addresses.first()},
                {QStringLiteral("subnetMask"), maskText},
                {QStringLiteral("subnetBits"), qint64(numberOfBitsSetInMask(mask))}};
    }
    // The same three keys with empty values, so readers can look them up without checking for an
    // interface first.
    return {{QStringLiteral("ipAddress"), QString()},
            {QStringLiteral("subnetMask"), QString()},
            {QStringLiteral("subnetBits"), qint64(0)}};
}

QStringList VQNetworkInfo::discoverableAddressesForSubnet(const QString &addressText, const QString &maskText)
{
    quint32 address = 0;
    quint32 mask = 0;
    if (!parseIPv4(addressText, &address) || !parseIPv4(maskText, &mask))
        return {};
    // With a 24-bit mask and an address ending in .20, network ends in .0 and broadcast in .255:
    // 254 hosts, .1 to .254, the interface's own address among them.
    const quint32 network = address & mask;
    const quint32 broadcast = address | ~mask;
    // The two end addresses are not hosts. A 31-bit or 32-bit mask leaves a difference of 1 or 0,
    // hence no hosts, and the list is then just "localhost".
    const qint64 hostCount = broadcast - network > 1 ? qint64(broadcast) - qint64(network) - 1 : 0;
    // A 23-bit mask gives 510 hosts and passes; a 22-bit mask gives 1022 and the result is empty,
    // without even "localhost".
    if (hostCount > MaximumHostCount) {
        SystemLog::logf("VQNetworkInfo: hostCount %ld - aborting network enumeration", long(hostCount));
        return {};
    }
    QStringList list {QStringLiteral("localhost")};
    for (qint64 host = qint64(network) + 1; host < qint64(broadcast); ++host)
        list.append(QHostAddress(quint32(host)).toString());
    return list;
}

QStringList VQNetworkInfo::getDiscoverableDevicesForActiveSubnet()
{
    const QVariantMap record = getActiveNetworkInterfaceInfo();
    const QString address = record.value(QStringLiteral("ipAddress")).toString();
    const QString mask = record.value(QStringLiteral("subnetMask")).toString();
    if (address.isEmpty() || mask.isEmpty())
        return {};
    return discoverableAddressesForSubnet(address, mask);
}
