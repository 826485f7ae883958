#pragma once

#include "KTLogger.h"

#include <QList>
#include <QStringList>

// A data log that keeps the state lines it is given (main thread).
class RecordingLogger : public KTLogger
{
public:
    QList<qint64> bandwidthCodes;
    QList<qint64> qualityCodes;
    QStringList lines;

    void writeBandwidthStateChange(qint64 code) override
    {
        bandwidthCodes.append(code);
        lines.append(bandwidthStateText(code));
    }
    void writeConnectionQualityStateChange(qint64 code) override
    {
        qualityCodes.append(code);
        lines.append(connectionQualityStateText(code));
    }
};
