#pragma once

#include "LocalSnmpConfigurator.h"

#include <memory>

class SnmpConfigurator;

// The start-up check's view of the machine's own agent, answered by the
// enabler library's configurator.
class LocalAgentConfigurator : public LocalSnmpConfigurator
{
public:
    LocalAgentConfigurator();
    explicit LocalAgentConfigurator(std::unique_ptr<SnmpConfigurator> configurator);
    ~LocalAgentConfigurator() override;

    bool hasCorvaneEnablerRun() override;
    bool readConfiguredSnmpdProperties(bool useValuesAlreadyRead) override;
    bool snmpdConfigured() const override;
    QString readCommunityFromSharedDefaults() const override;

private:
    std::unique_ptr<SnmpConfigurator> configurator_;
};
