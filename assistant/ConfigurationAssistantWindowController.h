#pragma once

#include "CADiscoveredDevice.h"
#include "CAInterface.h"
#include "ConfigurationTarget.h"
#include "SnmpAutoDiscoverDelegateProtocol.h"
#include "ZPKLinkedView.h"

#include <QWidget>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <memory>

class AppControllerInterface;
class AttributedTextLabel;
class CADDTableCellView;
class CAInterfaceTableCellView;
class ConfigAssistantBackgroundView;
class KTGraphHorizScaleView;
class KTGraphView;
class MonitoredTarget;
class OverlayScrollView;
class PreviewGraphLink;
class PreviewTargetFigures;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QStackedWidget;
class SnmpAutoDiscoverController;
class SnmpInterfaceRow;
class SnmpSysInfo;
class UPnPController;
class VQUPnPDevice;

// The configuration assistant: a step-by-step window that creates or edits
// one target configuration (a UPnP gateway, an SNMP device, one of the
// machine's interfaces, or a connection-quality target). It discovers
// candidates (UPnP search, SNMP check and subnet sweep, local interfaces),
// ranks and previews interfaces live and hands the finished dictionary back.
//
// Callers set the dictionary and flags, then show it as a sheet over their
// window (sheetEnded() gives SheetFinished or SheetCancelled; read
// configurationTarget() back and call cleanup()) or as a free-standing
// window (closing after Finish posts "ConfigurationAssistantDidFinish";
// sheetEnded() follows with the same codes once the window has closed).
//
// Main thread. SNMP queries, counter walks, interface enumeration and
// gateway SOAP calls run on background threads; their results are applied
// here on the main thread.
class ConfigurationAssistantWindowController : public QWidget, public SnmpAutoDiscoverDelegateProtocol
{
    Q_OBJECT
    Q_INTERFACES(SnmpAutoDiscoverDelegateProtocol)
public:
    static constexpr int SheetFinished = -1002;
    static constexpr int SheetCancelled = -1001;

    explicit ConfigurationAssistantWindowController(AppControllerInterface *appController, QWidget *parent = nullptr);
    ~ConfigurationAssistantWindowController() override;

    // ---- Set up by the caller before the window loads ----
    void setAreWePreferencesSheet(bool sheet) { areWePreferencesSheet_ = sheet; }
    bool areWePreferencesSheet() const { return areWePreferencesSheet_; }
    void setIsNew(bool isNew) { isNew_ = isNew; }
    bool isNew() const { return isNew_; }
    void setEditSnmpInterfaceMode(bool mode) { editSnmpInterfaceMode_ = mode; }
    bool editSnmpInterfaceMode() const { return editSnmpInterfaceMode_; }
    void setEditLocalInterfaceMode(bool mode) { editLocalInterfaceMode_ = mode; }
    bool editLocalInterfaceMode() const { return editLocalInterfaceMode_; }
    void setConfigurationTarget(const ConfigurationTargetRef &target);
    ConfigurationTargetRef configurationTarget() const { return configurationTarget_; }
    ConfigurationTargetRef originalConfigurationTarget() const { return originalConfigurationTarget_; }
    // The UPnP controller (default: the application controller's).
    void setUpnpController(UPnPController *controller) { upnpController_ = controller; }
    UPnPController *upnpController() const;
    // The period of the one-second timers (tests shorten it).
    void setTickInterval(int milliseconds) { tickMilliseconds_ = milliseconds; }

    void setMonitorType(qint64 type);
    qint64 monitorType() const { return monitorType_; }
    void setProtocol(qint64 protocol);
    qint64 protocol() const { return protocol_; }
    bool configurationAssistantDidFinish() const { return configurationAssistantDidFinish_; }

    // Runs once before the window is first shown: initial state, start page.
    void windowDidLoad();
    bool windowHasLoaded() const { return windowLoaded_; }
    // Shows the window (or sheet) in front.
    void showWindow();

    // ---- Pages and navigation ----
    ZPKLinkedView *currentView() const { return currentView_; }
    void setCurrentView(ZPKLinkedView *page);
    ZPKLinkedView *introView() const { return introView_; }
    ZPKLinkedView *targetTypeView() const { return targetTypeView_; }
    ZPKLinkedView *searchForDevicesView() const { return searchForDevicesView_; }
    ZPKLinkedView *snmpHostnameView() const { return snmpHostnameView_; }
    ZPKLinkedView *interfaceView() const { return interfaceView_; }
    ZPKLinkedView *validateView() const { return validateView_; }
    ZPKLinkedView *connectionQualityView() const { return connectionQualityView_; }
    ZPKLinkedView *finalizeView() const { return finalizeView_; }
    void nextView();
    void previousView();
    void finish();
    void cancel();
    // Stops every timer and sweep, detaches the rows and drops the preview.
    void cleanup();
    // Whether any timer or sweep of the assistant is still running.
    bool hasRunningWork() const;

