/*
 * Builds the preferences window and keeps its controls, the stored settings and the running
 * monitors in step. Controls are made by bind helpers that register a refresher, which copies the
 * stored value into the control, and connect a user signal, which writes the value back and then
 * calls reloadAfter(). Target settings go into the record of the selected row, while global ones
 * go to Configuration. notifyPreferencesChanged() stores the target list before posting, so
 * listeners find the new values. Questions and sheets open without blocking, and their work
 * continues in callbacks. The host may be null, so calls to it are guarded.
 */
#include "PreferenceController.h"

#include "CQAlertWindowController.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DashboardNetworkQualityTester.h"
#include "GraphDataArray.h"
#include "KTMetadataController.h"
#include "KTPlanUsageTriggers.h"
#include "KTUsageTotals.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "TextAdditions.h"
#include "PreferenceChoices.h"
#include "PreferenceImages.h"
#include "PreferenceTransformers.h"
#include "PreferencesHost.h"
#include "PreferencesServices.h"
#include "RecordTableModel.h"
#include "SnmpIfMeter.h"
#include "SnmpMonitoredTarget.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "TargetListModel.h"
#include "TargetRowDelegate.h"
#include "UsageAccountingKeys.h"
#include "UsageTriggerWindowController.h"
#include "VQLabelTextField.h"
#include "ValueTransformerRegistry.h"

#include <QTextCursor>
#include <QAction>
#include <algorithm>
#include <cmath>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// These identifiers serve as object names of the toolbar actions and as the keys by which
// toolbarItemPressed() finds the tab; currentTabIdentifier() returns them.
const QString DashboardId = QStringLiteral("PreferencesToolbarDashboardView");
const QString TargetsId = QStringLiteral("PreferencesToolbarTargetsView");
const QString DisplayId = QStringLiteral("PreferencesToolbarDisplayView");
const QString UsageId = QStringLiteral("PreferencesToolbarUsageView");
const QString RemoteId = QStringLiteral("PreferencesToolbarRemoteView");
const QString GeneralId = QStringLiteral("PreferencesToolbarGeneralView");
// Entry in the notification's user info that tells listeners whether the change is a soft or a
// hard reload.
const QString SoftReloadKey = QStringLiteral("softReload");
const QString RestartMessage = QStringLiteral("You must restart Corvane for this change to take effect.");
// Where "More information" of the usage-monitor notice leads.
const QString UsageMonitorHelpAddressKey = QStringLiteral("UsageMonitorHelpAddress");
const QString UsageMonitorHelpAddressDefault = QStringLiteral("https://www.ostrel.com/corvane/help/usage-monitor");

// The list is created on the first call, so it does not depend on the order in which static
// objects are initialised. Resetting colours and looking for changed ones both walk it; a colour
// added here also needs a branch in defaultColorFor().
const QStringList &colorKeys()
{
    static const QStringList keys{Keys::DownloadColor,
                                  Keys::UploadColor,
                                  Keys::ConnectionQualityNormalCongestionColor,
                                  Keys::ConnectionQualitySlightCongestionColor,
                                  Keys::ConnectionQualityHeavyCongestionColor,
                                  Keys::ConnectionQualityPacketLossColor};
    return keys;
}

// The final return serves the packet-loss colour and also catches a key that is not known here, so
// a forgotten branch shows up as the packet-loss colour and not as an error.
KTColor defaultColorFor(const QString &key)
{
    if (key == Keys::DownloadColor)
        return Configuration::defaultDownColor();
    if (key == Keys::UploadColor)
        return Configuration::defaultUpColor();
    if (key == Keys::ConnectionQualityNormalCongestionColor)
        return Configuration::defaultNormalCongestionColor();
    if (key == Keys::ConnectionQualitySlightCongestionColor)
        return Configuration::defaultSlightCongestionColor();
    if (key == Keys::ConnectionQualityHeavyCongestionColor)
        return Configuration::defaultHeavyCongestionColor();
    return Configuration::defaultPacketLossColor();
}

QColor toQColor(const KTColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// Gives nullopt without a record or when the stored value is not a byte array. Callers choose what
// that means: the colour wells show the default, hasColorChanged() compares the two results.
std::optional<KTColor> colorOf(const ConfigurationTargetRef &record, const QString &key)
{
    if (!record)
        return std::nullopt;
    const QVariant v = record->value(key);
    return v.typeId() == QMetaType::QByteArray ? KTColor::unarchive(v.toByteArray()) : std::nullopt;
}

// The colour is also kept as a property of the button, because an icon cannot be read back; the
// click handler takes the colour dialog's starting value from it.
void setSwatch(QPushButton *well, const QColor &color)
{
    QPixmap swatch(40, 16);
    swatch.fill(color.isValid() ? color : QColor(Qt::transparent));
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
    well->setProperty("swatchColor", color);
}

// Plain text format makes a label show its text literally. With automatic detection a text such as
// "<No Internet Gateway set>" or a target name with angle brackets could be taken for markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Hours 0 to 23 with two-digit labels, so 7 becomes "07:00". Value and row are the same number,
// which the handler of the totals hour relies on when it stores the row.
QVariantList hourChoices()
{
    QVariantList hours;
    for (int h = 0; h < 24; ++h)
        hours << PreferenceChoices::choice(h, QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
    return hours;
}

// The numbers are what the record stores for a custom limit's unit. Changing their meaning would
// change the limits already stored.
QVariantList customUnitChoices()
{
    return PreferenceChoices::list({{0, QStringLiteral("Kbit/s")},
                                    {1, QStringLiteral("Mbit/s")},
                                    {2, QStringLiteral("KB/s")},
                                    {3, QStringLiteral("MB/s")}});
}
} // namespace

// The common delay for work that is put off until after the current event; restartWebServer()
// waits five times as long, 500 ms.
int PreferenceController::shortDelayMs() { return 100; }

// Builds the window in dependency order: transformers, then the models that name them, then the
// tabs that show the models, then the toolbar that switches between the tabs. Values are loaded
// last, when the refreshers of every tab have been registered.
PreferenceController::PreferenceController(std::shared_ptr<PreferencesHost> host, QWidget *parent)
    : QMainWindow(parent)
    , host_(std::move(host))
{
    // Registered before the record models below, whose columns refer to the transformers by name.
    PreferenceTransformers::registerAll();
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Corvane Preferences"));
    // Closing hides the window and keeps the object, so showWindow() can bring the same instance
    // back.
    setAttribute(Qt::WA_DeleteOnClose, false);

    targets_ = new TargetListModel(this);
    if (host_)
        targets_->setTargetLookup([this](const QString &uuid) { return host_->monitoredTargetForUuid(uuid); });
    targets_->reloadFromStore();
    // The column order is fixed by the table set up in buildUsageTab(): column 0 gets an icon's
    // width there and column 3, the action, takes the remaining space.
    triggers_ = new RecordTableModel(
        Keys::UsageTriggerUuid,
        {{QString(), QStringLiteral("UsageTriggersTableIconTransformer"), true},
         {QStringLiteral("Threshold"), QStringLiteral("UsageTriggersTableThresholdTransformer")},
         {QStringLiteral("Period"), QStringLiteral("UsageTriggersTablePeriodTransformer")},
         {QStringLiteral("Action"), QStringLiteral("UsageTriggersTableActionTransformer")}},
        true, this);
    // Triggers are global and are loaded here once. Alerts belong to a target, so their model
    // starts empty and is filled by loadAlertsOfSelection() when the selection changes.
    triggers_->setRecords(Configuration::getObject(Keys::UsageTriggers).toList());
    // Column positions count here too: buildTargetAlertsPage() stretches column 1, the condition,
    // and gives columns 0, 2, 3 and 4 a narrow fixed width.
    alerts_ = new RecordTableModel(
        Keys::ConnectionQualityAlertUuid,
        {{QString(), QStringLiteral("ConnectionQualityAlertsTableIconTransformer"), true},
         {QStringLiteral("Condition"), QStringLiteral("ConnectionQualityAlertsTableDescriptionTransformer")},
         {QString(), QStringLiteral("ConnectionQualityAlertsTableDisplayActionIconTransformer"), true},
         {QString(), QStringLiteral("ConnectionQualityAlertsTableEmailActionIconTransformer"), true},
         {QString(), QStringLiteral("ConnectionQualityAlertsTableWebhookActionIconTransformer"), true}},
        false, this);

    tabView = new QStackedWidget(this);
    tabContentTargetsView = buildTargetsTab();
    tabContentDashboardView = buildDashboardTab();
    tabContentDisplayView = buildDisplayTab();
    tabContentUsageView = buildUsageTab();
    tabContentRemoteView = buildRemoteTab();
    tabContentGeneralView = buildGeneralTab();
    // The Targets tab is the first item.
    // Each tab scrolls when the screen is too small for it.
    for (QWidget *tab : {tabContentTargetsView, tabContentDashboardView, tabContentDisplayView, tabContentUsageView,
                         tabContentRemoteView, tabContentGeneralView}) {
        // The tab becomes a child of the scroll area's viewport, two levels below the page that
        // the stack holds. toolbarItemPressed() climbs those two levels to get from a tab to its
        // page.
        auto *scroll = new QScrollArea(tabView);
        scroll->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(tab);
        tabView->addWidget(scroll);
    }
    setCentralWidget(tabView);
    buildToolbar();

    // The callback captures this window, so the registration has to end with it; the destructor
    // removes the observer.
    NotificationCenter::defaultCenter().addObserver(Keys::WebServerStatusHasChangedNotification, this,
                                                    [this](const Notification &) { updateWebServerStatus(); });

    // Loading: select the first row (or the asked one), show the Targets tab.
    refreshGlobalControls();
    // With an empty list -1 clears the selection, which also puts the target controls into their
    // disabled state.
    selectRow(targets_->count() > 0 ? 0 : -1);
    updateUi();
    toolbarItemPressed(toolbarItems_.value(0));
}

// Ends both registrations made under this object, the web server status and the finished network
// quality test. It runs before the base class deletes the child widgets that those callbacks use.
PreferenceController::~PreferenceController() { NotificationCenter::defaultCenter().removeObserver(this); }

// ---- Window structure ----

void PreferenceController::buildToolbar()
{
    toolbar = addToolBar(QStringLiteral("Preferences"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The action group is exclusive by default, so checking one tab's action unchecks the one
    // before it, and currentTabIdentifier() can stop at the first checked action.
    auto *group = new QActionGroup(this);
    const QList<QPair<QString, QString>> items{{TargetsId, QStringLiteral("Targets")},
                                               {DashboardId, QStringLiteral("Dashboard")},
                                               {DisplayId, QStringLiteral("Display")},
                                               {UsageId, QStringLiteral("Usage")},
                                               {RemoteId, QStringLiteral("Remote")},
                                               {GeneralId, QStringLiteral("General")}};
    for (const auto &item : items) {
        QAction *action = toolbar->addAction(item.second);
        action->setObjectName(item.first);
        action->setCheckable(true);
        group->addAction(action);
        // Control-1 ... Control-6 choose the tabs from the keyboard.
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + toolbarItems_.size())));
        // Reads the shortcut back from the action, so it has to follow the line that sets it.
        action->setToolTip(QStringLiteral("%1 (%2)").arg(item.second, action->shortcut().toString(QKeySequence::NativeText)));
        toolbarItems_ << action;
        connect(action, &QAction::triggered, this, [this, action] { toolbarItemPressed(action); });
    }
    // Index 3 is the Usage entry in the list above. Inserting a tab before it means changing this
    // number, or startAction() opens the wrong tab.
    toolbarItemUsage = toolbarItems_.at(3);
}

