#pragma once

#include "Snmp.h"
#include "SnmpInterfaceRow.h"

#include <QList>
#include <QVariant>
#include <memory>
#include <optional>

// The device-information poller: reads an agent's system group and, for a
// chosen interface, its description and octet counters; lists an agent's
// interfaces for the interface choosers and refreshes their live rates.
class SnmpSysInfo : public Snmp
{
public:
    using Rows = QList<std::shared_ptr<SnmpInterfaceRow>>;
    static constexpr int MaximumRefreshedRows = 50;

    SnmpSysInfo();

    // One GET; true when it succeeded.
    bool query();
    // query() that also reads the chosen interface's administrative and
    // operational status into adminStatus() and operStatus(). A good answer
    // for an interface that is down ends in the counter poller's error
    // "Interface down" instead of "Good response received", so a target's
    // probe never reports a down interface as healthy.
    bool queryWithInterfaceStatus();
    // Sets the given fields (the security level and privacy fields keep
    // their values; the time-out is taken as given) and runs query().
    bool queryWithHostname(const QString &host, const QString &community, qint32 interfaceIndex,
                           quint64 version, quint64 v3AuthProtocol, const QString &v3SecurityName,
                           const QString &v3AuthKey, float timeout);

    Rows getInterfacesListWithConfigurationTarget(const ConfigurationTarget &configuration, QObject *viewController);
    void refreshInterfacesXferSpeeds(const Rows &rows);

    static bool isRfc1918(const QString &address);
    QVariant getDeviceScaleFactor(const ConfigurationTarget &configuration) const;
    bool isInterfaceDown() const;

    std::optional<QString> sysDesc() const;
    void setSysDesc(const std::optional<QString> &value);
    std::optional<QString> sysContact() const;
    void setSysContact(const std::optional<QString> &value);
    std::optional<QString> sysName() const;
    void setSysName(const std::optional<QString> &value);
    std::optional<QString> sysLocation() const;
    void setSysLocation(const std::optional<QString> &value);
    std::optional<QString> interfaceName() const;
    void setInterfaceName(const std::optional<QString> &value);
    qint32 interfaceIndex() const;
    void setInterfaceIndex(qint32 index);
    bool isUpdating() const;
    void setIsUpdating(bool updating);
    quint64 interfaceCount() const;
    void setInterfaceCount(quint64 count);
    QString operStatus() const;
    void setOperStatus(const QString &value);
    QString adminStatus() const;
    void setAdminStatus(const QString &value);

private:
    bool runQuery(bool withInterfaceStatus);

    mutable std::mutex fieldsMutex;
    std::optional<QString> sysDesc_;
    std::optional<QString> sysContact_;
    std::optional<QString> sysName_;
    std::optional<QString> sysLocation_;
    std::optional<QString> interfaceName_;
    qint32 interfaceIndex_ = 0;
    bool isUpdating_ = false;
    quint64 interfaceCount_ = 0;
    QString operStatus_;
    QString adminStatus_;
};
