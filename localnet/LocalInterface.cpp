/*
 * Measures one network interface for a target and fills the rows of an interface chooser. An
 * object keeps the name, the last counters and a status text behind one mutex: a poll reads the
 * counters from the shared snapshot and stores them, and the accessors return copies. Kernel
 * queries run with the mutex released, so a poll compares the name again before it stores a
 * result. The static functions need no object: they list the interfaces in route order, turn them
 * into rows, and work out rates from the previous reading kept in each row.
 */
#include "LocalInterface.h"

#include "ConfigurationKeys.h"
#include "LinkStatistics.h"
#include "MonotonicClock.h"
#include "NetworkInfo.h"
#include "RouteMonitor.h"
#include "RtnetlinkQuery.h"
#include "SystemLog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sys/socket.h>

namespace {
bool numberIsTrue(const QVariant &value) { return ConfigurationTarget::numberFlag(value); }

constexpr quint64 GapSeconds = 5;
} // namespace

// These five accessors name the attribute keys with which getLocalInterfaces() fills a row; they
// return references to shared constants, not copies.
const QString &LocalInterface::LOCAL_GETINTERFACES_INTERFACEFULLNAME()
{
    return Keys::InterfaceAttributeFullName;
}
const QString &LocalInterface::LOCAL_GETINTERFACES_INTERFACEBSDNAME()
{
    return Keys::InterfaceAttributeBsdName;
}
const QString &LocalInterface::LOCAL_GETINTERFACES_INTERFACEADDRESS()
{
    return Keys::InterfaceAttributeAddress;
}
const QString &LocalInterface::LOCAL_GETINTERFACES_INTERFACETYPE()
{
    return Keys::InterfaceAttributeType;
}
const QString &LocalInterface::LOCAL_GETINTERFACES_INTERFACEACTIVE()
{
    return Keys::InterfaceAttributeActive;
}

LocalInterface::LocalInterface(const ConfigurationTarget &configuration) : LocalInterface(configuration.toMap()) {}

// The automatic flag wins over a configured name. A name that is absent or not a text leaves
// interfaceName_ unset, and getInterfaceStatus() then answers NotConfigured.
LocalInterface::LocalInterface(const QVariantMap &configuration)
{
    if (numberIsTrue(configuration.value(Keys::LocalInterfaceAuto))) {
        followsPrimary = true;
        interfaceName_ = NetworkInfo::getActiveNetworkInterfaceBsdName();
    } else {
        const QVariant name = configuration.value(Keys::LocalInterfaceName);
        if (name.typeId() == QMetaType::QString)
            interfaceName_ = name.toString();
    }
}

std::optional<QString> LocalInterface::interfaceName() const
{
    QMutexLocker locker(&mutex);
    return interfaceName_;
}

NetworkData LocalInterface::networkData() const
{
    QMutexLocker locker(&mutex);
    return networkData_;
}

std::optional<QString> LocalInterface::errorString() const
{
    QMutexLocker locker(&mutex);
    return errorString_;
}

void LocalInterface::setErrorString(const QString &text)
{
    QMutexLocker locker(&mutex);
    errorString_ = text;
}

bool LocalInterface::lastReadFailed() const
{
    QMutexLocker locker(&mutex);
    return readFailed;
}

bool LocalInterface::followsPrimaryInterface() const { return followsPrimary; }

// Works on a copy of the name, so status questions from other threads are not held up while the
// kernel answers.
bool LocalInterface::queryInterfaceStatistics()
{
    const std::optional<QString> name = interfaceName();
    if (!name)
        return false;
    const std::optional<NetworkData> data = getSharedNetworkData(*name);
    QMutexLocker locker(&mutex);
    // refreshPrimaryInterface() has already reset the counters for the new interface; storing
    // these would mix in the old one's values.
    if (interfaceName_ != name)
        return false; // the interface moved while the counters were read
    readFailed = !data;
    networkData_ = data ? *data : NetworkData::failed();
    return data.has_value();
}