// Shows the tab whose identifier is the action's object name. A null action or an unknown name
// does nothing, so callers may pass the result of a lookup that found nothing.
void PreferenceController::toolbarItemPressed(QAction *item)
{
    if (!item)
        return;
    const QMap<QString, QWidget *> views{{DashboardId, tabContentDashboardView}, {TargetsId, tabContentTargetsView},
                                         {DisplayId, tabContentDisplayView},     {UsageId, tabContentUsageView},
                                         {RemoteId, tabContentRemoteView},       {GeneralId, tabContentGeneralView}};
    QWidget *view = views.value(item->objectName());
    if (!view)
        return;
    // Needed when the call comes from code and not from a click, as in startAction(). setChecked()
    // does not emit triggered, so it does not call back into this method.
    item->setChecked(true);
    // Only the shown tab counts for the window's size.
    QWidget *page = view->parentWidget() ? view->parentWidget()->parentWidget() : nullptr; // its scroll area
    for (int i = 0; i < tabView->count(); ++i) {
        QWidget *tab = tabView->widget(i);
        tab->setSizePolicy(tab == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                           tab == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    tabView->setCurrentWidget(page);
    // The size policies above have changed what the stack asks for, so the layout is told before
    // the window is measured.
    tabView->updateGeometry();
    if (view == tabContentUsageView)
        updateInternetGatewayMonitoredTargetSupportsHC();
    // The larger of the preferred and the minimum size is used, so a tab whose minimum exceeds its
    // hint is still given enough room.
    resizeWindowForContentSize(view->sizeHint().expandedTo(view->minimumSizeHint()), isVisible());
}

// Sizes the window for a tab of the given size. With a widest tab of 700, a toolbar asking for 480
// and the floor of 560, the width is 700; a tab 500 high with a toolbar 60 high gives a height of
// 560. If the screen has room for 520, the height becomes 520 and the width grows by one scroll
// bar.
void PreferenceController::resizeWindowForContentSize(const QSize &size, bool)
{
    // The top-left corner stays; the bottom edge moves.
    const QRect before = geometry();
    const int toolbarHeight = toolbar ? toolbar->sizeHint().height() : 0;
    // One width for every tab, the widest tab's: the window only grows or shrinks downwards.
    if (tabsWidth_ == 0 && tabView)
        for (int i = 0; i < tabView->count(); ++i) {
            const QWidget *tab = tabView->widget(i);
            tabsWidth_ = std::max(tabsWidth_, tab->sizeHint().expandedTo(tab->minimumSizeHint()).width());
        }
    // The measurement above is made while tabsWidth_ is 0 and is then kept. A tab that asks for
    // more later raises it, and nothing here lowers it, so the window does not change width back
    // and forth between tabs.
    tabsWidth_ = std::max(tabsWidth_, size.width());
    QSize content(std::max({tabsWidth_, toolbar ? toolbar->sizeHint().width() : 0, 560}),
                  size.height() + toolbarHeight);
    // Never beyond the screen (title bar included): the tab scrolls instead.
    if (const QScreen *shown = screen()) {
        // Until the window manager has framed the window, frame and content have the same height;
        // the style's title bar height plus a margin of 8 then serves as an estimate.
        const int titleBar = frameGeometry().height() > height() ? frameGeometry().height() - height()
                                                                 : style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        const QSize room = shown->availableGeometry().size() - QSize(0, titleBar);
        // A tab cut in height gets a vertical scroll bar, so the width is extended by that bar to
        // keep it from taking space away from the controls.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (content.height() > room.height())
            content = QSize(content.width() + bar, room.height());
        // Limits the width as well, since the extra scroll bar or a wide tab may exceed the
        // screen.
        content = content.boundedTo(room);
    }
    if (layout())
        layout()->invalidate();
    // Drops an explicit minimum size, which would otherwise keep the window from shrinking when a
    // lower tab follows a taller one.
    setMinimumSize(0, 0);
    resize(content);
    // Moves the frame by however far the content's corner has shifted. If the content was at
    // 100,80 and is now at 100,72, the difference 0,8 is added to the frame position. A hidden
    // window has no position worth keeping, so it is left alone.
    if (isVisible())
        move(frameGeometry().topLeft() + (before.topLeft() - geometry().topLeft()));
}

// The stack holds scroll areas, so the tab itself is taken out of the current one.
QWidget *PreferenceController::currentTab() const
{
    const auto *scroll = qobject_cast<const QScrollArea *>(tabView->currentWidget());
    return scroll ? scroll->widget() : tabView->currentWidget();
}

// Empty while no toolbar action is checked, which is the case before the constructor chooses the
// first tab.
QString PreferenceController::currentTabIdentifier() const
{
    for (QAction *a : toolbarItems_)
        if (a->isChecked())
            return a->objectName();
    return QString();
}

// The page has no parent yet; it gets one when a scroll area or a tab widget takes it over, and is
// then deleted with that owner.
QWidget *PreferenceController::page(const QString &name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

bool PreferenceController::isWindowVisible() const { return isVisible(); }

// A requested starting row is applied when the window comes up from hidden, so calling this for a
// window already on screen leaves the user's selection alone. Applying the row also switches to
// the Targets tab.
void PreferenceController::showWindow()
{
    if (initialSelectionIndex_ >= 0 && !isVisible())
        setSelectedConfigurationTargetIndex(initialSelectionIndex_);
    show();
    raise();
    activateWindow();
}

// Entry point for actions given by number: 0 adds a target, 2 asks about deleting the selected
// one, 3 shows the Usage tab, and 4 shows it and asks about resetting usage. Other numbers, 1
// among them, do nothing.
void PreferenceController::startAction(int action)
{
    switch (action) {
    case 0:
        addTarget(QStringLiteral("unknown"));
        break;
    case 2:
        deleteSelectedTarget();
        break;
    case 3:
    case 4:
        toolbarItemPressed(toolbarItemUsage);
        // Going through the button runs its click handler, so the reset still has to be confirmed.
        if (action == 4)
            buttonResetUsage->click();
        break;
    default:
        break;
    }
}

// The base class goes first because it decides whether the event is accepted; the host is told
// about the closing just when it really takes place.
void PreferenceController::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && host_)
        host_->preferencesWindowClosed();
}

void PreferenceController::keyPressEvent(QKeyEvent *event)
{
    // Control-W alone (no other modifier) and Escape close the window.
    if ((event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)
        || (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void PreferenceController::changeEvent(QEvent *event)
{
    // The list may have been saved by the main window meanwhile (tile
    // switches, history settings): read it again when the window comes back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        reloadRecordsKeepingSelection();
    QMainWindow::changeEvent(event);
}

// ---- Reloads ----

void PreferenceController::notifyPreferencesChanged(bool softReload)
{
    // The list is stored before the notification goes out, since a listener that reads the stored
    // targets would otherwise rebuild from the old ones.
    targets_->store();
    // Soft and hard differ just in the flag passed on to the listeners; the list is stored the
    // same way for both.
    SystemLog::log(QStringLiteral("Corvane: preferences changed (%1 reload)")
                       .arg(softReload ? QStringLiteral("soft") : QStringLiteral("hard")));
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, this,
                                             {{SoftReloadKey, softReload}});
    // Emitted after the notification has been posted, so a receiver of the signal comes after the
    // observers have been called.
    Q_EMIT preferencesPosted(softReload);
}

// Separate from the general change notification, for settings that alter just the look of the
// status item.
void PreferenceController::notifyStatusItemChanged()
{
    NotificationCenter::defaultCenter().post(Keys::StatusItemChangedNotification, this);
}

// Carries out what a control asked for after its value was written. All four kinds store the
// target list at once, because a window that becomes active again reads the stored list afresh and
// would drop an edit held just in memory.
void PreferenceController::reloadAfter(Reload reload)
{
    switch (reload) {
    case Reload::None:
        targets_->store();
        break;
    case Reload::Soft:
        notifyPreferencesChanged(true);
        break;
    case Reload::SoftDelayed:
        targets_->store();
        // Posting waits 100 ms while the value is already stored. Delays are not merged: two
        // changes in quick succession give two posts. The window is the timer's context, so a
        // pending post is dropped if the window is destroyed.
        QTimer::singleShot(shortDelayMs(), this, [this] { notifyPreferencesChanged(true); });
        break;
    case Reload::Hard:
        notifyPreferencesChanged(false);
        break;
    }
}

// The selection is remembered by identifier and not by row, because the stored list may have
// another order or length. If the target is gone the first row is taken, and with an empty list
// the selection is cleared.
void PreferenceController::reloadRecordsKeepingSelection()
{
    const ConfigurationTargetRef selected = selectedConfigurationTarget();
    const QString uuid = selected ? selected->stringValue(Keys::TargetUuid) : QString();
    targets_->reloadFromStore();
    const int row = targets_->indexForUuid(uuid);
    selectRow(row >= 0 ? row : (targets_->count() > 0 ? 0 : -1));
}

// ---- Selection and live texts ----

int PreferenceController::selectedIndex() const
{
    // The list allows a single selected row, so the first entry is the selection; -1 stands for
    // none.
    const QModelIndexList rows = targetsTableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Without a selection the model is asked for row -1, and callers test the result for null before
// they use it.
ConfigurationTargetRef PreferenceController::selectedConfigurationTarget() const { return targets_->recordAt(selectedIndex()); }

// Can be null although a row is selected, when no monitor is running for that record, so the
// result needs its own test.
std::shared_ptr<MonitoredTarget> PreferenceController::selectedMonitoredTarget() const
{
    return targets_->targetFor(selectedConfigurationTarget());
}

// Selects a row, or clears the selection when the row lies outside the list. With three targets, 0
// to 2 select and -1 or 3 clear.
void PreferenceController::selectRow(int row)
{
    QItemSelectionModel *selection = targetsTableView->selectionModel();
    if (row < 0 || row >= targets_->count())
        selection->clearSelection();
    else
        selection->setCurrentIndex(targets_->index(row), QItemSelectionModel::ClearAndSelect);
    // Done here as well as in the selectionChanged handler, because choosing a row that is already
    // selected emits no signal although the record behind it may have been replaced by a reload.
    loadAlertsOfSelection();
    refreshTargetControls();
}

// Opens the Targets tab on the given row. Negative numbers are ignored and leave the selection
// alone, whereas a number past the end reaches selectRow() and clears it.
void PreferenceController::setSelectedConfigurationTargetIndex(int index)
{
    if (index < 0)
        return;
    selectRow(index);
    toolbarItemPressed(toolbarItems_.value(0));
    updateUi();
}

// Brings the displayed figures and status texts up to date. The editable controls are not touched
// here; those belong to refreshTargetControls() and refreshGlobalControls().
void PreferenceController::updateUi()
{
    updateBandwidthTabUi();
    updateTotalsTabUi();
    updateWebServerStatus();
    updateGraphLayoutUi();
    updateUsageMonitorTargetDescription();
}

// Shows the fields that fit the limit choice of each direction. Value 1 is a custom limit and
// shows the number and its unit; value 0 is the automatic maximum and shows the figure reached
// with its Reset button. Another value, or none stored, hides all four.
void PreferenceController::updateBandwidthTabUi()
{
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    const QList<QWidget *> all{textBandwidthInbound,         textBandwidthOutbound,          textBandwidthInboundAutoMax,
                               textBandwidthOutboundAutoMax, popupBandwidthInboundCustomUnits,
                               popupBandwidthOutboundCustomUnits, buttonResetInbound,           buttonResetOutbound};
    // Without a selected target there is nothing to show, so the fields of both directions are
    // hidden.
    if (!record) {
        for (QWidget *w : all)
            w->setVisible(false);
        return;
    }
    const auto direction = [&](const QString &key, QWidget *text, QWidget *units, QWidget *autoMax, QWidget *reset) {
        const qint64 value = record->value(key).toMap().value(Keys::ChoiceValue).toLongLong();
        // A missing value also reads as 0, which would look like the automatic choice; testing for
        // the key tells the two apart.
        const bool known = record->value(key).toMap().contains(Keys::ChoiceValue);
        text->setVisible(known && value == 1);
        units->setVisible(known && value == 1);
        autoMax->setVisible(known && value == 0);
        reset->setVisible(known && value == 0);
    };
    direction(Keys::InboundBandwidthDropdown, textBandwidthInbound, popupBandwidthInboundCustomUnits,
              textBandwidthInboundAutoMax, buttonResetInbound);
    direction(Keys::OutboundBandwidthDropdown, textBandwidthOutbound, popupBandwidthOutboundCustomUnits,
              textBandwidthOutboundAutoMax, buttonResetOutbound);
    KTMetadataController *metadata = host_ ? host_->metadataController() : nullptr;
    const auto autoMax = [&](const QString &key) {
        // Without a host there is no metadata and the maximum is shown as 0.
        const double v = metadata ? metadata->get(key, record).toDouble() : 0.0;
        return GraphDataArray::numberAsFormattedString(qint64(v), 8);
    };
    textBandwidthInboundAutoMax->setText(autoMax(TargetKeys::MD_InboundBandwidthAutoMax));
    textBandwidthOutboundAutoMax->setText(autoMax(TargetKeys::MD_OutboundBandwidthAutoMax));
}

// Fills the totals page and also the detected latency on the limits page. Figures come from the
// metadata of the selected target; without a target or a metadata controller they read as invalid
// values and so count as 0.
void PreferenceController::updateTotalsTabUi()
{
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    KTMetadataController *metadata = host_ ? host_->metadataController() : nullptr;
    const auto read = [&](const QString &key) {
        return record && metadata ? metadata->get(key, record) : QVariant();
    };
    const double in = read(TargetKeys::MD_TotalInBytes).toDouble();
    const double out = read(TargetKeys::MD_TotalOutBytes).toDouble();
    textTotalsIn->setText(KTTotals::totalAsFormattedString(in));
    textTotalsOut->setText(KTTotals::totalAsFormattedString(out));
    textTotalsTotal->setText(KTTotals::totalAsFormattedString(in + out));
    const QVariant reset = read(QStringLiteral("MD_TotalsLastResetTimestamp"));
    textTotalsResetDate->setText(KTUsageTotals::timestampAsFormattedString(reset.toDouble()));
    // -1 is the mark that resetMinimumLatency() writes for a value not yet detected, and it is
    // shown as "-.- ms" instead of as a number.
    const qint64 latency = read(TargetKeys::MD_DetectedMinimumLatency).toLongLong();
    textBandwidthDetectedLatency->setText(latency == -1 ? QStringLiteral("-.- ms")
                                                        : GraphDataArray::numberAsFormattedString(latency, 1));
}

void PreferenceController::updateConfigurationTargetsTableView()
{
    // The model re-reads its rows first, then the view repaints, so a row whose record changed is
    // drawn with its new content.
    targets_->refreshRows();
    targetsTableView->viewport()->update();
}

// A zero timer puts the repaint off until control returns to the event loop, so a caller in the
// middle of a change can finish it before rows are read.
void PreferenceController::refreshConfigurationTargetStatus()
{
    QTimer::singleShot(0, this, [this] { updateConfigurationTargetsTableView(); });
}

// ---- Bindings ----

QCheckBox *PreferenceController::bindTargetCheck(const QString &text, const QString &key, Reload reload)
{
    // Makes a check box tied to one key of the selected target. The object name is built from the
    // key, so a page that binds the same key twice has to rename the controls, as
    // buildLoggingGroup() does.
    auto *box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("check") + key);
    // The refresher asks for the selection each time it runs instead of capturing a record, since
    // a reload or another selection changes which record the control stands for.
    targetRefreshers_ << [this, box, key] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(box);
        box->setEnabled(bool(r));
        box->setChecked(r && r->boolValue(key));
    };
    // clicked comes from the user and not from setChecked(), so refreshing does not write back.
    // The record is looked up at that moment; without a selection the click is dropped.
    connect(box, &QCheckBox::clicked, this, [this, key, reload](bool on) {
        if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
            r->setValue(key, on);
            reloadAfter(reload);
        }
    });
    return box;
}

// Makes a combo box whose choice is stored in the record as a whole dictionary, label included.
// Settings stored as a bare number, such as the custom limit's unit, need a handler of their own.
QComboBox *PreferenceController::bindTargetChoice(const QString &key, const QVariantList &choices, Reload reload)
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("popup") + key);
    PreferenceChoices::fill(combo, choices);
    targetRefreshers_ << [this, combo, key, choices] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(combo);
        combo->setEnabled(bool(r));
        // A stored value outside the list shows nothing selected.
        combo->setCurrentIndex(r ? PreferenceChoices::indexForStored(choices, r->value(key)) : -1);
    };
    // activated is emitted when the user picks a row, even the same row again, but not by
    // setCurrentIndex().
    connect(combo, &QComboBox::activated, this, [this, key, choices, reload](int index) {
        if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
            r->setValue(key, PreferenceChoices::choiceAt(choices, index));
            reloadAfter(reload);
        }
    });
    return combo;
}

// Makes a text field tied to one key of the selected target. The text is written when editing ends
// and not with each keystroke, so a half-typed host name does not cause a reload.
QLineEdit *PreferenceController::bindTargetText(const QString &key, Reload reload)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("text") + key);
    targetRefreshers_ << [this, edit, key] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(edit);
        edit->setEnabled(bool(r));
        edit->setText(r ? r->stringValue(key) : QString());
    };
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key, reload] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        // editingFinished also arrives when the field merely loses the focus. Without this
        // comparison, tabbing through the fields would cause a reload for each of them.
        if (!r || r->stringValue(key) == edit->text())
            return;
        r->setValue(key, edit->text());
        reloadAfter(reload);
    });
    return edit;
}

QLineEdit *PreferenceController::bindTargetSecret(const QString &key)
{
    // The record carries the secret while the window edits it; writing the
    // list moves it to the keyring and keeps it out of the settings file.
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("text") + key);
    edit->setEchoMode(QLineEdit::Password);
    targetRefreshers_ << [this, edit, key] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(edit);
        // The stored secret is not copied into the field; the placeholder just tells whether there
        // is one. Clearing also keeps text typed for one target from remaining when another is
        // selected.
        edit->clear();
        edit->setEnabled(bool(r));
        edit->setPlaceholderText(r && !r->stringValue(key).isEmpty() ? QStringLiteral("(stored in the keyring)")
                                                                     : QStringLiteral("(not set)"));
    };
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        // An empty field means unchanged, not erased: the field is empty after each refresh, so
        // storing it would wipe the secret when the focus passes through.
        if (!r || edit->text().isEmpty())
            return;
        r->setValue(key, edit->text());
        // Emptied as soon as the value is in the record, so a second editingFinished for the same
        // entry stops at the empty test above.
        edit->clear();
        edit->setPlaceholderText(QStringLiteral("(stored in the keyring)"));
        reloadAfter(Reload::Hard);
    });
    return edit;
}

// Makes a colour button for one key. A record without a readable colour shows the default, but the
// default is not written to the record until a colour is chosen or the colours are reset.
QPushButton *PreferenceController::bindTargetColor(const QString &key)
{
    auto *well = new QPushButton;
    well->setObjectName(QStringLiteral("color") + key);
    colorWells.insert(key, well);
    targetRefreshers_ << [this, well, key] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        well->setEnabled(bool(r));
        const std::optional<KTColor> c = colorOf(r, key);
        setSwatch(well, toQColor(c ? *c : defaultColorFor(key)));
    };
    connect(well, &QPushButton::clicked, this, [this, well, key] {
        if (!selectedConfigurationTarget())
            return;
        auto *dialog = new QColorDialog(well->property("swatchColor").value<QColor>(), this);
        dialog->setObjectName(QStringLiteral("colorPanel"));
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // colorSelected is emitted when the dialog is accepted, so cancelling leaves the record
        // alone. open() returns at once, and colorChosen() looks up the selected target again when
        // the answer comes.
        connect(dialog, &QColorDialog::colorSelected, this, [this, key](const QColor &c) { colorChosen(key, c); });
        dialog->open();
    });
    return well;
}

// The global counterpart of bindTargetCheck(): the value goes straight to Configuration and the
// control needs no selection. reloadAfter() still stores the target list, even for Reload::None.
QCheckBox *PreferenceController::bindGlobalCheck(const QString &text, const QString &key, Reload reload)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("check") + key);
    globalRefreshers_ << [box, key] {
        const QSignalBlocker blocker(box);
        box->setChecked(Configuration::getBool(key));
    };
    connect(box, &QCheckBox::clicked, this, [this, key, reload](bool on) {
        Configuration::set(key, on);
        reloadAfter(reload);
    });
    return box;
}

// Stores the whole choice dictionary under the key. indexForStored() also accepts a bare number,
// so the refresher works for a setting stored either way.
QComboBox *PreferenceController::bindGlobalChoice(const QString &key, const QVariantList &choices, Reload reload)
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("popup") + key);
    PreferenceChoices::fill(combo, choices);
    globalRefreshers_ << [combo, key, choices] {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(PreferenceChoices::indexForStored(choices, Configuration::getObject(key)));
    };
    connect(combo, &QComboBox::activated, this, [this, key, choices, reload](int index) {
        Configuration::set(key, PreferenceChoices::choiceAt(choices, index));
        reloadAfter(reload);
    });
    return combo;
}

// Writes when editing ends, and skips the write and the reload when the text equals the stored
// one, as it does when the focus just passes through.
QLineEdit *PreferenceController::bindGlobalText(const QString &key, Reload reload)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("text") + key);
    globalRefreshers_ << [edit, key] {
        const QSignalBlocker blocker(edit);
        edit->setText(Configuration::getString(key));
    };
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key, reload] {
        if (Configuration::getString(key) == edit->text())
            return;
        Configuration::set(key, edit->text());
        reloadAfter(reload);
    });
    return edit;
}

