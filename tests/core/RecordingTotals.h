/*
 * Replaces the totals' bookkeeping with two lists that grow together, one with the raw counters
 * and one with the full deltas.
 */
#pragma once

#include "KTTotals.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <array>

// Totals that keep every reading handed to them.
class RecordingTotals : public KTTotals
{
public:
    using KTTotals::KTTotals;
    using Reading = std::array<qint64, 4>;

    // The raw readings of each call, -1 for a failed read.
    bool updateTotals(const CounterDeltas &d, double) override
    {
        // Polls may run on the target's queue while the test reads from its own thread, so both
        // lists are guarded by the mutex.
        QMutexLocker locker(&mutex);
        if (d.failed)
            readings.append({-1, -1, -1, -1});
        else
            readings.append({qint64(d.rawInBytes), qint64(d.rawOutBytes), qint64(d.rawInPackets), qint64(d.rawOutPackets)});
        counted.append(d);
        return false;
    }
    QList<CounterDeltas> deltas() const
    {
        QMutexLocker locker(&mutex);
        return counted;
    }
    // Returns a copy, so the caller can go through it without the lock.
    QList<Reading> all() const
    {
        QMutexLocker locker(&mutex);
        return readings;
    }

private:
    mutable QMutex mutex;
    QList<Reading> readings;
    QList<CounterDeltas> counted;
};
