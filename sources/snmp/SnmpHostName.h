#pragma once

#include <QString>
#include <optional>

// Agent host texts as they come from configurations, device offers and the
// subnet list: a host name, an IPv4 address or an IPv6 address (bracketed
// when a port follows), with an optional ":port". Library transport
// prefixes ("tcp:", "unix:", ...) and paths are refused, so outside input
// can only ever name a UDP peer.
class SnmpHostName
{
public:
    SnmpHostName() = delete;

    static bool isValid(const QString &host);
    // The Net-SNMP peer name for a valid host text, or nullopt.
    static std::optional<QString> peerName(const QString &host);
    // The host alone, without brackets or port ("10.0.0.1:1161" gives
    // "10.0.0.1", "[::1]:161" gives "::1"); nullopt for an invalid text.
    static std::optional<QString> hostPart(const QString &host);
};
