#pragma once

#include "ConfigurationTarget.h"

#include <functional>

class QWidget;

// How the rest of the program opens the configuration assistant (the
// assistant library installs the opener when the application starts).
struct ConfigurationAssistantRequest {
    // The dictionary handed in: new ("TargetType" "unknown", "unknown-bandwidth"
    // or "connectionquality"; none means "unknown") or a copy of a stored target.
    ConfigurationTargetRef target;
    bool isNew = true;
    bool editSnmpInterfaceMode = false;
    bool editLocalInterfaceMode = false;
    // Shown as a sheet over this window; none: a free-standing window.
    QWidget *sheetParent = nullptr;
    // Called once the assistant has ended and cleaned up: finished with the
    // dictionary read back, or cancelled (result then null). Without a
    // completion a finished target is stored: it replaces the stored target
    // with its "TargetUuid" or is added, and the application reloads.
    std::function<void(bool finished, const ConfigurationTargetRef &result)> completion;
};

class ConfigurationAssistantOpener
{
public:
    ConfigurationAssistantOpener() = delete;

    using Opener = std::function<void(const ConfigurationAssistantRequest &)>;

    static void setOpener(Opener opener);
    static bool isAvailable();
    // False (and nothing happens) when no assistant is installed.
    static bool open(const ConfigurationAssistantRequest &request);
    // The "add target" actions of the main window and the tray: a new target
    // in a free-standing window, stored when finished.
    static bool addTarget();
};