// Runs the refreshers in the order of their registration, then adapts the page to the kind of
// target. The order matters where two refreshers serve one field: on the limits page the later one
// shortens the text set by the earlier one.
void PreferenceController::refreshTargetControls()
{
    refreshing_ = true;
    for (const Refresher &r : targetRefreshers_)
        r();
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    const bool quality = record && record->stringValue(Keys::TargetType) == TargetKeys::TypeConnectionQuality;
    // The null tests allow a call before the page holding the widget has been built. Without a
    // selected target the bandwidth variant is shown, because quality is false.
    if (bandwidthOnly_)
        bandwidthOnly_->setVisible(!quality);
    if (latencyOnly_)
        latencyOnly_->setVisible(quality);
    if (bandwidthLogging_)
        bandwidthLogging_->setVisible(!quality);
    if (connectionQualityLogging_)
        connectionQualityLogging_->setVisible(quality);
    for (QWidget *w : {static_cast<QWidget *>(targetDeleteButton), static_cast<QWidget *>(targetDuplicateButton),
                       static_cast<QWidget *>(targetEditInConfigurationAssistant), static_cast<QWidget *>(buttonAddCQAlert)})
        if (w)
            w->setEnabled(bool(record));
    // The Alerts page is addressed as the last tab, and is usable for connection-quality targets
    // alone. A page added after it would be switched on and off in its place.
    if (targetsTabView)
        targetsTabView->setTabEnabled(targetsTabView->count() - 1, quality);
    refreshing_ = false;
}

// These values do not depend on the selected target, so changing the selection does not run them.
void PreferenceController::refreshGlobalControls()
{
    for (const Refresher &r : globalRefreshers_)
        r();
}

// ---- Targets tab ----

QWidget *PreferenceController::buildTargetsTab()
{
    // Puts the target list with its buttons on the left and the pages for the selected target on
    // the right. Building the pages also registers their refreshers, which refreshTargetControls()
    // later runs for each selection.
    QWidget *tab = page(QStringLiteral("tabContentTargetsView"));
    auto *layout = new QHBoxLayout(tab);
    auto *left = new QVBoxLayout;
    auto *listLabel = new QLabel(QStringLiteral("&Targets:"), tab);
    left->addWidget(listLabel);
    targetsTableView = new QListView(tab);
    listLabel->setBuddy(targetsTableView);
    targetsTableView->setObjectName(QStringLiteral("targetsTableView"));
    targetsTableView->setModel(targets_);
    // The delegate does not read the model itself; it calls back with a cell and a row number, and
    // the model supplies the content.
    targetsTableView->setItemDelegate(new TargetRowDelegate(
        [this](PrefsTargetTableCell &cell, int row) { cell.fill(targets_->rowContent(row)); }, targetsTableView));
    targetsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    targetsTableView->setDragEnabled(true);
    targetsTableView->setAcceptDrops(true);
    targetsTableView->setDropIndicatorShown(true);
    // Rows can be dragged to a new place. With overwriting switched off further down, a drop goes
    // between rows and does not replace the row under the pointer; the model reports the final
    // row, which targetRowMoved() stores.
    targetsTableView->setDragDropMode(QAbstractItemView::DragDrop);
    targetsTableView->setDefaultDropAction(Qt::MoveAction);
    targetsTableView->setDragDropOverwriteMode(false);
    targetsTableView->setMinimumWidth(280);
    targetsTableView->setUniformItemSizes(true);
    connect(targets_, &TargetListModel::rowMovedByDrop, this, &PreferenceController::targetRowMoved);
    // Connected after setModel(), because that call gives the view a new selection model and a
    // connection to the former one would be lost. Alerts and controls are refreshed for an empty
    // selection too, so they are cleared when no row is left.
    connect(targetsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        loadAlertsOfSelection();
        refreshTargetControls();
        if (selectedIndex() >= 0)
            updateUi();
    });
    connect(targetsTableView, &QListView::doubleClicked, this, [this] { editSelectedTarget(); });
    left->addWidget(targetsTableView, 1);
    auto *buttons = new QHBoxLayout;
    targetAddButton = new QPushButton(QStringLiteral("+"), tab);
    targetAddButton->setObjectName(QStringLiteral("targetAddButton"));
    targetAddButton->setToolTip(QStringLiteral("Add a target"));
    targetDeleteButton = new QPushButton(QStringLiteral("\u2212"), tab);
    targetDeleteButton->setObjectName(QStringLiteral("targetDeleteButton"));
    targetDeleteButton->setToolTip(QStringLiteral("Delete the selected target"));
    targetDuplicateButton = new QPushButton(QStringLiteral("D&uplicate"), tab);
    targetDuplicateButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    targetDuplicateButton->setObjectName(QStringLiteral("menuItemDuplicate"));
    targetEditInConfigurationAssistant = new QPushButton(QStringLiteral("Edit..."), tab);
    targetEditInConfigurationAssistant->setObjectName(QStringLiteral("targetEditInConfigurationAssistant"));
    for (QPushButton *b : {targetAddButton, targetDeleteButton, targetDuplicateButton, targetEditInConfigurationAssistant})
        buttons->addWidget(b);
    buttons->addStretch(1);
    left->addLayout(buttons);
    layout->addLayout(left, 2);
    // The add menu: a bandwidth target, a connection-quality target, or either (the assistant asks).
    auto *addMenu = new QMenu(targetAddButton);
    menuAddTargetPopup = addMenu;
    addMenu->setObjectName(QStringLiteral("menuAddTargetPopup"));
    addMenu->addAction(QStringLiteral("Bandwidth Monitor..."), this,
                       [this] { addTarget(QStringLiteral("unknown-bandwidth")); })
        ->setObjectName(QStringLiteral("menuItemAddTargetBandwidth"));
    addMenu->addAction(QStringLiteral("Connection Quality Monitor..."), this,
                       [this] { addTarget(TargetKeys::TypeConnectionQuality); })
        ->setObjectName(QStringLiteral("menuItemAddTargetConnectionQuality"));
    addMenu->addAction(QStringLiteral("Other Target..."), this, [this] { addTarget(QStringLiteral("unknown")); })
        ->setObjectName(QStringLiteral("menuItemAddTargetMoreInformation"));
    // The machine's own SNMP agent: its sheet, or the enabler that sets the agent up.
    QMenu *monitorThisMacSubmenu = addMenu->addMenu(QStringLiteral("Monitor this computer"));
    monitorThisMacSubmenu->setObjectName(QStringLiteral("monitorThisMacSubmenu"));
    menuItemAddTargetMonitorThisMac = monitorThisMacSubmenu->menuAction();
    menuItemAddTargetMonitorThisMac->setObjectName(QStringLiteral("menuItemAddTargetMonitorThisMac"));
    // The agent's state heads the submenu, told afresh each time it opens.
    QAction *agentState = monitorThisMacSubmenu->addAction(QString());
    agentState->setObjectName(QStringLiteral("localAgentState"));
    agentState->setEnabled(false);
    // Stays hidden until the host has answered with a text, and is hidden again by an empty
    // answer.
    agentState->setVisible(false);
    connect(monitorThisMacSubmenu, &QMenu::aboutToShow, this, [this, agentState] {
        if (!host_)
            return;
        // The host answers through a callback that may come after the menu has been destroyed; the
        // guarded pointer turns null in that case and the answer is dropped.
        QPointer<QAction> action(agentState);
        host_->readLocalAgentState([action](const QString &text, const QString &imageName) {
            if (!action)
                return;
            action->setText(text);
            action->setIcon(PreferenceImages::icon(imageName));
            action->setVisible(!text.isEmpty());
        });
    });
    monitorThisMacSubmenu->addAction(QStringLiteral("Monitor this computer…"), this, &PreferenceController::menuMonitorThisMac)
        ->setObjectName(QStringLiteral("menuMonitorThisMac"));
    monitorThisMacSubmenu
        ->addAction(QStringLiteral("Install Corvane Enabler..."), this, &PreferenceController::installCorvaneEnabler)
        ->setObjectName(QStringLiteral("installCorvaneEnabler"));
    // Opens the menu at the button's lower left corner, converted to screen coordinates.
    connect(targetAddButton, &QPushButton::clicked, this, [this, addMenu] {
        addMenu->popup(targetAddButton->mapToGlobal(QPoint(0, targetAddButton->height())));
    });
    auto *deleteKey = new QShortcut(QKeySequence::Delete, targetsTableView);
    // Limits the shortcut to the list having the focus. With a window-wide shortcut, pressing
    // Delete in a text field of the same window could ask about deleting the target.
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &PreferenceController::deleteSelectedTarget);
    connect(targetDeleteButton, &QPushButton::clicked, this, &PreferenceController::deleteSelectedTarget);
    connect(targetDuplicateButton, &QPushButton::clicked, this, &PreferenceController::duplicateSelectedTarget);
    // The lambda drops the signal's argument. Connected directly, the button's checked state would
    // arrive as the first parameter, snmpInterfaceMode.
    connect(targetEditInConfigurationAssistant, &QPushButton::clicked, this, [this] { editSelectedTarget(); });

    targetsTabView = new QTabWidget(tab);
    targetsTabView->setObjectName(QStringLiteral("targetsTabView"));
    targetsTabView->addTab(buildTargetGeneralPage(), QStringLiteral("Ta&rget"));
    targetsTabView->addTab(buildTargetGraphPage(), QStringLiteral("&Graph"));
    targetsTabView->addTab(buildTargetLimitsPage(), QStringLiteral("&Limits"));
    targetsTabView->addTab(buildTargetTotalsPage(), QStringLiteral("T&otals"));
    targetsTabView->addTab(buildTargetLoggingPage(), QStringLiteral("Logg&ing"));
    // Has to stay the last page: refreshTargetControls() enables it by counting from the end.
    targetsTabView->addTab(buildTargetAlertsPage(), QStringLiteral("&Alerts"));
    layout->addWidget(targetsTabView, 3);
    return tab;
}

QWidget *PreferenceController::buildTargetGeneralPage()
{
    // Holds the settings that concern a target as a whole: name, switch, gateway role, tile and
    // tray options and, for SNMP targets, access. Controls with a side effect beyond storing are
    // wired by hand instead of through the bind helpers.
    QWidget *w = page(QStringLiteral("targetGeneralPage"));
    auto *form = new QFormLayout(w);
    textTargetDescription = new VQLabelTextField(w);
    textTargetDescription->setObjectName(QStringLiteral("textTargetDescription"));
    targetRefreshers_ << [this] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(textTargetDescription);
        textTargetDescription->setEnabled(bool(r));
        textTargetDescription->setText(r ? r->stringValue(Keys::TargetDescription) : QString());
    };
    // Bound by hand because the list on the left shows the name as well and has to be redrawn
    // after the change.
    connect(textTargetDescription, &QLineEdit::editingFinished, this, [this] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        if (!r || r->stringValue(Keys::TargetDescription) == textTargetDescription->text())
            return;
        r->setValue(Keys::TargetDescription, textTargetDescription->text());
        reloadAfter(Reload::Soft);
        updateConfigurationTargetsTableView();
    });
    form->addRow(QStringLiteral("&Name:"), textTargetDescription);

    switchTargetEnabled = new QCheckBox(QStringLiteral("&Enabled"), w);
    switchTargetEnabled->setObjectName(QStringLiteral("switchTargetEnabled"));
    targetRefreshers_ << [this] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(switchTargetEnabled);
        switchTargetEnabled->setEnabled(bool(r));
        switchTargetEnabled->setChecked(r && ConfigurationTarget::numberFlag(r->value(Keys::TargetEnabled)));
    };
    // The slot does not use the box's new state: the model flips the stored flag and the refresh
    // then sets the box from the record, so box and record agree even if they had drifted apart.
    connect(switchTargetEnabled, &QCheckBox::clicked, this, &PreferenceController::switchTargetEnabledClicked);
    form->addRow(QString(), switchTargetEnabled);

    buttonInternetGateway = new QPushButton(QStringLiteral("Use as Internet Gateway"), w);
    buttonInternetGateway->setObjectName(QStringLiteral("buttonIsInternetGateway"));
    connect(buttonInternetGateway, &QPushButton::clicked, this, &PreferenceController::buttonIsInternetGateway);
    auto *gatewayText = plainLabel(QString(), w);
    gatewayText->setObjectName(QStringLiteral("textIsInternetGateway"));
    targetRefreshers_ << [this, gatewayText] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QString uuid = r ? r->stringValue(Keys::TargetUuid) : QString();
        const bool bandwidth = r && r->stringValue(Keys::TargetType) != TargetKeys::TypeConnectionQuality;
        // The test for an empty identifier matters when no gateway is set: the setting is then
        // empty too, and a target without an identifier would pass for the gateway.
        const bool gateway = !uuid.isEmpty() && uuid == Configuration::getString(Keys::InternetGatewayTargetUuid);
        // Connection-quality targets cannot take the gateway role, so the button is hidden for
        // them; for the current gateway it stays visible but disabled, with the reason as its tool
        // tip.
        buttonInternetGateway->setVisible(bandwidth);
        buttonInternetGateway->setEnabled(bandwidth && !gateway);
        buttonInternetGateway->setToolTip(gateway ? QStringLiteral("This target already is the Internet gateway.")
                                                  : QString());
        gatewayText->setText(gateway ? QStringLiteral("This target is the Internet gateway (usage monitor).")
                                     : QString());
    };
    form->addRow(QString(), buttonInternetGateway);
    form->addRow(QString(), gatewayText);

    auto *viewMode = new QWidget(w);
    auto *viewModeLayout = new QHBoxLayout(viewMode);
    viewModeLayout->setContentsMargins(0, 0, 0, 0);
    auto *summary = new QRadioButton(QStringLiteral("Summary"), viewMode);
    auto *detailed = new QRadioButton(QStringLiteral("Detailed"), viewMode);
    summary->setObjectName(QStringLiteral("radioViewModeSummary"));
    detailed->setObjectName(QStringLiteral("radioViewModeDetailed"));
    // The button ids are the stored numbers: 0 for Summary and 1 for Detailed. The refresher shows
    // Detailed for 1 and Summary for another number or without a target.
    auto *viewModeGroup = new QButtonGroup(viewMode);
    viewModeGroup->addButton(summary, 0);
    viewModeGroup->addButton(detailed, 1);
    viewModeLayout->addWidget(summary);
    viewModeLayout->addWidget(detailed);
    viewModeLayout->addStretch(1);
    targetRefreshers_ << [this, summary, detailed] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker b1(summary), b2(detailed);
        summary->setEnabled(bool(r));
        detailed->setEnabled(bool(r));
        (r && r->integerValue(Keys::ViewMode) == 1 ? detailed : summary)->setChecked(true);
    };
    // idClicked reports clicks by the user, so setChecked() in the refresher does not store
    // anything.
    connect(viewModeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
            r->setValue(Keys::ViewMode, qint64(id));
            reloadAfter(Reload::Hard);
        }
    });
    form->addRow(QStringLiteral("Tile:"), viewMode);
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Show in the tray"), Keys::ShowInMenubar, Reload::Soft));
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Tray mini graph"), Keys::MenuBarMiniGraphEnabled,
                                            Reload::Soft));
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Tray totals"), Keys::MenuBarTotalsEnabled, Reload::Soft));
    auto *miniWidth = new QSlider(Qt::Horizontal, w);
    miniWidth->setObjectName(QStringLiteral("menuBarMiniGraphWidth"));
    miniWidth->setRange(1, 5);
    targetRefreshers_ << [this, miniWidth] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        // The slider's handler listens to valueChanged, which setValue() emits too. Without the
        // blocker, selecting another target would write to its record and post a reload.
        const QSignalBlocker blocker(miniWidth);
        miniWidth->setEnabled(bool(r));
        // 2 is the position shown without a target. A stored number outside 1 to 5 is drawn at the
        // nearer end, so 9 shows as 5, and it stays stored until the slider is moved.
        miniWidth->setValue(r ? int(r->integerValue(Keys::MenuBarMiniGraphWidth)) : 2);
    };
    // Tracking is left on, so dragging stores and posts at the steps along the way. The status
    // item gets its own notification because its width changes.
    connect(miniWidth, &QSlider::valueChanged, this, [this](int value) {
        if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
            r->setValue(Keys::MenuBarMiniGraphWidth, qint64(value));
            reloadAfter(Reload::Soft);
            notifyStatusItemChanged();
        }
    });
    form->addRow(QStringLiteral("Mini graph width:"), miniWidth);
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Hide the tile while unreachable"), Keys::HideIfUnreachable,
                                            Reload::Soft));
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Flash the status on activity"),
                                            Keys::FlashStatusWithActivity, Reload::Soft));

    // SNMP access: the community and the SNMPv3 pass phrases are secrets.
    auto *snmp = new QGroupBox(QStringLiteral("SNMP access"), w);
    snmp->setObjectName(QStringLiteral("snmpAccessBox"));
    auto *snmpForm = new QFormLayout(snmp);
    snmpForm->addRow(QStringLiteral("Host:"), bindTargetText(Keys::SnmpHostname, Reload::Hard));
    snmpForm->addRow(QStringLiteral("Community:"), bindTargetSecret(Keys::SnmpCommunity));
    snmpForm->addRow(QStringLiteral("Authentication pass phrase:"), bindTargetSecret(Keys::SnmpV3AuthKey));
    snmpForm->addRow(QStringLiteral("Privacy pass phrase:"), bindTargetSecret(Keys::SnmpV3PrivKey));
    // The group is shown for targets of the SNMP type and hidden for others and when nothing is
    // selected.
    targetRefreshers_ << [this, snmp] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        snmp->setVisible(r && r->stringValue(Keys::TargetType) == TargetKeys::TypeSnmp);
    };
    form->addRow(snmp);
    return w;
}

