#pragma once

#include "KTHistory.h"
#include "RecordingLogger.h"

#include <QList>
#include <atomic>

// A history store that keeps every add() and counts resets.
class RecordingHistory : public KTHistory
{
public:
    // The bytes counted, -1 for nothing counted.
    struct Added {
        qint64 in;
        qint64 out;
        double scale;
        qint64 seconds;
    };
    QList<Added> added;
    std::atomic<int> resets{0};
    std::shared_ptr<RecordingLogger> recordingLogger = std::make_shared<RecordingLogger>();

    using KTHistory::add;
    void addDeltas(std::optional<quint64> in, std::optional<quint64> out, double scale, qint64 seconds) override
    {
        added.append({in ? qint64(*in) : -1, out ? qint64(*out) : -1, scale, seconds});
    }
    void reset() override { ++resets; }
    std::shared_ptr<KTLogger> logger() const override { return recordingLogger; }
};
