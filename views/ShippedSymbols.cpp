/*
 * Derives symbol names from the SVG resources, sorted by name, and passes them to the catalogue.
 */
#include "ShippedSymbols.h"

#include "SymbolCatalog.h"

#include <QDir>
#include <QFileInfo>

QStringList ShippedSymbols::names()
{
    QStringList result;
    const QFileInfoList files = QDir(QStringLiteral(":/symbols")).entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // completeBaseName cuts only the last suffix, so "a.b.svg" becomes "a.b".
    for (const QFileInfo &file : files)
        result.append(file.completeBaseName());
    return result;
}

void ShippedSymbols::registerAll() { SymbolCatalog::registerSymbols(names()); }
