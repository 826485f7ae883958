/*
 * Opens the configuration assistant and deals with what it returns. install() registers open()
 * with ConfigurationAssistantOpener, so callers need only the opener to ask for the window. open()
 * prepares a controller from the request, and the outcome arrives later through its sheetEnded
 * signal. A finished target goes to the request's completion, or without one to
 * storeFinishedTarget(), which saves it and posts the change.
 */
#include "ConfigurationAssistant.h"

#include "AppControllerInterface.h"
#include "Configuration.h"
#include "ConfigurationAssistantWindowController.h"
#include "ConfigurationKeys.h"
#include "NotificationCenter.h"
#include "SystemLog.h"
#include "TargetKeys.h"

void ConfigurationAssistant::install()
{
    ConfigurationAssistantOpener::setOpener([](const ConfigurationAssistantRequest &request) { open(request); });
}

ConfigurationAssistantWindowController *ConfigurationAssistant::open(const ConfigurationAssistantRequest &request)
{
    auto *assistant = new ConfigurationAssistantWindowController(AppControllerInterface::current(), request.sheetParent);
    assistant->setAreWePreferencesSheet(request.sheetParent != nullptr);
    assistant->setIsNew(request.isNew);
    assistant->setConfigurationTarget(request.target ? request.target
                                                     : Configuration::newConfigurationTargetWithDefaults(QStringLiteral("unknown")));
    assistant->setEditSnmpInterfaceMode(request.editSnmpInterfaceMode);
    assistant->setEditLocalInterfaceMode(request.editLocalInterfaceMode);
    if (request.target && request.target->stringValue(Keys::TargetType) == TargetKeys::TypeLocal)
        assistant->setProtocol(2);
    // The handler runs after the request reference may have gone, so it captures its own copy of
    // the completion.
    const auto completion = request.completion;
    // The connection is made before the window is shown, so that no early end is missed.
    QObject::connect(assistant, &ConfigurationAssistantWindowController::sheetEnded, assistant,
                     [assistant, completion](int response) {
                         assistant->cleanup();
                         const bool finished = response == ConfigurationAssistantWindowController::SheetFinished;
                         // When the assistant is cancelled, the completion still runs, with false
                         // and a null target.
                         const ConfigurationTargetRef result = finished ? assistant->configurationTarget() : nullptr;
                         // A completion takes over the storing too; storeFinishedTarget() is then
                         // not called.
                         if (completion)
                             completion(finished, result);
                         else if (finished)
                             storeFinishedTarget(result);
                         // The handler runs inside a signal of the assistant itself, so the object
                         // may only be deleted once control is back in the event loop.
                         assistant->deleteLater();
                     });
    assistant->showWindow();
    return assistant;
}

void ConfigurationAssistant::storeFinishedTarget(const ConfigurationTargetRef &target)
{
    if (!target)
        return;
    const QString type = target->stringValue(Keys::TargetType);
    if (type != TargetKeys::TypeSnmp && type != TargetKeys::TypeUpnp && type != TargetKeys::TypeLocal
        && type != TargetKeys::TypeConnectionQuality) {
        // No source was chosen: there is nothing the program could poll.
        SystemLog::log(QStringLiteral("Corvane: the assistant finished without a target kind; nothing stored"));
        return;
    }
    ConfigurationTargetList targets = Configuration::getConfigurationTargets();
    const QString uuid = target->stringValue(Keys::TargetUuid);
    bool replaced = false;
    for (ConfigurationTargetRef &stored : targets) {
        // An empty identifier matches nothing; otherwise a target without one would replace the
        // first stored target that also lacks it. A match keeps its place in the list.
        if (stored && !uuid.isEmpty() && stored->stringValue(Keys::TargetUuid) == uuid) {
            stored = target;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        targets.append(target);
    // The list is written before the notification goes out, so that observers reading the settings
    // again find the new target.
    Configuration::writeConfigurationTargetsToSharedUserDefaults(targets);
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, nullptr,
                                             {{QStringLiteral("softReload"), false}});
}
