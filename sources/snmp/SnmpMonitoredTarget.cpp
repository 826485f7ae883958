#include "SnmpMonitoredTarget.h"

#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTReachability.h"
#include "MonitoredTargetFactory.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpCAInterfaceRow.h"
#include "SnmpHostName.h"
#include "SnmpIfMeter.h"
#include "SnmpSysInfo.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "VQNetworkInfo.h"

#include <QMutexLocker>
#include <QScopeGuard>

namespace {
const QString UnknownStatus = QStringLiteral("Unknown status");
} // namespace

SnmpMonitoredTarget::SnmpMonitoredTarget()
{
    createBandwidthSeries(false);
    setLastReachabilityStatus(-1);
    setIsConfigurationAssistant(false);
    setHasPolledTargetSucccess(false);
}

SnmpMonitoredTarget::~SnmpMonitoredTarget()
{
    // The sessions close on the strand, after any request in flight; a
    // deleted target never waits for its agent.
    releaseOnStrand(std::move(snmpIfMeter_), std::move(snmpSysInfo_));
}

void SnmpMonitoredTarget::registerKind()
{
    MonitoredTargetFactory::registerKind(TargetKeys::TypeSnmp, [] { return std::make_unique<SnmpMonitoredTarget>(); });
    registerInterfaceRows();
    registerSubnetCandidates();
}

void SnmpMonitoredTarget::registerInterfaceRows()
{
    SnmpCAInterfaceRow::install();
}

void SnmpMonitoredTarget::registerSubnetCandidates()
{
    SnmpAutoDiscoverController::setCandidateListProvider([] {
        SnmpAutoDiscoverController::Devices devices;
        for (const QString &address : VQNetworkInfo::getDiscoverableDevicesForActiveSubnet())
            devices << SnmpDiscoverableDevice::create(address);
        return devices;
    });
}

std::shared_ptr<SnmpIfMeter> SnmpMonitoredTarget::snmpIfMeter() const
{
    QMutexLocker locker(&pollersLock);
    return snmpIfMeter_;
}

std::shared_ptr<SnmpSysInfo> SnmpMonitoredTarget::snmpSysInfo() const
{
    QMutexLocker locker(&pollersLock);
    return snmpSysInfo_;
}

// ---------------------------------------------------------------- pollers

// The pollers' sessions are opened, used and closed on the target's strand
// only: an open may resolve the agent's name and derive SNMPv3 keys, a
// lookup of the interface by name walks the agent, and a re-configuration
// in place waits for a request that is in flight. None of that may run on
// the thread that configures (the main thread, at a reload).
void SnmpMonitoredTarget::configureSources(bool reconfiguration)
{
    const ConfigurationTargetRef config = configuration();
    std::shared_ptr<SnmpIfMeter> meter;
    std::shared_ptr<SnmpSysInfo> sysInfo;
    {
        QMutexLocker locker(&pollersLock);
        meter = snmpIfMeter_;
        sysInfo = snmpSysInfo_;
        if (!config || !isSnmp()) {
            snmpIfMeter_.reset();
            snmpSysInfo_.reset();
        }
    }
    if (!config || !isSnmp()) {
        releaseOnStrand(std::move(meter), std::move(sysInfo));
        return;
    }
    if (!reconfiguration || !meter || !sysInfo) {
        // New objects are nobody's yet: configured here, without the
        // network, so views see the target's pollers at once.
        releaseOnStrand(std::move(meter), std::move(sysInfo));
        meter = std::make_shared<SnmpIfMeter>();
        sysInfo = std::make_shared<SnmpSysInfo>();
        meter->initWithConfigurationTarget(*config);
        sysInfo->initWithConfigurationTarget(*config);
        const qint64 index = config->integerValue(Keys::InterfaceIndex);
        meter->setInterfaceIndex(QString::number(index));
        sysInfo->setInterfaceIndex(qint32(index));
        QMutexLocker locker(&pollersLock);
        snmpIfMeter_ = meter;
        snmpSysInfo_ = sysInfo;
        reconfiguration = false;
    }
    const bool enabled = isEnabled();
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    updateQueue().async([weak, config, meter, sysInfo, reconfiguration, enabled] {
        if (reconfiguration) {
            // The same objects, re-initialised in place: views and queued
            // work that hold them keep talking to this target's agent.
            meter->initWithConfigurationTarget(*config);
            sysInfo->initWithConfigurationTarget(*config);
        }
        const qint64 index = meter->getInterfaceIndex(*config);
        meter->setInterfaceIndex(QString::number(index));
        sysInfo->setInterfaceIndex(qint32(index));
        if (!enabled)
            return;
        if (config->boolValue(Keys::SnmpSetUpdateInterval))
            if (const auto self = std::static_pointer_cast<SnmpMonitoredTarget>(weak.lock()))
                self->setUpdateInterval();
        if (!meter->initialseSnmpSession())
            SystemLog::log(QStringLiteral("Net-SNMP failed to initialise. Is networking up?"));
        if (!sysInfo->initialseSnmpSession())
            SystemLog::log(QStringLiteral("Net-SNMP failed to initialise. Is networking up?"));
    });
}

