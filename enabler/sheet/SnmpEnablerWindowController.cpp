/*
 * Drives one dialog through two pages in either of two flows: waiting for the agent and then
 * choosing an interface, or choosing a community and then configuring the agent. Page changes go
 * through setSelectedIndex(), whose didTransitionToIndex() starts, pauses and refreshes the pages
 * and sets the buttons; the pages call back to update Next or to move on. finish() turns the
 * chosen interface into a stored target, while finishEnabler() just closes the window. Both end in
 * end(), where ended_ keeps the result from being reported twice.
 */
#include "SnmpEnablerWindowController.h"

#include "ui_SnmpEnablerWindow.h"

#include "CAInterface.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "EnableSnmpViewController.h"
#include "NotificationCenter.h"
#include "SetupMonitorViewController.h"
#include "SetupSnmpMasViewController.h"
#include "SetupSnmpViewController.h"
#include "SnmpConfigurator.h"
#include "SystemLog.h"
#include "TargetKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QSysInfo>

namespace {
// Turns null by itself when the sheet is destroyed. Only present() fills it, so a window
// constructed directly is not found by openSheet().
QPointer<SnmpEnablerWindowController> &latestSheet()
{
    static QPointer<SnmpEnablerWindowController> sheet;
    return sheet;
}
} // namespace

// A null configurator is replaced by a default one. It has to exist before the body runs, because
// the community page's constructor already asks it for the network.
SnmpEnablerWindowController::SnmpEnablerWindowController(Flow flow, QWidget *sheetParent,
                                                         std::unique_ptr<SnmpConfigurator> configurator)
    : QDialog(sheetParent),
      ui_(std::make_unique<Ui::SnmpEnablerWindow>()),
      flow_(flow),
      snmpConfigurator_(configurator ? std::move(configurator) : std::make_unique<SnmpConfigurator>()),
      configurationTarget_(Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeSnmp))
{
    ui_->setupUi(this);
    setObjectName(flow_ == Flow::Enabler ? QStringLiteral("corvaneEnablerWindow") : QStringLiteral("snmpEnablerWindow"));
    if (sheetParent)
        setWindowModality(Qt::WindowModal);
    // Needed in both flows. A child made before its dialog is first shown would appear along with
    // it, hence the explicit hide() in the monitoring flow.
    setupSnmpViewController_ = new SetupSnmpViewController(this, this);
    if (flow_ == Flow::MonitorThisMac) {
        // The community page is never shown here: it carries the community
        // the waiting page found to the interface page.
        setupSnmpViewController_->hide();
        setupSnmpMasViewController_ = new SetupSnmpMasViewController(this);
        setupMonitorViewController_ = new SetupMonitorViewController(this);
        // The stack counts from 0 and the page constants from 1, so the order of these two calls
        // must agree with SetupSnmpMas and SetupMonitor.
        ui_->pageController->addWidget(setupSnmpMasViewController_);
        ui_->pageController->addWidget(setupMonitorViewController_);
    } else {
        enableSnmpViewController_ = new EnableSnmpViewController(this, setupSnmpViewController_);
        ui_->pageController->addWidget(setupSnmpViewController_);
        ui_->pageController->addWidget(enableSnmpViewController_);
        connect(setupSnmpViewController_, &SetupSnmpViewController::snmpCommunityChanged, this,
                &SnmpEnablerWindowController::updateNextFinishEnabled);
    }
}

// Covers a window deleted without being closed; the child pages still exist at this point, since
// QWidget deletes them later.
SnmpEnablerWindowController::~SnmpEnablerWindowController() { stopPages(); }

