#include "LocalAgentConfigurator.h"

#include "SnmpConfigurator.h"

LocalAgentConfigurator::LocalAgentConfigurator() : LocalAgentConfigurator(std::make_unique<SnmpConfigurator>()) {}

LocalAgentConfigurator::LocalAgentConfigurator(std::unique_ptr<SnmpConfigurator> configurator)
    : configurator_(std::move(configurator))
{
}

LocalAgentConfigurator::~LocalAgentConfigurator() = default;

bool LocalAgentConfigurator::hasCorvaneEnablerRun() { return configurator_->hasCorvaneEnablerRun(); }

bool LocalAgentConfigurator::readConfiguredSnmpdProperties(bool useValuesAlreadyRead)
{
    // True forces a new read of the drop-in; false keeps values already read.
    return configurator_->readConfiguredSnmpdProperties(useValuesAlreadyRead);
}

bool LocalAgentConfigurator::snmpdConfigured() const { return configurator_->snmpdConfigured(); }

QString LocalAgentConfigurator::readCommunityFromSharedDefaults() const
{
    // No stored community gives the empty text.
    return configurator_->readCommunityFromSharedDefaults().value_or(QString());
}
