/*
 * Keeps values in a map per target, and one mutex guards both reads and writes of it.
 */
#pragma once

#include "KTMetadataController.h"
#include "TargetKeys.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

// A metadata store in memory, keyed by "TargetUuid"; remembers how it was last written.
class MemoryMetadataStore : public KTMetadataController
{
public:
    QVariant get(const QString &key, const ConfigurationTargetRef &target) override
    {
        QMutexLocker locker(&mutex);
        // An unknown target or key gives an invalid QVariant and adds no entry.
        return entries.value(uuid(target)).value(key);
    }
    void set(const QString &key, const QVariant &value, const ConfigurationTargetRef &target, bool immediate) override
    {
        QMutexLocker locker(&mutex);
        entries[uuid(target)].insert(key, value);
        lastImmediate = immediate;
        ++writes;
    }
    int writes = 0;
    bool lastImmediate = false;

private:
    static QString uuid(const ConfigurationTargetRef &target)
    {
        // Null targets share the entry under the empty string, so they see each other's values.
        return target ? target->stringValue(TargetKeys::TargetUuid) : QString();
    }
    QMutex mutex;
    QMap<QString, QVariantMap> entries;
};
