#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <memory>

// One target configuration: the mutable dictionary of string keys that the
// application's list, the monitored target and the windows share. Handles are
// shared (ConfigurationTargetRef), so an edit made through one holder is seen
// by all and reaches the store at the next write of the list.
class ConfigurationTarget
{
public:
    explicit ConfigurationTarget(const QVariantMap &values = {});
    static std::shared_ptr<ConfigurationTarget> create(const QVariantMap &values = {});

    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value); // an invalid QVariant removes the key
    void remove(const QString &key);
    bool contains(const QString &key) const;

    QString stringValue(const QString &key) const;
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;

    // Whether a stored value is a number (booleans included); record flags
    // count only when stored as numbers.
    static bool holdsNumber(const QVariant &value);
    // A number whose value is not zero; anything else (texts, absent) is false.
    static bool numberFlag(const QVariant &value);

    QVariantMap toMap() const;
    void replace(const QVariantMap &values);
    // A new, independent record with the same values.
    std::shared_ptr<ConfigurationTarget> copy() const;
    // Counts the edits: typed copies of values (the poll's) compare it to
    // know they are current without a lookup.
    quint64 revision() const { return revision_.load(std::memory_order_acquire); }

private:
    mutable QMutex mutex;
    QVariantMap values;
    std::atomic<quint64> revision_{1};
};

using ConfigurationTargetRef = std::shared_ptr<ConfigurationTarget>;
using ConfigurationTargetList = QList<ConfigurationTargetRef>;