// Also rewrites the status text on every path. setErrorString() takes the non-recursive mutex
// itself, so it must not be called with the mutex held.
InterfaceStatus LocalInterface::getInterfaceStatus()
{
    const std::optional<QString> name = interfaceName();
    if (!name) {
        setErrorString(QStringLiteral("Not configured"));
        return InterfaceStatus::NotConfigured;
    }
    // The route monitor's kept copy of the links answers without a socket;
    // without one (the subscription was refused) the kernel is asked.
    RouteMonitor &monitor = RouteMonitor::shared();
    bool active = false;
    // A link found in the copy answers with one look; only a miss asks
    // whether there is a copy at all.
    if (const std::optional<RouteMonitor::Link> cached = monitor.cachedLink(*name)) {
        active = cached->isActive();
    } else if (monitor.hasLinkCache()) {
        // A complete copy without this link settles the matter: the interface counts as down and
        // the kernel is not asked.
        active = false;
    } else {
        const std::optional<RtnetlinkQuery::Link> link = RtnetlinkQuery::link(*name);
        active = link && link->isActive();
    }
    if (active) {
        setErrorString(QStringLiteral("OK"));
        return InterfaceStatus::Active;
    }
    setErrorString(QStringLiteral("Down or inactive"));
    return InterfaceStatus::DownOrInactive;
}

bool LocalInterface::hasError()
{
    return getInterfaceStatus() != InterfaceStatus::Active;
}

// Each accessor takes its own copy, so two calls may straddle a poll. Use networkData() when the
// values must belong to the same reading.
quint64 LocalInterface::inBytes() const { return networkData().inBytes; }
quint64 LocalInterface::outBytes() const { return networkData().outBytes; }
quint64 LocalInterface::inPackets() const { return networkData().inPackets; }
quint64 LocalInterface::outPackets() const { return networkData().outPackets; }

bool LocalInterface::refreshPrimaryInterface()
{
    if (!followsPrimary)
        return false;
    // Looked up before locking, so readers do not wait for it.
    const QString primary = NetworkInfo::getActiveNetworkInterfaceBsdName();
    QMutexLocker locker(&mutex);
    if (interfaceName_ == primary)
        return false;
    // Name, counters and failure flag change under one lock, so no reader sees the new name with
    // the old interface's numbers.
    interfaceName_ = primary;
    networkData_ = NetworkData();
    readFailed = false;
    return true;
}

