#pragma once

#include "CongestionColorSet.h"
#include "ConnectionQualityMonitorConfig.h"
#include "ConnectionQualityOwner.h"
#include "MonitoredTarget.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class ConnectionQuality;

// The connection-quality kind of monitored target: no byte counters, but one
// latency monitor (single mode) or a near and a far one (dual mode, whose
// difference is the latency of the stretch between them). The poll keeps the
// monitors' echo streams running; every answer or time-out becomes one latency
// sample in microseconds (-1 for a loss) in the "dataArrayConnectionQuality"
// series, goes to the history store and feeds the detected minimum latency.
// Status and texts follow the monitors' state; the minimum latency, the two
// congestion thresholds and the congestion colours come from the target's
// configuration.
//
// A monitor of an earlier target with an equal configuration is shared, and
// this target registers for its answers. Answers arrive on the echo stream's
// thread; configuration, views and the detected minimum on the main thread.
class ConnectionQualityMonitoredTarget : public MonitoredTarget, public ConnectionQualityOwner
{
public:
    enum class MonitorMode : int { Single = 0, Dual = 1 };
    // Dual only for a value that reads as the integer 1 (number or text).
    static MonitorMode monitorModeFromValue(const QVariant &mode);

    // Values of "ConnectionQualityMinimumLatency".
    enum KTLatencyPresets : qint64 {
        LatencyAutomatic = 0,
        LatencyLan = 1,
        LatencyCableFibre = 2,
        LatencyDsl = 3,
        Latency4G = 4,
        Latency3G = 5,
        LatencySatellite = 6,
        LatencyManual = 7,
    };

    // One colour stop in hue, saturation, brightness and alpha.
    struct PositionHSB {
        double position = 0;
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
        double alpha = 1;
    };

    static inline const QString KT_ERROR_CONNECTONQUALITY_OK = QStringLiteral("OK");
    static constexpr qint64 KT_CONNECTIONQUALITY_DOUBLETOLONG_MULTIPLIER = 1000;
    static constexpr qint64 KT_LATENCY_AUTO_MINVALUESREQUIRED = 10;
    static constexpr qint64 KT_LATENCY_LAN_MS = 1;
    static constexpr qint64 KT_LATENCY_CABLEFIBRE_MS = 4;
    static constexpr qint64 KT_LATENCY_DSL_MS = 12;
    static constexpr qint64 KT_LATENCY_4G_MS = 28;
    static constexpr qint64 KT_LATENCY_3G_MS = 100;
    static constexpr qint64 KT_LATENCY_SATELLITE_MS = 800;
    static constexpr qint64 KT_LATENCY_USESTOREDVALUE = -1;
    static constexpr qint64 KT_MILLISECOND_TO_MICROSECOND = 1000;

    ConnectionQualityMonitoredTarget();
    ~ConnectionQualityMonitoredTarget() override;

    // ---- Configuration ----
    void setMonitoredTargets(const TargetList &earlierTargets) override;
    std::optional<TargetList> monitoredTargets() const;
    // Empties both monitor slots.
    void destroy() override;
    // Builds the monitors from the configuration (sharing equal monitors of earlier targets).
    void setupConnectionQualityMonitors();
    // The first equal monitor of an enabled earlier connection-quality target
    // (its first monitor before its second), never one of this target's own.
    std::shared_ptr<ConnectionQuality> findExisting(const ConnectionQualityMonitorConfig &config) const;

    std::shared_ptr<ConnectionQuality> connectionQuality() const;
    std::shared_ptr<ConnectionQuality> connectionQuality2() const;
    void setConnectionQuality(std::shared_ptr<ConnectionQuality> monitor);
    void setConnectionQuality2(std::shared_ptr<ConnectionQuality> monitor);
    MonitorMode monitorMode() const { return monitorMode_; }
    void setMonitorMode(MonitorMode mode) { monitorMode_ = mode; }
    // Monotonic nanoseconds of the last answer that produced a sample; 0 before the first.
    quint64 previousSampleAbsoluteTimeNano() const { return previousSampleAbsoluteTimeNano_; }
    void setPreviousSampleAbsoluteTimeNano(quint64 value) { previousSampleAbsoluteTimeNano_ = value; }
    std::optional<QString> errorString() const;
    void setErrorString(const std::optional<QString> &text);

    // Echo and hop-probe time-outs (seconds) of the monitors made from now on.
    static void setMonitorTimeouts(double pingTimeout, double tracerouteTimeout);
    // Re-initialises every given monitor that depends on a discovered hop.
    static void processNetworkPathChanges(const QList<std::shared_ptr<ConnectionQuality>> &monitors);

    // ---- The cycle ----
    // One ping round of the monitors (what update() queues).
    void poll() override;
    void updateSysInfo() override;

    // ---- ConnectionQualityOwner ----
    void handlePingResponse(ConnectionQuality &monitor) override;
    // Queues a new reachability watcher for the first monitor's address (main thread).
    void recreateReachability() override;

    // ---- State and texts ----
    QString description() const override;
    QString detailedDescription() const override;
    QString detailedDescriptionPrefix() const override;
    bool isReady() const override;
    bool isInitialising() const override;
    bool isUnreachable() const override;
    bool hasError() const override;
    quint64 status() const override;
    QString errorMessage() const override;
    std::optional<QString> targetNetworkAddress() const override;

    // ---- Minimum latency, thresholds and colours ----
    qint64 minimumLatencyMicroseconds() const override;
    qint64 maximumLatencyMicroseconds() const override;
    void resetMinimumLatency() override;
    virtual void updateAutoMinimumLatencyMicroseconds(qint64 averageMicroseconds);
    virtual void populateAutoMinimumLatencyMicrosecond();
    virtual CongestionColorSet getColorsAndPositions(qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;
    // (slight, heavy) thresholds in microseconds for the minimum.
    virtual std::pair<qint64, qint64> getCongestionLatencies(qint64 minimumLatencyMicroseconds) const;
    KTColor colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const override;
    TargetGraphColors graphColors(qint64 yMax, qint64 minimumMicroseconds) const override;

protected:
    void configureSources(bool reconfiguration) override;

private:
    std::weak_ptr<ConnectionQualityOwner> selfAsOwner();
    std::shared_ptr<ConnectionQuality> monitorFor(const ConnectionQualityMonitorConfig &config);
    void replaceMonitors(std::shared_ptr<ConnectionQuality> first, std::shared_ptr<ConnectionQuality> second);
    void afterSample(qint64 value, quint64 delta);
    void trimLatencySeries(GraphDataArray &series);
    KTColor configuredColor(const QString &key, const KTColor &fallback) const;

    mutable QMutex monitorsLock_;
    std::shared_ptr<ConnectionQuality> connectionQuality_;
    std::shared_ptr<ConnectionQuality> connectionQuality2_;
    std::optional<QList<std::weak_ptr<MonitoredTarget>>> monitoredTargets_;
    std::optional<QString> errorString_;
    std::atomic<MonitorMode> monitorMode_{MonitorMode::Single};
    std::atomic<quint64> previousSampleAbsoluteTimeNano_{0};
};

// Registers the kind with the target factory under "connectionquality".
void registerConnectionQualityTargetKind();
