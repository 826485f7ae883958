#pragma once

#include <QString>

// The machine's own SNMP agent as the start-up check sees it. The enabler
// library provides it through AppServices.
class LocalSnmpConfigurator
{
public:
    virtual ~LocalSnmpConfigurator();

    // Whether the enabler ran since the last check (records the check).
    virtual bool hasCorvaneEnablerRun() = 0;
    // Parses the agent's community lines; false (logged) when unreadable.
    virtual bool readConfiguredSnmpdProperties(bool useValuesAlreadyRead) = 0;
    // False while the parsed values are still the stock placeholders.
    virtual bool snmpdConfigured() const = 0;
    // The community the enabler shared with Corvane; empty when none.
    virtual QString readCommunityFromSharedDefaults() const;
};
