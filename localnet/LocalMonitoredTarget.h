#pragma once

#include "MonitoredTarget.h"
#include "NotificationCenter.h"

#include <QMutex>
#include <memory>

class LocalInterface;

// A target measuring one of the machine's own interfaces. Its health is the
// interface's link state, asked afresh at every question: there is no latched
// error and no recovery probe. A target that follows the primary interface
// looks it up again after every network-path change and starts its rates
// afresh on the new interface.
class LocalMonitoredTarget : public MonitoredTarget
{
public:
    LocalMonitoredTarget();
    ~LocalMonitoredTarget() override;

    // Registers the "local" kind with the target factory.
    static void registerKind();

    void updateSysInfo() override;
    bool isReady() const override;
    bool isInitialising() const override;
    bool hasError() const override;
    bool isUnreachable() const override;
    bool isVisible() const override;
    quint64 status() const override;
    QString errorMessage() const override;
    QString description() const override;
    QString detailedDescription() const override;

    std::shared_ptr<LocalInterface> localInterface() const;
    // Called after a network-path change: when the target follows the primary
    // interface and that is another one now, the configuration is applied
    // again (a new interface reader) and the series re-prime. Main thread.
    void handleNetworkPathChanged();

protected:
    bool readCounters(CounterReading &reading) override;
    void configureSources(bool reconfiguration) override;

private:
    // Link state: 0 active, 1 down or inactive, 3 not configured.
    quint64 linkState() const;
    bool configurationFlag(const QString &key) const;

    mutable QMutex interfaceLock;
    std::shared_ptr<LocalInterface> localInterface_;
    NotificationCenter::Token pathObserver = 0;
};
