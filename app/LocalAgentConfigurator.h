#pragma once

#include "LocalSnmpConfigurator.h"
#include "SnmpConfigurator.h"

#include <memory>

// The start-up check's view of the machine's own agent, answered by the
// enabler library's configurator. The configurator reads the drop-in and the
// network when it is made, so it is made only when the drop-in is asked for
// (after the enabler has run); the shared suite is read without it.
class LocalAgentConfigurator : public LocalSnmpConfigurator
{
public:
    // The machine's own agent (settings, pkexec and the installed helper).
    LocalAgentConfigurator();
    explicit LocalAgentConfigurator(SnmpConfigurator::Environment environment);
    ~LocalAgentConfigurator() override;

    bool hasCorvaneEnablerRun() override;
    bool readConfiguredSnmpdProperties(bool useValuesAlreadyRead) override;
    bool snmpdConfigured() const override;
    QString readCommunityFromSharedDefaults() const override;

private:
    SnmpConfigurator &configurator();

    // For the machine's own agent a default environment: the system one
    // differs only in what the configurator itself uses, not in the suite
    // or the clock.
    SnmpConfigurator::Environment environment_;
    bool systemEnvironment_ = true;
    std::unique_ptr<SnmpConfigurator> configurator_;
};
