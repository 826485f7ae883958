/*
 * Keeps the list of internet gateways found by the control point and links them to the monitored
 * targets. The device database calls back on a change; new gateways are wrapped and listed, their
 * attributes fetched, the targets matched again and a notification posted. A failed match can lead
 * to another search, held back by a growing pause. updateGuard_ protects the gateway list and
 * searchLock_ the search times; neither is held during calls over the network.
 */
#include "UPnPController.h"

#include <algorithm>
#include <chrono>

#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "MonotonicClock.h"
#include "NotificationCenter.h"
#include "UpnpConstants.h"
#include "UpnpControlPoint.h"
#include "UpnpDeviceDatabase.h"
#include "UpnpDeviceDescription.h"
#include "UpnpSoapAction.h"
#include "UpnpTargetAssociation.h"
#include "UpnpTargetSource.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <QSet>
#include <mutex>

namespace {
std::mutex classMutex;
}

// The mutex is made on first use and never deleted, so it stays valid until the process ends.
QMutex &UPnPController::sharedLock()
{
    static QMutex *lock = nullptr;
    std::lock_guard<std::mutex> guard(classMutex);
    if (!lock)
        lock = new QMutex;
    return *lock;
}

UPnPController *UPnPController::sharedSingleton()
{
    static std::once_flag once;
    static UPnPController *instance = nullptr;
    std::call_once(once, [] { instance = new UPnPController(UpnpControlPoint::shared()); });
    return instance;
}

UPnPController::UPnPController(UpnpControlPoint &controlPoint) : controlPoint_(controlPoint)
{
    // The shared lock is held to the end of the constructor, so the caller must not hold it
    // already: a QMutex of this kind can't be locked twice by one thread.
    QMutexLocker start(&sharedLock());
    UpnpDeviceDatabase &database = controlPoint_.deviceDatabase();
    database.lockRootDevices();
    // Only the address of the database's list is kept. Reading the list later still needs the
    // database's lock.
    rootDevices_ = &database.rootDevices();
    database.unlockRootDevices();
    // The observer is registered and the user agent set before the search goes out, so that its
    // answers are not missed and it carries the right product.
    database.addObserver(this);
    UpnpControlPoint::setUserAgentProduct(UpnpConstants::UserAgentProduct);
    UpnpControlPoint::setUserAgentOperatingSystem(UpnpConstants::UserAgentOperatingSystem);
    ssdpSearch();
}

UPnPController::~UPnPController()
{
    // Undoes the registration made in the constructor; the database must not keep a pointer to a
    // controller that is gone.
    controlPoint_.deviceDatabase().removeObserver(this);
    controlPoint_.deviceDatabase().drain();
}

int UPnPController::ssdpStatus() const { return controlPoint_.ssdpState(); }