QWidget *PreferenceController::buildTargetGraphPage()
{
    // Bandwidth and connection-quality targets have different scales and colours, so each kind
    // gets a container of its own; refreshTargetControls() shows one and hides the other. The
    // history length and the colour reset serve both kinds.
    QWidget *w = page(QStringLiteral("targetGraphPage"));
    auto *form = new QFormLayout(w);
    form->addRow(QStringLiteral("Graph history:"),
                 bindTargetChoice(Keys::GraphHistoryLength, PreferenceChoices::graphHistoryLengthChoices(),
                                  Reload::SoftDelayed));
    bandwidthOnly_ = new QWidget(w);
    auto *bandwidthForm = new QFormLayout(bandwidthOnly_);
    bandwidthForm->setContentsMargins(0, 0, 0, 0);
    bandwidthForm->addRow(QStringLiteral("Graph scale:"),
                          bindTargetChoice(Keys::GraphScale, bandwidth_.graphScalingChoices(), Reload::SoftDelayed));
    bandwidthForm->addRow(QString(), bindTargetCheck(QStringLiteral("Automatic scaling"), Keys::AutomaticScaling,
                                                     Reload::Hard));
    bandwidthForm->addRow(QString(), bindTargetCheck(QStringLiteral("Swap download and upload"), Keys::SwapUpDown,
                                                     Reload::Hard));
    bandwidthForm->addRow(QStringLiteral("&Download colour:"), bindTargetColor(Keys::DownloadColor));
    bandwidthForm->addRow(QStringLiteral("U&pload colour:"), bindTargetColor(Keys::UploadColor));
    form->addRow(bandwidthOnly_);
    latencyOnly_ = new QWidget(w);
    auto *latencyForm = new QFormLayout(latencyOnly_);
    latencyForm->setContentsMargins(0, 0, 0, 0);
    latencyForm->addRow(QStringLiteral("Latency scale:"),
                        bindTargetChoice(Keys::ConnectionQualityLatencyScale, latency_.latencyScalingChoices(),
                                         Reload::SoftDelayed));
    latencyForm->addRow(QStringLiteral("Normal:"), bindTargetColor(Keys::ConnectionQualityNormalCongestionColor));
    latencyForm->addRow(QStringLiteral("Slight congestion:"),
                        bindTargetColor(Keys::ConnectionQualitySlightCongestionColor));
    latencyForm->addRow(QStringLiteral("Heavy congestion:"), bindTargetColor(Keys::ConnectionQualityHeavyCongestionColor));
    latencyForm->addRow(QStringLiteral("Packet loss:"), bindTargetColor(Keys::ConnectionQualityPacketLossColor));
    form->addRow(latencyOnly_);
    auto *reset = new QPushButton(QStringLiteral("Reset Colours"), w);
    reset->setObjectName(QStringLiteral("buttonResetColors"));
    connect(reset, &QPushButton::clicked, this, &PreferenceController::buttonResetColors);
    form->addRow(QString(), reset);
    return w;
}

QWidget *PreferenceController::buildTargetLimitsPage()
{
    QWidget *w = page(QStringLiteral("targetLimitsPage"));
    auto *form = new QFormLayout(w);
    // Builds the rows for one direction, and is called once for download and once for upload. The
    // widgets are returned through references to the member pointers, because
    // updateBandwidthTabUi() shows and hides them later.
    const auto direction = [&](const QString &title, const QString &dropdownKey, const QString &textKey,
                               const QString &unitsKey, const QString &autoMaxKey, const QString &showOnGraphKey,
                               const QString &showLabelKey, QComboBox *&popup, QLineEdit *&text, QComboBox *&units,
                               QLabel *&autoMax, QPushButton *&reset, const QVariantList &choices) {
        popup = bindTargetChoice(dropdownKey, choices, Reload::Soft);
        // The custom fields show or hide with the choice.
        connect(popup, &QComboBox::activated, this, [this] { updateBandwidthTabUi(); });
        text = bindTargetText(textKey, Reload::Soft);
        // Accepts whole numbers from 0 to 1000000000. While the text is not acceptable, for
        // example empty, the field does not emit editingFinished, so nothing is stored.
        text->setValidator(new QIntValidator(0, 1000000000, text));
        // The limit counts whole units: a fractional stored figure (a gateway's
        // link rate in kilobits) shows as the whole number in use.
        targetRefreshers_ << [this, text, textKey] {
            const ConfigurationTargetRef r = selectedConfigurationTarget();
            // A stored 94371.8 is shown as 94371. This refresher is registered after the one from
            // bindTargetText() and therefore has the last word on the text; whole numbers and text
            // that is no number are left as that one set them.
            bool isNumber = false;
            const double number = r ? r->value(textKey).toString().toDouble(&isNumber) : 0;
            if (isNumber && std::isfinite(number) && number != std::trunc(number)) {
                // Keeps the shortened text from being announced as a change.
                const QSignalBlocker blocker(text);
                text->setText(QString::number(qint64(std::trunc(number))));
            }
        };
        // The unit is stored as its number; nothing stored means kilobits, as the limit is computed.
        const QVariantList unitChoices = customUnitChoices();
        units = new QComboBox;
        units->setObjectName(QStringLiteral("popup") + unitsKey);
        PreferenceChoices::fill(units, unitChoices);
        targetRefreshers_ << [this, units, unitsKey, unitChoices] {
            const ConfigurationTargetRef r = selectedConfigurationTarget();
            const QSignalBlocker blocker(units);
            units->setEnabled(bool(r));
            const QVariant stored = r ? r->value(unitsKey) : QVariant();
            // Three cases: no target selects nothing, a target without a stored unit shows row 0,
            // and otherwise the row with the stored number is shown.
            units->setCurrentIndex(
                r ? PreferenceChoices::indexForStored(unitChoices, stored.isValid() ? stored : QVariant(qint64(0))) : -1);
        };
        connect(units, &QComboBox::activated, this, [this, unitsKey, unitChoices](int index) {
            if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
                // Takes the number out of the choice, since this key holds a bare number and not
                // the dictionary that bindTargetChoice() would store.
                r->setValue(unitsKey, PreferenceChoices::choiceAt(unitChoices, index).value(Keys::ChoiceValue).toLongLong());
                reloadAfter(Reload::SoftDelayed);
            }
        });
        autoMax = plainLabel(QString(), w);
        reset = new QPushButton(QStringLiteral("Reset"), w);
        connect(reset, &QPushButton::clicked, this, [this, autoMaxKey] {
            const ConfigurationTargetRef r = selectedConfigurationTarget();
            KTMetadataController *metadata = host_ ? host_->metadataController() : nullptr;
            if (!r || !metadata)
                return;
            // Sets the remembered maximum back to 0, after which the label is read again from the
            // same metadata. Without a target or a metadata controller the button does nothing.
            metadata->set(autoMaxKey, 0.0, r, true);
            updateBandwidthTabUi();
            reloadAfter(Reload::Soft);
        });
        auto *row = new QHBoxLayout;
        row->addWidget(popup);
        row->addWidget(text);
        row->addWidget(units);
        row->addWidget(autoMax);
        row->addWidget(reset);
        form->addRow(title, row);
        auto *checks = new QHBoxLayout;
        checks->addWidget(bindTargetCheck(QStringLiteral("Show on graph"), showOnGraphKey, Reload::Soft));
        checks->addWidget(bindTargetCheck(QStringLiteral("Show label"), showLabelKey, Reload::Soft));
        form->addRow(QString(), checks);
    };
    // The arguments pair each record key with the widget members of the same direction; mixing the
    // two directions up would edit one limit while showing the other.
    direction(QStringLiteral("Download maximum:"), Keys::InboundBandwidthDropdown, Keys::InboundBandwidthTextfield,
              Keys::InboundBandwidthCustomUnits, TargetKeys::MD_InboundBandwidthAutoMax,
              Keys::InboundBandwidthShowOnGraph, Keys::InboundBandwidthShowLabel, popupBandwidthInbound,
              textBandwidthInbound, popupBandwidthInboundCustomUnits, textBandwidthInboundAutoMax, buttonResetInbound,
              bandwidth_.inBandwidthChoices());
    direction(QStringLiteral("Upload maximum:"), Keys::OutboundBandwidthDropdown, Keys::OutboundBandwidthTextfield,
              Keys::OutboundBandwidthCustomUnits, TargetKeys::MD_OutboundBandwidthAutoMax,
              Keys::OutboundBandwidthShowOnGraph, Keys::OutboundBandwidthShowLabel, popupBandwidthOutbound,
              textBandwidthOutbound, popupBandwidthOutboundCustomUnits, textBandwidthOutboundAutoMax,
              buttonResetOutbound, bandwidth_.outBandwidthChoices());
    buttonResetInbound->setObjectName(QStringLiteral("buttonResetInbound"));
    buttonResetOutbound->setObjectName(QStringLiteral("buttonResetOutbound"));
    textBandwidthDetectedLatency = plainLabel(QString(), w);
    textBandwidthDetectedLatency->setObjectName(QStringLiteral("textBandwidthDetectedLatency"));
    auto *resetLatency = new QPushButton(QStringLiteral("Reset"), w);
    resetLatency->setObjectName(QStringLiteral("buttonResetMinimumLatency"));
    connect(resetLatency, &QPushButton::clicked, this, &PreferenceController::resetMinimumLatency);
    auto *latencyRow = new QHBoxLayout;
    latencyRow->addWidget(textBandwidthDetectedLatency);
    latencyRow->addWidget(resetLatency);
    latencyRow->addStretch(1);
    form->addRow(QStringLiteral("Detected minimum latency:"), latencyRow);
    return w;
}

QWidget *PreferenceController::buildTargetTotalsPage()
{
    // The figures on this page are filled by updateTotalsTabUi() and not by refreshers, because
    // they come from metadata and change while the record stays the same.
    QWidget *w = page(QStringLiteral("targetTotalsPage"));
    auto *form = new QFormLayout(w);
    textTotalsIn = plainLabel(QString(), w);
    textTotalsOut = plainLabel(QString(), w);
    textTotalsTotal = plainLabel(QString(), w);
    textTotalsResetDate = plainLabel(QString(), w);
    textTotalsIn->setObjectName(QStringLiteral("textTotalsIn"));
    textTotalsOut->setObjectName(QStringLiteral("textTotalsOut"));
    textTotalsTotal->setObjectName(QStringLiteral("textTotalsTotal"));
    textTotalsResetDate->setObjectName(QStringLiteral("textTotalsResetDate"));
    form->addRow(QStringLiteral("Downloaded:"), textTotalsIn);
    form->addRow(QStringLiteral("Uploaded:"), textTotalsOut);
    form->addRow(QStringLiteral("Total:"), textTotalsTotal);
    form->addRow(QStringLiteral("Since:"), textTotalsResetDate);
    auto *reset = new QPushButton(QStringLiteral("Reset Totals"), w);
    reset->setObjectName(QStringLiteral("buttonResetTotals"));
    connect(reset, &QPushButton::clicked, this, &PreferenceController::resetTotals);
    form->addRow(QString(), reset);
    form->addRow(QString(), bindTargetCheck(QStringLiteral("Reset totals automatically"), Keys::TotalsAutoReset,
                                            Reload::Soft));
    form->addRow(QStringLiteral("On day:"),
                 bindTargetChoice(Keys::TotalsAutoResetDay, KTUsageTotals::autoResetDaysChoices(), Reload::SoftDelayed));
    // Built by hand because the hour is stored as a bare number, while bindTargetChoice() would
    // store a dictionary.
    auto *hour = new QComboBox(w);
    hour->setObjectName(QStringLiteral("popupTotalsAutoResetHour"));
    const QVariantList hours = hourChoices();
    PreferenceChoices::fill(hour, hours);
    targetRefreshers_ << [this, hour, hours] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QSignalBlocker blocker(hour);
        hour->setEnabled(bool(r));
        hour->setCurrentIndex(r ? PreferenceChoices::indexForStored(hours, r->value(Keys::TotalsAutoResetHour)) : -1);
    };
    connect(hour, &QComboBox::activated, this, [this](int index) {
        if (const ConfigurationTargetRef r = selectedConfigurationTarget()) {
            // The row can be stored directly because hourChoices() starts at 0 and has no gaps:
            // row 7 is 07:00.
            r->setValue(Keys::TotalsAutoResetHour, qint64(index));
            reloadAfter(Reload::SoftDelayed);
        }
    });
    form->addRow(QStringLiteral("At hour:"), hour);
    return w;
}

QWidget *PreferenceController::buildTargetLoggingPage()
{
    QWidget *w = page(QStringLiteral("targetLoggingPage"));
    auto *layout = new QVBoxLayout(w);
    // One group per kind of target; both edit the same keys of the selected
    // target and only the group of its kind is shown.
    bandwidthLogging_ = buildLoggingGroup(QStringLiteral("Bandwidth"), QStringLiteral("Bandwidth data log"));
    connectionQualityLogging_ =
        buildLoggingGroup(QStringLiteral("ConnectionQuality"), QStringLiteral("Connection quality data log"));
    layout->addWidget(bandwidthLogging_);
    layout->addWidget(connectionQualityLogging_);
    layout->addStretch(1);
    return w;
}