void SnmpMonitoredTarget::releaseOnStrand(std::shared_ptr<SnmpIfMeter> meter, std::shared_ptr<SnmpSysInfo> sysInfo)
{
    // Closing a session waits for its request in flight: the last owner
    // lets go on the strand, after that request.
    if (meter || sysInfo)
        updateQueue().async([meter = std::move(meter), sysInfo = std::move(sysInfo)]() mutable {
            meter.reset();
            sysInfo.reset();
        });
}

void SnmpMonitoredTarget::resetSnmp()
{
    const ConfigurationTargetRef config = configuration();
    if (!config || !isSnmp() || !isEnabled())
        return;
    SystemLog::log(QStringLiteral("SNMP session of '%1' reset").arg(config->stringValue(Keys::TargetDescription)));
    auto meter = std::make_shared<SnmpIfMeter>();
    meter->initWithConfigurationTarget(*config);
    auto sysInfo = std::make_shared<SnmpSysInfo>();
    sysInfo->initWithConfigurationTarget(*config);
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    updateQueue().async([weak, config, meter, sysInfo] {
        const auto self = std::static_pointer_cast<SnmpMonitoredTarget>(weak.lock());
        if (!self)
            return;
        const qint64 index = meter->getInterfaceIndex(*config);
        meter->setInterfaceIndex(QString::number(index));
        sysInfo->setInterfaceIndex(qint32(index));
        std::shared_ptr<SnmpIfMeter> oldMeter;
        std::shared_ptr<SnmpSysInfo> oldSysInfo;
        {
            QMutexLocker locker(&self->pollersLock);
            oldMeter = std::exchange(self->snmpIfMeter_, meter);
            oldSysInfo = std::exchange(self->snmpSysInfo_, sysInfo);
        }
        if (!meter->initialseSnmpSession())
            SystemLog::log(QStringLiteral("Net-SNMP failed to re-initialise. Is networking up?"));
        if (!sysInfo->initialseSnmpSession())
            SystemLog::log(QStringLiteral("Net-SNMP failed to re-initialise. Is networking up?"));
    });
}

void SnmpMonitoredTarget::setUpdateInterval()
{
    if (const std::shared_ptr<SnmpIfMeter> meter = snmpIfMeter())
        meter->setUpdateInterval();
}

// ---------------------------------------------------------------- poll and probe

namespace {
const QString InactiveInterface = QStringLiteral("Interface appears inactive");

// An interface whose counters stand at 0 is a warning, not an error: it is
// polled, so its first reading (0) is the base its traffic counts from.
bool inError(const SnmpSysInfo &sysInfo)
{
    return sysInfo.hasError() && sysInfo.statusText() != InactiveInterface;
}
} // namespace

bool SnmpMonitoredTarget::sendsReadingAhead() const { return true; }

void SnmpMonitoredTarget::sendReadingAhead()
{
    if (!isEnabled() || !isReady())
        return;
    if (const std::shared_ptr<SnmpIfMeter> meter = snmpIfMeter())
        meter->sendReadingAhead();
}

