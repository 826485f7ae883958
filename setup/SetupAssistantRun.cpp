/*
 * Runs the configuration assistant from a timer and brings its completion, or a failed open, back
 * to sheetDidEnd, which settles the flags and stores the target before it emits stateChanged.
 */
#include "SetupAssistantRun.h"

#include "Configuration.h"
#include "ConfigurationAssistantOpener.h"
#include "ConfigurationKeys.h"

#include <QTimer>

SetupAssistantRun::SetupAssistantRun(QObject *parent) : QObject(parent) {}

void SetupAssistantRun::start()
{
    running_ = true;
    finished_ = false;
    emit stateChanged();
    // The completion may outlive this object, so it goes through a guarded pointer and does
    // nothing once the object is gone.
    QPointer<SetupAssistantRun> self(this);
    QTimer::singleShot(openDelayMs_, this, [self] {
        ConfigurationAssistantRequest request;
        request.target = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("unknown-bandwidth"));
        request.isNew = true;
        request.sheetParent = self->sheetParent_;
        request.completion = [self](bool finished, const ConfigurationTargetRef &result) {
            if (self)
                self->sheetDidEnd(finished ? -1002 : -1001, result);
        };
        // A sheet that did not open ends the run like a cancelled one, so running_ is cleared.
        if (!ConfigurationAssistantOpener::open(request))
            self->sheetDidEnd(-1001, nullptr);
    });
}

void SetupAssistantRun::sheetDidEnd(int response, const ConfigurationTargetRef &target)
{
    finished_ = true;
    running_ = false;
    if (response == -1002 && target) {
        ConfigurationTargetList stored = Configuration::getConfigurationTargets(0);
        stored << target;
        Configuration::writeConfigurationTargetsToSharedUserDefaults(stored);
        const QVariant uuid = target->value(Keys::TargetUuid);
        // A uuid that is not a string leaves uuid_ empty.
        uuid_ = uuid.typeId() == QMetaType::QString ? std::optional<QString>(uuid.toString()) : std::nullopt;
    }
    emit stateChanged();
}
