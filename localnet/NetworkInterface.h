#pragma once

#include <QString>
#include <optional>

// One configured network service in service order: its identifier and name,
// its device, its addresses (IPv4, then IPv6, joined with ", "), its hardware
// type and whether its link is active.
struct NetworkInterface {
    QString serviceId;
    QString fullName;
    QString bsdName;
    std::optional<QString> address;
    std::optional<QString> type;
    bool active = false;

    NetworkInterface() = default;
    NetworkInterface(QString serviceId, QString fullName, QString bsdName, std::optional<QString> address,
                     std::optional<QString> type, bool active)
        : serviceId(std::move(serviceId)), fullName(std::move(fullName)), bsdName(std::move(bsdName)),
          address(std::move(address)), type(std::move(type)), active(active)
    {
    }
};
