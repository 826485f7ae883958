/*
 * Holds one node of a device tree and answers lookups by type or UDN through recursion over the
 * embedded devices. The identity and both lists are const, so they are read without a lock, while
 * the description URL and the error report change under mutex_. A refresh walks an old and a fresh
 * tree side by side and copies addresses only, which keeps existing pointers to devices and
 * services usable.
 */
#include "UpnpDeviceDescription.h"

#include "UpnpServiceDescription.h"

UpnpDeviceDescription::UpnpDeviceDescription(const Identity &identity, const QUrl &descriptionUrl,
                                             QList<std::shared_ptr<UpnpServiceDescription>> services,
                                             QList<std::shared_ptr<UpnpDeviceDescription>> embeddedDevices)
    : identity_(identity), services_(std::move(services)), embedded_(std::move(embeddedDevices)),
      descriptionUrl_(descriptionUrl)
{
}

QString UpnpDeviceDescription::usn() const
{
    if (identity_.udn.isEmpty())
        return QString();
    return identity_.udn + QStringLiteral("::") + identity_.deviceType;
}

QUrl UpnpDeviceDescription::descriptionUrl() const
{
    QMutexLocker locker(&mutex_);
    return descriptionUrl_;
}

std::optional<QString> UpnpDeviceDescription::errorReport() const
{
    QMutexLocker locker(&mutex_);
    return errorReport_;
}

void UpnpDeviceDescription::setErrorReport(const std::optional<QString> &report)
{
    QMutexLocker locker(&mutex_);
    errorReport_ = report;
}

// Appends a matching child before descending into it, which gives document order; this device
// itself is not tested. With firstOnly, out must start empty: after the first match the nested
// call and the next loop round both return at once, so the list ends with one entry.
void UpnpDeviceDescription::collect(const QString &deviceType, QList<std::shared_ptr<UpnpDeviceDescription>> *out,
                                    bool firstOnly) const
{
    for (const auto &child : embedded_) {
        if (firstOnly && !out->isEmpty())
            return;
        if (child->deviceType() == deviceType)
            out->append(child);
        child->collect(deviceType, out, firstOnly);
    }
}

QList<std::shared_ptr<UpnpDeviceDescription>> UpnpDeviceDescription::embeddedDevicesOfType(const QString &deviceType) const
{
    QList<std::shared_ptr<UpnpDeviceDescription>> found;
    collect(deviceType, &found, false);
    return found;
}

std::shared_ptr<UpnpDeviceDescription> UpnpDeviceDescription::firstEmbeddedDeviceOfType(const QString &deviceType) const
{
    QList<std::shared_ptr<UpnpDeviceDescription>> found;
    collect(deviceType, &found, true);
    return found.isEmpty() ? nullptr : found.first();
}

std::shared_ptr<UpnpServiceDescription> UpnpDeviceDescription::serviceOfType(const QString &serviceType) const
{
    for (const auto &service : services_)
        if (service->serviceType() == serviceType)
            return service;
    // A second pass, so that an exact match wins wherever it stands. With version 2 listed before
    // version 1, a request for version 1 still gets version 1.
    for (const auto &service : services_)
        if (UpnpServiceDescription::typeSatisfies(service->serviceType(), serviceType))
            return service;
    return nullptr;
}

bool UpnpDeviceDescription::containsUdn(const QString &udn) const
{
    if (udn.isEmpty())
        return false;
    if (identity_.udn.compare(udn, Qt::CaseInsensitive) == 0)
        return true;
    for (const auto &child : embedded_)
        if (child->containsUdn(udn))
            return true;
    return false;
}

void UpnpDeviceDescription::refreshAddressesFrom(const UpnpDeviceDescription &fresh)
{
    if (&fresh == this)
        return;
    // Reading first means that two device locks are never held together, so two devices refreshed
    // from each other cannot deadlock.
    const QUrl url = fresh.descriptionUrl(); // read before taking our own lock
    {
        QMutexLocker locker(&mutex_);
        descriptionUrl_ = url;
    }
    // Both identifier and type must agree. A service without a counterpart in the fresh
    // description keeps its old URLs.
    for (const auto &service : services_) {
        for (const auto &other : fresh.services()) {
            if (other->serviceId() == service->serviceId() && other->serviceType() == service->serviceType()) {
                service->refreshUrlsFrom(*other);
                break;
            }
        }
    }
    for (const auto &child : embedded_) {
        for (const auto &other : fresh.embeddedDevices()) {
            // Devices without a UDN are skipped, as two empty UDNs would otherwise count as a
            // match.
            if (!child->udn().isEmpty() && other->udn() == child->udn()) {
                child->refreshAddressesFrom(*other);
                break;
            }
        }
    }
}
