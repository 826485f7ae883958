/*
 * Supplies the fallback for configurators that share no community: an empty string.
 */
#include "LocalSnmpConfigurator.h"

LocalSnmpConfigurator::~LocalSnmpConfigurator() = default;

QString LocalSnmpConfigurator::readCommunityFromSharedDefaults() const { return {}; }
