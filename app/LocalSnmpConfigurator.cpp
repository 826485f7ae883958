#include "LocalSnmpConfigurator.h"

LocalSnmpConfigurator::~LocalSnmpConfigurator() = default;