void SnmpMonitoredTarget::poll()
{
    MonitoredTarget::poll();
    // A request sent ahead that this poll did not read answers no later one.
    if (const std::shared_ptr<SnmpIfMeter> meter = snmpIfMeter())
        meter->dropRequestAhead();
}

bool SnmpMonitoredTarget::readCounters(CounterReading &reading)
{
    const std::shared_ptr<SnmpIfMeter> meter = snmpIfMeter();
    if (!meter)
        return false;
    meter->get();
    if (meter->hasError()) {
        // The probe object carries the target's health from here on.
        if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo())
            sysInfo->setError(meter->errorMessage());
        return false;
    }
    const std::optional<quint64> values[4] = {
        meter->inOctetsCount(), meter->outOctetsCount(), meter->inUcastPacketsCount(), meter->outUcastPacketsCount()};
    if (!values[0] || !values[1]) {
        // An answer without byte counters is no reading (0 would be one).
        if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo())
            sysInfo->setError(QStringLiteral("No Such Object available on this agent at this OID"));
        return false;
    }
    reading.inBytes = *values[0];
    reading.outBytes = *values[1];
    // Traffic on an interface the probe found idle: it is active now.
    if (*values[0] != 0 && *values[1] != 0)
        if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo())
            if (sysInfo->statusText() == InactiveInterface)
                sysInfo->clearError();
    reading.inPackets = values[2].value_or(0);
    reading.outPackets = values[3].value_or(0);
    reading.width = meter->supportsHighCapacityCounters() ? CounterTrack::Width::Bits64 : CounterTrack::Width::Bits32;
    reading.inLinkBitsPerSecond = reading.outLinkBitsPerSecond = meter->linkBitsPerSecond();
    reading.discontinuity = meter->counterDiscontinuity();
    reading.takenAfterNs = meter->takenAfterNs();
    return true;
}

void SnmpMonitoredTarget::updateSysInfo()
{
    MonitoredTarget::updateSysInfo();
    const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo();
    if (sysInfo && !sysInfo->hasBeenInitted()) {
        SystemLog::logf("snmpSysInfo not initted: %s", qUtf8Printable(sysInfo->sysDesc().value_or(QString())));
        return;
    }
    if (probeQueued.exchange(true))
        return;
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    updateQueue().async([weak] {
        const auto self = std::static_pointer_cast<SnmpMonitoredTarget>(weak.lock());
        if (!self)
            return;
        struct Queued {
            std::atomic<bool> &flag;
            ~Queued() { flag = false; }
        } queued{self->probeQueued};
        self->runProbe();
    });
}

void SnmpMonitoredTarget::runProbe()
{
    const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo();
    const ConfigurationTargetRef config = configuration();
    if (!sysInfo || !config)
        return;

    const bool wasBad = sysInfo->hasError();
    struct ProbeLatch {
        std::atomic<bool> &flag;
        ~ProbeLatch() { flag = false; }
    } latch{probingWhileInError};
    if (wasBad)
        probingWhileInError = true;
    // The probe object's socket goes back after every probe, good or not:
    // hundreds of targets share the open-files limit, and in an outage every
    // one of them probes. The next probe opens a session again.
    const auto closeSession = qScopeGuard([&sysInfo] { sysInfo->closeSession(); });
    // An agent that answers is not enough: the interface must be up too.
    sysInfo->queryWithInterfaceStatus();
    sysInfo->setIsUpdating(false);
    const quint64 nowNs = now();

    // The outage (or the wait since the last probe) becomes error samples,
    // one per poll interval, whatever this probe's outcome.
    const double scale = scaleFactor();
    announceSeriesChange(SeriesChange::WillChange);
    if (const auto in = inDataArray())
        in->fillErrorValues(&nowNs, scale);
    if (const auto out = outDataArray())
        out->fillErrorValues(&nowNs, scale);
    announceSeriesChange(SeriesChange::DidChange);

    if (sysInfo->hasError()) {
        if (!wasBad)
            logBandwidthStateChange(5);
        redrawGraph();
        setPreviousSysInfoAbsoluteTimeNano(nowNs);
        return;
    }

    if (wasBad)
        logBandwidthStateChange(3);
    setScaleFactor(sysInfo->getDeviceScaleFactor(*config).toDouble());
    if (const std::optional<QString> description = sysInfo->sysDesc())
        config->setValue(Keys::SnmpSystemDescription, *description);
    const std::shared_ptr<SnmpIfMeter> meter = snmpIfMeter();
    if (config->boolValue(Keys::SnmpLookupInterfaceByName)) {
        // Look the name up again: an agent that restarted may have numbered
        // its interfaces anew. Not found (or not answered): the stored index.
        const qint32 index = qint32(sysInfo->getInterfaceIndex(*config));
        sysInfo->setInterfaceIndex(index);
        if (meter)
            meter->setInterfaceIndex(QString::asprintf("%d", index));
        config->setValue(Keys::InterfaceIndex, qint64(index));
    }
    if (meter)
        meter->retryHighCapacityProbeIfFailed();

    // Cleared here, on the strand: a poll that fails after this probe is
    // never overwritten by a late "good".
    sysInfo->clearError();
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak] {
        if (const auto self = weak.lock())
            self->redrawGraph();
    });
    setPreviousSysInfoAbsoluteTimeNano(nowNs);
}