std::optional<NetworkData> LocalInterface::getNetworkData(const QString &interfaceName)
{
    int error = 0;
    const std::optional<RtnetlinkQuery::Link> link = RtnetlinkQuery::link(interfaceName, &error);
    if (!link) {
        // A missing interface is an ordinary outcome and stays silent; other errors are logged.
        if (error != ENODEV && error != 0)
            SystemLog::print(QStringLiteral("sysctl error: ") + QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    if (!link->hasCounters) {
        SystemLog::print(QStringLiteral("sysctl error: ") + QString::fromLocal8Bit(std::strerror(ENODATA)));
        return std::nullopt;
    }
    return NetworkData(link->rxBytes, link->txBytes, link->rxPackets, link->txPackets);
}

std::optional<NetworkData> LocalInterface::getSharedNetworkData(const QString &interfaceName)
{
    const std::shared_ptr<const LinkStatistics::Snapshot> snapshot = LinkStatistics::current(interfaceName);
    // Only a failed snapshot falls back to a request of its own. A name absent from a good
    // snapshot gives none, without a log line.
    if (!snapshot->ok)
        return getNetworkData(interfaceName); // the dump failed: this link alone, with its error text
    const auto found = snapshot->byName.constFind(interfaceName);
    if (found == snapshot->byName.constEnd())
        return std::nullopt;
    if (!found->hasCounters) {
        SystemLog::print(QStringLiteral("sysctl error: ") + QString::fromLocal8Bit(std::strerror(ENODATA)));
        return std::nullopt;
    }
    return NetworkData(found->rxBytes, found->txBytes, found->rxPackets, found->txPackets);
}

QString LocalInterface::getFriendlyNameForInterface(const QString &interfaceName)
{
    // Every tile refresh asks: the one link is looked up, not every link of
    // the machine, and the answer is kept a few seconds (a link's kind does
    // not change while it exists).
    constexpr qint64 KeptMs = 5000;
    struct Kept {
        QString name;
        qint64 at = 0;
    };
    static QMutex keptMutex;
    // Holds plain names too, so an interface without a description is not looked up at every call.
    // The mutex is released during the lookup; two threads may both ask, and the later insert
    // stays.
    static QHash<QString, Kept> kept;
    const qint64 now = qint64(MonotonicClock::nowNanoseconds() / 1'000'000);
    {
        QMutexLocker locker(&keptMutex);
        const auto it = kept.constFind(interfaceName);
        if (it != kept.constEnd() && now - it->at < KeptMs)
            return it->name;
    }
    QString friendly = interfaceName;
    const std::optional<RtnetlinkQuery::Link> link = RtnetlinkQuery::link(interfaceName);
    if (const auto described = link ? NetworkInfo::systemInterfaceFor(*link) : std::nullopt)
        friendly = described->displayName + QStringLiteral(" (") + interfaceName + QStringLiteral(")");
    QMutexLocker locker(&keptMutex);
    // Bounds the cache when many names come and go: the check precedes the insert, so it holds at
    // most 257 entries before it starts over.
    if (kept.size() > 256)
        kept.clear();
    kept.insert(interfaceName, {friendly, now});
    return friendly;
}

QList<NetworkInterface> LocalInterface::enumerateNetworkInterfaces()
{
    const QList<NetworkInfo::SystemInterface> interfaces = NetworkInfo::systemInterfaces();

    // Service order: interfaces carrying default routes first, by their lowest
    // route metric (IPv4 before IPv6), then the others in index order.
    QHash<int, QPair<int, quint32>> rank; // index → (family rank, metric)
    const int families[] = {AF_INET, AF_INET6};
    for (int familyRank = 0; familyRank < 2; ++familyRank) {
        for (const RtnetlinkQuery::Route &route : RtnetlinkQuery::defaultRoutes(families[familyRank])) {
            if (route.index <= 0 || route.type != 1 /* RTN_UNICAST */)
                continue;
            // Pairs compare by family first, then metric: an IPv4 route with metric 600, (0, 600),
            // ranks before an IPv6 route with metric 100, (1, 100). The smallest pair of each
            // interface is kept.
            const QPair<int, quint32> candidate {familyRank, route.metric};
            auto it = rank.find(route.index);
            if (it == rank.end() || candidate < it.value())
                rank.insert(route.index, candidate);
        }
    }
    QList<NetworkInfo::SystemInterface> ordered = interfaces;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const NetworkInfo::SystemInterface &a, const NetworkInfo::SystemInterface &b) {
                         const bool ar = rank.contains(a.index);
                         const bool br = rank.contains(b.index);
                         // An interface with a default route precedes one without; equal ranks,
                         // and interfaces without a rank, fall back to the index. With 2 unranked,
                         // 3 at (0, 100) and 5 at (0, 50), the order is 5, 3, 2.
                         if (ar != br)
                             return ar;
                         if (ar && rank.value(a.index) != rank.value(b.index))
                             return rank.value(a.index) < rank.value(b.index);
                         return a.index < b.index;
                     });

    QHash<int, QStringList> v4;
    QHash<int, QStringList> v6;
    // One request for both families, grouped by index, replaces a request per interface.
    for (const RtnetlinkQuery::Address &address : RtnetlinkQuery::addresses(AF_UNSPEC)) {
        if (address.family == AF_INET)
            v4[address.index].append(address.address);
        else if (address.family == AF_INET6)
            v6[address.index].append(address.address);
    }

    QList<NetworkInterface> services;
    for (const NetworkInfo::SystemInterface &interface : ordered) {
        const QStringList addresses = v4.value(interface.index) + v6.value(interface.index);
        services.append(NetworkInterface(QString::number(interface.index), interface.displayName, interface.bsdName,
                                         addresses.join(QStringLiteral(", ")), interface.type, interface.active));
    }
    return services;
}

// The automatic row comes first and carries no type or active state; the others follow in the
// order of enumerateNetworkInterfaces().
CAInterfaceList LocalInterface::getLocalInterfaces(const QVariantMap &configurationTarget, QObject *viewController)
{
    Q_UNUSED(configurationTarget);
    CAInterfaceList rows;
    const QVariantMap automatic {
        {LOCAL_GETINTERFACES_INTERFACEFULLNAME(), QStringLiteral("Primary")},
        {LOCAL_GETINTERFACES_INTERFACEBSDNAME(), QStringLiteral("Automatic")},
        {LOCAL_GETINTERFACES_INTERFACEADDRESS(), QStringLiteral("Automatically choose the primary, preferred interface")},
    };
    if (CAInterfaceRef row = CAInterface::initWithInterfaceAttributes(automatic, CAInterface::AutomaticRow))
        rows.append(row);

    for (const NetworkInterface &service : enumerateNetworkInterfaces()) {
        const QString address = service.address.value_or(QString());
        // A name that already has a row only adds its address there, so the first service decides
        // the full name, type and active state.
        if (CAInterfaceRef existing = CAInterface::locateExistingInterfaceName(rows, service.bsdName)) {
            if (!address.isEmpty())
                existing->setIfPhysAddress(existing->ifPhysAddress() + QStringLiteral(", ") + address);
            continue;
        }
        const QVariantMap attributes {
            {LOCAL_GETINTERFACES_INTERFACEFULLNAME(), service.fullName},
            {LOCAL_GETINTERFACES_INTERFACEBSDNAME(), service.bsdName},
            {LOCAL_GETINTERFACES_INTERFACEADDRESS(), address},
            {LOCAL_GETINTERFACES_INTERFACETYPE(), service.type.value_or(QString())},
            {LOCAL_GETINTERFACES_INTERFACEACTIVE(), service.active},
        };
        if (CAInterfaceRef row = CAInterface::initWithInterfaceAttributes(attributes, CAInterface::LocalInterfaceRow)) {
            row->setViewController(viewController);
            rows.append(row);
        }
    }
    return rows;
}

