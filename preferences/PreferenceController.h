#pragma once

#include "CQAlertWindowController.h"
#include "ConfigurationTarget.h"
#include "KTBandwidth.h"
#include "KTLatency.h"
#include "MonitoredTarget.h"
#include "PreferencesPanel.h"
#include "UsageTriggerWindowController.h"

#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>

class PreferencesHost;
class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTextBrowser;
class QToolBar;
class RecordTableModel;
class TargetListModel;
class VQLabelTextField;

// The preferences window: six tabs chosen from the toolbar (Dashboard,
// Targets, Display, Usage, Remote, General). It edits the stored settings
// and target records and ends every change with "PreferencesChanged"
// ({"softReload": Bool}), on which the application redraws (soft) or
// rebuilds (hard) its targets. The Targets tab lists the stored targets
// with their operations; its selection is the target every per-target
// control edits. Main thread.
class PreferenceController : public QMainWindow, public PreferencesPanel
{
    Q_OBJECT
public:
    enum class Reload { None, Soft, SoftDelayed, Hard };
    static constexpr int ResponseFinished = -1002;
    static constexpr int ResponseCancelled = -1001;

    explicit PreferenceController(std::shared_ptr<PreferencesHost> host, QWidget *parent = nullptr);
    ~PreferenceController() override;

    // ---- PreferencesPanel ----
    bool isWindowVisible() const override;
    void setInitialSelectionIndex(int index) override { initialSelectionIndex_ = index; }
    void setSelectedConfigurationTargetIndex(int index) override;
    void showWindow() override;
    void updateBandwidthTabUi() override;
    void updateConfigurationTargetsTableView() override;
    void updateTotalsTabUi() override;
    void refreshConfigurationTargetStatus() override;
    void startAction(int action) override;

    // ---- Window ----
    void updateUi();
    void toolbarItemPressed(QAction *item);
    void resizeWindowForContentSize(const QSize &size, bool animate);
    QWidget *currentTab() const;
    QString currentTabIdentifier() const;
    void notifyPreferencesChanged(bool softReload);
    void notifyStatusItemChanged();

    // ---- Target list ----
    TargetListModel *targetList() const { return targets_; }
    int selectedIndex() const;
    ConfigurationTargetRef selectedConfigurationTarget() const;
    ConfigurationTargetRef getConfigurationForUuid(const QString &uuid) const;
    int getConfigurationArrayControllerIndexForUuid(const QString &uuid) const;
    void removeConfigurationTargetAtIndex(int index);
    void addTarget(const QString &targetType);
    void editSelectedTarget(bool snmpInterfaceMode = false, bool localInterfaceMode = false);
    void duplicateSelectedTarget();
    void deleteSelectedTarget();
    void switchTargetEnabledClicked();
    void buttonIsInternetGateway();
    // Makes the target with that "TargetUuid" the Internet gateway, the
    // target the usage monitor follows (a hard reload).
    void setInternetGateway(const QString &uuid);
    // A finished or cancelled assistant for the record.
    void assistantDidEnd(const ConfigurationTargetRef &record, int responseCode);
    // A drop moved a target row to finalRow.
    void targetRowMoved(int finalRow);

    // ---- Settings actions ----
    void buttonResetColors();
    void colorChosen(const QString &key, const QColor &color);
    bool hasColorChanged(const QString &key) const;
    void buttonGraphLayout(int layout);
    void updateGraphLayoutUi();
    void buttonDashboardCheckbox();
    void comboInternetEndpointChanged(int endpoint);
    void resetMinimumLatency();
    void resetTotals();
    void buttonCorvaneRemoteToggled();
    void restartWebServer();
    void updateWebServerStatus();
    void updateUsageMonitorTargetDescription();
    // The choices of the usage monitor's target pop-up: every target that is
    // not a connection-quality one, in list order.
    void updateUsageMonitorTargetPopup();
    void updateInternetGatewayMonitoredTargetSupportsHC();
    // 1 when the usage monitor's target counts with 64-bit counters, else 0.
    int usageMonitorTargetSupportsHC() const { return usageMonitorTargetSupportsHC_; }
    // "Monitor this Mac" of the add menu.
    void menuMonitorThisMac();
    void installCorvaneEnabler();

