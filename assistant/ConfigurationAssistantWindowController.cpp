/*
 * Leads the user through a stack of linked pages that fill one configuration target, held in
 * configurationTarget_, and ends by handing the result over through sheetEnded and, for a window
 * that finished, a notification. setCurrentView() runs the old page's leave hook, shows the new
 * page and runs its display hook; the hooks start and stop the timers and store the choices.
 * setMonitorType(), setProtocol() and the device selection re-link the pages, so the route depends
 * on what was chosen. Work that waits for a device runs on a background queue on copies or shared
 * rows, and its results return to the main thread, where generation counters, cleanedUp_ or
 * identity checks discard stale ones. cleanup() must run before the window's parts go away,
 * because the scan, the interface rows and the preview refer back to them.
 */
#include "ConfigurationAssistantWindowController.h"

#include "AppControllerInterface.h"
#include "AssistantImages.h"
#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"
#include "CADDTableCellView.h"
#include "CAInterfaceDisplay.h"
#include "CAInterfaceRanking.h"
#include "CAInterfaceTableCellView.h"
#include "ConfigAssistantBackgroundView.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DefaultInternetEndpoints.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "LocalInterface.h"
#include "LookFollower.h"
#include "MonitoredTarget.h"
#include "MonitorAddress.h"
#include "MonitoredTargetFactory.h"
#include "NotificationCenter.h"
#include "OverlayScrollView.h"
#include "PreviewGraphLink.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpCAInterfaceRow.h"
#include "SnmpDiscoverableDevice.h"
#include "SnmpHostName.h"
#include "SnmpIfMeter.h"
#include "SnmpMonitoredTarget.h"
#include "SnmpSysInfo.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UPnPController.h"
#include "UpnpDeviceDescription.h"
#include "UpnpTargetAssociation.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"
#include "ViewPalette.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Forms stacked in one column line their fields up: every label takes the
// widest label's width at the current font, the inner forms add no margins.
void alignFormColumns(const QList<QFormLayout *> &forms)
{
    // Works in two passes because the widest label is known only after all the forms have been
    // read: labels wanting 40, 90 and 130 pixels all end up at least 130 wide. Rows without a
    // label widget are skipped. The list must not be empty, since the spacing is taken from its
    // first form.
    int widest = 0;
    QList<QWidget *> labels;
    for (QFormLayout *form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.append(item->widget());
                widest = std::max(widest, item->widget()->sizeHint().width());
            }
    for (QWidget *label : std::as_const(labels))
        label->setMinimumWidth(widest);
    // A nested form and a window's own form take their spacing from different places: one for all.
    const int spacing = forms.first()->horizontalSpacing();
    for (QFormLayout *form : forms) {
        form->setHorizontalSpacing(spacing);
        form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        if (form != forms.first())
            form->setContentsMargins(0, 0, 0, 0);
    }
}

const QString GuideAddressKey = QStringLiteral("ConfigurationAssistantGuideAddress");
constexpr int DefaultWidth = 680;
const QString UpnpHelpAddressKey = QStringLiteral("ConfigurationAssistantUpnpHelpAddress");

QLabel *plainLabel(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    // These labels also show device names, typed hosts and texts received from the network. With
    // the plain text format Qt shows any markup in them as ordinary characters, where its
    // automatic detection could render it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

QProgressBar *spinner(QWidget *parent, const char *name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    // A range of 0 to 0 puts a Qt progress bar into its busy state, moving without a value. The
    // bar starts hidden, and the page that owns it shows it while work is under way.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 10);
    bar->hide();
    return bar;
}

QString colorCss(const QColor &color)
{
    // HexArgb keeps the alpha channel, which some palette colours may use: opaque pure red becomes
    // "color: #ffff0000;". The plain name() form would drop the transparency.
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

std::optional<QColor> archivedColor(const ConfigurationTargetRef &target, const QString &key)
{
    // A missing target, a missing key and a value that does not decode to a colour all give the
    // same empty result, so callers need one fallback only; the table rows use the secondary label
    // colour then.
    if (!target || !target->contains(key))
        return std::nullopt;
    const std::optional<KTColor> color = Configuration::getColor(target->value(key));
    if (!color)
        return std::nullopt;
    return ViewPalette::toQColor(*color);
}

// The newest sample of a series (bytes per second), or -1 without one.
qint64 latestSample(GraphDataArray *series)
{
    if (!series)
        return -1;
    // The fraction is cut off, so a sample of 1536.7 is reported as 1536. The value only feeds the
    // debug line in updateValidateViewGraph(), where -1 tells a missing sample from a rate of 0.
    const QVariant value = series->latestAsNumber();
    return value.isValid() ? qint64(value.toDouble()) : -1;
}

// A text that is plain data made safe for a label showing our own links.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}
} // namespace

// ======================================================================
// Construction: the pages and their links ("interface file")
// ======================================================================

ConfigurationAssistantWindowController::ConfigurationAssistantWindowController(AppControllerInterface *appController,
                                                                               QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::Dialog), appController_(appController)
{
    setObjectName(QStringLiteral("ConfigurationAssistant"));
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The window is a plain QWidget, which unlike QDialog does nothing on Escape. Going through
    // cancel() stops the scan and the timers and reports the outcome in the same way as the Cancel
    // button.
    connect(escape, &QShortcut::activated, this, [this] { cancel(); });
    // The page buttons from the keyboard: Alt+N (Next, Check or Finish), Alt+P.
    auto *next = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), this);
    // A shortcut does not go through the button, so the enabled state has to be tested here;
    // otherwise Alt+N could leave a page whose Next is disabled, such as the connection-quality
    // page with an unusable address. The last page has no next page and is finished instead.
    connect(next, &QShortcut::activated, this, [this] {
        if (currentView_ == finalizeView_)
            finish();
        else if (currentView_ && currentView_->nextButton()->isEnabled())
            nextView();
    });
    auto *previous = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), this);
    connect(previous, &QShortcut::activated, this, [this] {
        if (currentView_ && currentView_->previousButton()->isEnabled())
            previousView();
    });
    auto *devices = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_D), this);
    // Only two pages hold a list, and the shortcut moves the keyboard focus into the one on
    // display. On the other pages it has no effect.
    connect(devices, &QShortcut::activated, this, [this] {
        if (currentView_ == searchForDevicesView_)
            deviceTable_->setFocus();
        else if (currentView_ == interfaceView_)
            interfaceTable_->setFocus();
    });
    setWindowTitle(tr("Configuration Assistant"));
    // Closing must not destroy the object: closeEvent() still emits sheetEnded after the clean-up,
    // and a receiver may want to read the finished target from this object at that point.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(DefaultWidth, 520);
    // These three poll at a steady tick until their page's leave hook or cleanup() stops them.
    // What they call directly must stay short, as it runs on the main thread.
    for (QTimer *timer : {&searchForDevicesUpnpListTimer_, &discoveredDevicesSpeedsRefreshTimer_, &validateViewGraphTimer_})
        timer->setSingleShot(false);
    // One-shot on purpose: applyInterfacePass() starts it again only when the previous pass has
    // come back. A device that takes several ticks to answer therefore delays the next pass and
    // does not pile passes up.
    interfaceSpeedsRefreshTimer_.setSingleShot(true);
    upnpLookingTimer_.setSingleShot(true);
    sweepDelayTimer_.setSingleShot(true);
    connect(&searchForDevicesUpnpListTimer_, &QTimer::timeout, this, [this] { refreshUpnpDevices(); });
    connect(&discoveredDevicesSpeedsRefreshTimer_, &QTimer::timeout, this, [this] { refreshDiscoveredDevicesXferSpeeds(); });
    connect(&interfaceSpeedsRefreshTimer_, &QTimer::timeout, this, [this] { runInterfacePass(); });
    connect(&validateViewGraphTimer_, &QTimer::timeout, this, [this] { updateValidateViewGraph(); });
    // Ends the period in which the page claims to look for gateways. The status is then worked out
    // afresh, and reads "Scan complete." unless an SNMP scan is still going on or UPnP is not
    // available.
    connect(&upnpLookingTimer_, &QTimer::timeout, this, [this] {
        searchForDevicesIsLookingForUpnp_ = false;
        searchForDevicesUpdateScanUI();
    });
    connect(&sweepDelayTimer_, &QTimer::timeout, this, [this] { searchForDevicesButtonClicked(); });
    buildPages();
}

ConfigurationAssistantWindowController::~ConfigurationAssistantWindowController()
{
    // Repeats the essential parts of cleanup() for a window that is destroyed without having been
    // closed. The notification handler captures this object, so it has to be unregistered before
    // the members are gone.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (snmpAutoDiscoverController_) {
        // The delegate is cleared before the scan is stopped, so that nothing the stopping scan
        // still reports can reach an object that is being destroyed.
        snmpAutoDiscoverController_->setDelegate(nullptr);
        snmpAutoDiscoverController_->setParentHasExited(true);
        snmpAutoDiscoverController_->stopDiscovery();
    }
    // The preview target is shared, and a background job may hold it a little longer than this
    // window lives. Without the link it can no longer draw into a graph view that is being
    // deleted.
    if (validateViewMonitoredTarget_)
        validateViewMonitoredTarget_->setLinkedKtGraphView(nullptr);
}

ZPKLinkedView *ConfigurationAssistantWindowController::makePage(const QString &name, const QString &title,
                                                                 const QByteArray &display, const QByteArray &leave)
{
    // The display and leave arguments are method names that setCurrentView() calls through
    // QMetaObject::invokeMethod(). A misspelt or not invokable name compiles and only yields a
    // warning at run time, with the hook left out, so rename the methods and these strings
    // together. An empty name means that the page has no such hook.
    auto *page = new ZPKLinkedView(name, title);
    page->setOnDisplayCallback(display);
    page->setOnLeaveCallback(leave);
    connect(page->nextButton(), &QPushButton::clicked, this, [this] { nextView(); });
    connect(page->previousButton(), &QPushButton::clicked, this, [this] { previousView(); });
    connect(page->cancelButton(), &QPushButton::clicked, this, [this] { cancel(); });
    // Adding the page to the stack also gives it a parent, the host widget of the layout, which
    // deletes it later. The pages therefore need no deletion of their own.
    pageStack_->addWidget(page);
    return page;
}

void ConfigurationAssistantWindowController::buildPages()
{
    auto *outer = new QStackedLayout(this);
    // StackAll keeps both layers visible at once, whereas the default mode would hide the layer
    // that is not current. The background was added last, so making the host current and raising
    // it is what brings the pages and their buttons to the front.
    outer->setStackingMode(QStackedLayout::StackAll);
    auto *host = new QWidget(this);
    pageStack_ = new QStackedLayout(host);
    background_ = new ConfigAssistantBackgroundView(this);
    outer->addWidget(host);
    outer->addWidget(background_);
    outer->setCurrentWidget(host);
    host->raise();

    // All pages have to exist before the build functions run, as those put their widgets into the
    // pages' content layouts, and before the links are set, as those refer to one another.
    introView_ = makePage(QStringLiteral("introView"), tr("Welcome to the Configuration Assistant"),
                          "introductionViewWasDisplayed", {});
    targetTypeView_ = makePage(QStringLiteral("targetTypeView"), tr("What would you like to monitor?"),
                               "monitorTypeViewWasDisplayed", {});
    searchForDevicesView_ = makePage(QStringLiteral("searchForDevicesView"), tr("Choose a device to monitor"),
                                     "searchForDevicesViewWasDisplayed", "searchForDevicesViewDidFinish");
    snmpHostnameView_ = makePage(QStringLiteral("snmpHostnameView"), tr("SNMP device settings"),
                                 "snmpHostnameViewWasDisplayed", {});
    interfaceView_ = makePage(QStringLiteral("interfaceView"), tr("Choose the interface to monitor"),
                              "interfaceViewWasDisplayed", "interfaceViewDidFinish");
    validateView_ = makePage(QStringLiteral("validateView"), tr("Checking the new target"), "validateViewWasDisplayed",
                             "validateViewDidFinish");
    connectionQualityView_ = makePage(QStringLiteral("connectionQualityView"), tr("Connection quality"),
                                      "connectionQualityMonitorWhatViewWasDisplayed",
                                      "connectionQualityMonitorWhatViewDidFinish");
    finalizeView_ = makePage(QStringLiteral("finalizeView"), tr("Name the new target"), "finalizeViewWasDisplayed", {});

    buildIntroPage();
    buildTargetTypePage();
    buildSearchPage();
    buildSnmpPage();
    buildInterfacePage();
    buildValidatePage();
    buildConnectionQualityPage();
    buildFinalizePage();

    // The links of the page file.
    introView_->setNextView(targetTypeView_);
    // These links are only the starting state, the long route by way of an SNMP device.
    // setMonitorType(), setProtocol() and storeSelectedSearchedDeviceInConfigurationTarget()
    // change them later: for a gateway the search page leads straight to the validation page, and
    // for a local interface straight to the interface page.
    targetTypeView_->setPreviousView(introView_);
    targetTypeView_->setNextView(searchForDevicesView_);
    searchForDevicesView_->setPreviousView(targetTypeView_);
    searchForDevicesView_->setNextView(snmpHostnameView_);
    connectionQualityView_->setPreviousView(targetTypeView_);
    snmpHostnameView_->setPreviousView(searchForDevicesView_);
    snmpHostnameView_->setNextView(interfaceView_);
    interfaceView_->setPreviousView(snmpHostnameView_);
    interfaceView_->setNextView(validateView_);
    validateView_->setPreviousView(interfaceView_);
    validateView_->setNextView(finalizeView_);
    connectionQualityView_->setNextView(finalizeView_);
    // Fits a bandwidth target. For a connection-quality monitor, setMonitorType(1) points this
    // link at the connection-quality page, which is the page the user came from.
    finalizeView_->setPreviousView(validateView_);
    for (ZPKLinkedView *page : {introView_, targetTypeView_, searchForDevicesView_, snmpHostnameView_, interfaceView_,
                                validateView_, connectionQualityView_, finalizeView_})
        page->awakeFromNib();
    // The finish page's Next is the Finish button.
    finalizeView_->nextButton()->setText(tr("Finish"));
    finalizeView_->nextButton()->setObjectName(QStringLiteral("finishButton"));
    finalizeView_->nextButton()->setEnabled(true);
    // Removes the nextView() handler that makePage() connected to this button, so that a click
    // runs finish() alone. Only connections from this button to this window are dropped.
    disconnect(finalizeView_->nextButton(), nullptr, this, nullptr);
    connect(finalizeView_->nextButton(), &QPushButton::clicked, this, [this] { finish(); });
    connect(finalizeView_->previousButton(), &QPushButton::clicked, this, [this] { previousView(); });
    connect(finalizeView_->cancelButton(), &QPushButton::clicked, this, [this] { cancel(); });

    // The page shown when the window loads: the introduction.
    pageStack_->setCurrentWidget(introView_);
    // One width for every page: the widest page's need at the current font
    // (the stack's hint covers all its pages), and no less than the default.
    setFixedWidth(std::max(DefaultWidth, outer->sizeHint().width()));
}

bool ConfigurationAssistantWindowController::hasGuide()
{
    // An address made of blanks counts as no guide. The pages use the result to hide the whole
    // help text, since without an address it would point nowhere.
    return !Configuration::getString(GuideAddressKey).trimmed().isEmpty();
}

QString ConfigurationAssistantWindowController::helpLink(const QString &before, const QString &linkText,
                                                          const QString &after) const
{
    // The three pieces and the address are escaped one by one and only the anchor itself is added
    // as markup, so no argument can bring in tags of its own. Without an address the link text
    // stays in the sentence as plain words. The colour is written into the anchor because rich
    // text would otherwise use the palette's link colour.
    const QString address = Configuration::getString(GuideAddressKey);
    const QString link = address.isEmpty()
        ? escaped(linkText)
        : QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
              .arg(escaped(address), colorCss(ViewPalette::toQColor(Configuration::linkTextColor())), escaped(linkText));
    return escaped(before) + link + escaped(after);
}

void ConfigurationAssistantWindowController::buildIntroPage()
{
    auto *text = plainLabel(tr("This assistant helps you add a device, one of this computer's network interfaces or "
                               "a connection-quality monitor to Corvane. It finds devices on your network, shows "
                               "their interfaces with live speeds and checks the new target before it is saved."),
                            introView_);
    introView_->contentLayout()->addWidget(text);
    // Left without a text here. introductionViewWasDisplayed() fills it, which happens when the
    // user goes back to this page, because windowDidLoad() moves on to another page without
    // running this page's display hook.
    introHelpText_ = new QLabel(introView_);
    introHelpText_->setObjectName(QStringLiteral("introHelpText"));
    introHelpText_->setTextFormat(Qt::RichText);
    introHelpText_->setOpenExternalLinks(true);
    introView_->contentLayout()->addWidget(introHelpText_);
    introView_->contentLayout()->addStretch(1);
}

