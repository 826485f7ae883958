#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

#include "FirstTimeSetupSearchTiming.h"

class DispatchQueue;
class FirstTimeSetupRouterSource;
class FirstTimeSetupWindowController;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class VQUPnPDevice;

// The setup's router search: asks the UPnP side for a search every tick,
// lists the gateways found (one per UDN, never shrinking), tells which of
// them report bandwidth, selects the first reporting one unless the user
// chose already, and keeps a count line. The network calls run one after
// another on the page's serial queue over the program's worker pool; the
// page's state changes on the main thread only.
class FirstTimeSetupSearchForRoutersViewController : public QWidget
{
    Q_OBJECT
public:
    // The waits, in milliseconds (tests shorten them).
    using Timing = FirstTimeSetupSearchTiming;

    FirstTimeSetupSearchForRoutersViewController(std::shared_ptr<FirstTimeSetupRouterSource> source,
                                                 QWidget *parent = nullptr);
    ~FirstTimeSetupSearchForRoutersViewController() override;

    void setWindowController(FirstTimeSetupWindowController *controller) { windowController_ = controller; }
    // Starts the search once; later calls do nothing.
    void start(const Timing &timing);
    // Ends the ticks; a tick already handed to the network sends nothing more.
    void stopUpdatingDevices();
    bool isUpdating() const;
    // Starts the ticks again (when stopped) and the header's wait for
    // "Search complete"; the routers found so far stay listed.
    void searchAgain();

    QLabel *reportingDevicesCountTextfield() const { return reportingDevicesCountTextfield_; }
    QLabel *searchingHeaderTextfield() const { return searchingHeaderTextfield_; }
    QListWidget *foundDevicesTableView() const { return foundDevicesTableView_; }
    QPushButton *searchAgainButton() const { return searchAgainButton_; }
    int reportingDevicesCount() const { return reportingDevicesCount_; }
    int totalDevicesCount() const { return totalDevicesCount_; }
    bool haveRefreshedUpnpDevices() const { return haveRefreshedUpnpDevices_; }
    bool haveInternetDevice() const { return haveInternetDevice_; }
    bool upnpRefreshTimedOut() const { return upnpRefreshTimedOut_; }
    const QList<std::shared_ptr<VQUPnPDevice>> &foundDevicesArray() const { return foundDevicesArray_; }

    std::shared_ptr<VQUPnPDevice> selectedInternetDevice() const;
    std::optional<QString> selectedInternetDeviceDescription() const;
    // Whether the user may select the row (first refresh done, router reports).
    bool shouldSelectRow(int row) const;
    static bool reportsBandwidth(const VQUPnPDevice &device);
    static QString countText(int total, int reporting);

    // The recount over a list of gateways (main thread); returns reportingDevicesCount.
    int reportingInternetDevicesCount(const QList<std::shared_ptr<VQUPnPDevice>> &devices);

signals:
    void selectedInternetDeviceDescriptionChanged();
    void foundDevicesArrayChanged();
    // Each finished tick (tests wait on it).
    void tickFinished();

private:
    void initUpnpThroughputData();
    void updateReportingDevices();
    void reloadRows();
    void selectRow(int row);
    void startTimeout();
    void updateSearchAgainButton();

    std::shared_ptr<FirstTimeSetupRouterSource> source_;
    QPointer<FirstTimeSetupWindowController> windowController_;
    QLabel *searchingHeaderTextfield_;
    QLabel *reportingDevicesCountTextfield_;
    QListWidget *foundDevicesTableView_;
    QPushButton *searchAgainButton_;
    // Every call on the source, in order, never two at once.
    std::unique_ptr<DispatchQueue> queue_;
    QTimer *reportingDevicesUpdateTimer_ = nullptr;
    // Cleared when the ticks stop; read on the queue before each network call.
    std::shared_ptr<std::atomic<bool>> searching_ = std::make_shared<std::atomic<bool>>(false);
    // Only the newest header wait may say "Search complete".
    int timeoutGeneration_ = 0;
    Timing timing_;
    bool started_ = false;
    bool tickRunning_ = false;
    int reportingDevicesCount_ = 0;
    int totalDevicesCount_ = 0;
    bool haveRefreshedUpnpDevices_ = false;
    bool haveInternetDevice_ = false;
    bool upnpRefreshTimedOut_ = false;
    QList<std::shared_ptr<VQUPnPDevice>> foundDevicesArray_;
    // What the log last said of the count line and of each row.
    QString loggedCountText_;
    QHash<int, QString> loggedRowLooks_;
};
