/*
 * Stands in for the target and hop interfaces that the small views read, so a test can drive a
 * view without polling anything. Tests write the public fields directly, and the overrides hand
 * those values back unchanged. The data arrays start as null and the numbers as 0 until a test
 * sets them.
 */
#pragma once

#include "ConfigurationTarget.h"
#include "GraphDataArray.h"
#include "LatencyColors.h"
#include "MonitoredTargetLink.h"
#include "SparkGraphHopLink.h"

#include <QVariantMap>
#include <memory>

// A monitored target as the small views see it, with fixed inputs.
class FakeMonitoredTarget : public MonitoredTargetLink
{
public:
    explicit FakeMonitoredTarget(const QVariantMap &values = {}, bool connectionQuality = true)
        : record(ConfigurationTarget::create(values)), isConnectionQuality(connectionQuality)
    {
    }

    ConfigurationTargetRef configuration() const override { return record; }
    double maxBandwidth() const override { return maximum; }
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const override { return latency; }
    // Null tells a view that the target does not measure connection quality. Otherwise the pointer
    // refers to a member and is valid only as long as this object lives.
    const LatencyColors *latencyColors() const override { return isConnectionQuality ? &colors : nullptr; }

    // Stores the scale in the form of a menu choice, a label with a value; the label is only a
    // filler.
    void setGraphScale(double value)
    {
        record->setValue(QStringLiteral("GraphScale"), QVariantMap{{QStringLiteral("label"), QStringLiteral("x")},
                                                                    {QStringLiteral("value"), value}});
    }

    ConfigurationTargetRef record;
    bool isConnectionQuality = true;
    double maximum = 0;
    std::shared_ptr<GraphDataArray> latency;
    LatencyColors colors; // 4 ms floor, thresholds minimum + 75 ms and + 225 ms
};

class FakeHop : public SparkGraphHopLink
{
public:
    std::shared_ptr<MonitoredTargetLink> monitoredTarget() const override { return member; }
    std::shared_ptr<GraphDataArray> dataArray() const override { return series; }
    qint64 minimumLatencyMicroseconds() const override { return minimum; }

    // A new hop has no target, so views get null here unless the test assigns one.
    std::shared_ptr<MonitoredTargetLink> member;
    std::shared_ptr<GraphDataArray> series;
    qint64 minimum = 0;
};
