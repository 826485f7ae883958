#include "LocalAgentConfigurator.h"

LocalAgentConfigurator::LocalAgentConfigurator() = default;

LocalAgentConfigurator::LocalAgentConfigurator(SnmpConfigurator::Environment environment)
    : environment_(std::move(environment)), systemEnvironment_(false)
{
}

LocalAgentConfigurator::~LocalAgentConfigurator() = default;

SnmpConfigurator &LocalAgentConfigurator::configurator()
{
    if (!configurator_)
        configurator_ = systemEnvironment_ ? std::make_unique<SnmpConfigurator>()
                                           : std::make_unique<SnmpConfigurator>(environment_);
    return *configurator_;
}

bool LocalAgentConfigurator::hasCorvaneEnablerRun() { return SnmpConfigurator::hasCorvaneEnablerRun(environment_); }

bool LocalAgentConfigurator::readConfiguredSnmpdProperties(bool useValuesAlreadyRead)
{
    // True forces a new read of the drop-in; false keeps values already read.
    return configurator().readConfiguredSnmpdProperties(useValuesAlreadyRead);
}

// Nothing read yet: not configured.
bool LocalAgentConfigurator::snmpdConfigured() const { return configurator_ && configurator_->snmpdConfigured(); }

QString LocalAgentConfigurator::readCommunityFromSharedDefaults() const
{
    // No stored community gives the empty text.
    return SnmpConfigurator::readCommunityFromSharedDefaults(environment_).value_or(QString());
}
