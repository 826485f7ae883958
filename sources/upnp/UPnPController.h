#pragma once

#include "UpnpDeviceDatabaseObserver.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <memory>

class ConfigurationTarget;
class UpnpControlPoint;
class UpnpDeviceDescription;
class UpnpTargetAssociation;
class UpnpTargetSource;
class VQUPnPDevice;

// The UPnP side of the program: runs the control point, sends searches, keeps
// every Internet gateway found since the start (one device object per USN, in
// order of discovery), attaches gateways to the targets that name them, posts
// "UpnpWanDevicesDidChange" when the list is updated, and runs the assistants'
// throughput previews.
class UPnPController : public QObject, public UpnpDeviceDatabaseObserver
{
public:
    // The program's controller, started on first use (the first call blocks
    // until the start is done).
    static UPnPController *sharedSingleton();
    // The lock held during the start.
    static QMutex &sharedLock();

    // A controller on the given control point (which must outlive it).
    explicit UPnPController(UpnpControlPoint &controlPoint);
    ~UPnPController() override;

    int ssdpStatus() const;
    // A search now (start-up, wake, the user's request); it also starts the
    // back-off of searchForMissingGateway() over from its shortest wait.
    void ssdpSearch();
    // The search targets still without their gateway ask for at each probe:
    // one search shared by them all, the wait between two doubling from
    // the initial back-off to the maximum, and short again once a new
    // gateway appears or ssdpSearch() runs. True when it searched.
    bool searchForMissingGateway();
    static constexpr qint64 InitialSearchBackOffMs = 3000;
    static constexpr qint64 MaximumSearchBackOffMs = 300000;
    // For tests: other waits than the defaults above.
    void setSearchBackOff(qint64 initialMs, qint64 maximumMs);
    QList<std::shared_ptr<VQUPnPDevice>> allWanDevices() const;

    void refreshMonitoredTargetAssociations();
    void locatedUpnpDeviceForMonitoredTarget(const std::shared_ptr<UpnpTargetAssociation> &target);
    // A stored UDN names the device's UDN: with or without "uuid:", case aside.
    static bool isSameUdn(const QString &stored, const QString &udn);
    static bool isUpnpDeviceEqual(const VQUPnPDevice &device, const ConfigurationTarget &configuration, bool exactMatch);
    bool checkForMonitoredTargetsAssociation(const std::shared_ptr<VQUPnPDevice> &device);
    bool checkForMonitoredTargetAssociation(const std::shared_ptr<VQUPnPDevice> &device,
                                            const std::shared_ptr<UpnpTargetAssociation> &target, bool exactMatch);

    void resetUpnpThroughputDataForAllDevices();
    // One pass over all devices; skipped when the device list is being updated.
    // Its SOAP calls, like the new devices' attribute reads, are made outside
    // the list's lock: readers of the list never wait for a gateway.
    // Returns false when it was skipped.
    bool refreshThroughputForDevices();

    UpnpTargetSource *appController() const { return appController_.load(); }
    void setAppController(UpnpTargetSource *source) { appController_.store(source); }
    // The database's own list; read only under its root-device lock.
    const QList<std::shared_ptr<UpnpDeviceDescription>> &rootDevices() const { return *rootDevices_; }
    UpnpControlPoint &controlPoint() const { return controlPoint_; }

    void deviceDatabaseWillUpdate(UpnpDeviceDatabase &database) override;
    void deviceDatabaseUpdated(UpnpDeviceDatabase &database) override;

private:
    QList<std::shared_ptr<UpnpTargetAssociation>> targets() const;

    UpnpControlPoint &controlPoint_;
    const QList<std::shared_ptr<UpnpDeviceDescription>> *rootDevices_ = nullptr;
    std::atomic<UpnpTargetSource *> appController_{nullptr};
    mutable QMutex updateGuard_;
    QList<std::shared_ptr<VQUPnPDevice>> allWanDevices_;
    // searchForMissingGateway()'s back-off, in steady-clock milliseconds (under searchLock_).
    QMutex searchLock_;
    qint64 initialBackOffMs_ = InitialSearchBackOffMs;
    qint64 maximumBackOffMs_ = MaximumSearchBackOffMs;
    qint64 backOffMs_ = InitialSearchBackOffMs;
    qint64 nextSearchAllowedMs_ = 0;
};
