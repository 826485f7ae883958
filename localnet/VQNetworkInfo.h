#pragma once

#include <QStringList>
#include <QVariantMap>

// The primary IPv4 interface as a three-key record ("ipAddress", "subnetMask",
// "subnetBits") and the candidate addresses of its subnet for the SNMP sweep.
class VQNetworkInfo
{
public:
    static constexpr qint64 MaximumHostCount = 512;

    VQNetworkInfo() = delete;

    static QVariantMap getActiveNetworkInterfaceInfo();
    static quint32 numberOfBitsSetInMask(quint32 mask);
    // "localhost" followed by every host address of the primary subnet in
    // ascending order; empty without a primary interface or when the subnet
    // holds more than MaximumHostCount hosts. The sweep makes one device per text.
    static QStringList getDiscoverableDevicesForActiveSubnet();
    // The same list for a given address and mask.
    static QStringList discoverableAddressesForSubnet(const QString &address, const QString &mask);
};