QWidget *PreferenceController::buildLoggingGroup(const QString &kind, const QString &title)
{
    // Called once for each kind of target. Both groups register refreshers and are kept up to date
    // even while hidden, so switching between targets needs just a change of visibility.
    auto *group = new QGroupBox(title);
    group->setObjectName(kind + QStringLiteral("LoggingGroup"));
    auto *form = new QFormLayout(group);
    QCheckBox *enable = bindTargetCheck(QStringLiteral("Write a data log"), Keys::LoggingEnabled, Reload::Soft);
    // Replaces the object name given by the bind helper. Both groups bind the same key, so without
    // the kind in the name two widgets would have the same one.
    enable->setObjectName(QStringLiteral("check%1LoggingEnable").arg(kind));
    form->addRow(QString(), enable);
    QCheckBox *states = bindTargetCheck(QStringLiteral("Describe state changes in the log"),
                                        Keys::LoggingWriteStateChangeEvents, Reload::Soft);
    states->setObjectName(QStringLiteral("check%1LoggingWriteStateChangeEvents").arg(kind));
    form->addRow(QString(), states);
    auto *path = plainLabel(QString(), group);
    path->setObjectName(QStringLiteral("text%1LoggingPath").arg(kind));
    path->setWordWrap(true);
    // The folder is shown and not typed; it changes through the dialog below, which then refreshes
    // the controls.
    targetRefreshers_ << [this, path] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QString folder = r ? r->stringValue(Keys::LoggingPath) : QString();
        path->setText(folder.isEmpty() ? QStringLiteral("(no folder chosen)") : folder);
    };
    form->addRow(QStringLiteral("Folder:"), path);
    auto *choose = new QPushButton(QStringLiteral("Choose..."), group);
    choose->setObjectName(QStringLiteral("button%1LoggingChooseDirectory").arg(kind));
    auto *reveal = new QPushButton(QStringLiteral("Show Folder"), group);
    reveal->setObjectName(QStringLiteral("button%1LoggingRevealInFinder").arg(kind));
    connect(choose, &QPushButton::clicked, this, [this] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        if (!r)
            return;
        // Opens at the folder currently stored. The dialog does not block, so the rest of the work
        // is done when a folder is reported.
        auto *dialog = new QFileDialog(this, QStringLiteral("Select log location"), r->stringValue(Keys::LoggingPath));
        dialog->setObjectName(QStringLiteral("logFolderPanel"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select log location"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The record for which the dialog was opened is captured and compared with the selection;
        // a folder chosen after the selection moved on is dropped and does not end up in another
        // target.
        connect(dialog, &QFileDialog::fileSelected, this, [this, r](const QString &folder) {
            if (folder.isEmpty() || selectedConfigurationTarget() != r)
                return;
            // cleanPath() brings the folder into one form, for example "/data//logs/" into
            // "/data/logs".
            r->setValue(Keys::LoggingPath, QDir::cleanPath(folder));
            // No security-scoped bookmarks on this platform: the path is the access.
            r->remove(Keys::LoggingPathSecurityScopedBookmark);
            // The controls are refreshed by hand here, because the path label has no signal of its
            // own to update it.
            refreshTargetControls();
            reloadAfter(Reload::Soft);
        });
        dialog->open();
    });
    connect(reveal, &QPushButton::clicked, this, [this] {
        const ConfigurationTargetRef r = selectedConfigurationTarget();
        const QString folder = r ? r->stringValue(Keys::LoggingPath) : QString();
        // Without a stored folder there is nothing to open and the click has no effect.
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(choose);
    buttons->addWidget(reveal);
    buttons->addStretch(1);
    form->addRow(QString(), buttons);
    QComboBox *write = bindTargetChoice(Keys::LoggingWriteFrequency, PreferenceChoices::loggingWriteFrequencyChoices(),
                                        Reload::Soft);
    write->setObjectName(QStringLiteral("popup%1LoggingWriteFrequency").arg(kind));
    form->addRow(QStringLiteral("Write every:"), write);
    QComboBox *rotate = bindTargetChoice(Keys::LoggingRotateFrequency,
                                         PreferenceChoices::loggingRotateFrequencyChoices(), Reload::Soft);
    rotate->setObjectName(QStringLiteral("popup%1LoggingRotateFrequency").arg(kind));
    form->addRow(QStringLiteral("New file:"), rotate);
    return group;
}

QWidget *PreferenceController::buildTargetAlertsPage()
{
    QWidget *w = page(QStringLiteral("targetAlertsPage"));
    auto *layout = new QVBoxLayout(w);
    connectionQualityAlertsTable = new QTableView(w);
    connectionQualityAlertsTable->setObjectName(QStringLiteral("connectionQualityAlertsTable"));
    connectionQualityAlertsTable->setModel(alerts_);
    connectionQualityAlertsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected because deleteSelectedAlerts() removes them together; editing
    // takes the first of the selected rows.
    connectionQualityAlertsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connectionQualityAlertsTable->verticalHeader()->hide();
    connectionQualityAlertsTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c : {0, 2, 3, 4})
        connectionQualityAlertsTable->setColumnWidth(c, 28);
    // The lambda supplies the argument: false edits the selected alert, true creates a new one.
    connect(connectionQualityAlertsTable, &QTableView::doubleClicked, this, [this] { buttonAddEditCQTrigger(false); });
    layout->addWidget(connectionQualityAlertsTable, 1);
    auto *buttons = new QHBoxLayout;
    buttonAddCQAlert = new QPushButton(QStringLiteral("+"), w);
    buttonAddCQAlert->setObjectName(QStringLiteral("buttonAddCQAlert"));
    buttonDeleteCQAlert = new QPushButton(QStringLiteral("\u2212"), w);
    buttonDeleteCQAlert->setObjectName(QStringLiteral("buttonDeleteCQAlert"));
    buttonEditCQAlert = new QPushButton(QStringLiteral("Edit..."), w);
    buttonEditCQAlert->setObjectName(QStringLiteral("buttonEditCQAlert"));
    for (QPushButton *b : {buttonAddCQAlert, buttonDeleteCQAlert, buttonEditCQAlert})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto *note = plainLabel(QStringLiteral("Alerts are stored with the target. This version does not evaluate them."), w);
    note->setWordWrap(true);
    layout->addWidget(note);
    connect(buttonAddCQAlert, &QPushButton::clicked, this, [this] { buttonAddEditCQTrigger(true); });
    connect(buttonEditCQAlert, &QPushButton::clicked, this, [this] { buttonAddEditCQTrigger(false); });
    connect(buttonDeleteCQAlert, &QPushButton::clicked, this, &PreferenceController::deleteSelectedAlerts);
    return w;
}

// ---- Target operations ----

ConfigurationTargetRef PreferenceController::getConfigurationForUuid(const QString &uuid) const
{
    return targets_->recordForUuid(uuid);
}

int PreferenceController::getConfigurationArrayControllerIndexForUuid(const QString &uuid) const
{
    return targets_->indexForUuid(uuid);
}

void PreferenceController::removeConfigurationTargetAtIndex(int index)
{
    // The model gets the metadata controller, or null without a host, and a callback that closes
    // the history window of the target being removed.
    targets_->removeAt(index, host_ ? host_->metadataController() : nullptr,
                       [this](const std::shared_ptr<MonitoredTarget> &target) {
                           if (host_)
                               host_->closeHistoryWindow(target);
                       });
}

// Hands a record to the configuration assistant and returns; the outcome arrives later in
// assistantDidEnd(). The record is not yet part of the list, or is a copy of an entry, so nothing
// has to be undone when the assistant is cancelled.
void PreferenceController::runAssistant(const ConfigurationTargetRef &record, bool isNew, bool snmpMode, bool localMode)
{
    const PreferencesServices::AssistantRunner runner = PreferencesServices::assistantRunner();
    // Without a registered assistant the user is told so and the record is dropped.
    if (!runner) {
        notice(QStringLiteral("The configuration assistant is not part of this build, so targets cannot be set up "
                              "here yet."));
        return;
    }
    PreferencesServices::AssistantRequest request;
    request.configuration = record;
    request.isNew = isNew;
    request.editSnmpInterfaceMode = snmpMode;
    // The two interface modes exclude each other; if both are asked for, the SNMP mode wins.
    request.editLocalInterfaceMode = !snmpMode && localMode;
    if (record->stringValue(Keys::TargetType) == TargetKeys::TypeLocal && !isNew)
        request.protocol = 2;
    // The assistant may outlive this window, so the callback holds a guarded pointer and does
    // nothing once the window is gone. The captured record is the same one the assistant edited.
    QPointer<PreferenceController> self(this);
    runner(this, request, [self, record](int code) {
        if (self)
            self->assistantDidEnd(record, code);
    });
}

// Creates a record from the UPnP defaults and then overwrites its type with the one asked for,
// which may be a placeholder such as "unknown" for the assistant to settle. The record joins the
// list when the assistant finishes.
void PreferenceController::addTarget(const QString &targetType)
{
    ConfigurationTargetRef record = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeUpnp);
    record->setValue(Keys::TargetType, targetType);
    // If no target is set to show in the tray, the new one will be, so the tray has something to
    // display.
    if (!Configuration::haveTargetWithShowInMenuEnabled())
        record->setValue(Keys::ShowInMenubar, true);
    runAssistant(record, true, false, false);
}

void PreferenceController::editSelectedTarget(bool snmpInterfaceMode, bool localInterfaceMode)
{
    const ConfigurationTargetRef selected = selectedConfigurationTarget();
    if (!selected)
        return;
    // A copy is edited, so cancelling leaves the entry in the list as it was. On success the copy
    // takes the entry's place.
    runAssistant(selected->copy(), false, snmpInterfaceMode, localInterfaceMode);
}

void PreferenceController::duplicateSelectedTarget()
{
    // Null when nothing is selected. The duplicate is not in the list yet; assistantDidEnd() puts
    // it there on both paths below.
    const ConfigurationTargetRef copy = targets_->duplicateOf(selectedIndex());
    if (!copy)
        return;
    // The copy goes through the assistant when there is one; otherwise it is
    // taken as it is, as if the assistant had finished without changes.
    if (PreferencesServices::hasAssistant())
        runAssistant(copy, false, false, false);
    else
        assistantDidEnd(copy, ResponseFinished);
}

// Takes the finished record into the list. A code other than ResponseFinished leaves the list
// unchanged.
void PreferenceController::assistantDidEnd(const ConfigurationTargetRef &record, int responseCode)
{
    if (responseCode == ResponseCancelled || responseCode != ResponseFinished)
        return;
    enableSnmpStatusUpdates_ = false;
    // The entry with the record's "TargetUuid" is replaced (not the row
    // selected now); a record without one in the list is appended.
    const int row = targets_->replaceOrAppend(record);
    enableSnmpStatusUpdates_ = true;
    // The row is selected before the reload, so controls and alerts already show the new record
    // when listeners are called. notifyPreferencesChanged() also stores the list.
    selectRow(row);
    notifyPreferencesChanged(false);
}

// Asks first and deletes in the callback. The question names the target if it has a description.
void PreferenceController::deleteSelectedTarget()
{
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    if (!record)
        return;
    const QString message = record->contains(Keys::TargetDescription)
                                ? QStringLiteral("Are you sure you want to delete '%1'?")
                                      .arg(record->stringValue(Keys::TargetDescription))
                                : QStringLiteral("Are you sure you want to delete this target?");
    confirm(QMessageBox::Warning, message, QStringLiteral("Clicking 'Yes' will permanently delete this target."),
            QStringLiteral("Yes"), QStringLiteral("No - don't delete this target"), [this, record] {
                // Looked up by identifier after the answer, because the question does not block
                // and the list may have been reloaded or reordered in the meantime. A target that
                // is gone by then ends the work here.
                const int row = targets_->indexForUuid(record->stringValue(Keys::TargetUuid));
                if (row < 0)
                    return;
                // The gateway setting is cleared before the removal, so it does not go on naming a
                // target that no longer exists.
                if (Configuration::getString(Keys::InternetGatewayTargetUuid) == record->stringValue(Keys::TargetUuid))
                    Configuration::set(Keys::InternetGatewayTargetUuid, QVariant());
                removeConfigurationTargetAtIndex(row);
                // Keeps the selection near the deleted row. Deleting row 2 of three leaves two
                // entries and selects row 1; deleting the last remaining target gives -1, which
                // clears the selection.
                selectRow(qMin(row, targets_->count() - 1));
                notifyPreferencesChanged(false);
            });
}

void PreferenceController::switchTargetEnabledClicked()
{
    // The model changes the flag and returns the new state; without a valid row it returns
    // nothing, and neither refresh nor reload follows.
    const std::optional<bool> enabled = targets_->toggleEnabled(selectedIndex());
    if (!enabled)
        return;
    refreshTargetControls();
    notifyPreferencesChanged(true);
}

void PreferenceController::buttonIsInternetGateway()
{
    if (const ConfigurationTargetRef record = selectedConfigurationTarget())
        setInternetGateway(record->stringValue(Keys::TargetUuid));
}

// Makes a target the Internet gateway, for the button on the target page as well as for the pop-up
// on the Usage tab.
void PreferenceController::setInternetGateway(const QString &uuid)
{
    // Written first, because the updates below read the setting: the button and its text, and the
    // selected entry of the pop-up.
    Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
    updateUi();
    refreshTargetControls();
    updateUsageMonitorTargetPopup();
    updateConfigurationTargetsTableView();
    notifyPreferencesChanged(false);
    // The rebuilt targets: the gateway's name and counters.
    updateUsageMonitorTargetDescription();
    updateInternetGatewayMonitoredTargetSupportsHC();
}

// The work is left to the host; without one the menu entry has no effect.
void PreferenceController::menuMonitorThisMac()
{
    if (host_)
        host_->monitorThisMac();
}

void PreferenceController::installCorvaneEnabler()
{
    if (host_)
        host_->installCorvaneEnabler();
}

void PreferenceController::targetRowMoved(int finalRow)
{
    // The moved entry stays selected where it ended.
    enableSnmpStatusUpdates_ = false;
    // Stores the list in its new order and posts a hard reload; the selection follows afterwards,
    // with the row where the entry ended.
    notifyPreferencesChanged(false);
    enableSnmpStatusUpdates_ = true;
    selectRow(finalRow);
}

// Asks before the totals of the selected target are reset. The record is captured, so the answer
// applies to the target named in the question even if another row is selected by then.
void PreferenceController::resetTotals()
{
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    if (!record)
        return;
    confirm(QMessageBox::Warning,
            QStringLiteral("Are you sure you want to reset totals for '%1'?").arg(record->stringValue(Keys::TargetDescription)),
            QStringLiteral("Clicking 'Yes' will reset totals for this target."), QStringLiteral("Yes"),
            QStringLiteral("No - Don't reset totals for this target."), [this, record] {
                const std::shared_ptr<MonitoredTarget> target = targets_->targetFor(record);
                // A target whose totals are of another type, or a record without a running
                // monitor, leaves nothing to reset; the texts are read again in both cases.
                if (auto *totals = target ? dynamic_cast<KTUsageTotals *>(target->totals().get()) : nullptr)
                    totals->resetTotals();
                updateTotalsTabUi();
            });
}

// ---- Settings actions ----

void PreferenceController::buttonResetColors()
{
    // Writes the default for all six colour keys, including those of the kind that is hidden for
    // this target, so the record ends up with a complete set.
    if (const ConfigurationTargetRef r = selectedConfigurationTarget())
        for (const QString &key : colorKeys())
            r->setValue(key, defaultColorFor(key).archive());
    refreshTargetControls();
    notifyPreferencesChanged(true);
}

// Takes over the colour from the dialog. An invalid colour, or no selected target, changes
// nothing.
void PreferenceController::colorChosen(const QString &key, const QColor &color)
{
    const ConfigurationTargetRef r = selectedConfigurationTarget();
    if (!r || !color.isValid())
        return;
    float red, green, blue, alpha;
    color.toRgb().getRgbF(&red, &green, &blue, &alpha);
    // The archived form is a byte array, which is what colorOf() expects when it reads the key
    // back.
    r->setValue(key, KTColor::rgb(red, green, blue, alpha).archive());
    // Stored at once: the dialog's closing makes this window active again,
    // and that reads the stored list afresh.
    targets_->store();
    refreshTargetControls();
    // The reload comes 100 ms later and is posted once at most: the first colour that differs from
    // the running target ends the search. If the running target already uses these colours, there
    // is no reload.
    QTimer::singleShot(shortDelayMs(), this, [this] {
        for (const QString &k : colorKeys())
            if (hasColorChanged(k)) {
                notifyPreferencesChanged(true);
                return;
            }
    });
}

// Compares the record with the configuration of the running monitor. Without a running monitor the
// answer is no; without a readable colour in the record it is yes; and a monitor lacking the
// colour that the record has counts as changed.
bool PreferenceController::hasColorChanged(const QString &key) const
{
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    const std::shared_ptr<MonitoredTarget> target = targets_->targetFor(record);
    if (!target)
        return false;
    const std::optional<KTColor> mine = colorOf(record, key);
    const std::optional<KTColor> running = colorOf(target->configuration(), key);
    if (!mine)
        return true;
    return !running || !(*mine == *running);
}

// Sets the main window's layout, 0 for the list and 1 for the grid, and then has the window adapt:
// a pinned one is asked to reopen through a notification, another one has its width fitted by the
// host.
void PreferenceController::buttonGraphLayout(int layout)
{
    Configuration::set(Keys::GraphLayout, qint64(layout));
    // Set before the width is fitted below, so the request is in place when the host works out the
    // new width.
    if (layout == 1 && host_)
        host_->setForceDoubleGridWidthResize(true);
    updateGraphLayoutUi();
    if (Configuration::getBool(Keys::MainWindowIsPinned))
        NotificationCenter::defaultCenter().post(QStringLiteral("ReopenAttachedWindowIfPinned"), this);
    else if (host_)
        host_->quantizeMainWindowWidth();
}

void PreferenceController::updateGraphLayoutUi()
{
    // updateUi() can be called before the Display tab is built, in which case there are no buttons
    // to set.
    if (!buttonGraphLayoutGrid)
        return;
    const bool grid = Configuration::getBool(Keys::GraphLayout);
    buttonGraphLayoutVertical->setChecked(!grid);
    buttonGraphLayoutGrid->setChecked(grid);
    // The column width has a meaning in the grid alone, so its choice is disabled for the list.
    segmentGraphLayoutGridWidth->setEnabled(grid);
}

// Clears the detected minimum in two places: in the metadata, where -1 marks it as not detected,
// and in the running monitor, which keeps a value of its own.
void PreferenceController::resetMinimumLatency()
{
    const ConfigurationTargetRef r = selectedConfigurationTarget();
    KTMetadataController *metadata = host_ ? host_->metadataController() : nullptr;
    if (!r || !metadata)
        return;
    metadata->set(TargetKeys::MD_DetectedMinimumLatency, qint64(-1), r, true);
    if (const std::shared_ptr<MonitoredTarget> target = targets_->targetFor(r))
        target->resetMinimumLatency();
    updateTotalsTabUi();
}

void PreferenceController::updateUsageMonitorTargetDescription()
{
    // The label belongs to the Usage tab, which is built after the Targets tab, so an early call
    // finds no label and returns.
    if (!textUsageMonitorTargetName)
        return;
    const std::shared_ptr<MonitoredTarget> gateway = host_ ? host_->getInternetGatewayMonitoredTarget() : nullptr;
    const QString name = gateway && gateway->configuration()
                             ? gateway->configuration()->stringValue(Keys::TargetDescription)
                             : QString();
    // A gateway without a description gets the same text as a missing one. The label uses plain
    // text, so the angle brackets are shown.
    textUsageMonitorTargetName->setText(name.isEmpty() ? QStringLiteral("<No Internet Gateway set>") : name);
}

