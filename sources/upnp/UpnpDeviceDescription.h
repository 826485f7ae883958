#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

class UpnpServiceDescription;

// One device of a description document (a root device or an embedded one):
// identity, embedded devices and services, and the state the program keeps on
// it: the presence flag (set while the device answers searches) and the error
// flag and report that the readers of its counters set and clear.
// The tree is fixed once parsed; the state and the URLs may change later and
// are safe to use from any thread.
class UpnpDeviceDescription
{
public:
    struct Identity {
        QString deviceType;
        QString udn;
        QString friendlyName;
        QString manufacturer;
        QString modelName;
        QString modelNumber;
        QString serialNumber;
        QString presentationUrl;
    };

    UpnpDeviceDescription(const Identity &identity, const QUrl &descriptionUrl,
                          QList<std::shared_ptr<UpnpServiceDescription>> services,
                          QList<std::shared_ptr<UpnpDeviceDescription>> embeddedDevices);

    QString deviceType() const { return identity_.deviceType; }
    QString udn() const { return identity_.udn; }
    // The unique service name: UDN "::" device type.
    QString usn() const;
    QString friendlyName() const { return identity_.friendlyName; }
    const Identity &identity() const { return identity_; }
    QUrl descriptionUrl() const;

    bool isPresent() const { return present_.load(); }
    void setPresent(bool present) { present_.store(present); }
    bool hasError() const { return errorFlag_.load(); }
    void setHasError(bool error) { errorFlag_.store(error); }
    std::optional<QString> errorReport() const;
    void setErrorReport(const std::optional<QString> &report);

    const QList<std::shared_ptr<UpnpDeviceDescription>> &embeddedDevices() const { return embedded_; }
    const QList<std::shared_ptr<UpnpServiceDescription>> &services() const { return services_; }
    // Every embedded device of the type, searched through the whole tree below
    // this device (depth first, document order).
    QList<std::shared_ptr<UpnpDeviceDescription>> embeddedDevicesOfType(const QString &deviceType) const;
    std::shared_ptr<UpnpDeviceDescription> firstEmbeddedDeviceOfType(const QString &deviceType) const;
    // This device's own service of the type: the exact type first, else a
    // later version of it. Null when none.
    std::shared_ptr<UpnpServiceDescription> serviceOfType(const QString &serviceType) const;
    // True when this device or one below it has the UDN.
    bool containsUdn(const QString &udn) const;

    // A fresh description of the same device (same UDN), fetched from a new
    // location: takes over the description URL and every service's URLs,
    // matched by device UDN and service identifier. Tree and identity stay.
    void refreshAddressesFrom(const UpnpDeviceDescription &fresh);

private:
    void collect(const QString &deviceType, QList<std::shared_ptr<UpnpDeviceDescription>> *out, bool firstOnly) const;

    const Identity identity_;
    const QList<std::shared_ptr<UpnpServiceDescription>> services_;
    const QList<std::shared_ptr<UpnpDeviceDescription>> embedded_;
    mutable QMutex mutex_;
    QUrl descriptionUrl_;
    std::optional<QString> errorReport_;
    std::atomic<bool> present_{true};
    std::atomic<bool> errorFlag_{false};
};
