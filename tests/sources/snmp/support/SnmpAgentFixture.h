#pragma once

#include "Snmp.h"
#include "SnmpTestAgent.h"

#include <gtest/gtest.h>
#include <memory>

// One loopback agent for all tests of a suite, with helpers to configure
// clients for it and to count the GET requests it received.
class SnmpAgentFixture : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    static QString host();
    // v1 or v2c with a community (short time-out).
    static void configureCommunity(Snmp &snmp, quint64 version, const QString &community = QStringLiteral("public"),
                                   float timeout = 0.5f);
    static void configureV3(Snmp &snmp, quint64 level, quint64 auth, quint64 priv, const QString &user,
                            const QString &authKey, const QString &privKey, float timeout = 0.5f);
    // The agent's snmpInGetRequests, read over its own session.
    static qint64 getRequests();
    // GET requests that the given work sent to the agent.
    static qint64 countGetRequests(const std::function<void()> &work);

    static std::unique_ptr<SnmpTestAgent> agent;
};