// Lists the targets that can be followed, which leaves out connection-quality ones, and selects
// the current gateway. The names come from a transformer; names and identifiers are parallel
// lists, matched by position.
void PreferenceController::updateUsageMonitorTargetPopup()
{
    if (!popupUsageMonitorConfigurationTarget)
        return;
    QVariantList records;
    QStringList uuids;
    for (const ConfigurationTargetRef &record : targets_->records())
        if (record->stringValue(Keys::TargetType) != TargetKeys::TypeConnectionQuality) {
            records << record->toMap();
            uuids << record->stringValue(Keys::TargetUuid);
        }
    const QStringList names = ValueTransformerRegistry::transform(QStringLiteral("ConfigurationTargetToStringTransformer"),
                                                                  records)
                                  .toStringList();
    QComboBox *popup = popupUsageMonitorConfigurationTarget;
    // Reads back what the pop-up holds now, to compare it with what it should hold.
    QStringList shownUuids, shownNames;
    for (int i = 0; i < popup->count(); ++i) {
        shownUuids << popup->itemData(i).toString();
        shownNames << popup->itemText(i);
    }
    // Covers both the rebuilding and the change of the current index below.
    const QSignalBlocker blocker(popup);
    // Rebuilt only when the choices changed: the rows announce changes on every poll.
    if (shownUuids != uuids || shownNames != names) {
        popup->clear();
        for (int i = 0; i < uuids.size(); ++i)
            popup->addItem(names.value(i), uuids.at(i));
    }
    // A gateway that is not among the choices (or none) selects nothing.
    popup->setCurrentIndex(popup->findData(Configuration::getString(Keys::InternetGatewayTargetUuid)));
}

// Works out whether the gateway's traffic counters are wide enough, and shows a hint if they are
// not. The flag is 1 when the target is not a UPnP one and its SNMP meter reports high-capacity
// counters, otherwise 0. Without a gateway the flag keeps its value and the hint is empty.
void PreferenceController::updateInternetGatewayMonitoredTargetSupportsHC()
{
    const std::shared_ptr<MonitoredTarget> gateway = host_ ? host_->getInternetGatewayMonitoredTarget() : nullptr;
    if (gateway) {
        auto *snmp = dynamic_cast<SnmpMonitoredTarget *>(gateway.get());
        // A target of another kind has no SNMP meter; the null pointer then leads to 0.
        const std::shared_ptr<SnmpIfMeter> meter = snmp ? snmp->snmpIfMeter() : nullptr;
        const bool upnp = gateway->configuration() &&
                          gateway->configuration()->stringValue(Keys::TargetType) == TargetKeys::TypeUpnp;
        usageMonitorTargetSupportsHC_ = !upnp && meter && meter->supportsHighCapacityCounters() ? 1 : 0;
    }
    // A 32-bit byte counter starts over after 4294967296 bytes, which takes about 34 seconds at 1
    // Gbit/s.
    if (textUsageMonitorTargetCounters)
        textUsageMonitorTargetCounters->setText(
            gateway && usageMonitorTargetSupportsHC_ == 0
                ? QStringLiteral("This target reads 32-bit counters: at high speeds they can wrap between two polls "
                                 "and some usage may not be counted.")
                : QString());
}

// ---- Dashboard ----

QWidget *PreferenceController::buildDashboardTab()
{
    QWidget *tab = page(QStringLiteral("tabContentDashboardView"));
    auto *form = new QFormLayout(tab);
    // The bind helper's handler is connected first and writes the setting, so
    // buttonDashboardCheckbox(), connected next, reads the new state from Configuration.
    checkDashboardEnabled = bindGlobalCheck(QStringLiteral("Show the Internet dashboard"), Keys::DashboardEnabled,
                                            Reload::None);
    connect(checkDashboardEnabled, &QCheckBox::clicked, this, &PreferenceController::buttonDashboardCheckbox);
    form->addRow(QString(), checkDashboardEnabled);
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Shimmer the connection lines"), Keys::DashboardShimmerEffect,
                                            Reload::Soft));
    const QStringList nameKeys{Keys::DashboardInternet1Name, Keys::DashboardInternet2Name, Keys::DashboardInternet3Name};
    for (int i = 0; i < 3; ++i) {
        auto *combo = new QComboBox(tab);
        combo->setObjectName(QStringLiteral("comboDashboardInternet%1Name").arg(i + 1));
        // Editable, so an endpoint outside the offered names can be typed.
        combo->setEditable(true);
        const QString key = nameKeys.at(i);
        // Rebuilds the list from the offered names plus the three stored ones that are missing
        // from it. A name typed for one endpoint can therefore be picked for the others after the
        // next refresh.
        globalRefreshers_ << [combo, key] {
            const QSignalBlocker blocker(combo);
            combo->clear();
            const PreferencesServices::DashboardTargetMakers &makers = PreferencesServices::dashboardTargetMakers();
            QStringList names = makers.endpointNames ? makers.endpointNames() : QStringList();
            for (const QString &k : {Keys::DashboardInternet1Name, Keys::DashboardInternet2Name,
                                     Keys::DashboardInternet3Name})
                if (const QString n = Configuration::getString(k); !n.isEmpty() && !names.contains(n))
                    names << n;
            combo->addItems(names);
            combo->setCurrentText(Configuration::getString(key));
        };
        // textActivated comes from picking an entry or pressing Return. The trimmed name is stored
        // first, because comboInternetEndpointChanged() reads it from Configuration; endpoints
        // count from 1 there.
        connect(combo, &QComboBox::textActivated, this, [this, key, i](const QString &text) {
            Configuration::set(key, text.trimmed());
            comboInternetEndpointChanged(i + 1);
        });
        comboDashboardInternetNames << combo;
        form->addRow(QStringLiteral("Internet endpoint %1:").arg(i + 1), combo);
    }
    QCheckBox *periodic = bindGlobalCheck(QStringLiteral("Run the network quality test periodically"),
                                          Keys::DashboardPeriodicNetworkQualityEnabled, Reload::Soft);
    form->addRow(QString(), periodic);
    auto *runNow = new QPushButton(QStringLiteral("Run Network Quality Test Now"), tab);
    runNow->setObjectName(QStringLiteral("performNetworkQualityCheck"));
    auto *runStatus = new QLabel(tab);
    runStatus->setObjectName(QStringLiteral("networkQualityCheckStatus"));
    runStatus->setWordWrap(true);
    runStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without a server to measure against the test cannot run: the controls say what to set.
    globalRefreshers_ << [periodic, runNow] {
        const bool configured = DashboardNetworkQualityTester::isConfigured();
        const QString hint = configured ? QString() : DashboardNetworkQualityTester::notConfiguredHint();
        periodic->setEnabled(configured);
        periodic->setToolTip(hint);
        runNow->setEnabled(configured);
        runNow->setToolTip(hint);
    };
    connect(runNow, &QPushButton::clicked, this, [this, runNow, runStatus] {
        // Disabled while the test runs, so that it is not started twice; the observer below
        // enables it again.
        runNow->setEnabled(false);
        runStatus->setText(QStringLiteral("Running the network quality test\u2026"));
        NotificationCenter::defaultCenter().post(QStringLiteral("RunNetworkQualityTest"), this);
    });
    // The callback uses the two widgets, which belong to this window. It is registered under the
    // window, whose destructor removes it before the widgets are deleted.
    NotificationCenter::defaultCenter().addObserver(
        Keys::NetworkQualityTestDidFinishNotification, this, [runNow, runStatus](const Notification &n) {
            // Asks for the configuration again instead of just enabling the button, as the server
            // may have been unset during the test.
            runNow->setEnabled(DashboardNetworkQualityTester::isConfigured());
            runStatus->setText(n.userInfo.value(QStringLiteral("result")).toString());
        });
    form->addRow(QString(), runNow);
    form->addRow(QString(), runStatus);
    return tab;
}

// Follows the dashboard switch after its setting has been written. Switching on creates the
// targets that are missing; switching off hides the dashboard and asks whether its targets should
// go as well.
void PreferenceController::buttonDashboardCheckbox()
{
    const PreferencesServices::DashboardTargetMakers &makers = PreferencesServices::dashboardTargetMakers();
    if (Configuration::getBool(Keys::DashboardEnabled)) {
        int created = 0;
        // Makes sure that one dashboard target exists. Nothing happens if the stored identifier
        // belongs to a running target or if no maker is registered; otherwise the new record is
        // appended and its identifier stored, so the next call finds it.
        const auto ensure = [&](const QString &uuidKey, const std::function<ConfigurationTargetRef()> &make) {
            const QString uuid = Configuration::getString(uuidKey);
            if ((!uuid.isEmpty() && host_ && host_->monitoredTargetForUuid(uuid)) || !make)
                return;
            const ConfigurationTargetRef record = make();
            if (!record)
                return;
            targets_->append(record);
            Configuration::set(uuidKey, record->stringValue(Keys::TargetUuid));
            ++created;
        };
        ensure(Keys::DashboardLocalInterfaceCTUuid, makers.createLocalInterfaceMonitor);
        ensure(Keys::DashboardLocalNetworkCTUuid, makers.createLocalNetworkLatencyMonitor);
        ensure(Keys::DashboardISPCTUuid, makers.createIspLatencyMonitor);
        const QList<QPair<QString, QString>> endpoints{{Keys::DashboardInternet1Name, Keys::DashboardInternet1CTUuid},
                                                       {Keys::DashboardInternet2Name, Keys::DashboardInternet2CTUuid},
                                                       {Keys::DashboardInternet3Name, Keys::DashboardInternet3CTUuid}};
        for (const auto &endpoint : endpoints) {
            const QString name = Configuration::getString(endpoint.first);
            // An endpoint without a name is skipped, so no latency target is created for it.
            if (name.isEmpty() || !makers.createInternetLatencyMonitor)
                continue;
            // The lambda captures by reference, which is sound because ensure() calls it before
            // returning.
            ensure(endpoint.second, [&] { return makers.createInternetLatencyMonitor(name); });
        }
        // A new target needs a hard reload; if none was created, a soft one is enough to show the
        // dashboard.
        if (created > 0)
            notifyPreferencesChanged(false);
        else
            notifyPreferencesChanged(true);
        return;
    }
    // The dashboard's own targets: the machine's interface, the two local
    // latency probes and one probe per Internet endpoint.
    confirm(QMessageBox::Information, QStringLiteral("Cleanup Dashboard Targets?"),
            QStringLiteral("Do you wish to remove targets belonging to the Dashboard?\nThese are the targets named "
                           "'This computer (...)', 'This computer to Router', 'Router to ISP' and 'ISP to ...' that the Dashboard "
                           "created.\nNote: If you re-enable the Dashboard, missing targets will be recreated "
                           "automatically."),
            QStringLiteral("Yes, remove all Dashboard targets"), QStringLiteral("No, don't remove them"), [this] {
                enableSnmpStatusUpdates_ = false;
                for (const QString &key : {Keys::DashboardLocalInterfaceCTUuid, Keys::DashboardLocalNetworkCTUuid,
                                           Keys::DashboardISPCTUuid, Keys::DashboardInternet1CTUuid,
                                           Keys::DashboardInternet2CTUuid, Keys::DashboardInternet3CTUuid}) {
                    // Looked up anew for each key, since every removal shifts the rows behind it:
                    // after row 1 is removed, the former row 3 is row 2.
                    const int index = targets_->indexForUuid(Configuration::getString(key));
                    if (index < 0 || Configuration::getString(key).isEmpty())
                        continue;
                    SystemLog::log(QStringLiteral("removing configuration at index: %1").arg(index));
                    removeConfigurationTargetAtIndex(index);
                }
                enableSnmpStatusUpdates_ = true;
                SystemLog::log(QStringLiteral("notifying prefs change"));
                // The former selection may be among the removed targets, so the first remaining
                // one is selected, or none if the list is empty.
                selectRow(targets_->count() > 0 ? 0 : -1);
                notifyPreferencesChanged(false);
            });
    // Switching off alone only hides the dashboard.
    notifyPreferencesChanged(true);
}

// Carries a changed endpoint name over to its latency target. The endpoint counts from 1 to 3, and
// the name has to be in Configuration before the call; other numbers are ignored.
void PreferenceController::comboInternetEndpointChanged(int endpoint)
{
    const QList<QPair<QString, QString>> keys{{Keys::DashboardInternet1CTUuid, Keys::DashboardInternet1Name},
                                              {Keys::DashboardInternet2CTUuid, Keys::DashboardInternet2Name},
                                              {Keys::DashboardInternet3CTUuid, Keys::DashboardInternet3Name}};
    if (endpoint < 1 || endpoint > 3)
        return;
    const QString uuid = Configuration::getString(keys.at(endpoint - 1).first);
    const QString name = Configuration::getString(keys.at(endpoint - 1).second);
    // The lowest latency measured so far belongs to the former endpoint, so the running monitor
    // starts over.
    if (host_)
        if (const std::shared_ptr<MonitoredTarget> target = host_->monitoredTargetForUuid(uuid))
            target->resetMinimumLatency();
    const ConfigurationTargetRef record = targets_->recordForUuid(uuid);
    const PreferencesServices::DashboardTargetMakers &makers = PreferencesServices::dashboardTargetMakers();
    // With the dashboard's targets not created yet there is no record to change; the stored name
    // is then used when they are.
    if (!record || uuid.isEmpty() || !makers.updateInternetLatencyMonitor)
        return;
    // The maker reports whether it changed the record, and a hard reload follows just in that
    // case.
    if (makers.updateInternetLatencyMonitor(record, name)) {
        targets_->refreshRows();
        notifyPreferencesChanged(false);
    }
}

// ---- Display ----

