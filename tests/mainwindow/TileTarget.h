/*
 * A target for tile tests that reports whatever its public fields hold, while polling and probing
 * do nothing. The constructor creates either a latency series or the bandwidth series, and
 * addSample() fills it on an artificial clock, so results do not depend on real time.
 */
#pragma once

#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "MonitoredTarget.h"

#include <optional>

// A target whose state, texts and series are the test's, as a tile reads them.
class TileTarget : public MonitoredTarget
{
public:
    explicit TileTarget(bool latency = false)
    {
        if (latency) {
            auto series = std::make_shared<GraphDataArray>(GraphDataArray::Latency);
            // Keeps the samples a test adds from being trimmed automatically.
            series->setAutoTrim(false);
            setDataArray(Keys::DataArrayConnectionQuality, series);
        } else {
            createBandwidthSeries(false);
        }
    }

    bool error = false;
    bool initialising = false;
    // Independent of the error flag: a message can be set without an error, and an unset one reads
    // as an empty string.
    std::optional<QString> message;
    quint64 code = StatusWorking;
    QString detailed;
    QString prefix;
    KTColor latencyColor = KTColor::rgb(0.1, 0.7, 0.2);

    void update() override {}
    void updateSysInfo() override {}
    bool hasError() const override { return error; }
    bool isInitialising() const override { return initialising; }
    bool isUnreachable() const override { return false; }
    quint64 status() const override { return code; }
    QString errorMessage() const override { return message ? *message : QString(); }
    QString detailedDescription() const override { return detailed; }
    QString detailedDescriptionPrefix() const override { return prefix; }
    // The arguments are ignored, so a test can recognise this one colour whatever the value.
    KTColor colorForValue(qint64, qint64, qint64) const override { return latencyColor; }

    // One sample, one second after the previous one.
    void addSample(const QString &key, qint64 value)
    {
        // The key must name a series this target has, because the result is used without a null
        // check.
        const std::shared_ptr<GraphDataArray> series = dataArray(key);
        // The clock counts nanoseconds and is shared by all series of the target. It starts at
        // 1000 s, so the first sample lies at 1001 s, and adding to a second series moves the time
        // on as well.
        now_ += 1000000000ull;
        const quint64 delta = 1000000000ull;
        series->add(value, false, &delta, &now_, 1.0);
    }

private:
    quint64 now_ = 1000000000000ull;
};