    // ---- Device search page ----
    CADiscoveredDeviceList discoveredDevices() const;
    QListWidget *deviceTable() const { return deviceTable_; }
    CADDTableCellView *deviceCell(int row) const;
    QLabel *searchStatusText() const { return searchStatus_; }
    QLabel *searchSubStatusText() const { return searchSubStatus_; }
    QWidget *noDevicesView() const { return noDevicesView_; }
    QCheckBox *sweepCheckBox() const { return sweepCheckBox_; }
    QLabel *sweepStatusText() const { return sweepStatus_; }
    QLabel *sweepNetworkDetails() const { return sweepNetworkDetails_; }
    QProgressBar *sweepProgressBar() const { return sweepProgress_; }
    QMessageBox *sweepWarning() const { return searchForDevicesSnmpScanAlert_; }
    bool searchForDevicesIsLookingForUpnp() const { return searchForDevicesIsLookingForUpnp_; }
    bool searchForDevicesIsSearchingForSnmp() const { return searchForDevicesIsSearchingForSnmp_; }
    bool searchForDevicesActiveScanIsAvailable() const { return searchForDevicesActiveScanIsAvailable_; }
    void selectDeviceRow(int row);
    void storeSelectedSearchedDeviceInConfigurationTarget();
    void updateDiscoveredDevicesTableRow(CADDTableCellView *cell, int row);
    void snmpAutoDiscoveryStart();
    void snmpAutoDiscoveryStop();
    void refreshUpnpDevices();
    void searchForDevicesUpdateScanUI();
    // The sweep's delegate operations (main queue).
    void snmpAutoDiscoverDeviceWasFound(const std::shared_ptr<SnmpDiscoverableDevice> &device) override;
    void snmpAutoDiscoverProgressUpdate(quint64 devicesScanned, quint64 totalAddresses) override;
    void snmpAutoDiscoverDidFinish() override;
    SnmpAutoDiscoverController *snmpAutoDiscoverController() const { return snmpAutoDiscoverController_.get(); }

    // ---- SNMP device page ----
    QLineEdit *hostnameField() const { return hostnameField_; }
    QLineEdit *communityField() const { return communityField_; }
    QLineEdit *securityNameField() const { return securityNameField_; }
    QLineEdit *authKeyField() const { return authKeyField_; }
    QLineEdit *privKeyField() const { return privKeyField_; }
    QComboBox *securityLevelPopup() const { return securityLevelPopup_; }
    QButtonGroup *versionGroup() const { return versionGroup_; }
    QButtonGroup *authProtocolGroup() const { return authProtocolGroup_; }
    QButtonGroup *privProtocolGroup() const { return privProtocolGroup_; }
    QLabel *snmpStatusText() const { return snmpStatus_; }
    QLabel *snmpExtendedStatusText() const { return snmpExtendedStatus_; }
    QLabel *snmpStatusLight() const { return snmpStatusLight_; }
    bool hostnameDeviceIsValidSnmp() const { return hostnameDeviceIsValidSnmp_; }
    bool performingSnmpCheck() const { return performingSnmpCheck_; }
    std::shared_ptr<SnmpSysInfo> snmpSysInfo() const { return snmpSysInfo_; }
    void snmpCheck();
    void resetSnmpStatus();
    // Return (true) or another ending (false) of editing in a field.
    void controlTextDidEndEditing(QLineEdit *field, bool returnPressed);
    // Host texts and communities the SNMP layer accepts.
    static bool isAcceptableCommunity(const QString &community);

