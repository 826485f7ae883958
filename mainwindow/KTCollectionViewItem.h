#pragma once

#include "KTCollectionViewController.h"
#include "TargetTile.h"

#include <QColor>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QList>
#include <memory>

class GraphViewLink;
class KTCollectionSummaryView;
class KTGraphHorizScaleView;
class KTGraphToolbarView;
class KTGraphView;
class KTGraphViewLink;
class KTSummaryBackgroundView;
class OverlayScrollView;
class QAction;
class QMenu;
class TargetViewLink;

// The tile of one monitored target in the main window. A detailed tile
// shows the target's real-time graph with its scale strip and hover toolbar
// together with the summary strip (above the graph, or below it when
// "TargetSummaryBarBelowGraph" is on when the tile is made); a summary tile
// is the strip alone. On every refresh it writes the target's description
// or host line, status, rates, gauges and totals or latency into the strip.
// Its buttons, its menu of per-target actions and clicks on its texts ask
// the main-window controller for what reaches beyond the tile.
//
// The tile holds its target weakly; once the target is gone it draws and
// calls nothing of it.
class KTCollectionViewItem : public TargetTile
{
    Q_OBJECT
public:
    KTCollectionViewItem(const std::shared_ptr<MonitoredTarget> &target, bool detailed);
    ~KTCollectionViewItem() override;

    static constexpr int GraphAreaHeight = 136;
    static constexpr int ScaleStripWidth = 44;
    static int detailedHeight();
    static int summaryHeight();

    // ---- TargetTile ----
    QWidget *widget() const override;
    int itemHeight() const override;
    std::shared_ptr<MonitoredTarget> monitoredTarget() const override;
    GraphViewLink *graphView() const override;
    void refresh() override;
    void setTextFieldTransparencies() override;
    void handleMouseover(bool inside) override;
    void internetDashboardMouseIn() override;
    void internetDashboardMouseOut() override;

    // The main-window controller (the collection's delegate).
    KTCollectionViewController *collectionViewController() const { return controller_; }
    void setCollectionViewController(KTCollectionViewController *controller);

    bool isDetailed() const { return graph_ != nullptr; }
    KTGraphView *ktGraphView() const { return graph_; }
    OverlayScrollView *scrollView() const { return scrollView_; }
    KTGraphHorizScaleView *graphScaleView() const { return graphScaleView_; }
    KTGraphToolbarView *graphToolbarView() const { return toolbar_; }
    KTCollectionSummaryView *summaryView() const { return summaryView_; }
    KTSummaryBackgroundView *summaryBackgroundView() const;
    std::shared_ptr<TargetViewLink> viewLink() const { return viewLink_; }

    bool showHostname() const { return showHostname_; }
    bool showTotals() const { return showTotals_; }
    QColor pingColor() const { return pingColor_; }

    // ---- Menu ----
    QMenu *popupMenu() const { return popupMenu_; }
    QAction *popupMenuShowTotals = nullptr;
    QAction *popupMenuResetTotals = nullptr;
    QAction *popupMenuItemIncreaseZoom = nullptr;
    QAction *popupMenuItemDecreaseZoom = nullptr;
    QAction *popupMenuItemScaleToView = nullptr;
    QAction *popupMenuItemAbsoluteTimescale = nullptr;
    QAction *popupMenuItemHistory = nullptr;
    QAction *popupMenuItemAdd = nullptr;
    QAction *popupMenuItemEdit = nullptr;
    QAction *popupMenuItemDelete = nullptr;
    QAction *popupMenuItemEnabled = nullptr;
    QAction *popupMenuItemShowInMenubar = nullptr;
    QAction *popupMenuItemShowMenuBarMiniGraph = nullptr;
    QAction *popupMenuItemShowMenuBarTotals = nullptr;
    QAction *popupMenuItemShowGraph = nullptr;
    void updateMenuItemsState();

    // ---- Actions ----
    void buttonClicked(QObject *sender);
    void menuClicked(QAction *sender);
    void textfieldMouseDown(QMouseEvent *event, QObject *sender);
    void toggleDetailedSummaryMode();
    // The share button's choices, "Copy Image" and "Save Image…", on an
    // image of the tile as it shows.
    QMenu *shareMenu() const { return shareMenu_; }
    void copyImage();
    // Without a path the user picks one. False when nothing was saved (a
    // cancelled choice, or a write that failed and was reported).
    bool saveImage(const QString &path = QString());
    // The reset-totals confirmation while it is up.
    QMessageBox *resetTotalsAlert() const { return resetTotalsAlert_; }
    bool originalStayOpen() const { return originalStayOpen_; }

signals:
    // A drag of the tile began (a press and move on its strip).
    void dragRequested(KTCollectionViewItem *tile);

private:
    void buildDetailedView(bool summaryBelow);
    void buildMenu();
    void wireTarget(const std::shared_ptr<MonitoredTarget> &target);
    void refreshHostLine(const MonitoredTarget &target);
    void refreshStatusLine(const MonitoredTarget &target);
    void refreshBandwidthDetails(const MonitoredTarget &target);
    void refreshConnectionQualityDetails(const MonitoredTarget &target);
    void refreshStatusLight(const MonitoredTarget &target, double downFraction, double upFraction);
    void toggleFlag(const QString &key);
    void showResetTotalsAlert();
    QList<QWidget *> rateSet() const;
    QList<QWidget *> totalSet() const;
    QList<QWidget *> bandwidthFields() const;

    std::weak_ptr<MonitoredTarget> target_;
    std::shared_ptr<TargetViewLink> viewLink_;
    QPointer<KTCollectionViewController> controller_;
    QPointer<QWidget> view_;
    KTCollectionSummaryView *summaryView_ = nullptr;
    OverlayScrollView *scrollView_ = nullptr;
    KTGraphView *graph_ = nullptr;
    KTGraphViewLink *graphLink_ = nullptr;
    KTGraphHorizScaleView *graphScaleView_ = nullptr;
    KTGraphToolbarView *toolbar_ = nullptr;
    QMenu *popupMenu_ = nullptr;
    QMenu *shareMenu_ = nullptr;
    QPointer<QMessageBox> resetTotalsAlert_;
    bool showHostname_ = false;
    bool showTotals_ = false;
    bool originalStayOpen_ = false;
    QColor pingColor_;
};
