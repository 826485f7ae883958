#pragma once

#include "ConfigurationTarget.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

class UPnPController;
class UpnpDeviceDescription;
class UpnpServiceDescription;
class UpnpSoapAction;
class UpnpThroughput;

// One Internet gateway device found by the control point: finds its two WAN
// services, reads its descriptive attributes once, hands out the SOAP action
// objects for the counter reads, and writes its identity into a target
// configuration. Safe to use from any thread.
class VQUPnPDevice
{
public:
    // The four cumulative counters of one read (valid when ok).
    struct CounterReading {
        bool ok = false;
        bool wasInError = false; // the device's error flag before the read
        quint64 inBytes = 0;
        quint64 outBytes = 0;
        quint64 inPackets = 0;
        quint64 outPackets = 0;
        bool counters64 = true; // false: 32-bit counters that wrap at 2^32
        // The link's maximum rates from the device's attributes; 0 when unknown.
        quint64 downstreamBitsPerSecond = 0;
        quint64 upstreamBitsPerSecond = 0;
        std::optional<QString> error;
    };

    VQUPnPDevice(const std::shared_ptr<UpnpDeviceDescription> &controlPointDevice, UPnPController *upnpController);
    ~VQUPnPDevice();

    std::shared_ptr<UpnpDeviceDescription> controlPointDevice() const { return controlPointDevice_; }
    UPnPController *upnpController() const { return upnpController_; }

    // The action objects of WANCommonInterfaceConfig:1 and WANIPConnection:1
    // (or a later version of either), or null.
    std::shared_ptr<UpnpSoapAction> getWanCommonInterfaceConfig();
    std::shared_ptr<UpnpSoapAction> getWanIpConnection();
    std::shared_ptr<UpnpServiceDescription> wanCommonInterfaceConfigService() const;
    std::shared_ptr<UpnpServiceDescription> wanIpConnectionService() const;

    // Attributes: fetched once (three SOAP calls at most).
    void retrieveAllAttributes();
    std::optional<QString> getDeviceAttribute(const QString &key);
    void setDeviceAttribute(const QString &key, const std::optional<QString> &value);
    QMap<QString, QString> attributes() const;
    bool hasRetrievedDeviceAttributes() const;

    // Sets the target's download and upload limits to the gateway's link
    // rates (custom, whole kilobits per second, shown on the graph); rates of
    // a kilobit or less are taken as unknown and change nothing.
    static void applyLinkRateLimits(ConfigurationTarget &configuration, double downBitsPerSecond,
                                    double upBitsPerSecond);

    QString getDeviceStats();
    double getWanInterfaceDownstreamMaxBitrate();
    double getWanInterfaceUpstreamMaxBitrate();
    double getDeviceScaleFactor(const ConfigurationTarget &configuration) const;
    void copyToConfiguration(ConfigurationTarget &configuration);

    // The poll's read: the four counter actions in order; any failure (no
    // service, an error status, no answer within the time-out, an answer that
    // cannot be read) fails the whole read, and the actions after a failed one
    // are not called. Sets the device's error flag and report on failure and
    // clears both on success.
    CounterReading readCounters();
    // The health test of a target's probe: one GetTotalBytesReceived that must
    // answer with a number. Sets or clears the error flag and report like
    // readCounters; returns true on success. wasInError tells the earlier flag.
    bool probeCounterService(bool *wasInError = nullptr, std::optional<QString> *error = nullptr);

    std::shared_ptr<UpnpThroughput> throughputData() const;
    void setThroughputData(const std::shared_ptr<UpnpThroughput> &throughput);

private:
    void retrieveAttributesLocked();
    void markFailure(const std::optional<QString> &report);
    void markSuccess();

    const std::shared_ptr<UpnpDeviceDescription> controlPointDevice_;
    UPnPController *const upnpController_;
    mutable QMutex mutex_;
    QMap<QString, QString> attributes_;
    bool hasRetrievedDeviceAttributes_ = false;
    bool seenWideCounters_ = false;
    std::shared_ptr<UpnpServiceDescription> wanCommonInterfaceConfigService_;
    std::shared_ptr<UpnpServiceDescription> wanIpConnectionService_;
    std::shared_ptr<UpnpThroughput> throughputData_;
    QMutex attributeFetchMutex_;
};
