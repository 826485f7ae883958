#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The system's current view of the primary IPv4 interface: the interface of
// the lowest-metric usable IPv4 default route of the main table, with that
// interface's IPv4 addresses and masks (primary address first). Asked afresh
// on every call.
class PrimaryInterfaceStore
{
public:
    struct Entry {
        QString interfaceName;  // empty when there is no primary IPv4 interface
        int interfaceIndex = 0;
        QStringList addresses;  // dotted quads, the primary address first
        QStringList subnetMasks; // dotted masks, parallel to addresses
    };

    PrimaryInterfaceStore() = delete;

    static Entry read();
    // The name of the primary IPv4 interface, or an empty text.
    static QString primaryInterfaceName();
    // Dotted mask text of a prefix length (0 to 32).
    static QString maskForPrefixLength(int prefixLength);
};
