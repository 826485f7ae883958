/*
 * The reports have empty default bodies, so a receiver overrides just those it wants; the
 * destructor does nothing extra.
 */
#include "SnmpAutoDiscoverDelegateProtocol.h"

SnmpAutoDiscoverDelegateProtocol::~SnmpAutoDiscoverDelegateProtocol() = default;

void SnmpAutoDiscoverDelegateProtocol::snmpAutoDiscoverDeviceWasFound(const std::shared_ptr<SnmpDiscoverableDevice> &) {}

void SnmpAutoDiscoverDelegateProtocol::snmpAutoDiscoverProgressUpdate(quint64, quint64) {}

void SnmpAutoDiscoverDelegateProtocol::snmpAutoDiscoverDidFinish() {}
