/*
 * Declares a row that records what its setters receive and computes nothing from it. The override
 * methods serve code that knows only SnmpInterfaceRow, while the remaining getters read back the
 * recorded values through this type.
 */
#pragma once

#include "SnmpInterfaceRow.h"

#include <QPointer>
#include <mutex>

// An interface row that only keeps its values: the attributes it was made
// from, the address, rates, totals and the mini-graph samples it was given.
class SnmpPlainInterfaceRow : public SnmpInterfaceRow
{
public:
    explicit SnmpPlainInterfaceRow(const QVariantMap &attributes);

    QVariantMap attributes() const;
    QString ipAddress() const;
    QObject *viewController() const;
    std::optional<double> inBytesSec() const;
    std::optional<double> outBytesSec() const;
    QString hcCounters() const;
    std::optional<quint64> snmpVersion() const;
    // The samples given to the mini graph, in order: {in, out}.
    QList<QPair<qint64, qint64>> miniGraphSamples() const;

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
    // The text is stored as given; nothing checks that it is a yes or a no.
    void setHcCounters(const QString &yesOrNo) override;
    void setSnmpVersion(quint64 version) override;
    // Only the octet pair is kept, so miniGraphSamples() cannot tell when a sample was taken.
    void addMiniGraphSamples(qint64 inOctets, qint64 outOctets, quint64 timeDelta, quint64 absoluteTime) override;

private:
    // Guards all the fields below; mutable so that the const getters can lock it. It also makes a
    // row impossible to copy.
    mutable std::mutex mutex;
    // Filled by the constructor and changed by no method afterwards.
    QVariantMap attributes_;
    QString ipAddress_;
    // Does not own the object and turns null by itself when that object is destroyed.
    QPointer<QObject> viewController_;
    // Empty means no earlier reading, which differs from a reading of 0; the same holds for the
    // counts and totals below.
    std::optional<quint64> previousAbsTime_;
    std::optional<quint64> previousInOctets_;
    std::optional<quint64> previousOutOctets_;
    std::optional<quint64> totalBytesIn_;
    std::optional<quint64> totalBytesOut_;
    std::optional<double> inBytesSec_;
    std::optional<double> outBytesSec_;
    QString hcCounters_;
    std::optional<quint64> snmpVersion_;
    // Grows by one {in, out} pair with each addMiniGraphSamples() call.
    QList<QPair<qint64, qint64>> samples;
};
