#pragma once

#include <QVariantMap>

// The primary IPv4 interface as a four-key record: "ipAddress", "subnetMask",
// "subnetBits" and "netAddress"; empty texts and 0 when there is none.
class NetworkInformation_Dict
{
public:
    NetworkInformation_Dict() = delete;

    static QVariantMap getActiveNetworkInterfaceInfo_Dict();
    static quint32 numberOfBitsSetInMask(quint32 mask);
    // The record for a given address and mask (the arithmetic of the lookup);
    // the default record unless both parse as dotted-quad IPv4 texts.
    static QVariantMap recordForAddress(const QString &address, const QString &mask);
};
