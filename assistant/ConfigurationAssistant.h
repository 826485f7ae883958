#pragma once

#include "ConfigurationAssistantOpener.h"
#include "ConfigurationTarget.h"

class ConfigurationAssistantWindowController;

// The assistant as the running program opens it: install() makes it the
// program's configuration assistant (ConfigurationAssistantOpener).
class ConfigurationAssistant
{
public:
    ConfigurationAssistant() = delete;

    static void install();
    // Opens one assistant for the request; it deletes itself after it ended.
    static ConfigurationAssistantWindowController *open(const ConfigurationAssistantRequest &request);
    // Replaces the stored target with the same "TargetUuid" or appends the
    // target (secrets go to the Secret Service), then asks the application to
    // rebuild its targets ("PreferencesChanged", no soft reload).
    static void storeFinishedTarget(const ConfigurationTargetRef &target);
};