    // ---- Usage triggers ----
    RecordTableModel *usageTriggers() const { return triggers_; }
    void openUsageTriggerEditor(bool add);
    void usageTriggerEditorDidEnd(const QVariantMap &trigger, int responseCode);
    void deleteSelectedUsageTrigger();
    void triggerRowMoved(int finalRow);

    // ---- Connection-quality alerts ----
    RecordTableModel *alerts() const { return alerts_; }
    void buttonAddEditCQTrigger(bool add);
    void alertEditorDidEnd(const QVariantMap &alert, int responseCode);
    void deleteSelectedAlerts();

    // The sheets and confirmations last shown (tests answer them).
    QMessageBox *lastAlert() const { return lastAlert_; }
    CQAlertWindowController *cqAlertWindowController() const { return cqAlertWindowController_; }
    UsageTriggerWindowController *usageTriggerController() const { return usageTriggerController_; }

    // Controls the other operations and the tests reach.
    QToolBar *toolbar = nullptr;
    QStackedWidget *tabView = nullptr;
    QWidget *tabContentDashboardView = nullptr;
    QWidget *tabContentTargetsView = nullptr;
    QWidget *tabContentDisplayView = nullptr;
    QWidget *tabContentUsageView = nullptr;
    QWidget *tabContentRemoteView = nullptr;
    QWidget *tabContentGeneralView = nullptr;
    QAction *toolbarItemUsage = nullptr;
    QListView *targetsTableView = nullptr;
    QTabWidget *targetsTabView = nullptr;
    QPushButton *targetAddButton = nullptr;
    QMenu *menuAddTargetPopup = nullptr;
    QAction *menuItemAddTargetMonitorThisMac = nullptr;
    QPushButton *targetDeleteButton = nullptr;
    QPushButton *targetDuplicateButton = nullptr;
    QPushButton *targetEditInConfigurationAssistant = nullptr;
    QCheckBox *switchTargetEnabled = nullptr;
    QPushButton *buttonInternetGateway = nullptr;
    VQLabelTextField *textTargetDescription = nullptr;
    QComboBox *refreshInterval = nullptr;
    QComboBox *graphUnits = nullptr;
    QSlider *smoothingIntervals = nullptr;
    QPushButton *buttonGraphLayoutVertical = nullptr;
    QPushButton *buttonGraphLayoutGrid = nullptr;
    QComboBox *segmentGraphLayoutGridWidth = nullptr;
    QLabel *textBandwidthInboundAutoMax = nullptr;
    QLabel *textBandwidthOutboundAutoMax = nullptr;
    QLineEdit *textBandwidthInbound = nullptr;
    QLineEdit *textBandwidthOutbound = nullptr;
    QComboBox *popupBandwidthInbound = nullptr;
    QComboBox *popupBandwidthOutbound = nullptr;
    QComboBox *popupBandwidthInboundCustomUnits = nullptr;
    QComboBox *popupBandwidthOutboundCustomUnits = nullptr;
    QPushButton *buttonResetInbound = nullptr;
    QPushButton *buttonResetOutbound = nullptr;
    QLabel *textBandwidthDetectedLatency = nullptr;
    QLabel *textTotalsIn = nullptr;
    QLabel *textTotalsOut = nullptr;
    QLabel *textTotalsTotal = nullptr;
    QLabel *textTotalsResetDate = nullptr;
    QTableView *connectionQualityAlertsTable = nullptr;
    QPushButton *buttonAddCQAlert = nullptr;
    QPushButton *buttonEditCQAlert = nullptr;
    QPushButton *buttonDeleteCQAlert = nullptr;
    QTableView *triggersTableView = nullptr;
    QPushButton *buttonUsageTriggerAdd = nullptr;
    QPushButton *buttonUsageTriggerEdit = nullptr;
    QPushButton *buttonUsageTriggerDelete = nullptr;
    QPushButton *buttonResetUsage = nullptr;
    QLabel *textUsageMonitorTargetName = nullptr;
    QComboBox *popupUsageMonitorConfigurationTarget = nullptr;
    QLabel *textUsageMonitorTargetCounters = nullptr;
    QCheckBox *checkRemoteEnabled = nullptr;
    QSpinBox *textRemotePort = nullptr;
    QCheckBox *checkRemoteAuthentication = nullptr;
    QLineEdit *textRemoteUsername = nullptr;
    QLineEdit *textRemotePassword = nullptr;
    QLabel *textWebServerStatus = nullptr;
    QTextBrowser *textWebServerURL = nullptr;
    QCheckBox *checkDashboardEnabled = nullptr;
    QList<QComboBox *> comboDashboardInternetNames;
    QMap<QString, QPushButton *> colorWells;

