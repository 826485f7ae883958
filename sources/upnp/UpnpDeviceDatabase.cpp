/*
 * Turns SSDP messages into a list of root devices. Messages are filtered on the caller's thread
 * and passed to queue_, where each one either updates the presence of a known root or leads to a
 * blocking download whose result enters the list between two observer calls. Other threads share
 * roots_ through rootLock_. failedLocations_ and lastSeenMs_ have no lock, so they must be touched
 * only from blocks on the queue, and those must run one at a time.
 */
#include "UpnpDeviceDatabase.h"

#include "DispatchQueue.h"
#include "MonotonicClock.h"
#include "SsdpMessage.h"
#include "SystemLog.h"
#include "UpnpControlPoint.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDatabaseObserver.h"
#include "UpnpDeviceDescription.h"
#include "UpnpHttpClient.h"

namespace {
// Whole milliseconds, rounded down: 2,500,900,000 ns gives 2500. The clock is monotonic, so the
// values serve for differences and ordering, not as a time of day.
qint64 nowMs()
{
    return qint64(MonotonicClock::nowNanoseconds() / 1000000);
}

bool locationFromSender(const QUrl &url, const QHostAddress &sender)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
}
} // namespace

UpnpDeviceDatabase::UpnpDeviceDatabase() : UpnpDeviceDatabase(Options()) {}

UpnpDeviceDatabase::UpnpDeviceDatabase(const Options &options)
    : options_(options), queue_(std::make_unique<DispatchQueue>(QStringLiteral("com.ostrel.Corvane.UPnPDeviceDatabase")))
{
}

UpnpDeviceDatabase::~UpnpDeviceDatabase()
{
    // Its blocks reach the database through `this`: let the queued ones run
    // first (later delayed blocks are dropped with the queue).
    queue_->sync([] {});
    queue_.reset();
}

void UpnpDeviceDatabase::lockRootDevices() { rootLock_.lock(); }
void UpnpDeviceDatabase::unlockRootDevices() { rootLock_.unlock(); }

// Returns a reference without locking: the caller must hold the lock from lockRootDevices() for as
// long as it uses the list. rootDevicesSnapshot() needs no such care.
const QList<std::shared_ptr<UpnpDeviceDescription>> &UpnpDeviceDatabase::rootDevices() const { return roots_; }

QList<std::shared_ptr<UpnpDeviceDescription>> UpnpDeviceDatabase::rootDevicesSnapshot() const
{
    QMutexLocker locker(&rootLock_);
    return roots_;
}

void UpnpDeviceDatabase::addObserver(UpnpDeviceDatabaseObserver *observer)
{
    QMutexLocker locker(&observerMutex_);
    if (!observers_.contains(observer))
        observers_.append(observer);
}

void UpnpDeviceDatabase::removeObserver(UpnpDeviceDatabaseObserver *observer)
{
    QMutexLocker locker(&observerMutex_);
    observers_.removeAll(observer);
}

void UpnpDeviceDatabase::notify(bool before)
{
    // The callbacks run on a copy, after observerMutex_ is released. That mutex is not recursive,
    // so an observer that adds or removes itself from its callback would otherwise deadlock.
    QList<UpnpDeviceDatabaseObserver *> observers;
    {
        QMutexLocker locker(&observerMutex_);
        observers = observers_;
    }
    for (UpnpDeviceDatabaseObserver *observer : observers) {
        if (before)
            observer->deviceDatabaseWillUpdate(*this);
        else
            observer->deviceDatabaseUpdated(*this);
    }
}

void UpnpDeviceDatabase::handleMessage(const SsdpMessage &message, const QHostAddress &sender)
{
    if (message.kind() != SsdpMessage::Kind::SearchResponse && message.kind() != SsdpMessage::Kind::Notify)
        return;
    const QString udn = message.udn();
    if (udn.isEmpty())
        return;
    const bool byeBye = message.isByeBye();
    const QString location = message.location();
    if (!byeBye && location.isEmpty())
        return;
    queue_->async([this, location, udn, byeBye, sender] { process(location, udn, byeBye, sender); });
}

void UpnpDeviceDatabase::searchStarted(int windowMs)
{
    queue_->async([this, windowMs] {
        // Read on the queue, so answers worked off before this block count as older than the
        // search.
        const qint64 started = nowMs();
        queue_->asyncAfter(windowMs, [this, started] {
            // Example: with started = 5000 and a window of 3000 this runs at about 8000. A root
            // last seen at 4900 loses its flag, one seen at 5200 keeps it. A root without an entry
            // counts as 0 and loses it too.
            for (const auto &root : rootDevicesSnapshot())
                if (lastSeenMs_.value(root.get(), 0) < started)
                    root->setPresent(false);
        });
    });
}