    // ---- Interface page ----
    CAInterfaceList interfaces() const;
    QListWidget *interfaceTable() const { return interfaceTable_; }
    CAInterfaceTableCellView *interfaceCell(int row) const;
    QWidget *noInterfacesView() const { return noInterfacesView_; }
    bool interfaceTableIsRefreshing() const { return interfaceTableIsRefreshing_; }
    CAInterfaceRef selectedInterface() const;
    void selectInterfaceRow(int row);
    // A new order of the rows (after a refresh re-scored them); the selection
    // stays on the interface it was on (same index and name), not on its row.
    void reorderInterfaces(const CAInterfaceList &sorted);
    void storeSelectedInterfaceInConfigurationTarget();
    void updateInterfacesTableRow(CAInterfaceTableCellView *cell, int row);
    int tableIndexForSnmpInterfaceIndex(qint64 interfaceIndex) const;
    int tableIndexForLocalInterface(bool automatic, const QString &interfaceName) const;
    Q_INVOKABLE QVariantMap getFriendlyIfNamesList() const { return friendlyIfNames_; }
    // Interface passes done since the page was shown.
    int interfacePassCount() const { return interfacePassCount_; }

    // ---- Validation page ----
    std::shared_ptr<MonitoredTarget> validateViewMonitoredTarget() const { return validateViewMonitoredTarget_; }
    KTGraphView *validateGraph() const { return validateGraph_; }
    qint64 validateViewPollCount() const { return validateViewPollCount_; }
    bool validateViewInitializing() const { return validateViewInitializing_; }
    bool validateRespondsToRequests() const { return validateRespondsToRequests_; }
    bool validateReportingData() const { return validateReportingData_; }
    bool validateSupportsHighCapacityCounters() const { return validateSupportsHighCapacityCounters_; }
    QLabel *validateFirstLabel() const { return validateFirstLabel_; }
    QLabel *validateFirstText() const { return validateFirstText_; }
    QLabel *validateSecondLabel() const { return validateSecondLabel_; }
    QLabel *validateSecondText() const { return validateSecondText_; }
    QLabel *validateCheckText(int check) const { return validateCheckTexts_[check]; }
    QLabel *validateCheckLabel(int check) const { return validateCheckLabels_[check]; }
    QLabel *validateCheckLight(int check) const { return validateCheckLights_[check]; }
    QCheckBox *validateSnmpSendSetUpdateInterval() const { return validateSnmpSendSetUpdateInterval_; }
    void updateValidateViewGraph();
    void updateValidateViewInfo();
    void validateViewStartUpdatingGraph();
    void validateViewStopUpdatingGraph();

    // ---- Connection-quality page ----
    QButtonGroup *cqWhatGroup() const { return cqWhatGroup_; }
    QButtonGroup *cqWhat2Group() const { return cqWhat2Group_; }
    QComboBox *cqModePopup() const { return cqModePopup_; }
    QComboBox *cqHopPopup() const { return cqHopPopup_; }
    QComboBox *cqHop2Popup() const { return cqHop2Popup_; }
    QComboBox *cqAddressBox() const { return cqAddressBox_; }
    QComboBox *cqAddress2Box() const { return cqAddress2Box_; }
    void connectionQualityMonitorUpdateUi();
    // The error line under the address boxes (hidden while they are usable).
    QLabel *cqAddressError() const { return cqAddressError_; }
    // The address box of a chosen monitor whose typed text is no usable
    // address (MonitorAddress), or none; Next is refused while there is one.
    QComboBox *connectionQualityInvalidAddressBox() const;

    // ---- Finish page ----
    QLineEdit *descriptionField() const { return descriptionField_; }
    QPushButton *finishButton() const;
    void finaliseConfigurationTarget();

    // The rate style of the assistant's rate texts.
    static AttributedText attributedRateString(const QString &text);

