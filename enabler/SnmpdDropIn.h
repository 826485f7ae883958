#pragma once

#include <QString>
#include <optional>

// Corvane's own drop-in of snmpd's configuration: its two community lines
// ("com2sec corvaneLocal localhost <community>" and "com2sec corvaneNetwork
// <network> <community>"), with network access the address the agent then
// listens on ("agentaddress udp:<this machine's address>:161", beside
// Debian's loopback addresses), plus the group, view and access lines that
// give those communities read access to the system and interface subtrees.
// A drop-in of an earlier version, with the names "local" and "mynetwork",
// is read the same way and rewritten with Corvane's names.
// Everything here is pure text work; nothing touches the disk.
class SnmpdDropIn
{
public:
    static constexpr const char *PlaceholderCommunity = "COMMUNITY";
    static constexpr const char *PlaceholderNetwork = "NETWORK/24";
    static constexpr const char *FileName = "corvane.conf";
    static constexpr int MaximumCommunityLength = 64;
    static constexpr const char *LocalSecurityName = "corvaneLocal";
    static constexpr const char *NetworkSecurityName = "corvaneNetwork";

    // What a configuration's community lines hold; absent when no line set it.
    struct CommunityLines {
        std::optional<QString> community;       // of the localhost line
        std::optional<QString> publicNetwork;   // source network of the network line
        std::optional<QString> publicCommunity; // community of the network line
        std::optional<QString> listenAddress;   // of an "agentaddress udp:A.B.C.D:161" line
        bool operator==(const CommunityLines &) const = default;
    };

    SnmpdDropIn() = delete;

    // The drop-in with both lines still holding the placeholders.
    static QString stockText();

    // Reads the community lines: tokens split at blanks and tabs, compared
    // exactly; a later line overrides an earlier one.
    static CommunityLines read(const QString &text);

    // Rewrites the two community lines of text and keeps every other line
    // byte for byte. The network line gets publicNetwork when network access
    // is on and both values are given, else the placeholder line; then the
    // listening address follows it (any earlier "agentaddress" line goes).
    static QString rewrite(const QString &text, const std::optional<QString> &community,
                           const std::optional<QString> &publicNetwork, bool nonLocalAccessEnabled,
                           const std::optional<QString> &listenAddress = std::nullopt);

    // The drop-in Corvane installs for a community and an optional network
    // with the address to listen on in it.
    static QString forCommunity(const QString &community, const std::optional<QString> &network,
                                const std::optional<QString> &listenAddress = std::nullopt);

    // Only [A-Za-z0-9._~-], 1 to 64 characters, and not the placeholder.
    static bool isValidCommunity(const QString &community);
    // "a.b.c.d/n" with n in 1..32 and no host bits set.
    static bool isValidNetwork(const QString &network);
    // A dotted IPv4 address inside the network, not loopback.
    static bool isValidListenAddress(const QString &address, const QString &network);

    // True when text is exactly a drop-in forCommunity() makes from valid
    // values; the community and network it holds go to the out-parameters.
    // With a network, the drop-in must listen on an address inside it.
    static bool isCorvaneDropIn(const QString &text, QString *community = nullptr,
                                std::optional<QString> *network = nullptr,
                                std::optional<QString> *listenAddress = nullptr);

    // A line for logs with every community of text replaced by "<redacted>".
    static QString redacted(const QString &text);
};
