#pragma once

#include <QStringList>

// The symbol images compiled into the program (":/symbols/<name>.svg"),
// made known to the model's symbol catalogue by name.
class ShippedSymbols
{
public:
    ShippedSymbols() = delete;

    static QStringList names();
    // Registers every shipped name with SymbolCatalog; safe to call again.
    static void registerAll();
};
