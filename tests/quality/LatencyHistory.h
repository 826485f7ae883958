#pragma once

#include "KTHistory.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <utility>

// A history store that keeps every latency sample it is given.
class LatencyHistory : public KTHistory
{
public:
    using KTHistory::add;
    void add(qint64 latency, qint64 seconds) override
    {
        QMutexLocker locker(&mutex);
        samples.append({latency, seconds});
    }
    QList<std::pair<qint64, qint64>> snapshot() const
    {
        QMutexLocker locker(&mutex);
        return samples;
    }

private:
    mutable QMutex mutex;
    QList<std::pair<qint64, qint64>> samples;
};
