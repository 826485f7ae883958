#pragma once

#include "KTHistory.h"
#include "ScriptedLogger.h"

#include <memory>

// A history store that logs every closed bucket; its data log logs state rows.
class ScriptedHistory : public KTHistory
{
public:
    explicit ScriptedHistory(QString name) : name_(std::move(name)), logger_(std::make_shared<ScriptedLogger>(name_)) {}

    void performTip() override { SystemLog::log(QStringLiteral("Scripted: performTip %1").arg(name_)); }
    std::shared_ptr<KTLogger> logger() const override { return logger_; }

private:
    QString name_;
    std::shared_ptr<ScriptedLogger> logger_;
};
