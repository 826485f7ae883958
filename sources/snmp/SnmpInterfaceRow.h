#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// What the SNMP interface list and its rate refresh need of an interface
// chooser row: the configuration assistant's row type plugs in through
// setFactory(), so this layer does not depend on the assistant. Without a
// factory, rows are SnmpPlainInterfaceRow records.
class SnmpInterfaceRow
{
public:
    // Makes a row of the SNMP kind from the attribute dictionary (stripped
    // IF-MIB names to value texts).
    using Factory = std::function<std::shared_ptr<SnmpInterfaceRow>(const QVariantMap &attributes)>;

    virtual ~SnmpInterfaceRow();

    static void setFactory(Factory factory);
    static std::shared_ptr<SnmpInterfaceRow> create(const QVariantMap &attributes);

    // The value text of "IF-MIB::ifIndex".
    virtual QString ifIndex() const = 0;
    virtual void setViewController(QObject *owner) = 0;
    virtual void setIpAddress(const QString &address) = 0;

    virtual std::optional<quint64> previousAbsTime() const = 0;
    virtual void setPreviousAbsTime(std::optional<quint64> nanoseconds) = 0;
    virtual std::optional<quint64> previousInOctets() const = 0;
    virtual void setPreviousInOctets(std::optional<quint64> value) = 0;
    virtual std::optional<quint64> previousOutOctets() const = 0;
    virtual void setPreviousOutOctets(std::optional<quint64> value) = 0;
    virtual std::optional<quint64> totalBytesIn() const = 0;
    virtual void setTotalBytesIn(std::optional<quint64> value) = 0;
    virtual std::optional<quint64> totalBytesOut() const = 0;
    virtual void setTotalBytesOut(std::optional<quint64> value) = 0;
    virtual void setInBytesSec(double bytesPerSecond) = 0;
    virtual void setOutBytesSec(double bytesPerSecond) = 0;
    virtual void setHcCounters(const QString &yesOrNo) = 0;
    virtual void setSnmpVersion(quint64 version) = 0;
    // Feeds the row's mini graph (cumulative counters, scale factor 1.0);
    // does nothing while the row has no mini graph.
    virtual void addMiniGraphSamples(qint64 inOctets, qint64 outOctets, quint64 timeDelta,
                                     quint64 absoluteTime) = 0;
};
