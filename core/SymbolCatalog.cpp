/*
 * Keeps one process-wide set of symbol names behind a read-write lock: changes take the write
 * side, lookups the read side. Empty names are not stored and are never known.
 */
#include "SymbolCatalog.h"

#include <QReadWriteLock>
#include <QSet>

#include <algorithm>

namespace {
QReadWriteLock catalogLock;
// The set is built on the first call; callers take catalogLock before they touch the returned
// reference.
QSet<QString> &catalog()
{
    static QSet<QString> names;
    return names;
}
} // namespace

void SymbolCatalog::registerSymbol(const QString &name)
{
    if (name.isEmpty())
        return;
    QWriteLocker locker(&catalogLock);
    catalog().insert(name);
}

void SymbolCatalog::registerSymbols(const QStringList &names)
{
    // One lock covers the whole batch, so a reader sees none or all of its names.
    QWriteLocker locker(&catalogLock);
    for (const QString &name : names)
        if (!name.isEmpty())
            catalog().insert(name);
}

void SymbolCatalog::unregisterSymbol(const QString &name)
{
    QWriteLocker locker(&catalogLock);
    catalog().remove(name);
}

void SymbolCatalog::clear()
{
    QWriteLocker locker(&catalogLock);
    catalog().clear();
}

bool SymbolCatalog::isKnown(const QString &name)
{
    if (name.isEmpty())
        return false;
    QReadLocker locker(&catalogLock);
    return catalog().contains(name);
}

QStringList SymbolCatalog::knownSymbols()
{
    QReadLocker locker(&catalogLock);
    QStringList names(catalog().begin(), catalog().end());
    // Hash order is arbitrary, so the copy is sorted.
    std::sort(names.begin(), names.end());
    return names;
}
