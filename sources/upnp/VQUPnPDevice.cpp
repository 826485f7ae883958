/*
 * Walks a gateway's description tree to its WAN services and runs the counter, probe and attribute
 * reads through their SOAP actions. readCounters() and probeCounterService() end in markFailure()
 * or markSuccess(), which set the flag that UpnpTargetStatus::evaluate() reads.
 * attributeFetchMutex_ lets one thread at a time fetch attributes and is taken before mutex_,
 * which guards the cached services, the attribute map and the throughput record. QMutex is not
 * recursive here, so a method holding mutex_ must not call another that takes it.
 */
#include "VQUPnPDevice.h"

#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "SystemLog.h"
#include "UpnpConstants.h"
#include "UpnpDeviceDescription.h"
#include "UpnpServiceDescription.h"
#include "UpnpSoapAction.h"
#include "UpnpThroughput.h"

#include <QStringList>
#include <QVariantMap>
#include <cmath>
#include <limits>

using namespace UpnpConstants;

namespace {
// Counters arrive as text: unsigned integers (ui4, ui8), read exactly; a
// gateway that writes them as decimals is read as a double, truncated.
bool parseCounter(const QString &text, quint64 *value)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const quint64 exact = trimmed.toULongLong(&ok);
    if (ok) {
        *value = exact;
        return true;
    }
    // "123.9" becomes 123 and "1e3" becomes 1000, while "-5" and "nan" are refused. The bound lies
    // just under 2^64 (about 1.845e19), since converting a larger double to quint64 is undefined.
    // On failure *value is left as it was.
    const double number = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0 || number >= 1.8e19)
        return false;
    *value = quint64(std::trunc(number));
    return true;
}

// Narrows the range to what a qint64 holds, so a counter of 2^63 or more is refused instead of
// turning negative.
bool parseByteCounter(const QString &text, qint64 *value)
{
    quint64 number = 0;
    if (!parseCounter(text, &number) || number > quint64(std::numeric_limits<qint64>::max()))
        return false;
    *value = qint64(number);
    return true;
}
} // namespace

VQUPnPDevice::VQUPnPDevice(const std::shared_ptr<UpnpDeviceDescription> &controlPointDevice,
                           UPnPController *upnpController)
    : controlPointDevice_(controlPointDevice), upnpController_(upnpController),
      throughputData_(std::make_shared<UpnpThroughput>())
{
}

VQUPnPDevice::~VQUPnPDevice() = default;

// Returns what an earlier getWanCommonInterfaceConfig() found, and null until then; it does not
// search.
std::shared_ptr<UpnpServiceDescription> VQUPnPDevice::wanCommonInterfaceConfigService() const
{
    QMutexLocker locker(&mutex_);
    return wanCommonInterfaceConfigService_;
}

std::shared_ptr<UpnpServiceDescription> VQUPnPDevice::wanIpConnectionService() const
{
    QMutexLocker locker(&mutex_);
    return wanIpConnectionService_;
}

// The first call searches the embedded devices and caches the service; later calls answer from the
// cache. A failed search is not remembered, so the next call searches and logs again.
std::shared_ptr<UpnpSoapAction> VQUPnPDevice::getWanCommonInterfaceConfig()
{
    if (auto service = wanCommonInterfaceConfigService())
        return service->soapAction();
    if (controlPointDevice_) {
        auto devices = controlPointDevice_->embeddedDevicesOfType(WanDevice1);
        // Version 2 devices are looked for only when there is no version 1 device at all.
        if (devices.isEmpty())
            devices = controlPointDevice_->embeddedDevicesOfType(WanDevice2);
        for (const auto &device : devices) {
            auto service = device->serviceOfType(WanCommonInterfaceConfig1);
            if (service) {
                // Taken only once the service is found, so the walk through the description does
                // not hold up readers of the other fields.
                QMutexLocker locker(&mutex_);
                wanCommonInterfaceConfigService_ = service;
                return service->soapAction();
            }
        }
    }
    SystemLog::log(QStringLiteral("UPnP: Couldn't find a WANDevice."));
    return nullptr;
}

// Follows the same cache-then-search pattern, one level further down: the service hangs under a
// WANConnectionDevice. A missing device is logged, a missing service just gives null.
std::shared_ptr<UpnpSoapAction> VQUPnPDevice::getWanIpConnection()
{
    if (auto service = wanIpConnectionService())
        return service->soapAction();
    std::shared_ptr<UpnpDeviceDescription> connectionDevice;
    if (controlPointDevice_) {
        connectionDevice = controlPointDevice_->firstEmbeddedDeviceOfType(WanConnectionDevice1);
        if (!connectionDevice)
            connectionDevice = controlPointDevice_->firstEmbeddedDeviceOfType(WanConnectionDevice2);
    }
    if (!connectionDevice) {
        SystemLog::log(QStringLiteral("Couldn't find WANConnectionDevice."));
        return nullptr;
    }
    auto service = connectionDevice->serviceOfType(WanIpConnection1);
    if (!service)
        return nullptr;
    QMutexLocker locker(&mutex_);
    wanIpConnectionService_ = service;
    return service->soapAction();
}

