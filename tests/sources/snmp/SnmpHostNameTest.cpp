/*
 * Runs a table of host texts through SnmpHostName::peerName() and checks that each gives the
 * expected peer name, with a udp: or udp6: prefix, or no value when refused.
 */
#include "SnmpHostName.h"

#include <gtest/gtest.h>

TEST(SnmpHostName, AcceptsNamesAndAddressesWithOptionalPort)
{
    struct Case {
        const char *host;
        const char *peer; // nullptr: refused
    } cases[] = {
        {"router.local", "udp:router.local"},
        {"192.168.1.1", "udp:192.168.1.1"},
        {"192.168.1.1:1161", "udp:192.168.1.1:1161"},
        {"localhost", "udp:localhost"},
        {"tcp", "udp:tcp"},
        {"::1", "udp6:[::1]"},
        {"[fe80::1]:161", "udp6:[fe80::1]:161"},
        {"tcp:192.168.1.1", nullptr},
        {"tcp:161", "udp:tcp:161"},
        {"udp:host:161", nullptr},
        {"unix:/var/agentx", nullptr},
        {"host:0", nullptr},
        {"host:70000", nullptr},
        {"host name", nullptr},
        {"-bad.example", nullptr},
        {"[::1", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const auto peer = SnmpHostName::peerName(QString::fromUtf8(c.host));
        if (c.peer) {
            ASSERT_TRUE(peer.has_value()) << c.host;
            EXPECT_EQ(*peer, QString::fromUtf8(c.peer)) << c.host;
        } else {
            EXPECT_FALSE(peer.has_value()) << c.host;
        }
    }
}