QWidget *PreferenceController::buildDisplayTab()
{
    QWidget *tab = page(QStringLiteral("tabContentDisplayView"));
    auto *form = new QFormLayout(tab);
    // The list is captured by both the refresher and the handler, so row and value are translated
    // with the same list that filled the box.
    const QVariantList intervals = PreferenceChoices::refreshIntervalChoices();
    refreshInterval = new QComboBox(tab);
    refreshInterval->setObjectName(QStringLiteral("refreshInterval"));
    PreferenceChoices::fill(refreshInterval, intervals);
    globalRefreshers_ << [this, intervals] {
        const QSignalBlocker blocker(refreshInterval);
        refreshInterval->setCurrentIndex(
            PreferenceChoices::indexForStored(intervals, Configuration::getInteger(Keys::RefreshInterval)));
    };
    connect(refreshInterval, &QComboBox::activated, this, [this, intervals](int index) {
        // Stores the bare number of milliseconds and not the dictionary, so bindGlobalChoice()
        // does not fit here. The graph units below are handled the same way.
        Configuration::set(Keys::RefreshInterval,
                           PreferenceChoices::choiceAt(intervals, index).value(Keys::ChoiceValue).toLongLong());
        notifyPreferencesChanged(false);
    });
    form->addRow(QStringLiteral("&Refresh every:"), refreshInterval);

    const QVariantList units = PreferenceChoices::graphUnitsChoices();
    graphUnits = new QComboBox(tab);
    graphUnits->setObjectName(QStringLiteral("graphUnits"));
    PreferenceChoices::fill(graphUnits, units);
    globalRefreshers_ << [this, units] {
        const QSignalBlocker blocker(graphUnits);
        graphUnits->setCurrentIndex(PreferenceChoices::indexForStored(units, Configuration::getInteger(Keys::GraphUnits)));
    };
    connect(graphUnits, &QComboBox::activated, this, [this, units](int index) {
        Configuration::set(Keys::GraphUnits,
                           PreferenceChoices::choiceAt(units, index).value(Keys::ChoiceValue).toLongLong());
        notifyPreferencesChanged(true);
    });
    form->addRow(QStringLiteral("Units:"), graphUnits);

    smoothingIntervals = new QSlider(Qt::Horizontal, tab);
    smoothingIntervals->setObjectName(QStringLiteral("smoothingIntervals"));
    smoothingIntervals->setRange(1, 10);
    // Without tracking the value is announced when the slider is released, so a drag from 1 to 8
    // causes one hard reload and not one for each step.
    smoothingIntervals->setTracking(false);
    globalRefreshers_ << [this] {
        const QSignalBlocker blocker(smoothingIntervals);
        // The setting is read as a floating-point number and cut to a whole step, so 2.7 shows as
        // 2.
        smoothingIntervals->setValue(int(Configuration::getFloat(Keys::SmoothingIntervals)));
    };
    connect(smoothingIntervals, &QSlider::valueChanged, this, [this](int value) {
        Configuration::set(Keys::SmoothingIntervals, qint64(value));
        notifyPreferencesChanged(false);
    });
    form->addRow(QStringLiteral("Smoothing:"), smoothingIntervals);
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Smooth scrolling"), Keys::GraphSmoothScrolling, Reload::Soft));

    auto *layoutRow = new QHBoxLayout;
    buttonGraphLayoutVertical = new QPushButton(QStringLiteral("List"), tab);
    buttonGraphLayoutVertical->setObjectName(QStringLiteral("buttonGraphLayoutVertical"));
    buttonGraphLayoutGrid = new QPushButton(QStringLiteral("Grid"), tab);
    buttonGraphLayoutGrid->setObjectName(QStringLiteral("buttonGraphLayoutGrid"));
    for (QPushButton *b : {buttonGraphLayoutVertical, buttonGraphLayoutGrid}) {
        b->setCheckable(true);
        layoutRow->addWidget(b);
    }
    // The argument is the stored layout number. buttonGraphLayout() sets the checked state of both
    // buttons again afterwards, so clicking the active one does not leave it unchecked.
    connect(buttonGraphLayoutVertical, &QPushButton::clicked, this, [this] { buttonGraphLayout(0); });
    connect(buttonGraphLayoutGrid, &QPushButton::clicked, this, [this] { buttonGraphLayout(1); });
    segmentGraphLayoutGridWidth = new QComboBox(tab);
    segmentGraphLayoutGridWidth->setObjectName(QStringLiteral("segmentGraphLayoutGridWidth"));
    // The values run from 0 without gaps, so the handler below can store the row itself.
    const QVariantList widths = PreferenceChoices::list(
        {{0, QStringLiteral("Narrow")}, {1, QStringLiteral("Medium")}, {2, QStringLiteral("Wide")}});
    PreferenceChoices::fill(segmentGraphLayoutGridWidth, widths);
    globalRefreshers_ << [this, widths] {
        const QSignalBlocker blocker(segmentGraphLayoutGridWidth);
        segmentGraphLayoutGridWidth->setCurrentIndex(
            PreferenceChoices::indexForStored(widths, Configuration::getInteger(Keys::GraphLayoutGridWidth)));
    };
    connect(segmentGraphLayoutGridWidth, &QComboBox::activated, this, [this](int index) {
        Configuration::set(Keys::GraphLayoutGridWidth, qint64(index));
        // The same two ways as in buttonGraphLayout(): a pinned window is reopened, another one
        // has its width fitted.
        if (Configuration::getBool(Keys::MainWindowIsPinned))
            NotificationCenter::defaultCenter().post(QStringLiteral("ReopenAttachedWindowIfPinned"), this);
        else if (host_)
            host_->quantizeMainWindowWidth();
    });
    layoutRow->addWidget(segmentGraphLayoutGridWidth);
    layoutRow->addStretch(1);
    form->addRow(QStringLiteral("Main window layout:"), layoutRow);

    auto *summaryBar = new QComboBox(tab);
    summaryBar->setObjectName(QStringLiteral("popupSummaryBar"));
    summaryBar->addItems({QStringLiteral("Above the graph"), QStringLiteral("Below the graph")});
    globalRefreshers_ << [summaryBar] {
        const QSignalBlocker blocker(summaryBar);
        // The setting is a flag and not a choice: true is row 1, below the graph.
        summaryBar->setCurrentIndex(Configuration::getBool(Keys::TargetSummaryBarBelowGraph) ? 1 : 0);
    };
    connect(summaryBar, &QComboBox::activated, this, [this](int index) {
        Configuration::set(Keys::TargetSummaryBarBelowGraph, index == 1);
        notice(RestartMessage);
    });
    form->addRow(QStringLiteral("Summary bar:"), summaryBar);
    // The helper is used for its combo box and its refresher, while its handler, which would store
    // a dictionary, is taken off below. The refresher can stay because indexForStored() reads bare
    // numbers too.
    QComboBox *mode = bindGlobalChoice(Keys::InterfaceMode, PreferenceChoices::interfaceModeChoices(), Reload::None);
    // The mode is stored as a bare number.
    disconnect(mode, &QComboBox::activated, this, nullptr);
    connect(mode, &QComboBox::activated, this, [this](int index) {
        Configuration::set(Keys::InterfaceMode, qint64(index));
        // Applied at once, to every window: no restart.
        NotificationCenter::defaultCenter().post(Keys::InterfaceModeChangedNotification, this);
    });
    form->addRow(QStringLiteral("Appearance:"), mode);
    QCheckBox *vibrancy = bindGlobalCheck(QStringLiteral("Translucent windows"), Keys::EnableVibrancy, Reload::None);
    // The helper's own handler has already stored the value; this one adds the message.
    connect(vibrancy, &QCheckBox::clicked, this,
            [this] { notice(QStringLiteral("You must restart Corvane for changes to take effect.")); });
    form->addRow(QString(), vibrancy);
    return tab;
}

// ---- Usage ----

QWidget *PreferenceController::buildUsageTab()
{
    QWidget *tab = page(QStringLiteral("tabContentUsageView"));
    auto *layout = new QVBoxLayout(tab);
    auto *form = new QFormLayout;
    QCheckBox *enabled = bindGlobalCheck(QStringLiteral("Monitor plan usage"), Keys::UsageMonitorEnabled, Reload::Soft);
    // The notice comes after a delay of 100 ms, by which time the setting is written;
    // showUsageMonitorNotice() reads it to stay silent when the box was switched off.
    connect(enabled, &QCheckBox::clicked, this,
            [this] { QTimer::singleShot(shortDelayMs(), this, [this] { showUsageMonitorNotice(); }); });
    form->addRow(QString(), enabled);
    // The target the usage monitor follows is the Internet gateway.
    popupUsageMonitorConfigurationTarget = new QComboBox(tab);
    popupUsageMonitorConfigurationTarget->setObjectName(QStringLiteral("popupUsageMonitorConfigurationTarget"));
    popupUsageMonitorConfigurationTarget->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(popupUsageMonitorConfigurationTarget, &QComboBox::activated, this, [this](int index) {
        const QString uuid = popupUsageMonitorConfigurationTarget->itemData(index).toString();
        // Picking the current gateway again is ignored, which saves a hard reload.
        if (!uuid.isEmpty() && uuid != Configuration::getString(Keys::InternetGatewayTargetUuid))
            setInternetGateway(uuid);
    });
    globalRefreshers_ << [this] { updateUsageMonitorTargetPopup(); };
    // The pop-up lists targets, so it follows every kind of change to the model: reset, insertion,
    // removal and changed data. The last comes often, which is why the update compares before it
    // rebuilds.
    connect(targets_, &TargetListModel::modelReset, this, &PreferenceController::updateUsageMonitorTargetPopup);
    connect(targets_, &TargetListModel::rowsInserted, this, &PreferenceController::updateUsageMonitorTargetPopup);
    connect(targets_, &TargetListModel::rowsRemoved, this, &PreferenceController::updateUsageMonitorTargetPopup);
    connect(targets_, &TargetListModel::dataChanged, this, &PreferenceController::updateUsageMonitorTargetPopup);
    auto *usageLabel = new QLabel(QStringLiteral("Usage &monitor target:"), tab);
    usageLabel->setBuddy(popupUsageMonitorConfigurationTarget);
    form->addRow(usageLabel, popupUsageMonitorConfigurationTarget);
    textUsageMonitorTargetName = plainLabel(QString(), tab);
    textUsageMonitorTargetName->setObjectName(QStringLiteral("textUsageMonitorTargetName"));
    form->addRow(QStringLiteral("Internet gateway:"), textUsageMonitorTargetName);
    textUsageMonitorTargetCounters = plainLabel(QString(), tab);
    textUsageMonitorTargetCounters->setObjectName(QStringLiteral("textUsageMonitorTargetCounters"));
    textUsageMonitorTargetCounters->setWordWrap(true);
    form->addRow(QString(), textUsageMonitorTargetCounters);
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Reset usage every month"), Keys::UsageMonitorAutoReset,
                                            Reload::Soft));
    form->addRow(QStringLiteral("Plan starts on:"),
                 bindGlobalChoice(Keys::UsageMonitorAnniversaryDay, KTUsageTotals::autoResetDaysChoices(),
                                  Reload::SoftDelayed));
    auto *quotaType = new QWidget(tab);
    auto *quotaLayout = new QHBoxLayout(quotaType);
    quotaLayout->setContentsMargins(0, 0, 0, 0);
    auto *anytime = new QRadioButton(QStringLiteral("One quota"), quotaType);
    auto *peak = new QRadioButton(QStringLiteral("Peak and off-peak quotas"), quotaType);
    anytime->setObjectName(QStringLiteral("radioUsageQuotaTypeAnytime"));
    peak->setObjectName(QStringLiteral("radioUsageQuotaTypePeak"));
    auto *quotaGroup = new QButtonGroup(quotaType);
    quotaGroup->addButton(anytime, 0);
    quotaGroup->addButton(peak, 1);
    quotaLayout->addWidget(anytime);
    quotaLayout->addWidget(peak);
    // 0 shows the single quota, and another stored number shows the peak and off-peak pair.
    globalRefreshers_ << [anytime, peak] {
        (Configuration::getInteger(Keys::UsageMonitorQuotaType) == 0 ? anytime : peak)->setChecked(true);
    };
    connect(quotaGroup, &QButtonGroup::idClicked, this, [this](int id) {
        Configuration::set(Keys::UsageMonitorQuotaType, qint64(id));
        // The trigger rows are refreshed so that their texts are read again under the new quota
        // type.
        triggers_->refresh();
        notifyPreferencesChanged(false);
    });
    form->addRow(QStringLiteral("Quota:"), quotaType);
    form->addRow(QStringLiteral("Quota (GB):"), bindGlobalText(Keys::UsageMonitorAnytimeQuota, Reload::Soft));
    form->addRow(QStringLiteral("Peak quota (GB):"), bindGlobalText(Keys::UsageMonitorPeakQuota, Reload::Soft));
    form->addRow(QStringLiteral("Off-peak quota (GB):"), bindGlobalText(Keys::UsageMonitorOffPeakQuota, Reload::Soft));
    form->addRow(QStringLiteral("Off-peak starts:"),
                 bindGlobalChoice(Keys::UsageMonitorOffPeakStartTime, hourChoices(), Reload::SoftDelayed));
    form->addRow(QStringLiteral("Off-peak ends:"),
                 bindGlobalChoice(Keys::UsageMonitorOffPeakEndTime, hourChoices(), Reload::SoftDelayed));
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Show in the main window"), Keys::UsageMonitorShowInMainView,
                                            Reload::Soft));
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Show in the tray"), Keys::UsageMonitorShowInMenuBar,
                                            Reload::Soft));
    auto *usageButtons = new QHBoxLayout;
    buttonResetUsage = new QPushButton(QStringLiteral("Reset Usage"), tab);
    buttonResetUsage->setObjectName(QStringLiteral("buttonResetUsage"));
    auto *adjust = new QPushButton(QStringLiteral("Adjust Usage..."), tab);
    adjust->setObjectName(QStringLiteral("buttonAdjustUsage"));
    // Tested once, while the tab is built: a runner registered later does not enable the button.
    // The click handler asks for the runner again before calling it.
    adjust->setEnabled(bool(PreferencesServices::usageAdjustRunner()));
    usageButtons->addWidget(buttonResetUsage);
    usageButtons->addWidget(adjust);
    usageButtons->addStretch(1);
    form->addRow(QString(), usageButtons);
    connect(buttonResetUsage, &QPushButton::clicked, this, [this] {
        confirm(QMessageBox::Warning, QStringLiteral("Are you sure you want to reset all usage to zero?"),
                QStringLiteral("Clicking 'Yes' will reset usage."), QStringLiteral("Yes"),
                QStringLiteral("No - Don't reset usage."), [this] {
                    // The target is looked up when the answer is Yes and not when the question
                    // opens, so the usage of the target followed at that time is reset. Without
                    // one, nothing happens.
                    const std::shared_ptr<MonitoredTarget> target = host_ ? host_->usageMonitorTarget() : nullptr;
                    if (auto *totals = target ? dynamic_cast<KTUsageTotals *>(target->totals().get()) : nullptr)
                        totals->resetUsage();
                });
    });
    connect(adjust, &QPushButton::clicked, this, [this] {
        if (const PreferencesServices::UsageAdjustRunner runner = PreferencesServices::usageAdjustRunner())
            runner(this);
    });
    layout->addLayout(form);

    auto *triggersBox = new QGroupBox(QStringLiteral("Usage triggers"), tab);
    auto *triggersLayout = new QVBoxLayout(triggersBox);
    triggersTableView = new QTableView(triggersBox);
    triggersTableView->setObjectName(QStringLiteral("triggersTableView"));
    triggersTableView->setModel(triggers_);
    triggersTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One trigger at a time: editing and deleting both work on the single selected row.
    triggersTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    triggersTableView->verticalHeader()->hide();
    triggersTableView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    triggersTableView->setColumnWidth(0, 28);
    triggersTableView->setDragEnabled(true);
    triggersTableView->setAcceptDrops(true);
    triggersTableView->setDropIndicatorShown(true);
    // Rows can be reordered by dragging, and a drop is inserted between rows. triggerRowMoved()
    // then stores the new order.
    triggersTableView->setDragDropMode(QAbstractItemView::DragDrop);
    triggersTableView->setDefaultDropAction(Qt::MoveAction);
    triggersTableView->setDragDropOverwriteMode(false);
    triggersTableView->setMinimumHeight(110);
    connect(triggers_, &RecordTableModel::rowMovedByDrop, this, &PreferenceController::triggerRowMoved);
    connect(triggersTableView, &QTableView::doubleClicked, this, [this] { openUsageTriggerEditor(false); });
    triggersLayout->addWidget(triggersTableView);
    auto *triggerButtons = new QHBoxLayout;
    buttonUsageTriggerAdd = new QPushButton(QStringLiteral("+"), triggersBox);
    buttonUsageTriggerAdd->setObjectName(QStringLiteral("buttonUsageTriggerAdd"));
    buttonUsageTriggerDelete = new QPushButton(QStringLiteral("\u2212"), triggersBox);
    buttonUsageTriggerDelete->setObjectName(QStringLiteral("buttonUsageTriggerDelete"));
    buttonUsageTriggerEdit = new QPushButton(QStringLiteral("Edit..."), triggersBox);
    buttonUsageTriggerEdit->setObjectName(QStringLiteral("buttonUsageTriggerEdit"));
    for (QPushButton *b : {buttonUsageTriggerAdd, buttonUsageTriggerDelete, buttonUsageTriggerEdit})
        triggerButtons->addWidget(b);
    triggerButtons->addStretch(1);
    triggersLayout->addLayout(triggerButtons);
    connect(buttonUsageTriggerAdd, &QPushButton::clicked, this, [this] { openUsageTriggerEditor(true); });
    connect(buttonUsageTriggerEdit, &QPushButton::clicked, this, [this] { openUsageTriggerEditor(false); });
    connect(buttonUsageTriggerDelete, &QPushButton::clicked, this, &PreferenceController::deleteSelectedUsageTrigger);
    layout->addWidget(triggersBox);

    auto *emailBox = new QGroupBox(QStringLiteral("E-mail service of the triggers"), tab);
    auto *emailForm = new QFormLayout(emailBox);
    emailForm->addRow(QStringLiteral("Service address:"),
                      bindGlobalText(UsageAccountingKeys::UsageTriggerEmailServiceAddress, Reload::None));
    emailForm->addRow(QStringLiteral("Sender:"), bindGlobalText(UsageAccountingKeys::UsageTriggerEmailSender, Reload::None));
    auto *token = new QLineEdit(emailBox);
    token->setObjectName(QStringLiteral("textUsageTriggerEmailServerToken"));
    token->setEchoMode(QLineEdit::Password);
    globalRefreshers_ << [token] {
        // The field does not show the token itself; the placeholder tells whether there is one.
        const std::optional<KTPlanUsageTriggers::EmailService> service = KTPlanUsageTriggers::emailService();
        token->setPlaceholderText(service && !service->serverToken.isEmpty() ? QStringLiteral("(stored in the keyring)")
                                                                              : QStringLiteral("(not set)"));
    };
    connect(token, &QLineEdit::editingFinished, this, [token] {
        // The field is empty whenever no new token has been typed, so leaving it empty keeps the
        // stored token.
        if (token->text().isEmpty())
            return;
        // Storing can fail, and the placeholder tells which way it went. The typed token is
        // cleared from the field in both cases, so after a refusal it has to be typed again.
        if (KTPlanUsageTriggers::setEmailServerToken(token->text()))
            token->setPlaceholderText(QStringLiteral("(stored in the keyring)"));
        else
            token->setPlaceholderText(QStringLiteral("(the keyring refused the token)"));
        token->clear();
    });
    emailForm->addRow(QStringLiteral("Server token:"), token);
    layout->addWidget(emailBox);
    return tab;
}

