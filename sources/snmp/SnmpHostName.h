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
    // The peer name with a host name replaced by its address, in the
    // transport of that address's family ("udp:" for IPv4, "udp6:[...]" for
    // IPv6): the library takes any name for IPv4. An IPv4 address is taken
    // when the name has one, an IPv6 address otherwise.
    // Addresses are given back as peerName() gives them. nullopt for an
    // invalid text or a name that does not resolve. Blocks while it looks
    // the name up: never call it on the GUI thread.
    static std::optional<QString> resolvedPeerName(const QString &host);
    // Whether the text names a host rather than giving its address.
    static bool needsLookup(const QString &host);
    // The host alone, without brackets or port ("10.0.0.1:1161" gives
    // "10.0.0.1", "[::1]:161" gives "::1"); nullopt for an invalid text.
    static std::optional<QString> hostPart(const QString &host);
};
