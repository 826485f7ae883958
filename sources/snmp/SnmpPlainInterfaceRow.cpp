/*
 * Stores the values of one interface row and hands them back as copies, with one mutex around
 * every access after construction. The mutex is not recursive, so no method here calls another one
 * while it holds the lock. Each call locks for itself: two calls in a row are not one atomic step.
 */
#include "SnmpPlainInterfaceRow.h"

// Takes no lock: no other thread can know the object yet.
SnmpPlainInterfaceRow::SnmpPlainInterfaceRow(const QVariantMap &attributes) : attributes_(attributes) {}

QVariantMap SnmpPlainInterfaceRow::attributes() const
{
    std::lock_guard guard(mutex);
    return attributes_;
}

// Looked up in the attributes at each call; a row made without this key answers with an empty
// string.
QString SnmpPlainInterfaceRow::ifIndex() const
{
    std::lock_guard guard(mutex);
    return attributes_.value(QStringLiteral("IF-MIB::ifIndex")).toString();
}

QString SnmpPlainInterfaceRow::ipAddress() const
{
    std::lock_guard guard(mutex);
    return ipAddress_;
}

void SnmpPlainInterfaceRow::setIpAddress(const QString &address)
{
    std::lock_guard guard(mutex);
    ipAddress_ = address;
}

// Null when no owner was set or when the owner has since been destroyed. The lock does not keep
// the owner alive after the return.
QObject *SnmpPlainInterfaceRow::viewController() const
{
    std::lock_guard guard(mutex);
    return viewController_;
}

void SnmpPlainInterfaceRow::setViewController(QObject *owner)
{
    std::lock_guard guard(mutex);
    viewController_ = owner;
}

// Empty until the first setInBytesSec(); a stored 0.0 is a rate, not a missing one.
std::optional<double> SnmpPlainInterfaceRow::inBytesSec() const
{
    std::lock_guard guard(mutex);
    return inBytesSec_;
}

std::optional<double> SnmpPlainInterfaceRow::outBytesSec() const
{
    std::lock_guard guard(mutex);
    return outBytesSec_;
}

// Takes a plain double, so a rate can be replaced but never turned back into "none".
void SnmpPlainInterfaceRow::setInBytesSec(double value)
{
    std::lock_guard guard(mutex);
    inBytesSec_ = value;
}

void SnmpPlainInterfaceRow::setOutBytesSec(double value)
{
    std::lock_guard guard(mutex);
    outBytesSec_ = value;
}

QString SnmpPlainInterfaceRow::hcCounters() const
{
    std::lock_guard guard(mutex);
    return hcCounters_;
}

void SnmpPlainInterfaceRow::setHcCounters(const QString &value)
{
    std::lock_guard guard(mutex);
    hcCounters_ = value;
}

std::optional<quint64> SnmpPlainInterfaceRow::snmpVersion() const
{
    std::lock_guard guard(mutex);
    return snmpVersion_;
}

void SnmpPlainInterfaceRow::setSnmpVersion(quint64 value)
{
    std::lock_guard guard(mutex);
    snmpVersion_ = value;
}

// The returned list is a snapshot: samples added later do not appear in it.
QList<QPair<qint64, qint64>> SnmpPlainInterfaceRow::miniGraphSamples() const
{
    std::lock_guard guard(mutex);
    return samples;
}

// The two unnamed time arguments are dropped. Samples stay in call order, repeats included: (100,
// 50) and then (300, 80) give {100, 50}, {300, 80}.
void SnmpPlainInterfaceRow::addMiniGraphSamples(qint64 inOctets, qint64 outOctets, quint64, quint64)
{
    std::lock_guard guard(mutex);
    samples.append({inOctets, outOctets});
}

std::optional<quint64> SnmpPlainInterfaceRow::previousAbsTime() const
{
    std::lock_guard guard(mutex);
    return previousAbsTime_;
}

// std::nullopt forgets the stored time; the octet counts are separate and keep their values.
void SnmpPlainInterfaceRow::setPreviousAbsTime(std::optional<quint64> value)
{
    std::lock_guard guard(mutex);
    previousAbsTime_ = value;
}

// Time, in and out counts are set by separate calls, so a reader on another thread can meet a new
// time beside an old count.
std::optional<quint64> SnmpPlainInterfaceRow::previousInOctets() const
{
    std::lock_guard guard(mutex);
    return previousInOctets_;
}

void SnmpPlainInterfaceRow::setPreviousInOctets(std::optional<quint64> value)
{
    std::lock_guard guard(mutex);
    previousInOctets_ = value;
}

std::optional<quint64> SnmpPlainInterfaceRow::previousOutOctets() const
{
    std::lock_guard guard(mutex);
    return previousOutOctets_;
}

void SnmpPlainInterfaceRow::setPreviousOutOctets(std::optional<quint64> value)
{
    std::lock_guard guard(mutex);
    previousOutOctets_ = value;
}

std::optional<quint64> SnmpPlainInterfaceRow::totalBytesIn() const
{
    std::lock_guard guard(mutex);
    return totalBytesIn_;
}

// Replaces the total and adds nothing to it; the caller does the summing.
void SnmpPlainInterfaceRow::setTotalBytesIn(std::optional<quint64> value)
{
    std::lock_guard guard(mutex);
    totalBytesIn_ = value;
}

std::optional<quint64> SnmpPlainInterfaceRow::totalBytesOut() const
{
    std::lock_guard guard(mutex);
    return totalBytesOut_;
}

void SnmpPlainInterfaceRow::setTotalBytesOut(std::optional<quint64> value)
{
    std::lock_guard guard(mutex);
    totalBytesOut_ = value;
}
