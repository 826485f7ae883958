#pragma once

#include <QPointer>
#include <QWidget>

class FirstTimeSetupWindowController;
class QLabel;
class QPushButton;
class SetupAssistantRun;

// The setup's third page: usage tracking for the Internet gateway and a
// button that adds one more bandwidth target with the configuration
// assistant (stored at once, before Finish).
class FirstTimeSetupBandwidthOptionsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit FirstTimeSetupBandwidthOptionsViewController(FirstTimeSetupWindowController *windowController,
                                                          QWidget *parent = nullptr);
    FirstTimeSetupWindowController *windowController() const { return windowController_; }
    QLabel *reportingDevicesCountTextfield() const { return reportingDevicesCountTextfield_; }
    QPushButton *startAddAdditionalDevicesButton() const { return startAddAdditionalDevices_; }
    SetupAssistantRun *assistantRun() const { return run_; }
    void startAddAdditionalDevices();

private:
    QPointer<FirstTimeSetupWindowController> windowController_;
    QLabel *reportingDevicesCountTextfield_;
    QPushButton *startAddAdditionalDevices_;
    SetupAssistantRun *run_;
};