namespace {
qint64 steadyMilliseconds()
{
    // The steady clock is not moved by changes of the system time, which would otherwise stretch
    // or cut the search pauses.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Searches at once, whatever pause is running, and starts the back-off anew from its initial
// value.
void UPnPController::ssdpSearch()
{
    {
        QMutexLocker locker(&searchLock_);
        backOffMs_ = initialBackOffMs_;
        nextSearchAllowedMs_ = steadyMilliseconds() + backOffMs_;
    }
    controlPoint_.search(UpnpConstants::SsdpSearchTarget);
}

// With an initial pause of 1000 ms and a maximum of 4000, a search at 0 allows the next ones at
// 1000, 2000, 4000 and 8000 at the earliest. The result false means that no search was sent.
bool UPnPController::searchForMissingGateway()
{
    {
        QMutexLocker locker(&searchLock_);
        const qint64 now = steadyMilliseconds();
        if (now < nextSearchAllowedMs_)
            return false;
        nextSearchAllowedMs_ = now + backOffMs_;
        backOffMs_ = std::min(backOffMs_ * 2, maximumBackOffMs_);
    }
    controlPoint_.search(UpnpConstants::SsdpSearchTarget);
    return true;
}

void UPnPController::setSearchBackOff(qint64 initialMs, qint64 maximumMs)
{
    QMutexLocker locker(&searchLock_);
    // At least 1 ms, since a pause of 0 would stay 0 when doubled. The maximum is then raised to
    // the initial value if it is lower.
    initialBackOffMs_ = std::max<qint64>(initialMs, 1);
    maximumBackOffMs_ = std::max(maximumMs, initialBackOffMs_);
    backOffMs_ = initialBackOffMs_;
    nextSearchAllowedMs_ = 0;
}

QList<std::shared_ptr<VQUPnPDevice>> UPnPController::allWanDevices() const
{
    // The caller gets a copy and can go through it without the guard; the shared pointers keep its
    // devices alive.
    QMutexLocker locker(&updateGuard_);
    return allWanDevices_;
}

void UPnPController::deviceDatabaseWillUpdate(UpnpDeviceDatabase &) {}

void UPnPController::deviceDatabaseUpdated(UpnpDeviceDatabase &database)
{
    QList<std::shared_ptr<VQUPnPDevice>> added;
    // The order is the guard first, then the database's lock. Code that needs both must take them
    // the same way round, or two threads could block each other.
    QMutexLocker guard(&updateGuard_);
    database.lockRootDevices();
    for (const auto &root : database.rootDevices()) {
        if (root->deviceType() != UpnpConstants::InternetGatewayDevice1
            && root->deviceType() != UpnpConstants::InternetGatewayDevice2)
            continue;
        bool known = false;
        // A gateway is known by its USN and wrapped once. Nothing is removed from the list here,
        // so later updates find the same object again.
        for (const auto &device : std::as_const(allWanDevices_))
            if (device->controlPointDevice()->usn() == root->usn()) {
                known = true;
                break;
            }
        if (known)
            continue;
        auto device = std::make_shared<VQUPnPDevice>(root, this);
        allWanDevices_.append(device);
        added.append(device);
    }
    database.unlockRootDevices();
    guard.unlock();
    if (!added.isEmpty()) {
        // Targets still waiting may be looking for this one's neighbour: search soon again.
        QMutexLocker locker(&searchLock_);
        backOffMs_ = initialBackOffMs_;
        // The earlier time wins: a search due in 30 s is brought forward to the initial pause,
        // while one due sooner is not put off.
        nextSearchAllowedMs_ = std::min(nextSearchAllowedMs_, steadyMilliseconds() + backOffMs_);
    }
    // The attributes are SOAP calls: made without the guard, so a reader of
    // the list (the main thread's association after a reload) never waits
    // for the gateway.
    for (const auto &device : std::as_const(added)) {
        // The device is in the list already, so a reader may meet it before its attributes have
        // arrived.
        device->getWanCommonInterfaceConfig();
        device->getWanIpConnection();
        device->retrieveAllAttributes();
    }
    // The association and the notification read the list through the guard.
    refreshMonitoredTargetAssociations();
    // Posted after the targets are matched, and also when the update added no gateway.
    NotificationCenter::defaultCenter().post(Keys::UpnpWanDevicesDidChangeNotification, this);
}

QList<std::shared_ptr<UpnpTargetAssociation>> UPnPController::targets() const
{
    // Loaded once, so the null check and the call use the same pointer.
    UpnpTargetSource *source = appController_.load();
    return source ? source->upnpTargets() : QList<std::shared_ptr<UpnpTargetAssociation>>();
}

bool UPnPController::isSameUdn(const QString &stored, const QString &udn)
{
    // A UDN is "uuid:" and the device's UUID; users paste it with or
    // without the prefix, in either case.
    const auto bare = [](const QString &text) {
        const QString trimmed = text.trimmed();
        return trimmed.startsWith(QLatin1String("uuid:"), Qt::CaseInsensitive) ? trimmed.mid(5) : trimmed;
    };
    // An empty stored value matches nothing. "UUID:AB-1" and "ab-1" are the same device.
    const QString a = bare(stored);
    return !a.isEmpty() && a.compare(bare(udn), Qt::CaseInsensitive) == 0;
}

// An exact match is the UDN or, failing that, the description's URL: a different UDN alone does
// not rule the device out. Otherwise the friendly name alone decides, with case significant.
bool UPnPController::isUpnpDeviceEqual(const VQUPnPDevice &device, const ConfigurationTarget &configuration,
                                       bool exactMatch)
{
    const auto description = device.controlPointDevice();
    if (!description)
        return false;
    if (exactMatch) {
        const QVariant uuid = configuration.value(UpnpConstants::UpnpDeviceUuid);
        if (uuid.isValid() && !description->udn().isEmpty() && isSameUdn(uuid.toString(), description->udn()))
            return true;
        const QVariant location = configuration.value(UpnpConstants::UpnpDeviceXmlLocation);
        const QString url = description->descriptionUrl().toString();
        return location.isValid() && !url.isEmpty() && location.toString() == url;
    }
    const QVariant name = configuration.value(UpnpConstants::UpnpDeviceFriendlyName);
    return name.isValid() && !description->friendlyName().isEmpty() && name.toString() == description->friendlyName();
}

// More than a check: on a match the target is given the device.
bool UPnPController::checkForMonitoredTargetAssociation(const std::shared_ptr<VQUPnPDevice> &device,
                                                        const std::shared_ptr<UpnpTargetAssociation> &target,
                                                        bool exactMatch)
{
    if (!device || !target)
        return false;
    const ConfigurationTargetRef configuration = target->configuration();
    if (!configuration || !isUpnpDeviceEqual(*device, *configuration, exactMatch))
        return false;
    target->setUpnpDevice(device);
    return true;
}

bool UPnPController::checkForMonitoredTargetsAssociation(const std::shared_ptr<VQUPnPDevice> &device)
{
    const auto all = targets();
    const auto devices = allWanDevices();
    bool matched = false;
    // The call stands left of the ||, so it runs for each target even after one has matched.
    for (const auto &target : all)
        matched = checkForMonitoredTargetAssociation(device, target, true) || matched;
    // The friendly name stands in only for targets whose stored identity
    // matches no known gateway (a replaced router); a target never leaves its
    // own gateway for another one that happens to share the name.
    for (const auto &target : all) {
        const ConfigurationTargetRef configuration = target->configuration();
        if (!configuration)
            continue;
        // Only a gateway that answered the last searches counts: the list
        // keeps every gateway ever seen, and a replaced one is gone.
        bool hasExactMatch = false;
        for (const auto &other : devices)
            if (other->controlPointDevice() && other->controlPointDevice()->isPresent()
                && isUpnpDeviceEqual(*other, *configuration, true)) {
                hasExactMatch = true;
                break;
            }
        if (!hasExactMatch)
            matched = checkForMonitoredTargetAssociation(device, target, false) || matched;
    }
    return matched;
}

void UPnPController::refreshMonitoredTargetAssociations()
{
    for (const auto &device : allWanDevices())
        checkForMonitoredTargetsAssociation(device);
}

// Only an exact match counts here; the friendly name is not tried.
void UPnPController::locatedUpnpDeviceForMonitoredTarget(const std::shared_ptr<UpnpTargetAssociation> &target)
{
    if (!target || target->isSnmp())
        return;
    for (const auto &device : allWanDevices())
        checkForMonitoredTargetAssociation(device, target, true);
}

void UPnPController::resetUpnpThroughputDataForAllDevices()
{
    for (const auto &device : allWanDevices())
        device->setThroughputData(std::make_shared<UpnpThroughput>());
}

bool UPnPController::refreshThroughputForDevices()
{
    // Does not wait for the guard: while another thread holds it, this round is skipped and the
    // result is false.
    if (!updateGuard_.tryLock())
        return false;
    const auto devices = allWanDevices_;
    // The calls are made without the guard (see deviceDatabaseUpdated).
    updateGuard_.unlock();
    for (const auto &device : devices) {
        const auto record = device->throughputData();
        QString in, out;
        if (const auto action = device->getWanCommonInterfaceConfig()) {
            action->getTotalBytesReceived(in);
            action->getTotalBytesSent(out);
        }
        if (record)
            record->addReading(in.toDouble(), out.toDouble(), MonotonicClock::nowNanoseconds());
    }
    // True tells that the round was made, not that each gateway answered.
    return true;
}
