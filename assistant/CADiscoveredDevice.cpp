/*
 * Models one entry of the device list: a UPnP gateway, an SNMP agent or one of two fixed offers to
 * add something by hand. Static functions add entries to a list and skip those already there; the
 * text, icon and rate methods choose by deviceType() and read the device's state anew on each
 * call. The type and device getters lock separately and return copies, so the lock is free again
 * before a device is questioned.
 */
#include "CADiscoveredDevice.h"

#include "CAInterfaceDisplay.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "SnmpDiscoverableDevice.h"
#include "SnmpHostName.h"
#include "TargetKeys.h"
#include "UPnPController.h"
#include "UpnpDeviceDescription.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

CADiscoveredDevice::CADiscoveredDevice(qint64 type) : deviceType_(type) {}

CADiscoveredDeviceRef CADiscoveredDevice::initWithUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device)
{
    auto entry = std::make_shared<CADiscoveredDevice>(UpnpGateway);
    entry->upnpDevice_ = device;
    entry->wasDiscovered_ = true;
    return entry;
}

CADiscoveredDeviceRef CADiscoveredDevice::initWithSnmpDevice(const std::shared_ptr<SnmpDiscoverableDevice> &device)
{
    auto entry = std::make_shared<CADiscoveredDevice>(SnmpAgent);
    entry->snmpDevice_ = device;
    entry->wasDiscovered_ = true;
    return entry;
}

CADiscoveredDeviceRef CADiscoveredDevice::initWithConfigurationTarget(const ConfigurationTarget &target)
{
    auto entry = std::make_shared<CADiscoveredDevice>(SnmpAgent);
    std::shared_ptr<SnmpDiscoverableDevice> device = SnmpDiscoverableDevice::createWithConfigurationTarget(target);
    entry->snmpDevice_ = device;
    // Tells an entry made from a target apart from the gateways and agents handed in as devices,
    // which get true.
    entry->wasDiscovered_ = false;
    // The scan runs in the background, and only for an address that passes the check. The lambda
    // holds the device itself, so the scan can finish even if the entry is dropped meanwhile.
    if (device && SnmpHostName::isValid(device->ipAddress()))
        DispatchQueue::globalAsync([device] { device->scan(); });
    return entry;
}

CADiscoveredDeviceRef CADiscoveredDevice::initAsSnmpManualAddEntry()
{
    return std::make_shared<CADiscoveredDevice>(ManualSnmpEntry);
}

CADiscoveredDeviceRef CADiscoveredDevice::initAsLocalInterfaceAddEntry()
{
    return std::make_shared<CADiscoveredDevice>(ManualLocalEntry);
}

qint64 CADiscoveredDevice::deviceType() const
{
    QMutexLocker locker(&mutex);
    return deviceType_;
}

std::shared_ptr<VQUPnPDevice> CADiscoveredDevice::upnpDevice() const
{
    // The copy is taken under the lock and keeps the device alive for the caller after the lock is
    // released.
    QMutexLocker locker(&mutex);
    return upnpDevice_;
}

std::shared_ptr<SnmpDiscoverableDevice> CADiscoveredDevice::snmpDevice() const
{
    QMutexLocker locker(&mutex);
    return snmpDevice_;
}

bool CADiscoveredDevice::wasDiscovered() const
{
    QMutexLocker locker(&mutex);
    return wasDiscovered_;
}

// Each gateway is checked against the list as it grows, so one that occurs twice in the input is
// added once, given that it has a control point device. Null pointers are skipped.
void CADiscoveredDevice::mergeUpnpList(CADiscoveredDeviceList &list, const QList<std::shared_ptr<VQUPnPDevice>> &gateways)
{
    for (const std::shared_ptr<VQUPnPDevice> &gateway : gateways) {
        if (gateway && !isUpnpDeviceInList(*gateway, list))
            list.append(initWithUpnpDevice(gateway));
    }
}

void CADiscoveredDevice::mergeUpnpList(CADiscoveredDeviceList &list, UPnPController *controller)
{
    if (controller)
        mergeUpnpList(list, controller->allWanDevices());
}

bool CADiscoveredDevice::isUpnpDeviceInList(const VQUPnPDevice &device, const CADiscoveredDeviceList &list)
{
    for (const CADiscoveredDeviceRef &entry : list) {
        const std::shared_ptr<VQUPnPDevice> gateway = entry ? entry->upnpDevice() : nullptr;
        // Identity is the control point device, not the VQUPnPDevice around it. A missing control
        // point device matches nothing, not even another missing one.
        if (gateway && gateway->controlPointDevice() && gateway->controlPointDevice() == device.controlPointDevice())
            return true;
    }
    return false;
}

void CADiscoveredDevice::addSnmpDevice(const std::shared_ptr<SnmpDiscoverableDevice> &device, CADiscoveredDeviceList &list)
{
    if (device && !isSnmpDeviceInList(*device, list))
        list.append(initWithSnmpDevice(device));
}

