/*
 * Turns state changes into log lines a test can read: both kinds of change end in one method that
 * logs the code and name.
 */
#pragma once

#include "KTLogger.h"
#include "SystemLog.h"

// A data log that logs its state rows.
class ScriptedLogger : public KTLogger
{
public:
    explicit ScriptedLogger(QString name) : name_(std::move(name)) {}
    void writeBandwidthStateChange(qint64 code) override
    {
        SystemLog::log(QStringLiteral("Scripted: state %1 %2").arg(code).arg(name_));
    }
    void writeConnectionQualityStateChange(qint64 code) override { writeBandwidthStateChange(code); }

private:
    QString name_;
};
