#pragma once

#include "HistoryTextField.h"
#include "TargetGraphColors.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class KTBandwidthHistoryEntry;
class KTConnectionQualityHistoryEntry;
class KTGraphDetailOverlayView;
class KTHistoryEntry;
class MonitoredTarget;
class QPainter;

// The graph of a target's history window: the steps of the chosen period
// and level of detail drawn as usage bars, average-speed areas or latency
// with packet loss, stacked (one band) or split (download below, upload or
// loss above), with a value grid, a time axis, hover marks and a detail
// panel that totals the steps under the pointer or a dragged range.
//
// Geometry is worked out in model coordinates with y growing upwards from
// the view's bottom edge; the layers are painted through a flipping
// transform. The five layers (background, axis, labels, hover, graph, from
// the bottom up) are cached images redrawn only when marked for display.
//
// The choices (level, period, type, mode, dates) are kept in the target's
// configuration record under the "HistoryGraph..." keys. Main thread only;
// the drawing lock keeps a drawing pass away from a setter and is taken for
// good when the application quits.
class KTHistoryGraph : public QWidget
{
    Q_OBJECT
public:
    using Entries = QList<std::shared_ptr<KTHistoryEntry>>;
    using Clock = std::function<QDateTime()>;
    enum Layer { BackgroundLayer = 0, AxisLayer, LabelsLayer, HoverLayer, GraphLayer, LayerCount };
    enum Mode { UsageBars = 0, AverageSpeeds = 1, ConnectionQuality = 2 };
    enum Type { Stacked = 0, Split = 1 };
    // A range of step indexes.
    struct Range {
        quint64 location = 0;
        quint64 length = 0;
        bool operator==(const Range &) const = default;
    };
    static constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());

    explicit KTHistoryGraph(QWidget *parent = nullptr);
    ~KTHistoryGraph() override;

    // ---- Settings and data (each setter holds the drawing lock) ----
    void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target);
    std::shared_ptr<MonitoredTarget> monitoredTarget() const { return target_; }
    void setGraphData(const Entries &entries);
    const Entries &graphData() const { return graphData_; }
    int graphLoD() const { return graphLoD_; }
    void setGraphLoD(int lod);
    int graphPeriod() const { return graphPeriod_; }
    void setGraphPeriod(int period);
    int graphType() const { return graphType_; }
    void setGraphType(int type);
    int graphWhat() const { return graphWhat_; }
    void setGraphWhat(int what);
    // Invalid means absent.
    QDateTime startDate() const { return startDate_; }
    void setStartDate(const QDateTime &date);
    QDateTime endDate() const { return endDate_; }
    void setEndDate(const QDateTime &date);
    bool isUpdating() const { return isUpdating_; }
    void setIsUpdating(bool updating) { isUpdating_ = updating; }
    // "Now" for the rates of the step still running (the system clock by default).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const;
    // Takes the drawing lock and keeps it: nothing draws afterwards.
    void grabLock();
    bool isLockGrabbed() const { return lockGrabbed_; }

    // ---- Geometry (model coordinates, y up) ----
    void updateGraphAreaRect();
    QRectF graphAreaRect() const { return graphAreaRect_; }
    void calculateBarWidths();
    float barGapWidth() const { return barGapWidth_; }
    float barWidth() const { return barWidth_; }
    float barMarginWidth() const { return barMarginWidth_; }
    float getBarXForIndex(quint64 index) const;
    float getAreaXForIndex(quint64 index) const;
    quint64 getIndexForX(float x) const;
    float getBarMidpointForMouseX(float x) const;
    float getYForDouble(double value) const;
    float getYForLongLong(qint64 value) const;
    float getYForPacketLoss(float fraction) const;
    double getSplitMidY() const;
    void calculateDataMax();
    qint64 dataMax() const { return dataMax_; }
    // The height the detail panel reserves above every band.
    double detailOverlayHeight() const;

    // ---- Colours and labels ----
    void refreshColors();
    QColor lineColor() const { return lineColor_; }
    QColor areaColor() const { return areaColor_; }
    QColor areaFillColor() const { return areaFillColor_; }
    double gradientScaleFactor() const { return gradientScaleFactor_; }
    QColor colorAxisLines() const { return colorAxisLines_; }
    void setDateFormatterForPeriod();
    bool showsTimeInLabels() const { return timeStyle_ != 0; }
    QString labelForDate(const QDateTime &date) const;
    // The text of a value label for a band base (see drawHorizontalAxisLabel).
    QString axisLabelText(double value, double yOrigin) const;

    // ---- Layers ----
    void setLayerNeedsDisplay(Layer layer);
    // Graph, labels and axis: what a fetch redraws.
    void setGraphLayersNeedDisplay();
    // Draws every layer marked for display now (otherwise the next paint does).
    void renderLayersNow();
    const QImage &layerImage(Layer layer) const { return layers_[layer].image; }
    // The scale and date labels of the last axis drawing, in widget coordinates.
    struct AxisText {
        QString text;
        QRectF rect;
    };
    const QList<AxisText> &axisTexts() const { return axisTexts_; }
    // The texts of the value badges of the last hover drawing (a step's trail
    // lines), in widget coordinates.
    const QList<QRectF> &hoverBadges() const { return hoverBadges_; }
    // The last path of each plotting pass (model coordinates).
    QPainterPath downBezierPath() const { return downBezierPath_; }
    QPainterPath upBezierPath() const { return upBezierPath_; }
    QPainterPath latencyBezierPath() const { return latencyBezierPath_; }
    QPainterPath packetLossBezierPath() const { return packetLossBezierPath_; }

    // ---- Hover and overlays ----
    QPointF currentMousePt() const { return currentMousePt_; }
    QPointF startingMousePt() const { return startingMousePt_; }
    bool isMouseDown() const { return isMouseDown_; }
    Range previousHighlightedBars() const { return previousHighlightedBars_; }
    // The steps the pointer marks now (length 0: none).
    Range hoverRange() const { return hoverRange_; }
    void updateDetailOverlay(const Entries *entries, Range range);
    void renderDetailOverlayText(const Entries &entries, Range range);
    HistoryTextField::Runs totalsAttributedStringForEntries(const Entries &entries, Range range) const;
    QString detailDateStringForDate(const QDateTime &start, const QDateTime &end, const QDateTime &viewStart,
                                    const QDateTime &viewEnd) const;
    void showDetailOverlay();
    void hideDetailOverlay();
    void showAllOverlays();
    void hideAllOverlays();
    void setOverlayColors();
    KTGraphDetailOverlayView *detailOverlay() const { return detailOverlay_; }
    KTGraphDetailOverlayView *headerOverlay() const { return headerOverlay_; }
    HistoryTextField *textHeaderTitle() const { return textHeaderTitle_; }
    HistoryTextField *textHeaderPeriod() const { return textHeaderPeriod_; }
    HistoryTextField *textHeaderTotals() const { return textHeaderTotals_; }
    HistoryTextField *textOverlayDetail() const { return textOverlayDetail_; }
    HistoryTextField *textOverlayPeriod() const { return textOverlayPeriod_; }
    // Model coordinates of a widget position and back.
    QPointF toModel(const QPointF &widgetPoint) const;

    // ---- CSV ----
    QStringList csvHeader() const;
    QList<QStringList> csvRecords() const;
    // The header and every record in the data log's CSV form.
    QByteArray csvBytes() const;
    // "Period Start" text of a date.
    static QString csvDateText(const QDateTime &date);

    static constexpr double LeftInset = 56, BottomInset = 30, RightInset = 20, TopInset = 0;

