#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "RtnetlinkQuery.h"

#include <optional>

// The machine's network interfaces as the rest of the program names them.
// The system's interface list holds the Ethernet-like devices (wired ports,
// Wi-Fi, bridges, bonds, virtual Ethernet); tunnels, loopback and
// point-to-point links are not part of it. Every call asks the kernel afresh.
class NetworkInfo
{
public:
    struct SystemInterface {
        int index = 0;
        QString bsdName;
        QString displayName; // "Wi-Fi", "Ethernet", "Bridge", "Bond"
        QString type;        // "IEEE80211", "Ethernet", "Bridge", "Bond"
        bool active = false; // up and running
    };

    NetworkInfo() = delete;

    // BSD name → display name, of the system's interface list.
    static QMap<QString, QString> getLocalInterfaces();
    // BSD name → interface type text ("IEEE80211" for Wi-Fi).
    static QMap<QString, QString> getLocalInterfaceTypes();
    // BSD name → IPv4 address, of interfaces that are up and running and not
    // loopback; the last address in the kernel's order wins.
    static QMap<QString, QString> getIfAddresses();
    static QString getActiveNetworkInterfaceBsdName();
    static QString getActiveNetworkInterfaceFriendlyName();
    static QString getActiveNetworkInterfaceType();

    // The system's interface list in interface-index order.
    static QList<SystemInterface> systemInterfaces();
    // One link as the system's interface list holds it; nothing for a link
    // that is not part of that list (loopback, tunnels, point-to-point).
    static std::optional<SystemInterface> systemInterfaceFor(const RtnetlinkQuery::Link &link);
    // The type text of one interface, from its hardware type and sysfs; empty
    // when the interface is not part of the system's interface list.
    static QString interfaceTypeFor(const QString &bsdName, unsigned short hardwareType);
    static QString displayNameForType(const QString &type);
};
