#pragma once

#include "ConfigurationTarget.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

// One button of the setup that adds a target with the configuration
// assistant: marks itself running, opens the assistant as a sheet of the
// setup window half a second later on a new "unknown-bandwidth" target, and
// when the sheet ends marks itself finished and, for a finished assistant,
// appends its target to the stored target list at once.
class SetupAssistantRun : public QObject
{
    Q_OBJECT
public:
    explicit SetupAssistantRun(QObject *parent = nullptr);

    // The window the sheet opens over.
    void setSheetParent(QWidget *parent) { sheetParent_ = parent; }
    void setOpenDelayMs(int ms) { openDelayMs_ = ms; }
    void start();

    bool isConfigurationAssistantRunning() const { return running_; }
    bool isConfigurationAssistantFinished() const { return finished_; }
    std::optional<QString> additionalRouterConfigurationUuid() const { return uuid_; }

    // The sheet's end: -1002 with the finished target, -1001 when cancelled.
    void sheetDidEnd(int response, const ConfigurationTargetRef &target);

signals:
    void stateChanged();

private:
    QPointer<QWidget> sheetParent_;
    int openDelayMs_ = 500;
    bool running_ = false;
    bool finished_ = false;
    std::optional<QString> uuid_;
};