// Shows the hint about accuracy after usage monitoring is switched on. It stays away when
// UsageMonitorFirstTimeWarn is true, which means that the user has asked not to see it again, or
// when monitoring is off.
void PreferenceController::showUsageMonitorNotice()
{
    if (Configuration::getBool(Keys::UsageMonitorFirstTimeWarn) || !Configuration::getBool(Keys::UsageMonitorEnabled))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvane"),
                                QStringLiteral("Usage Monitor Accuracy"), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("For best results with Usage Monitoring, this computer should always be "
                                           "running. If Corvane is not running for long periods, usage can become "
                                           "inaccurate.\n\nTo read more about Usage Monitor accuracy, click 'More "
                                           "Information' below."));
    QPushButton *ok = box->addButton(QStringLiteral("OK, understood"), QMessageBox::AcceptRole);
    QPushButton *more = box->addButton(QStringLiteral("More information"), QMessageBox::HelpRole);
    auto *suppress = new QCheckBox(QStringLiteral("Do not show this message again"), box);
    box->setCheckBox(suppress);
    box->setDefaultButton(ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [ok, more, suppress](QAbstractButton *b) {
        // The wish not to see the message again is stored with the OK button. Choosing "More
        // information" opens the page and leaves the setting as it is, even with the box checked.
        if (b == ok && suppress->isChecked())
            Configuration::set(Keys::UsageMonitorFirstTimeWarn, true);
        else if (b == more) {
            // An address in the settings takes precedence; the built-in one is used when that
            // setting is empty.
            const QString address = Configuration::getString(UsageMonitorHelpAddressKey);
            QDesktopServices::openUrl(QUrl(address.isEmpty() ? UsageMonitorHelpAddressDefault : address));
        }
    });
    lastAlert_ = box;
    box->open();
}

// Writes the whole list in its present order, so adding, changing, deleting and moving a trigger
// all end here.
void PreferenceController::storeTriggers() { Configuration::set(Keys::UsageTriggers, triggers_->records()); }

// Opens the trigger editor on a new trigger or on the selected one. The sheet works on its own
// copy, and the model changes when it is closed with OK. Editing without a selection does nothing.
void PreferenceController::openUsageTriggerEditor(bool add)
{
    QVariantMap trigger;
    if (add) {
        trigger = Configuration::newUsageMonitorTrigger();
    } else {
        const QModelIndexList rows = triggersTableView->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        trigger = triggers_->recordAt(rows.first().row());
    }
    // A finished sheet is kept until the next one opens, because its finished handler still reads
    // the trigger from it. deleteLater() leaves the deletion to the event loop.
    if (usageTriggerController_)
        usageTriggerController_->deleteLater();
    usageTriggerController_ = new UsageTriggerWindowController(this);
    usageTriggerController_->setTrigger(trigger);
    UsageTriggerWindowController *sheet = usageTriggerController_;
    // The sheet is captured as a local pointer, so the handler reads from the sheet that sent the
    // signal and not from whatever the member points to by then.
    connect(sheet, &QDialog::finished, this, [this, sheet](int code) { usageTriggerEditorDidEnd(sheet->trigger(), code); });
    sheet->open();
}

void PreferenceController::usageTriggerEditorDidEnd(const QVariantMap &trigger, int responseCode)
{
    // Codes other than OK, including the one from closing the sheet with Escape, leave the list
    // unchanged.
    if (responseCode != UsageTriggerWindowController::ResponseOk)
        return;
    // The entry with the trigger's "UsageTriggerUuid" is replaced, wherever it is.
    const int row = triggers_->replaceOrAppend(trigger);
    triggersTableView->selectRow(row);
    storeTriggers();
    notifyPreferencesChanged(true);
}

void PreferenceController::deleteSelectedUsageTrigger()
{
    const QModelIndexList rows = triggersTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The identifier is remembered and not the row, because the list can change before the
    // question is answered.
    const QString uuid = triggers_->recordAt(rows.first().row()).value(Keys::UsageTriggerUuid).toString();
    confirm(QMessageBox::Warning, QStringLiteral("Are you sure you want to delete this usage trigger?"),
            QStringLiteral("Clicking 'Yes' will permanently delete this usage trigger."), QStringLiteral("Yes"),
            QStringLiteral("No - don't delete this usage trigger."), [this, uuid] {
                // removeAt() reports whether a row was removed; if the trigger is already gone,
                // nothing is stored or posted.
                if (triggers_->removeAt(triggers_->indexForIdentity(uuid))) {
                    storeTriggers();
                    notifyPreferencesChanged(true);
                }
            });
}

void PreferenceController::triggerRowMoved(int finalRow)
{
    // Selects the moved trigger in its new place before the order is stored.
    triggersTableView->selectRow(finalRow);
    storeTriggers();
    notifyPreferencesChanged(true);
}

// ---- Connection-quality alerts ----

void PreferenceController::loadAlertsOfSelection()
{
    // Fills the alert table from the selected target; without a selection, or for a target without
    // alerts, the table is emptied.
    const ConfigurationTargetRef record = selectedConfigurationTarget();
    alerts_->setRecords(record ? record->value(Keys::ConnectionQualityAlerts).toList() : QVariantList());
}

// Copies the table into the record in memory. The list reaches the disk through
// notifyPreferencesChanged(), so callers have to call that afterwards.
void PreferenceController::storeAlertsOfSelection()
{
    if (const ConfigurationTargetRef record = selectedConfigurationTarget())
        record->setValue(Keys::ConnectionQualityAlerts, alerts_->records());
}

// Opens the alert editor on a new alert or on the first selected one. An alert belongs to a
// target, so nothing happens without a selection.
void PreferenceController::buttonAddEditCQTrigger(bool add)
{
    if (!selectedConfigurationTarget())
        return;
    QVariantMap alert;
    if (add) {
        alert = Configuration::newCQAlert();
    } else {
        const QModelIndexList rows = connectionQualityAlertsTable->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        alert = alerts_->recordAt(rows.first().row());
    }
    // The sheet before this one is released here and not when it finishes, as its handler still
    // reads the alert from it.
    if (cqAlertWindowController_)
        cqAlertWindowController_->deleteLater();
    cqAlertWindowController_ = new CQAlertWindowController(this);
    cqAlertWindowController_->setAlert(alert);
    CQAlertWindowController *sheet = cqAlertWindowController_;
    connect(sheet, &QDialog::finished, this, [this, sheet](int code) { alertEditorDidEnd(sheet->alert(), code); });
    sheet->open();
}

// Takes the edited alert into the table and then into the record. The target selection is tested
// again because the sheet does not block and the target may be gone.
void PreferenceController::alertEditorDidEnd(const QVariantMap &alert, int responseCode)
{
    if (responseCode != CQAlertWindowController::ResponseOk || !selectedConfigurationTarget())
        return;
    // The alert with the same "ConnectionQualityAlertUuid" is replaced; a new one goes to the end.
    const int row = alerts_->replaceOrAppend(alert);
    connectionQualityAlertsTable->selectRow(row);
    storeAlertsOfSelection();
    notifyPreferencesChanged(false);
}

void PreferenceController::deleteSelectedAlerts()
{
    QList<int> rows;
    for (const QModelIndex &i : connectionQualityAlertsTable->selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty())
        return;
    // Removed from the bottom up, so the remaining row numbers stay valid. For rows 1 and 3,
    // removing 3 leaves 1 in place; the other way round, the former row 3 would have become row 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        alerts_->removeAt(row);
    storeAlertsOfSelection();
    notifyPreferencesChanged(false);
}

// ---- Remote ----

QWidget *PreferenceController::buildRemoteTab()
{
    // The port, user name and password are stored as soon as they are entered, but a running
    // server is not restarted for them; that is what the button further down is for.
    QWidget *tab = page(QStringLiteral("tabContentRemoteView"));
    auto *form = new QFormLayout(tab);
    checkRemoteEnabled = bindGlobalCheck(QStringLiteral("Allow r&emote access (read-only web page and JSON API)"),
                                         Keys::RemoteEnabled, Reload::None);
    // Starts or stops the server, in addition to the handler of the bind helper, which stores the
    // setting.
    connect(checkRemoteEnabled, &QCheckBox::clicked, this, &PreferenceController::buttonCorvaneRemoteToggled);
    form->addRow(QString(), checkRemoteEnabled);
    textRemotePort = new QSpinBox(tab);
    textRemotePort->setObjectName(QStringLiteral("textRemotePort"));
    textRemotePort->setRange(1, 65535);
    globalRefreshers_ << [this] {
        const QSignalBlocker blocker(textRemotePort);
        textRemotePort->setValue(int(Configuration::getInteger(Keys::RemotePort)));
    };
    // Stores when editing ends, so digits typed on the way to a port number are not taken for the
    // port.
    connect(textRemotePort, &QSpinBox::editingFinished, this,
            [this] { Configuration::set(Keys::RemotePort, qint64(textRemotePort->value())); });
    form->addRow(QStringLiteral("P&ort:"), textRemotePort);
    checkRemoteAuthentication = bindGlobalCheck(QStringLiteral("Require a user name and password (digest &authentication)"),
                                                Keys::RemoteAuthenticationEnabled, Reload::None);
    form->addRow(QString(), checkRemoteAuthentication);
    textRemoteUsername = bindGlobalText(Keys::RemoteAuthenticationUsername, Reload::None);
    form->addRow(QStringLiteral("&User name:"), textRemoteUsername);
    textRemotePassword = new QLineEdit(tab);
    textRemotePassword->setObjectName(QStringLiteral("textRemoteAuthenticationPassword"));
    textRemotePassword->setEchoMode(QLineEdit::Password);
    globalRefreshers_ << [this] {
        // A typed but unstored password is dropped by a refresh, and the stored one is not shown;
        // the placeholder tells whether it exists.
        textRemotePassword->clear();
        textRemotePassword->setPlaceholderText(Configuration::getString(Keys::RemoteAuthenticationPassword).isEmpty()
                                                   ? QStringLiteral("(not set)")
                                                   : QStringLiteral("(stored in the keyring)"));
    };
    connect(textRemotePassword, &QLineEdit::editingFinished, this, [this] {
        // An empty field stands for no change, as with the other secrets, so passing through it
        // does not remove the password.
        if (textRemotePassword->text().isEmpty())
            return;
        // Into the keyring, never the settings file.
        Configuration::set(Keys::RemoteAuthenticationPassword, textRemotePassword->text());
        textRemotePassword->clear();
        textRemotePassword->setPlaceholderText(QStringLiteral("(stored in the keyring)"));
    });
    form->addRow(QStringLiteral("&Password:"), textRemotePassword);
    auto *restart = new QPushButton(QStringLiteral("Apply and Re&start Server"), tab);
    restart->setObjectName(QStringLiteral("restartWebServer"));
    connect(restart, &QPushButton::clicked, this, &PreferenceController::restartWebServer);
    form->addRow(QString(), restart);
    textWebServerStatus = plainLabel(QString(), tab);
    textWebServerStatus->setObjectName(QStringLiteral("textWebServerStatus"));
    form->addRow(QStringLiteral("Status:"), textWebServerStatus);
    textWebServerURL = new QTextBrowser(tab);
    textWebServerURL->setObjectName(QStringLiteral("textWebServerURL"));
    // Links are handed to the desktop's browser instead of being loaded into this small text
    // field.
    textWebServerURL->setOpenExternalLinks(true);
    textWebServerURL->setMaximumHeight(48);
    textWebServerURL->setFrameShape(QFrame::NoFrame);
    form->addRow(QString(), textWebServerURL);
    return tab;
}

void PreferenceController::buttonCorvaneRemoteToggled()
{
    // The setting is read when the delay has passed and not at the click, so switching on and off
    // again quickly ends in the state chosen last.
    QTimer::singleShot(shortDelayMs(), this, [this] {
        if (!host_)
            return;
        if (Configuration::getBool(Keys::RemoteEnabled))
            host_->startWebServer();
        else
            host_->stopWebServer();
        updateWebServerStatus();
    });
}

// Applies the remote settings by stopping a running server and starting it again. A server that is
// not running is simply started.
void PreferenceController::restartWebServer()
{
    if (!host_)
        return;
    // Fields being edited are stored first.
    if (textRemotePassword->hasFocus() || textRemoteUsername->hasFocus() || textRemotePort->hasFocus())
        tabView->setFocus();
    if (host_->webServerStarted())
        host_->stopWebServer();
    // Waits 500 ms between stopping and starting. The host is tested again because the callback
    // runs later.
    QTimer::singleShot(5 * shortDelayMs(), this, [this] {
        if (!host_)
            return;
        host_->startWebServer();
        updateWebServerStatus();
    });
}

// Shows the server's state and, below it, the address, the reason why there is none, or the last
// error. It runs with each updateUi(), after starting and stopping, and when the status
// notification arrives.
void PreferenceController::updateWebServerStatus()
{
    if (!textWebServerStatus)
        return;
    const bool started = host_ && host_->webServerStarted();
    const QString error = host_ ? host_->webServerErrorString() : QString();
    QString text;
    std::optional<QUrl> url;
    if (started) {
        textWebServerStatus->setText(QStringLiteral("Running"));
        url = host_->webServerUrl();
        // A running server without a known address still counts as running; just the link is
        // replaced by a message.
        if (!url)
            text = QStringLiteral("Cannot determine server URL.");
    } else {
        textWebServerStatus->setText(QStringLiteral("Stopped"));
        // Without an error the server has simply not been started, which is told apart from a
        // failed start.
        text = error.isEmpty() ? QStringLiteral("Not started.") : QStringLiteral("Error starting web server: ") + error;
    }
    if (url) {
        // The address as a link inside the sentence, in the field's own font and colour.
        textWebServerURL->clear();
        QTextCursor(textWebServerURL->document())
            .insertFragment(TextAdditions::sentanceWithHyperlink(
                QStringLiteral("To access, visit "), QStringLiteral("."), *url, url->toString(), textWebServerURL->font(),
                textWebServerURL->palette().color(QPalette::Text)));
    } else {
        textWebServerURL->setPlainText(text);
    }
}

// ---- General ----

QWidget *PreferenceController::buildGeneralTab()
{
    QWidget *tab = page(QStringLiteral("tabContentGeneralView"));
    auto *form = new QFormLayout(tab);
    auto *login = new QCheckBox(QStringLiteral("Start Corvane at login"), tab);
    login->setObjectName(QStringLiteral("checkStartAtLogin"));
    globalRefreshers_ << [login] {
        // The box can be used when both functions, reading and setting the login entry, are
        // registered. With one missing it is disabled, and without the reading function it is
        // unchecked.
        const PreferencesServices::LaunchAtLogin &launch = PreferencesServices::launchAtLogin();
        const QSignalBlocker blocker(login);
        login->setEnabled(bool(launch.get) && bool(launch.set));
        login->setChecked(launch.get && launch.get());
    };
    // The state is kept by the login service and not in Configuration, so the bind helper is not
    // used.
    connect(login, &QCheckBox::clicked, this, [](bool on) {
        if (const PreferencesServices::LaunchAtLogin &launch = PreferencesServices::launchAtLogin(); launch.set)
            launch.set(on);
    });
    form->addRow(QString(), login);
    QCheckBox *dock = bindGlobalCheck(QStringLiteral("Show Corvane in the taskbar"), Keys::ShowIconInDock, Reload::None);
    connect(dock, &QCheckBox::clicked, this, [this] { notice(RestartMessage); });
    form->addRow(QString(), dock);
    QCheckBox *mono = bindGlobalCheck(QStringLiteral("Black and white tray colours"), Keys::BlackAndWhiteMenuBarColors,
                                      Reload::None);
    // The tray colours take effect through the status item notification, without a reload of the
    // targets.
    connect(mono, &QCheckBox::clicked, this, [this] { notifyStatusItemChanged(); });
    form->addRow(QString(), mono);
    form->addRow(QString(), bindGlobalCheck(QStringLiteral("Send anonymous usage statistics"),
                                            Keys::SendAnonymousTelemetry, Reload::None));
    return tab;
}

// ---- Alerts and sheets ----

QMessageBox *PreferenceController::confirm(QMessageBox::Icon icon, const QString &message, const QString &informative,
                                           const QString &yes, const QString &no, std::function<void()> onYes)
{
    // Asks a yes-or-no question without blocking: the method returns while the box is open, and
    // onYes runs when the first button is clicked. Callers must therefore capture what they need
    // by value and check afterwards that it still exists.
    auto *box = new QMessageBox(icon, QStringLiteral("Corvane"), message, QMessageBox::NoButton, this);
    // Messages can contain target names; as plain text, a name with angle brackets appears as it
    // was typed.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative);
    QPushButton *yesButton = box->addButton(yes, QMessageBox::YesRole);
    box->addButton(no, QMessageBox::NoRole);
    // Return answers Yes, also for questions about deleting, so the wording of the two buttons has
    // to make the effect clear.
    box->setDefaultButton(yesButton);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the box in another way than by the Yes button leaves everything as it was.
    connect(box, &QMessageBox::buttonClicked, this, [yesButton, onYes](QAbstractButton *b) {
        if (b == yesButton && onYes)
            onYes();
    });
    // Keeps track of the box opened last. The box deletes itself when it closes.
    lastAlert_ = box;
    box->open();
    return box;
}

// Shows a message with an OK button. open() returns at once, so the caller goes on while the
// message is still on the screen.
void PreferenceController::notice(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvane"), message, QMessageBox::Ok, this);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    lastAlert_ = box;
    box->open();
}
