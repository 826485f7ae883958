#pragma once

#include <QStringList>

// Registers every target kind and every service maker that the libraries of
// this build provide. Called once at start, before monitoring starts.
class TargetKinds
{
public:
    TargetKinds() = delete;

    static void registerAll();
    // The tile maker and what tiles read of the kinds (part of registerAll).
    static void registerTileServices();
    // The "TargetType" names whose kind is registered now.
    static QStringList registeredKinds();
};
