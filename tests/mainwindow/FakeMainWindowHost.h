/*
 * Stands in for the application controller: it hands out a target list set by the test and counts
 * the calls that would save, quit or open panels. Constructing it also makes it the process-wide
 * current controller, and destroying it clears that again, so tests should keep one alive at a
 * time. The target list is guarded by a mutex and the counters are atomic, so code on other
 * threads may call in.
 */
#pragma once

#include "AppControllerInterface.h"
#include "KTMetadataController.h"
#include "MainWindowHost.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

// The application controller as the main window sees it, for tests.
class FakeMainWindowHost : public MainWindowHost, public AppControllerInterface
{
public:
    FakeMainWindowHost() { AppControllerInterface::setCurrent(this); }
    ~FakeMainWindowHost() override { AppControllerInterface::setCurrent(nullptr); }

    MonitoredTarget::TargetList monitoredTargets() const override
    {
        // The copy is made under the lock, so callers can walk it while the list is replaced.
        QMutexLocker locker(&mutex);
        return targets;
    }
    void setTargets(const MonitoredTarget::TargetList &list)
    {
        QMutexLocker locker(&mutex);
        targets = list;
    }
    std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const override { return nullptr; }
    void setApplicationIsClosing(bool closing) override { closingSet = closing; }
    void saveAllMonitoredTargets() override { ++saves; }
    bool setMonitoredTargetsOrder(const MonitoredTarget::TargetList &ordered) override
    {
        QMutexLocker locker(&mutex);
        // Compares sizes alone: a list of equal length is taken even if it holds other targets.
        if (ordered.size() != targets.size())
            return false;
        targets = ordered;
        return true;
    }
    void showAboutPanel() override { ++aboutPanels; }
    void unclickStatusItem() override { ++unclicks; }
    void terminate() override { ++terminations; }
    // The const interface hands out a mutable pointer, hence the cast; the object belongs to this
    // host and dies with it.
    KTMetadataController *metadataController() const override { return const_cast<KTMetadataController *>(&metadata); }
    bool uiIsDarkMode() const override { return false; }

    std::atomic<bool> closingSet{false};
    std::atomic<int> saves{0};
    std::atomic<int> terminations{0};
    std::atomic<int> aboutPanels{0};
    std::atomic<int> unclicks{0};

private:
    mutable QMutex mutex;
    MonitoredTarget::TargetList targets;
    KTMetadataController metadata;
};