bool CADiscoveredDevice::isSnmpDeviceInList(const SnmpDiscoverableDevice &device, const CADiscoveredDeviceList &list)
{
    // Agents are told apart by the text of their address alone; hostname and description do not
    // count.
    const QString address = device.ipAddress();
    for (const CADiscoveredDeviceRef &entry : list) {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = entry ? entry->snmpDevice() : nullptr;
        if (agent && agent->ipAddress() == address)
            return true;
    }
    return false;
}

void CADiscoveredDevice::addConfigurationTarget(const ConfigurationTarget &target, CADiscoveredDeviceList &list)
{
    if (target.stringValue(Keys::TargetType) != TargetKeys::TypeSnmp || target.stringValue(Keys::SnmpHostname).isEmpty())
        return;
    // The address is compared before the entry (and its query) is made.
    const std::shared_ptr<SnmpDiscoverableDevice> probe = SnmpDiscoverableDevice::createWithConfigurationTarget(target);
    // The probe serves only the comparison; initWithConfigurationTarget() makes a device of its
    // own. Without a probe the entry is still added.
    if (probe && isSnmpDeviceInList(*probe, list))
        return;
    list.append(initWithConfigurationTarget(target));
}

// Can be called repeatedly: each offer is appended only when the list lacks it.
void CADiscoveredDevice::addManualOptions(CADiscoveredDeviceList &list)
{
    if (!isEntryInList(list, ManualSnmpEntry))
        list.append(initAsSnmpManualAddEntry());
    if (!isEntryInList(list, ManualLocalEntry))
        list.append(initAsLocalInterfaceAddEntry());
}

bool CADiscoveredDevice::isEntryInList(const CADiscoveredDeviceList &list, qint64 type)
{
    for (const CADiscoveredDeviceRef &entry : list) {
        if (entry && entry->deviceType() == type)
            return true;
    }
    return false;
}

// The two manual offers and null entries do not count as content: a list of just both offers is
// empty, and one with a gateway as well is not.
bool CADiscoveredDevice::isListEmpty(const CADiscoveredDeviceList &list)
{
    for (const CADiscoveredDeviceRef &entry : list) {
        if (entry && entry->deviceType() != ManualSnmpEntry && entry->deviceType() != ManualLocalEntry)
            return false;
    }
    return true;
}

// For an agent the first non-empty of description, hostname and address wins. Null is returned
// only for an unknown type; a gateway without a control point device gives an empty text instead.
std::optional<QString> CADiscoveredDevice::primaryText() const
{
    switch (deviceType()) {
    case SnmpAgent: {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = snmpDevice();
        if (!agent)
            return QStringLiteral("(unknown address)");
        if (!agent->textDescription().isEmpty())
            return agent->textDescription();
        if (!agent->hostname().value_or(QString()).isEmpty())
            return *agent->hostname();
        if (!agent->ipAddress().isEmpty())
            return agent->ipAddress();
        return QStringLiteral("(unknown address)");
    }
    case UpnpGateway: {
        const std::shared_ptr<VQUPnPDevice> gateway = upnpDevice();
        if (gateway && gateway->controlPointDevice())
            return gateway->controlPointDevice()->friendlyName();
        return QString();
    }
    case ManualSnmpEntry:
        return QStringLiteral("Add Network Device");
    case ManualLocalEntry:
        return QStringLiteral("Add Local Interface");
    default:
        return std::nullopt;
    }
}

// For an agent the system description comes first, then the address if there is a hostname, then
// the text description. So an agent with only a hostname and an address shows the hostname as
// title and the address below it.
QString CADiscoveredDevice::secondaryText() const
{
    switch (deviceType()) {
    case SnmpAgent: {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = snmpDevice();
        if (!agent)
            return QStringLiteral("(no description)");
        const std::shared_ptr<SnmpSysInfo> info = agent->snmpSysInfo();
        const QString sysDesc = info ? info->sysDesc().value_or(QString()) : QString();
        if (!sysDesc.isEmpty())
            return sysDesc;
        if (!agent->hostname().value_or(QString()).isEmpty())
            return agent->ipAddress();
        if (!agent->textDescription().isEmpty())
            return agent->textDescription();
        return QStringLiteral("(no description)");
    }
    case UpnpGateway: {
        const std::shared_ptr<VQUPnPDevice> gateway = upnpDevice();
        if (!gateway)
            return QStringLiteral("(no additional info available)");
        // The attributes come from SOAP calls: fetched once in the background,
        // shown from the cache (the list redraws every second).
        if (!gateway->hasRetrievedDeviceAttributes() && !attributeFetchStarted_->exchange(true)) {
            // exchange() returns the old value, so just the first caller gets here; the flag is
            // not touched when the attributes are already there. The weak pointer keeps a waiting
            // fetch from holding on to a gateway that has been dropped.
            std::weak_ptr<VQUPnPDevice> weak = gateway;
            DispatchQueue::globalAsync([weak] {
                if (std::shared_ptr<VQUPnPDevice> strong = weak.lock())
                    strong->retrieveAllAttributes();
            });
        }
        // Right after the fetch is started the cache may still be empty, and the fallback text
        // shows until a later call.
        const QMap<QString, QString> attributes = gateway->attributes();
        QStringList parts;
        // The order here is the display order: access type "DSL" and status "Connected" with an
        // empty external address give "DSL, Connected".
        for (const char *key : {"externalip", "wanaccesstype", "connectionstatus"}) {
            const auto it = attributes.constFind(QLatin1String(key));
            // A gateway with a private WAN address answers an empty external address.
            if (it != attributes.constEnd() && !it.value().isEmpty())
                parts << it.value();
        }
        return parts.isEmpty() ? QStringLiteral("(no additional info available)") : parts.join(QStringLiteral(", "));
    }
    case ManualSnmpEntry:
        return QStringLiteral("Monitor an SNMP-capable device.");
    case ManualLocalEntry:
        return QStringLiteral("Monitor a local network interface on this computer.");
    default:
        return QString();
    }
}

