#pragma once

#include "MiniGraphSeries.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class CAInterface;
using CAInterfaceRef = std::shared_ptr<CAInterface>;
using CAInterfaceList = QList<CAInterfaceRef>;

// One row of an interface chooser: an SNMP interface, a local interface or the
// automatic entry that follows the primary interface. Every member is read and
// written whole under the row's own lock; numeric members are absent until set.
class CAInterface : public std::enable_shared_from_this<CAInterface>
{
public:
    // CAInterfaceType
    enum Type : qint64 { SnmpInterface = 0, LocalInterfaceRow = 1, AutomaticRow = 2 };

    // A new row of the given kind from an attribute dictionary. SNMP rows copy
    // the "IF-MIB::…" entries that are present; local rows read the local row
    // keys. The row's mini graph is created afterwards on the main queue.
    static CAInterfaceRef initWithInterfaceAttributes(const QVariantMap &attributes, qint64 type);
    // The first row whose ifDescr equals name exactly, or none.
    static CAInterfaceRef locateExistingInterfaceName(const CAInterfaceList &rows, const QString &name);

    qint64 interfaceType() const;

    std::optional<qint64> interfaceCount() const;
    QString ifIndex() const;       // the value text of "IF-MIB::ifIndex"
    qint64 ifIndexValue() const;   // its integer value (0 when absent)
    QString ifDescr() const;
    QString ifFullName() const;
    QVariant ifType() const;
    QVariant ifMtu() const;
    QVariant ifSpeed() const;
    // "IF-MIB::ifHighSpeed" (Mbit/s), read only when ifSpeed saturates.
    QVariant ifHighSpeed() const;
    void setIfHighSpeed(const QVariant &value);
    QString ifPhysAddress() const;
    void setIfPhysAddress(const QString &value);
    QVariant ifAdminStatus() const;
    QVariant ifOperStatus() const;
    QVariant ifLastChange() const;

    QString ipAddress() const;
    void setIpAddress(const QString &value);
    QObject *viewController() const;
    void setViewController(QObject *controller);

    std::optional<quint64> previousAbsTime() const;
    void setPreviousAbsTime(std::optional<quint64> value);
    std::optional<quint64> previousInOctets() const;
    void setPreviousInOctets(std::optional<quint64> value);
    std::optional<quint64> previousOutOctets() const;
    void setPreviousOutOctets(std::optional<quint64> value);
    std::optional<quint64> totalBytesIn() const;
    void setTotalBytesIn(std::optional<quint64> value);
    std::optional<quint64> totalBytesOut() const;
    void setTotalBytesOut(std::optional<quint64> value);
    std::optional<quint64> ifInOctets() const;
    void setIfInOctets(std::optional<quint64> value);
    std::optional<quint64> ifOutOctets() const;
    void setIfOutOctets(std::optional<quint64> value);
    std::optional<double> inBytesSec() const;
    void setInBytesSec(std::optional<double> value);
    std::optional<double> outBytesSec() const;
    void setOutBytesSec(std::optional<double> value);
    QString hcCounters() const;
    void setHcCounters(const QString &value);
    std::optional<qint64> snmpVersion() const;
    void setSnmpVersion(std::optional<qint64> value);

    // Ranking and selection, written by the chooser pages.
    std::optional<double> interfaceScore() const;
    void setInterfaceScore(std::optional<double> value);
    std::optional<QString> internetFacingIpAddress() const;
    void setInternetFacingIpAddress(const std::optional<QString> &value);
    bool isSelected() const;
    void setIsSelected(bool selected);

    // Absent until the main queue has created it.
    std::shared_ptr<MiniGraphSeries> miniGraph() const;
    void setMiniGraph(std::shared_ptr<MiniGraphSeries> graph);

    // Use initWithInterfaceAttributes(); public only for make_shared.
    explicit CAInterface(qint64 type);

private:
    template <typename T> T read(const T &member) const
    {
        QMutexLocker locker(&mutex);
        return member;
    }
    template <typename T> void write(T &member, const T &value)
    {
        QMutexLocker locker(&mutex);
        member = value;
    }

    mutable QMutex mutex;
    qint64 interfaceType_ = SnmpInterface;
    std::optional<qint64> interfaceCount_;
    QString ifIndex_;
    QString ifDescr_;
    QString ifFullName_;
    QVariant ifType_;
    QVariant ifMtu_;
    QVariant ifSpeed_;
    QVariant ifHighSpeed_;
    QString ifPhysAddress_;
    QVariant ifAdminStatus_;
    QVariant ifOperStatus_;
    QVariant ifLastChange_;
    QString ipAddress_;
    QPointer<QObject> viewController_;
    std::optional<quint64> previousAbsTime_;
    std::optional<quint64> previousInOctets_;
    std::optional<quint64> previousOutOctets_;
    std::optional<quint64> totalBytesIn_;
    std::optional<quint64> totalBytesOut_;
    std::optional<quint64> ifInOctets_;
    std::optional<quint64> ifOutOctets_;
    std::optional<double> inBytesSec_;
    std::optional<double> outBytesSec_;
    QString hcCounters_;
    std::optional<qint64> snmpVersion_;
    std::optional<double> interfaceScore_;
    std::optional<QString> internetFacingIpAddress_;
    bool isSelected_ = false;
    std::shared_ptr<MiniGraphSeries> miniGraph_;
};