// Fetches anew on each call, even when the attributes are already there; getDeviceAttribute() is
// the path that fetches only when needed.
void VQUPnPDevice::retrieveAllAttributes()
{
    QMutexLocker fetchLocker(&attributeFetchMutex_);
    retrieveAttributesLocked();
}

// The caller holds attributeFetchMutex_, not mutex_: setDeviceAttribute() and the service lookups
// take mutex_ themselves and would deadlock.
void VQUPnPDevice::retrieveAttributesLocked()
{
    QString accessType, upstream, downstream, linkStatus, externalIp, connectionStatus, lastError, uptime;
    const auto common = getWanCommonInterfaceConfig();
    const auto connection = getWanIpConnection();
    if (common) {
        common->getCommonLinkProperties(accessType, upstream, downstream, linkStatus);
        setDeviceAttribute(AttributeWanAccessType, accessType);
        setDeviceAttribute(AttributeUpstreamMaxBitrate, upstream);
        setDeviceAttribute(AttributeDownstreamMaxBitrate, downstream);
        setDeviceAttribute(AttributeLinkStatus, linkStatus);
    }
    if (connection) {
        connection->getExternalIpAddress(externalIp);
        connection->getStatusInfo(connectionStatus, lastError, uptime);
        setDeviceAttribute(AttributeExternalIp, externalIp);
        setDeviceAttribute(AttributeConnectionStatus, connectionStatus);
        setDeviceAttribute(AttributeLastConnectionError, lastError);
        setDeviceAttribute(AttributeUptime, uptime);
    }
    // Set last, so that a thread which sees the flag finds the map already filled. It is set even
    // when a service is missing, which keeps later lookups from repeating the calls.
    QMutexLocker locker(&mutex_);
    hasRetrievedDeviceAttributes_ = true;
}

std::optional<QString> VQUPnPDevice::getDeviceAttribute(const QString &key)
{
    // The first check spares callers the fetch mutex once the attributes are in. The second is for
    // a thread that waited while another fetched; without it the SOAP calls would run twice.
    if (!hasRetrievedDeviceAttributes()) {
        QMutexLocker fetchLocker(&attributeFetchMutex_);
        if (!hasRetrievedDeviceAttributes())
            retrieveAttributesLocked();
    }
    QMutexLocker locker(&mutex_);
    const auto it = attributes_.constFind(key);
    if (it == attributes_.constEnd())
        return std::nullopt;
    return it.value();
}

void VQUPnPDevice::setDeviceAttribute(const QString &key, const std::optional<QString> &value)
{
    // A missing value leaves the stored one alone, whereas a null string is stored as an empty one
    // and the key counts as present.
    if (key.isEmpty() || !value)
        return;
    QMutexLocker locker(&mutex_);
    attributes_.insert(key, value->isNull() ? QStringLiteral("") : *value);
}

QMap<QString, QString> VQUPnPDevice::attributes() const
{
    QMutexLocker locker(&mutex_);
    return attributes_;
}

bool VQUPnPDevice::hasRetrievedDeviceAttributes() const
{
    QMutexLocker locker(&mutex_);
    return hasRetrievedDeviceAttributes_;
}

QString VQUPnPDevice::getDeviceStats()
{
    QStringList parts;
    // Attributes that were never stored are left out of the text; the first lookup may trigger the
    // fetch and so block on the network.
    const auto add = [&](const char *format, const QString &key) {
        if (const auto value = getDeviceAttribute(key))
            parts.append(QString::fromLatin1(format).arg(*value));
    };
    const auto addRate = [&](const char *format, const QString &key) {
        if (const auto value = getDeviceAttribute(key)) {
            // An attribute of "100000000" is passed on as 10000000, with the fraction cut off.
            // Text that is not a number counts as 0.
            const qint64 rate = qint64(std::trunc(value->toDouble() / 10.0));
            parts.append(QString::fromLatin1(format).arg(GraphDataArray::numberAsFormattedString(rate, 10)));
        }
    };
    add("External IP: %1", AttributeExternalIp);
    add("Type: %1", AttributeWanAccessType);
    add("Link: %1", AttributeLinkStatus);
    add("Status: %1", AttributeConnectionStatus);
    addRate("Downstream: %1", AttributeDownstreamMaxBitrate);
    addRate("Upstream: %1", AttributeUpstreamMaxBitrate);
    if (parts.isEmpty())
        return QStringLiteral("No information reported.");
    return parts.join(QStringLiteral(", "));
}

