/*
 * Feeds a bandwidth target from a gateway device object that may be attached, replaced or missing
 * at any moment. Methods that use the device take their own shared pointer through upnpDevice(),
 * so a replacement on another thread cannot destroy it under them. Counters flow from the device
 * through readCounters() into the base poll, while runProbe() looks for gateways, tests the
 * attached one and logs changes of state. Status and error text are not stored but worked out on
 * each call from the enabled flag, the SSDP state, host reachability and the device. Work posted
 * to a queue holds a weak pointer, so a target deleted in the meantime is skipped.
 */
#include "UpnpMonitoredTarget.h"

#include "AppControllerInterface.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTReachability.h"
#include "MonitoredTargetFactory.h"
#include "TargetCollectionLink.h"
#include "UPnPController.h"
#include "UpnpConstants.h"
#include "UpnpDeviceDescription.h"
#include "UpnpTargetStatus.h"
#include "VQUPnPDevice.h"

#include <QMutexLocker>

UpnpMonitoredTarget::UpnpMonitoredTarget()
{
    createBandwidthSeries(false);
    setLastReachabilityStatus(-1);
    setIsConfigurationAssistant(false);
    setHasPolledTargetSucccess(false);
}

UpnpMonitoredTarget::~UpnpMonitoredTarget() = default;

void UpnpMonitoredTarget::registerKind()
{
    MonitoredTargetFactory::registerKind(QStringLiteral("upnp"), [] { return std::make_unique<UpnpMonitoredTarget>(); });
}

// ---------------------------------------------------------------- the gateway

std::shared_ptr<VQUPnPDevice> UpnpMonitoredTarget::upnpDevice() const
{
    QMutexLocker locker(&deviceLock);
    return upnpDevice_;
}

void UpnpMonitoredTarget::setUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device)
{
    {
        // The lock covers the swap alone. QMutex is not recursive, so anything called below that
        // reads upnpDevice() would deadlock if the lock were still held.
        QMutexLocker locker(&deviceLock);
        upnpDevice_ = device;
    }
    // A target named only by its UDN learns the gateway's location from
    // discovery, and with it the host its reachability watches.
    const ConfigurationTargetRef config = configuration();
    // Detaching (a null device) ends at the next test, and so does a configuration that already
    // names a location: discovery fills in a missing location but does not overwrite one.
    const auto description = device ? device->controlPointDevice() : nullptr;
    if (!config || !description || description->descriptionUrl().isEmpty()
        || !config->stringValue(UpnpConstants::UpnpDeviceXmlLocation).isEmpty())
        return;
    config->setValue(UpnpConstants::UpnpDeviceXmlLocation, description->descriptionUrl().toString());
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak] {
        if (const auto self = weak.lock())
            self->createReachability();
    });
}

UPnPController *UpnpMonitoredTarget::upnpController() const
{
    // Loaded once, so the pointer tested is the pointer returned even if another thread calls
    // setUpnpController() in between.
    if (UPnPController *own = upnpController_.load())
        return own;
    // When the application's controller is of another class the cast gives null, and the search
    // falls through to the shared instance.
    if (AppControllerInterface *app = appController())
        if (auto *shared = dynamic_cast<UPnPController *>(app->upnpController()))
            return shared;
    return UPnPController::sharedSingleton();
}

void UpnpMonitoredTarget::setUpnpController(UPnPController *controller) { upnpController_.store(controller); }

bool UpnpMonitoredTarget::deviceInError() const
{
    // False also when no device is attached. poll() then goes ahead, and readCounters() is what
    // reports the failure.
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    return device && device->controlPointDevice() && device->controlPointDevice()->hasError();
}

// ---------------------------------------------------------------- the poll

void UpnpMonitoredTarget::poll()
{
    if (!deviceInError())
        runPoll();
}

bool UpnpMonitoredTarget::readCounters(CounterReading &reading)
{
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    // On both failure paths the reading is left as the caller passed it; its fields hold new
    // values only when the method returns true.
    if (!device)
        return false;
    const VQUPnPDevice::CounterReading read = device->readCounters();
    if (!read.ok)
        return false; // the device keeps the error flag and report; the poll logs the outage
    // Reached although poll() skips a device in error, because targets on one gateway share the
    // flag and it can be set between that check and this read.
    if (read.wasInError)
        logBandwidthStateChange(3);
    reading.inBytes = read.inBytes;
    reading.outBytes = read.outBytes;
    reading.inPackets = read.inPackets;
    reading.outPackets = read.outPackets;
    reading.width = read.counters64 ? CounterTrack::Width::Bits64 : CounterTrack::Width::Bits32;
    // Directions are seen from the gateway: downstream is the link rate for received traffic,
    // upstream the one for sent traffic.
    reading.inLinkBitsPerSecond = read.downstreamBitsPerSecond;
    reading.outLinkBitsPerSecond = read.upstreamBitsPerSecond;
    return true;
}

// ---------------------------------------------------------------- the probe

void UpnpMonitoredTarget::updateSysInfo()
{
    MonitoredTarget::updateSysInfo();
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    updateQueue().async([weak] {
        if (const auto self = std::static_pointer_cast<UpnpMonitoredTarget>(weak.lock()))
            self->runProbe();
    });
}

