#pragma once

#include "CongestionColorSet.h"
#include "KTColor.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ConnectionQualityMonitoredTarget;
class GraphDataArray;

// One link of the Internet dashboard's chain (this machine, router, provider,
// Internet endpoints): a hop over one or more connection-quality targets. It
// measures nothing itself: each update() turns the members' latency series
// into one latest latency and jitter (and, for several members, one sample
// of a 48-sample series of its own); the rest is read from the members'
// states, thresholds and colours. Main thread only.
class DashboardTarget
{
public:
    using TargetRef = std::shared_ptr<ConnectionQualityMonitoredTarget>;
    using Clock = std::function<quint64()>;

    static constexpr qint64 AverageValueCount = 10;
    static constexpr double ScaleFactor = 1;
    static constexpr quint64 DataArraySize = 48;
    static constexpr quint64 JitterValueCount = 10;
    static constexpr qint64 JitterUnstablePercentThreshold = 50;
    static constexpr qint64 JitterUnstablePercentMinLatency = 40000;
    static constexpr qint64 JitterAbsoluteUnstableThreshold = 30000;
    static constexpr double MaxShimmerSpeed = 250;
    static constexpr double MinShimmerSpeed = 100;
    static constexpr qint64 LatencyDoubleToLongLongMultiplier = 1000;
    // The placeholder shown instead of a latency: an em dash.
    static QString placeholderText();

    explicit DashboardTarget(QList<TargetRef> monitoredTargets);

    // ---- Members ----
    const QList<TargetRef> &monitoredTargets() const { return monitoredTargets_; }
    // Replacing the members resets the hop.
    void setMonitoredTargets(QList<TargetRef> targets);
    // The last member, or null.
    TargetRef monitoredTarget() const;
    bool multiTarget() const { return monitoredTargets_.size() >= 2; }
    // The hop's own series (several members), else the last member's latency series.
    std::shared_ptr<GraphDataArray> dataArray() const;
    void setDataArray(std::shared_ptr<GraphDataArray> series) { dataArray_ = std::move(series); }

    // ---- Figures ----
    qint64 latestLatencyMicroseconds() const { return latestLatencyMicroseconds_; }
    void setLatestLatencyMicroseconds(qint64 value) { latestLatencyMicroseconds_ = value; }
    qint64 latestJitterMicroseconds() const { return latestJitterMicroseconds_; }
    void setLatestJitterMicroseconds(qint64 value) { latestJitterMicroseconds_ = value; }
    std::optional<QString> shortName() const { return shortName_; }
    void setShortName(const std::optional<QString> &name) { shortName_ = name; }
    quint64 previousUpdateAbsoluteTimeNano() const { return previousUpdateAbsoluteTimeNano_; }
    void setPreviousUpdateAbsoluteTimeNano(quint64 value) { previousUpdateAbsoluteTimeNano_ = value; }

    void update();
    void reset();

    // ---- What the dashboard shows ----
    QString latencyText() const;
    KTColor color() const;
    // The symbol name of the status image (tinted with color()).
    QString statusGlyph() const;
    QString status() const;
    qint64 slightCongestionLatencyMicroseconds() const;
    double shimmerSpeed() const;

    // ---- States over the members ----
    bool isUnreachable() const;
    bool isAllUnreachable() const;
    bool isAllDisabled() const;
    bool isInitializing() const;
    bool hasError() const;
    bool allHaveError() const;
    bool isUnstable() const;
    QString errorString() const;
    QString detailedDescription() const;
    QString firstMonitorAddress() const;
    QString secondMonitorAddress() const;

    // ---- Limits and colours ----
    qint64 minimumLatencyMicroseconds() const;
    qint64 maximumLatencyMicroseconds() const;
    // The last member's colour of the value; false (and the disabled control
    // text colour) without a last member.
    bool colorForValue(KTColor &color, qint64 value, qint64 maximumMicroseconds, qint64 minimumLatencyMicrosecond) const;
    CongestionColorSet getColorsAndLatencies(qint64 maximumMicroseconds, qint64 minimumLatencyMicrosecond) const;
    std::pair<qint64, qint64> getCongestionLatencies(qint64 minimumLatencyMicroseconds) const;

    // Monotonic nanoseconds for update() (the host clock unless replaced).
    void setClock(Clock clock);

private:
    QList<TargetRef> monitoredTargets_;
    std::shared_ptr<GraphDataArray> dataArray_;
    qint64 latestLatencyMicroseconds_ = 0;
    qint64 latestJitterMicroseconds_ = 0;
    std::optional<QString> shortName_;
    quint64 previousUpdateAbsoluteTimeNano_ = 0;
    Clock clock_;
};
