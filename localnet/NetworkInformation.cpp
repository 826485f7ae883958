/*
 * Turns the string-keyed record of the primary interface into a typed struct; its optional texts
 * are always set, so a missing interface shows as empty texts and not as nullopt.
 */
#include "NetworkInformation.h"

#include "NetworkInformation_Dict.h"

NetworkInformation::ActiveInterfaceInfo NetworkInformation::getActiveNetworkInterfaceInfo()
{
    const QVariantMap record = NetworkInformation_Dict::getActiveNetworkInterfaceInfo_Dict();
    ActiveInterfaceInfo info;
    info.ipAddress = record.value(QStringLiteral("ipAddress")).toString();
    info.subnetMask = record.value(QStringLiteral("subnetMask")).toString();
    info.subnetBits = record.value(QStringLiteral("subnetBits")).toLongLong();
    info.netAddress = record.value(QStringLiteral("netAddress")).toString();
    return info;
}
