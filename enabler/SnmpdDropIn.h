#pragma once

#include <QString>
#include <optional>

// Corvane's own drop-in of snmpd's configuration: its two community lines
// ("com2sec local localhost <community>" and "com2sec mynetwork <network>
// <community>") plus the group, view and access lines that give those
// communities read access to the system and interface subtrees.
// Everything here is pure text work; nothing touches the disk.
class SnmpdDropIn
{
public:
    static constexpr const char *PlaceholderCommunity = "COMMUNITY";
    static constexpr const char *PlaceholderNetwork = "NETWORK/24";
    static constexpr const char *FileName = "corvane.conf";
    static constexpr int MaximumCommunityLength = 64;

    // What a configuration's community lines hold; absent when no line set it.
    struct CommunityLines {
        std::optional<QString> community;       // of the localhost line
        std::optional<QString> publicNetwork;   // source network of the network line
        std::optional<QString> publicCommunity; // community of the network line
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
    // is on and both values are given, else the placeholder line.
    static QString rewrite(const QString &text, const std::optional<QString> &community,
                           const std::optional<QString> &publicNetwork, bool nonLocalAccessEnabled);

    // The drop-in Corvane installs for a community and an optional network.
    static QString forCommunity(const QString &community, const std::optional<QString> &network);

    // Only [A-Za-z0-9._~-], 1 to 64 characters, and not the placeholder.
    static bool isValidCommunity(const QString &community);
    // "a.b.c.d/n" with n in 1..32 and no host bits set.
    static bool isValidNetwork(const QString &network);

    // True when text is exactly a drop-in forCommunity() makes from valid
    // values; the community and network it holds go to the out-parameters.
    static bool isCorvaneDropIn(const QString &text, QString *community = nullptr,
                                std::optional<QString> *network = nullptr);

    // A line for logs with every community of text replaced by "<redacted>".
    static QString redacted(const QString &text);
};