// Looks through each root's whole tree, because a message may carry the UDN of an embedded device.
// It then stands for the root, which holds the presence flag used here.
std::shared_ptr<UpnpDeviceDescription> UpnpDeviceDatabase::rootContaining(const QString &udn) const
{
    QMutexLocker locker(&rootLock_);
    for (const auto &root : roots_)
        if (root->containsUdn(udn))
            return root;
    return nullptr;
}

void UpnpDeviceDatabase::process(const QString &location, const QString &udn, bool byeBye, const QHostAddress &sender)
{
    const std::shared_ptr<UpnpDeviceDescription> known = rootContaining(udn);
    if (byeBye) {
        if (known)
            known->setPresent(false);
        return;
    }
    const QUrl url(location, QUrl::StrictMode);
    if (!locationFromSender(url, sender)) {
        if (!failedLocations_.contains(location)) {
            SystemLog::logf("UPnP: ignoring description location %s announced by %s",
                            qPrintable(location.left(200)), qPrintable(sender.toString()));
            failedLocations_.insert(location, std::numeric_limits<qint64>::max());
        }
        return;
    }
    // The cheap path for repeated announcements: no download and no observer call. A known device
    // with another URL goes on to the fetch below.
    if (known && known->descriptionUrl() == url) {
        known->setPresent(true);
        lastSeenMs_.insert(known.get(), nowMs());
        return;
    }
    // After a failed download at 50000 with the default 10000 ms, a message at 55000 is dropped
    // and one at 60000 tries again.
    const auto failed = failedLocations_.constFind(location);
    if (failed != failedLocations_.constEnd() && nowMs() - failed.value() < options_.failedLocationRetryMs)
        return;

    QString error;
    // Blocks the queue for up to about the timeout. Further announcements of the same device wait
    // behind it and then find the device known.
    const auto device = fetchDescription(url, options_.descriptionTimeoutMs, options_.maxDescriptionBytes, &error);
    if (!device) {
        SystemLog::logf("UPnP: could not read the description at %s: %s", qPrintable(location.left(200)),
                        qPrintable(error));
        failedLocations_.insert(location, nowMs());
        return;
    }
    failedLocations_.remove(location);
    insertOnQueue(device);
}

void UpnpDeviceDatabase::insertRootDevice(const std::shared_ptr<UpnpDeviceDescription> &device)
{
    if (!device)
        return;
    queue_->async([this, device] { insertOnQueue(device); });
}

void UpnpDeviceDatabase::insertOnQueue(const std::shared_ptr<UpnpDeviceDescription> &device)
{
    const std::shared_ptr<UpnpDeviceDescription> known = rootContaining(device->udn());
    notify(true);
    {
        QMutexLocker locker(&rootLock_);
        if (known) {
            // The existing object is updated in place and the new one is not stored, so pointers
            // held elsewhere keep seeing the current addresses.
            known->refreshAddressesFrom(*device);
            known->setPresent(true);
        } else {
            device->setPresent(true);
            roots_.append(device);
        }
        // Keyed by raw pointer, which stays valid because roots_ is only ever appended to. Code
        // that removes a root must also drop its entry here.
        lastSeenMs_.insert(known ? known.get() : device.get(), nowMs());
    }
    notify(false);
}

void UpnpDeviceDatabase::drain()
{
    queue_->sync([] {});
}

std::shared_ptr<UpnpDeviceDescription> UpnpDeviceDatabase::fetchDescription(const QUrl &location, int timeoutMs,
                                                                            qint64 maxBytes, QString *error)
{
    UpnpHttpClient::Request request;
    request.url = location;
    request.timeoutMs = timeoutMs;
    request.maxResponseBytes = maxBytes;
    request.headers = {{"USER-AGENT", UpnpControlPoint::userAgent().toUtf8()}};
    const UpnpHttpClient::Response response = UpnpHttpClient::perform(request);
    if (response.outcome != UpnpHttpClient::Outcome::Completed) {
        if (error)
            *error = response.error;
        return nullptr;
    }
    // The client follows no redirects, so a 301 also ends here, as "HTTP 301".
    if (response.statusCode != 200) {
        if (error)
            *error = QStringLiteral("HTTP %1").arg(response.statusCode);
        return nullptr;
    }
    return UpnpDescriptionParser::parse(response.body, location, error);
}
