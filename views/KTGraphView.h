#pragma once

#include "ConfigurationTarget.h"
#include "GraphColorSet.h"
#include "GraphDetailText.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class GraphDataArray;
class GraphTargetFigures;
class KTGraphDetailOverlayView;
class KTGraphHorizScaleView;
class KTGraphScrollSynchronizer;
class KTGraphToolbarView;
class LatencyColors;
class OverlayScrollView;
class QLabel;
class QPainter;

// The large scrolling real-time graph of one monitored target. Time runs
// from right to left: the right edge is "now", the graph is as wide as the
// series' time window at the zoom, and the user scrolls into the past.
// Kind 0 draws a download area with an upload line, kind 1 a latency area
// coloured by congestion. Drawing is split into layers (grid, time labels,
// limit lines, hover mark, plot) that are redrawn independently into cached
// pixmaps; between two polls the plot drifts left at the speed samples age.
//
// Geometry is in points with y growing upward from the view's bottom edge
// (the model coordinates); painting flips it. The view holds its series,
// configuration record, figures and latency colours weakly: when their owner
// goes away the plot stays empty.
class KTGraphView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
public:
    enum Layer { BackgroundLayer, AxisLayer, LabelsLayer, MaximumsLayer, DetailsOverlayLayer, GraphLayer, LayerCount };
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    struct TextItem {
        QString text;
        QRectF rect; // model coordinates: origin at the lower-left corner
        QColor color;
        bool operator==(const TextItem &) const = default;
    };
    struct LimitLine {
        double value;
        double y;
        QColor color;
        bool operator==(const LimitLine &) const = default;
    };

    explicit KTGraphView(QWidget *parent = nullptr);
    ~KTGraphView() override;

    // Puts the view into its scroll view and builds the layer tree.
    void awakeFromNib(OverlayScrollView *scrollView);

    // An opaque graph paints its background itself (its palette's
    // background brush, which must be a solid colour) and composes its
    // unmoving layers over it once, so nothing beneath it is repainted and a
    // drift frame copies one opaque picture and blends only the plot over it.
    void setOpaque(bool opaque);
    bool paintsOwnBackground() const { return opaque_; }

    // Inputs.
    void setGraphType(int type);
    int graphType() const { return graphType_; }
    // Kind 0: download, upload. Kind 1: latency and nothing.
    void setDataArrays(const std::shared_ptr<GraphDataArray> &first, const std::shared_ptr<GraphDataArray> &second = {});
    std::shared_ptr<GraphDataArray> firstDataArray() const { return first_.lock(); }
    std::shared_ptr<GraphDataArray> secondDataArray() const { return second_.lock(); }
    void setConfiguration(const ConfigurationTargetRef &configuration);
    ConfigurationTargetRef configuration() const { return configuration_.lock(); }
    void setTargetFigures(const std::shared_ptr<GraphTargetFigures> &figures);
    std::shared_ptr<GraphTargetFigures> targetFigures() const { return figures_.lock(); }
    void setLatencyColors(const std::shared_ptr<LatencyColors> &colors);
    void setAssociatedGraphHorizScaleView(KTGraphHorizScaleView *strip);
    KTGraphHorizScaleView *associatedGraphHorizScaleView() const;
    void setToolbarHintImage(QWidget *hint) { toolbarHintImage_ = hint; }
    QWidget *toolbarHintImage() const { return toolbarHintImage_; }
    void setScrollSynchronizer(KTGraphScrollSynchronizer *synchronizer);
    // Called after a setting of the graph was written into the configuration record.
    void setSaveAllTargetsHandler(std::function<void()> handler) { saveAllTargets_ = std::move(handler); }
    // The monotonic clock in nanoseconds ("now" of the plot) and the wall
    // clock of the clock-time labels; both replaceable for tests.
    void setClock(std::function<double()> clock);
    void setWallClock(std::function<QDateTime()> clock);
    double now() const { return clock_(); }

    OverlayScrollView *scrollView() const;
    KTGraphDetailOverlayView *detailOverlay() const { return detailOverlay_; }
    QLabel *textOverlayDetail() const { return textOverlayDetail_; }
    KTGraphToolbarView *toolbar() const;

    // Settings.
    void loadConfiguration();
    qint64 zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(qint64 level);
    void increaseZoomLevel();
    void decreaseZoomLevel();
    float zoomFactor() const;
    void toggleLockYScaleToView();
    void setLockYScaleToView(bool lock);
    bool lockYScaleToView() const { return lockYScaleToView_; }
    void toggleShowAbsoluteTimes();
    void setShowAbsoluteTimes(bool show);
    bool showAbsoluteTimes() const { return showAbsoluteTimes_; }

    // Width: as wide as the first series' time window at the zoom (at least
    // the scroll view's width), showing the newest samples; redraws every layer.
    void resizeGraph(const std::function<void()> &completion = {});
    void disableGraphRedraw() { graphIsResizing_ = true; }
    void enableGraphRedraw() { graphIsResizing_ = false; }
    void updateGraphYScale();

    // Geometry.
    QRectF viewRect() const;
    QRectF graphRect() const;
    QRectF getDrawRect() const;
    float valueToYpos(double value) const;
    float dataPointToX(quint64 index, const GraphDataArray *series, const QRectF &rect, double time) const;
    quint64 xToDataPoint(float distance, float refreshInterval) const;
    float numberOfSecondsForGraphWidth(float width) const;
    float numberOfPixelsForDataArray(const GraphDataArray *series) const;
    static quint64 getDrawStep(float zoomFactor);
    QPointF homePoint() const;
    static QPointF minusHomePoint(const QPointF &point);
    bool areGraphDataArraysEmpty() const;
    bool isOpaque() const { return true; }

    // Plotting.
    static QString formatTimeInterval(quint64 seconds, bool absolute, const QDateTime &now = QDateTime());
    // (newest index, length) of the samples of the series in view.
    std::pair<qint64, qint64> calculateScanRange(const QRectF &visible, const QRectF &graph, const GraphDataArray *series,
                                                 double time) const;
    bool isDataPointOutsideRect(qint64 index, const GraphDataArray *series, const QRectF &graph, const QRectF &visible,
                                double time, int side) const;
    void redrawAbsoluteTimeScaleLabels();
    GraphColorSet plotColors() const;

    // Layers.
    void setNeedsDisplay(Layer layer);
    void setNeedsDisplayAllLayers();
    bool needsDisplay(Layer layer) const { return dirty_[layer]; }
    // Draws every layer that needs it (the display pass; also runs on its own
    // from the event loop after a layer was marked).
    void displayIfNeeded();

    // Scrolling and drift.
    void scrollToHome();
    void scrollTo(OverlayScrollView *other, float otherZoomFactor);
    void boundsDidChange();
    void redrawGraphLayerAfterScrollViewChange();
    void setBackToHomeButtonState();
    bool isScrollRedrawPending() const { return scrollRedrawTimer_ != nullptr; }
    // The plot layer's displacement from its resting place (points, <= 0).
    double graphLayerOffset() const;
    bool isDrifting() const { return drifting_; }

    // Mouse and hover detail.
    double graphToolbarVerticalMouseoverBounds() const;
    // The mouse at a point in widget coordinates (y down), or gone.
    void mouseMovedTo(const QPointF &widgetPoint);
    void mouseEnteredView();
    void mouseExitedView();
    void hideToolbar();
    void emphasizeToolbarHint();
    void deemphasizeToolbarHint();
    qint64 getArrayIndexForX(float x) const;
    GraphDetailText valuesAttributedStringForIndex(qint64 index) const;
    void renderDetailOverlayText(qint64 index);
    void drawOverlayMarks(qint64 index);
    void clearOverlayMarks() {}
    void showDetailOverlay();
    void hideDetailOverlay();
    QPointF currentMousePoint() const { return mousePoint_; }
    QRectF detailMarkRect() const { return detailMarkRect_; }
    QColor detailMarkColor() const { return detailMarkColor_; }

    // State.
    qint64 yMax() const { return yMax_; }
    std::pair<quint64, quint64> yMaxRange() const { return yMaxRange_; }
    int horizontalInterval() const { return horizontalInterval_; }
    int horizontalLinesCount() const { return horizontalLinesCount_; }
    int verticalInterval() const { return verticalInterval_; }
    int verticalLinesCount() const { return verticalLinesCount_; }
    float horizScrollerHeight() const;
    bool drawEntireFrame() const { return drawEntireFrame_; }
    void setDrawEntireFrame(bool value) { drawEntireFrame_ = value; }
    bool graphIsZooming() const { return graphIsZooming_; }
    bool graphIsResizing() const { return graphIsResizing_; }
    bool showBandwidthLatencyLabels() const { return showBandwidthLatencyLabels_; }
    bool isDetailOverlayShown() const { return isDetailOverlayShown_; }
    QRectF clipBounds() const { return clipBounds_; }
    // A poll's plot keeps the pixels of the samples the last plot drew
    // (moved by whole device pixels) and draws only the edges that changed;
    // off, every plot is drawn whole. On by default.
    void setKeepsPlotBetweenPolls(bool keep);
    // Whether the last plot was drawn that way, and how many samples it
    // drew (all of them when drawn whole).
    bool lastPlotWasKept() const { return lastPlotKept_; }
    int lastPlotDrawnSamples() const { return lastPlotDrawnSamples_; }
    int lastPlotSamples() const { return int(keptVertices_.size()); }
    // What the last drawing of the labels and maximums layers put where.
    const QList<TextItem> &timeLabels() const { return timeLabels_; }
    const QList<LimitLine> &limitLines() const { return limitLines_; }
    const QList<TextItem> &limitLabels() const { return limitLabels_; }