SnmpEnablerWindowController *SnmpEnablerWindowController::present(const ConfigurationTargetRef &configuration,
                                                               QWidget *sheetParent, std::function<void()> ended,
                                                               bool reuseOpenSheet)
{
    // No second sheet is made, so the caller's callback runs at once; the open sheet keeps the
    // callback it was created with.
    if (reuseOpenSheet && latestSheet()) {
        SnmpEnablerWindowController *sheet = latestSheet();
        sheet->bringAppToFront();
        // Checks right away instead of waiting for the next tick.
        if (sheet->selectedIndex() == 0 && sheet->setupSnmpMasViewController_)
            sheet->setupSnmpMasViewController_->initSetupSnmpMas();
        if (ended)
            ended();
        return sheet;
    }
    auto *sheet = new SnmpEnablerWindowController(Flow::MonitorThisMac, sheetParent);
    // The sheet deletes itself once closed, so callers must not delete the returned pointer or
    // rely on it later.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (configuration)
        sheet->enableIcloudDeviceMode(configuration);
    latestSheet() = sheet;
    // Runs for a finished and a cancelled sheet alike; with the sheet as context, the connection
    // ends with it.
    connect(sheet, &QDialog::finished, sheet, [ended] {
        if (ended)
            ended();
    });
    // Either way the call returns at once and the outcome arrives through the callback. With a
    // parent the sheet blocks that window; without one it is an ordinary window.
    if (sheetParent) {
        sheet->QDialog::open();
    } else {
        sheet->show();
        sheet->bringAppToFront();
    }
    return sheet;
}

SnmpEnablerWindowController *SnmpEnablerWindowController::openSheet() { return latestSheet(); }

// The waiting page asks for the host before each query, but the target takes it over once, in
// windowDidLoad(), so a host set later does not reach the target.
void SnmpEnablerWindowController::setLocalAgentHost(const QString &host) { localAgentHost_ = host; }

QPushButton *SnmpEnablerWindowController::previousButton() const { return ui_->previousButton; }
QPushButton *SnmpEnablerWindowController::nextFinishButton() const { return ui_->nextFinishButton; }
QPushButton *SnmpEnablerWindowController::cancelButton() const { return ui_->cancelButton; }
QStackedWidget *SnmpEnablerWindowController::pageController() const { return ui_->pageController; }
int SnmpEnablerWindowController::selectedIndex() const { return ui_->pageController->currentIndex(); }
int SnmpEnablerWindowController::pageCount() const { return ui_->pageController->count(); }

void SnmpEnablerWindowController::showEvent(QShowEvent *event)
{
    // Comes before the base class so that the page, title and buttons are set up when the window
    // appears.
    windowDidLoad();
    QDialog::showEvent(event);
}

void SnmpEnablerWindowController::windowDidLoad()
{
    // Runs at the first show or from enableIcloudDeviceMode(), whichever comes first. A second run
    // would connect the buttons twice, and one click would then act twice.
    if (loaded_)
        return;
    loaded_ = true;
    connect(ui_->nextFinishButton, &QPushButton::clicked, this, [this] {
        // Decided at each click, so the same button serves as Next and as Finish.
        if (selectedIndex() == pageCount() - 1) {
            if (flow_ == Flow::Enabler)
                finishEnabler();
            else
                finish();
        } else {
            nextPage();
        }
    });
    connect(ui_->previousButton, &QPushButton::clicked, this, &SnmpEnablerWindowController::previousPage);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &SnmpEnablerWindowController::closeSheet);
    if (flow_ == Flow::Enabler) {
        setWindowTitle(QStringLiteral("Corvane Enabler"));
        connect(enableSnmpViewController_, &EnableSnmpViewController::snmpEnableCompleted, this,
                &SnmpEnablerWindowController::updateNextFinishEnabled);
        // Has to precede setSelectedIndex(0), which displays the community page and makes it read
        // the configurator's community.
        snmpConfigurator_->readConfiguredSnmpdProperties(false);
        setSelectedIndex(0);
        return;
    }
    setWindowTitle(QStringLiteral("Monitor This Computer"));
    connect(setupMonitorViewController_, &SetupMonitorViewController::rowActivated, this,
            &SnmpEnablerWindowController::finish);
    // Goes into the default target from the constructor; a configuration passed to
    // enableIcloudDeviceMode() replaces that target afterwards and keeps its own host and version.
    configurationTarget_->setValue(Keys::SnmpHostname, localAgentHost_);
    configurationTarget_->setValue(Keys::SnmpVersion, qint64(1));
    setSelectedIndex(0);
    snmpConfigurator_->readConfiguredSnmpdProperties(false);
    // Has no effect while the check begun by setSelectedIndex(0) is still in flight.
    setupSnmpMasViewController_->initSetupSnmpMas();
}

