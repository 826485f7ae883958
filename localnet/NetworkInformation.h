#pragma once

#include <QString>
#include <optional>

// Typed form of the primary IPv4 interface record.
class NetworkInformation
{
public:
    struct ActiveInterfaceInfo {
        std::optional<QString> ipAddress;
        std::optional<QString> subnetMask;
        qint64 subnetBits = 0;
        std::optional<QString> netAddress;
    };

    NetworkInformation() = delete;

    static ActiveInterfaceInfo getActiveNetworkInterfaceInfo();
};