double VQUPnPDevice::getWanInterfaceDownstreamMaxBitrate()
{
    // A missing or unreadable attribute converts to 0, and the check below turns negative,
    // infinite and NaN values into 0 as well, so callers can take 0 as unknown.
    const double value = getDeviceAttribute(AttributeDownstreamMaxBitrate).value_or(QString()).toDouble();
    return std::isfinite(value) && value > 0 ? value : 0;
}

double VQUPnPDevice::getWanInterfaceUpstreamMaxBitrate()
{
    const double value = getDeviceAttribute(AttributeUpstreamMaxBitrate).value_or(QString()).toDouble();
    return std::isfinite(value) && value > 0 ? value : 0;
}

double VQUPnPDevice::getDeviceScaleFactor(const ConfigurationTarget &configuration) const
{
    double factor = 1.0;
    const QVariant automatic = configuration.value(AutomaticScaling);
    const QVariant stored = configuration.value(ScaleFactor);
    bool isInteger = false;
    const qint64 automaticValue = automatic.toLongLong(&isInteger);
    // The stored factor applies only when automatic scaling is present, reads as an integer and is
    // 0 (a stored false qualifies). If the setting is absent or not a number, the factor stays
    // 1.0.
    if (automatic.isValid() && isInteger && automaticValue == 0 && stored.isValid()) {
        factor = stored.toDouble();
        SystemLog::logf("Scale factor override: %s", qPrintable(stored.toString()));
    }
    return factor;
}

void VQUPnPDevice::copyToConfiguration(ConfigurationTarget &configuration)
{
    // The identifier and the name are written only when known, so existing entries survive a
    // device that lacks them. The location is written in every case and does not keep its earlier
    // value.
    if (controlPointDevice_ && !controlPointDevice_->udn().isEmpty())
        configuration.setValue(UpnpDeviceUuid, controlPointDevice_->udn());
    if (controlPointDevice_ && !controlPointDevice_->friendlyName().isEmpty())
        configuration.setValue(UpnpDeviceFriendlyName, controlPointDevice_->friendlyName());
    const QUrl location = controlPointDevice_ ? controlPointDevice_->descriptionUrl() : QUrl();
    configuration.setValue(UpnpDeviceXmlLocation, location.isEmpty() ? QStringLiteral("") : location.toString());

    // Either call may fetch the attributes first, so the copy can wait on the gateway.
    const double down = getWanInterfaceDownstreamMaxBitrate();
    const double up = getWanInterfaceUpstreamMaxBitrate();
    applyLinkRateLimits(configuration, down, up);
}

void VQUPnPDevice::applyLinkRateLimits(ConfigurationTarget &configuration, double downBitsPerSecond,
                                       double upBitsPerSecond)
{
    // One unknown rate is enough to leave both limits untouched, so a target never gets a limit
    // for one direction only from here.
    if (downBitsPerSecond <= 1024 || upBitsPerSecond <= 1024)
        return;
    const QVariantMap custom{{Keys::ChoiceLabel, QStringLiteral("Custom...")}, {Keys::ChoiceValue, 1}};
    // Whole kilobits per second (unit 0), as the limit is entered and computed.
    configuration.setValue(InboundBandwidthTextfield, double(std::llround(downBitsPerSecond / 1024.0)));
    // For example, 100000000 bits per second divided by 1024 is 97656.25, stored as 97656.
    configuration.setValue(OutboundBandwidthTextfield, double(std::llround(upBitsPerSecond / 1024.0)));
    configuration.setValue(InboundBandwidthCustomUnits, qint64(0));
    configuration.setValue(OutboundBandwidthCustomUnits, qint64(0));
    configuration.setValue(InboundBandwidthDropdown, custom);
    configuration.setValue(OutboundBandwidthDropdown, custom);
    configuration.setValue(InboundBandwidthShowOnGraph, true);
    configuration.setValue(OutboundBandwidthShowOnGraph, true);
    configuration.setValue(InboundBandwidthShowLabel, true);
    configuration.setValue(OutboundBandwidthShowLabel, true);
}

// Without a report the flag is still raised and any earlier report is cleared, as happens when the
// counter service is not found.
void VQUPnPDevice::markFailure(const std::optional<QString> &report)
{
    if (!controlPointDevice_)
        return;
    controlPointDevice_->setHasError(true);
    controlPointDevice_->setErrorReport(report);
}

void VQUPnPDevice::markSuccess()
{
    if (!controlPointDevice_)
        return;
    controlPointDevice_->setHasError(false);
    controlPointDevice_->setErrorReport(std::nullopt);
}