void ConfigurationAssistantWindowController::buildTargetTypePage()
{
    bandwidthRadio_ = new QRadioButton(tr("&Bandwidth: a router, an SNMP device or a network interface"), targetTypeView_);
    bandwidthRadio_->setObjectName(QStringLiteral("bandwidthRadio"));
    connectionQualityRadio_ =
        new QRadioButton(tr("&Connection quality: latency, jitter and packet loss"), targetTypeView_);
    connectionQualityRadio_->setObjectName(QStringLiteral("connectionQualityRadio"));
    auto *group = new QButtonGroup(targetTypeView_);
    // The button ids are the monitor types: 0 for bandwidth and 1 for connection quality. They go
    // unchanged to monitorTypeClicked() and from there to setMonitorType().
    group->addButton(bandwidthRadio_, 0);
    group->addButton(connectionQualityRadio_, 1);
    // idClicked is emitted for a user's click only. monitorTypeViewWasDisplayed() can thus tick a
    // button without starting a new target, which monitorTypeClicked() would do and which would
    // throw away what has been entered.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { monitorTypeClicked(id); });
    targetTypeView_->contentLayout()->addWidget(bandwidthRadio_);
    targetTypeView_->contentLayout()->addWidget(connectionQualityRadio_);
    targetTypeView_->contentLayout()->addStretch(1);
}

void ConfigurationAssistantWindowController::buildSearchPage()
{
    QVBoxLayout *content = searchForDevicesView_->contentLayout();
    auto *statusRow = new QHBoxLayout;
    searchProgress_ = spinner(searchForDevicesView_, "searchProgress");
    searchTickIcon_ = new QLabel(searchForDevicesView_);
    searchTickIcon_->setObjectName(QStringLiteral("searchTickIcon"));
    AssistantImages::show(searchTickIcon_, QStringLiteral("icon_tick"), 14);
    searchTickIcon_->hide();
    searchWarningIcon_ = new QLabel(searchForDevicesView_);
    searchWarningIcon_->setObjectName(QStringLiteral("searchWarningIcon"));
    AssistantImages::show(searchWarningIcon_, QStringLiteral("icon_warning"), 14);
    searchWarningIcon_->hide();
    searchStatus_ = plainLabel(QString(), searchForDevicesView_, "searchStatus");
    statusRow->addWidget(searchProgress_);
    statusRow->addWidget(searchTickIcon_);
    statusRow->addWidget(searchWarningIcon_);
    statusRow->addWidget(searchStatus_, 1);
    content->addLayout(statusRow);
    searchSubStatus_ = new QLabel(searchForDevicesView_);
    searchSubStatus_->setObjectName(QStringLiteral("searchSubStatus"));
    searchSubStatus_->setTextFormat(Qt::RichText);
    searchSubStatus_->setOpenExternalLinks(true);
    searchSubStatus_->hide();
    content->addWidget(searchSubStatus_);

    deviceTable_ = new QListWidget(searchForDevicesView_);
    deviceTable_->setObjectName(QStringLiteral("deviceTable"));
    deviceTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Storing at selection time is what sets the page behind the search page: the handler writes
    // the device into the target and re-links Next. The double-click below relies on it, because
    // its first click has already selected and stored the row.
    connect(deviceTable_, &QListWidget::itemSelectionChanged, this, [this] { deviceSelectionChanged(); });
    connect(deviceTable_, &QListWidget::itemDoubleClicked, this, [this] { nextView(); });
    content->addWidget(deviceTable_, 1);

    noDevicesView_ = new QWidget(searchForDevicesView_);
    noDevicesView_->setObjectName(QStringLiteral("noDevicesView"));
    auto *noDevices = new QVBoxLayout(noDevicesView_);
    noDevices->setContentsMargins(0, 0, 0, 0);
    noDevices->addWidget(plainLabel(tr("No devices were found on your network."), noDevicesView_));
    auto *noDevicesHelp = new QLabel(noDevicesView_);
    noDevicesHelp->setObjectName(QStringLiteral("noDevicesHelpText"));
    noDevicesHelp->setTextFormat(Qt::RichText);
    noDevicesHelp->setOpenExternalLinks(true);
    noDevicesHelp->setText(helpLink(QStringLiteral("For more information, take a look at "), QStringLiteral("this guide"),
                                    QStringLiteral(".")));
    // A guide without an address would only be words: not shown then.
    noDevicesHelp->setVisible(hasGuide());
    noDevices->addWidget(noDevicesHelp);
    noDevicesView_->hide();
    content->addWidget(noDevicesView_);

    auto *sweepRow = new QHBoxLayout;
    sweepCheckBox_ = new QCheckBox(tr("&Scan the local network for SNMP devices"), searchForDevicesView_);
    sweepCheckBox_->setObjectName(QStringLiteral("sweepCheckBox"));
    // The signal is clicked and not toggled, because snmpAutoDiscoveryStart() and
    // snmpAutoDiscoveryStop() tick and untick the box themselves and must not come back here. The
    // short one-shot delay merges quick clicks: on and off again within 60 ms leads to a single
    // call, which sees the last state and stops.
    connect(sweepCheckBox_, &QCheckBox::clicked, this, [this](bool on) {
        searchForDevicesActiveScanning_ = on;
        sweepDelayTimer_.start(100);
    });
    sweepNetworkDetails_ = plainLabel(QString(), searchForDevicesView_, "sweepNetworkDetails");
    sweepNetworkDetails_->hide();
    sweepProgress_ = new QProgressBar(searchForDevicesView_);
    sweepProgress_->setObjectName(QStringLiteral("sweepProgress"));
    sweepProgress_->setTextVisible(false);
    sweepProgress_->setFixedWidth(120);
    sweepProgress_->hide();
    sweepStatus_ = plainLabel(QString(), searchForDevicesView_, "sweepStatus");
    sweepStatus_->hide();
    sweepRow->addWidget(sweepCheckBox_);
    sweepRow->addWidget(sweepNetworkDetails_);
    sweepRow->addStretch(1);
    sweepRow->addWidget(sweepProgress_);
    sweepRow->addWidget(sweepStatus_);
    content->addLayout(sweepRow);

    auto *bottomRow = new QHBoxLayout;
    gettingStartedText_ = new QLabel(searchForDevicesView_);
    gettingStartedText_->setObjectName(QStringLiteral("gettingStartedText"));
    gettingStartedText_->setTextFormat(Qt::RichText);
    gettingStartedText_->setOpenExternalLinks(true);
    addByHandButton_ = new QPushButton(tr("Add SNMP Device…"), searchForDevicesView_);
    addByHandButton_->setObjectName(QStringLiteral("addByHandButton"));
    connect(addByHandButton_, &QPushButton::clicked, this, [this] { addDeviceByHandClicked(); });
    bottomRow->addWidget(gettingStartedText_, 1);
    bottomRow->addWidget(addByHandButton_);
    content->addLayout(bottomRow);
}

void ConfigurationAssistantWindowController::buildSnmpPage()
{
    QVBoxLayout *content = snmpHostnameView_->contentLayout();
    auto *form = new QFormLayout;
    hostnameField_ = new QLineEdit(snmpHostnameView_);
    hostnameField_->setObjectName(QStringLiteral("hostnameField"));
    hostnameField_->setPlaceholderText(tr("Host name or IP address"));
    form->addRow(tr("&Host:"), hostnameField_);
    auto *versions = new QHBoxLayout;
    // The ids are positions, not version numbers: v1 is 0, v2c is 1 and v3 is 2. That is also the
    // form in which snmpFieldEdited() stores SnmpVersion and loadSnmpFields() reads it back.
    versionGroup_ = new QButtonGroup(snmpHostnameView_);
    const QStringList versionNames {tr("v&1"), tr("v&2c"), tr("v&3")};
    for (int i = 0; i < versionNames.size(); ++i) {
        auto *radio = new QRadioButton(versionNames.at(i), snmpHostnameView_);
        radio->setObjectName(QStringLiteral("snmpVersion%1").arg(i));
        versionGroup_->addButton(radio, i);
        versions->addWidget(radio);
    }
    versions->addStretch(1);
    form->addRow(tr("SNMP version:"), versions);
    content->addLayout(form);

    // Three versions share two tabs. Tab 0 holds the community for v1 and v2c, tab 1 the
    // user-based settings for v3, so the tab index must be derived from the version and cannot be
    // the version itself.
    versionTabs_ = new QStackedWidget(snmpHostnameView_);
    versionTabs_->setObjectName(QStringLiteral("snmpVersionTabs"));
    auto *communityTab = new QWidget(versionTabs_);
    auto *communityForm = new QFormLayout(communityTab);
    communityField_ = new QLineEdit(communityTab);
    communityField_->setObjectName(QStringLiteral("communityField"));
    // The community can be read while it is being typed and is masked otherwise. The two pass
    // phrases further down are masked at all times.
    communityField_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    communityForm->addRow(tr("C&ommunity:"), communityField_);
    versionTabs_->addWidget(communityTab);
    auto *v3Tab = new QWidget(versionTabs_);
    auto *v3Form = new QFormLayout(v3Tab);
    securityNameField_ = new QLineEdit(v3Tab);
    securityNameField_->setObjectName(QStringLiteral("securityNameField"));
    v3Form->addRow(tr("&User name:"), securityNameField_);
    securityLevelPopup_ = new QComboBox(v3Tab);
    securityLevelPopup_->setObjectName(QStringLiteral("securityLevelPopup"));
    // The order matters: the index of the chosen entry is stored as the security level, 0 to 2.
    // Inserting or moving an entry would change the meaning of targets that are already saved.
    securityLevelPopup_->addItems({tr("No authentication, no privacy"), tr("Authentication, no privacy"),
                                   tr("Authentication and privacy")});
    v3Form->addRow(tr("Security &level:"), securityLevelPopup_);
    auto *auth = new QHBoxLayout;
    authProtocolGroup_ = new QButtonGroup(v3Tab);
    // The id of each button is the stored protocol value, here 0 for MD5 and 1 for SHA, and the
    // privacy pair below follows the same pattern with 0 for DES and 1 for AES. The ampersands
    // mark the keyboard mnemonics and are not shown as text.
    for (const auto &[id, name] : {std::pair {0, QStringLiteral("MD&5")}, std::pair {1, QStringLiteral("SH&A")}}) {
        auto *radio = new QRadioButton(name, v3Tab);
        radio->setObjectName(QStringLiteral("authProtocol%1").arg(id));
        authProtocolGroup_->addButton(radio, id);
        auth->addWidget(radio);
    }
    auth->addStretch(1);
    v3Form->addRow(tr("Authentication:"), auth);
    authKeyField_ = new QLineEdit(v3Tab);
    authKeyField_->setObjectName(QStringLiteral("authKeyField"));
    authKeyField_->setEchoMode(QLineEdit::Password);
    v3Form->addRow(tr("Authen&tication pass phrase:"), authKeyField_);
    auto *priv = new QHBoxLayout;
    privProtocolGroup_ = new QButtonGroup(v3Tab);
    for (const auto &[id, name] : {std::pair {0, QStringLiteral("DE&S")}, std::pair {1, QStringLiteral("A&ES")}}) {
        auto *radio = new QRadioButton(name, v3Tab);
        radio->setObjectName(QStringLiteral("privProtocol%1").arg(id));
        privProtocolGroup_->addButton(radio, id);
        priv->addWidget(radio);
    }
    priv->addStretch(1);
    v3Form->addRow(tr("Privacy:"), priv);
    privKeyField_ = new QLineEdit(v3Tab);
    privKeyField_->setObjectName(QStringLiteral("privKeyField"));
    privKeyField_->setEchoMode(QLineEdit::Password);
    v3Form->addRow(tr("P&rivacy pass phrase:"), privKeyField_);
    versionTabs_->addWidget(v3Tab);
    content->addWidget(versionTabs_);
    // Called after all rows are in place, because the width is measured from the labels present at
    // this moment. A row added later would keep its own label width and fall out of line.
    alignFormColumns({form, communityForm, v3Form});

    auto *statusRow = new QHBoxLayout;
    snmpProgress_ = spinner(snmpHostnameView_, "snmpProgress");
    snmpStatusLight_ = new QLabel(snmpHostnameView_);
    snmpStatusLight_->setObjectName(QStringLiteral("snmpStatusLight"));
    snmpStatusLight_->setFixedSize(14, 14);
    snmpStatus_ = plainLabel(QString(), snmpHostnameView_, "snmpStatus");
    statusRow->addWidget(snmpProgress_);
    statusRow->addWidget(snmpStatusLight_);
    statusRow->addWidget(snmpStatus_, 1);
    content->addLayout(statusRow);
    snmpExtendedStatus_ = plainLabel(QString(), snmpHostnameView_, "snmpExtendedStatus");
    content->addWidget(snmpExtendedStatus_);
    content->addStretch(1);

    // Edits write the dictionary and return the page to "unchecked".
    for (QLineEdit *field : {hostnameField_, communityField_, securityNameField_, authKeyField_, privKeyField_}) {
        // textEdited reports typing only and not setText(), so filling the fields from the target
        // does not come back as an edit. Return is handled separately and starts a check from the
        // host and community fields.
        connect(field, &QLineEdit::textEdited, this, [this] { snmpFieldEdited(); });
        connect(field, &QLineEdit::returnPressed, this, [this, field] { controlTextDidEndEditing(field, true); });
    }
    // Unlike textEdited, this signal is also sent when the code changes the index.
    // loadSnmpFields() does so, and the loadingSnmpFields_ flag then keeps snmpFieldEdited() from
    // writing half-loaded fields into the target.
    connect(securityLevelPopup_, &QComboBox::currentIndexChanged, this, [this] { snmpFieldEdited(); });
    for (QButtonGroup *group : {versionGroup_, authProtocolGroup_, privProtocolGroup_})
        connect(group, &QButtonGroup::idClicked, this, [this] { snmpFieldEdited(); });
}

void ConfigurationAssistantWindowController::buildInterfacePage()
{
    QVBoxLayout *content = interfaceView_->contentLayout();
    auto *row = new QHBoxLayout;
    interfaceProgress_ = spinner(interfaceView_, "interfaceProgress");
    row->addWidget(plainLabel(tr("The best candidates come first. Rates are live."), interfaceView_), 1);
    row->addWidget(interfaceProgress_);
    content->addLayout(row);
    interfaceTable_ = new QListWidget(interfaceView_);
    interfaceTable_->setObjectName(QStringLiteral("interfaceTable"));
    interfaceTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(interfaceTable_, &QListWidget::itemSelectionChanged, this, [this] { interfaceSelectionChanged(); });
    connect(interfaceTable_, &QListWidget::itemDoubleClicked, this, [this] { nextView(); });
    content->addWidget(interfaceTable_, 1);
    interfaceTableProgress_ = spinner(interfaceView_, "interfaceTableProgress");
    content->addWidget(interfaceTableProgress_, 0, Qt::AlignHCenter);
    // Takes the place of the table when the first pass brings no rows. The text agrees with
    // storeSelectedInterfaceInConfigurationTarget(), which writes interface index 0 when nothing
    // is selected.
    noInterfacesView_ = new QWidget(interfaceView_);
    noInterfacesView_->setObjectName(QStringLiteral("noInterfacesView"));
    auto *none = new QVBoxLayout(noInterfacesView_);
    none->addWidget(plainLabel(tr("No interfaces were found. You can still go on; the target then measures "
                                  "interface 0."),
                               noInterfacesView_));
    noInterfacesView_->hide();
    content->addWidget(noInterfacesView_, 1);
}

void ConfigurationAssistantWindowController::buildValidatePage()
{
    QVBoxLayout *content = validateView_->contentLayout();
    auto *graphRow = new QHBoxLayout;
    validateScroll_ = new OverlayScrollView(validateView_);
    validateScroll_->setObjectName(QStringLiteral("validateGraphScroll"));
    validateScroll_->setMinimumHeight(140);
    validateGraph_ = new KTGraphView;
    validateGraph_->setObjectName(QStringLiteral("validateGraph"));
    validateGraph_->resize(520, 140);
    validateGraph_->awakeFromNib(validateScroll_);
    validateStrip_ = new KTGraphHorizScaleView(validateView_);
    validateStrip_->setObjectName(QStringLiteral("validateGraphScale"));
    validateStrip_->setFixedWidth(48);
    graphRow->addWidget(validateScroll_, 1);
    graphRow->addWidget(validateStrip_);
    content->addLayout(graphRow, 1);

    auto *grid = new QGridLayout;
    validateFirstLabel_ = plainLabel(QString(), validateView_, "validateFirstLabel");
    validateFirstText_ = plainLabel(QString(), validateView_, "validateFirstText");
    validateSecondLabel_ = plainLabel(QString(), validateView_, "validateSecondLabel");
    validateSecondText_ = plainLabel(QString(), validateView_, "validateSecondText");
    grid->addWidget(validateFirstLabel_, 0, 0);
    grid->addWidget(validateFirstText_, 0, 2);
    grid->addWidget(validateSecondLabel_, 1, 0);
    grid->addWidget(validateSecondText_, 1, 2);
    const QStringList checkLabels {tr("Responding to queries"), tr("Bandwidth counters updating"),
                                   tr("64-bit counters")};
    // The three checks are addressed by index from here on: 0 for answers, 1 for moving counters
    // and 2 for 64-bit counters. updateValidateViewInfo() passes the same numbers to
    // setValidateLight(). They take grid rows 2 to 4, below the two rows of target details.
    for (int i = 0; i < 3; ++i) {
        validateCheckLabels_[i] = plainLabel(checkLabels.at(i), validateView_);
        validateCheckLabels_[i]->setObjectName(QStringLiteral("validateCheckLabel%1").arg(i));
        validateCheckLights_[i] = new QLabel(validateView_);
        validateCheckLights_[i]->setObjectName(QStringLiteral("validateCheckLight%1").arg(i));
        validateCheckLights_[i]->setFixedSize(16, 16);
        validateCheckTexts_[i] = plainLabel(QString(), validateView_);
        validateCheckTexts_[i]->setObjectName(QStringLiteral("validateCheckText%1").arg(i));
        grid->addWidget(validateCheckLabels_[i], 2 + i, 0);
        grid->addWidget(validateCheckLights_[i], 2 + i, 1);
        grid->addWidget(validateCheckTexts_[i], 2 + i, 2);
    }
    grid->setColumnStretch(2, 1);
    content->addLayout(grid);
    // Only an SNMP agent can be asked this, so validateViewWasDisplayed() shows the box for
    // protocol 1 and hides it otherwise. It also unticks it on each visit, which sends no request
    // because clicked is not emitted for that.
    validateSnmpSendSetUpdateInterval_ =
        new QCheckBox(tr("Ask the device to refresh its interface counters every second"), validateView_);
    validateSnmpSendSetUpdateInterval_->setObjectName(QStringLiteral("validateSnmpSendSetUpdateInterval"));
    connect(validateSnmpSendSetUpdateInterval_, &QCheckBox::clicked, this, [this] { validateButtonClicked(); });
    content->addWidget(validateSnmpSendSetUpdateInterval_);
}