void SnmpEnablerWindowController::enableIcloudDeviceMode(const ConfigurationTargetRef &configuration)
{
    if (!configuration)
        return;
    // Must come first: loading sets the title, writes the local host into the current target and
    // selects page 0. Run later, it would undo the steps below and write the local host into the
    // caller's configuration.
    windowDidLoad();
    icloudDeviceMode_ = true;
    const QVariant description = configuration->value(Keys::TargetDescription);
    if (description.isValid() && !description.isNull()) {
        setWindowTitle(QStringLiteral("Create Bandwidth Monitor for ") + description.toString());
        setupMonitorViewController_->headerTextField()->setText(QStringLiteral("Choose the interface on '")
                                                                + description.toString()
                                                                + QStringLiteral("' you wish to monitor:"));
    }
    // From here on finish() writes into this target. It is set before the page changes because the
    // interface page asks the target's agent.
    configurationTarget_ = configuration;
    setSelectedIndex(SetupMonitor - 1);
}

void SnmpEnablerWindowController::setSelectedIndex(int index)
{
    // An index out of range is ignored and the current page stays.
    if (index < 0 || index >= pageCount())
        return;
    ui_->pageController->setCurrentIndex(index);
    // Called directly and not on a change of the stack, because the first page has to be started
    // even though index 0 may already be current.
    didTransitionToIndex(index);
}

void SnmpEnablerWindowController::didTransitionToIndex(int index)
{
    const bool last = index == pageCount() - 1;
    // The enabler's last step continues in Corvane: its button stays "Next".
    ui_->nextFinishButton->setText(last && flow_ == Flow::MonitorThisMac ? QStringLiteral("Finish")
                                                                         : QStringLiteral("Next"));
    ui_->previousButton->setEnabled(index != 0);
    if (flow_ == Flow::Enabler) {
        if (index == 0)
            setupSnmpViewController_->wasDisplayed();
        else
            enableSnmpViewController_->wasDisplayed();
    } else if (index + 1 == SetupSnmpMas) {
        // The order matters: viewDidLoad() creates the timer on the first visit, resume() can
        // start it on later ones, and wasDisplayed() checks without waiting for a tick.
        setupSnmpMasViewController_->viewDidLoad();
        setupSnmpMasViewController_->resume();
        setupSnmpMasViewController_->wasDisplayed();
    } else if (index + 1 == SetupMonitor) {
        setupSnmpMasViewController_->pause();
        setupMonitorViewController_->viewDidLoad();
        setupMonitorViewController_->wasDisplayed();
    }
    // Left until the page has been displayed, since that can change the state the button depends
    // on, such as the community.
    updateNextFinishEnabled();
    emit pageChanged(index);
}

void SnmpEnablerWindowController::updateNextFinishEnabled()
{
    const int index = selectedIndex();
    bool enabled = false;
    if (flow_ == Flow::Enabler) {
        // On the second page an attempt must have both completed and succeeded, so Next stays
        // disabled after a failed one.
        enabled = index == 0 ? setupSnmpViewController_->communityIsValid()
                             : enableSnmpViewController_->snmpEnableHasCompleted()
                && enableSnmpViewController_->lastAttemptSucceeded();
    } else if (index + 1 == SetupSnmpMas) {
        enabled = setupSnmpMasViewController_->hasAnswered();
    } else if (index + 1 == SetupMonitor) {
        enabled = setupMonitorViewController_->selectedInterface() != nullptr;
    }
    ui_->nextFinishButton->setEnabled(enabled);
}

void SnmpEnablerWindowController::nextPage()
{
    if (selectedIndex() < pageCount() - 1)
        setSelectedIndex(selectedIndex() + 1);
}

void SnmpEnablerWindowController::previousPage()
{
    if (selectedIndex() >= 1)
        setSelectedIndex(selectedIndex() - 1);
}

void SnmpEnablerWindowController::navToSetupSnmpPage() { setSelectedIndex(SetupSnmpMas - 1); }

void SnmpEnablerWindowController::bringAppToFront()
{
    show();
    raise();
    activateWindow();
}

// The pointers are null in the enabler flow. One closing can come through here several times, from
// finish(), end(), closeEvent() and the destructor, so the pages' stop() has to bear repeated
// calls.
void SnmpEnablerWindowController::stopPages()
{
    if (setupSnmpMasViewController_)
        setupSnmpMasViewController_->stop();
    if (setupMonitorViewController_)
        setupMonitorViewController_->stop();
}

