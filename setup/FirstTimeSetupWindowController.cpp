/*
 * Runs the setup window: it builds the pages, moves between them, and holds the choices their
 * check boxes write to. Every page change ends in didTransition(), which updates the buttons and
 * stops the router search once the dashboard page is reached. Finishing hands the choices and the
 * selected router to FirstTimeSetupFinisher, announces the result and closes the window.
 * Cancelling only closes it, and a search interrupted by closing resumes when the window is shown
 * again.
 */
#include "FirstTimeSetupWindowController.h"

#include "FirstTimeSetupAdditionalStepsViewController.h"
#include "FirstTimeSetupBandwidthOptionsViewController.h"
#include "FirstTimeSetupFinishViewController.h"
#include "FirstTimeSetupIntroductionViewController.h"
#include "FirstTimeSetupInternetDashboardOptionsViewController.h"
#include "FirstTimeSetupRouterSource.h"
#include "NotificationCenter.h"
#include "SystemLog.h"
#include "UpnpDeviceDescription.h"
#include "VQUPnPDevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString FinishNotification = QStringLiteral("FirstTimeSetupDidFinish");
const QString PreferencesChangedNotification = QStringLiteral("PreferencesChanged");
} // namespace

// These names are also the keys viewControllerForIdentifier() compares, so both follow the same
// strings.
QString FirstTimeSetupWindowController::simpleDescription(Pages page)
{
    switch (page) {
    case Pages::Intro: return QStringLiteral("intro");
    case Pages::SearchingForRouters: return QStringLiteral("searchingForRouters");
    case Pages::BandwidthOptions: return QStringLiteral("bandwidthOptions");
    case Pages::InternetDashboardOptions: return QStringLiteral("internetDashboardOptions");
    case Pages::Finish: return QStringLiteral("finish");
    }
    return QStringLiteral("intro");
}

FirstTimeSetupWindowController::Pages FirstTimeSetupWindowController::pageForRawValue(int raw)
{
    // Raw values run from 1 to 5; 0 or 6, for example, falls back to the introduction.
    return raw >= 1 && raw <= 5 ? Pages(raw) : Pages::Intro;
}

FirstTimeSetupWindowController::FirstTimeSetupWindowController(
    Host host, std::shared_ptr<FirstTimeSetupRouterSource> source,
    FirstTimeSetupSearchTiming timing)
    : QWidget(nullptr, Qt::Window), host_(std::move(host))
{
    setObjectName(QStringLiteral("FirstTimeSetupWindow"));
    setWindowTitle(QStringLiteral("Corvane Setup"));
    // A caller may pass its own source; without one, the search uses the host's controller.
    if (!source)
        source = FirstTimeSetupRouterSource::forController(host_.upnpController);
    pageController_ = new QStackedWidget(this);
    pageController_->setObjectName(QStringLiteral("pageController"));
    intro_ = new FirstTimeSetupIntroductionViewController(pageController_);
    search_ = new FirstTimeSetupSearchForRoutersViewController(std::move(source), pageController_);
    search_->setWindowController(this);
    // These pages get the window itself because their constructors may call back into it, as the
    // dashboard page does with bindChoice().
    bandwidth_ = new FirstTimeSetupBandwidthOptionsViewController(this, pageController_);
    dashboard_ = new FirstTimeSetupInternetDashboardOptionsViewController(this, pageController_);
    finish_ = new FirstTimeSetupFinishViewController(this, pageController_);
    // A child of the window rather than of the page stack, so Next and Previous do not reach it.
    additional_ = new FirstTimeSetupAdditionalStepsViewController(this, this);
    additional_->setMonitorThisMacOpener(host_.openMonitorThisMac);
    additional_->hide();
    // The order of pages_ sets the stack's indexes, which the page changes below count on.
    for (int raw : pages_)
        pageController_->addWidget(viewControllerForIdentifier(identifierForObject(raw)));

    previousButton_ = new QPushButton(QStringLiteral("Previous"), this);
    previousButton_->setObjectName(QStringLiteral("previousButton"));
    nextFinishButton_ = new QPushButton(QStringLiteral("Next"), this);
    nextFinishButton_->setObjectName(QStringLiteral("nextFinishButton"));
    nextFinishButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QPushButton::clicked, this, &FirstTimeSetupWindowController::cancel);
    connect(previousButton_, &QPushButton::clicked, this, &FirstTimeSetupWindowController::pagePrevious);
    // One button serves both purposes; didTransition() sets the flag together with the label, so
    // the action matches the text shown.
    connect(nextFinishButton_, &QPushButton::clicked, this, [this] {
        if (nextIsFinish_)
            finish();
        else
            pageNext();
    });
    // The keyboard reaches the buttons too: Alt+N, Alt+P and Escape.
    auto *next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), this);
    connect(next, &QShortcut::activated, nextFinishButton_, &QPushButton::click);
    auto *previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), this);
    connect(previous, &QShortcut::activated, this, [this] {
        if (previousButton_->isEnabled())
            previousButton_->click();
    });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cancelButton_, &QPushButton::click);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(previousButton_);
    buttons->addWidget(nextFinishButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pageController_, 1);
    layout->addLayout(buttons);
    resize(560, 420);

    // The search starts with the window, as the page's view is loaded with it.
    search_->start(timing);
    // No page change has happened yet, so the button states for the first page are set by this
    // call.
    didTransition();
}

