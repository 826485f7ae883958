/*
 * Checks the IPv4 arithmetic behind subnet scans and interface records. Parameterised cases expand
 * an address and mask into the list of hosts to try, a second test covers subnets that are too
 * large, and the last two cover mask bits and the four-key record. Between them the cases fix the
 * limit: 510 hosts are still listed, 1022 are refused with a log line. Input that cannot be parsed
 * is expected to give an empty list or an empty record, not an error.
 */
#include "LogCapture.h"
#include "NetworkInformation_Dict.h"
#include "PrimaryInterfaceStore.h"
#include "VQNetworkInfo.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace {
// The two host strings may be null when hosts is 0 or less, because the test returns before
// reading them.
struct SubnetCase {
    const char *address;
    const char *mask;
    int hosts;           // host entries after "localhost"; -1: aborted
    const char *firstHost;
    const char *lastHost;
};

class SubnetCandidates : public ::testing::TestWithParam<SubnetCase> {};
} // namespace

TEST_P(SubnetCandidates, ListLocalhostThenEveryHostInOrder)
{
    const SubnetCase c = GetParam();
    LogCapture log;
    const QStringList list = VQNetworkInfo::discoverableAddressesForSubnet(QLatin1String(c.address), QLatin1String(c.mask));
    // Leaves before the check for an empty log, so an aborted case says nothing about what was
    // logged.
    if (c.hosts < 0) {
        EXPECT_TRUE(list.isEmpty());
        return;
    }
    EXPECT_TRUE(log.lines().isEmpty());
    // Fatal, because the element accesses below need this size.
    ASSERT_EQ(list.size(), c.hosts + 1);
    EXPECT_EQ(list.first(), QStringLiteral("localhost"));
    if (c.hosts == 0)
        return;
    EXPECT_EQ(list.at(1), QLatin1String(c.firstHost));
    EXPECT_EQ(list.last(), QLatin1String(c.lastHost));
    for (int i = 2; i < list.size(); ++i)
        EXPECT_EQ(QHostAddress(list.at(i)).toIPv4Address(), QHostAddress(list.at(i - 1)).toIPv4Address() + 1);
}

INSTANTIATE_TEST_SUITE_P(Masks, SubnetCandidates,
                         ::testing::Values(SubnetCase {"192.168.1.37", "255.255.255.0", 254, "192.168.1.1", "192.168.1.254"},
                                           SubnetCase {"10.0.2.15", "255.255.254.0", 510, "10.0.2.1", "10.0.3.254"},
                                           SubnetCase {"192.168.1.200", "255.255.255.128", 126, "192.168.1.129", "192.168.1.254"},
                                           SubnetCase {"172.16.5.6", "255.255.255.252", 2, "172.16.5.5", "172.16.5.6"},
                                           SubnetCase {"172.16.5.6", "255.255.255.254", 0, nullptr, nullptr},
                                           SubnetCase {"172.16.5.6", "255.255.255.255", 0, nullptr, nullptr},
                                           SubnetCase {"192.168.1.37", "not a mask", -1, nullptr, nullptr},
                                           SubnetCase {"", "255.255.255.0", -1, nullptr, nullptr}));

// The log shows the count that caused the refusal: 10 free bits give 1024 - 2 = 1022. The zero
// mask gives 4294967294, which does not fit a signed 32-bit integer.
TEST(SubnetCandidateLimits, LargerSubnetsAbortWithTheirHostCount)
{
    const struct {
        const char *mask;
        const char *line;
    } cases[] = {
        {"255.255.252.0", "VQNetworkInfo: hostCount 1022 - aborting network enumeration"},
        {"255.255.0.0", "VQNetworkInfo: hostCount 65534 - aborting network enumeration"},
        {"0.0.0.0", "VQNetworkInfo: hostCount 4294967294 - aborting network enumeration"},
    };
    for (const auto &c : cases) {
        // A new capture for each mask, as the comparison expects exactly one line.
        LogCapture log;
        EXPECT_TRUE(VQNetworkInfo::discoverableAddressesForSubnet(QStringLiteral("10.0.0.5"), QLatin1String(c.mask)).isEmpty());
        EXPECT_EQ(log.systemLogLines(), QStringList {QLatin1String(c.line)}) << c.mask;
    }
}

TEST(PrimaryInterfaceRecords, MaskArithmetic)
{
    EXPECT_EQ(NetworkInformation_Dict::numberOfBitsSetInMask(0xFFFFFF00u), 24u);
    EXPECT_EQ(NetworkInformation_Dict::numberOfBitsSetInMask(0x00FFFFFFu), 24u); // byte order does not matter
    // Set bits are counted, not a prefix: this mask has a gap and still gives 8 + 8 = 16.
    EXPECT_EQ(NetworkInformation_Dict::numberOfBitsSetInMask(QHostAddress("255.0.255.0").toIPv4Address()), 16u);
    EXPECT_EQ(NetworkInformation_Dict::numberOfBitsSetInMask(0), 0u);
    EXPECT_EQ(NetworkInformation_Dict::numberOfBitsSetInMask(0xFFFFFFFFu), 32u);
    EXPECT_EQ(VQNetworkInfo::numberOfBitsSetInMask(0xFFFFFE00u), 23u);

    EXPECT_EQ(PrimaryInterfaceStore::maskForPrefixLength(24), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(PrimaryInterfaceStore::maskForPrefixLength(23), QStringLiteral("255.255.254.0"));
    // The ends of the range matter: shifting a 32-bit value by 32 is undefined in C++, so a prefix
    // of 0 cannot come from a plain shift of that width.
    EXPECT_EQ(PrimaryInterfaceStore::maskForPrefixLength(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(PrimaryInterfaceStore::maskForPrefixLength(32), QStringLiteral("255.255.255.255"));
}

TEST(PrimaryInterfaceRecords, FourKeyRecordOfAnAddressAndMask)
{
    const QVariantMap record = NetworkInformation_Dict::recordForAddress(QStringLiteral("192.168.1.37"),
                                                                         QStringLiteral("255.255.255.0"));
    EXPECT_EQ(record.value("ipAddress").toString(), QStringLiteral("192.168.1.37"));
    EXPECT_EQ(record.value("subnetMask").toString(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(record.value("subnetBits").toUInt(), 24u);
    // The address ANDed with the mask: the last octet is 37 & 0 = 0.
    EXPECT_EQ(record.value("netAddress").toString(), QStringLiteral("192.168.1.0"));

    // The unknown record keeps all four keys, with null strings and 0. The map comparison would
    // fail if a key were missing. An IPv6 address ends here as well, since the mask is IPv4.
    const QVariantMap unknown {{"ipAddress", QString()}, {"subnetMask", QString()}, {"subnetBits", 0u}, {"netAddress", QString()}};
    EXPECT_EQ(NetworkInformation_Dict::recordForAddress(QString(), QStringLiteral("255.255.255.0")), unknown);
    EXPECT_EQ(NetworkInformation_Dict::recordForAddress(QStringLiteral("192.168.1.37"), QStringLiteral("garbage")), unknown);
    EXPECT_EQ(NetworkInformation_Dict::recordForAddress(QStringLiteral("fe80::1"), QStringLiteral("255.255.255.0")), unknown);
}