void SnmpEnablerWindowController::closeSheet() { end(Cancelled); }

// QDialog calls this for the Escape key, which thus passes the same checks as the Cancel button.
void SnmpEnablerWindowController::reject() { end(Cancelled); }

void SnmpEnablerWindowController::closeEvent(QCloseEvent *event)
{
    if (enableSnmpViewController_ && enableSnmpViewController_->isRunning()) {
        // The helper is still at work: the window waits for its answer.
        event->ignore();
        return;
    }
    stopPages();
    QDialog::closeEvent(event);
    // For a visible window QDialog::closeEvent() calls reject(), and end() has then set ended_.
    // This covers a close that did not take that way, so finished is still emitted.
    if (!ended_) {
        ended_ = true;
        setResult(Cancelled);
        emit finished(Cancelled);
    }
}

void SnmpEnablerWindowController::end(Response response)
{
    if (ended_)
        return;
    // Returns before ended_ is set, so the window can still be closed once the helper is done.
    if (enableSnmpViewController_ && enableSnmpViewController_->isRunning())
        return;
    // Set before done(), which emits finished and can lead back into this class; such a call then
    // finds the flag and reports nothing more.
    ended_ = true;
    stopPages();
    done(response);
}

void SnmpEnablerWindowController::finish()
{
    // Both the button and an activated row lead here; after the first has ended the sheet, the
    // other must not store a second target.
    if (flow_ != Flow::MonitorThisMac || ended_)
        return;
    const CAInterfaceRef chosen = setupMonitorViewController_->selectedInterface();
    if (!chosen)
        return; // Finish waits for an interface
    stopPages();
    ConfigurationTarget &target = *configurationTarget_;
    target.setValue(Keys::InterfaceIndex, chosen->ifIndexValue());
    // An interface without a description is stored as a null value, not as an empty string.
    target.setValue(Keys::InterfaceName, chosen->ifDescr().isEmpty() ? QVariant() : QVariant(chosen->ifDescr()));
    target.setValue(Keys::ShowInMenubar, false);
    target.setValue(Keys::ViewMode, qint64(0));
    QString hostName = QStringLiteral("(Unknown host)");
    // Read before the description is overwritten below: a target that has one keeps it as the host
    // part, otherwise the machine's host name is used.
    const QVariant description = target.value(Keys::TargetDescription);
    if (!description.isValid() || description.isNull()) {
        const QString machine = QSysInfo::machineHostName();
        if (!machine.isEmpty())
            hostName = machine;
    } else {
        hostName = description.toString();
    }
    QString friendlyName;
    const QVariantMap names = setupMonitorViewController_->getFriendlyIfNamesList();
    // The names are keyed by interface description; without a match friendlyName stays empty.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key() == chosen->ifDescr())
            friendlyName = it.value().toString();
    // With the friendly name "Wi-Fi" and the host "studio" this gives "Wi-Fi on studio"; without a
    // friendly name it is just "studio".
    target.setValue(Keys::TargetDescription,
                    friendlyName.isEmpty() ? hostName : friendlyName + QStringLiteral(" on ") + hostName);
    // Stored before the notification and before end(), so whoever reacts to either finds the new
    // target in the settings.
    storeTarget();
    SystemLog::log(QStringLiteral("Corvane: \"Monitor this computer\" added a target for interface %1 of %2")
                       .arg(chosen->ifDescr(), target.stringValue(Keys::SnmpHostname)));
    // A sheet with a parent posts nothing; its opener learns of the end through the finished
    // signal.
    if (!parentWidget()) {
        NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, this,
                                                 {{QStringLiteral("softReload"), false}});
    }
    end(Finished);
}

void SnmpEnablerWindowController::storeTarget()
{
    // The settings store keeps the community in the Secret Service, as for
    // every target.
    ConfigurationTargetList targets = Configuration::getConfigurationTargets();
    // The list was read just now, not when the sheet opened, so targets stored in the meantime are
    // kept.
    targets.append(configurationTarget_);
    Configuration::writeConfigurationTargetsToSharedUserDefaults(targets);
}

void SnmpEnablerWindowController::finishEnabler()
{
    // Repeats the button's condition, so the window cannot report Finished unless the last attempt
    // succeeded.
    if (!enableSnmpViewController_->lastAttemptSucceeded())
        return;
    end(Finished);
}
