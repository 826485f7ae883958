#pragma once

#include "CAInterface.h"
#include "ConfigurationTarget.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class CAInterfaceTableCellView;
class DispatchQueue;
class QLabel;
class QListWidget;
class QTimer;
class SnmpEnablerWindowController;

// The sheet's interface page: asks the target's agent whether it answers,
// lists its interfaces ranked best first and refreshes their rates and mini
// graphs every second; Finish reads the selected row. The agent check, the
// list build and every refresh run in order on the page's own serial queue,
// never on the GUI thread; a tick is skipped while a refresh is still
// running, and the sheet stops the refresh when it closes, is cancelled or
// finishes.
class SetupMonitorViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 1000;

    explicit SetupMonitorViewController(SnmpEnablerWindowController *windowController, QWidget *parent = nullptr);
    ~SetupMonitorViewController() override;

    void viewDidLoad();
    bool isViewLoaded() const { return viewLoaded_; }
    void wasDisplayed();
    void initialiseSnmpInterfacesTable();
    void startUpdatingInterfaces();
    void updateInterfacesSpeeds();
    void stop();

    // The message for an agent that does not answer.
    static QString communicationErrorMessage(const std::optional<QString> &error, const QVariant &host);

    Q_INVOKABLE QVariantMap getFriendlyIfNamesList() const { return friendlyIfNames_; }
    void showCommsErrorView(const QString &message);
    void hideCommsErrorView();
    bool commsErrorContainerViewHidden() const { return commsErrorContainerViewHidden_; }
    QString commsErrorMessageText() const { return commsErrorMessageText_; }

    // The rows in ranked order, and the selected one (null when none).
    CAInterfaceList snmpInterfaces() const;
    CAInterfaceRef selectedInterface() const;
    int selectedRow() const;
    void selectRow(int row);

    QListWidget *interfacesTableView() const { return interfacesTableView_; }
    QLabel *headerTextField() const { return headerTextField_; }
    bool isRefreshing() const;
    bool refreshInFlight() const { return refreshInFlight_; }
    int refreshesDone() const { return refreshesDone_; }

signals:
    // The list was built (or the agent did not answer: error set).
    void interfacesListed(bool answered);
    void interfacesRefreshed();
    void selectionChanged();
    void rowActivated();

private:
    struct Shared;
    void listBuilt(quint64 generation, bool answered, const std::optional<QString> &error,
                   const QMap<QString, QString> &friendlyNames);
    void refreshDone(quint64 generation);
    void reloadTable();
    void tableViewSelectionDidChange();
    void updateSnmpInterfacesTableRow(CAInterfaceTableCellView *cell, int row);
    CAInterfaceTableCellView *cellAt(int row) const;

    QPointer<SnmpEnablerWindowController> snmpEnablerWindowController_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<DispatchQueue> interfacesUpdateQueue_;
    QTimer *interfacesRefreshTimer_ = nullptr;
    QVariantMap friendlyIfNames_;
    QString internetFacingIpAddress_;
    bool commsErrorContainerViewHidden_ = false;
    QString commsErrorMessageText_;
    bool viewLoaded_ = false;
    bool stopped_ = false;
    bool refreshInFlight_ = false;
    int refreshesDone_ = 0;
    quint64 generation_ = 0;
    ConfigurationTargetRef targetSnapshot_;

    QLabel *headerTextField_ = nullptr;
    QListWidget *interfacesTableView_ = nullptr;
    QWidget *commsErrorContainerView_ = nullptr;
    QLabel *commsErrorMessage_ = nullptr;
};