signals:
    void zoomLevelChanged(qint64 level);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct LayerCache {
        QPixmap pixmap;
        QRectF window; // view coordinates covered
        bool valid = false;
    };

    QRectF cacheWindow() const;
    void beginLayer(LayerCache &cache, QPainter &painter);
    // The three layers that do not drift (axis, labels, maximums) stacked in
    // one pixmap while they cover the same window, so that a drift frame
    // draws two pixmaps, not four; stacked again after any of them changed.
    // An opaque graph stacks them over its background.
    bool stackStaticLayers();
    void renderLayer(Layer layer);
    // Whether the maximums layer's pixmap already shows what it would draw now.
    bool maximumsUnchanged();
    // The pixel size of a layer pixmap covering the window at the ratio.
    static QSize layerPixels(const QRectF &window, double dpr);
    void measurePlotExtent();
    // What a drift of the plot from one offset to another repaints.
    QRect driftDamage(double fromOffset, double toOffset) const;
    void drawAxisLines(QPainter &painter);
    void drawTimeScaleLabels(QPainter &painter, const QRectF &rect);
    // Without a painter these only work out what they would draw (the lists below).
    void drawMinMaximums(QPainter *painter);
    void drawBandwidthLatencyLine(QPainter *painter, double value, const QColor &color);
    void drawBandwidthLatencyLabel(QPainter *painter, double y, const QString &arrow, double value,
                                   const QString &suffix, const QColor &color, int alignment);
    // One plotted sample: what it was drawn from (a kept stretch must match
    // it) and where, in model coordinates and in device pixels of the layer.
    struct PlotVertex {
        double timeA = 0, valueA = 0, timeB = 0, valueB = 0;
        double xA = 0, yA = 0, xB = 0, yB = 0;
        double leftPixel = 0, rightPixel = 0;
        bool sameSample(const PlotVertex &other) const
        {
            return timeA == other.timeA && valueA == other.valueA && timeB == other.timeB && valueB == other.valueB;
        }
    };
    // Everything one plot draws, worked out before any pixel is touched.
    struct PlotPlan {
        double now = 0; // the plot's "now" (ns), on the device pixel grid of time
        double phase = 0; // device pixels the samples have moved since time 0 (a whole number)
        QRectF window, scaled;
        double dpr = 1;
        QSize pixels;
        GraphColorSet colors;
        bool hasLine = false;
        std::vector<PlotVertex> vertices; // newest first
        QList<QPainterPath> errorRegions;
        std::vector<double> look; // what the pixels depend on besides the samples and the phase
    };
    void drawGraphLayer();
    PlotPlan planPlot(const GraphDataArray *a, const GraphDataArray *b, const QRectF &rect);
    // Draws the plan's vertices first..last (indexes) over the clip; the
    // whole plot when they are all of them.
    void drawPlotStretch(QPainter &painter, const PlotPlan &plan, size_t first, size_t last, const QRectF &clip);
    // Draws the plan over what the layer holds, keeping the last plot's
    // unchanged stretch; false (nothing done) when it cannot.
    bool drawKeepingLastPlot(const PlotPlan &plan);
    void setPlotInkBounds(const PlotPlan &plan);
    void drawDetailsOverlayLayer();
    void drawText(QPainter &painter, const QString &text, const QPointF &origin, const QFont &font, const QColor &color);
    void startDrift(double from);
    void stopDrift();
    // Queues the display pass; with repaint, the whole view is repainted too.
    void scheduleDisplay(bool repaint = true);
    void settingsChanged();
    QColor targetColor(const QString &key, const QColor &fallback) const;
    double flip(double y) const { return height() - y; }
    QRectF flip(const QRectF &rect) const;

    // Inputs.
    int graphType_ = 0;
    std::weak_ptr<GraphDataArray> first_;
    std::weak_ptr<GraphDataArray> second_;
    std::weak_ptr<ConfigurationTarget> configuration_;
    std::weak_ptr<GraphTargetFigures> figures_;
    std::weak_ptr<LatencyColors> latencyColors_;
    QPointer<KTGraphHorizScaleView> strip_;
    QPointer<QWidget> toolbarHintImage_;
    QPointer<KTGraphScrollSynchronizer> synchronizer_;
    QPointer<OverlayScrollView> scrollView_;
    KTGraphDetailOverlayView *detailOverlay_ = nullptr;
    QLabel *textOverlayDetail_ = nullptr;
    std::function<void()> saveAllTargets_;
    std::function<double()> clock_;
    std::function<QDateTime()> wallClock_;

    // State.
    qint64 yMax_ = 0;
    std::pair<quint64, quint64> yMaxRange_{0, 0};
    int horizontalInterval_ = 0;
    int horizontalLinesCount_ = 0;
    int verticalInterval_ = 0;
    int verticalLinesCount_ = 0;
    bool drawEntireFrame_ = false;
    bool graphIsZooming_ = false;
    bool graphIsResizing_ = false;
    bool showBandwidthLatencyLabels_ = true;
    bool isDetailOverlayShown_ = false;
    QRectF clipBounds_;
    qint64 zoomLevel_ = 3;
    bool lockYScaleToView_ = false;
    bool showAbsoluteTimes_ = false;
    bool layerTreeBuilt_ = false;

    QColor gridColor_;
    QColor detailMarkColor_;
    QSize detailPanelSize_{120, 20};
    QPointF mousePoint_;
    QRectF detailMarkRect_;

    LayerCache caches_[LayerCount];
    LayerCache staticStack_;
    bool opaque_ = false;
    quint64 staticGeneration_ = 0; // counts renderings of the static layers
    quint64 stackedGeneration_ = 0;
    bool dirty_[LayerCount] = {};
    bool displayScheduled_ = false;
    QTimer *scrollRedrawTimer_ = nullptr;
    double drawnDriftOffset_ = 0;
    bool drifting_ = false;
    double driftStart_ = 0;
    double driftDevicePixelRatio_ = 1;
    QRectF plotExtent_; // view coordinates the plot layer covers at rest
    QRectF plotInkBounds_; // model coordinates of what the last plot drew (shapes' bounds)
    bool keepsPlot_ = true;
    bool lastPlotKept_ = false;
    int lastPlotDrawnSamples_ = 0;
    // What the plot layer's pixmap shows, when it may be kept.
    bool keptPlotValid_ = false;
    double keptPhase_ = 0;
    std::vector<double> keptLook_;
    std::vector<PlotVertex> keptVertices_;

    QList<TextItem> timeLabels_;
    QList<LimitLine> limitLines_;
    QList<TextItem> limitLabels_;
    QHash<QString, QSizeF> labelSizes_; // the maximums' label texts measured in labelFont_
    QFont labelFont_;
};