    // The delay of the delayed soft reloads and of the remote-access switch (ms).
    static int shortDelayMs();

Q_SIGNALS:
    // After every "PreferencesChanged" this window posted.
    void preferencesPosted(bool softReload);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    using Refresher = std::function<void()>;
    void buildToolbar();
    QWidget *buildDashboardTab();
    QWidget *buildTargetsTab();
    QWidget *buildTargetGeneralPage();
    QWidget *buildTargetGraphPage();
    QWidget *buildTargetLimitsPage();
    QWidget *buildTargetTotalsPage();
    QWidget *buildTargetLoggingPage();
    QWidget *buildLoggingGroup(const QString &kind, const QString &title);
    QWidget *buildTargetAlertsPage();
    QWidget *buildDisplayTab();
    QWidget *buildUsageTab();
    QWidget *buildRemoteTab();
    QWidget *buildGeneralTab();
    QWidget *page(const QString &name);

    // Bindings: the control shows the stored value and writes it back,
    // then the reload of its kind follows.
    QCheckBox *bindTargetCheck(const QString &text, const QString &key, Reload reload);
    QComboBox *bindTargetChoice(const QString &key, const QVariantList &choices, Reload reload);
    QLineEdit *bindTargetText(const QString &key, Reload reload);
    QLineEdit *bindTargetSecret(const QString &key);
    QPushButton *bindTargetColor(const QString &key);
    QCheckBox *bindGlobalCheck(const QString &text, const QString &key, Reload reload);
    QComboBox *bindGlobalChoice(const QString &key, const QVariantList &choices, Reload reload);
    QLineEdit *bindGlobalText(const QString &key, Reload reload);
    void reloadAfter(Reload reload);
    void refreshTargetControls();
    void refreshGlobalControls();
    void selectRow(int row);
    void reloadRecordsKeepingSelection();
    void storeTriggers();
    void loadAlertsOfSelection();
    void storeAlertsOfSelection();
    void showUsageMonitorNotice();
    QMessageBox *confirm(QMessageBox::Icon icon, const QString &message, const QString &informative,
                         const QString &yes, const QString &no, std::function<void()> onYes);
    void notice(const QString &message);
    std::shared_ptr<MonitoredTarget> selectedMonitoredTarget() const;
    void runAssistant(const ConfigurationTargetRef &record, bool isNew, bool snmpMode, bool localMode);

    std::shared_ptr<PreferencesHost> host_;
    TargetListModel *targets_ = nullptr;
    RecordTableModel *triggers_ = nullptr;
    RecordTableModel *alerts_ = nullptr;
    KTBandwidth bandwidth_;
    KTLatency latency_;
    int initialSelectionIndex_ = -1;
    bool enableSnmpStatusUpdates_ = true;
    bool refreshing_ = false;
    QList<Refresher> targetRefreshers_;
    QList<Refresher> globalRefreshers_;
    QList<QAction *> toolbarItems_;
    QPointer<QMessageBox> lastAlert_;
    QPointer<CQAlertWindowController> cqAlertWindowController_;
    QPointer<UsageTriggerWindowController> usageTriggerController_;
    QWidget *bandwidthOnly_ = nullptr;
    QWidget *latencyOnly_ = nullptr;
    QWidget *bandwidthLogging_ = nullptr;
    QWidget *connectionQualityLogging_ = nullptr;
    int usageMonitorTargetSupportsHC_ = 0;
    // The widest tab's width, which the window keeps on every tab (0 until measured).
    int tabsWidth_ = 0;
};