void ConfigurationAssistantWindowController::buildConnectionQualityPage()
{
    QVBoxLayout *content = connectionQualityView_->contentLayout();
    auto *form = new QFormLayout;
    cqModePopup_ = new QComboBox(connectionQualityView_);
    cqModePopup_->setObjectName(QStringLiteral("cqModePopup"));
    cqModePopup_->addItems({tr("One monitor"), tr("Two monitors (nearer and farther)")});
    form->addRow(tr("Mode:"), cqModePopup_);
    content->addLayout(form);

    // The hop number is kept as item data, apart from the index: hop 3 sits at index 2. Reading
    // goes through currentData() and loading through findData(), so the two numberings never mix.
    auto hopPopup = [this](const char *name) {
        auto *popup = new QComboBox(connectionQualityView_);
        popup->setObjectName(QLatin1String(name));
        for (int hop = 1; hop <= 4; ++hop)
            popup->addItem(tr("Hop %1").arg(hop), hop);
        return popup;
    };
    auto addressBox = [this](const char *name) {
        auto *box = new QComboBox(connectionQualityView_);
        box->setObjectName(QLatin1String(name));
        box->setEditable(true);
        for (const DefaultInternetEndpoints::Endpoint &endpoint : DefaultInternetEndpoints::table())
            box->addItem(endpoint.hostName);
        // Qt selects the first item added to an empty combo box, which would look like an address
        // the user has chosen. Clearing the text leaves the endpoints as mere suggestions in the
        // list.
        box->setCurrentText(QString());
        return box;
    };

    auto *first = new QGroupBox(tr("Measure the latency to"), connectionQualityView_);
    auto *firstGrid = new QGridLayout(first);
    cqWhatGroup_ = new QButtonGroup(first);
    const QStringList whatNames {tr("The &local network (router)"), tr("The &ISP"), tr("An Internet &address")};
    // The ids 0, 1 and 2 stand for the local network, the ISP and an Internet address, and are
    // stored as they are. Rows 1 and 2 have a companion field in column 1: the hop for the ISP and
    // the address box for the Internet.
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(whatNames.at(i), first);
        radio->setObjectName(QStringLiteral("cqWhat%1").arg(i));
        cqWhatGroup_->addButton(radio, i);
        firstGrid->addWidget(radio, i, 0);
    }
    cqHopPopup_ = hopPopup("cqHopPopup");
    cqAddressBox_ = addressBox("cqAddressBox");
    firstGrid->addWidget(cqHopPopup_, 1, 1);
    firstGrid->addWidget(cqAddressBox_, 2, 1);
    content->addWidget(first);

    cqFartherGroup_ = new QGroupBox(tr("…and the farther monitor to"), connectionQualityView_);
    auto *secondGrid = new QGridLayout(cqFartherGroup_);
    cqWhat2Group_ = new QButtonGroup(cqFartherGroup_);
    const QStringList what2Names {tr("The ISP"), tr("An Internet address")};
    for (int i = 0; i < 2; ++i) {
        auto *radio = new QRadioButton(what2Names.at(i), cqFartherGroup_);
        radio->setObjectName(QStringLiteral("cqWhat2_%1").arg(i + 1));
        // The ids start at 1 so that they mean the same as in the first group, 1 for the ISP and 2
        // for an Internet address. There is no id 0, because the farther monitor is not offered
        // the local network, the nearest choice.
        cqWhat2Group_->addButton(radio, i + 1);
        secondGrid->addWidget(radio, i, 0);
    }
    cqHop2Popup_ = hopPopup("cqHop2Popup");
    cqAddress2Box_ = addressBox("cqAddress2Box");
    secondGrid->addWidget(cqHop2Popup_, 0, 1);
    secondGrid->addWidget(cqAddress2Box_, 1, 1);
    content->addWidget(cqFartherGroup_);
    cqAddressError_ = plainLabel(QString(), connectionQualityView_, "cqAddressError");
    // An error red that reads on the window in either look.
    LookFollower::follow(cqAddressError_, [label = cqAddressError_] {
        label->setStyleSheet(colorCss(ViewPalette::legibleOn(QColor(0xC0, 0x1C, 0x28), ViewPalette::windowBackgroundColor())));
    });
    cqAddressError_->hide();
    content->addWidget(cqAddressError_);
    content->addStretch(1);

    // activated is sent only when the user picks an entry, so loadConnectionQualityFields() can
    // set the index without causing a write here. The same holds for the two hop popups below.
    connect(cqModePopup_, &QComboBox::activated, this, [this](int index) {
        setTargetValue(Keys::ConnectionQualityMonitorMode, qint64(index));
        connectionQualityMonitorUpdateUi();
    });
    // Choosing an Internet address puts the cursor in its box.
    connect(cqWhatGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        setTargetValue(Keys::ConnectionQualityMonitorWhat, qint64(id));
        connectionQualityMonitorUpdateUi();
        if (id == 2)
            cqAddressBox_->setFocus();
    });
    connect(cqWhat2Group_, &QButtonGroup::idClicked, this, [this](int id) {
        setTargetValue(Keys::ConnectionQualityMonitorWhat2, qint64(id));
        connectionQualityMonitorUpdateUi();
        if (id == 2)
            cqAddress2Box_->setFocus();
    });
    connect(cqHopPopup_, &QComboBox::activated, this, [this] {
        setTargetValue(Keys::ConnectionQualityNthHop, qint64(cqHopPopup_->currentData().toInt()));
        connectionQualityMonitorUpdateUi();
    });
    connect(cqHop2Popup_, &QComboBox::activated, this, [this] {
        setTargetValue(Keys::ConnectionQualityNthHop2, qint64(cqHop2Popup_->currentData().toInt()));
        connectionQualityMonitorUpdateUi();
    });
    // A typed address reaches the dictionary only when it is usable (or
    // empty); until then the page shows why and refuses Next.
    const auto addressEdited = [this](const QString &key, const QString &text) {
        // Setting the box text from code also sends currentTextChanged, hence the test for
        // loading. An unusable text leaves the last usable address in the target and stays in the
        // box alone. It survives there until the page reloads its fields: after a click on another
        // choice the box shows the stored address again.
        const QString address = text.trimmed();
        if (!loadingCqFields_ && (address.isEmpty() || MonitorAddress::isValid(address)))
            setTargetValue(key, address.isEmpty() ? QVariant() : QVariant(address));
        connectionQualityShowAddressError();
    };
    connect(cqAddressBox_, &QComboBox::currentTextChanged, this, [addressEdited](const QString &text) {
        addressEdited(Keys::ConnectionQualityMonitorAddress, text);
    });
    connect(cqAddress2Box_, &QComboBox::currentTextChanged, this, [addressEdited](const QString &text) {
        addressEdited(Keys::ConnectionQualityMonitorAddress2, text);
    });
}

void ConfigurationAssistantWindowController::buildFinalizePage()
{
    QVBoxLayout *content = finalizeView_->contentLayout();
    content->addWidget(plainLabel(tr("Give the new target a name. It is shown on its tile and in the lists."),
                                  finalizeView_));
    descriptionField_ = new QLineEdit(finalizeView_);
    descriptionField_->setObjectName(QStringLiteral("descriptionField"));
    // Reacts to typing only, so the name that finalizeViewWasDisplayed() puts into the field is
    // not written back. An emptied field passes an invalid QVariant instead of an empty text.
    connect(descriptionField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        setTargetValue(Keys::TargetDescription, text.isEmpty() ? QVariant() : QVariant(text));
    });
    content->addWidget(descriptionField_);
    content->addStretch(1);
}

void ConfigurationAssistantWindowController::setTargetValue(const QString &key, const QVariant &value)
{
    if (configurationTarget_)
        configurationTarget_->setValue(key, value);
}

// ======================================================================
// State, page flow and navigation
// ======================================================================

void ConfigurationAssistantWindowController::setConfigurationTarget(const ConfigurationTargetRef &target)
{
    // The type "unknown" is more than a placeholder: windowDidLoad() opens the type page for it,
    // and nextView() sees from it that no choice has been clicked yet.
    configurationTarget_ = target ? target : Configuration::newConfigurationTargetWithDefaults(QStringLiteral("unknown"));
}

UPnPController *ConfigurationAssistantWindowController::upnpController() const
{
    // A controller set on this object takes precedence over the application's one. The result can
    // be null, either without an application controller or when the cast fails, so callers have to
    // be ready for a program without UPnP.
    if (upnpController_)
        return upnpController_;
    if (appController_)
        return dynamic_cast<UPnPController *>(appController_->upnpController());
    return nullptr;
}

void ConfigurationAssistantWindowController::setMonitorType(qint64 type)
{
    // Keeps both ends of the route in step: the page after the type page and the page that Back on
    // the last page leads to. Other values than 0 and 1 are remembered but leave the links alone.
    monitorType_ = type;
    if (type == 0) {
        targetTypeView_->setNextView(searchForDevicesView_);
        finalizeView_->setPreviousView(validateView_);
    } else if (type == 1) {
        targetTypeView_->setNextView(connectionQualityView_);
        finalizeView_->setPreviousView(connectionQualityView_);
    }
}

void ConfigurationAssistantWindowController::setProtocol(qint64 protocol)
{
    // Protocol 0 is a UPnP gateway, 1 an SNMP device and 2 a local interface. Besides the target's
    // type this settles where Back on the validation page leads: to the search page for a gateway,
    // which has no interface to choose, and to the interface page for the other two. Without a
    // target only the number is stored.
    protocol_ = protocol;
    if (!configurationTarget_)
        return;
    if (protocol == 0) {
        configurationTarget_->setValue(Keys::TargetType, TargetKeys::TypeUpnp);
        if (windowLoaded_)
            validateView_->setPreviousView(searchForDevicesView_);
    } else if (protocol == 1) {
        configurationTarget_->setValue(Keys::TargetType, TargetKeys::TypeSnmp);
        if (windowLoaded_)
            validateView_->setPreviousView(interfaceView_);
        // snmpCheck() refuses an empty community, so a fresh target gets the usual default. A
        // community that is already in the target is left as it is.
        if (!configurationTarget_->contains(Keys::SnmpCommunity))
            configurationTarget_->setValue(Keys::SnmpCommunity, QStringLiteral("public"));
    } else if (protocol == 2) {
        configurationTarget_->setValue(Keys::TargetType, TargetKeys::TypeLocal);
        if (windowLoaded_)
            validateView_->setPreviousView(interfaceView_);
    }
}

void ConfigurationAssistantWindowController::windowDidLoad()
{
    // showWindow() can be called again for a window that is already set up. A second pass would
    // drop the devices found so far and send the user back to the start page.
    if (windowLoaded_)
        return;
    windowLoaded_ = true;
    if (!configurationTarget_)
        setConfigurationTarget(nullptr);
    friendlyIfNames_.clear();
    internetFacingIpAddress_.reset();
    performingSnmpCheck_ = false;
    searchForDevicesActiveScanning_ = false;
    monitorType_ = 0;
    searchForDevicesIsLookingForUpnp_ = false;
    searchForDevicesIsSearchingForSnmp_ = false;
    snmpSysInfo_ = std::make_shared<SnmpSysInfo>();
    snmpAutoDiscoverController_ = std::make_unique<SnmpAutoDiscoverController>();
    snmpAutoDiscoverController_->setDelegate(this);
    discoveredDevices_.clear();
    configurationAssistantDidFinish_ = false;
    hostnameDeviceIsValidSnmp_ = false;

    // Taken before any page can alter the target. Choosing a type replaces configurationTarget_
    // and choosing a device overwrites its fields, while the search page still needs the target as
    // it was handed in to preselect its row.
    originalConfigurationTarget_ = configurationTarget_->copy();

    NotificationCenter::defaultCenter().addObserver(Keys::UpnpWanDevicesDidChangeNotification, this,
                                                    [this](const Notification &) {
                                                        // The refresh is posted to the main thread and runs
                                                        // later, when the window may be gone or hidden. The
                                                        // QPointer turns null in the first case, and the
                                                        // visibility test covers the second.
                                                        QPointer<ConfigurationAssistantWindowController> self(this);
                                                        DispatchQueue::mainAsync([self] {
                                                            if (!self || !self->isVisible())
                                                                return;
                                                            QMutexLocker locker(&self->refreshUpnpDevicesLock_);
                                                            self->refreshUpnpDevices();
                                                        });
                                                    });

    const QString type = configurationTarget_->stringValue(Keys::TargetType);
    // A window of its own always begins at the type page, whatever the target says, with Back
    // leading to the introduction. The branches below apply to a sheet, which begins at the page
    // that fits its target.
    if (!isSheet()) {
        targetTypeView_->previousButton()->setEnabled(true);
        setCurrentView(targetTypeView_);
        return;
    }
    if (type == QLatin1String("unknown")) {
        targetTypeView_->previousButton()->setEnabled(false);
        setCurrentView(targetTypeView_);
    } else if (type == QLatin1String("unknown-bandwidth")) {
        setMonitorType(0);
        setCurrentView(searchForDevicesView_);
    } else if (type == TargetKeys::TypeSnmp) {
        // An existing target opens at the page where it can be edited. The type and the protocol
        // are set before the page is shown, because they re-link the pages and the display hooks
        // read protocol_; interfaceViewWasDisplayed() would otherwise load the wrong kind of rows
        // or none.
        setMonitorType(0);
        setProtocol(1);
        setCurrentView(snmpHostnameView_);
    } else if (type == TargetKeys::TypeUpnp) {
        setMonitorType(0);
        setProtocol(0);
        setCurrentView(searchForDevicesView_);
    } else if (type == TargetKeys::TypeLocal) {
        setMonitorType(0);
        setProtocol(2);
        setCurrentView(interfaceView_);
    } else if (type == TargetKeys::TypeConnectionQuality) {
        setMonitorType(1);
        setCurrentView(connectionQualityView_);
    } else {
        // A type that is not known here is treated like "unknown": the user chooses afresh, and
        // Back is disabled because the sheet starts at this page.
        targetTypeView_->previousButton()->setEnabled(false);
        setCurrentView(targetTypeView_);
    }
}

void ConfigurationAssistantWindowController::showWindow()
{
    // Page set-up and modality come before show(). Qt does not apply a change of window modality
    // to a window that is already visible.
    windowDidLoad();
    if (parentWidget())
        setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
}

void ConfigurationAssistantWindowController::setCurrentView(ZPKLinkedView *page)
{
    if (!page)
        return;
    if (!currentView_) {
        // The page file shows the introduction at load; the start page is an
        // ordinary change from it.
        currentView_ = static_cast<ZPKLinkedView *>(pageStack_->currentWidget());
        // With an empty stack there is no page to leave, so the page is taken over without running
        // hooks.
        if (!currentView_) {
            currentView_ = page;
            pageStack_->setCurrentWidget(page);
            return;
        }
    }
    // The leave hook runs while currentView_ is still the old page, and the display hook below
    // runs when the new page is already in place. DirectConnection makes both finish before this
    // method goes on, so what the old page stores is in the target by the time the new page reads
    // it.
    if (!currentView_->onLeaveCallback().isEmpty())
        QMetaObject::invokeMethod(this, currentView_->onLeaveCallback().constData(), Qt::DirectConnection);
    pageStack_->setCurrentWidget(page);
    currentView_ = page;
    if (!page->onDisplayCallback().isEmpty())
        QMetaObject::invokeMethod(this, page->onDisplayCallback().constData(), Qt::DirectConnection);
    SystemLog::log(QStringLiteral("Configuration assistant: page %1").arg(page->objectName()));
    emit pageChanged(page);
}

