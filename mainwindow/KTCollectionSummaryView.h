#pragma once

#include <QPointer>
#include <QWidget>

class AttributedTextField;
class HoverButton;
class KTCollectionViewItem;
class KTFuelGauge;
class KTStatusLight;
class KTSummaryBackgroundView;
class QLabel;
class QToolButton;
class TileSpinner;

// The strip that names a target and shows its live figures: the whole of a
// summary tile and the band above or below a detailed tile's graph. It is
// passive: the tile writes every text, colour and visibility into it. Of
// its three detail groups (0 bandwidth figures, 1 latency, 2 status) it
// shows the one detailsTabIndex selects; its identity controls (drag grip,
// disclosure triangle, lamp, type icon, description or host line) always
// show. A press on its background starts a drag of the tile.
class KTCollectionSummaryView : public QWidget
{
    Q_OBJECT
public:
    explicit KTCollectionSummaryView(QWidget *parent = nullptr);

    static constexpr int StripHeight = 44;
    static constexpr int DetailsWidth = 196;

    // Registers the strip's interface under its class name; every strip
    // fills itself from it when built (done once as the program loads).
    static void registerInterface();

    // The interface's content view: empty once its controls moved into the
    // strip; nullptr when no interface was registered.
    QWidget *contentView() const { return contentView_; }

    KTSummaryBackgroundView *summaryBackgroundView() const { return summaryBackgroundView_; }
    QLabel *ivDragGrip() const { return ivDragGrip_; }
    QToolButton *disclosureTriangle() const { return disclosureTriangle_; }
    KTStatusLight *statusLight() const { return statusLight_; }
    QLabel *targetTypeIcon() const { return targetTypeIcon_; }
    AttributedTextField *tfDescription() const { return tfDescription_; }
    AttributedTextField *tfHostnameInterface() const { return tfHostnameInterface_; }
    AttributedTextField *tfError() const { return tfError_; }
    TileSpinner *piSpinner() const { return piSpinner_; }
    AttributedTextField *tfUpRate() const { return tfUpRate_; }
    AttributedTextField *tfUpTotal() const { return tfUpTotal_; }
    QLabel *ivUpArrow() const { return ivUpArrow_; }
    QLabel *ivUpTotalArrow() const { return ivUpTotalArrow_; }
    AttributedTextField *tfDownRate() const { return tfDownRate_; }
    AttributedTextField *tfDownTotal() const { return tfDownTotal_; }
    QLabel *ivDownArrow() const { return ivDownArrow_; }
    QLabel *ivDownTotalArrow() const { return ivDownTotalArrow_; }
    AttributedTextField *tfSumSymbols() const { return tfSumSymbols_; }
    AttributedTextField *tfSumParen() const { return tfSumParen_; }
    AttributedTextField *tfSumTotals() const { return tfSumTotals_; }
    KTFuelGauge *gaugeUpload() const { return gaugeUpload_; }
    KTFuelGauge *gaugeDownload() const { return gaugeDownload_; }
    AttributedTextField *tfPing() const { return tfPing_; }
    QLabel *ivPingArrow() const { return ivPingArrow_; }
    HoverButton *hoverSettings() const { return hoverSettings_; }
    QWidget *detailsPage(int index) const;

    KTCollectionViewItem *collectionViewItem() const { return collectionViewItem_; }
    void setCollectionViewItem(KTCollectionViewItem *item) { collectionViewItem_ = item; }

    qint64 detailsTabIndex() const { return detailsTabIndex_; }
    void setDetailsTabIndex(qint64 index);

    // The disclosure triangle's action: the tile moves its target between
    // the detailed and the summary collection; nothing without a tile.
    void toggleDetailedSummaryMode();

signals:
    void dragStarted();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void connectOutlets();
    void layoutControls();

    QWidget *contentView_ = nullptr;
    KTSummaryBackgroundView *summaryBackgroundView_ = nullptr;
    QLabel *ivDragGrip_ = nullptr;
    QToolButton *disclosureTriangle_ = nullptr;
    KTStatusLight *statusLight_ = nullptr;
    QLabel *targetTypeIcon_ = nullptr;
    AttributedTextField *tfDescription_ = nullptr;
    AttributedTextField *tfHostnameInterface_ = nullptr;
    AttributedTextField *tfError_ = nullptr;
    TileSpinner *piSpinner_ = nullptr;
    AttributedTextField *tfUpRate_ = nullptr;
    AttributedTextField *tfUpTotal_ = nullptr;
    QLabel *ivUpArrow_ = nullptr;
    QLabel *ivUpTotalArrow_ = nullptr;
    AttributedTextField *tfDownRate_ = nullptr;
    AttributedTextField *tfDownTotal_ = nullptr;
    QLabel *ivDownArrow_ = nullptr;
    QLabel *ivDownTotalArrow_ = nullptr;
    AttributedTextField *tfSumSymbols_ = nullptr;
    AttributedTextField *tfSumParen_ = nullptr;
    AttributedTextField *tfSumTotals_ = nullptr;
    KTFuelGauge *gaugeUpload_ = nullptr;
    KTFuelGauge *gaugeDownload_ = nullptr;
    AttributedTextField *tfPing_ = nullptr;
    QLabel *ivPingArrow_ = nullptr;
    HoverButton *hoverSettings_ = nullptr;
    QWidget *details_ = nullptr;
    QWidget *pages_[3] = {};
    QPointer<KTCollectionViewItem> collectionViewItem_;
    qint64 detailsTabIndex_ = 0;
    QPoint pressPoint_;
    bool pressed_ = false;
};