VQUPnPDevice::CounterReading VQUPnPDevice::readCounters()
{
    CounterReading reading;
    // Taken before anything below changes the flag, so a caller can tell a new failure from a
    // lasting one.
    reading.wasInError = controlPointDevice_ && controlPointDevice_->hasError();
    const auto action = getWanCommonInterfaceConfig();
    if (!action) {
        // ok is false with no error text: that is how a missing service differs from a failed
        // action.
        reading.error = std::nullopt;
        markFailure(std::nullopt);
        return reading;
    }
    // A gateway that stopped answering holds the poll up for one time-out, not four.
    using Read = int (UpnpSoapAction::*)(QString &);
    constexpr Read reads[4] = {&UpnpSoapAction::getTotalBytesReceived, &UpnpSoapAction::getTotalBytesSent,
                               &UpnpSoapAction::getTotalPacketsReceived, &UpnpSoapAction::getTotalPacketsSent};
    // Doubles as the stop signal: once it holds a text, both loops end.
    std::optional<QString> failure;
    QString texts[4];
    quint64 values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && !failure; ++i) {
        const int result = (action.get()->*reads[i])(texts[i]);
        const std::optional<QString> report = action->errorReport();
        // Either a non-zero result or a report fails the read. The report's text wins; without
        // one, a result of 3 gives "action failed with result 3".
        if (result != 0 || report)
            failure = report.value_or(QStringLiteral("action failed with result %1").arg(result));
    }
    // Parsing waits until all four calls have answered, and nothing is copied into the reading
    // until all four texts are numbers, so a failed read carries no partial counters.
    for (int i = 0; i < 4 && !failure; ++i)
        if (!parseCounter(texts[i], &values[i]))
            failure = QStringLiteral("counter answer is not a number");
    if (failure) {
        reading.error = failure;
        markFailure(failure);
        return reading;
    }
    reading.ok = true;
    reading.inBytes = values[0];
    reading.outBytes = values[1];
    reading.inPackets = values[2];
    reading.outPackets = values[3];
    // The first version of the gateway counts in 32 bits (ui4); many of the
    // second version do too, though it allows 64 (ui8). Only a value above
    // 2^32 says 64 bits; until then a fall is judged as a 32-bit wrap (the
    // counter rules keep the whole previous value, so the first reading past
    // 2^32 still counts right).
    const bool wide = values[0] > 0xffffffffull || values[1] > 0xffffffffull;
    {
        // The flag only ever goes from false to true: after one value above 2^32, a later small
        // one is still reported as 64-bit. The enclosing block releases the mutex before the
        // bitrate calls below, which take it themselves.
        QMutexLocker locker(&mutex_);
        if (wide)
            seenWideCounters_ = true;
        reading.counters64 = seenWideCounters_;
    }
    reading.downstreamBitsPerSecond = quint64(getWanInterfaceDownstreamMaxBitrate());
    reading.upstreamBitsPerSecond = quint64(getWanInterfaceUpstreamMaxBitrate());
    markSuccess();
    return reading;
}

bool VQUPnPDevice::probeCounterService(bool *wasInError, std::optional<QString> *error)
{
    // Read before markFailure() or markSuccess() can change the flag.
    if (wasInError)
        *wasInError = controlPointDevice_ && controlPointDevice_->hasError();
    const auto action = getWanCommonInterfaceConfig();
    std::optional<QString> failure;
    if (!action) {
        markFailure(std::nullopt);
        if (error)
            *error = std::nullopt;
        return false;
    }
    QString value;
    const int result = action->getTotalBytesReceived(value);
    qint64 number = 0;
    // Judged by the same rule as in readCounters(), but for a single action, which keeps the probe
    // short.
    if (result != 0 || action->hasErrorReport())
        failure = action->errorReport().value_or(QStringLiteral("action failed with result %1").arg(result));
    else if (!parseByteCounter(value, &number))
        failure = QStringLiteral("counter answer is not a number");
    // Written on success too, where it clears whatever the caller's variable held.
    if (error)
        *error = failure;
    if (failure) {
        markFailure(failure);
        return false;
    }
    markSuccess();
    return true;
}

std::shared_ptr<UpnpThroughput> VQUPnPDevice::throughputData() const
{
    // The caller gets its own shared reference, so a record replaced by setThroughputData() lives
    // on while someone still uses it.
    QMutexLocker locker(&mutex_);
    return throughputData_;
}

void VQUPnPDevice::setThroughputData(const std::shared_ptr<UpnpThroughput> &throughput)
{
    QMutexLocker locker(&mutex_);
    throughputData_ = throughput;
}
