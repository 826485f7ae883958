/*
 * Keeps target metadata in maps guarded by one mutex, so that tests can run without a lasting
 * store. Writes also update counters that a test can read and a revision number for the target
 * concerned.
 */
#pragma once

#include "KTMetadataController.h"
#include "TargetKeys.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

// A metadata store in memory, keyed by "TargetUuid".
class MemoryMetadata : public KTMetadataController
{
public:
    QVariant get(const QString &key, const ConfigurationTargetRef &target) override
    {
        QMutexLocker locker(&mutex);
        // An unknown target or key gives an invalid QVariant, and looking it up adds no entry.
        return entries.value(uuid(target)).value(key);
    }
    void set(const QString &key, const QVariant &value, const ConfigurationTargetRef &target, bool immediate) override
    {
        QMutexLocker locker(&mutex);
        entries[uuid(target)].insert(key, value);
        lastImmediate = immediate;
        ++writes;
        ++revisions[uuid(target)];
    }
    quint64 setValues(const QHash<QString, QVariant> &values, const ConfigurationTargetRef &target) override
    {
        QMutexLocker locker(&mutex);
        QVariantMap &entry = entries[uuid(target)];
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            entry.insert(it.key(), it.value());
        lastImmediate = false;
        writes += int(values.size());
        ++changes;
        // Equals what revision() returns next: 1 for a target never written, 2 after its first
        // change. A batch raises it by one however many values it holds.
        return 1 + ++revisions[uuid(target)];
    }
    quint64 revision(const ConfigurationTargetRef &target) override
    {
        QMutexLocker locker(&mutex);
        return 1 + revisions.value(uuid(target));
    }
    int writes = 0;  // values written
    int changes = 0; // setValues() calls: several values in one change
    bool lastImmediate = true;

private:
    static QString uuid(const ConfigurationTargetRef &target)
    {
        // Null targets all share the entry under the null string.
        return target ? target->stringValue(TargetKeys::TargetUuid) : QString();
    }
    QMutex mutex;
    QMap<QString, QVariantMap> entries;
    QMap<QString, quint64> revisions;
};
