#pragma once

#include "CAInterface.h"
#include "SnmpInterfaceRow.h"

// The interface row that the SNMP interface list builds for the interface
// choosers: a CAInterface of the SNMP kind (type 0), whose rates, totals
// and mini graph the rate refresh feeds. install() makes it the row type of
// every SNMP interface list.
class SnmpCAInterfaceRow : public SnmpInterfaceRow
{
public:
    explicit SnmpCAInterfaceRow(const QVariantMap &attributes);

    static void install();
    // The chooser row behind an SNMP interface row; null for a row of another type.
    static CAInterfaceRef caInterfaceOf(const std::shared_ptr<SnmpInterfaceRow> &row);
    static CAInterfaceList caInterfacesOf(const QList<std::shared_ptr<SnmpInterfaceRow>> &rows);

    CAInterfaceRef caInterface() const { return row; }

    QString ifIndex() const override;
    void setViewController(QObject *owner) override;
    void setIpAddress(const QString &address) override;
    std::optional<quint64> previousAbsTime() const override;
    void setPreviousAbsTime(std::optional<quint64> nanoseconds) override;
    std::optional<quint64> previousInOctets() const override;
    void setPreviousInOctets(std::optional<quint64> value) override;
    std::optional<quint64> previousOutOctets() const override;
    void setPreviousOutOctets(std::optional<quint64> value) override;
    std::optional<quint64> totalBytesIn() const override;
    void setTotalBytesIn(std::optional<quint64> value) override;
    std::optional<quint64> totalBytesOut() const override;
    void setTotalBytesOut(std::optional<quint64> value) override;
    void setInBytesSec(double bytesPerSecond) override;
    void setOutBytesSec(double bytesPerSecond) override;
    void setHcCounters(const QString &yesOrNo) override;
    void setSnmpVersion(quint64 version) override;
    void addMiniGraphSamples(qint64 inOctets, qint64 outOctets, quint64 timeDelta, quint64 absoluteTime) override;

private:
    const CAInterfaceRef row;
};
