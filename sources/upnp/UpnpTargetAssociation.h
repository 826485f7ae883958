#pragma once

#include "ConfigurationTarget.h"

#include <memory>

class VQUPnPDevice;

// A monitored target as the UPnP controller sees it: its configuration names
// a gateway ("UpnpDeviceUuid", "UpnpDeviceXmlLocation", "UpnpDeviceFriendlyName")
// and it holds the gateway device it was attached to. The monitored-target
// model implements this; the device reference is replaced as a whole.
class UpnpTargetAssociation
{
public:
    virtual ~UpnpTargetAssociation() = default;
    virtual ConfigurationTargetRef configuration() const = 0;
    // SNMP targets are never attached to a gateway by a direct lookup.
    virtual bool isSnmp() const = 0;
    virtual std::shared_ptr<VQUPnPDevice> upnpDevice() const = 0;
    virtual void setUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device) = 0;
};
