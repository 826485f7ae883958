#pragma once

#include <QtPlugin>
#include <memory>

class SnmpDiscoverableDevice;

// The receiver of a subnet sweep's reports, always called on the main
// queue. The delegate is a QObject that declares this interface
// (Q_INTERFACES(SnmpAutoDiscoverDelegateProtocol)); the sweep holds it
// weakly and never calls one that has been destroyed. Every operation is
// optional: the defaults do nothing.
class SnmpAutoDiscoverDelegateProtocol
{
public:
    virtual ~SnmpAutoDiscoverDelegateProtocol();

    virtual void snmpAutoDiscoverDeviceWasFound(const std::shared_ptr<SnmpDiscoverableDevice> &device);
    virtual void snmpAutoDiscoverProgressUpdate(quint64 devicesScanned, quint64 totalAddresses);
    virtual void snmpAutoDiscoverDidFinish();
};

#define SnmpAutoDiscoverDelegateProtocol_iid "com.ostrel.Corvane.SnmpAutoDiscoverDelegateProtocol"
Q_DECLARE_INTERFACE(SnmpAutoDiscoverDelegateProtocol, SnmpAutoDiscoverDelegateProtocol_iid)