    // Page operations, run by name from the pages.
    Q_INVOKABLE void introductionViewWasDisplayed();
    Q_INVOKABLE void monitorTypeViewWasDisplayed();
    Q_INVOKABLE void searchForDevicesViewWasDisplayed();
    Q_INVOKABLE void searchForDevicesViewDidFinish();
    Q_INVOKABLE void snmpHostnameViewWasDisplayed();
    Q_INVOKABLE void interfaceViewWasDisplayed();
    Q_INVOKABLE void interfaceViewDidFinish();
    Q_INVOKABLE void validateViewWasDisplayed();
    Q_INVOKABLE void validateViewDidFinish();
    Q_INVOKABLE void connectionQualityMonitorWhatViewWasDisplayed();
    Q_INVOKABLE void connectionQualityMonitorWhatViewDidFinish();
    Q_INVOKABLE void finalizeViewWasDisplayed();

signals:
    // After every page change.
    void pageChanged(ZPKLinkedView *page);
    // The sheet ended (or the window closed): SheetFinished or SheetCancelled.
    void sheetEnded(int response);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPages();
    ZPKLinkedView *makePage(const QString &name, const QString &title, const QByteArray &display,
                            const QByteArray &leave);
    void buildIntroPage();
    void buildTargetTypePage();
    void buildSearchPage();
    void buildSnmpPage();
    void buildInterfacePage();
    void buildValidatePage();
    void buildConnectionQualityPage();
    void buildFinalizePage();
    void windowWillClose();
    void endSheet(int response);
    bool isSheet() const { return areWePreferencesSheet_ || parentWidget() != nullptr; }
    void monitorTypeClicked(qint64 type);
    void searchForDevicesButtonClicked();
    void addDeviceByHandClicked();
    void startUpdatingUpnpDevices();
    void startUpdatingDiscoveredDevicesXferSpeeds();
    void stopDeviceTimers();
    void refreshDiscoveredDevicesXferSpeeds();
    void syncDeviceTable();
    void refreshDeviceCells();
    void searchForDevicesMakeConfigurationTargetRowActive();
    void deviceSelectionChanged();
    void loadSnmpFields();
    void snmpFieldEdited();
    void startUpdateInterfaceXferSpeeds();
    void stopUpdatingInterfaceXferSpeeds();
    void runInterfacePass();
    void applyInterfacePass(quint64 generation, const CAInterfaceList &sorted);
    void reloadInterfaceTable();
    void interfaceSelectionChanged();
    void setValidateLight(int check, bool passed, const QString &passText, const QString &failText,
                          const QString &failImage);
    void validateButtonClicked();
    void loadConnectionQualityFields();
    void connectionQualityShowAddressError();
    void setTargetValue(const QString &key, const QVariant &value);
    // Whether the guide's address is set (its links are shown only then).
    static bool hasGuide();
    QString helpLink(const QString &before, const QString &linkText, const QString &after) const;
    CADiscoveredDeviceRef selectedDevice() const;
    std::shared_ptr<VQUPnPDevice> selectedGateway() const;

    AppControllerInterface *appController_ = nullptr;
    UPnPController *upnpController_ = nullptr;
    ConfigurationTargetRef configurationTarget_;
    ConfigurationTargetRef originalConfigurationTarget_;
    qint64 monitorType_ = 0;
    qint64 protocol_ = 0;
    bool areWePreferencesSheet_ = false;
    bool isNew_ = false;
    bool editSnmpInterfaceMode_ = false;
    bool editLocalInterfaceMode_ = false;
    bool configurationAssistantDidFinish_ = false;
    bool windowLoaded_ = false;
    bool closing_ = false;
    bool cleanedUp_ = false;
    int tickMilliseconds_ = 1000;

    QStackedLayout *pageStack_ = nullptr;
    ConfigAssistantBackgroundView *background_ = nullptr;
    QPointer<ZPKLinkedView> currentView_;
    ZPKLinkedView *introView_ = nullptr;
    ZPKLinkedView *targetTypeView_ = nullptr;
    ZPKLinkedView *searchForDevicesView_ = nullptr;
    ZPKLinkedView *snmpHostnameView_ = nullptr;
    ZPKLinkedView *interfaceView_ = nullptr;
    ZPKLinkedView *validateView_ = nullptr;
    ZPKLinkedView *connectionQualityView_ = nullptr;
    ZPKLinkedView *finalizeView_ = nullptr;

    // Intro and type pages.
    QLabel *introHelpText_ = nullptr;
    QRadioButton *bandwidthRadio_ = nullptr;
    QRadioButton *connectionQualityRadio_ = nullptr;

    // Device search.
    mutable QMutex discoveredDevicesLock_;
    QMutex refreshUpnpDevicesLock_;
    CADiscoveredDeviceList discoveredDevices_;
    bool searchForDevicesIsLookingForUpnp_ = false;
    bool searchForDevicesIsSearchingForSnmp_ = false;
    bool searchForDevicesActiveScanning_ = false;
    bool searchForDevicesActiveScanIsAvailable_ = false;
    std::unique_ptr<SnmpAutoDiscoverController> snmpAutoDiscoverController_;
    QTimer searchForDevicesUpnpListTimer_;
    QTimer discoveredDevicesSpeedsRefreshTimer_;
    QTimer upnpLookingTimer_;
    QTimer sweepDelayTimer_;
    std::shared_ptr<std::atomic<bool>> throughputPassRunning_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<QMessageBox> searchForDevicesSnmpScanAlert_;
    QListWidget *deviceTable_ = nullptr;
    QLabel *searchStatus_ = nullptr;
    QLabel *searchSubStatus_ = nullptr;
    QLabel *searchWarningIcon_ = nullptr;
    QLabel *searchTickIcon_ = nullptr;
    QProgressBar *searchProgress_ = nullptr;
    QWidget *noDevicesView_ = nullptr;
    QLabel *gettingStartedText_ = nullptr;
    QCheckBox *sweepCheckBox_ = nullptr;
    QLabel *sweepStatus_ = nullptr;
    QProgressBar *sweepProgress_ = nullptr;
    QLabel *sweepNetworkDetails_ = nullptr;
    QPushButton *addByHandButton_ = nullptr;
    std::optional<QString> gatewayDescription_;

