#pragma once

#include <QString>

// Whether an SNMP agent answers a v2c GET of sysUpTime.0 with a community.
// Blocks for up to about two seconds: never call on the GUI thread.
class AgentProbe
{
public:
    AgentProbe() = delete;

    // host: "127.0.0.1" (port 161) or "127.0.0.1:PORT".
    static bool answers(const QString &host, const QString &community);
};
