#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class FirstTimeSetupWindowController;
class QPushButton;
class SetupAssistantRun;

// A setup page with two further steps: monitoring this computer through its
// own SNMP agent and adding further devices with the configuration
// assistant. The window's page list does not lead to it.
class FirstTimeSetupAdditionalStepsViewController : public QWidget
{
    Q_OBJECT
public:
    // Opens the "Monitor This Mac" sheet over the given window and calls back when it has ended.
    using MonitorThisMacOpener = std::function<void(QWidget *parent, std::function<void()> ended)>;

    explicit FirstTimeSetupAdditionalStepsViewController(FirstTimeSetupWindowController *windowController,
                                                         QWidget *parent = nullptr);
    void setMonitorThisMacOpener(MonitorThisMacOpener opener) { monitorThisMac_ = std::move(opener); }
    void setOpenDelayMs(int ms);

    SetupAssistantRun *assistantRun() const { return run_; }
    QPushButton *startSearchForAdditionalDevicesButton() const { return startSearchForAdditionalDevices_; }
    bool isSnmpSetupRunning() const { return snmpRunning_; }
    bool isSnmpSetupFinished() const { return snmpFinished_; }

    void startMonitorThisMac();
    void startSearchForAdditionalDevices();
    // The end of the "Monitor This Mac" sheet, whatever its response.
    void snmpSheetDidEnd();

signals:
    void stateChanged();

private:
    QPointer<FirstTimeSetupWindowController> windowController_;
    QPushButton *startSearchForAdditionalDevices_;
    SetupAssistantRun *run_;
    MonitorThisMacOpener monitorThisMac_;
    int openDelayMs_ = 500;
    bool snmpRunning_ = false;
    bool snmpFinished_ = false;
};
