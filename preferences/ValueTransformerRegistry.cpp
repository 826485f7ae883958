/*
 * Keeps named converter functions in one hash guarded by one mutex. The lock covers access to the
 * hash but not the run of a converter, which transform calls on a copy.
 */
#include "ValueTransformerRegistry.h"

#include <QMutexLocker>
#include <algorithm>

namespace {
struct Table {
    QMutex mutex;
    QHash<QString, ValueTransformerRegistry::Transformer> entries;
};

Table &table()
{
    // Built on first use, so registering during static initialisation works too.
    static Table t;
    return t;
}
} // namespace

void ValueTransformerRegistry::registerTransformer(const QString &name, Transformer transformer)
{
    QMutexLocker locker(&table().mutex);
    table().entries.insert(name, std::move(transformer));
}

bool ValueTransformerRegistry::isRegistered(const QString &name)
{
    QMutexLocker locker(&table().mutex);
    return table().entries.contains(name);
}

ValueTransformerRegistry::Transformer ValueTransformerRegistry::transformer(const QString &name)
{
    QMutexLocker locker(&table().mutex);
    return table().entries.value(name);
}

QVariant ValueTransformerRegistry::transform(const QString &name, const QVariant &value)
{
    // The lock is already released when the function runs, so a converter may call the registry
    // itself; QMutex is not recursive and would deadlock otherwise.
    const Transformer function = transformer(name);
    return function ? function(value) : QVariant();
}

QStringList ValueTransformerRegistry::registeredNames()
{
    QMutexLocker locker(&table().mutex);
    QStringList names = table().entries.keys();
    // QHash has no defined key order.
    std::sort(names.begin(), names.end());
    return names;
}

void ValueTransformerRegistry::clearForTesting()
{
    QMutexLocker locker(&table().mutex);
    table().entries.clear();
}
