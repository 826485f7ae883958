#include "AgentProbe.h"
#include "Snmp.h"
#include "SnmpTestAgent.h"
#include "SnmpdDropIn.h"

#include <gtest/gtest.h>

namespace {

// Debian's snmpd reads Corvane's drop-in as written: the community answers,
// other communities do not, and the interface tables are in its view.
TEST(AgentDropInWithRealAgent, TheDropInGivesReadAccessToSystemAndInterfaces)
{
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start(SnmpdDropIn::forCommunity(QStringLiteral("c0rvane-Test"), std::nullopt)))
        << agent.output().toStdString();
    EXPECT_TRUE(AgentProbe::answers(agent.host(), QStringLiteral("c0rvane-Test")));
    EXPECT_FALSE(AgentProbe::answers(agent.host(), QStringLiteral("public")));
    EXPECT_FALSE(AgentProbe::answers(agent.host(), QStringLiteral("COMMUNITY")));

    Snmp snmp;
    snmp.initWithSnmpVersion(Snmp::V2c, agent.host(), QStringLiteral("c0rvane-Test"), Snmp::NoAuthNoPriv,
                             Snmp::HmacSha1, Snmp::Aes128, {}, {}, {}, 1.0f);
    ASSERT_TRUE(snmp.initialseSnmpSession());
    EXPECT_FALSE(snmp.walk(QStringLiteral("IF-MIB::ifDescr"), true).isEmpty());
    EXPECT_FALSE(snmp.walk(QStringLiteral("IF-MIB::ifHCInOctets"), true).isEmpty());
}

} // namespace