signals:
    // After a setter changed a choice (bindings of the window's controls).
    void choicesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct LayerImage {
        QImage image;
        bool needsDisplay = true;
    };
    void drawLayer(Layer layer);
    void drawBackgroundLayer(QPainter &painter);
    void drawAxisLayer(QPainter &painter);
    void drawHorizontalAxisAndLabels(QPainter &painter, double base, double limit);
    void drawVerticalAxisAndLabels(QPainter &painter);
    // scaleFont: the face the whole scale shares; else one fitted to this label.
    // stayAwayFromY: the centre (model y) of a label drawn before, which this
    // one moves above where they would overlap. Returns the label's centre.
    double drawHorizontalAxisLabel(QPainter &painter, double value, const QColor &color, double yOrigin, bool bold,
                                   double fontSize, bool inverse, std::optional<double> stayAwayFromY = std::nullopt,
                                   const QFont *scaleFont = nullptr);
    // The font narrowed, then shrunk, until every text fits the margin left of the plot.
    QFont fittedAxisFont(QFont font, const QStringList &texts) const;
    void drawGraphLayer(QPainter &painter);
    void drawUsageGraphAsBars(QPainter &painter, const QColor &downColor, const QColor &upColor);
    void drawBarAtPoint(QPainter &painter, const QPointF &point, const KTBandwidthHistoryEntry &entry,
                        const QColor &upColor, const QColor &downColor);
    void drawRoundedGradientBar(QPainter &painter, const QRectF &rect, const QColor &color, bool roundedTop);
    void drawGraphSpeedAsArea(QPainter &painter, const QColor &downColor, const QColor &upColor);
    void drawConnectionQualityAsArea(QPainter &painter, const QColor &packetLossColor);
    void drawHoverLayer(QPainter &painter);
    void drawOverlayMarks(QPainter &painter, const Entries &entries, Range range);
    void drawTrailLines(QPainter &painter, const Entries &entries, Range range);
    // Text in a model rectangle, drawn upright.
    // Returns the rectangle in widget coordinates.
    QRectF drawModelText(QPainter &painter, const QRectF &modelRect, const QString &text, const QFont &font,
                         const QColor &color, int flags = Qt::AlignCenter) const;
    void mouseChanged();
    void updateHoverState();
    void layoutOverlays();
    void writeSetting(const QString &key, const QVariant &value);
    void setChoice(int &field, const QString &key, int value);
    void setDate(QDateTime &field, const QString &key, const QDateTime &date);
    QColor targetColor(const QString &key, const QColor &fallback) const;
    bool isBandwidthTarget() const;
    QString rateText(qint64 value) const;

    std::shared_ptr<MonitoredTarget> target_;
    Entries graphData_;
    int graphLoD_ = 0;
    int graphPeriod_ = 0;
    int graphType_ = 0;
    int graphWhat_ = 1;
    QDateTime startDate_;
    QDateTime endDate_;
    QMutex graphDrawLock_;
    QList<AxisText> axisTexts_;
    QList<QRectF> hoverBadges_;
    bool lockGrabbed_ = false;
    qint64 dataMax_ = 0;
    float barGapWidth_ = 0, barWidth_ = 0, barMarginWidth_ = 0;
    QRectF graphAreaRect_;
    int dateStyle_ = 0, timeStyle_ = 1;
    QColor colorAxisLines_;
    QColor colorScaleLabelText_;
    QColor lineColor_, areaColor_, areaFillColor_;
    std::vector<std::pair<double, QColor>> areaGradient_;
    double gradientScaleFactor_ = 1.0;
    QPainterPath downBezierPath_, upBezierPath_, latencyBezierPath_, packetLossBezierPath_;
    std::array<LayerImage, LayerCount> layers_;
    bool isUpdating_ = false;
    Clock clock_;

    QPointF currentMousePt_;
    QPointF startingMousePt_;
    bool isMouseDown_ = false;
    Range previousHighlightedBars_;
    Range hoverRange_;
    Entries hoverEntries_;
    QSizeF detailOverlaySize_;
    QColor detailOverlayColor_, headerOverlayColor_;
    KTGraphDetailOverlayView *detailOverlay_ = nullptr;
    KTGraphDetailOverlayView *headerOverlay_ = nullptr;
    HistoryTextField *textHeaderTitle_ = nullptr;
    HistoryTextField *textHeaderPeriod_ = nullptr;
    HistoryTextField *textHeaderTotals_ = nullptr;
    HistoryTextField *textOverlayDetail_ = nullptr;
    HistoryTextField *textOverlayPeriod_ = nullptr;
};