void ConfigurationAssistantWindowController::nextView()
{
    // Going on takes more than a link. The type page may first have to create a target, the SNMP
    // page needs a device that answered, and the connection-quality page needs usable addresses.
    // Where a condition fails, the page stays and says why.
    if (!currentView_ || !currentView_->nextView())
        return;
    // Next on the type page without a click takes the choice shown.
    if (currentView_ == targetTypeView_ && configurationTarget_
        && configurationTarget_->stringValue(Keys::TargetType) == QLatin1String("unknown"))
        monitorTypeClicked(connectionQualityRadio_->isChecked() ? 1 : 0);
    // Until a check has succeeded, the button on this page is a "Check" button. Success sets the
    // flag and renames the button to "Next", and any edit clears the flag again through
    // resetSnmpStatus().
    if (currentView_ == snmpHostnameView_ && !hostnameDeviceIsValidSnmp_) {
        snmpCheck();
        return;
    }
    if (currentView_ == connectionQualityView_ && connectionQualityInvalidAddressBox()) {
        connectionQualityShowAddressError();
        connectionQualityInvalidAddressBox()->setFocus();
        return;
    }
    // The link is read again here and not kept from the test at the top, because
    // monitorTypeClicked() may have pointed the type page at another page in the meantime.
    setCurrentView(currentView_->nextView());
}

void ConfigurationAssistantWindowController::previousView()
{
    if (!currentView_ || !currentView_->previousView())
        return;
    setCurrentView(currentView_->previousView());
}

void ConfigurationAssistantWindowController::introductionViewWasDisplayed()
{
    // Built on each display, so that the guide address and the link colour are the current ones.
    introHelpText_->setText(helpLink(QStringLiteral("If you need help, check out our "),
                                     QStringLiteral("Configuration Assistant Guide"), QStringLiteral(".")));
    introHelpText_->setVisible(hasGuide());
}

void ConfigurationAssistantWindowController::monitorTypeViewWasDisplayed()
{
    bandwidthRadio_->setChecked(monitorType_ == 0);
    connectionQualityRadio_->setChecked(monitorType_ == 1);
}

void ConfigurationAssistantWindowController::monitorTypeClicked(qint64 type)
{
    // Starts a new target and drops the old one with all that was entered. A bandwidth target
    // begins as a UPnP one; setProtocol() corrects the type once a device has been chosen. Any
    // value other than 0 is taken as connection quality.
    if (type == 0) {
        setMonitorType(0);
        configurationTarget_ = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeUpnp);
    } else {
        setMonitorType(1);
        configurationTarget_ = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    }
}

AttributedText ConfigurationAssistantWindowController::attributedRateString(const QString &text)
{
    return CAInterfaceDisplay::attributedRateString(text);
}

// ======================================================================
// Device search page
// ======================================================================

CADiscoveredDeviceList ConfigurationAssistantWindowController::discoveredDevices() const
{
    // Returns a copy of the list, so callers can walk it without holding the lock. The entries
    // themselves are shared, which means that later changes to a device show through the copy.
    QMutexLocker locker(&discoveredDevicesLock_);
    return discoveredDevices_;
}

CADDTableCellView *ConfigurationAssistantWindowController::deviceCell(int row) const
{
    // QListWidget::item() gives null for a row out of range, so the method can be called with any
    // row number. Callers must expect null.
    QListWidgetItem *item = deviceTable_->item(row);
    return item ? qobject_cast<CADDTableCellView *>(deviceTable_->itemWidget(item)) : nullptr;
}

void ConfigurationAssistantWindowController::searchForDevicesViewWasDisplayed()
{
    // Each visit begins with the scan off and its box, flags and progress widgets reset. A sweep
    // of the network starts only when the user asks for it.
    snmpAutoDiscoveryStop();

    gettingStartedText_->setText(helpLink(QStringLiteral("Check out the "), QStringLiteral("Configuration Assistant Guide"),
                                          QStringLiteral(" for more information.")));
    gettingStartedText_->setVisible(hasGuide());

    const SnmpAutoDiscoverController::Devices candidates =
        snmpAutoDiscoverController_ ? snmpAutoDiscoverController_->discoverableDevices() : SnmpAutoDiscoverController::Devices();
    // The scan can be offered only when the controller has worked out addresses to try. The range
    // text and the box follow from that, and an empty candidate list leaves the box disabled.
    searchForDevicesActiveScanIsAvailable_ = !candidates.isEmpty();
    if (searchForDevicesActiveScanIsAvailable_) {
        const auto first = snmpAutoDiscoverController_->firstDevice();
        const auto last = snmpAutoDiscoverController_->lastDevice();
        sweepNetworkDetails_->setText(QStringLiteral("%1 - %2").arg(first ? first->ipAddress() : QString(),
                                                                    last ? last->ipAddress() : QString()));
    }
    sweepCheckBox_->setEnabled(searchForDevicesActiveScanIsAvailable_);

    {
        // The block ends before syncDeviceTable() is called, because that method takes the same
        // lock again to read the list.
        QMutexLocker locker(&discoveredDevicesLock_);
        if (configurationTarget_)
            CADiscoveredDevice::addConfigurationTarget(*configurationTarget_, discoveredDevices_);
        CADiscoveredDevice::addManualOptions(discoveredDevices_);
        // The machines the enabler configured, from the user's key-value store.
        if (appController_) {
            const QVariantMap enabled = appController_->enabledDevices();
            for (auto it = enabled.cbegin(); it != enabled.cend(); ++it) {
                // The store is keyed freely, so a value that is not a map is passed over; one odd
                // entry does not keep the others out.
                if (it.value().typeId() != QMetaType::QVariantMap)
                    continue;
                const ConfigurationTargetRef target = Configuration::newConfigurationTargetFromICloud(it.value().toMap());
                if (target)
                    CADiscoveredDevice::addConfigurationTarget(*target, discoveredDevices_);
            }
        }
    }
    // The order counts. The rows must exist before one can be selected, and
    // startUpdatingUpnpDevices() merges the gateways known already, so that the target's own
    // gateway can have its row by the time searchForDevicesMakeConfigurationTargetRowActive()
    // looks for it.
    syncDeviceTable();
    startUpdatingUpnpDevices();
    searchForDevicesMakeConfigurationTargetRowActive();
    startUpdatingDiscoveredDevicesXferSpeeds();
    // Right for a local interface, which is reached from here directly. On the SNMP route
    // snmpHostnameViewWasDisplayed() sets the link to its own page again.
    interfaceView_->setPreviousView(searchForDevicesView_);
}

void ConfigurationAssistantWindowController::searchForDevicesViewDidFinish()
{
    // Everything that polls for this page's table ends with the page. The list of devices is kept,
    // so coming back shows the earlier finds at once.
    snmpAutoDiscoveryStop();
    searchForDevicesUpnpListTimer_.stop();
    discoveredDevicesSpeedsRefreshTimer_.stop();
}

void ConfigurationAssistantWindowController::startUpdatingUpnpDevices()
{
    searchForDevicesIsLookingForUpnp_ = true;
    searchForDevicesUpdateScanUI();
    UPnPController *upnp = upnpController();
    if (upnp) {
        upnp->resetUpnpThroughputDataForAllDevices();
        // Ask the gateways to answer now rather than at the next periodic search.
        upnp->ssdpSearch();
    }
    // The timer test keeps a second call from restarting the tick. The first refresh is made by
    // hand, as the timer would fire only after a full tick.
    if (!searchForDevicesUpnpListTimer_.isActive()) {
        searchForDevicesUpnpListTimer_.start(tickMilliseconds_);
        refreshUpnpDevices();
    }
    // The page counts as looking for ten ticks: with a tick of 1000 ms the status changes after 10
    // seconds. Calling this again starts the period anew.
    upnpLookingTimer_.start(10 * tickMilliseconds_);
}

void ConfigurationAssistantWindowController::refreshUpnpDevices()
{
    bool changed = false;
    {
        QMutexLocker locker(&discoveredDevicesLock_);
        // Only a different number of entries rebuilds the table. Changed figures of known devices
        // do not count here, as refreshDiscoveredDevicesXferSpeeds() redraws the cells on its own
        // tick. The status line is brought up to date either way.
        const qsizetype before = discoveredDevices_.size();
        CADiscoveredDevice::mergeUpnpList(discoveredDevices_, upnpController());
        changed = discoveredDevices_.size() != before;
    }
    if (changed)
        syncDeviceTable();
    searchForDevicesUpdateScanUI();
}

void ConfigurationAssistantWindowController::syncDeviceTable()
{
    const CADiscoveredDeviceList list = discoveredDevices();
    // Only the missing rows are added: with 3 rows in the table and 5 entries in the list, the
    // loop creates rows 3 and 4. Existing items stay, which keeps the selection and the scroll
    // position. Rows and entries belong together by index, and refreshDeviceCells() binds each
    // cell to the entry now at its index.
    for (int row = deviceTable_->count(); row < list.size(); ++row) {
        const CADiscoveredDeviceRef &entry = list.at(row);
        const std::shared_ptr<SnmpDiscoverableDevice> agent = entry->snmpDevice();
        SystemLog::log(QStringLiteral("Configuration assistant: device row %1: kind %2 %3")
                           .arg(row)
                           .arg(entry->deviceType())
                           .arg(agent ? agent->ipAddress() : entry->primaryText().value_or(QString())));
        auto *item = new QListWidgetItem(deviceTable_);
        auto *cell = new CADDTableCellView;
        item->setSizeHint(QSize(100, 48));
        // The list widget takes ownership of the cell, so it must not be deleted elsewhere.
        deviceTable_->setItemWidget(item, cell);
    }
    refreshDeviceCells();
}

void ConfigurationAssistantWindowController::refreshDeviceCells()
{
    const CADiscoveredDeviceList list = discoveredDevices();
    // Both limits are needed, because the list can have grown since the table was last brought
    // into line with it.
    for (int row = 0; row < deviceTable_->count() && row < list.size(); ++row) {
        if (CADDTableCellView *cell = deviceCell(row)) {
            cell->bind(list.at(row));
            updateDiscoveredDevicesTableRow(cell, row);
        }
    }
}

void ConfigurationAssistantWindowController::searchForDevicesUpdateScanUI()
{
    UPnPController *upnp = upnpController();
    // A missing controller counts the same as UPnP switched off. The warning is held back while an
    // SNMP scan is running, since the page then has progress to report.
    const bool ssdp = upnp && upnp->ssdpStatus() != 0;
    if (!ssdp && !searchForDevicesIsSearchingForSnmp_) {
        searchProgress_->hide();
        searchStatus_->setText(QStringLiteral("UPnP devices are not visible because UPnP could not be enabled."));
        const QString address = Configuration::getString(UpnpHelpAddressKey);
        const QString link = address.isEmpty() ? QStringLiteral("Click here")
                                               : QStringLiteral("<a href=\"%1\">Click here</a>").arg(escaped(address));
        searchSubStatus_->setText(link + QStringLiteral(" for more information."));
        searchSubStatus_->show();
        searchWarningIcon_->show();
        searchTickIcon_->hide();
        return;
    }
    // The two searches run independently, so the wording depends on which flags are set. Hints
    // from an earlier state are hidden, because this method has to lead from any state to any
    // other.
    if (searchForDevicesIsSearchingForSnmp_ || searchForDevicesIsLookingForUpnp_) {
        if (searchForDevicesIsSearchingForSnmp_ && searchForDevicesIsLookingForUpnp_)
            searchStatus_->setText(QStringLiteral("Scanning for UPnP and SNMP devices..."));
        else if (searchForDevicesIsSearchingForSnmp_)
            searchStatus_->setText(QStringLiteral("Scanning for SNMP devices..."));
        else
            searchStatus_->setText(QStringLiteral("Looking for UPnP devices..."));
        searchProgress_->show();
        searchSubStatus_->hide();
        searchWarningIcon_->hide();
        searchTickIcon_->hide();
        noDevicesView_->hide();
        return;
    }
    // Reached when UPnP works and no search is under way. Only now can an empty list be called a
    // result, which is why the no-devices hint stays hidden in the branch above.
    searchStatus_->setText(QStringLiteral("Scan complete."));
    searchProgress_->hide();
    searchWarningIcon_->hide();
    searchTickIcon_->show();
    noDevicesView_->setVisible(CADiscoveredDevice::isListEmpty(discoveredDevices()));
}

void ConfigurationAssistantWindowController::searchForDevicesMakeConfigurationTargetRowActive()
{
    if (!originalConfigurationTarget_)
        return;
    // Only gateways and SNMP agents can be matched to a row; for other types nothing is selected.
    // The comparison uses the untouched copy from windowDidLoad(), since selecting a row changes
    // the working target through deviceSelectionChanged().
    const QString type = originalConfigurationTarget_->stringValue(Keys::TargetType);
    const CADiscoveredDeviceList list = discoveredDevices();
    for (int row = 0; row < list.size(); ++row) {
        const CADiscoveredDeviceRef &entry = list.at(row);
        if (type == TargetKeys::TypeUpnp && entry->deviceType() == CADiscoveredDevice::UpnpGateway) {
            const std::shared_ptr<VQUPnPDevice> gateway = entry->upnpDevice();
            if (gateway && UPnPController::isUpnpDeviceEqual(*gateway, *originalConfigurationTarget_, true)) {
                selectDeviceRow(row);
                deviceTable_->setFocus();
                return;
            }
        } else if (type == TargetKeys::TypeSnmp && entry->deviceType() == CADiscoveredDevice::SnmpAgent) {
            const std::shared_ptr<SnmpDiscoverableDevice> agent = entry->snmpDevice();
            if (agent && agent->ipAddress() == originalConfigurationTarget_->stringValue(Keys::SnmpHostname)) {
                selectDeviceRow(row);
                deviceTable_->setFocus();
            }
        }
    }
}

void ConfigurationAssistantWindowController::selectDeviceRow(int row)
{
    // Any row outside the table, such as -1, clears the selection, so callers need no test of
    // their own.
    if (row < 0 || row >= deviceTable_->count())
        deviceTable_->clearSelection();
    else
        deviceTable_->setCurrentRow(row);
}

void ConfigurationAssistantWindowController::searchForDevicesButtonClicked()
{
    // Three outcomes: ask first, scan at once if the user has switched the question off, or stop.
    // The decision rests on searchForDevicesActiveScanning_, which the check box has set before
    // the delay timer brought control here.
    if (searchForDevicesActiveScanning_ && !Configuration::getBool(Keys::ConfigAssistantSuppressSnmpScanWarning)) {
        if (searchForDevicesSnmpScanAlert_)
            return;
        const auto first = snmpAutoDiscoverController_ ? snmpAutoDiscoverController_->firstDevice() : nullptr;
        const auto last = snmpAutoDiscoverController_ ? snmpAutoDiscoverController_->lastDevice() : nullptr;
        const qulonglong total = snmpAutoDiscoverController_ ? snmpAutoDiscoverController_->discoverableDevices().size() : 0;
        auto *alert = new QMessageBox(QMessageBox::Warning, windowTitle(), QStringLiteral("Ready to scan for SNMP devices."),
                                      QMessageBox::NoButton, this);
        alert->setObjectName(QStringLiteral("snmpScanWarning"));
        alert->setTextFormat(Qt::PlainText);
        alert->setInformativeText(
            QStringLiteral("Corvane will scan your local network for SNMP devices that respond to the community "
                           "string 'public'.\n\nWe've determined your local network to be:\n\u30FB %1-%2\n\u30FB %3 "
                           "addresses in total.\n\nNote: Use caution if you're on a corporate network as this may be "
                           "flagged as suspicious activity.")
                .arg(first ? first->ipAddress() : QString(), last ? last->ipAddress() : QString(), QString::number(total)));
        QPushButton *start = alert->addButton(QStringLiteral("Start scan"), QMessageBox::AcceptRole);
        alert->addButton(QStringLiteral("No - don't scan"), QMessageBox::RejectRole);
        alert->setDefaultButton(start);
        auto *suppress = new QCheckBox(QStringLiteral("Do not show this message again"), alert);
        alert->setCheckBox(suppress);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Anything but the start button, closing the box with Escape included, counts as no, and
        // snmpAutoDiscoveryStop() then unticks the check box. The wish not to be asked again is
        // saved with either answer, so the next tick of the box starts a scan directly.
        connect(alert, &QMessageBox::finished, this, [this, alert, start, suppress] {
            if (suppress->isChecked())
                Configuration::set(Keys::ConfigAssistantSuppressSnmpScanWarning, true);
            if (alert->clickedButton() == start)
                snmpAutoDiscoveryStart();
            else
                snmpAutoDiscoveryStop();
        });
        searchForDevicesSnmpScanAlert_ = alert;
        // open() returns at once and the answer arrives through the finished signal. The timers
        // and background results of the page go on while the question is shown.
        alert->open();
    } else if (searchForDevicesActiveScanning_) {
        snmpAutoDiscoveryStart();
    } else {
        snmpAutoDiscoveryStop();
    }
}

void ConfigurationAssistantWindowController::snmpAutoDiscoveryStart()
{
    if (!snmpAutoDiscoverController_)
        return;
    // The flags and widgets are set before the scan starts, so that the first report finds the
    // page in its scanning state. Setting the tick here matters when the method is reached by a
    // route other than the box, and it does not send clicked.
    searchForDevicesActiveScanning_ = true;
    sweepCheckBox_->setChecked(true);
    searchForDevicesIsSearchingForSnmp_ = true;
    searchForDevicesUpdateScanUI();
    searchProgress_->show();
    sweepProgress_->show();
    sweepStatus_->show();
    sweepNetworkDetails_->show();
    snmpAutoDiscoverController_->startDiscovery();
}

