#pragma once

#include "KTHistory.h"
#include "RecordingLogger.h"

#include <QList>
#include <atomic>

// A history store that keeps every add() and counts resets.
class RecordingHistory : public KTHistory
{
public:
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
    void add(qint64 in, qint64 out, double scale, qint64 seconds) override { added.append({in, out, scale, seconds}); }
    void reset() override { ++resets; }
    std::shared_ptr<KTLogger> logger() const override { return recordingLogger; }
};
