/*
 * Keeps one target's settings in a map guarded by a mutex, with a counter that goes up on each
 * write. Reads hand out copies, so callers never hold a reference into the map. The typed readers
 * go through value(), so a missing key gives an empty string, false or 0.
 */
#include "ConfigurationTarget.h"

#include <QMutexLocker>

ConfigurationTarget::ConfigurationTarget(const QVariantMap &initial) : values(initial) {}

std::shared_ptr<ConfigurationTarget> ConfigurationTarget::create(const QVariantMap &initial)
{
    return std::make_shared<ConfigurationTarget>(initial);
}

QVariant ConfigurationTarget::value(const QString &key) const
{
    QMutexLocker locker(&mutex);
    return values.value(key);
}

void ConfigurationTarget::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&mutex);
    if (!value.isValid())
        values.remove(key);
    else
        values.insert(key, value);
    // Raised under the lock and after the change, so a thread that sees the new number and then
    // reads gets at least this change. It rises even when the value was the same.
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

void ConfigurationTarget::remove(const QString &key)
{
    QMutexLocker locker(&mutex);
    values.remove(key);
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

bool ConfigurationTarget::contains(const QString &key) const
{
    QMutexLocker locker(&mutex);
    return values.contains(key);
}

QString ConfigurationTarget::stringValue(const QString &key) const { return value(key).toString(); }
bool ConfigurationTarget::boolValue(const QString &key) const { return value(key).toBool(); }
qint64 ConfigurationTarget::integerValue(const QString &key) const { return value(key).toLongLong(); }
double ConfigurationTarget::doubleValue(const QString &key) const { return value(key).toDouble(); }

QVariantMap ConfigurationTarget::toMap() const
{
    QMutexLocker locker(&mutex);
    return values;
}

void ConfigurationTarget::replace(const QVariantMap &newValues)
{
    QMutexLocker locker(&mutex);
    values = newValues;
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<ConfigurationTarget> ConfigurationTarget::copy() const { return create(toMap()); }

bool ConfigurationTarget::holdsNumber(const QVariant &value)
{
    // Judges the stored type, not convertibility: the text "12" is no number here, while a bool
    // is.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Stricter than boolValue(): the text "true" gives false here but true there, and the integer 2
// gives true in both.
bool ConfigurationTarget::numberFlag(const QVariant &value) { return holdsNumber(value) && value.toBool(); }