FirstTimeSetupWindowController::~FirstTimeSetupWindowController() = default;

void FirstTimeSetupWindowController::resetPageIndex()
{
    pageController_->setCurrentIndex(0);
    didTransition();
}

void FirstTimeSetupWindowController::showWindow()
{
    // Only a search interrupted by closing is resumed. One that ended because the user reached the
    // dashboard page stays stopped.
    if (searchCutShort_) {
        searchCutShort_ = false;
        search_->searchAgain();
    }
    syncChoiceBoxes();
    show();
    raise();
    activateWindow();
}

int FirstTimeSetupWindowController::selectedIndex() const { return pageController_->currentIndex(); }

QWidget *FirstTimeSetupWindowController::viewControllerForIdentifier(const QString &identifier) const
{
    if (identifier == simpleDescription(Pages::SearchingForRouters))
        return search_;
    if (identifier == simpleDescription(Pages::BandwidthOptions))
        return bandwidth_;
    if (identifier == simpleDescription(Pages::InternetDashboardOptions))
        return dashboard_;
    if (identifier == simpleDescription(Pages::Finish))
        return finish_;
    // Any identifier not matched above, including an unknown one, leads to the introduction.
    return intro_;
}

void FirstTimeSetupWindowController::pageNext()
{
    // Nothing happens on the last page: with five pages, index 4 is not below 4. A double click in
    // the router table comes through here as well.
    if (selectedIndex() < pages_.size() - 1)
        animateToPage(selectedIndex() + 1);
}

void FirstTimeSetupWindowController::pagePrevious()
{
    if (selectedIndex() >= 1)
        animateToPage(selectedIndex() - 1);
}

void FirstTimeSetupWindowController::animateToPage(int index)
{
    pageController_->setCurrentIndex(index);
    didTransition();
}

// Brings the window in line with the current page; call it after every change of the index.
// Indexes count from 0 and raw page values from 1, hence the i + 1 in the comparisons.
void FirstTimeSetupWindowController::didTransition()
{
    const int i = selectedIndex();
    const int n = pages_.size();
    nextIsFinish_ = i == n - 1;
    nextFinishButton_->setText(nextIsFinish_ ? QStringLiteral("Finish") : QStringLiteral("Next"));
    previousButton_->setEnabled(i != 0);
    if (i + 1 == int(Pages::SearchingForRouters)) {
        QPointer<FirstTimeSetupWindowController> self(this);
        // The focus moves half a second later, and only if the window is still visible by then.
        QTimer::singleShot(500, this, [self] {
            if (self && self->isVisible())
                self->search_->foundDevicesTableView()->setFocus();
        });
    }
    // By this page the router has been chosen, so the ticks end. The list and its selection stay
    // for finish(), and on going back the user finds Search Again enabled.
    if (i + 1 == int(Pages::InternetDashboardOptions))
        search_->stopUpdatingDevices();
    SystemLog::log(QStringLiteral("First-time setup: page %1").arg(identifierForObject(pages_.value(i))));
    emit pageChanged(i);
}

