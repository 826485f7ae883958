/*
 * Probes one address for an SNMP agent and looks up its name, with the inputs and outcomes behind
 * one mutex. Blocking work runs on copies with the mutex released, so other threads can read the
 * fields while a probe waits. A sweep calls scan() first and resolveHostname() after a good
 * result, both on the same worker thread.
 */
#include "SnmpDiscoverableDevice.h"

#include "ConfigurationKeys.h"

#include <netdb.h>
#include <sys/socket.h>

SnmpDiscoverableDevice::SnmpDiscoverableDevice(const QString &ipAddress) : ipAddress_(ipAddress) {}

std::shared_ptr<SnmpDiscoverableDevice> SnmpDiscoverableDevice::create(const QString &ipAddress)
{
    return std::make_shared<SnmpDiscoverableDevice>(ipAddress);
}

std::shared_ptr<SnmpDiscoverableDevice>
SnmpDiscoverableDevice::createWithConfigurationTarget(const ConfigurationTarget &configuration)
{
    // The address may be a host name here, which resolveHostname() accepts too. The stored
    // community and version replace the constructor's defaults, even when the stored text is
    // empty.
    auto device = std::make_shared<SnmpDiscoverableDevice>(configuration.stringValue(Keys::SnmpHostname));
    device->setCommunity(configuration.stringValue(Keys::SnmpCommunity));
    device->setSnmpVersion(configuration.integerValue(Keys::SnmpVersion));
    device->setTextDescription(configuration.stringValue(Keys::TargetDescription));
    return device;
}

bool SnmpDiscoverableDevice::scan()
{
    std::shared_ptr<SnmpSysInfo> probe;
    QString address, community;
    qint64 version = 0;
    {
        std::lock_guard guard(mutex);
        // Made on the first scan and reused by later ones, so a pointer taken from snmpSysInfo()
        // stays the current one.
        if (!sysInfo)
            sysInfo = std::make_shared<SnmpSysInfo>();
        probe = sysInfo;
        address = ipAddress_;
        community = community_;
        version = snmpVersion_;
    }
    // The query can wait for seconds, so it runs outside the lock; a setter called meanwhile takes
    // effect with the next scan.
    const bool good = probe->queryWithHostname(address, community, -1, quint64(version), 2, QString(), QString(),
                                               ProbeTimeout);
    std::lock_guard guard(mutex);
    // Stored before returning, so the sweep's scanResult() right after scan() sees this outcome; a
    // failed rescan turns an earlier true back to false.
    scanResult_ = good;
    return good;
}

void SnmpDiscoverableDevice::resolveHostname()
{
    const QByteArray address = ipAddress().toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type avoids a repeated entry per type for the same address; nothing is
    // sent to the device through it.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.constData(), nullptr, &hints, &found) != 0 || !found)
        return;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes a nameless address fail instead of giving its numeric text, so hostname_
    // then keeps its previous value. The result is saved first so that the list is freed on both
    // paths.
    const int result = getnameinfo(found->ai_addr, found->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    freeaddrinfo(found);
    if (result == 0)
        setHostname(QString::fromUtf8(name));
}

// Getters return copies, so a caller's value survives a later set. Each call locks separately;
// scan() reads the fields under one lock to get a matching set.
#define CORVANE_DEVICE_FIELD(type, getter, setter, field)                                                              \
    type SnmpDiscoverableDevice::getter() const                                                                        \
    {                                                                                                                  \
        std::lock_guard guard(mutex);                                                                                  \
        return field;                                                                                                  \
    }                                                                                                                  \
    void SnmpDiscoverableDevice::setter(const type &value)                                                             \
    {                                                                                                                  \
        std::lock_guard guard(mutex);                                                                                  \
        field = value;                                                                                                 \
    }
CORVANE_DEVICE_FIELD(QString, ipAddress, setIpAddress, ipAddress_)
CORVANE_DEVICE_FIELD(std::optional<QString>, hostname, setHostname, hostname_)
CORVANE_DEVICE_FIELD(QString, community, setCommunity, community_)
CORVANE_DEVICE_FIELD(QString, textDescription, setTextDescription, textDescription_)
#undef CORVANE_DEVICE_FIELD

qint64 SnmpDiscoverableDevice::snmpVersion() const
{
    std::lock_guard guard(mutex);
    return snmpVersion_;
}

// Written out because the macro's setters take a const reference, while this one is declared by
// value.
void SnmpDiscoverableDevice::setSnmpVersion(qint64 version)
{
    std::lock_guard guard(mutex);
    snmpVersion_ = version;
}

// Null until the first scan() starts. The mutex covers the pointer, not the object, which a
// running scan may still be using.
std::shared_ptr<SnmpSysInfo> SnmpDiscoverableDevice::snmpSysInfo() const
{
    std::lock_guard guard(mutex);
    return sysInfo;
}

bool SnmpDiscoverableDevice::scanResult() const
{
    std::lock_guard guard(mutex);
    return scanResult_;
}