void ConfigurationAssistantWindowController::snmpAutoDiscoveryStop()
{
    // May be called with no scan running, and several callers do so: the display and leave hooks
    // of the search page, cancel() and cleanup(). That is why the controller is tested for null,
    // as cleanup() releases it.
    searchForDevicesActiveScanning_ = false;
    if (sweepCheckBox_)
        sweepCheckBox_->setChecked(false);
    searchForDevicesIsSearchingForSnmp_ = false;
    searchForDevicesUpdateScanUI();
    if (snmpAutoDiscoverController_)
        snmpAutoDiscoverController_->stopDiscovery();
    sweepProgress_->hide();
    sweepStatus_->hide();
    sweepNetworkDetails_->hide();
}

void ConfigurationAssistantWindowController::snmpAutoDiscoverDeviceWasFound(const std::shared_ptr<SnmpDiscoverableDevice> &device)
{
    if (device)
        SystemLog::log(QStringLiteral("Configuration assistant: SNMP agent found at %1").arg(device->ipAddress()));
    {
        // The lock covers the addition only and is released before syncDeviceTable(), which reads
        // the list under the same lock.
        QMutexLocker locker(&discoveredDevicesLock_);
        CADiscoveredDevice::addSnmpDevice(device, discoveredDevices_);
    }
    syncDeviceTable();
}

void ConfigurationAssistantWindowController::snmpAutoDiscoverProgressUpdate(quint64 devicesScanned, quint64 totalAddresses)
{
    sweepStatus_->show();
    sweepProgress_->show();
    // The range is set with every report because the total is first known here. A total of 0 would
    // give the range 0 to 0, which Qt shows as a busy bar.
    sweepProgress_->setRange(0, int(totalAddresses));
    sweepProgress_->setValue(int(devicesScanned));
    sweepStatus_->setText(QStringLiteral("%1 / %2 devices").arg(devicesScanned).arg(totalAddresses));
}

void ConfigurationAssistantWindowController::snmpAutoDiscoverDidFinish()
{
    SystemLog::log(QStringLiteral("Configuration assistant: SNMP scan finished"));
    // Stopping comes first because it recomputes the status through
    // searchForDevicesUpdateScanUI(), which can hide or replace the line below it. The finished
    // message is written afterwards and so stays visible.
    snmpAutoDiscoveryStop();
    searchSubStatus_->setTextFormat(Qt::PlainText);
    searchSubStatus_->setText(QStringLiteral("SNMP scan finished."));
    searchSubStatus_->show();
    // Back to rich text, since the same label shows the UPnP help link in another state.
    searchSubStatus_->setTextFormat(Qt::RichText);
}

void ConfigurationAssistantWindowController::startUpdatingDiscoveredDevicesXferSpeeds()
{
    if (UPnPController *upnp = upnpController())
        upnp->resetUpnpThroughputDataForAllDevices();
    if (!discoveredDevicesSpeedsRefreshTimer_.isActive()) {
        discoveredDevicesSpeedsRefreshTimer_.start(tickMilliseconds_);
        refreshDiscoveredDevicesXferSpeeds();
    }
}

void ConfigurationAssistantWindowController::refreshDiscoveredDevicesXferSpeeds()
{
    UPnPController *upnp = upnpController();
    // exchange() returns the previous value, so only the caller that finds false starts a pass;
    // ticks that arrive while gateways are slow just redraw. The flag is held by a shared pointer,
    // because the worker clears it even when the window is gone by then. The controller is
    // captured as a plain pointer and must outlive the pass.
    if (upnp && !throughputPassRunning_->exchange(true)) {
        // Blocking SOAP exchanges: on a background thread; the cells read the records.
        std::shared_ptr<std::atomic<bool>> running = throughputPassRunning_;
        QPointer<ConfigurationAssistantWindowController> self(this);
        DispatchQueue::globalAsync([upnp, running, self] {
            upnp->refreshThroughputForDevices();
            running->store(false);
            DispatchQueue::mainAsync([self] {
                if (self)
                    self->refreshDeviceCells();
            });
        });
    }
    // Redraws at once with the figures already known. The cells are drawn again when the
    // background pass has ended.
    refreshDeviceCells();
}

void ConfigurationAssistantWindowController::updateDiscoveredDevicesTableRow(CADDTableCellView *cell, int row)
{
    const CADiscoveredDeviceRef entry = cell ? cell->objectValue() : nullptr;
    if (!entry)
        return;
    const bool hasData = entry->hasData();
    const std::optional<QColor> up = archivedColor(configurationTarget_, Keys::UploadColor);
    const std::optional<QColor> down = archivedColor(configurationTarget_, Keys::DownloadColor);
    const qint64 kind = entry->deviceType();
    const bool gateway = kind == CADiscoveredDevice::UpnpGateway;
    // The same cell class serves all kinds of entries, so the parts that do not apply are hidden
    // here: rates and graph belong to a gateway and the text on the right to an SNMP agent.
    cell->miniGraph()->setVisible(gateway);
    cell->textInboundRate()->setVisible(gateway);
    cell->textOutboundRate()->setVisible(gateway);
    cell->textRightSideText()->setVisible(kind == CADiscoveredDevice::SnmpAgent);
    if (gateway) {
        const std::shared_ptr<VQUPnPDevice> device = entry->upnpDevice();
        const std::shared_ptr<UpnpThroughput> throughput = device ? device->throughputData() : nullptr;
        // The two pointers made below share the record's reference count while pointing at arrays
        // inside it. No array is ever deleted on its own, and a locked pointer keeps the whole
        // record alive.
        if (throughput) {
            // The record's series live as long as the record; the graph holds them weakly.
            std::shared_ptr<GraphDataArray> in(throughput, &throughput->inDataArray());
            std::shared_ptr<GraphDataArray> out(throughput, &throughput->outDataArray());
            cell->miniGraph()->setInDataArray(in);
            cell->miniGraph()->setOutDataArray(out);
        }
        cell->miniGraph()->setFitDataArrayToSize(true);
        cell->miniGraph()->setDrawInColor(hasData);
        cell->miniGraph()->setConfigurationTarget(configurationTarget_);
        cell->miniGraph()->update();
    }
    // Qt keeps the current row after clearSelection(), so the row number alone would leave a
    // deselected row drawn as selected. Both conditions have to hold.
    const bool selected = deviceTable_->currentRow() == row && deviceTable_->item(row) && deviceTable_->item(row)->isSelected();
    const QColor secondary = ViewPalette::secondaryLabelColor();
    if (selected) {
        const QColor control = ViewPalette::toQColor(Configuration::controlTextColor());
        cell->miniGraph()->setSelected(true);
        cell->textInboundRate()->setDefaultColor(control);
        cell->textOutboundRate()->setDefaultColor(control);
    } else {
        cell->miniGraph()->setSelected(false);
        cell->textSecondary()->setStyleSheet(colorCss(secondary));
        // Inbound goes with the download colour and outbound with the upload colour. Until the
        // entry has data, or when the target has no usable colour, the rates stay in the secondary
        // colour.
        cell->textInboundRate()->setDefaultColor(hasData && down ? *down : secondary);
        cell->textOutboundRate()->setDefaultColor(hasData && up ? *up : secondary);
    }
}

