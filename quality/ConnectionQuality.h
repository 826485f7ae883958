#pragma once

#include "ConnectionQualityMonitorConfig.h"
#include "ConnectionQualityOwner.h"
#include "DispatchQueue.h"
#include "IcmpPinger.h"
#include "PingError.h"
#include "TRXHop.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One latency monitor: a continuous ICMP echo stream to one IPv4 address,
// either configured (an Internet endpoint) or found as the Nth hop towards a
// far Internet address by the hop probe. The owning target drives it on its
// update queue (ping() at every poll while ready, updateSysInfo() every three
// seconds while in error) and receives every answer through
// handlePingResponse() on the stream's thread. All state the callbacks write
// is guarded, so any thread may read it.
class ConnectionQuality : public IcmpPingerDelegate, public std::enable_shared_from_this<ConnectionQuality>
{
public:
    // Creates the monitor and, for the router or a provider hop, looks the hop
    // up at once on the calling thread (blocking up to the probe's time-out):
    // never the main thread (targets create theirs on their own queue).
    static std::shared_ptr<ConnectionQuality> create(std::weak_ptr<ConnectionQualityOwner> monitoredTarget,
                                                     const ConnectionQualityMonitorConfig &config);
    // For tests and tuning: set the time-outs before the first lookup runs.
    static std::shared_ptr<ConnectionQuality> create(std::weak_ptr<ConnectionQualityOwner> monitoredTarget,
                                                     const ConnectionQualityMonitorConfig &config, double pingTimeout,
                                                     double tracerouteTimeout);
    ~ConnectionQuality() override;

    void ping();
    void updateSysInfo();
    void handleNetworkPathChange();
    void reinit();

    void lookupHopIpAddress();
    void handleTracerouteHop(const TRXHop &routeHop, const QList<TRXHop> &hops);
    void handleTracerouteCompletion(bool success, const QList<TRXHop> *hops);

    std::optional<QString> monitorAddress() const;
    void setMonitorAddress(const std::optional<QString> &address);
    std::optional<QString> errorString() const;
    void setErrorString(const std::optional<QString> &text);
    bool hasError() const;
    PingError pingError() const;
    bool validMonitorAddress() const;
    bool isLookingUpHop() const;
    double responseTimeMs() const;
    // The last answer as a latency sample: microseconds (truncated), -1 for a loss.
    qint64 latencySampleMicroseconds() const;
    qint64 hopNumber() const;
    // The hop a lookup starts from: 1 for the router, the configured number otherwise.
    qint64 startHopNumber() const;
    quint64 lastSent() const;
    const ConnectionQualityMonitorConfig &config() const { return config_; }
    QString description() const { return config_.description(); }
    QString tracerouteAddress() const { return tracerouteAddress_; }
    double pingTimeout() const { return pingTimeout_; }
    double tracerouteTimeout() const { return tracerouteTimeout_; }
    std::shared_ptr<IcmpPinger> pinger() const;

    void notifyObservers();
    // Appends only when the observer list exists (it does not by default).
    void addObserver(std::weak_ptr<ConnectionQualityOwner> target);
    // Creates the observer list when missing and appends the target once (a
    // target that takes this monitor over from the one that created it).
    void registerObserver(const std::weak_ptr<ConnectionQualityOwner> &target);
    void removeObserver(const ConnectionQualityOwner *target);
    std::size_t observerCount() const;

    static constexpr int MaxAdditionalHops = 5;
    // No path is longer than this many hops.
    static constexpr int MaxHopNumber = 30;
    static qint64 average(const std::vector<qint64> &numbers);
    static qint64 jitter(const std::vector<qint64> &numbers);
    static qint64 microsecondsFromMilliseconds(double milliseconds);

    // IcmpPingerDelegate
    void pingDidReceiveReply(IcmpPinger *pinger, const IcmpPingSummary &summary) override;
    void pingDidReceiveUnexpectedReply(IcmpPinger *pinger, const IcmpPingSummary &summary) override;
    void pingDidFailWithError(IcmpPinger *pinger, const QualityError &error) override;
    void pingDidTimeout(IcmpPinger *pinger, const IcmpPingSummary &summary) override;
    void pingDidSendPing(IcmpPinger *pinger, const IcmpPingSummary &summary) override;
    void pingDidFailToSendPing(IcmpPinger *pinger, const IcmpPingSummary &summary, const QualityError &error) override;

private:
    ConnectionQuality(std::weak_ptr<ConnectionQualityOwner> monitoredTarget, const ConnectionQualityMonitorConfig &config);
    void start();
    void initPinger();
    QString targetDescription() const;
    bool isCurrentPinger(IcmpPinger *pinger) const;
    void setErrorStringLocked(const std::optional<QString> &text);

    QString tracerouteAddress_;
    double pingTimeout_ = 1.0;
    double tracerouteTimeout_ = 1.0;
    std::weak_ptr<ConnectionQualityOwner> monitoredTarget_;
    DispatchQueue lookupQueue_{QStringLiteral("connection quality lookup")};
    std::optional<std::vector<std::weak_ptr<ConnectionQualityOwner>>> observers_;
    std::mutex lock_;          // serialises ping()
    std::mutex hopLookupLock_; // only tried
    const ConnectionQualityMonitorConfig config_;

    mutable QMutex state_;     // guards everything below
    std::shared_ptr<IcmpPinger> pinger_;
    PingError pingError_;
    bool isLookingUpHop_ = false;
    bool validMonitorAddress_ = false;
    double responseTimeMs_ = 0;
    quint64 lastSent_ = 0;
    qint64 hopNumber_ = 1;
    std::optional<QString> monitorAddress_;
    std::optional<QString> errorString_;
    bool lastSetupFailed_ = false;
};
