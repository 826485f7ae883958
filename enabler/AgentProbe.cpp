/*
 * Sends one SNMP v2c GET through a fresh session and counts the agent as answering when the reply
 * holds at least one record.
 */
#include "AgentProbe.h"

#include "Snmp.h"

bool AgentProbe::answers(const QString &host, const QString &community)
{
    Snmp snmp;
    snmp.initWithSnmpVersion(Snmp::V2c, host, community, Snmp::NoAuthNoPriv, Snmp::HmacSha1, Snmp::Aes128, {}, {}, {},
                             1.0f);
    if (!snmp.initialseSnmpSession())
        return false;
    const std::optional<Snmp::Records> records = snmp.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
    return records && !records->isEmpty();
}