// Reads each link afresh rather than from the shared snapshot, and takes the time right after, so
// the interval fits the counters. A row whose read fails keeps its old values and time.
void LocalInterface::refreshInterfaceXferSpeeds(const CAInterfaceList &interfaces)
{
    for (const CAInterfaceRef &row : interfaces) {
        if (!row || row->interfaceType() == CAInterface::AutomaticRow)
            continue;
        const QString name = row->ifDescr();
        if (name.isEmpty())
            continue;
        const std::optional<NetworkData> counters = getNetworkData(name);
        if (!counters)
            continue;
        refreshInterfaceRow(*row, *counters, MonotonicClock::nowNanoseconds());
    }
}

// Rates come from the difference to the row's previous reading: 1,000 bytes, then 5,000 two
// seconds later, gives 2,000 bytes per second and adds 4,000 to the total. The time must not run
// backwards, since elapsed is unsigned.
void LocalInterface::refreshInterfaceRow(CAInterface &row, const NetworkData &counters, quint64 now)
{
    const quint64 previousTime = row.previousAbsTime().value_or(0);
    const quint64 elapsed = previousTime ? now - previousTime : 0;

    // Whole seconds are compared, so 5.9 s still counts and 6 s is a gap. A gap clears the
    // baselines and leaves rates and graph untouched; the next refresh stores new baselines with
    // rate 0, and the one after that measures again.
    if (previousTime && elapsed / 1000000000ull > GapSeconds) {
        row.setPreviousInOctets(quint64(0));
        row.setPreviousOutOctets(quint64(0));
        row.setPreviousAbsTime(now);
        return;
    }

    const quint64 previousIn = row.previousInOctets().value_or(0);
    const quint64 previousOut = row.previousOutOctets().value_or(0);
    const double seconds = double(elapsed) / 1e9;
    double inRate = 0;
    double outRate = 0;
    // A previous value of 0 means no baseline; without this test the first refresh would count
    // everything since the link came up as one step. A counter that went backwards gives rate 0,
    // leaves the total alone and becomes the new baseline. The elapsed test prevents a division by
    // zero.
    const bool inMeasured = previousIn != 0 && counters.inBytes >= previousIn && elapsed > 0;
    const bool outMeasured = previousOut != 0 && counters.outBytes >= previousOut && elapsed > 0;
    if (inMeasured)
        inRate = double(counters.inBytes - previousIn) / seconds;
    if (outMeasured)
        outRate = double(counters.outBytes - previousOut) / seconds;
    row.setInBytesSec(inRate);
    row.setOutBytesSec(outRate);
    if (inMeasured)
        row.setTotalBytesIn(row.totalBytesIn().value_or(0) + (counters.inBytes - previousIn));
    if (outMeasured)
        row.setTotalBytesOut(row.totalBytesOut().value_or(0) + (counters.outBytes - previousOut));
    row.setIfInOctets(counters.inBytes);
    row.setIfOutOctets(counters.outBytes);

    if (const std::shared_ptr<MiniGraphSeries> graph = row.miniGraph()) {
        // The series receive the raw counters, not the rates, along with the interval, which is 0
        // on a row's first refresh.
        graph->inDataArray().add(qint64(counters.inBytes), true, &elapsed, &now, 1.0);
        graph->outDataArray().add(qint64(counters.outBytes), true, &elapsed, &now, 1.0);
    }

    // Zero is reserved for a missing baseline, so a counter reading 0 leaves the earlier value in
    // place while the time still advances.
    if (counters.inBytes != 0)
        row.setPreviousInOctets(counters.inBytes);
    if (counters.outBytes != 0)
        row.setPreviousOutOctets(counters.outBytes);
    row.setPreviousAbsTime(now);
}
