#pragma once

#include <QList>
#include <QVariantMap>
#include <memory>

class KTMetadataController;
class MonitoredTarget;
class QObject;

// What the model needs of the running application controller. The
// application shell implements it and installs its controller with
// setCurrent() at start (and clears it before the controller goes).
class AppControllerInterface
{
public:
    virtual ~AppControllerInterface();

    // All monitored targets in display and save order. Read from the main
    // thread, the targets' update queues and the UPnP control point's threads,
    // so an implementation hands out a copy taken under its own lock.
    virtual QList<std::shared_ptr<MonitoredTarget>> monitoredTargets() const = 0;
    // The application's single metadata store, or null before it exists.
    virtual KTMetadataController *metadataController() const = 0;
    // The cached dark-theme flag.
    virtual bool uiIsDarkMode() const = 0;
    // The shared UPnP controller, absent until the shell has fetched it.
    virtual QObject *upnpController() const;
    virtual void setUpnpController(QObject *controller);
    // The device records the enabler stored for the user's machines (the
    // key-value store's "EnabledDevices", by device name); empty without a
    // store. Main thread.
    virtual QVariantMap enabledDevices() const;

    // The running application's controller, or null (tools, tests).
    static AppControllerInterface *current();
    static void setCurrent(AppControllerInterface *controller);
};