// ---------------------------------------------------------------- answers

bool SnmpMonitoredTarget::hostIsNotReachable() const
{
    const std::shared_ptr<KTReachability> watcher = reachability();
    return watcher && watcher->currentReachabilityStatus() == KTReachability::NotReachable;
}

bool SnmpMonitoredTarget::hasError() const
{
    const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo();
    return !sysInfo || inError(*sysInfo) || probingWhileInError;
}

bool SnmpMonitoredTarget::isUnreachable() const
{
    const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo();
    return sysInfo && (!sysInfo->isReachable() || inError(*sysInfo));
}

bool SnmpMonitoredTarget::isInitialising() const
{
    // Whether errorMessage() is empty or "Unknown status", asked at every
    // poll: a status text of the probe that says something settles it
    // without the reachability lookup or building the message.
    if (!isEnabled())
        return false;
    if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo())
        if (const std::optional<QString> text = sysInfo->statusText(); text && !text->isEmpty() && *text != UnknownStatus)
            return false;
    return !hostIsNotReachable();
}

bool SnmpMonitoredTarget::isReady() const
{
    return snmpSysInfo() && !isInitialising();
}

quint64 SnmpMonitoredTarget::status() const
{
    if (!isEnabled())
        return StatusDisabled;
    const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo();
    if (!sysInfo)
        return MonitoredTarget::status();
    if (sysInfo->hasError() && hostIsNotReachable())
        return StatusUnreachable;
    return sysInfo->status();
}

QString SnmpMonitoredTarget::errorMessage() const
{
    if (!isEnabled())
        return QStringLiteral("Disabled");
    if (hostIsNotReachable())
        return QStringLiteral("Device is not reachable");
    if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo())
        if (const std::optional<QString> text = sysInfo->statusText())
            return *text;
    return UnknownStatus;
}

QString SnmpMonitoredTarget::description() const
{
    const QVariant stored = configurationValue(Keys::TargetDescription);
    if (stored.isValid())
        return stored.toString();
    const QString host = configurationValue(TargetKeys::SnmpHostname).toString();
    if (host.isEmpty())
        return QStringLiteral("...");
    if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmpSysInfo()) {
        const QString name = sysInfo->interfaceName().value_or(QString());
        if (!name.isEmpty())
            return QStringLiteral("%1 %2").arg(host, name);
    }
    return host;
}

std::optional<QString> SnmpMonitoredTarget::targetNetworkAddress() const
{
    if (!isSnmp())
        return MonitoredTarget::targetNetworkAddress();
    const QVariant host = configurationValue(TargetKeys::SnmpHostname);
    if (!host.isValid())
        return std::nullopt;
    // A host text the SNMP layer refuses is never asked for; nor is it looked up.
    return SnmpHostName::hostPart(host.toString());
}
