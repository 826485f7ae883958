#pragma once

#include "ConfigurationTarget.h"
#include "SnmpConfigurator.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class EnableSnmpViewController;
class QPushButton;
class QStackedWidget;
class SetupMonitorViewController;
class SetupSnmpMasViewController;
class SetupSnmpViewController;


namespace Ui {
class SnmpEnablerWindow;
}

// The wizard that turns this machine's own SNMP agent (or the agent of
// another machine of the user) into an SNMP bandwidth target.
//
// The "Monitor this Mac" flow has two pages: waiting until the agent on
// localhost answers with the community the enabler shared, then choosing the
// interface; Finish stores the target. The enabler flow (corvane-enabler) has
// the community page and the enable page, which configure and start the agent.
class SnmpEnablerWindowController : public QDialog
{
    Q_OBJECT
public:
    enum class Flow { MonitorThisMac, Enabler };
    // The "Monitor this Mac" pages, numbered as the page list holds them.
    enum Pages { SetupSnmpMas = 1, SetupMonitor = 2 };
    // How the window ended (QDialog's result).
    enum Response { Cancelled = 0, Finished = 1 };

    // configurator: null for the machine's own (settings, pkexec and the helper).
    explicit SnmpEnablerWindowController(Flow flow = Flow::MonitorThisMac, QWidget *sheetParent = nullptr,
                                         std::unique_ptr<SnmpConfigurator> configurator = nullptr);
    ~SnmpEnablerWindowController() override;

    // Opens a "Monitor this Mac" window (or sheet over sheetParent); it deletes
    // itself when it has ended, after calling ended. With reuseOpenSheet and an
    // open sheet, that one is brought forward and checks the agent at once.
    static SnmpEnablerWindowController *present(const ConfigurationTargetRef &configuration, QWidget *sheetParent,
                                             std::function<void()> ended, bool reuseOpenSheet = false);
    // The sheet opened last, while it is open.
    static SnmpEnablerWindowController *openSheet();

    // Where the waiting page looks for the agent ("localhost"; tests give
    // "127.0.0.1:PORT"). Call before the window is shown or switched to
    // device mode.
    void setLocalAgentHost(const QString &host);
    QString localAgentHost() const { return localAgentHost_; }

    // Switches the sheet to the target made for one machine: its description
    // names the window and the interface page's prompt, the target is used as
    // it is, and the sheet opens on the interface page.
    void enableIcloudDeviceMode(const ConfigurationTargetRef &configuration);
    bool icloudDeviceMode() const { return icloudDeviceMode_; }

    Flow flow() const { return flow_; }
    ConfigurationTargetRef configurationTarget() const { return configurationTarget_; }
    SnmpConfigurator &snmpConfigurator() const { return *snmpConfigurator_; }
    // For work that outlives the window (the enable page's helper run).
    std::shared_ptr<SnmpConfigurator> sharedSnmpConfigurator() const { return snmpConfigurator_; }
    SetupSnmpViewController *setupSnmpViewController() const { return setupSnmpViewController_; }
    SetupSnmpMasViewController *setupSnmpMasViewController() const { return setupSnmpMasViewController_; }
    SetupMonitorViewController *setupMonitorViewController() const { return setupMonitorViewController_; }
    EnableSnmpViewController *enableSnmpViewController() const { return enableSnmpViewController_; }
    QPushButton *previousButton() const;
    QPushButton *nextFinishButton() const;
    QPushButton *cancelButton() const;
    QStackedWidget *pageController() const;
    int selectedIndex() const;
    int pageCount() const;

    void nextPage();
    void previousPage();
    void navToSetupSnmpPage();
    // Cancel: nothing is stored.
    void closeSheet();
    // Stores the chosen interface's target and closes (the "Monitor this Mac" flow).
    void finish();
    // Brings the program's windows to the front (the waiting page's hand-over).
    void bringAppToFront();
    // Next/Finish follows the shown page: the waiting page's answer, the
    // interface page's selection, the community's validity, the enable
    // page's success.
    void updateNextFinishEnabled();

signals:
    // After every page change, with the new page index.
    void pageChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // Once, before the window is first shown or switched to device mode.
    void windowDidLoad();
    void setSelectedIndex(int index);
    void didTransitionToIndex(int index);
    void stopPages();
    void end(Response response);
    void storeTarget();
    // The enabler flow's last step: tells the running Corvane and ends.
    void finishEnabler();

    std::unique_ptr<Ui::SnmpEnablerWindow> ui_;
    Flow flow_;
    std::shared_ptr<SnmpConfigurator> snmpConfigurator_;
    ConfigurationTargetRef configurationTarget_;
    QString localAgentHost_ = QStringLiteral("localhost");
    bool icloudDeviceMode_ = false;
    bool loaded_ = false;
    bool ended_ = false;
    SetupSnmpViewController *setupSnmpViewController_ = nullptr;
    SetupSnmpMasViewController *setupSnmpMasViewController_ = nullptr;
    SetupMonitorViewController *setupMonitorViewController_ = nullptr;
    EnableSnmpViewController *enableSnmpViewController_ = nullptr;
};