CADiscoveredDeviceRef ConfigurationAssistantWindowController::selectedDevice() const
{
    const QList<QListWidgetItem *> selection = deviceTable_->selectedItems();
    if (selection.isEmpty())
        return nullptr;
    // The table row is used as the index into the current list. The range is tested because table
    // and list are not updated in one step.
    const int row = deviceTable_->row(selection.first());
    const CADiscoveredDeviceList list = discoveredDevices();
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

std::shared_ptr<VQUPnPDevice> ConfigurationAssistantWindowController::selectedGateway() const
{
    const CADiscoveredDeviceRef entry = selectedDevice();
    return entry ? entry->upnpDevice() : nullptr;
}

void ConfigurationAssistantWindowController::deviceSelectionChanged()
{
    // The choice is stored first, because the cells take their colours from the target. All rows
    // are redrawn, as both the row that lost the selection and the one that gained it look
    // different.
    storeSelectedSearchedDeviceInConfigurationTarget();
    for (int row = 0; row < deviceTable_->count(); ++row)
        updateDiscoveredDevicesTableRow(deviceCell(row), row);
}

void ConfigurationAssistantWindowController::storeSelectedSearchedDeviceInConfigurationTarget()
{
    const CADiscoveredDeviceRef entry = selectedDevice();
    if (!entry || !configurationTarget_)
        return;
    // A gateway's name written as the description while the user moved over
    // its row is not the description of another device chosen afterwards.
    if (gatewayDescription_ && configurationTarget_->stringValue(Keys::TargetDescription) == *gatewayDescription_)
        configurationTarget_->remove(Keys::TargetDescription);
    // Example: selecting the gateway "Router A" writes that name and remembers it. Selecting an
    // SNMP agent next finds the two equal and removes the description, so that
    // storeSelectedInterfaceInConfigurationTarget() can form its own. A name that differs from the
    // remembered one stays.
    gatewayDescription_.reset();
    switch (entry->deviceType()) {
    case CADiscoveredDevice::SnmpAgent: {
        const std::shared_ptr<SnmpDiscoverableDevice> agent = entry->snmpDevice();
        if (!agent)
            return;
        const QString host = agent->hostname().value_or(QString());
        // The host name is preferred and the address used when there is none. The interface set
        // below is cleared because an index belongs to one device and would point to some other
        // interface on the new one.
        configurationTarget_->setValue(Keys::SnmpHostname, host.isEmpty() ? agent->ipAddress() : host);
        configurationTarget_->setValue(Keys::SnmpCommunity, agent->community());
        configurationTarget_->setValue(Keys::InterfaceIndex, qint64(0));
        configurationTarget_->setValue(Keys::InterfaceName, QStringLiteral(""));
        const std::shared_ptr<SnmpSysInfo> info = agent->snmpSysInfo();
        configurationTarget_->setValue(Keys::SnmpSystemDescription,
                                       info ? info->sysDesc().value_or(QStringLiteral("")) : QStringLiteral(""));
        // Kept for the interface page, which takes the system description from it. A later
        // successful or failed check replaces it with its own result.
        if (info)
            snmpSysInfo_ = info;
        setProtocol(1);
        searchForDevicesView_->setNextView(snmpHostnameView_);
        break;
    }
    case CADiscoveredDevice::UpnpGateway: {
        const std::shared_ptr<VQUPnPDevice> gateway = entry->upnpDevice();
        const std::shared_ptr<UpnpDeviceDescription> device = gateway ? gateway->controlPointDevice() : nullptr;
        if (!device)
            return;
        // Empty values do not overwrite what the target already holds about its gateway.
        if (!device->udn().isEmpty())
            configurationTarget_->setValue(Keys::UpnpDeviceUuid, device->udn());
        if (!device->friendlyName().isEmpty()) {
            configurationTarget_->setValue(Keys::UpnpDeviceFriendlyName, device->friendlyName());
            // The gateway's name replaces a description that differs from it. gatewayDescription_
            // is set only when the name is written here, so a description that was already the
            // same is not taken for an automatic one and removed later.
            if (!configurationTarget_->contains(Keys::TargetDescription)
                || configurationTarget_->stringValue(Keys::TargetDescription) != device->friendlyName()) {
                configurationTarget_->setValue(Keys::TargetDescription, device->friendlyName());
                gatewayDescription_ = device->friendlyName();
            }
        }
        const QUrl location = device->descriptionUrl();
        configurationTarget_->setValue(Keys::UpnpDeviceXmlLocation, location.isEmpty() ? QStringLiteral("") : location.toString());
        // The link's maximum rates come from the gateway by SOAP: read in the
        // background, written here if the gateway is still the one chosen.
        QPointer<ConfigurationAssistantWindowController> self(this);
        // The target object itself is remembered, not its contents. If monitorTypeClicked() has
        // put a new target in place, or another row has been selected when the rates arrive, the
        // comparison fails and the rates of the earlier gateway are dropped.
        const ConfigurationTargetRef target = configurationTarget_;
        DispatchQueue::globalAsync([self, gateway, target] {
            const double downstream = gateway->getWanInterfaceDownstreamMaxBitrate();
            const double upstream = gateway->getWanInterfaceUpstreamMaxBitrate();
            DispatchQueue::mainAsync([self, gateway, target, downstream, upstream] {
                if (!self || self->configurationTarget_ != target || self->selectedGateway() != gateway)
                    return;
                VQUPnPDevice::applyLinkRateLimits(*target, downstream, upstream);
            });
        });
        setProtocol(0);
        // A gateway needs neither host settings nor a choice of interface, so both pages are
        // skipped.
        searchForDevicesView_->setNextView(validateView_);
        break;
    }
    case CADiscoveredDevice::ManualSnmpEntry:
        // The manual entry carries no device data. Only the protocol and the page links are set,
        // and the host page shows whatever the target holds already.
        setProtocol(1);
        searchForDevicesView_->setNextView(snmpHostnameView_);
        snmpHostnameView_->setPreviousView(searchForDevicesView_);
        break;
    case CADiscoveredDevice::ManualLocalEntry:
        setProtocol(2);
        searchForDevicesView_->setNextView(interfaceView_);
        snmpHostnameView_->setPreviousView(searchForDevicesView_);
        break;
    default:
        break;
    }
}

void ConfigurationAssistantWindowController::addDeviceByHandClicked()
{
    // Overrides the route that a selected row may have set, which for a gateway would skip the
    // host page. The protocol is set before moving on, so the target already has its type and a
    // community when the page loads its fields.
    searchForDevicesView_->setNextView(snmpHostnameView_);
    snmpHostnameView_->setPreviousView(searchForDevicesView_);
    setProtocol(1);
    nextView();
}

// ======================================================================
// SNMP device page
// ======================================================================

bool ConfigurationAssistantWindowController::isAcceptableCommunity(const QString &community)
{
    // The limit applies to the UTF-8 form that is sent and not to the characters: 200 letters of
    // two bytes each make 400 bytes and are refused.
    if (community.isEmpty() || community.toUtf8().size() > 255)
        return false;
    for (const QChar c : community) {
        // Refuses line breaks and tabs, and also format characters such as a zero-width space. The
        // latter are invisible, so a pasted one would make the community fail without any sign of
        // why.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

void ConfigurationAssistantWindowController::loadSnmpFields()
{
    if (!configurationTarget_)
        return;
    // Must be set before the first widget is touched and cleared after the last. Changing the
    // popup index sends a signal that ends in snmpFieldEdited(), which would write the fields back
    // while some still show the previous values.
    loadingSnmpFields_ = true;
    const ConfigurationTarget &t = *configurationTarget_;
    hostnameField_->setText(t.stringValue(Keys::SnmpHostname));
    communityField_->setText(t.stringValue(Keys::SnmpCommunity));
    securityNameField_->setText(t.stringValue(Keys::SnmpV3SecurityName));
    authKeyField_->setText(t.stringValue(Keys::SnmpV3AuthKey));
    privKeyField_->setText(t.stringValue(Keys::SnmpV3PrivKey));
    // A target without a version is shown as 1, which is v2c. The value is clamped because
    // button() returns null for an unknown id, and then no button would be ticked.
    const qint64 version = t.contains(Keys::SnmpVersion) ? t.integerValue(Keys::SnmpVersion) : 1;
    if (QAbstractButton *button = versionGroup_->button(int(std::clamp<qint64>(version, 0, 2))))
        button->setChecked(true);
    // The version tabs: the community for 1 and 2c, the SNMPv3 settings for 3.
    versionTabs_->setCurrentIndex(version == 2 ? 1 : 0);
    // A stored level outside the list is brought to the nearest valid one, so 5 is shown as 2. The
    // protocol choices below are limited to 0 and 1 in the same way.
    securityLevelPopup_->setCurrentIndex(int(std::clamp<qint64>(t.integerValue(Keys::SnmpV3SecurityLevel), 0, 2)));
    if (QAbstractButton *button = authProtocolGroup_->button(int(std::clamp<qint64>(t.integerValue(Keys::SnmpV3AuthProtocol), 0, 1))))
        button->setChecked(true);
    if (QAbstractButton *button = privProtocolGroup_->button(int(std::clamp<qint64>(t.integerValue(Keys::SnmpV3PrivProtocol), 0, 1))))
        button->setChecked(true);
    loadingSnmpFields_ = false;
}

void ConfigurationAssistantWindowController::snmpFieldEdited()
{
    if (loadingSnmpFields_ || !configurationTarget_)
        return;
    ConfigurationTarget &t = *configurationTarget_;
    // Every edit writes all the fields, which spares a handler per field. The host is trimmed,
    // since a pasted blank would make it invalid, while community and pass phrases are kept as
    // typed because a blank can belong to them.
    t.setValue(Keys::SnmpHostname, hostnameField_->text().trimmed());
    t.setValue(Keys::SnmpCommunity, communityField_->text());
    // checkedId() is -1 when no button is ticked; max() turns that into 0, so no negative value
    // gets into the target.
    t.setValue(Keys::SnmpVersion, qint64(std::max(0, versionGroup_->checkedId())));
    t.setValue(Keys::SnmpV3SecurityName, securityNameField_->text());
    t.setValue(Keys::SnmpV3AuthKey, authKeyField_->text());
    t.setValue(Keys::SnmpV3PrivKey, privKeyField_->text());
    t.setValue(Keys::SnmpV3SecurityLevel, qint64(securityLevelPopup_->currentIndex()));
    t.setValue(Keys::SnmpV3AuthProtocol, qint64(std::max(0, authProtocolGroup_->checkedId())));
    t.setValue(Keys::SnmpV3PrivProtocol, qint64(std::max(0, privProtocolGroup_->checkedId())));
    versionTabs_->setCurrentIndex(versionGroup_->checkedId() == 2 ? 1 : 0);
    // A successful check holds for the settings it was made with. After an edit the button reads
    // "Check" again and nextView() asks for a new one.
    resetSnmpStatus();
}

void ConfigurationAssistantWindowController::snmpHostnameViewWasDisplayed()
{
    resetSnmpStatus();
    {
        QMutexLocker locker(&interfacesLock_);
        // Rows belong to the device they were read from, and a change of host would leave foreign
        // interfaces in the table. The block releases the lock before reloadInterfaceTable() reads
        // the list.
        interfaces_.clear();
        snmpRows_.clear();
    }
    reloadInterfaceTable();
    performingSnmpCheck_ = false;
    // Comes before the fields are loaded, because it adds the default community to a target
    // without one and the field should show it.
    setProtocol(1);
    loadSnmpFields();
    hostnameField_->setFocus();
    interfaceView_->setPreviousView(snmpHostnameView_);
    // When an SNMP target is opened just to choose another interface, the check starts unasked. If
    // it succeeds, the page moves on by itself.
    if (editSnmpInterfaceMode_)
        snmpCheck();
}

void ConfigurationAssistantWindowController::resetSnmpStatus()
{
    snmpProgress_->hide();
    snmpStatusLight_->hide();
    snmpStatus_->setText(QStringLiteral("Click 'Check' to test these settings."));
    snmpExtendedStatus_->setText(QString());
    snmpHostnameView_->nextButton()->setText(QStringLiteral("Check"));
    // This flag, not the button's text, decides in nextView() whether to check or to go on. The
    // two are changed together so that the button says what it will do.
    hostnameDeviceIsValidSnmp_ = false;
}

void ConfigurationAssistantWindowController::controlTextDidEndEditing(QLineEdit *field, bool returnPressed)
{
    // Only Return in the host or community field starts a check. Merely leaving a field does
    // nothing, and neither does Return in the SNMPv3 fields.
    if (!returnPressed || (field != hostnameField_ && field != communityField_))
        return;
    // Tells the completion handler in snmpCheck() that the user started the check from a field, so
    // it does not move the focus when the host is unknown.
    snmpHostnameFocusStayed_ = true;
    snmpCheck();
}

void ConfigurationAssistantWindowController::snmpCheck()
{
    if (!configurationTarget_)
        return;
    // Common end of all early refusals: no progress, no light, an explanation and the cursor in
    // the field that needs attention. No check has been started at that point, so there is nothing
    // to undo.
    auto refuse = [this](const QString &status, const QString &extended, QLineEdit *focus) {
        snmpProgress_->hide();
        snmpStatusLight_->hide();
        snmpStatus_->setText(status);
        snmpExtendedStatus_->setText(extended);
        focus->setFocus();
    };
    const QString host = configurationTarget_->stringValue(Keys::SnmpHostname);
    // The emptiness tests come before the format tests, so that a forgotten entry gets its own
    // advice instead of being called invalid.
    if (host.isEmpty()) {
        refuse(QStringLiteral("No hostname specified."),
               QStringLiteral("You must specify the hostname or IP address of the device you wish to monitor."),
               hostnameField_);
        return;
    }
    const QString community = configurationTarget_->stringValue(Keys::SnmpCommunity);
    if (community.isEmpty()) {
        refuse(QStringLiteral("SNMP Community is not specified."),
               QStringLiteral("You must set an SNMP community string. If you're unsure, 'public' is the most common "
                              "default."),
               communityField_);
        return;
    }
    // Typed texts are checked before any session is opened with them.
    if (!SnmpHostName::isValid(host)) {
        refuse(QStringLiteral("Hostname is not valid."),
               QStringLiteral("Enter a host name or an IPv4 or IPv6 address, optionally followed by ':' and a port."),
               hostnameField_);
        return;
    }
    if (!isAcceptableCommunity(community)) {
        refuse(QStringLiteral("SNMP Community is not valid."),
               QStringLiteral("The community must be at most 255 bytes long and hold no control characters."),
               communityField_);
        return;
    }
    hostnameDeviceIsValidSnmp_ = false;
    performingSnmpCheck_ = true;
    snmpHostnameView_->nextButton()->setText(QStringLiteral("Check"));
    if (snmpSysInfo_)
        snmpSysInfo_->setStatusText(QStringLiteral("Checking..."));
    snmpStatus_->setText(QStringLiteral("Checking..."));
    snmpExtendedStatus_->setText(QString());
    snmpStatusLight_->hide();
    snmpProgress_->show();

    // Numbers the checks. If check 4 is still waiting when check 5 starts, the answer to 4 finds
    // the counter at 5 and is dropped, however late it arrives. cleanup() raises the counter as
    // well.
    const quint64 generation = ++snmpCheckGeneration_;
    // The background probe works on a copy, so typing during the check neither changes its
    // settings halfway nor lets two threads use the same target.
    const ConfigurationTargetRef snapshot = configurationTarget_->copy();
    QPointer<ConfigurationAssistantWindowController> self(this);
    DispatchQueue::globalAsync([self, snapshot, generation] {
        auto probe = std::make_shared<SnmpSysInfo>();
        probe->initWithConfigurationTarget(*snapshot);
        probe->setInterfaceIndex(-1);
        probe->query();
        DispatchQueue::mainAsync([self, probe, generation] {
            // A closed window can still exist, so testing the pointer is not enough; cleanedUp_
            // covers the time between closing and deletion.
            if (!self || self->cleanedUp_)
                return;
            // Each completion shows the state of the latest check only.
            if (generation != self->snmpCheckGeneration_)
                return;
            self->snmpSysInfo_ = probe;
            self->snmpProgress_->hide();
            AssistantImages::show(self->snmpStatusLight_, probe->statusImage(), 14);
            self->snmpStatusLight_->show();
            self->snmpStatus_->setText(probe->statusText().value_or(QString()));
            if (probe->hasError()) {
                self->snmpExtendedStatus_->setText(probe->extendedStatusText().value_or(QString()));
                // An unknown host is most likely a typing error, so the cursor goes to the host
                // field. It stays where it is when the check was started with Return from a field.
                if (probe->statusText() == QStringLiteral("Hostname is unknown") && !self->snmpHostnameFocusStayed_)
                    self->hostnameField_->setFocus();
            } else {
                self->hostnameDeviceIsValidSnmp_ = true;
                self->snmpHostnameView_->nextButton()->setText(QStringLiteral("Next"));
                self->snmpHostnameView_->nextButton()->setFocus();
                self->snmpExtendedStatus_->setText(QStringLiteral("Click Next to continue."));
                if (self->editSnmpInterfaceMode_) {
                    // Cleared before moving on, so that the automatic step happens once. Coming
                    // back to this page later neither starts a check nor skips ahead.
                    self->editSnmpInterfaceMode_ = false;
                    self->nextView();
                }
            }
            self->performingSnmpCheck_ = false;
        });
    });
}

// ======================================================================
// Interface page
// ======================================================================

CAInterfaceList ConfigurationAssistantWindowController::interfaces() const
{
    QMutexLocker locker(&interfacesLock_);
    return interfaces_;
}

CAInterfaceTableCellView *ConfigurationAssistantWindowController::interfaceCell(int row) const
{
    return CAInterfaceTableCellView::cellOf(interfaceTable_, row);
}

void ConfigurationAssistantWindowController::interfaceViewWasDisplayed()
{
    // Each visit starts from nothing: no rows, the table hidden and disabled, the spinners on. The
    // table appears only after the first pass has measured and sorted the rows, which
    // applyInterfacePass() recognises by the first-refresh flag.
    interfaceTableIsRefreshing_ = true;
    interfaceTableIsFirstRefresh_ = true;
    interfacePassCount_ = 0;
    interfaceProgress_->show();
    interfaceTableProgress_->show();
    interfaceTable_->setEnabled(false);
    interfaceTable_->hide();
    noInterfacesView_->hide();
    {
        QMutexLocker locker(&interfacesLock_);
        interfaces_.clear();
        snmpRows_.clear();
    }
    reloadInterfaceTable();

    // Marks all work started for this visit. Raising it here, on leaving the page and in cleanup()
    // makes results of earlier visits recognisable when they arrive.
    const quint64 generation = ++interfaceGeneration_;
    const qint64 protocol = protocol_;
    const ConfigurationTargetRef snapshot = configurationTarget_ ? configurationTarget_->copy() : ConfigurationTarget::create();
    const std::optional<QString> internet = internetFacingIpAddress_;
    QPointer<ConfigurationAssistantWindowController> self(this);
    if (protocol != 1 && protocol != 2)
        return;
    DispatchQueue::globalAsync([self, generation, protocol, snapshot, internet] {
        CAInterfaceList rows;
        QList<std::shared_ptr<SnmpInterfaceRow>> snmpRows;
        std::shared_ptr<SnmpSysInfo> probe;
        if (protocol == 1) {
            probe = std::make_shared<SnmpSysInfo>();
            probe->initWithConfigurationTarget(*snapshot);
            if (SnmpHostName::isValid(snapshot->stringValue(Keys::SnmpHostname))) {
                snmpRows = probe->getInterfacesListWithConfigurationTarget(*snapshot, nullptr);
                rows = SnmpCAInterfaceRow::caInterfacesOf(snmpRows);
                // The two lists describe the same rows in two forms: one is shown and ranked, the
                // other is refreshed from the device. If their sizes differ they no longer match,
                // and both are emptied so that no row is shown which the refresh does not reach.
                if (rows.size() != snmpRows.size()) {
                    SystemLog::log(QStringLiteral("Unable to update interfaces list: %1")
                                       .arg(QStringLiteral("the interface rows are not chooser rows")));
                    rows.clear();
                    snmpRows.clear();
                }
            }
        } else {
            rows = LocalInterface::getLocalInterfaces(snapshot->toMap(), nullptr);
        }
        // Scoring and sorting are done before the rows reach the main thread, so interfaces_
        // already has a ranked order when the first measuring pass copies it.
        CAInterfaceRanking::scoreInterfacesList(rows, internet);
        CAInterfaceRanking::sortInterfacesByScore(rows);
        DispatchQueue::mainAsync([self, generation, rows, snmpRows, probe] {
            if (!self || self->cleanedUp_ || generation != self->interfaceGeneration_)
                return;
            for (const CAInterfaceRef &row : rows) {
                // The automatic row is left out. The other rows refer back to this window, and
                // cleanup() withdraws that reference because the rows can live on in a background
                // pass.
                if (row && row->interfaceType() != CAInterface::AutomaticRow)
                    row->setViewController(self);
            }
            self->counterWalkProbe_ = probe;
            // Only arms the timer. Nothing is displayed yet: the first pass a tick later fills and
            // shows the table.
            self->startUpdateInterfaceXferSpeeds();
            QMutexLocker locker(&self->interfacesLock_);
            self->interfaces_ = rows;
            self->snmpRows_ = snmpRows;
        });
    });
}

void ConfigurationAssistantWindowController::startUpdateInterfaceXferSpeeds()
{
    interfaceSpeedsRefreshTimer_.start(tickMilliseconds_);
}

void ConfigurationAssistantWindowController::stopUpdatingInterfaceXferSpeeds()
{
    interfaceSpeedsRefreshTimer_.stop();
}

void ConfigurationAssistantWindowController::runInterfacePass()
{
    // One pass at a time. The flag is read and written on the main thread only, so it needs no
    // lock.
    if (interfacePassRunning_ || cleanedUp_)
        return;
    interfacePassRunning_ = true;
    const quint64 generation = interfaceGeneration_;
    CAInterfaceList rows;
    QList<std::shared_ptr<SnmpInterfaceRow>> snmpRows;
    {
        // Copies the lists, but the rows in them are shared. The background pass therefore updates
        // the same objects that the cells show, while the lists here can be replaced freely in the
        // meantime.
        QMutexLocker locker(&interfacesLock_);
        rows = interfaces_;
        snmpRows = snmpRows_;
    }
    const qint64 protocol = protocol_;
    const ConfigurationTargetRef snapshot = configurationTarget_ ? configurationTarget_->copy() : ConfigurationTarget::create();
    const std::shared_ptr<SnmpSysInfo> probe = counterWalkProbe_;
    const std::optional<QString> internet = internetFacingIpAddress_;
    QPointer<ConfigurationAssistantWindowController> self(this);
    // The counter walk waits for the device: it runs in the background on the
    // rows themselves (each field is atomic), and the new order is applied here.
    DispatchQueue::globalAsync([self, generation, rows, snmpRows, protocol, snapshot, probe, internet] {
        // SNMP rows are refreshed over the network with the probe that read them, local ones by
        // the operating system's counters. With no probe or no SNMP rows the pass merely sorts
        // again.
        if (protocol == 1 && probe && !snmpRows.isEmpty()) {
            probe->initWithConfigurationTarget(*snapshot);
            probe->refreshInterfacesXferSpeeds(snmpRows);
        } else if (protocol == 2) {
            LocalInterface::refreshInterfaceXferSpeeds(rows);
        }
        // Sorts a list of its own, since interfaces_ may be read on the main thread meanwhile. The
        // new order is adopted in applyInterfacePass().
        CAInterfaceList sorted = rows;
        CAInterfaceRanking::scoreInterfacesList(sorted, internet);
        CAInterfaceRanking::sortInterfacesByScore(sorted);
        DispatchQueue::mainAsync([self, generation, sorted] {
            if (self)
                self->applyInterfacePass(generation, sorted);
        });
    });
}

void ConfigurationAssistantWindowController::applyInterfacePass(quint64 generation, const CAInterfaceList &sorted)
{
    interfacePassRunning_ = false;
    // A result from a visit that has ended is dropped without arming the timer again, which is how
    // the cycle of passes comes to an end.
    if (cleanedUp_ || generation != interfaceGeneration_)
        return;
    ++interfacePassCount_;
    // After the first pass only the order can change, so the selection is carried over and the
    // next pass is scheduled. The rest of the method sets up the table for its first appearance.
    if (!interfaceTableIsFirstRefresh_) {
        reorderInterfaces(sorted);
        startUpdateInterfaceXferSpeeds();
        return;
    }
    {
        QMutexLocker locker(&interfacesLock_);
        interfaces_ = sorted;
    }
    if (interfaceTableIsFirstRefresh_) {
        interfaceTableIsFirstRefresh_ = false;
        interfaceProgress_->hide();
        interfaceTableProgress_->hide();
        if (!sorted.isEmpty()) {
            for (int i = 0; i < sorted.size(); ++i) {
                const CAInterfaceRef &row = sorted.at(i);
                SystemLog::log(QStringLiteral("Configuration assistant: interface row %1: %2")
                                   .arg(i)
                                   .arg(row->interfaceType() == CAInterface::AutomaticRow ? QStringLiteral("(automatic)")
                                                                                          : row->ifDescr()));
            }
            // The table is shown and enabled before it is asked to take the focus, because Qt does
            // not give the focus to a hidden or disabled widget.
            interfaceTable_->show();
            interfaceTable_->setEnabled(true);
            reloadInterfaceTable();
            interfaceTable_->setFocus();
            // Preselects the interface the target names already, so that editing a target does not
            // change it by accident. Where there is no match, the lookups return 0, the
            // best-ranked row.
            int row = 0;
            if (configurationTarget_ && protocol_ == 1)
                row = tableIndexForSnmpInterfaceIndex(configurationTarget_->integerValue(Keys::InterfaceIndex));
            else if (configurationTarget_ && protocol_ == 2)
                row = tableIndexForLocalInterface(configurationTarget_->boolValue(Keys::LocalInterfaceAuto),
                                                  configurationTarget_->stringValue(Keys::LocalInterfaceName));
            selectInterfaceRow(row);
            interfaceTableIsRefreshing_ = false;
            noInterfacesView_->hide();
        } else {
            noInterfacesView_->show();
            interfaceTable_->hide();
        }
    }
    startUpdateInterfaceXferSpeeds();
}

void ConfigurationAssistantWindowController::reorderInterfaces(const CAInterfaceList &sorted)
{
    // Has to be read before the list is replaced: the selection is a row number, and in the new
    // order the same number can mean another interface.
    const CAInterfaceRef selected = selectedInterface();
    {
        QMutexLocker locker(&interfacesLock_);
        interfaces_ = sorted;
    }
    reloadInterfaceTable();
    int row = -1;
    if (selected) {
        for (int i = 0; i < sorted.size(); ++i) {
            // Matches the same object or, failing that, the same index and description. If the
            // selected interface was in row 2 and now ranks first, the loop yields 0 and the
            // selection moves with it. If it is gone, -1 clears the selection.
            if (sorted.at(i) == selected
                || (sorted.at(i)->ifIndex() == selected->ifIndex() && sorted.at(i)->ifDescr() == selected->ifDescr())) {
                row = i;
                break;
            }
        }
    }
    selectInterfaceRow(row);
}

void ConfigurationAssistantWindowController::reloadInterfaceTable()
{
    CAInterfaceTableCellView::reloadList(interfaceTable_, interfaces(), [this](CAInterfaceTableCellView *cell, int row) {
        updateInterfacesTableRow(cell, row);
    });
}

CAInterfaceRef ConfigurationAssistantWindowController::selectedInterface() const
{
    const QList<QListWidgetItem *> selection = interfaceTable_->selectedItems();
    if (selection.isEmpty())
        return nullptr;
    const int row = interfaceTable_->row(selection.first());
    // The row number is checked against the current list, because the list can be filled while the
    // table is still empty or showing the previous rows.
    const CAInterfaceList rows = interfaces();
    return row >= 0 && row < rows.size() ? rows.at(row) : nullptr;
}

void ConfigurationAssistantWindowController::selectInterfaceRow(int row)
{
    {
        // Changing the row sends the selection signal, and each one redraws all rows. The signals
        // are blocked for the change and the handler is called once afterwards, also when the
        // selection did not change, since the cells may be new.
        const QSignalBlocker blocker(interfaceTable_);
        if (row < 0 || row >= interfaceTable_->count()) {
            interfaceTable_->clearSelection();
        } else {
            interfaceTable_->setCurrentRow(row);
            interfaceTable_->item(row)->setSelected(true);
        }
    }
    interfaceSelectionChanged();
}

void ConfigurationAssistantWindowController::interfaceSelectionChanged()
{
    for (int row = 0; row < interfaceTable_->count(); ++row)
        updateInterfacesTableRow(interfaceCell(row), row);
}

void ConfigurationAssistantWindowController::updateInterfacesTableRow(CAInterfaceTableCellView *cell, int row)
{
    const CAInterfaceRef r = cell ? cell->objectValue() : nullptr;
    if (!r)
        return;
    // The method takes the lock itself, so call it with the lock released. reloadInterfaceTable()
    // does so by handing over a copy of the list.
    QMutexLocker locker(&interfacesLock_);
    // Bytes in either direction are enough, and a counter that is not known counts as 0. Until
    // then the graph and the rates are drawn without the target's colours.
    const bool hasData = r->totalBytesIn().value_or(0) > 0 || r->totalBytesOut().value_or(0) > 0;
    const std::optional<QColor> up = archivedColor(configurationTarget_, Keys::UploadColor);
    const std::optional<QColor> down = archivedColor(configurationTarget_, Keys::DownloadColor);
    // The automatic row stands for whichever interface is preferred, so there is no series of its
    // own to draw. All others get their graph again, because cells can be reused for other rows.
    if (r->interfaceType() == CAInterface::AutomaticRow) {
        cell->miniGraph()->hide();
    } else {
        cell->miniGraph()->show();
        cell->miniGraph()->setSeries(r->miniGraph());
        cell->miniGraph()->setFitDataArrayToSize(true);
        cell->miniGraph()->setDrawInColor(hasData);
        cell->miniGraph()->setConfigurationTarget(configurationTarget_);
        cell->miniGraph()->update();
    }
    QListWidgetItem *item = interfaceTable_->item(row);
    const bool selected = item && item->isSelected();
    const QColor secondary = ViewPalette::secondaryLabelColor();
    r->setIsSelected(selected);
    cell->miniGraph()->setSelected(selected);
    if (selected) {
        const QColor control = ViewPalette::toQColor(Configuration::controlTextColor());
        cell->textSecondary()->setStyleSheet(colorCss(control));
        cell->textInboundRate()->setDefaultColor(control);
        cell->textOutboundRate()->setDefaultColor(control);
    } else {
        cell->textSecondary()->setStyleSheet(colorCss(secondary));
        cell->textInboundRate()->setDefaultColor(hasData && down ? *down : secondary);
        cell->textOutboundRate()->setDefaultColor(hasData && up ? *up : secondary);
    }
    cell->textPrimary()->setAttributedText(CAInterfaceDisplay::primaryText(*r));
}

int ConfigurationAssistantWindowController::tableIndexForSnmpInterfaceIndex(qint64 interfaceIndex) const
{
    const CAInterfaceList rows = interfaces();
    for (int i = 0; i < rows.size(); ++i) {
        // Compares the device's own interface number, which has nothing to do with the position in
        // the ranked table. Interface 12, for example, may sit in row 0.
        if (rows.at(i)->ifIndexValue() == interfaceIndex)
            return i;
    }
    return 0;
}

int ConfigurationAssistantWindowController::tableIndexForLocalInterface(bool automatic, const QString &interfaceName) const
{
    // The automatic choice has no interface name to search for and is mapped to the first row. A
    // name that is no longer present ends at the same row.
    if (automatic)
        return 0;
    const CAInterfaceList rows = interfaces();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->ifDescr() == interfaceName)
            return i;
    }
    return 0;
}

void ConfigurationAssistantWindowController::interfaceViewDidFinish()
{
    // The selection is stored first, while table and list still belong together. Raising the
    // generation then makes a pass still on its way worthless, and clearing the running flag lets
    // the next visit start its own pass without waiting for it.
    storeSelectedInterfaceInConfigurationTarget();
    stopUpdatingInterfaceXferSpeeds();
    ++interfaceGeneration_;
    interfacePassRunning_ = false;
    validateView_->setPreviousView(interfaceView_);
}

void ConfigurationAssistantWindowController::storeSelectedInterfaceInConfigurationTarget()
{
    if (!configurationTarget_)
        return;
    ConfigurationTarget &t = *configurationTarget_;
    // Nothing selected is a permitted state, as when no interfaces were found. Interface 0 is
    // written and the other fields stay untouched.
    if (interfaceTable_->selectedItems().isEmpty()) {
        t.setValue(Keys::InterfaceIndex, qint64(0));
        return;
    }
    const CAInterfaceRef r = selectedInterface();
    if (!r)
        return;
    if (protocol_ == 1) {
        // An interface without an index becomes 0 and one without a description becomes "unknown",
        // so the target has both fields in any case.
        t.setValue(Keys::InterfaceIndex, r->ifIndex().isEmpty() ? qint64(0) : r->ifIndexValue());
        t.setValue(Keys::InterfaceName, r->ifDescr().isEmpty() ? QStringLiteral("unknown") : r->ifDescr());
        const QString sysDesc = snmpSysInfo_ ? snmpSysInfo_->sysDesc().value_or(QString()) : QString();
        t.setValue(Keys::SnmpSystemDescription, sysDesc.isNull() ? QStringLiteral("") : sysDesc);
        // Only a target without a description gets one, so a name given earlier survives. For the
        // host "switch" and the interface "eth0" it becomes "switch [eth0]".
        if (!t.contains(Keys::TargetDescription) && t.contains(Keys::SnmpHostname) && t.contains(Keys::InterfaceName))
            t.setValue(Keys::TargetDescription,
                       t.stringValue(Keys::SnmpHostname) + QStringLiteral(" [") + t.stringValue(Keys::InterfaceName)
                           + QStringLiteral("]"));
    } else if (protocol_ == 2) {
        const bool automatic = r->interfaceType() == CAInterface::AutomaticRow;
        const QString name = automatic ? QString() : r->ifDescr();
        if (!t.contains(Keys::TargetDescription)) {
            if (automatic)
                t.setValue(Keys::TargetDescription, QStringLiteral("Local Interface: Preferred (Automatic)"));
            else if (!name.isEmpty())
                t.setValue(Keys::TargetDescription,
                           QStringLiteral("Local Interface: ") + LocalInterface::getFriendlyNameForInterface(name));
        }
        // An interface without a name cannot be found again later, so it is stored as the
        // automatic choice. Flag and name are written together: a name left over beside the
        // automatic flag would contradict it.
        if (automatic || name.isEmpty()) {
            t.setValue(Keys::LocalInterfaceAuto, true);
            t.setValue(Keys::LocalInterfaceName, QStringLiteral(""));
        } else {
            t.setValue(Keys::LocalInterfaceAuto, false);
            t.setValue(Keys::LocalInterfaceName, name);
        }
    }
}

// ======================================================================
// Validation page
// ======================================================================

void ConfigurationAssistantWindowController::validateViewWasDisplayed()
{
    // While this flag is set, updateValidateViewInfo() fills in the target details but leaves the
    // three results at "Checking ...". A new preview has not measured anything yet and would show
    // failures at first.
    validateViewInitializing_ = true;
    for (QLabel *text : validateCheckTexts_)
        text->setText(QStringLiteral("Checking ..."));
    for (QLabel *light : validateCheckLights_)
        AssistantImages::show(light, std::nullopt, 16);
    validateViewPollCount_ = 0;
    validateSnmpSendSetUpdateInterval_->setVisible(protocol_ == 1);
    validateSnmpSendSetUpdateInterval_->setChecked(false);
    updateValidateViewInfo();
    validateViewStartUpdatingGraph();
}

void ConfigurationAssistantWindowController::validateViewStartUpdatingGraph()
{
    if (validateViewGraphTimer_.isActive() || !configurationTarget_)
        return;
    // The previous preview must let go of the link before that object is deleted further down, or
    // it would keep a pointer to freed memory for as long as it lives.
    if (validateViewMonitoredTarget_)
        validateViewMonitoredTarget_->setLinkedKtGraphView(nullptr);
    // The preview: a target of its own on the dictionary itself, outside the
    // application's list, adding nothing to totals or history.
    std::shared_ptr<MonitoredTarget> preview =
        MonitoredTargetFactory::initialiseMonitoredTarget(configurationTarget_, appController_, {});
    validateViewMonitoredTarget_ = preview;
    if (preview) {
        preview->setIsConfigurationAssistant(true);
        delete previewLink_;
        previewLink_ = new PreviewGraphLink(validateGraph_, validateStrip_);
        preview->setLinkedKtGraphView(previewLink_);
        previewFigures_ = std::make_shared<PreviewTargetFigures>(preview);
        validateGraph_->setGraphType(0);
        validateGraph_->setDataArrays(preview->inDataArray(), preview->outDataArray());
        validateGraph_->setConfiguration(configurationTarget_);
        validateGraph_->setTargetFigures(previewFigures_);
        validateGraph_->setAssociatedGraphHorizScaleView(validateStrip_);
        validateGraph_->loadConfiguration();
        validateStrip_->setAssociatedGraphView(validateGraph_);
        validateStrip_->setTargetFigures(previewFigures_);
        if (UPnPController *upnp = upnpController()) {
            // Only a preview that can be tied to a gateway passes this cast. It is matched with
            // the devices found so far, and previews of other types go without this step.
            if (auto association = std::dynamic_pointer_cast<UpnpTargetAssociation>(preview))
                upnp->locatedUpnpDeviceForMonitoredTarget(association);
        }
    } else {
        SystemLog::log(QStringLiteral("Corvane: no preview for target type %1")
                           .arg(configurationTarget_->stringValue(Keys::TargetType)));
    }
    // Started even when no preview could be made, so that the page does not stay at "Checking ..."
    // but arrives at a result after a few polls.
    validateViewGraphTimer_.start(tickMilliseconds_);
    updateValidateViewGraph();
}

void ConfigurationAssistantWindowController::validateViewStopUpdatingGraph()
{
    // Ends the polling only. The preview target stays until the next display of the page replaces
    // it or cleanup() releases it, and hasRunningWork() counts it for that long.
    validateViewGraphTimer_.stop();
}

void ConfigurationAssistantWindowController::validateViewDidFinish()
{
    validateViewStopUpdatingGraph();
}

void ConfigurationAssistantWindowController::updateValidateViewGraph()
{
    // The local copy keeps the preview alive for the whole poll, even if something called from
    // here releases the member.
    if (const std::shared_ptr<MonitoredTarget> preview = validateViewMonitoredTarget_) {
        // After an error the device is asked for its basic data first. The second test is not an
        // else branch: if that request cleared the error, the measurement follows in the same
        // poll.
        if (preview->hasError())
            preview->updateSysInfo();
        if (!preview->hasError())
            preview->update();
        if (SystemLog::debugEnabled())
            SystemLog::debug(QStringLiteral("Configuration assistant: preview in %1 out %2")
                                 .arg(latestSample(preview->inDataArray().get()))
                                 .arg(latestSample(preview->outDataArray().get())));
    }
    // The count is compared before it is raised. The call made on display sees 0, the next two see
    // 1 and 2, and the fourth sees 3 and ends the initial phase, three ticks after the page
    // appeared. The update below then shows the results at once.
    if (validateViewPollCount_++ > 2)
        validateViewInitializing_ = false;
    updateValidateViewInfo();
}

void ConfigurationAssistantWindowController::setValidateLight(int check, bool passed, const QString &passText,
                                                              const QString &failText, const QString &failImage)
{
    AssistantImages::show(validateCheckLights_[check], passed ? QStringLiteral("icon_ca_finalize_tick") : failImage, 16);
    validateCheckTexts_[check]->setText(passed ? passText : failText);
}

void ConfigurationAssistantWindowController::updateValidateViewInfo()
{
    // All three results are worked out anew on each poll, so a check can fall back to failed when
    // the device stops answering.
    validateRespondsToRequests_ = false;
    validateReportingData_ = false;
    validateSupportsHighCapacityCounters_ = false;
    const std::shared_ptr<MonitoredTarget> preview = validateViewMonitoredTarget_;
    const ConfigurationTargetRef t = configurationTarget_;
    if (!t)
        return;
    auto rowDetails = [this]() {
        QStringList details;
        // The interface page keeps its selection after it has been left, so its row can still be
        // read here. Empty values are left out together with their labels, and a single "-" stands
        // for no details at all.
        const CAInterfaceRef row = selectedInterface();
        if (row) {
            auto add = [&details](const QString &label, const QString &value) {
                if (!value.isEmpty())
                    details << label + value;
            };
            add(QStringLiteral("IP Address: "), row->ipAddress());
            add(QStringLiteral("Op. Status: "), CAInterfaceDisplay::statusText(row->ifOperStatus()));
            add(QStringLiteral("Admin Status: "), CAInterfaceDisplay::statusText(row->ifAdminStatus()));
            add(QStringLiteral("Type: "), row->ifType().toString());
            add(QStringLiteral("Speed: "), CAInterfaceDisplay::linkSpeedText(*row));
        }
        return details.isEmpty() ? QStringLiteral("-") : details.join(QStringLiteral(", "));
    };
    // Both directions must have counted something since the preview started. An interface that
    // only receives is not reported as updating.
    const bool reporting = preview && preview->sessionInBytes() > 0 && preview->sessionOutBytes() > 0;
    if (protocol_ == 1) {
        validateSecondText_->setText(rowDetails());
        validateFirstLabel_->setText(QStringLiteral("Target"));
        validateSecondLabel_->setText(QStringLiteral("Additional Info"));
        validateCheckLabels_[0]->setText(QStringLiteral("Responding to queries"));
        const QString name = t->stringValue(Keys::InterfaceName);
        const QString host = t->stringValue(Keys::SnmpHostname);
        const bool fieldsSet = !name.isEmpty() && !host.isEmpty() && !t->stringValue(Keys::SnmpCommunity).isEmpty();
        // Filled-in fields are not an answer: the preview must be working too.
        validateRespondsToRequests_ = fieldsSet && preview && !preview->hasError() && !preview->isInitialising();
        validateFirstText_->setText(fieldsSet ? name + QStringLiteral(" on ") + host : host);
        validateReportingData_ = reporting;
        // The cast yields null for a missing preview as well as for one of another type. In both
        // cases, and without a meter, the 64-bit check remains failed.
        if (auto *snmp = dynamic_cast<SnmpMonitoredTarget *>(preview.get())) {
            if (const std::shared_ptr<SnmpIfMeter> meter = snmp->snmpIfMeter())
                validateSupportsHighCapacityCounters_ = meter->supportsHighCapacityCounters();
        }
    } else if (protocol_ == 2) {
        validateSecondText_->setText(rowDetails());
        validateFirstLabel_->setText(QStringLiteral("Target"));
        validateSecondLabel_->setText(QStringLiteral("Additional Info"));
        validateCheckLabels_[0]->setText(QStringLiteral("Responding to queries"));
        const QString description = preview ? preview->detailedDescription() : QString();
        validateFirstText_->setText(description.isEmpty() ? QStringLiteral("(unknown)") : description);
        validateReportingData_ = reporting;
        // Local counters are read from this computer, so there is no remote side that could fail
        // to answer. Only the moving counters are really tested for this type.
        validateRespondsToRequests_ = true;
        validateSupportsHighCapacityCounters_ = true;
    } else {
        validateFirstLabel_->setText(QStringLiteral("Device Name"));
        validateSecondLabel_->setText(QStringLiteral("Additional Info"));
        validateCheckLabels_[0]->setText(QStringLiteral("Responding to queries"));
        validateFirstText_->setText(t->stringValue(Keys::UpnpDeviceFriendlyName));
        // Taken from the row selected on the search page and not from the target. Without a
        // selected gateway all the checks in this branch fail.
        const std::shared_ptr<VQUPnPDevice> gateway = selectedGateway();
        QString stats;
        if (gateway && gateway->hasRetrievedDeviceAttributes())
            stats = gateway->getDeviceStats();
        else if (gateway) {
            // The attributes are fetched in the background and nothing is awaited: this poll shows
            // "Not available." and a later one finds them. The weak pointer lets the gateway
            // disappear before the job runs.
            std::weak_ptr<VQUPnPDevice> weak = gateway;
            DispatchQueue::globalAsync([weak] {
                if (auto strong = weak.lock())
                    strong->retrieveAllAttributes();
            });
        }
        validateSecondText_->setText(stats.isEmpty() ? QStringLiteral("Not available.") : stats);
        validateRespondsToRequests_ = gateway && gateway->wanCommonInterfaceConfigService() != nullptr;
        const std::shared_ptr<UpnpThroughput> throughput = gateway ? gateway->throughputData() : nullptr;
        validateReportingData_ =
            throughput && throughput->hasReportedInBytesReceived() && throughput->hasReportedOutBytesReceived();
        validateSupportsHighCapacityCounters_ = false;
    }
    // The details above are already useful during the first polls, whereas the verdicts would be
    // premature.
    if (validateViewInitializing_)
        return;
    setValidateLight(0, validateRespondsToRequests_, QStringLiteral("Yes"), QStringLiteral("No response received"),
                     QStringLiteral("icon_ca_finalize_cross"));
    setValidateLight(1, validateReportingData_, QStringLiteral("Yes"), QStringLiteral("Bandwidth counters are not updating"),
                     QStringLiteral("icon_ca_finalize_cross"));
    // Lacking 64-bit counters is a limitation and not a failure, so it gets the alert image where
    // the other two checks show a cross.
    setValidateLight(2, validateSupportsHighCapacityCounters_, QStringLiteral("Yes"),
                     QStringLiteral("No, 32-bit counters only"), QStringLiteral("icon_ca_finalize_alert"));
}

void ConfigurationAssistantWindowController::validateButtonClicked()
{
    // Only ticking sends a request. Unticking changes nothing on the device.
    if (!validateSnmpSendSetUpdateInterval_->isChecked())
        return;
    // The weak pointer lets the preview go when the page is closed before the job starts. The
    // request is then simply not sent.
    std::weak_ptr<MonitoredTarget> weak = validateViewMonitoredTarget_;
    // One SET to the agent: it waits for the device, so not here.
    DispatchQueue::globalAsync([weak] {
        if (auto target = weak.lock())
            if (auto *snmp = dynamic_cast<SnmpMonitoredTarget *>(target.get()))
                snmp->setUpdateInterval();
    });
}

// ======================================================================
// Connection-quality page
// ======================================================================

void ConfigurationAssistantWindowController::loadConnectionQualityFields()
{
    if (!configurationTarget_)
        return;
    // Setting the address boxes sends currentTextChanged. The flag stops the handler from storing
    // texts while the fields are still being filled.
    loadingCqFields_ = true;
    const ConfigurationTarget &t = *configurationTarget_;
    cqModePopup_->setCurrentIndex(t.integerValue(Keys::ConnectionQualityMonitorMode) == 1 ? 1 : 0);
    // findData() returns -1 for a hop that is not between 1 and 4, which leaves the popup without
    // a selection instead of showing a wrong hop.
    cqHopPopup_->setCurrentIndex(cqHopPopup_->findData(int(t.integerValue(Keys::ConnectionQualityNthHop))));
    cqHop2Popup_->setCurrentIndex(cqHop2Popup_->findData(int(t.integerValue(Keys::ConnectionQualityNthHop2))));
    cqAddressBox_->setCurrentText(t.stringValue(Keys::ConnectionQualityMonitorAddress));
    cqAddress2Box_->setCurrentText(t.stringValue(Keys::ConnectionQualityMonitorAddress2));
    // The farther group has no button 0, so button() returns null for that value and the current
    // tick stays.
    if (QAbstractButton *button = cqWhat2Group_->button(int(t.integerValue(Keys::ConnectionQualityMonitorWhat2))))
        button->setChecked(true);
    cqFartherGroup_->setVisible(t.integerValue(Keys::ConnectionQualityMonitorMode) == 1);
    loadingCqFields_ = false;
}

void ConfigurationAssistantWindowController::connectionQualityMonitorWhatViewWasDisplayed()
{
    connectionQualityMonitorUpdateUi();
}

void ConfigurationAssistantWindowController::connectionQualityMonitorUpdateUi()
{
    if (!configurationTarget_)
        return;
    ConfigurationTarget &t = *configurationTarget_;
    // First brings the stored values into a valid order, then shows them. The farther monitor may
    // not be nearer than the first one, and the ids grow with the distance, so a plain comparison
    // is enough: choosing the ISP (1) with a farther value of 0 raises the latter to 1.
    const qint64 what = t.integerValue(Keys::ConnectionQualityMonitorWhat);
    if (t.integerValue(Keys::ConnectionQualityMonitorWhat2) < what)
        t.setValue(Keys::ConnectionQualityMonitorWhat2, what);
    if (what == 1 && t.integerValue(Keys::ConnectionQualityMonitorWhat2) == 1) {
        // With both monitors at the ISP, the farther one needs the higher hop. Nearer 2 and
        // farther 2 become 2 and 3. Nearer 4 and farther 4 would become 4 and 5, beyond the last
        // hop offered, and are set to 3 and 4.
        if (t.integerValue(Keys::ConnectionQualityNthHop) >= t.integerValue(Keys::ConnectionQualityNthHop2)) {
            t.setValue(Keys::ConnectionQualityNthHop2, t.integerValue(Keys::ConnectionQualityNthHop) + 1);
            if (t.integerValue(Keys::ConnectionQualityNthHop2) > 4) {
                t.setValue(Keys::ConnectionQualityNthHop, qint64(3));
                t.setValue(Keys::ConnectionQualityNthHop2, qint64(4));
            }
        }
    }
    // Comes after the corrections, so that the widgets show what the target now holds.
    loadConnectionQualityFields();
    QAbstractButton *farIsp = cqWhat2Group_->button(1);
    // The range test guards button(i) against a stored value without a button. The farther ISP
    // choice is disabled when the nearer monitor is already on the Internet, as it would reverse
    // the order.
    if (what >= 0 && what <= 2) {
        for (int i = 0; i < 3; ++i)
            cqWhatGroup_->button(i)->setChecked(i == what);
        farIsp->setEnabled(what != 2);
    }
    cqHopPopup_->setEnabled(what == 1);
    cqAddressBox_->setEnabled(what == 2);
    const qint64 what2 = t.integerValue(Keys::ConnectionQualityMonitorWhat2);
    cqHop2Popup_->setEnabled(what2 == 1);
    cqAddress2Box_->setEnabled(what2 == 2);
    connectionQualityShowAddressError();
}

QComboBox *ConfigurationAssistantWindowController::connectionQualityInvalidAddressBox() const
{
    if (!configurationTarget_)
        return nullptr;
    // The boxes are examined and not the target, because an unusable text is never stored there.
    // Looking at the target alone would miss the error that is on the screen.
    const ConfigurationTarget &t = *configurationTarget_;
    // Only the boxes of the chosen monitors count; an empty one is allowed
    // (the target waits for an address), a typed one must be usable.
    const auto bad = [](const QComboBox *box) {
        const QString address = box->currentText().trimmed();
        return !address.isEmpty() && !MonitorAddress::isValid(address);
    };
    if (t.integerValue(Keys::ConnectionQualityMonitorWhat) == 2 && bad(cqAddressBox_))
        return cqAddressBox_;
    if (t.integerValue(Keys::ConnectionQualityMonitorMode) == 1 && t.integerValue(Keys::ConnectionQualityMonitorWhat2) == 2
        && bad(cqAddress2Box_))
        return cqAddress2Box_;
    return nullptr;
}

void ConfigurationAssistantWindowController::connectionQualityShowAddressError()
{
    if (!cqAddressError_)
        return;
    QComboBox *box = connectionQualityInvalidAddressBox();
    if (box) {
        cqAddressError_->setText(QStringLiteral("\"%1\" is not a host name or an IP address.").arg(box->currentText().trimmed()));
        cqAddressError_->show();
    } else {
        cqAddressError_->clear();
        cqAddressError_->hide();
    }
    // Disabling Next covers the button and Alt+N. nextView() makes the same test once more for
    // itself.
    connectionQualityView_->nextButton()->setEnabled(box == nullptr);
}

void ConfigurationAssistantWindowController::connectionQualityMonitorWhatViewDidFinish()
{
    // Forms a name only when the target has none, so one that was typed earlier is kept. The page
    // that follows shows it for editing.
    if (!configurationTarget_ || configurationTarget_->contains(Keys::TargetDescription))
        return;
    ConfigurationTarget &t = *configurationTarget_;
    std::optional<QString> d;
    switch (t.integerValue(Keys::ConnectionQualityMonitorWhat)) {
    case 0:
        d = QStringLiteral("Local Network");
        break;
    case 1:
        d = QStringLiteral("ISP Connection");
        break;
    case 2:
        // Without an address there is nothing to name the monitor after, and the variable stays
        // empty. The code below has a wording for that case.
        if (!t.stringValue(Keys::ConnectionQualityMonitorAddress).isEmpty())
            d = t.stringValue(Keys::ConnectionQualityMonitorAddress);
        break;
    default:
        break;
    }
    const qint64 mode = t.integerValue(Keys::ConnectionQualityMonitorMode);
    // One monitor on the local network gives "Local Network Connection Quality". With a second one
    // at the ISP the name becomes "Local Network to ISP Connection Quality", and with an Internet
    // address as the farther end that address takes the place of the last part.
    if (mode == 0) {
        d = d ? *d + QStringLiteral(" Connection Quality") : QStringLiteral("Connection Quality");
    } else if (mode == 1) {
        const qint64 what2 = t.integerValue(Keys::ConnectionQualityMonitorWhat2);
        if (what2 == 1) {
            d = d.value_or(QString()) + QStringLiteral(" to ISP Connection Quality");
        } else if (what2 == 2) {
            const QString address2 = t.stringValue(Keys::ConnectionQualityMonitorAddress2);
            d = address2.isEmpty() ? QStringLiteral(" Connection Quality")
                                   : d.value_or(QString()) + QStringLiteral(" to ") + address2
                                         + QStringLiteral(" Connection Quality");
        }
    }
    if (d)
        t.setValue(Keys::TargetDescription, *d);
}

// ======================================================================
// Finishing, cancelling and clean-up
// ======================================================================

QPushButton *ConfigurationAssistantWindowController::finishButton() const
{
    return finalizeView_->nextButton();
}

void ConfigurationAssistantWindowController::finalizeViewWasDisplayed()
{
    // setText() does not send textEdited, so showing the name does not write it back into the
    // target.
    descriptionField_->setText(configurationTarget_ ? configurationTarget_->stringValue(Keys::TargetDescription) : QString());
    descriptionField_->setFocus();
    finishButton()->setEnabled(true);
}

void ConfigurationAssistantWindowController::finaliseConfigurationTarget()
{
    if (!configurationTarget_)
        return;
    // Settles the type from the route taken, whatever the target said before. An SNMP target
    // stores its interface once more, so that the fields agree with the table at the moment of
    // finishing.
    if (monitorType_ == 1)
        configurationTarget_->setValue(Keys::TargetType, TargetKeys::TypeConnectionQuality);
    else if (configurationTarget_->stringValue(Keys::TargetType) == TargetKeys::TypeSnmp)
        storeSelectedInterfaceInConfigurationTarget();
}

void ConfigurationAssistantWindowController::finish()
{
    finaliseConfigurationTarget();
    if (isSheet()) {
        endSheet(SheetFinished);
        return;
    }
    // Has to be set before close(), because closeEvent() and windowWillClose() read it during that
    // call to tell finishing from cancelling.
    configurationAssistantDidFinish_ = true;
    close();
}

void ConfigurationAssistantWindowController::cancel()
{
    // The polling is stopped first in both modes. A sheet does not pass through cleanup() on this
    // route, so its scan and rate timers would otherwise go on behind the hidden window.
    discoveredDevicesSpeedsRefreshTimer_.stop();
    stopUpdatingInterfaceXferSpeeds();
    snmpAutoDiscoveryStop();
    if (isSheet()) {
        endSheet(SheetCancelled);
        return;
    }
    close();
}

void ConfigurationAssistantWindowController::endSheet(int response)
{
    // Lets the sheet end once. A second Cancel, or a close request that arrives while it is
    // ending, must not report another result.
    if (closing_)
        return;
    closing_ = true;
    hide();
    emit sheetEnded(response);
}

void ConfigurationAssistantWindowController::closeEvent(QCloseEvent *event)
{
    if (isSheet()) {
        // Closing a sheet is cancelling it.
        if (!closing_) {
            // The close request is refused and turned into a cancel, which hides the sheet and
            // reports its result. With closing_ set by then, a later close of the same sheet is
            // accepted quietly.
            event->ignore();
            cancel();
            return;
        }
        event->accept();
        return;
    }
    if (closing_) {
        event->accept();
        return;
    }
    // Set before the clean-up, so that a further close request is accepted without cleaning up or
    // reporting a second time.
    closing_ = true;
    windowWillClose();
    event->accept();
    // Sent last, when the work has stopped and the notification has been posted. The receiver
    // learns from the value whether the target is to be used.
    emit sheetEnded(configurationAssistantDidFinish_ ? SheetFinished : SheetCancelled);
}

void ConfigurationAssistantWindowController::windowWillClose()
{
    // Cleaning up first means that the preview no longer works on the target when observers
    // receive its contents. Cancelling posts nothing.
    cleanup();
    if (configurationAssistantDidFinish_)
        NotificationCenter::defaultCenter().post(
            QStringLiteral("ConfigurationAssistantDidFinish"), this,
            {{QStringLiteral("configurationAssistantDidFinish"), 1},
             {QStringLiteral("configurationTarget"), configurationTarget_ ? configurationTarget_->toMap() : QVariantMap()}});
}

void ConfigurationAssistantWindowController::stopDeviceTimers()
{
    // Stops five of the six timers. The sixth, which polls the preview, is stopped by
    // validateViewStopUpdatingGraph().
    discoveredDevicesSpeedsRefreshTimer_.stop();
    interfaceSpeedsRefreshTimer_.stop();
    searchForDevicesUpnpListTimer_.stop();
    upnpLookingTimer_.stop();
    sweepDelayTimer_.stop();
}

void ConfigurationAssistantWindowController::cleanup()
{
    if (snmpAutoDiscoverController_) {
        // The scan is told that its owner is leaving and loses its delegate before it is stopped,
        // so that stopping brings no further callbacks. The controller is released only after
        // snmpAutoDiscoveryStop() has used it.
        snmpAutoDiscoverController_->setParentHasExited(true);
        snmpAutoDiscoverController_->setDelegate(nullptr);
    }
    snmpAutoDiscoveryStop();
    stopDeviceTimers();
    if (snmpAutoDiscoverController_) {
        snmpAutoDiscoverController_->setDelegate(nullptr);
        snmpAutoDiscoverController_.reset();
    }
    // Closing the question runs its finished handler, which calls snmpAutoDiscoveryStop() again.
    // That is why the controller is released and reset to null beforehand.
    if (searchForDevicesSnmpScanAlert_)
        searchForDevicesSnmpScanAlert_->close();
    // Makes the answers of interface passes and SNMP checks that are still on their way
    // recognisable as stale.
    ++interfaceGeneration_;
    ++snmpCheckGeneration_;
    {
        QMutexLocker locker(&interfacesLock_);
        // The rows are shared with background passes and can outlive this window, so their
        // reference back to it has to be withdrawn.
        for (const CAInterfaceRef &row : interfaces_)
            if (row)
                row->setViewController(nullptr);
    }
    validateViewStopUpdatingGraph();
    // The views let go of the figures and of each other, and the preview lets go of its link,
    // before the objects are released. In the opposite order a repaint in between could reach
    // something that no longer exists.
    validateGraph_->setTargetFigures(nullptr);
    validateGraph_->setAssociatedGraphHorizScaleView(nullptr);
    if (validateViewMonitoredTarget_)
        validateViewMonitoredTarget_->setLinkedKtGraphView(nullptr);
    validateViewMonitoredTarget_.reset();
    previewFigures_.reset();
    validateStrip_->setAssociatedGraphView(nullptr);
    validateStrip_->setTargetFigures(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
    // Checked by the completions that arrive after closing and by runInterfacePass(), so that
    // neither touches the page again.
    cleanedUp_ = true;
}

bool ConfigurationAssistantWindowController::hasRunningWork() const
{
    // Counts the timers, the scan and a preview that is still held. Background jobs already under
    // way are not included; the interface and SNMP ones discard their results themselves after
    // cleanup().
    return searchForDevicesUpnpListTimer_.isActive() || discoveredDevicesSpeedsRefreshTimer_.isActive()
        || interfaceSpeedsRefreshTimer_.isActive() || validateViewGraphTimer_.isActive() || upnpLookingTimer_.isActive()
        || sweepDelayTimer_.isActive() || searchForDevicesIsSearchingForSnmp_ || validateViewMonitoredTarget_ != nullptr;
}
