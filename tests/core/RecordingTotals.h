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

    void updateTotals(qint64 inBytes, qint64 outBytes, qint64 inPkts, qint64 outPkts, double) override
    {
        QMutexLocker locker(&mutex);
        readings.append({inBytes, outBytes, inPkts, outPkts});
    }
    QList<Reading> all() const
    {
        QMutexLocker locker(&mutex);
        return readings;
    }

private:
    mutable QMutex mutex;
    QList<Reading> readings;
};