    // SNMP page.
    QLineEdit *hostnameField_ = nullptr;
    QLineEdit *communityField_ = nullptr;
    QLineEdit *securityNameField_ = nullptr;
    QLineEdit *authKeyField_ = nullptr;
    QLineEdit *privKeyField_ = nullptr;
    QComboBox *securityLevelPopup_ = nullptr;
    QButtonGroup *versionGroup_ = nullptr;
    QButtonGroup *authProtocolGroup_ = nullptr;
    QButtonGroup *privProtocolGroup_ = nullptr;
    QStackedWidget *versionTabs_ = nullptr;
    QLabel *snmpStatus_ = nullptr;
    QLabel *snmpExtendedStatus_ = nullptr;
    QLabel *snmpStatusLight_ = nullptr;
    QProgressBar *snmpProgress_ = nullptr;
    bool hostnameDeviceIsValidSnmp_ = false;
    bool performingSnmpCheck_ = false;
    bool snmpHostnameFocusStayed_ = false;
    bool loadingSnmpFields_ = false;
    quint64 snmpCheckGeneration_ = 0;
    std::shared_ptr<SnmpSysInfo> snmpSysInfo_;

    // Interface page.
    mutable QMutex interfacesLock_;
    CAInterfaceList interfaces_;
    QList<std::shared_ptr<SnmpInterfaceRow>> snmpRows_;
    std::shared_ptr<SnmpSysInfo> counterWalkProbe_;
    QVariantMap friendlyIfNames_;
    std::optional<QString> internetFacingIpAddress_;
    bool interfaceTableIsRefreshing_ = false;
    bool interfaceTableIsFirstRefresh_ = false;
    bool interfacePassRunning_ = false;
    quint64 interfaceGeneration_ = 0;
    int interfacePassCount_ = 0;
    QTimer interfaceSpeedsRefreshTimer_;
    QListWidget *interfaceTable_ = nullptr;
    QProgressBar *interfaceProgress_ = nullptr;
    QProgressBar *interfaceTableProgress_ = nullptr;
    QWidget *noInterfacesView_ = nullptr;

    // Validation page.
    std::shared_ptr<MonitoredTarget> validateViewMonitoredTarget_;
    std::shared_ptr<PreviewTargetFigures> previewFigures_;
    QPointer<PreviewGraphLink> previewLink_;
    QTimer validateViewGraphTimer_;
    qint64 validateViewPollCount_ = 0;
    bool validateViewInitializing_ = false;
    bool validateRespondsToRequests_ = false;
    bool validateReportingData_ = false;
    bool validateSupportsHighCapacityCounters_ = false;
    OverlayScrollView *validateScroll_ = nullptr;
    KTGraphView *validateGraph_ = nullptr;
    KTGraphHorizScaleView *validateStrip_ = nullptr;
    QLabel *validateFirstLabel_ = nullptr;
    QLabel *validateFirstText_ = nullptr;
    QLabel *validateSecondLabel_ = nullptr;
    QLabel *validateSecondText_ = nullptr;
    QLabel *validateCheckLabels_[3] = {};
    QLabel *validateCheckTexts_[3] = {};
    QLabel *validateCheckLights_[3] = {};
    QCheckBox *validateSnmpSendSetUpdateInterval_ = nullptr;

    // Connection-quality page.
    QComboBox *cqModePopup_ = nullptr;
    QButtonGroup *cqWhatGroup_ = nullptr;
    QButtonGroup *cqWhat2Group_ = nullptr;
    QComboBox *cqHopPopup_ = nullptr;
    QComboBox *cqHop2Popup_ = nullptr;
    QComboBox *cqAddressBox_ = nullptr;
    QComboBox *cqAddress2Box_ = nullptr;
    QWidget *cqFartherGroup_ = nullptr;
    QLabel *cqAddressError_ = nullptr;
    bool loadingCqFields_ = false;

    // Finish page.
    QLineEdit *descriptionField_ = nullptr;
};
