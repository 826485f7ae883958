#pragma once

#include "KTReachability.h"
#include "SnmpMonitoredTarget.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

// The main window's two timers over a set of SNMP targets, with its rules:
// every second a poll of each target without an error; every three seconds
// a probe of each target with one whose host the reachability watcher does
// not call unreachable. The first probe goes at once.
class MainWindowTicks
{
public:
    explicit MainWindowTicks(std::vector<std::shared_ptr<SnmpMonitoredTarget>> targets) : targets(std::move(targets))
    {
        QObject::connect(&pollTimer, &QTimer::timeout, [this] { poll(); });
        QObject::connect(&probeTimer, &QTimer::timeout, [this] { probe(); });
        pollTimer.start(1000);
        probeTimer.start(3000);
        probe();
    }

private:
    void poll()
    {
        for (const auto &target : targets)
            if (!target->hasError())
                target->update();
    }
    void probe()
    {
        for (const auto &target : targets) {
            if (!target->hasError())
                continue;
            const std::shared_ptr<KTReachability> watcher = target->reachability();
            if (watcher && watcher->currentReachabilityStatus() != 0)
                target->updateSysInfo();
        }
    }

    std::vector<std::shared_ptr<SnmpMonitoredTarget>> targets;
    QTimer pollTimer;
    QTimer probeTimer;
};
