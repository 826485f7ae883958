/*
 * Derives the primary IPv4 record from the first address and the first mask in
 * PrimaryInterfaceStore. If either is missing or does not parse, the result is a default record
 * with the same four keys, so callers can read each key without testing for it.
 */
#include "NetworkInformation_Dict.h"

#include "PrimaryInterfaceStore.h"

#include <QHostAddress>
#include <bit>

namespace {
QVariantMap defaultRecord()
{
    return {{QStringLiteral("ipAddress"), QString()},
            {QStringLiteral("subnetMask"), QString()},
            {QStringLiteral("subnetBits"), quint32(0)},
            {QStringLiteral("netAddress"), QString()}};
}

bool parseIPv4(const QString &text, quint32 *value)
{
    QHostAddress address;
    // QHostAddress accepts IPv6 texts as well, hence the check of the protocol.
    if (text.isEmpty() || !address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *value = address.toIPv4Address();
    return true;
}
} // namespace

quint32 NetworkInformation_Dict::numberOfBitsSetInMask(quint32 mask)
{
    return quint32(std::popcount(mask));
}

QVariantMap NetworkInformation_Dict::recordForAddress(const QString &address, const QString &mask)
{
    quint32 parsedAddress = 0;
    quint32 parsedMask = 0;
    if (!parseIPv4(address, &parsedAddress) || !parseIPv4(mask, &parsedMask))
        return defaultRecord();
    // A mask of 0xFFFFFF00 has 24 bits set, and combined with an address ending in .77 it gives a
    // network address ending in .0.
    return {{QStringLiteral("ipAddress"), address},
            {QStringLiteral("subnetMask"), mask},
            {QStringLiteral("subnetBits"), numberOfBitsSetInMask(parsedMask)},
            {QStringLiteral("netAddress"), QHostAddress(parsedAddress & parsedMask).toString()}};
}

QVariantMap NetworkInformation_Dict::getActiveNetworkInterfaceInfo_Dict()
{
    const PrimaryInterfaceStore::Entry entry = PrimaryInterfaceStore::read();
    if (entry.interfaceName.isEmpty() || entry.addresses.isEmpty() || entry.subnetMasks.isEmpty())
        return defaultRecord();
    return recordForAddress(entry.addresses.first(), entry.subnetMasks.first());
}
