#pragma once

#include <QString>
#include <QStringList>

// The names of the symbol glyphs this installation can draw. The views
// register the names of the symbol images they ship; model code asks whether
// a name is known before it refers to a glyph. Safe from any thread.
class SymbolCatalog
{
public:
    SymbolCatalog() = delete;

    static void registerSymbol(const QString &name);
    static void registerSymbols(const QStringList &names);
    static void unregisterSymbol(const QString &name);
    static void clear();
    static bool isKnown(const QString &name);
    static QStringList knownSymbols(); // sorted
};
