#pragma once

#include "KTLogger.h"

#include <QList>
#include <atomic>

// A data log that keeps the figures the history store feeds it.
class RecordingDataLog : public KTLogger
{
public:
    qint64 inBytes = 0;
    qint64 outBytes = 0;
    QList<qint64> latencySamples;
    std::atomic<bool> due{false};
    std::atomic<int> writes{0};

    void addBytes(qint64 in, qint64 out) override
    {
        inBytes += in;
        outBytes += out;
    }
    void addLatencySample(qint64 microseconds) override { latencySamples.append(microseconds); }
    bool isLogWriteDue() const override { return due; }
    void writeLog() override { ++writes; }
};
