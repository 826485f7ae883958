#pragma once

#include "MonitoredTarget.h"
#include "UpnpTargetAssociation.h"

#include <QMutex>
#include <atomic>
#include <memory>

class UPnPController;
class VQUPnPDevice;

// A target whose counters come from an Internet gateway over UPnP. It has no
// source of its own at first: the UPnP controller attaches the gateway device
// whose identity the configuration names ("UpnpDeviceUuid" or
// "UpnpDeviceXmlLocation" exactly, "UpnpDeviceFriendlyName" as a fallback),
// and the base poll then reads the four counters through that device.
//
// Health lives on the device's error flag, so every target attached to one
// gateway shares it: a failed read sets it, a successful read or recovery
// probe clears it. A target in error is not polled; the 3-second probe
// (updateSysInfo) is its only way back. The probe counts the gateway as
// healthy only when its byte counter action answers with a number, so a
// gateway that answers with an error status stays down instead of flapping
// between "Target is up" and "Target is down".
class UpnpMonitoredTarget : public MonitoredTarget, public UpnpTargetAssociation
{
public:
    UpnpMonitoredTarget();
    ~UpnpMonitoredTarget() override;

    // Registers the "upnp" kind with the target factory.
    static void registerKind();

    // ---- The gateway (any thread) ----
    ConfigurationTargetRef configuration() const override { return MonitoredTarget::configuration(); }
    bool isSnmp() const override { return MonitoredTarget::isSnmp(); }
    std::shared_ptr<VQUPnPDevice> upnpDevice() const override;
    // Replaces the attached device as a whole (the controller and the
    // configuration assistant call it).
    void setUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device) override;

    // The controller this target searches with and asks for the SSDP state:
    // the one set here, else the application controller's, else the shared one
    // (started on first use).
    UPnPController *upnpController() const;
    // For tools and tests that run a control point of their own; null goes
    // back to the default. The controller must outlive the target.
    void setUpnpController(UPnPController *controller);

    // ---- The poll and the probe ----
    // One poll (what update() queues). A poll that was queued while the
    // gateway was healthy but runs after another read put it in error is
    // dropped, as the main window would not have asked for it.
    void poll() override;
    // Queues one probe on updateQueue() and returns at once.
    void updateSysInfo() override;
    // One probe on the calling thread (what updateSysInfo() queues): one
    // search, a new association of all gateways with all targets, and one
    // counter action as the health test. Returns the test's outcome.
    bool runProbe();
    // The update interval is a property of SNMP agents; gateways have none.
    void setUpdateInterval();

    // ---- State and texts (any thread) ----
    bool isReady() const override;
    bool isInitialising() const override;
    bool hasError() const override;
    bool isUnreachable() const override;
    quint64 status() const override;
    QString errorMessage() const override;
    QString description() const override;

protected:
    bool readCounters(CounterReading &reading) override;

private:
    bool isHostReachable() const;
    bool deviceInError() const;
    void redrawOnMainQueue();

    mutable QMutex deviceLock;
    std::shared_ptr<VQUPnPDevice> upnpDevice_;
    std::atomic<UPnPController *> upnpController_{nullptr};
};