QString CADiscoveredDevice::rightSideText() const
{
    switch (deviceType()) {
    case SnmpAgent: {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = snmpDevice();
        const std::shared_ptr<SnmpSysInfo> info = agent ? agent->snmpSysInfo() : nullptr;
        // An agent without system information reads "0 interfaces".
        return QStringLiteral("%1 interfaces").arg(info ? info->interfaceCount() : 0);
    }
    case UpnpGateway:
    case ManualSnmpEntry:
    case ManualLocalEntry:
        return QString();
    default:
        return QStringLiteral("(unknown)");
    }
}

// The names must be ones AssistantImages knows; an unknown type gives none, and the cell then
// clears the image.
std::optional<QString> CADiscoveredDevice::deviceTypeIcon() const
{
    switch (deviceType()) {
    case SnmpAgent:
        return QStringLiteral("icon_badge_snmp");
    case UpnpGateway:
        return QStringLiteral("icon_badge_upnp");
    case ManualSnmpEntry:
        return QStringLiteral("icon_add_snmp_device");
    case ManualLocalEntry:
        return QStringLiteral("icon_add_local_interface");
    default:
        return std::nullopt;
    }
}

// An agent without system information is red. A gateway is red when missing or when its control
// point device reports an error, green once both previous byte counters hold a reading, and yellow
// otherwise.
std::optional<QString> CADiscoveredDevice::statusIcon() const
{
    switch (deviceType()) {
    case SnmpAgent: {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = snmpDevice();
        const std::shared_ptr<SnmpSysInfo> info = agent ? agent->snmpSysInfo() : nullptr;
        if (info)
            return info->statusImage();
        return QStringLiteral("icon_red_bullet");
    }
    case UpnpGateway: {
        const std::shared_ptr<VQUPnPDevice> gateway = upnpDevice();
        if (!gateway || (gateway->controlPointDevice() && gateway->controlPointDevice()->hasError()))
            return QStringLiteral("icon_red_bullet");
        const std::shared_ptr<UpnpThroughput> throughput = gateway->throughputData();
        // 0 and -1 both count as no reading: previous counters of 5000 in and 0 out leave the
        // gateway yellow.
        auto counted = [](double value) { return value != 0 && value != -1; };
        if (throughput && counted(throughput->previousInBytes()) && counted(throughput->previousOutBytes()))
            return QStringLiteral("icon_green_bullet");
        return QStringLiteral("icon_yellow_bullet");
    }
    default:
        return std::nullopt;
    }
}

// A gateway without throughput data shows a rate of 0. The other known types get an empty text,
// which clears the label, and an unknown type gets null.
std::optional<AttributedText> CADiscoveredDevice::rate(bool inbound) const
{
    const qint64 type = deviceType();
    if (type == UpnpGateway) {
        const std::shared_ptr<VQUPnPDevice> gateway = upnpDevice();
        const std::shared_ptr<UpnpThroughput> throughput = gateway ? gateway->throughputData() : nullptr;
        const double value = throughput ? (inbound ? throughput->inBytesSec() : throughput->outBytesSec()) : 0.0;
        return CAInterfaceDisplay::attributedRateString(CAInterfaceDisplay::rateText(value, inbound));
    }
    if (type == SnmpAgent || type == ManualSnmpEntry || type == ManualLocalEntry)
        return AttributedText();
    return std::nullopt;
}

std::optional<AttributedText> CADiscoveredDevice::inRate() const
{
    return rate(true);
}

std::optional<AttributedText> CADiscoveredDevice::outRate() const
{
    return rate(false);
}

// Unlike the status icon, this looks at the totals, and one direction is enough: 1200 bytes in and
// 0 out give true. Entries without a gateway device give false.
bool CADiscoveredDevice::hasData() const
{
    const std::shared_ptr<VQUPnPDevice> gateway = upnpDevice();
    const std::shared_ptr<UpnpThroughput> throughput = gateway ? gateway->throughputData() : nullptr;
    if (!throughput)
        return false;
    auto counted = [](double value) { return value != 0 && value != -1; };
    return counted(throughput->totalBytesIn()) || counted(throughput->totalBytesOut());
}
