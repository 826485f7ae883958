/*
 * Shares one live SNMP agent among the tests of a suite and measures how many GETs a piece of work
 * costs it. Suite set-up starts the agent and primes its counters; each test then checks that it
 * is there and clears the OIDs-per-query setting before and after. The helpers point clients at
 * the agent's current address, so they need a running agent.
 */
#include "SnmpAgentFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"

#include <QThread>

std::unique_ptr<SnmpTestAgent> SnmpAgentFixture::agent;

void SnmpAgentFixture::SetUpTestSuite()
{
    agent = std::make_unique<SnmpTestAgent>();
    // A failed start leaves the pointer null and the suite goes on; SetUp() then fails each test
    // with a message.
    if (!agent->start()) {
        agent.reset();
        return;
    }
    // Traffic on the loopback, then a fresh interface table: the agent's
    // first table has no packet counts yet.
    Snmp writer;
    configureCommunity(writer, Snmp::V2c, QStringLiteral("private"));
    for (int i = 0; i < 5; ++i)
        writer.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
    writer.setUpdateInterval();
    QThread::msleep(1500);
    writer.get({QStringLiteral("IF-MIB::ifHCInUcastPkts.1")}, false);
}

void SnmpAgentFixture::TearDownTestSuite()
{
    agent.reset();
}

void SnmpAgentFixture::SetUp()
{
    ASSERT_TRUE(agent) << "the test agent (snmpd) did not start";
    Configuration::set(Keys::SnmpMaxOidsPerQuery, QVariant());
}

void SnmpAgentFixture::TearDown()
{
    Configuration::set(Keys::SnmpMaxOidsPerQuery, QVariant());
}

QString SnmpAgentFixture::host()
{
    return agent->host();
}

void SnmpAgentFixture::configureCommunity(Snmp &snmp, quint64 version, const QString &community, float timeout)
{
    snmp.initWithSnmpVersion(version, host(), community, 0, 0, 0, QString(), QString(), QString(), timeout);
}

void SnmpAgentFixture::configureV3(Snmp &snmp, quint64 level, quint64 auth, quint64 priv, const QString &user,
                                   const QString &authKey, const QString &privKey, float timeout)
{
    snmp.initWithSnmpVersion(Snmp::V3, host(), QString(), level, auth, priv, user, authKey, privKey, timeout);
}

qint64 SnmpAgentFixture::getRequests()
{
    static Snmp counter;
    static QString configuredFor;
    // The session is static and outlives a suite, while the agent's address can change with a new
    // suite: reconnect when it differs.
    if (configuredFor != host()) {
        configureCommunity(counter, Snmp::V2c);
        counter.initialseSnmpSession();
        configuredFor = host();
    }
    const auto records = counter.get({QStringLiteral(".1.3.6.1.2.1.11.15.0")}, false);
    if (!records || records->isEmpty())
        return -1;
    return records->first().value(QStringLiteral("oidValue")).toLongLong();
}

qint64 SnmpAgentFixture::countGetRequests(const std::function<void()> &work)
{
    // Reading the counter is itself a GET; measure what one reading adds.
    const qint64 a = getRequests();
    const qint64 b = getRequests();
    work();
    const qint64 c = getRequests();
    // With one GET per reading: a = 10, b = 11, work sends 3, c = 15, giving (15 - 11) - (11 - 10)
    // = 3.
    return (c - b) - (b - a);
}