bool UpnpMonitoredTarget::runProbe()
{
    if (UPnPController *controller = upnpController()) {
        // Shared with every other target still probing, spaced out by a back-off.
        controller->searchForMissingGateway();
        // A gateway found by an earlier search may be attached to this target here.
        controller->refreshMonitoredTargetAssociations();
    }

    // One time stamp serves the whole probe. If the previous probe stored 5,000,000,000 ns and
    // this one reads 8,000,000,000, the outage point spans 3,000,000,000 ns, and the next span
    // starts where this one ends.
    const quint64 nowNs = now();
    const quint64 sinceLastProbe = nowNs - previousSysInfoAbsoluteTimeNano();

    // Fetched after the association above, so a gateway attached by this very probe is also tested
    // by it.
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    bool wasInError = false;
    const bool healthy = device && device->probeCounterService(&wasInError);

    if (!healthy) {
        // Without a device there is no flag to latch, so every such probe reports the outage.
        if (!wasInError)
            logBandwidthStateChange(5);
        const auto in = inDataArray();
        // Both announcements must run as a pair; keep early returns out of the stretch between
        // them.
        const auto out = outDataArray();
        // Keeps the series continuous over the outage.
        announceSeriesChange(SeriesChange::WillChange);
        // Both series receive the same value, span and time stamp, which keeps them aligned with
        // each other. Either one may be missing.
        if (in)
            in->add(-1, true, &sinceLastProbe, &nowNs, 1.0);
        if (out)
            out->add(-1, true, &sinceLastProbe, &nowNs, 1.0);
        announceSeriesChange(SeriesChange::DidChange);
    } else {
        // Worked out again at each healthy probe, since it depends on both the device and the
        // configuration. Without a configuration the previous factor stays.
        if (const ConfigurationTargetRef config = configuration())
            setScaleFactor(device->getDeviceScaleFactor(*config));
        if (wasInError)
            logBandwidthStateChange(3);
    }
    redrawOnMainQueue();
    // Stored after a failed probe as well, otherwise consecutive outage points would have
    // overlapping spans.
    setPreviousSysInfoAbsoluteTimeNano(nowNs);
    return healthy;
}

void UpnpMonitoredTarget::redrawOnMainQueue()
{
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak] {
        const std::shared_ptr<MonitoredTarget> self = weak.lock();
        if (!self)
            return;
        // The parent view is looked up on the main queue, at the time of drawing. A target without
        // one is redrawn as not visible.
        const TargetCollectionLink *collection = self->parentCollectionView();
        self->redraw(collection && collection->isWindowVisible(), false, false);
    });
}

void UpnpMonitoredTarget::setUpdateInterval() {}

// ---------------------------------------------------------------- state and texts

bool UpnpMonitoredTarget::isHostReachable() const
{
    // No watcher (no usable "UpnpDeviceXmlLocation") counts as not reachable.
    const std::shared_ptr<KTReachability> watcher = reachability();
    return watcher && watcher->currentReachabilityStatus() != KTReachability::NotReachable;
}

bool UpnpMonitoredTarget::isReady() const { return upnpDevice() != nullptr; }

bool UpnpMonitoredTarget::hasError() const
{
    if (!isHostReachable())
        return true;
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    // A device without a control point device is no error here, whereas isUnreachable() counts the
    // same state as unreachable.
    return !device || (device->controlPointDevice() && device->controlPointDevice()->hasError());
}

bool UpnpMonitoredTarget::isUnreachable() const
{
    if (!isHostReachable())
        return true;
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    if (!device || !device->controlPointDevice())
        return true;
    return status() == StatusError;
}

bool UpnpMonitoredTarget::isInitialising() const
{
    // Relies on the wording produced by UpnpTargetStatus: changing the text "Unknown status" there
    // without changing it here would break this test.
    const QString message = errorMessage();
    return message.isEmpty() || message == QLatin1String("Unknown status");
}

quint64 UpnpMonitoredTarget::status() const
{
    const bool enabled = isEnabled();
    // A disabled target is evaluated as (false, 0, false) without asking the controller or the
    // reachability watcher. The watcher is also skipped while the SSDP state is 0.
    const int ssdp = enabled ? upnpController()->ssdpStatus() : 0;
    const bool reachable = enabled && ssdp != 0 && isHostReachable();
    // The temporary shared pointer lives until the end of the full expression, so the raw pointer
    // stays valid throughout the evaluation.
    return UpnpTargetStatus::evaluate(enabled, ssdp, reachable, upnpDevice().get()).code();
}

QString UpnpMonitoredTarget::errorMessage() const
{
    // Must gather the same inputs as status(), or the text shown would no longer match the code.
    const bool enabled = isEnabled();
    const int ssdp = enabled ? upnpController()->ssdpStatus() : 0;
    const bool reachable = enabled && ssdp != 0 && isHostReachable();
    return UpnpTargetStatus::evaluate(enabled, ssdp, reachable, upnpDevice().get()).message();
}

QString UpnpMonitoredTarget::description() const
{
    const QString missing = QStringLiteral("...");
    // A stored text is used as it is, also when empty.
    const QVariant stored = configurationValue(Keys::TargetDescription);
    if (stored.isValid() && !stored.isNull())
        return stored.toString();
    const std::shared_ptr<VQUPnPDevice> device = upnpDevice();
    if (device && device->controlPointDevice() && device->controlPointDevice()->isPresent()) {
        // A device that is present but has an empty name yields "..."; the configured name below
        // is used only when no present device is attached.
        const QString name = device->controlPointDevice()->friendlyName();
        return name.isEmpty() ? missing : name;
    }
    const QVariant name = configurationValue(UpnpConstants::UpnpDeviceFriendlyName);
    return name.isValid() && !name.isNull() ? name.toString() : missing;
}
