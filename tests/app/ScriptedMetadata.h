#pragma once

#include "KTMetadataController.h"
#include "SystemLog.h"

// A metadata store that keeps nothing and logs its writes and clean-ups.
class ScriptedMetadata : public KTMetadataController
{
public:
    void cleanupWithConfigurationTargets(const ConfigurationTargetList &targets) override
    {
        SystemLog::log(QStringLiteral("Scripted: metadata cleaned up for %1 targets").arg(targets.size()));
    }
    bool write() override
    {
        SystemLog::log(QStringLiteral("Scripted: metadata written"));
        return true;
    }
};
