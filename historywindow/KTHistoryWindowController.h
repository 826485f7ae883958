#pragma once

#include "HistoryPeriods.h"
#include "HistoryWindowPanel.h"
#include "KTHistoryGraph.h"
#include "KTHistoryGraphWaitingOverlay.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KTHistoryCustomDatesWindowController;
class KTHistoryGraphWaitingOverlay;
class MonitoredTarget;
class QAction;
class QComboBox;
class QMainWindow;
class QTimer;
class QToolButton;
namespace Ui {
class KTHistoryWindow;
}

// One target's history window: the period and level-of-detail choices, the
// period's dates in the local calendar, the fetch of the stored steps, the
// header texts, the refreshes (automatic ones refused after a render of 10 s
// or more), the CSV export, the image of the graph to copy or save, and the
// custom-dates sheet.
//
// The store is read on a background thread; the steps are handed to the
// graph on the main thread. A fetch still running when a newer one starts
// is dropped when it arrives. The waiting overlay covers the graph when a
// fetch takes longer than 0.25 s.
class KTHistoryWindowController : public QObject, public HistoryWindowPanel
{
    Q_OBJECT
public:
    using Entries = KTHistoryGraph::Entries;
    // What the window needs of the running application; every part may be empty.
    struct Host {
        std::function<void()> saveAllMonitoredTargets;
        std::function<bool()> applicationIsClosing;
        // "Now" (the system clock when empty).
        std::function<QDateTime()> clock;
        // The current usage period, none while the usage monitor is off
        // (the usage library's calendar when empty).
        std::function<std::optional<std::pair<QDateTime, QDateTime>>()> usageDateRange;
        // Reads the steps (any thread); the target's history store when empty.
        std::function<Entries(const QDateTime &start, const QDateTime &end, int lod)> fetch;
    };

    explicit KTHistoryWindowController(const std::shared_ptr<MonitoredTarget> &target, Host host = {});
    ~KTHistoryWindowController() override;

    // ---- HistoryWindowPanel ----
    bool hasWindow() const override;
    void showWindow() override;
    void updateGraph(bool automatic) override;
    void grabDrawingLock() override;
    void closeWindow() override;

    // ---- Parts ----
    std::shared_ptr<MonitoredTarget> monitoredTarget() const { return target_.lock(); }
    QMainWindow *window() const { return window_; }
    KTHistoryGraph *historyGraph() const;
    KTHistoryGraphWaitingOverlay *waitingOverlay() const { return waitingOverlay_; }
    QComboBox *popupPeriod() const;
    QComboBox *popupLevelOfDetail() const;
    QWidget *segmentBarType() const;
    QWidget *segmentBarWhat() const;
    QToolButton *buttonRefresh() const;
    QToolButton *buttonShare() const;
    QAction *menuItemRefresh() const { return menuItemRefresh_; }
    QAction *menuItemExportToCsv() const { return menuItemExportToCsv_; }
    QAction *menuItemCopyImage() const { return menuItemCopyImage_; }
    QAction *menuItemSaveImage() const { return menuItemSaveImage_; }
    KTHistoryCustomDatesWindowController *customDatesWindowController() const { return customDates_.get(); }

    // ---- State ----
    bool usagePeriodEnabled() const { return usagePeriodEnabled_; }
    QString periodString() const { return periodString_; }
    double graphRenderTime() const { return graphRenderTime_; }
    void setGraphRenderTime(double seconds) { graphRenderTime_ = seconds; }
    // Whether a fetch has started and not yet been drawn.
    bool isFetching() const { return fetching_; }
    // Fetches started and drawn so far.
    int completedFetches() const { return completedFetches_; }
    HistoryPeriods::LevelRange allowedLevels() const { return allowedLevels_; }
    QDateTime now() const;

    // ---- Operations ----
    bool updateDatesForPeriod(bool fromPopup);
    void updateGraphWithCustomDatePopup();
    void getDataAndDrawGraph();
    void updateTitle();
    QString customDateAsString(const QDateTime &start, const QDateTime &end) const;
    void saveMonitoredTargetConfiguration();
    // A pop-up or segment changed by the user (the controls' actions).
    void popupSelected(QObject *sender);
    void buttonClicked(QObject *sender);

    // CSV: the save panel, then the file. Writes the file atomically; false
    // (and an alert) when it cannot be written.
    void exportToCsv();
    bool exportToCsvFile(const QString &path);
    // "<target> <period>.csv", safe as a file name.
    QString suggestedCsvFileName() const;
    // The path with ".csv" added when it has no such extension.
    static QString withCsvExtension(const QString &path);
    // The graph with its panels as an image; to the clipboard or a PNG file.
    QImage graphImage() const;
    void copyImage();
    void saveImage();
    bool saveImageToFile(const QString &path);
    // Alerts are shown modally unless tests replace them (title, text, informative text).
    using AlertHandler = std::function<void(const QString &, const QString &)>;
    void setAlertHandler(AlertHandler handler) { alertHandler_ = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void windowDidLoad();
    void applyChoicesToControls();
    void followReloadedTarget();
    void enableLevelItems();
    void applyFetchedData(const Entries &entries, quint64 generation);
    void showAlert(const QString &message, const QString &informative);
    void saveFrame();
    void restoreFrame();
    QString frameKey() const;

    std::weak_ptr<MonitoredTarget> target_;
    Host host_;
    QPointer<QMainWindow> window_;
    std::unique_ptr<Ui::KTHistoryWindow> ui_;
    QPointer<KTHistoryGraphWaitingOverlay> waitingOverlay_;
    QAction *menuItemRefresh_ = nullptr;
    QAction *menuItemExportToCsv_ = nullptr;
    QAction *menuItemCopyImage_ = nullptr;
    QAction *menuItemSaveImage_ = nullptr;
    std::unique_ptr<KTHistoryCustomDatesWindowController> customDates_;
    QPointer<QTimer> isUpdatingOverlayTimer_;
    bool usagePeriodEnabled_ = false;
    QString periodString_;
    int periodBeforeCustom_ = -1;
    double graphRenderTime_ = 0;
    HistoryPeriods::LevelRange allowedLevels_{0, 2};
    QElapsedTimer renderClock_;
    quint64 generation_ = 0;
    bool fetching_ = false;
    bool fetchIsAutomatic_ = false;
    int completedFetches_ = 0;
    bool applyingChoices_ = false;
    bool userClosed_ = false;
    quint64 tipObserver_ = 0;
    AlertHandler alertHandler_;
};
