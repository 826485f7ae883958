#pragma once

#include "AppControllerInterface.h"
#include "MemoryMetadata.h"
#include "MonitoredTarget.h"

// An application controller for tests; installs itself as the current one while it lives.
class FakeAppController : public AppControllerInterface
{
public:
    FakeAppController() { AppControllerInterface::setCurrent(this); }
    ~FakeAppController() override { AppControllerInterface::setCurrent(nullptr); }

    QList<std::shared_ptr<MonitoredTarget>> monitoredTargets() const override { return targets; }
    KTMetadataController *metadataController() const override { return const_cast<MemoryMetadata *>(&metadata); }
    bool uiIsDarkMode() const override { return false; }

    QList<std::shared_ptr<MonitoredTarget>> targets;
    MemoryMetadata metadata;
};
