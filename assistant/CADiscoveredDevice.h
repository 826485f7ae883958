#pragma once

#include "AttributedText.h"
#include "ConfigurationTarget.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class SnmpDiscoverableDevice;
class UPnPController;
class VQUPnPDevice;
class CADiscoveredDevice;
using CADiscoveredDeviceRef = std::shared_ptr<CADiscoveredDevice>;
using CADiscoveredDeviceList = QList<CADiscoveredDeviceRef>;

// One entry of the assistant's device list: an SNMP agent (found by the sweep
// or taken from a stored target), an Internet gateway found by UPnP, or one of
// the two manual entries. The list operations only append and never add an
// entry twice. Fields are read and written whole; texts are read on the main
// thread and never wait for the network.
class CADiscoveredDevice
{
public:
    enum DeviceType : qint64 { SnmpAgent = 0, UpnpGateway = 1, ManualSnmpEntry = 2, ManualLocalEntry = 3 };

    explicit CADiscoveredDevice(qint64 type);
    static CADiscoveredDeviceRef initWithUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device);
    static CADiscoveredDeviceRef initWithSnmpDevice(const std::shared_ptr<SnmpDiscoverableDevice> &device);
    // Starts one system-group query of the agent on a background thread
    // (when its host is a valid SNMP host).
    static CADiscoveredDeviceRef initWithConfigurationTarget(const ConfigurationTarget &target);
    static CADiscoveredDeviceRef initAsSnmpManualAddEntry();
    static CADiscoveredDeviceRef initAsLocalInterfaceAddEntry();

    qint64 deviceType() const;
    std::shared_ptr<VQUPnPDevice> upnpDevice() const;
    std::shared_ptr<SnmpDiscoverableDevice> snmpDevice() const;
    bool wasDiscovered() const;

    // List operations (the caller holds the list's lock).
    static void mergeUpnpList(CADiscoveredDeviceList &list, const QList<std::shared_ptr<VQUPnPDevice>> &gateways);
    static void mergeUpnpList(CADiscoveredDeviceList &list, UPnPController *controller);
    static bool isUpnpDeviceInList(const VQUPnPDevice &device, const CADiscoveredDeviceList &list);
    static void addSnmpDevice(const std::shared_ptr<SnmpDiscoverableDevice> &device, CADiscoveredDeviceList &list);
    static bool isSnmpDeviceInList(const SnmpDiscoverableDevice &device, const CADiscoveredDeviceList &list);
    static void addConfigurationTarget(const ConfigurationTarget &target, CADiscoveredDeviceList &list);
    static void addManualOptions(CADiscoveredDeviceList &list);
    static bool isEntryInList(const CADiscoveredDeviceList &list, qint64 type);
    static bool isListEmpty(const CADiscoveredDeviceList &list);

    // What the device cell shows (main thread).
    std::optional<QString> primaryText() const;
    QString secondaryText() const;
    QString rightSideText() const;
    std::optional<QString> deviceTypeIcon() const;
    std::optional<QString> statusIcon() const;
    std::optional<AttributedText> inRate() const;
    std::optional<AttributedText> outRate() const;
    // Whether the gateway's throughput record has counted traffic.
    bool hasData() const;

private:
    std::optional<AttributedText> rate(bool inbound) const;

    mutable QMutex mutex;
    qint64 deviceType_;
    std::shared_ptr<VQUPnPDevice> upnpDevice_;
    std::shared_ptr<SnmpDiscoverableDevice> snmpDevice_;
    bool wasDiscovered_ = false;
    // A gateway's attributes are fetched once, off the main thread.
    std::shared_ptr<std::atomic<bool>> attributeFetchStarted_ = std::make_shared<std::atomic<bool>>(false);
};
