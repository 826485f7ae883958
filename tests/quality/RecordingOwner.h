/*
 * Keeps, in call order, the latency in microseconds a monitor reports at each ping response, and
 * counts the calls that ask for a new reachability. One mutex guards both, so a test may call
 * snapshot() or count() while callbacks arrive on another thread.
 */
#pragma once

#include "ConnectionQuality.h"
#include "ConnectionQualityOwner.h"

#include <QMutex>
#include <vector>

// A stand-in for the connection-quality target: records every sample.
class RecordingOwner : public ConnectionQualityOwner
{
public:
    QString description() const override { return QStringLiteral("Test target"); }
    void handlePingResponse(ConnectionQuality &monitor) override
    {
        QMutexLocker locker(&mutex);
        samples.push_back(monitor.latencySampleMicroseconds());
    }
    void recreateReachability() override
    {
        QMutexLocker locker(&mutex);
        ++reachabilityRecreated;
    }
    std::vector<qint64> snapshot() const
    {
        QMutexLocker locker(&mutex);
        return samples;
    }
    size_t count() const
    {
        QMutexLocker locker(&mutex);
        return samples.size();
    }

    mutable QMutex mutex;
    std::vector<qint64> samples;
    // Has no locked reader: take the mutex to read it while callbacks may still come.
    int reachabilityRecreated = 0;
};
