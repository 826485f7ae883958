#pragma once

#include "ConfigurationTarget.h"
#include "SnmpSysInfo.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// One SNMP candidate: an address with the credentials to probe it, and the
// probe's outcome. Made for every address of a subnet sweep and for SNMP
// devices taken from stored target configurations.
class SnmpDiscoverableDevice
{
public:
    // Community "public", SNMP version 1.
    explicit SnmpDiscoverableDevice(const QString &ipAddress);
    static std::shared_ptr<SnmpDiscoverableDevice> create(const QString &ipAddress);
    static std::shared_ptr<SnmpDiscoverableDevice> createWithConfigurationTarget(const ConfigurationTarget &configuration);

    // One blocking system-group probe (2.0 s per try, with the session
    // layer's retries); true for a good answer.
    bool scan();
    // Looks the address up in the system's name resolution (blocking) and
    // keeps the name when there is one.
    void resolveHostname();

    QString ipAddress() const;
    void setIpAddress(const QString &address);
    std::optional<QString> hostname() const;
    void setHostname(const std::optional<QString> &name);
    QString community() const;
    void setCommunity(const QString &community);
    QString textDescription() const;
    void setTextDescription(const QString &description);
    qint64 snmpVersion() const;
    void setSnmpVersion(qint64 version);
    std::shared_ptr<SnmpSysInfo> snmpSysInfo() const;
    bool scanResult() const;

    static constexpr float ProbeTimeout = 2.0f;

private:
    mutable std::mutex mutex;
    QString ipAddress_;
    std::optional<QString> hostname_;
    QString community_ = QStringLiteral("public");
    QString textDescription_;
    qint64 snmpVersion_ = 0;
    std::shared_ptr<SnmpSysInfo> sysInfo;
    bool scanResult_ = false;
};
