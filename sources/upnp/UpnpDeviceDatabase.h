#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QUrl>
#include <memory>

class DispatchQueue;
class SsdpMessage;
class UpnpDeviceDescription;
class UpnpDeviceDatabaseObserver;

// The root devices the control point has found. SSDP answers and
// announcements are handed in from the socket thread and worked off on the
// database's own queue: a new device's description is downloaded (only from
// the host that answered) and parsed, a known device is marked present, and a
// known device that answers from a new location takes over the new addresses.
// Observers hear of every change of the root-device list on that queue.
class UpnpDeviceDatabase
{
public:
    struct Options {
        int descriptionTimeoutMs = 3000;
        qint64 maxDescriptionBytes = 256 * 1024;
        int failedLocationRetryMs = 10000; // a description that failed is not fetched again sooner
    };

    explicit UpnpDeviceDatabase(const Options &options);
    UpnpDeviceDatabase();
    ~UpnpDeviceDatabase();
    UpnpDeviceDatabase(const UpnpDeviceDatabase &) = delete;
    UpnpDeviceDatabase &operator=(const UpnpDeviceDatabase &) = delete;

    // The root-device lock (recursive) and the list it guards.
    void lockRootDevices();
    void unlockRootDevices();
    const QList<std::shared_ptr<UpnpDeviceDescription>> &rootDevices() const;
    QList<std::shared_ptr<UpnpDeviceDescription>> rootDevicesSnapshot() const;

    void addObserver(UpnpDeviceDatabaseObserver *observer);
    void removeObserver(UpnpDeviceDatabaseObserver *observer);

    // From any thread: one datagram received from sender.
    void handleMessage(const SsdpMessage &message, const QHostAddress &sender);
    // A search was sent: devices that do not answer within the window lose
    // their presence flag.
    void searchStarted(int windowMs);
    // Adds a parsed root device, or refreshes the known device of the same UDN.
    // Runs on the database queue and tells the observers. Returns at once.
    void insertRootDevice(const std::shared_ptr<UpnpDeviceDescription> &device);
    // Waits until the work queued so far is done (tests, shutdown).
    void drain();

    // Fetches and parses a description (blocking; any thread).
    static std::shared_ptr<UpnpDeviceDescription> fetchDescription(const QUrl &location, int timeoutMs,
                                                                   qint64 maxBytes, QString *error);

private:
    void process(const QString &location, const QString &udn, bool byeBye, const QHostAddress &sender);
    void insertOnQueue(const std::shared_ptr<UpnpDeviceDescription> &device);
    std::shared_ptr<UpnpDeviceDescription> rootContaining(const QString &udn) const;
    void notify(bool before);

    const Options options_;
    mutable QRecursiveMutex rootLock_;
    QList<std::shared_ptr<UpnpDeviceDescription>> roots_;
    QMutex observerMutex_;
    QList<UpnpDeviceDatabaseObserver *> observers_;
    // Only touched on the queue.
    QHash<QString, qint64> failedLocations_; // location -> monotonic ms of the failure
    QHash<UpnpDeviceDescription *, qint64> lastSeenMs_;
    std::unique_ptr<DispatchQueue> queue_;
};