// Ties a box to one field of choices_ through a member pointer. The box takes the stored value
// before the connection is made, so this first setting does not write back.
void FirstTimeSetupWindowController::bindChoice(QCheckBox *box, bool FirstTimeSetupChoices::*choice)
{
    box->setChecked(choices_.*choice);
    connect(box, &QCheckBox::toggled, this, [this, choice](bool on) { choices_.*choice = on; });
    choiceBoxes_.append({QPointer<QCheckBox>(box), choice});
}

// Copies the stored choices back into the boxes. A box emits toggled only on a real change and
// then writes the same value, so this cannot loop. Boxes that have been deleted are skipped
// through their QPointer.
void FirstTimeSetupWindowController::syncChoiceBoxes()
{
    for (const auto &[box, choice] : choiceBoxes_)
        if (box)
            box->setChecked(choices_.*choice);
}

void FirstTimeSetupWindowController::finish()
{
    // The router the user sees selected becomes the target, named or not.
    std::optional<FirstTimeSetupFinisher::Router> router;
    // Tests the device and not its description, because a selected router without a name has no
    // description but must still be used. With nothing selected, the finisher gets no router.
    if (std::shared_ptr<VQUPnPDevice> device = search_->selectedInternetDevice()) {
        FirstTimeSetupFinisher::Router r;
        r.friendlyName = search_->selectedInternetDeviceDescription();
        r.udn = device->controlPointDevice() ? device->controlPointDevice()->udn() : QString();
        // The lambda holds a share of the device, which keeps it alive for as long as the router
        // record may call it.
        r.copyToConfiguration = [device](ConfigurationTarget &t) { device->copyToConfiguration(t); };
        router = r;
    }
    FirstTimeSetupFinisher::Host host;
    host.monitoredTargetExists = host_.monitoredTargetExists;
    host.enableLaunchAtLogin = host_.enableLaunchAtLogin;
    const ConfigurationTargetList added = FirstTimeSetupFinisher::apply(choices_, router, host);
    SystemLog::log(QStringLiteral("First-time setup: finished, %1 targets added").arg(added.size()));
    // Makes the boxes show what choices_ holds once the finisher is done.
    syncChoiceBoxes();
    // Sent before finished() and close(), so observers hear of the result before the window starts
    // to close.
    NotificationCenter::defaultCenter().post(
        FinishNotification, this,
        {{QStringLiteral("success"), true},
         {QStringLiteral("launchSnmpEnabler"), false},
         {QStringLiteral("launchConfigurationAssistant"), false}});
    emit finished();
    close();
}

void FirstTimeSetupWindowController::cancel() { close(); }

void FirstTimeSetupWindowController::closeEvent(QCloseEvent *event)
{
    // Tested before the stop, which would make isUpdating() false. The flag tells showWindow() to
    // search again; Cancel takes this path too, since it calls close().
    if (search_->isUpdating()) {
        searchCutShort_ = true;
        search_->stopUpdatingDevices();
    }
    QWidget::closeEvent(event);
}

// Passes the flag on unchanged under the key "softReload", for observers to read.
void FirstTimeSetupWindowController::notifyPreferencesReload(bool soft)
{
    NotificationCenter::defaultCenter().post(PreferencesChangedNotification, this,
                                             {{QStringLiteral("softReload"), soft}});
}
