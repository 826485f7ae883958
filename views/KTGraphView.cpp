/*
 * Draws one or two series of timed samples as a live plot in a scrolling widget whose width stands
 * for time, with now at the right edge. Changes mark layers dirty; a queued pass or the next paint
 * redraws them into pixmaps, which paintEvent puts together. Model coordinates have y upward from
 * the bottom edge and are turned over on the way to the widget. The plot pass sets the y scale
 * that the limit lines read, and the axis pass the spacing that the time labels read. Between
 * polls the drift shifts the finished plot left.
 */
#include "KTGraphView.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "GraphTargetFigures.h"
#include "HoverButton.h"
#include "ImageAdditions.h"
#include "KTAnimationClock.h"
#include "KTGraphDetailOverlayView.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphScrollSynchronizer.h"
#include "KTGraphToolbarView.h"
#include "LatencyColors.h"
#include "MonotonicClock.h"
#include "OverlayScrollView.h"
#include "ViewAdditions.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
// Pixels per second of time, indexed by zoom level 0 to 5. At level 3 a minute is 2.0 × 60 = 120
// pixels wide, at level 0 it is 15.
constexpr float ZoomTable[6] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 6.0f};
constexpr int DefaultZoomLevel = 3;
constexpr double MaxCachePixels = 16000;

// One timestamp and value of a series, read under its lock. Values are
// doubles: rates beyond 2 GiB/s stay exact enough and never wrap.
struct Sample {
    double timestamp = 0;
    double value = 0;
    bool valid = false;
};

// Reads timestamp and value at one index. A missing series, or an index for which either part is
// absent, gives valid == false, and the absent part reads as 0. A caller that does not look at
// valid therefore works with zeros.
Sample readSample(const GraphDataArray *series, quint64 index)
{
    Sample sample;
    if (!series)
        return sample;
    const QVariant ts = series->timestampAtIndex(index);
    const QVariant v = series->numberAtIndex(index);
    sample.valid = ts.isValid() && v.isValid();
    sample.timestamp = ts.toDouble();
    sample.value = v.toDouble();
    return sample;
}

qint64 sampleCount(const GraphDataArray *series) { return series ? qint64(series->count()) : 0; }

bool settingIsOne(const ConfigurationTargetRef &configuration, const QString &key)
{
    return configuration && configuration->contains(key) && configuration->integerValue(key) == 1;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QFont systemFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Converting a double outside the range of qint64 is undefined in C++, so such values are pinned
// to the ends of the range first; the limit 9.2e18 lies just inside 2^63, about 9.223e18. NaN
// becomes 0. Inside the range the fraction is cut off towards zero, so 2.9 gives 2 and -2.9 gives
// -2.
qint64 truncatedToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// The two brushes are made at the first call, since a QPixmap needs the running GUI application,
// and are shared by all graphs from then on.
const QBrush &hatchBrush(bool dark)
{
    static QBrush light, darkBrush;
    static bool made = false;
    if (!made) {
        light = QBrush(QPixmap::fromImage(ImageAdditions::imageNamed(QStringLiteral("pattern_hatch"))));
        darkBrush = QBrush(QPixmap::fromImage(ImageAdditions::imageNamed(QStringLiteral("pattern_hatch_dark"))));
        made = true;
    }
    return dark ? darkBrush : light;
}
} // namespace

KTGraphView::KTGraphView(QWidget *parent) : QWidget(parent)
{
    clock_ = [] { return double(MonotonicClock::nowNanoseconds()); };
    wallClock_ = [] { return QDateTime::currentDateTime(); };
    gridColor_ = withAlpha(ViewPalette::systemGrayColor(), 0.2);
    detailMarkColor_ = withAlpha(ViewPalette::textBackgroundColor(), 0.8);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);

    detailOverlay_ = new KTGraphDetailOverlayView(this);
    detailOverlay_->setGeometry(0, -detailPanelSize_.height(), detailPanelSize_.width(), detailPanelSize_.height());
    textOverlayDetail_ = new QLabel(detailOverlay_);
    textOverlayDetail_->setTextFormat(Qt::RichText);
    textOverlayDetail_->setAlignment(Qt::AlignCenter);
    // The label and its panel let mouse events through, so a panel sliding under the pointer does
    // not take the mouse away from the graph.
    textOverlayDetail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    textOverlayDetail_->move(0, 2);
    detailOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ViewAnimator::setAlpha(detailOverlay_, 0.0);
    detailOverlay_->hide();

    for (bool &d : dirty_)
        d = true;
}

KTGraphView::~KTGraphView() = default;

// Ties the view to its scroll view and gives it its first size. layerTreeBuilt_ has to be true
// before setZoomLevel, which otherwise takes the level and returns without saving or resizing. The
// scroll home runs under graphIsZooming_, so boundsDidChange does not take it for a scroll by the
// user.
void KTGraphView::awakeFromNib(OverlayScrollView *scrollView)
{
    scrollView_ = scrollView;
    if (scrollView && scrollView->widget() != this)
        scrollView->setWidget(this);
    // The layer tree: every layer follows the view; the plot rests at 0.
    layerTreeBuilt_ = true;
    detailPanelSize_ = detailOverlay_->size();
    detailOverlay_->setCornerRadius(0, 0, 7, 7);
    setNeedsDisplay(BackgroundLayer);
    setNeedsDisplay(AxisLayer);
    if (scrollView) {
        connect(scrollView, &OverlayScrollView::boundsDidChange, this, &KTGraphView::boundsDidChange);
        connect(scrollView, &OverlayScrollView::scrollerStyleDidChange, this, [this] { resizeGraph(); });
        connect(scrollView, &OverlayScrollView::viewportResized, this, [this] { resizeGraph(); });
    }
    const ConfigurationTargetRef configuration = configuration_.lock();
    if (configuration && configuration->contains(Keys::GraphZoom))
        setZoomLevel(configuration->integerValue(Keys::GraphZoom));
    else
        setZoomLevel(DefaultZoomLevel);
    graphIsZooming_ = true;
    scrollToHome();
    graphIsZooming_ = false;
}

void KTGraphView::setGraphType(int type)
{
    graphType_ = type;
    setNeedsDisplayAllLayers();
}

// The series are held weakly: their owner has to keep them alive, and once one that the graph type
// needs is gone, the plot is drawn empty.
void KTGraphView::setDataArrays(const std::shared_ptr<GraphDataArray> &first, const std::shared_ptr<GraphDataArray> &second)
{
    first_ = first;
    second_ = second;
    if (first)
        first->setAssociatedGraphView(this);
    if (second)
        second->setAssociatedGraphView(this);
    setNeedsDisplay(GraphLayer);
    setNeedsDisplay(MaximumsLayer);
}

void KTGraphView::setConfiguration(const ConfigurationTargetRef &configuration)
{
    configuration_ = configuration;
    setNeedsDisplayAllLayers();
}

void KTGraphView::setTargetFigures(const std::shared_ptr<GraphTargetFigures> &figures)
{
    figures_ = figures;
    setNeedsDisplay(MaximumsLayer);
    setNeedsDisplay(GraphLayer);
}

void KTGraphView::setLatencyColors(const std::shared_ptr<LatencyColors> &colors)
{
    latencyColors_ = colors;
    setNeedsDisplay(GraphLayer);
}

void KTGraphView::setAssociatedGraphHorizScaleView(KTGraphHorizScaleView *strip) { strip_ = strip; }
KTGraphHorizScaleView *KTGraphView::associatedGraphHorizScaleView() const { return strip_; }
OverlayScrollView *KTGraphView::scrollView() const { return scrollView_; }

void KTGraphView::setScrollSynchronizer(KTGraphScrollSynchronizer *synchronizer) { synchronizer_ = synchronizer; }

void KTGraphView::setClock(std::function<double()> clock)
{
    if (clock)
        clock_ = std::move(clock);
}

void KTGraphView::setWallClock(std::function<QDateTime()> clock)
{
    if (clock)
        wallClock_ = std::move(clock);
}

KTGraphToolbarView *KTGraphView::toolbar() const
{
    return scrollView_ ? qobject_cast<KTGraphToolbarView *>(scrollView_->overlayView()) : nullptr;
}

// ---- Settings ----

void KTGraphView::loadConfiguration()
{
    const ConfigurationTargetRef configuration = configuration_.lock();
    if (!configuration)
        return;
    if (configuration->contains(Keys::GraphZoom)) {
        zoomLevel_ = configuration->integerValue(Keys::GraphZoom);
        emit zoomLevelChanged(zoomLevel_);
    }
    if (configuration->boolValue(Keys::GraphShowAbsoluteTimes))
        showAbsoluteTimes_ = true;
}

void KTGraphView::settingsChanged()
{
    if (saveAllTargets_)
        saveAllTargets_();
}

// Takes the level and tells listeners in any case; saving and resizing wait until awakeFromNib has
// run and a configuration is there. resizeGraph then redraws the layers, because the pixels per
// second changed. The level is not checked here: zoomFactor falls back to the default for one
// outside the table.
void KTGraphView::setZoomLevel(qint64 level)
{
    zoomLevel_ = level;
    emit zoomLevelChanged(level);
    const ConfigurationTargetRef configuration = configuration_.lock();
    if (!layerTreeBuilt_ || !configuration)
        return;
    configuration->setValue(Keys::GraphZoom, level);
    settingsChanged();
    resizeGraph();
}

void KTGraphView::increaseZoomLevel()
{
    if (zoomLevel_ < 5)
        setZoomLevel(zoomLevel_ + 1);
}

void KTGraphView::decreaseZoomLevel()
{
    if (zoomLevel_ > 0)
        setZoomLevel(zoomLevel_ - 1);
}

float KTGraphView::zoomFactor() const
{
    if (zoomLevel_ < 0 || zoomLevel_ > 5)
        return ZoomTable[DefaultZoomLevel];
    return ZoomTable[zoomLevel_];
}

// Turns over the stored setting, not the member, since planPlot and the toolbar's image read the
// stored one too.
void KTGraphView::toggleLockYScaleToView()
{
    const ConfigurationTargetRef configuration = configuration_.lock();
    const bool stored = configuration && configuration->boolValue(Keys::GraphLockYScaleToView);
    setLockYScaleToView(!stored);
}

void KTGraphView::setLockYScaleToView(bool lock)
{
    lockYScaleToView_ = lock;
    if (const ConfigurationTargetRef configuration = configuration_.lock()) {
        configuration->setValue(Keys::GraphLockYScaleToView, lock);
        settingsChanged();
    }
    setNeedsDisplay(GraphLayer);
}

void KTGraphView::toggleShowAbsoluteTimes()
{
    const ConfigurationTargetRef configuration = configuration_.lock();
    const bool stored = configuration && configuration->boolValue(Keys::GraphShowAbsoluteTimes);
    setShowAbsoluteTimes(!stored);
}

void KTGraphView::setShowAbsoluteTimes(bool show)
{
    showAbsoluteTimes_ = show;
    if (const ConfigurationTargetRef configuration = configuration_.lock()) {
        configuration->setValue(Keys::GraphShowAbsoluteTimes, show);
        settingsChanged();
    }
    setNeedsDisplay(LabelsLayer);
}

// ---- Width ----

void KTGraphView::resizeGraph(const std::function<void()> &completion)
{
    // Makes the widget as wide as the whole time span of the first series and shows the newest
    // end. A span of 10 minutes at zoom 2.0 gives 10 × 60 × 2 = 1200 pixels. The flag keeps
    // boundsDidChange from reacting to the scroll made here, and the drift stops because its
    // offset belongs to the plot of the old size.
    graphIsZooming_ = true;
    stopDrift();
    const std::shared_ptr<GraphDataArray> series = first_.lock();
    float w = numberOfPixelsForDataArray(series.get());
    const double visibleWidth = scrollView_ ? scrollView_->contentWidth() : width();
    const double visibleHeight = scrollView_ ? scrollView_->viewport()->height() : height();
    // At least the visible width; NaN fails every comparison and so needs its own test.
    if (w < visibleWidth || std::isnan(w))
        w = float(visibleWidth);
    w = std::min(w, float(std::numeric_limits<int>::max() / 4));
    resize(int(std::ceil(w)), int(visibleHeight));
    if (scrollView_) {
        scrollView_->documentSizeChanged();
        if (w - visibleWidth > 0)
            scrollView_->scrollToX(w - visibleWidth);
    }
    graphIsZooming_ = false;
    for (Layer layer : {GraphLayer, BackgroundLayer, AxisLayer, LabelsLayer, MaximumsLayer})
        setNeedsDisplay(layer);
    setBackToHomeButtonState();
    if (completion)
        completion();
}

// ---- Geometry ----

QRectF KTGraphView::viewRect() const
{
    if (!scrollView_)
        return QRectF();
    return QRectF(0, 0, scrollView_->viewport()->width(), scrollView_->viewport()->height());
}

// The plot area in model coordinates. It starts 10 above the bottom edge, leaving a band for the
// time labels, and keeps the full viewport height, so its upper end lies 10 beyond the visible
// part: a viewport 100 high gives y from 10 to 110. Its right edge is the widget's and stands for
// now.
QRectF KTGraphView::graphRect() const
{
    const QRectF clip = viewRect();
    return QRectF(0, clip.y() + 10, width(), clip.height());
}

QRectF KTGraphView::getDrawRect() const
{
    if (drawEntireFrame_)
        return QRectF(0, 0, width(), height());
    if (!scrollView_)
        return QRectF();
    const QRectF visible = scrollView_->documentVisibleRect();
    return QRectF(visible.x(), 0, visible.width(), height());
}

// Maps a value to model y with 23 percent of headroom above yMax_. With yMax_ 1000 and a plot from
// y 10, 100 high, the value 1000 lies at 10 + 100 × 1000 / 1230, about 91, and 615 at 60. Zero is
// special: it goes to 0, the widget's bottom edge, below the base line at 10. The strip's labels
// invert the same formula, so a change here has to be made there too.
float KTGraphView::valueToYpos(double value) const
{
    if (value == 0)
        return 0;
    const QRectF g = graphRect();
    const float top = float(yMax_);
    const double scale = double(top) + 0.23 * double(top);
    if (!(scale > 0))
        return float(value > 0 ? g.y() + g.height() : g.y() - 10); // no scale: pinned outside the plot
    return float(g.y() + g.height() * value / scale);
}

// Places a sample by its age, counted back from the rect's right edge. With the edge at 1200 and
// zoom 2.0, a sample 30 seconds older than time lies at 1140. An invalid sample counts as age 0
// and lands on the edge.
float KTGraphView::dataPointToX(quint64 index, const GraphDataArray *series, const QRectF &rect, double time) const
{
    const Sample sample = readSample(series, index);
    const double age = sample.valid ? (time - sample.timestamp) / 1e9 : 0.0;
    return float((rect.x() + rect.width()) - zoomFactor() * age);
}

// Tells how many samples fit into a distance, assuming one per refresh interval: 120 pixels at
// zoom 2.0 and 1 second are 60 samples. It is an estimate that calculateScanRange corrects against
// real timestamps. Zero, negative and NaN arguments give 0, and the cap keeps the result
// convertible to qint64.
quint64 KTGraphView::xToDataPoint(float distance, float refreshInterval) const
{
    if (!(distance > 0) || !(refreshInterval > 0))
        return 0;
    const double count = double(distance) / zoomFactor() / refreshInterval;
    if (count >= 4.0e18)
        return quint64(4.0e18);
    return quint64(count);
}

float KTGraphView::numberOfSecondsForGraphWidth(float width) const { return width / zoomFactor(); }

float KTGraphView::numberOfPixelsForDataArray(const GraphDataArray *series) const
{
    if (!series)
        return 0;
    return float(series->maxTimespan() * 60 * zoomFactor());
}

// Thins out the samples when they lie close together: at zoom 0.5 the plot takes one index in 4,
// at 1.0 one in 3, from 2.0 on each one.
quint64 KTGraphView::getDrawStep(float z)
{
    if (z >= 0.5f && z < 1.0f)
        return 4;
    if (z >= 1.0f && z < 1.5f)
        return 3;
    if (z >= 1.5f && z < 2.0f)
        return 2;
    return 1;
}

QPointF KTGraphView::homePoint() const
{
    const QRectF g = graphRect();
    return QPointF(g.x() + g.width() + 10, g.y());
}

QPointF KTGraphView::minusHomePoint(const QPointF &point) { return point - QPointF(1, 1); }

bool KTGraphView::areGraphDataArraysEmpty() const
{
    const std::shared_ptr<GraphDataArray> a = first_.lock();
    if (graphType_ == 1)
        return !a || a->isEmpty();
    const std::shared_ptr<GraphDataArray> b = second_.lock();
    return !a || !b || a->isEmpty() || b->isEmpty();
}

float KTGraphView::horizScrollerHeight() const
{
    return scrollView_ ? float(scrollView_->horizontalScrollerHeight()) : 0.0f;
}

// ---- Y scale ----

void KTGraphView::updateGraphYScale()
{
    const ConfigurationTargetRef configuration = configuration_.lock();
    const std::shared_ptr<GraphDataArray> a = first_.lock();
    const std::shared_ptr<GraphDataArray> b = second_.lock();
    const QRectF g = graphRect();
    // The largest value among the series. The pair (0, 0) in yMaxRange_ means that no index range
    // is set, and the maximum is taken over as many seconds as the graph is wide; otherwise first
    // is the newest index and second the length that planPlot stored. Missing series are passed
    // over, and the result is never below 0.
    auto automatic = [&](std::initializer_list<GraphDataArray *> series) {
        qint64 result = 0;
        for (GraphDataArray *s : series) {
            if (!s)
                continue;
            const qint64 m = (yMaxRange_.first == 0 && yMaxRange_.second == 0)
                                 ? s->maxForTimeRange(double(g.width()) / zoomFactor())
                                 : s->maxForRange(qint64(yMaxRange_.first), qint64(yMaxRange_.second));
            result = std::max(result, m);
        }
        return result;
    };
    // The scale setting picks the rule: 0 follows the data, 1 takes the maximum from the figures
    // plus 5 percent (1000 gives 1050), and any other number is divided by 8, so 8000 gives 1000.
    // The other graph type has no case for 1.
    if (graphType_ == 0) {
        const double s = Configuration::getDropdownObjectDoubleValue(Keys::GraphScale, configuration);
        if (s == 0) {
            yMax_ = automatic({a.get(), b.get()});
        } else if (s == 1) {
            const std::shared_ptr<GraphTargetFigures> figures = figures_.lock();
            const double maxBandwidth = figures ? figures->maxBandwidth() : 0;
            yMax_ = truncatedToInteger(maxBandwidth + 0.05 * maxBandwidth);
        } else {
            yMax_ = truncatedToInteger(s / 8);
        }
    } else {
        const double s = Configuration::getDropdownObjectDoubleValue(Keys::ConnectionQualityLatencyScale, configuration);
        yMax_ = s != 0 ? truncatedToInteger(s / 8) : automatic({a.get()});
    }
}

// ---- Scan range ----

std::pair<qint64, qint64> KTGraphView::calculateScanRange(const QRectF &r, const QRectF &g, const GraphDataArray *series,
                                                          double time) const
{
    // Finds the samples that cover r as {newest index, length}. A first guess divides pixel
    // distances by the refresh interval: 600 samples one second apart at zoom 2.0, with g ending
    // at 1200 and r from 600 to 1000, leave a gap of 200 pixels, so newest is 600 - 100 = 500 and
    // oldest 600 - 300 = 300. The guess is then widened by real timestamps.
    const float t = float(Configuration::getInteger(Keys::RefreshInterval)) / 1000.0f;
    const qint64 n = sampleCount(series);
    const float gap = float((g.x() + g.width()) - (r.x() + r.width()));
    qint64 newest = n - qint64(xToDataPoint(gap, t));
    qint64 oldest = n - qint64(xToDataPoint(gap + float(r.width()), t));
    // Fewer samples than the gap alone would hold: the guess restarts at the old end of the
    // series, and the widening moves it towards where the samples are.
    if (newest < 0 && oldest < 0) {
        oldest = 0;
        newest = qint64(xToDataPoint(float(r.width()), t));
    }
    oldest = std::max<qint64>(oldest, 0);
    newest = std::max<qint64>(newest, 0);
    newest = std::min(newest, n);
    // Widen by a fifth of the visible width per pass; at least one sample,
    // so that a narrow view with a long poll interval still ends.
    const double widen = (t > 0 && zoomFactor() > 0) ? 0.2 * r.width() / zoomFactor() / t : 1.0;
    const qint64 step = std::max<qint64>(1, truncatedToInteger(widen));
    // Both loops end, because an index at or beyond either end of the series counts as outside. In
    // the example above the step is 0.2 × 400 / 2.0 = 40 samples.
    while (!isDataPointOutsideRect(newest, series, g, r, time, 1))
        newest += step;
    while (!isDataPointOutsideRect(oldest, series, g, r, time, 0))
        oldest -= step;
    oldest = std::max<qint64>(oldest, 0);
    newest = std::min(newest, n);
    return {newest, newest - oldest};
}

// Tells calculateScanRange when to stop widening. A sample inside r does not stop it, nor does one
// still on the wrong side: for side 0, the old end, a sample right of r, and for side 1, the new
// end, one left of r. Both ends have to pass r completely.
bool KTGraphView::isDataPointOutsideRect(qint64 index, const GraphDataArray *series, const QRectF &g, const QRectF &r,
                                         double time, int side) const
{
    if (index <= 0 || index >= sampleCount(series))
        return true;
    const float x = dataPointToX(quint64(index), series, g, time);
    const bool inside = x >= r.x() && x < r.x() + r.width() && 0 >= r.y() && 0 < r.y() + r.height();
    if (inside)
        return false;
    if (side == 0 && x > r.x() + r.width())
        return false;
    if (side == 1 && x < r.x())
        return false;
    return true;
}

// ---- Layers ----

void KTGraphView::setNeedsDisplay(Layer layer)
{
    dirty_[layer] = true;
    scheduleDisplay();
}

void KTGraphView::setNeedsDisplayAllLayers()
{
    for (int i = 0; i < LayerCount; ++i)
        dirty_[i] = true;
    scheduleDisplay();
}

void KTGraphView::scheduleDisplay(bool repaint)
{
    if (repaint)
        update();
    // One queued pass serves any number of marks. It clears this flag when it starts, so marks
    // made while it draws queue another pass.
    if (displayScheduled_)
        return;
    displayScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { displayIfNeeded(); }, Qt::QueuedConnection);
}

void KTGraphView::redrawAbsoluteTimeScaleLabels()
{
    if (showAbsoluteTimes_)
        setNeedsDisplay(LabelsLayer);
}

// The part of the widget a layer pixmap covers: the visible part and a quarter of its width on
// either side, so short scrolls need no new drawing. A visible part from 600 to 1000 gives 500 to
// 1100. The window is cut to the widget, and its width to MaxCachePixels.
QRectF KTGraphView::cacheWindow() const
{
    const QRectF bounds(0, 0, width(), height());
    const QRectF r = getDrawRect();
    QRectF window = r.isEmpty() ? bounds : QRectF(r.x() - 0.25 * r.width(), 0, 1.5 * r.width(), height());
    window = window.intersected(bounds);
    if (window.width() > MaxCachePixels)
        window.setWidth(MaxCachePixels);
    return window;
}

// Empties a layer's pixmap and opens the painter on it; the caller ends it. The pixmap is reused
// while its size fits. cache.window is set first, because the pixel size and the translation come
// from it, and it records what the pixels show for paintEvent's later check.
void KTGraphView::beginLayer(LayerCache &cache, QPainter &painter)
{
    cache.window = cacheWindow();
    const double dpr = devicePixelRatioF();
    const QSize pixels = layerPixels(cache.window, dpr);
    if (cache.pixmap.size() != pixels)
        cache.pixmap = QPixmap(pixels);
    cache.pixmap.setDevicePixelRatio(dpr);
    cache.pixmap.fill(Qt::transparent);
    cache.valid = true;
    painter.begin(&cache.pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Model coordinates: x as in the view, y upward from the bottom edge.
    painter.translate(-cache.window.x(), height());
    painter.scale(1, -1);
}

// Merges the axis, time-label and limit pixmaps into one, so that a frame of the drift draws a
// single pixmap for them. This works only while the three cover the same window; otherwise false
// makes paintEvent draw them one by one. staticGeneration_ grows whenever renderLayer redraws one
// of them, and a stack of the same generation and window is used again.
bool KTGraphView::stackStaticLayers()
{
    const LayerCache &axis = caches_[AxisLayer];
    for (Layer layer : {AxisLayer, LabelsLayer, MaximumsLayer})
        if (!caches_[layer].valid || caches_[layer].window != axis.window
            || caches_[layer].pixmap.size() != axis.pixmap.size())
            return false;
    if (staticStack_.valid && stackedGeneration_ == staticGeneration_ && staticStack_.window == axis.window)
        return true;
    if (staticStack_.pixmap.size() != axis.pixmap.size())
        staticStack_.pixmap = QPixmap(axis.pixmap.size());
    staticStack_.pixmap.setDevicePixelRatio(axis.pixmap.devicePixelRatio());
    // Filled with an opaque colour the pixmap holds no alpha channel: drawn
    // in a frame it is copied, not blended.
    staticStack_.pixmap.fill(opaque_ ? palette().brush(backgroundRole()).color() : QColor(Qt::transparent));
    {
        QPainter stack(&staticStack_.pixmap);
        for (Layer layer : {AxisLayer, LabelsLayer, MaximumsLayer})
            stack.drawPixmap(0, 0, caches_[layer].pixmap);
    }
    staticStack_.window = axis.window;
    staticStack_.valid = true;
    stackedGeneration_ = staticGeneration_;
    return true;
}

void KTGraphView::renderLayer(Layer layer)
{
    // Cleared before drawing, so that a mark set while the layer is drawn is not lost.
    dirty_[layer] = false;
    if (layer == BackgroundLayer)
        return; // draws nothing
    if (layer == DetailsOverlayLayer) {
        drawDetailsOverlayLayer();
        return;
    }
    if (layer == MaximumsLayer && maximumsUnchanged())
        return; // the same lines and labels over the same window: the pixmap (and the stack) stay
    if (layer == GraphLayer) {
        drawGraphLayer();
        measurePlotExtent();
        return;
    }
    if (layer == AxisLayer || layer == LabelsLayer || layer == MaximumsLayer)
        ++staticGeneration_;
    QPainter painter;
    beginLayer(caches_[layer], painter);
    switch (layer) {
    case AxisLayer:
        drawAxisLines(painter);
        break;
    case LabelsLayer:
        drawTimeScaleLabels(painter, getDrawRect());
        break;
    case MaximumsLayer:
        drawMinMaximums(&painter);
        break;
    default:
        break;
    }
    painter.end();
}

bool KTGraphView::maximumsUnchanged()
{
    // Each poll asks for the maximums again, and they rarely move: what
    // they would draw is worked out first and compared with what the
    // pixmap holds.
    const LayerCache &cache = caches_[MaximumsLayer];
    if (!cache.valid)
        return false;
    const QList<LimitLine> lines = limitLines_;
    const QList<TextItem> labels = limitLabels_;
    // A null painter only refills the two lists. When the answer is false, renderLayer draws with
    // a real painter and fills them again.
    drawMinMaximums(nullptr);
    if (lines != limitLines_ || labels != limitLabels_ || cache.window != cacheWindow())
        return false;
    const double dpr = devicePixelRatioF();
    return cache.pixmap.devicePixelRatio() == dpr && cache.pixmap.size() == layerPixels(cache.window, dpr);
}

QSize KTGraphView::layerPixels(const QRectF &window, double dpr)
{
    return QSize(std::max(1, int(std::ceil(window.width() * dpr))), std::max(1, int(std::ceil(window.height() * dpr))));
}

void KTGraphView::measurePlotExtent()
{
    // The bounds of what the plot layer holds: a drift frame moves only that.
    const LayerCache &plot = caches_[GraphLayer];
    plotExtent_ = QRectF();
    if (plotInkBounds_.isEmpty())
        return; // nothing was drawn
    const QImage image = plot.pixmap.toImage();
    const int width = image.width(), height = image.height();
    const double dpr = plot.pixmap.devicePixelRatio();
    // Only inside the bounds of the shapes drawn (with room for their edges'
    // antialiasing) can a pixel hold ink; the rest of the layer is not read.
    const QRectF inLayer = flip(plotInkBounds_).translated(-plot.window.topLeft());
    const QRect area = QRectF(inLayer.topLeft() * dpr, inLayer.size() * dpr).toAlignedRect().adjusted(-3, -3, 3, 3)
                       & QRect(0, 0, width, height);
    if (area.isEmpty())
        return;
    int left = area.left(), right = area.right(), top = area.top(), bottom = area.bottom();
    // In these formats the top 8 bits of a pixel are its alpha, so a shift by 24 tests for ink.
    // Any other format keeps the whole area as the extent, which is larger but still covers the
    // plot.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32) {
        // Every pixel of the area outside the ink's bounds is read once, the inside not at all.
        const uchar *bits = image.constBits();
        const qsizetype stride = image.bytesPerLine();
        const auto line = [&](int y) { return reinterpret_cast<const quint32 *>(bits + y * stride); };
        const auto inked = [&](int y) {
            const quint32 *row = line(y);
            for (int x = area.left(); x <= area.right(); ++x)
                if (row[x] >> 24)
                    return true;
            return false;
        };
        while (top <= area.bottom() && !inked(top))
            ++top;
        while (bottom > top && !inked(bottom))
            --bottom;
        // Starts crossed over, with left beyond right, and each row can only push the bounds
        // outwards; a row is read no further than the bound found so far.
        left = area.right() + 1;
        right = area.left() - 1;
        for (int y = top; y <= bottom; ++y) {
            const quint32 *row = line(y);
            for (int x = area.left(); x < left; ++x)
                if (row[x] >> 24) {
                    left = x;
                    break;
                }
            for (int x = area.right(); x > right; --x)
                if (row[x] >> 24) {
                    right = x;
                    break;
                }
        }
    }
    if (right < left || bottom < top)
        return;
    // Back from device pixels to view coordinates: with the window at 500 and a ratio of 2, ink
    // from column 40 to 839 gives x 520 and width 400.
    plotExtent_ = QRectF(plot.window.x() + left / dpr, plot.window.y() + top / dpr, (right - left + 1) / dpr,
                         (bottom - top + 1) / dpr);
}

// The rectangle to repaint when the plot moves between two offsets. With the extent from 100 to
// 400 and a move from -1 to -1.5, the union runs from 98.5 to 399; rounding outwards and one more
// pixel give 97 to 400, so no antialiased edge is left behind.
QRect KTGraphView::driftDamage(double fromOffset, double toOffset) const
{
    if (plotExtent_.isEmpty())
        return QRect();
    // Where the plot was painted and where it goes.
    const double left = std::min(fromOffset, toOffset);
    const double right = std::max(fromOffset, toOffset);
    return QRectF(plotExtent_.left() + left, plotExtent_.top(), plotExtent_.width() + (right - left),
                  plotExtent_.height())
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void KTGraphView::displayIfNeeded()
{
    displayScheduled_ = false;
    // The hover mark asks for its own repaint when it moves; a pass that
    // finds the rest already drawn (by a paint that came first) repaints nothing.
    bool drawn = false;
    // The order matters: the axis pass sets the line spacing and count that the time labels use,
    // and the plot pass sets yMax_ for the limit lines and marks the hover layer, which comes
    // last. A plot held back by graphIsResizing_ stays dirty for a later pass.
    for (Layer layer : {BackgroundLayer, AxisLayer, GraphLayer, LabelsLayer, MaximumsLayer, DetailsOverlayLayer})
        if (dirty_[layer] && (layer != GraphLayer || !graphIsResizing_)) {
            renderLayer(layer);
            drawn = drawn || (layer != BackgroundLayer && layer != DetailsOverlayLayer);
        }
    if (drawn)
        update();
}

// Layer painters have y upward, which would turn glyphs upside down; save and restore confine the
// change to this text.
void KTGraphView::drawText(QPainter &painter, const QString &text, const QPointF &origin, const QFont &font,
                           const QColor &color)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    painter.save();
    // Back to y-down for the glyphs; origin is the text's lower-left corner.
    painter.scale(1, -1);
    painter.translate(0, -height());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(origin.x(), flip(origin.y()) - size.height()), size), Qt::AlignLeft | Qt::AlignTop,
                     text);
    painter.restore();
}

QRectF KTGraphView::flip(const QRectF &rect) const
{
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

void KTGraphView::drawAxisLines(QPainter &painter)
{
    const QRectF g = graphRect();
    const QRectF window = caches_[AxisLayer].window;
    painter.setPen(QPen(gridColor_, 1.0));
    // From zoom 1.0 up the lines stay 30 seconds apart (60 pixels at 2.0); below it they stay 30
    // pixels apart and stand for more time, 120 seconds at 0.25.
    verticalInterval_ = int(30 * std::max(zoomFactor(), 1.0f));
    verticalLinesCount_ = int(g.width()) / verticalInterval_;
    for (int i = 1; i <= verticalLinesCount_; ++i) {
        const double x = g.x() + g.width() - double(i) * verticalInterval_;
        if (x < window.left() - 1 || x > window.right() + 1)
            continue;
        QPainterPath path;
        path.moveTo(x, g.y());
        path.lineTo(x, g.height() - 2);
        path.closeSubpath();
        painter.drawPath(path);
    }
    horizontalInterval_ = 30;
    // The top line leaves room above it for its value label in the strip.
    horizontalLinesCount_ = std::max(0, int(g.height() - 10 - KTGraphHorizScaleView::LabelReachAboveLine) / 30);
    for (int i = 0; i <= horizontalLinesCount_; ++i) {
        const double y = g.y() + 30.0 * i;
        painter.drawLine(QPointF(std::max(g.x(), window.left()), y), QPointF(std::min(g.right(), window.right()), y));
    }
}

// Writes an age as minutes and seconds: 90 gives 1m30s, 45 gives 45s, 120 gives 2m. A rest of 59
// counts as a full minute, so 119, which truncation can make of 120, also gives 2m. In absolute
// mode the age is subtracted from now and shown in the locale's short time format.
QString KTGraphView::formatTimeInterval(quint64 seconds, bool absolute, const QDateTime &now)
{
    if (absolute) {
        const QDateTime base = now.isValid() ? now : QDateTime::currentDateTime();
        return QLocale().toString(base.addSecs(-qint64(seconds)).time(), QLocale::ShortFormat);
    }
    quint64 minutes = seconds / 60;
    quint64 rest = seconds % 60;
    if (rest == 59) {
        rest = 0;
        minutes += 1;
    }
    if (rest == 0)
        return QStringLiteral("%1m").arg(minutes);
    if (minutes == 0)
        return QStringLiteral("%1s").arg(rest);
    return QStringLiteral("%1m%2s").arg(minutes).arg(rest);
}

void KTGraphView::drawTimeScaleLabels(QPainter &painter, const QRectF &)
{
    timeLabels_.clear();
    const QRectF g = graphRect();
    const QRectF window = caches_[LabelsLayer].window;
    const QFont font = systemFont(8);
    const QFontMetricsF metrics(font);
    const QColor color = ViewPalette::labelColor();
    const QDateTime now = wallClock_();
    if (verticalInterval_ <= 0)
        return;
    for (int i = 2; i <= verticalLinesCount_; i += 2) {
        const quint64 seconds = quint64(float(i) * (float(verticalInterval_) / zoomFactor()));
        const double lineX = g.x() + g.width() - double(i) * verticalInterval_;
        // The allowance of 100 pixels keeps a label whose line lies outside the window but whose
        // text reaches into it.
        if (lineX < window.left() - 100 || lineX > window.right() + 100)
            continue;
        const QString text = formatTimeInterval(seconds, showAbsoluteTimes_, now);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        const QPointF origin(lineX - size.width() / 2, g.y() - size.height());
        drawText(painter, text, origin, font, color);
        timeLabels_.append({text, QRectF(origin, size), color});
    }
}

QColor KTGraphView::targetColor(const QString &key, const QColor &fallback) const
{
    const ConfigurationTargetRef configuration = configuration_.lock();
    if (!configuration || !configuration->contains(key))
        return fallback;
    const std::optional<KTColor> color = KTColor::unarchive(configuration->value(key).toByteArray());
    return color ? ViewPalette::toQColor(*color) : fallback;
}

// Draws the configured limit lines and their labels, or with a null painter only works out the
// lists that maximumsUnchanged compares. The lists are emptied first, so an error or a missing
// configuration leaves none. Type 0 has an inbound limit labelled at the left and an outbound one
// at the right; the other type has the minimum latency.
void KTGraphView::drawMinMaximums(QPainter *painter)
{
    limitLines_.clear();
    limitLabels_.clear();
    const std::shared_ptr<GraphTargetFigures> figures = figures_.lock();
    const ConfigurationTargetRef configuration = configuration_.lock();
    if (!figures || !configuration || figures->hasError())
        return;
    // The value at the upper end of the plot area, as in valueToYpos: a limit above it has no
    // place on the scale and is left out.
    const double top = double(yMax_) + 0.23 * double(yMax_);
    if (graphType_ == 0) {
        const QColor down = targetColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()));
        const QColor up = targetColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor()));
        if (settingIsOne(configuration, Keys::InboundBandwidthShowOnGraph)) {
            const double v = figures->inboundMaxBandwidth();
            if (v <= top) {
                drawBandwidthLatencyLine(painter, v, withAlpha(down, 0.25));
                if (settingIsOne(configuration, Keys::InboundBandwidthShowLabel) && showBandwidthLatencyLabels_)
                    drawBandwidthLatencyLabel(painter, valueToYpos(v), QStringLiteral("\u2193"), v, QStringLiteral("max."),
                                              ViewPalette::legibleOn(down, ViewPalette::windowBackgroundColor()), 0);
            }
        }
        if (settingIsOne(configuration, Keys::OutboundBandwidthShowOnGraph)) {
            const double v = figures->outboundMaxBandwidth();
            if (v <= top) {
                drawBandwidthLatencyLine(painter, v, withAlpha(up, 0.25));
                if (settingIsOne(configuration, Keys::OutboundBandwidthShowLabel) && showBandwidthLatencyLabels_)
                    drawBandwidthLatencyLabel(painter, valueToYpos(v), QStringLiteral("\u2191"), v, QStringLiteral("max."),
                                              ViewPalette::legibleOn(up, ViewPalette::windowBackgroundColor()), 1);
            }
        }
        return;
    }
    if (settingIsOne(configuration, Keys::MinimumLatencyShowOnGraph)) {
        const double v = double(figures->minimumLatencyMicroseconds());
        if (v <= top) {
            const QColor color = withAlpha(ViewPalette::quaternaryLabelColor(), 0.5);
            drawBandwidthLatencyLine(painter, v, color);
            if (settingIsOne(configuration, Keys::MinimumLatencyShowLabel) && showBandwidthLatencyLabels_)
                drawBandwidthLatencyLabel(painter, valueToYpos(v), QStringLiteral("\u21E0\u21E2"), v,
                                          QStringLiteral("min."), color, 0);
        }
    }
}

void KTGraphView::drawBandwidthLatencyLine(QPainter *painter, double value, const QColor &color)
{
    const QRectF g = graphRect();
    const double y = valueToYpos(value);
    // Recorded even without a painter, and with y, so that a changed scale shows up in the
    // comparison as well as a changed value.
    limitLines_.append({value, y, color});
    if (!painter)
        return;
    QPen pen(color, 1.0);
    pen.setDashPattern({8.0, 12.0}); // in units of the pen width (1.0)
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(g.x(), y);
    path.lineTo(g.right(), y);
    painter->drawPath(path);
}

void KTGraphView::drawBandwidthLatencyLabel(QPainter *painter, double y, const QString &arrow, double value,
                                            const QString &suffix, const QColor &color, int alignment)
{
    const std::shared_ptr<GraphTargetFigures> figures = figures_.lock();
    const quint64 format = figures ? figures->numberFormat() : (graphType_ == 1 ? 1 : 8);
    const QString text = QStringLiteral("%1%2 %3").arg(
        arrow, GraphDataArray::numberAsFormattedString(truncatedToInteger(value), format), suffix);
    const QFont font = systemFont(8);
    // The same few labels come back at every poll: each is measured once.
    auto known = labelSizes_.constFind(text);
    if (known == labelSizes_.cend() || labelFont_ != font) {
        if (labelSizes_.size() >= 64 || labelFont_ != font)
            labelSizes_.clear();
        labelFont_ = font;
        const QFontMetricsF metrics(font);
        known = labelSizes_.insert(text, QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    }
    const QSizeF size = *known;
    const QRectF visible = scrollView_ ? scrollView_->documentVisibleRect() : QRectF(0, 0, width(), height());
    const double x = alignment == 0 ? visible.x() + 2 : visible.x() + visible.width() - size.width() - 2;
    // Just above its line, but never beyond the view's top edge, which would cut it.
    const QPointF origin(x, std::min(y + 2, height() - size.height()));
    limitLabels_.append({text, QRectF(origin, size), color});
    if (!painter)
        return;
    // A plate of the background under the label: legible over the plot it crosses.
    painter->fillRect(QRectF(origin.x() - 1, origin.y(), size.width() + 2, size.height()),
                      withAlpha(ViewPalette::windowBackgroundColor(), 0.8));
    drawText(*painter, text, origin, font, color);
}

// Needs the scale of the current pass: latency colours are chosen against yMax_, so planPlot calls
// this after updateGraphYScale. For the other type an error state replaces both colours by the one
// for disabled text, and the area's gradient is the first colour growing from half opacity at the
// bottom to full opacity at nine tenths of the height.
GraphColorSet KTGraphView::plotColors() const
{
    if (graphType_ == 1) {
        const std::shared_ptr<LatencyColors> colors = latencyColors_.lock();
        static const LatencyColors defaults;
        return (colors ? *colors : defaults).graphColors(yMax_, LatencyColors::UseStoredValue);
    }
    const std::shared_ptr<GraphTargetFigures> figures = figures_.lock();
    const bool inError = figures && figures->hasError();
    QColor down = targetColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()));
    QColor up = targetColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor()));
    if (inError)
        down = up = ViewPalette::disabledControlTextColor();
    GraphColorSet set;
    set.graphColor = ViewPalette::fromQColor(down);
    set.lineColor = ViewPalette::fromQColor(up);
    set.areaFillColor = set.graphColor;
    auto alphaOf = [&](double a) {
        KTColor c = set.graphColor;
        c.alpha = a;
        return c;
    };
    set.areaGradient = {{0.0, alphaOf(0.5)}, {0.5, alphaOf(0.8)}, {0.9, alphaOf(1.0)}};
    set.gradientScaleFactor = 1.0;
    return set;
}

// Redraws the plot: takes snapshots, lets planPlot work out the vertices, then either shifts the
// last plot and draws its ends anew or draws it all. Afterwards it keeps what the next pass needs
// for comparison and restarts the drift from the moment the plot shows.
void KTGraphView::drawGraphLayer()
{
    plotInkBounds_ = QRectF();
    lastPlotKept_ = false;
    const bool smooth = Configuration::getBool(Keys::GraphSmoothScrolling);
    if (smooth)
        driftStart_ = clock_(); // back at rest for this drawing
    LayerCache &cache = caches_[GraphLayer];
    if (areGraphDataArraysEmpty()) {
        stopDrift();
        keptPlotValid_ = false;
        QPainter painter;
        beginLayer(cache, painter);
        lastPlotDrawnSamples_ = 0;
        return;
    }
    // The pass reads copies: the poll goes on adding samples meanwhile.
    const std::shared_ptr<GraphDataArray> a = first_.lock();
    const std::shared_ptr<GraphDataArray> b = graphType_ == 0 ? second_.lock() : nullptr;
    const std::optional<GraphDataArray> shownA = GraphDataArray::snapshotOf(a);
    const std::optional<GraphDataArray> shownB = GraphDataArray::snapshotOf(b);
    PlotPlan plan = planPlot(shownA ? &*shownA : nullptr, shownB ? &*shownB : nullptr, getDrawRect());
    // drawKeepingLastPlot refuses before it touches the pixmap, so the full drawing can take over.
    if (!(keepsPlot_ && drawKeepingLastPlot(plan))) {
        QPainter painter;
        beginLayer(cache, painter);
        drawPlotStretch(painter, plan, 0, plan.vertices.size(), clipBounds_);
        lastPlotDrawnSamples_ = int(plan.vertices.size());
    }
    // Has to come before the vertices are moved into keptVertices_ below.
    setPlotInkBounds(plan);
    // A plot with hatched error regions is never kept: the hatching lies on
    // the layer's own pixel grid, not on the samples'.
    keptPlotValid_ = plan.errorRegions.isEmpty();
    keptPhase_ = plan.phase;
    keptLook_ = std::move(plan.look);
    keptVertices_ = std::move(plan.vertices);
    // The drift: move left at the speed samples age until the next plot.
    if (smooth && !graphIsZooming_)
        startDrift(plan.now);
    else
        stopDrift();
    // The hover mark follows the new plot; the plot's own repaint is asked
    // for by whoever marked it (this may run inside that paint).
    dirty_[DetailsOverlayLayer] = true;
    scheduleDisplay(false);
}

void KTGraphView::setKeepsPlotBetweenPolls(bool keep)
{
    keepsPlot_ = keep;
    keptPlotValid_ = false;
}

// Works out what a plot needs without painting: the scale, the colours, the vertices from newest
// to oldest, the error regions and the look used for comparison. It also sets clipBounds_,
// yMaxRange_ and yMax_, which other steps read afterwards.
KTGraphView::PlotPlan KTGraphView::planPlot(const GraphDataArray *a, const GraphDataArray *b, const QRectF &r)
{
    PlotPlan plan;
    const QRectF g = graphRect();
    const QRectF frame(0, 0, width(), height());
    const ConfigurationTargetRef configuration = configuration_.lock();
    const bool lock = configuration && configuration->boolValue(Keys::GraphLockYScaleToView);

    clipBounds_ = QRectF(r.x() - 0.25 * r.width(), g.y() - 1, 1.5 * r.width(), g.height() - 2);
    plan.window = cacheWindow();
    plan.dpr = devicePixelRatioF();
    plan.pixels = layerPixels(plan.window, plan.dpr);

    const float zoom = zoomFactor();
    const double right = g.right();
    // "Now" is put on the device pixel grid of time, so that two plots lie
    // a whole number of device pixels apart and the newer can reuse the
    // older's pixels; it is less than a device pixel's worth of time old.
    const double pixelsPerSecond = double(zoom) * plan.dpr;
    const double toRightEdge = (right - plan.window.x()) * plan.dpr;
    double now = clock_();
    if (pixelsPerSecond > 0 && std::isfinite(now)) {
        // With zoom 2.0 and a ratio of 2 a device pixel is 0.25 seconds. A window from 500 and a
        // right edge at 1200 give toRightEdge 1400; a clock at 1000.1 seconds gives floor(4000.4 -
        // 1400) = 2600, and now becomes 4000 / 4 = 1000.0. The window's position is part of the
        // phase, so a scroll shows up as a shift too.
        plan.phase = std::floor(pixelsPerSecond * now / 1e9 - toRightEdge);
        now = std::min(now, (plan.phase + toRightEdge) / pixelsPerSecond * 1e9);
    }
    plan.now = now;

    const auto [first, length] = calculateScanRange(r, g, a, now);
    const qint64 countA = sampleCount(a);
    const qint64 countB = sampleCount(b);
    // The range is drawn with room to spare: half its length further back and a quarter further
    // forward. In a series of 600, newest 500 with length 200 gives start 300, lower 200 and upper
    // 550. Index 0 is left out.
    const qint64 start = std::max<qint64>(first - length, 1);
    const qint64 lower = std::max<qint64>(truncatedToInteger(double(start) - 0.5 * double(length)), 1);
    const qint64 upper = std::min<qint64>(truncatedToInteger(double(first) + 0.25 * double(length)), std::max(countA, countB));
    const qint64 step = qint64(getDrawStep(zoomFactor()));

    // Has to be set before updateGraphYScale, which reads it: with the lock on, the automatic
    // scale follows the visible samples; (0, 0) makes it follow the whole width.
    yMaxRange_ = lock ? std::pair<quint64, quint64>(quint64(first), quint64(length)) : std::pair<quint64, quint64>(0, 0);
    updateGraphYScale();

    plan.colors = plotColors();
    plan.scaled = frame;
    plan.scaled.setHeight(frame.height() * plan.colors.gradientScaleFactor);
    const QRectF &scaled = plan.scaled;
    plan.hasLine = b != nullptr;

    double xA = right, yA = 0, xB = right, yB = 0;
    bool open = false;
    QPainterPath error;
    const auto closeErrorRegion = [&](const QPointF &inP) {
        error.lineTo(inP.x(), scaled.y() + scaled.height());
        error.lineTo(inP.x(), scaled.y());
        error.closeSubpath();
        plan.errorRegions.append(error);
    };
    const auto pixel = [&](double x) { return (x - plan.window.x()) * plan.dpr; };
    // Starting at a multiple of the step makes each pass pick the same samples while the series
    // grows at its end: 550 with step 3 starts at 549. Otherwise a thinned plot would change shape
    // from poll to poll and share no vertices with the last one.
    qint64 i = upper - (upper % step);
    if (i >= std::max<qint64>(lower, 0))
        plan.vertices.reserve(size_t((i - std::max<qint64>(lower, 0)) / step + 1));
    for (; i >= std::max<qint64>(lower, 0); i -= step) {
        PlotVertex vertex;
        yA = 0;
        yB = 0;
        const Sample sa = readSample(a, quint64(i));
        // Subtracted as double, then narrowed: a nanosecond clock value has more digits than a
        // float can hold, an age in seconds fits.
        const float ageA = float((now - sa.timestamp) / 1e9);
        xA = right - zoom * ageA;
        vertex.timeA = sa.timestamp;
        vertex.valueA = sa.value;
        if (b) {
            const double tb = b->timestampAtIndex(quint64(i)).toDouble();
            xB = right - zoom * float((now - tb) / 1e9);
            vertex.timeB = tb;
        } else {
            xB = xA;
        }
        const double vA = sa.value;
        // The value -1 marks an error. Going back in time, the first one opens a hatched region at
        // its x, and the next sample that is not -1 closes it at its own x. For the values 5, -1,
        // -1, 7, newest first, the region runs from the second sample to the fourth.
        if (vA == -1 && !open) {
            yA = yB = g.y() - 10;
            open = true;
            error = QPainterPath();
            error.moveTo(xA, g.y());
            error.lineTo(xA, g.bottom());
        } else if (vA == -1) {
            // inside an open region: stays at the bottom
        } else if (!open) {
            yA = valueToYpos(vA);
        } else {
            closeErrorRegion(QPointF(xA, yA));
            open = false;
        }
        if (b) {
            const Sample sb = readSample(b, quint64(i));
            if (sb.value != -1)
                yB = valueToYpos(sb.value);
            vertex.valueB = sb.value;
        }
        vertex.xA = xA;
        vertex.yA = yA;
        vertex.xB = xB;
        vertex.yB = yB;
        vertex.leftPixel = pixel(std::min(xA, xB));
        vertex.rightPixel = pixel(std::max(xA, xB));
        plan.vertices.push_back(vertex);
    }
    // The oldest vertex drawn still lies in an error: the region ends there.
    if (open)
        closeErrorRegion(QPointF(xA, yA));

    const auto colour = [&plan](const QColor &c) {
        for (float component : {c.redF(), c.greenF(), c.blueF(), c.alphaF()})
            plan.look.push_back(component);
    };
    // What shapes the pixels apart from the samples and the phase. drawKeepingLastPlot reuses old
    // pixels only if this list is equal, so a new input to the drawing has to be added here, or
    // stale columns stay in the plot. The clip is stored relative to the window, because a mere
    // scroll is covered by the phase.
    plan.look = {double(yMax_), g.y(), g.height(), frame.height(), scaled.y(), scaled.height(), double(zoom), plan.dpr,
                 double(plan.pixels.width()), double(plan.pixels.height()), clipBounds_.x() - plan.window.x(),
                 clipBounds_.y(), clipBounds_.width(), clipBounds_.height(), double(graphType_), double(plan.hasLine),
                 plan.colors.gradientScaleFactor};
    for (const auto &[position, c] : plan.colors.areaGradient) {
        plan.look.push_back(position);
        colour(ViewPalette::toQColor(c));
    }
    colour(ViewPalette::toQColor(plan.colors.areaFillColor));
    colour(ViewPalette::toQColor(plan.colors.lineColor));
    colour(ViewPalette::tertiaryLabelColor());
    return plan;
}

// Draws the vertices from first up to, but not including, last, clipped to the given rectangle.
// The hatching goes down first, then the filled area, then the line on top.
void KTGraphView::drawPlotStretch(QPainter &painter, const PlotPlan &plan, size_t first, size_t last,
                                  const QRectF &clip)
{
    const QRectF g = graphRect();
    const QRectF &scaled = plan.scaled;
    const std::vector<PlotVertex> &v = plan.vertices;
    const size_t count = v.size();
    painter.save();
    painter.setClipRect(clip);
    for (const QPainterPath &region : plan.errorRegions)
        painter.fillPath(region, hatchBrush(Configuration::isDarkMode()));

    // The area runs from the bottom right corner along the samples, newest
    // first, down past the bottom and back along it. A stretch that does
    // not reach an end of the series closes straight down at its edge
    // vertex instead; that edge lies outside the stretch's clip.
    QPainterPath area, line;
    if (first == 0)
        area.moveTo(g.right(), 0);
    else
        area.moveTo(v[first].xA, scaled.y() - 10);
    for (size_t k = first; k < last; ++k) {
        area.lineTo(v[k].xA, v[k].yA);
        if (plan.hasLine) {
            if (k == first)
                line.moveTo(v[k].xB, v[k].yB);
            else
                line.lineTo(v[k].xB, v[k].yB);
        }
    }
    const QPointF oldest = last > first ? QPointF(v[last - 1].xA, v[last - 1].yA) : QPointF(g.right(), 0);
    area.lineTo(oldest.x(), scaled.y() - 10);
    if (first == 0 || last >= count)
        area.lineTo(scaled.right(), scaled.y() - 10);
    area.closeSubpath();

    // The area is the clip for the gradient, and its outline is stroked under the same clip, so
    // just the inner half of that pen shows. For the line the plain rectangle is set again, since
    // the line may rise above the area.
    painter.setClipPath(area, Qt::IntersectClip);
    QLinearGradient gradient(scaled.x(), scaled.y(), scaled.x(), scaled.y() + scaled.height());
    for (const auto &[position, color] : plan.colors.areaGradient)
        gradient.setColorAt(std::clamp(position, 0.0, 1.0), ViewPalette::toQColor(color));
    painter.fillRect(scaled, gradient);
    const double scaledTop = scaled.y() + scaled.height();
    if (scaledTop < g.y() + g.height())
        painter.fillRect(QRectF(g.x(), scaledTop - 1, g.width(), g.y() + g.height() - (scaledTop - 1)),
                         ViewPalette::toQColor(plan.colors.areaFillColor));
    painter.strokePath(area, QPen(ViewPalette::tertiaryLabelColor(), 0.5));
    painter.setClipRect(clip);
    painter.strokePath(line, QPen(ViewPalette::toQColor(plan.colors.lineColor), 1.5));
    painter.restore();
}

void KTGraphView::setPlotInkBounds(const PlotPlan &plan)
{
    // Everything a plot draws lies inside its area (the clip of its fill
    // and outline), along its line, or in its error regions; these are the
    // bounds of those shapes, as the shapes of a whole plot would give them.
    const QRectF g = graphRect();
    const QRectF &scaled = plan.scaled;
    double left = g.right(), right = g.right(), bottom = 0, top = 0;
    const auto extend = [&](double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    };
    double lineLeft = 0, lineRight = 0, lineBottom = 0, lineTop = 0;
    bool anyLine = false;
    for (const PlotVertex &v : plan.vertices) {
        extend(v.xA, v.yA);
        if (!plan.hasLine)
            continue;
        if (!anyLine) {
            lineLeft = lineRight = v.xB;
            lineBottom = lineTop = v.yB;
            anyLine = true;
        }
        lineLeft = std::min(lineLeft, v.xB);
        lineRight = std::max(lineRight, v.xB);
        lineBottom = std::min(lineBottom, v.yB);
        lineTop = std::max(lineTop, v.yB);
    }
    const double oldestX = plan.vertices.empty() ? g.right() : plan.vertices.back().xA;
    extend(oldestX, scaled.y() - 10);
    extend(scaled.right(), scaled.y() - 10);
    // measurePlotExtent looks for ink inside these bounds and a few pixels around them, so a shape
    // missing here could be cut from the screen. The clip limits them, and the line is widened by
    // its pen width of 1.5 on each side.
    QRectF bounds = QRectF(QPointF(left, bottom), QPointF(right, top)).intersected(clipBounds_);
    if (anyLine)
        bounds = bounds.united(QRectF(QPointF(lineLeft, lineBottom), QPointF(lineRight, lineTop))
                                   .adjusted(-1.5, -1.5, 1.5, 1.5)
                                   .intersected(clipBounds_));
    for (const QPainterPath &region : plan.errorRegions)
        bounds = bounds.united(region.boundingRect().intersected(clipBounds_));
    plotInkBounds_ = bounds;
}

// Reuses the last plot: moves its pixels left by the time passed, in whole device pixels, and
// draws just the ends anew. Each check that can fail comes before the first change to the pixmap,
// so false leaves the layer as it was.
bool KTGraphView::drawKeepingLastPlot(const PlotPlan &plan)
{
    LayerCache &cache = caches_[GraphLayer];
    const std::vector<PlotVertex> &now = plan.vertices;
    const std::vector<PlotVertex> &then = keptVertices_;
    if (!keptPlotValid_ || !cache.valid || !plan.errorRegions.isEmpty() || keptLook_ != plan.look || now.empty()
        || then.empty() || cache.pixmap.size() != plan.pixels || cache.pixmap.devicePixelRatio() != plan.dpr)
        return false;
    const int columns = plan.pixels.width();
    const double shift = plan.phase - keptPhase_; // device pixels the samples moved left
    if (!(std::abs(shift) < columns))
        return false;

    // The stretch of samples both plots drew alike: from the first sample
    // of the new plot the old one holds, for as long as they agree.
    size_t i = 0;
    // Vertices run from newest to oldest. With times 11, 10, 9, 8 now and 10, 9, 8, 7 then, i
    // stops at 1 and j at 0, both at time 10; the walk over the shared samples further down ends
    // at time 8 with i 3 and j 2.
    while (i < now.size() && now[i].timeA > then.front().timeA)
        ++i;
    if (i == now.size())
        return false;
    size_t j = 0;
    while (j < then.size() && then[j].timeA > now[i].timeA)
        ++j;
    if (j == then.size() || !then[j].sameSample(now[i]))
        return false;
    // The newest sample may be drawn twice (the scan range reaches past
    // the end): the walk starts from the last of a repeated vertex.
    while (i + 1 < now.size() && now[i + 1].sameSample(now[i]))
        ++i;
    while (j + 1 < then.size() && then[j + 1].sameSample(then[j]))
        ++j;
    const size_t newestShared = i, newestSharedThen = j;
    while (i + 1 < now.size() && j + 1 < then.size() && now[i + 1].sameSample(then[j + 1])) {
        ++i;
        ++j;
    }
    const size_t oldestShared = i, oldestSharedThen = j;
    // The shared samples must have moved by the shift exactly (to rounding).
    const auto moved = [shift](const PlotVertex &a, const PlotVertex &b) {
        return std::abs(a.leftPixel - (b.leftPixel - shift)) < 1e-3 && std::abs(a.rightPixel - (b.rightPixel - shift)) < 1e-3;
    };
    // Position is linear in time, so when both ends have moved by the shift, the samples between
    // them have too.
    if (!moved(now[newestShared], then[newestSharedThen]) || !moved(now[oldestShared], then[oldestSharedThen]))
        return false;

    // Kept: the columns between the shared stretch's ends, away from them
    // by more than a pen's reach and its antialiasing, that the old layer
    // covered (with a column to spare at its edges).
    const int margin = int(std::ceil(3 * plan.dpr)) + 2;
    const int s = int(shift);
    // With 1200 columns and s = 4 the moved pixels cover columns 0 to 1195, so keepRight is at
    // most 1195; for a negative s the same kind of limit holds at the left edge. Both ends also
    // stay a margin (8 columns at a ratio of 2) away from the segments that may have changed.
    int keepLeft = std::max(int(std::ceil(now[oldestShared].rightPixel)) + margin, std::max(0, -s) + 1);
    int keepRight = std::min(int(std::floor(now[newestShared].leftPixel)) - margin, std::min(columns, columns - s) - 1);
    if (keepRight - keepLeft < columns / 4)
        return false; // too little to keep: drawn whole

    QPixmap &pixmap = cache.pixmap;
    if (s != 0) {
        pixmap.setDevicePixelRatio(1); // the scroll counts device pixels
        pixmap.scroll(-s, 0, pixmap.rect());
        pixmap.setDevicePixelRatio(plan.dpr);
    }
    cache.window = plan.window;
    QPainter painter(&pixmap);
    const std::pair<int, int> stretches[] = {{0, keepLeft}, {keepRight, columns}};
    // Source mode writes the transparent pixels over the old ones; the normal mode would leave the
    // old ink in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto &[from, to] : stretches)
        if (to > from)
            painter.fillRect(QRectF(from / plan.dpr, 0, (to - from) / plan.dpr, pixmap.height() / plan.dpr),
                             Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-plan.window.x(), height());
    painter.scale(1, -1);
    lastPlotDrawnSamples_ = 0;
    for (const auto &[from, to] : stretches) {
        if (to <= from)
            continue;
        // The samples whose segments can reach the stretch: one beyond each
        // side of those within a margin of it.
        size_t first = 0;
        while (first + 1 < now.size() && now[first + 1].leftPixel > to + margin)
            ++first;
        size_t last = first;
        while (last < now.size() && now[last].rightPixel >= from - margin)
            ++last;
        last = std::min(last + 1, now.size());
        const QRectF columnsInModel(plan.window.x() + from / plan.dpr, clipBounds_.y(), (to - from) / plan.dpr,
                                    clipBounds_.height());
        drawPlotStretch(painter, plan, first, last, columnsInModel.intersected(clipBounds_));
        lastPlotDrawnSamples_ += int(last - first);
    }
    lastPlotKept_ = true;
    return true;
}

// ---- Painting ----

void KTGraphView::paintEvent(QPaintEvent *event)
{
    // Layers whose pixmap no longer covers the visible part are drawn again
    // (except the plot, which waits for its own redraw like any other change).
    const QRectF visible = getDrawRect().intersected(QRectF(0, 0, width(), height()));
    for (Layer layer : {AxisLayer, LabelsLayer, MaximumsLayer})
        if (dirty_[layer] || !caches_[layer].valid || !caches_[layer].window.contains(visible))
            renderLayer(layer);
    // The pending plot is drawn here as well, so that a paint arriving before the queued pass
    // shows current data; that pass then finds the plot already done.
    if (dirty_[GraphLayer] && !graphIsResizing_)
        renderLayer(GraphLayer);

    QPainter painter(this);
    const bool stacked = stackStaticLayers();
    if (opaque_) {
        // The background where the stack (which holds it) does not lie.
        QRegion bare(event->rect());
        if (stacked) {
            const QRectF w = staticStack_.window;
            // Rounded inwards, so a pixel the stack covers in part gets the background first;
            // QRect's corners are inclusive, hence the - 1. A stack from 10.5 to 99.5 takes out 11
            // to 98.
            bare -= QRect(QPoint(int(std::ceil(w.left())), int(std::ceil(w.top()))),
                          QPoint(int(std::floor(w.right())) - 1, int(std::floor(w.bottom())) - 1));
        }
        const QBrush background = palette().brush(backgroundRole());
        for (const QRect &r : bare)
            painter.fillRect(r, background);
    }
    if (stacked)
        painter.drawPixmap(staticStack_.window.topLeft(), staticStack_.pixmap);
    else
        for (Layer layer : {AxisLayer, LabelsLayer, MaximumsLayer})
            if (caches_[layer].valid)
                painter.drawPixmap(caches_[layer].window.topLeft(), caches_[layer].pixmap);
    // A drift frame repaints only where the plot was and goes (see the
    // frame clock's subscription), so it draws the plot exactly there; any
    // other paint takes the plot where it is now.
    const bool wholeView = (QRegion(visibleRegion().boundingRect()) - event->region()).isEmpty();
    // In a partial paint for a drift frame the offset has to stay as the frame set it: a fresh one
    // could place the plot outside the region being painted.
    if (!drifting_ || wholeView)
        drawnDriftOffset_ = graphLayerOffset();
    const LayerCache &plot = caches_[GraphLayer];
    if (plot.valid && !plotExtent_.isEmpty()) {
        // Only the part of the layer that holds the plot is blended: the
        // rest of it is transparent.
        const QPointF within = plotExtent_.topLeft() - plot.window.topLeft();
        const double dpr = plot.pixmap.devicePixelRatio();
        painter.drawPixmap(QRectF(plot.window.topLeft() + within + QPointF(drawnDriftOffset_, 0), plotExtent_.size()),
                           plot.pixmap, QRectF(within * dpr, plotExtent_.size() * dpr));
    }
    if (!detailMarkRect_.isEmpty())
        painter.fillRect(flip(detailMarkRect_), detailMarkColor_);
}

void KTGraphView::setOpaque(bool opaque)
{
    if (opaque == opaque_)
        return;
    opaque_ = opaque;
    // With this attribute Qt no longer clears the widget, so paintEvent has to cover each pixel of
    // its region; that is what the bare region there is for.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    staticStack_.valid = false;
    update();
}

void KTGraphView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A new look: the grid, the labels and the background are drawn again in its colours.
        gridColor_ = withAlpha(ViewPalette::systemGrayColor(), 0.2);
        detailMarkColor_ = withAlpha(ViewPalette::textBackgroundColor(), 0.8);
        for (bool &dirty : dirty_)
            dirty = true;
        // The maximums are kept while their lines and labels stay the same,
        // but the plates under the labels take the window colour.
        caches_[MaximumsLayer].valid = false;
        staticStack_.valid = false;
        keptPlotValid_ = false;
        update();
    }
}

// ---- Scrolling ----

void KTGraphView::scrollToHome()
{
    if (!scrollView_)
        return;
    scrollView_->scrollToX(width() - scrollView_->contentWidth());
}

void KTGraphView::scrollTo(OverlayScrollView *other, float otherZoomFactor)
{
    if (!scrollView_ || !other || !(otherZoomFactor > 0))
        return;
    // Scales the position by the ratio of pixels per second: the other graph at 600 with zoom 2.0
    // puts this one at 1200 with zoom 4.0. The limit below is the position that shows the right
    // end.
    double x = other->documentVisibleRect().x() * (zoomFactor() / otherZoomFactor);
    x = std::min(x, double(width()) - scrollView_->contentWidth());
    scrollView_->scrollToX(x);
}

// Reacts to scrolling at most once in 100 ms: the running timer swallows further notices until it
// fires and redraws. The limit labels are hidden meanwhile, since they are placed at the edges of
// the visible part and would travel with the scroll. The other graphs follow at once and again
// after a second, which catches a scroll that went on after the first notice.
void KTGraphView::boundsDidChange()
{
    if (scrollRedrawTimer_ || graphIsZooming_)
        return;
    if (showBandwidthLatencyLabels_) {
        showBandwidthLatencyLabels_ = false;
        setNeedsDisplay(MaximumsLayer);
    }
    scrollRedrawTimer_ = new QTimer(this);
    scrollRedrawTimer_->setInterval(100);
    scrollRedrawTimer_->setTimerType(Qt::CoarseTimer);
    connect(scrollRedrawTimer_, &QTimer::timeout, this, &KTGraphView::redrawGraphLayerAfterScrollViewChange);
    scrollRedrawTimer_->start();
    if (synchronizer_) {
        QPointer<OverlayScrollView> moved = scrollView_;
        synchronizer_->synchronizeScrolling(moved);
        QPointer<KTGraphScrollSynchronizer> synchronizer = synchronizer_;
        QTimer::singleShot(1000, this, [synchronizer, moved] {
            if (synchronizer && moved)
                synchronizer->synchronizeScrolling(moved);
        });
    }
}

void KTGraphView::redrawGraphLayerAfterScrollViewChange()
{
    showBandwidthLatencyLabels_ = true;
    setNeedsDisplay(GraphLayer);
    setNeedsDisplay(LabelsLayer);
    setNeedsDisplay(MaximumsLayer);
    if (scrollRedrawTimer_) {
        scrollRedrawTimer_->stop();
        // deleteLater, because this runs inside the timer's own signal; the null pointer lets the
        // next scroll start a new timer.
        scrollRedrawTimer_->deleteLater();
        scrollRedrawTimer_ = nullptr;
    }
    setBackToHomeButtonState();
}

void KTGraphView::setBackToHomeButtonState()
{
    if (!strip_ || !strip_->buttonBackToNow() || !scrollView_)
        return;
    const QRectF visible = scrollView_->documentVisibleRect();
    const QRectF g = graphRect();
    const bool newestInView = g.x() + g.width() <= visible.x() + visible.width();
    ViewAnimator::fadeTo(strip_->buttonBackToNow(), newestInView ? 0.0 : 1.0);
}

// ---- Drift ----

void KTGraphView::startDrift(double from)
{
    drifting_ = true;
    driftStart_ = from;
    drawnDriftOffset_ = 0;
    // Asked once per drift, not at every frame (it looks for the screen).
    driftDevicePixelRatio_ = devicePixelRatioF();
    // The shared frame clock: every graph (and lamp) of the window steps on
    // the same frames, and a frame repaints a graph only when its plot has
    // moved by a device pixel.
    KTAnimationClock::shared().subscribe(this, [this] {
        // A stopped or hidden graph takes itself off the clock; the next plot subscribes again
        // through startDrift.
        if (!drifting_ || !isVisible()) {
            KTAnimationClock::shared().unsubscribe(this);
            return;
        }
        const double offset = graphLayerOffset();
        // Offsets are whole device pixels, so an unchanged one means the frame would look the
        // same. The old offset goes into the damage before it is replaced, and the paint that
        // follows uses the new one.
        if (offset != drawnDriftOffset_) {
            // Only where the plot lies: the rest of the graph did not change.
            update(driftDamage(drawnDriftOffset_, offset));
            drawnDriftOffset_ = offset;
        }
    });
}

void KTGraphView::stopDrift()
{
    drifting_ = false;
    KTAnimationClock::shared().unsubscribe(this);
}

// How far the plot has moved since it was drawn, as a value of 0 or below because it moves left.
// At zoom 2.0 and a ratio of 2, 0.8 seconds make 1.6 pixels, cut to 3 device pixels, so -1.5. The
// distance is limited to the widget's width, and a clock that runs back gives 0.
double KTGraphView::graphLayerOffset() const
{
    if (!drifting_)
        return 0;
    const double elapsed = std::max(0.0, (clock_() - driftStart_) / 1e9);
    const double dpr = driftDevicePixelRatio_;
    const double offset = std::min(double(zoomFactor()) * elapsed, double(width()));
    return -std::floor(offset * dpr) / dpr;
}

// ---- Mouse and hover detail ----

double KTGraphView::graphToolbarVerticalMouseoverBounds() const
{
    const KTGraphToolbarView *bar = toolbar();
    const double toolbarHeight = bar ? bar->height() : 0;
    return 0 + height() - toolbarHeight - 5;
}

void KTGraphView::mouseMovedTo(const QPointF &widgetPoint)
{
    // Stored with y upward, like the rest of the model; (0, 0) stands for no mouse, which is what
    // mouseExitedView sets.
    mousePoint_ = QPointF(widgetPoint.x(), flip(widgetPoint.y()));
    setNeedsDisplay(DetailsOverlayLayer);
    if (KTGraphToolbarView *bar = toolbar())
        bar->mouseIsOverToolbar(mousePoint_.y() > graphToolbarVerticalMouseoverBounds());
}

void KTGraphView::mouseEnteredView() { emphasizeToolbarHint(); }

void KTGraphView::mouseExitedView()
{
    mousePoint_ = QPointF();
    setNeedsDisplay(DetailsOverlayLayer);
    if (KTGraphToolbarView *bar = toolbar())
        bar->mouseIsOverToolbar(false);
    deemphasizeToolbarHint();
}

void KTGraphView::hideToolbar()
{
    if (KTGraphToolbarView *bar = toolbar())
        bar->mouseIsOverToolbar(false);
}

void KTGraphView::emphasizeToolbarHint() { ViewAnimator::fadeTo(toolbarHintImage_, 0.5); }
void KTGraphView::deemphasizeToolbarHint() { ViewAnimator::fadeTo(toolbarHintImage_, 0.0); }

void KTGraphView::mouseMoveEvent(QMouseEvent *event)
{
    mouseMovedTo(event->position());
    QWidget::mouseMoveEvent(event);
}

void KTGraphView::enterEvent(QEnterEvent *event)
{
    mouseEnteredView();
    QWidget::enterEvent(event);
}

void KTGraphView::leaveEvent(QEvent *event)
{
    mouseExitedView();
    QWidget::leaveEvent(event);
}

// Brings the hover panel and mark in line with the mouse, after a mouse move and after each new
// plot, so the text under a resting pointer keeps up. Panel and mark are dropped when there is no
// mouse, when it is in the toolbar's band, or when no sample belongs to its x.
void KTGraphView::drawDetailsOverlayLayer()
{
    // The graph paints the mark itself: it is repainted when the mark moved.
    const QRectF before = detailMarkRect_;
    detailMarkRect_ = QRectF();
    const auto repaintIfMoved = [this, &before] {
        if (detailMarkRect_ != before)
            update();
    };
    if (mousePoint_.x() == 0 || mousePoint_.y() == 0) {
        hideDetailOverlay();
        repaintIfMoved();
        return;
    }
    const qint64 index = getArrayIndexForX(float(mousePoint_.x()));
    const KTGraphToolbarView *bar = toolbar();
    const double toolbarHeight = bar ? bar->height() : 0;
    if (mousePoint_.y() >= 0 + height() - toolbarHeight - 5 || index == NotFound) {
        hideDetailOverlay();
        repaintIfMoved();
        return;
    }
    showDetailOverlay();
    renderDetailOverlayText(index);
    drawOverlayMarks(index);
    repaintIfMoved();
}

// Turns x into an age and asks the series for the sample: with the right edge at 1200 and zoom
// 2.0, x 1080 is 60 seconds ago. A point right of now gives NotFound once it is a full second
// away, since the age is cut towards zero.
qint64 KTGraphView::getArrayIndexForX(float x) const
{
    const QRectF g = graphRect();
    const qint64 seconds = truncatedToInteger((g.right() - x) / zoomFactor());
    if (seconds < 0)
        return NotFound;
    const std::shared_ptr<GraphDataArray> series = first_.lock();
    if (!series)
        return NotFound;
    const qint64 index = series->earliestDatapointForTimespan(quint64(seconds));
    return index == GraphDataArray::NotFound ? NotFound : index;
}

namespace {
// The value text as a number in the run's size and its unit a little smaller.
void appendValue(const GraphDataArray *series, qint64 index, GraphDetailText &text, const QColor &color)
{
    const QString value = series ? series->indexAsFormattedString(index) : QString();
    // Splits at the last blank, which stays with the number: 397.5 KB/s gives the number at size
    // 11 and KB/s at size 9. Text without a blank goes out whole.
    const qsizetype blank = value.lastIndexOf(QLatin1Char(' '));
    if (blank <= 0) {
        text.append({value, color, 11, true, {}});
        return;
    }
    text.append({value.left(blank + 1), color, 11, true, {}});
    text.append({value.mid(blank + 1), color, 9, true, {}});
}
} // namespace

GraphDetailText KTGraphView::valuesAttributedStringForIndex(qint64 index) const
{
    GraphDetailText text;
    const std::shared_ptr<GraphDataArray> shownA = first_.lock();
    if (!shownA)
        return text;
    const std::optional<GraphDataArray> a = shownA->snapshot();
    if (graphType_ == 0) {
        const std::shared_ptr<GraphDataArray> shownB = second_.lock();
        const std::optional<GraphDataArray> b = GraphDataArray::snapshotOf(shownB);
        const QColor down = targetColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()));
        const QColor up = targetColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor()));
        text.append({QStringLiteral("\u2193"), down, 11, true, QStringLiteral("arrow.down")});
        appendValue(&*a, index, text, down);
        text.append({QStringLiteral(" "), QColor(), 11, true, {}});
        text.append({QStringLiteral("\u2191"), up, 11, true, QStringLiteral("arrow.up")});
        appendValue(b ? &*b : nullptr, index, text, up);
        return text;
    }
    const std::shared_ptr<LatencyColors> colors = latencyColors_.lock();
    static const LatencyColors defaults;
    const QVariant value = a->numberAtIndex(quint64(std::max<qint64>(index, 0)));
    const QColor color = ViewPalette::toQColor(
        (colors ? *colors : defaults).colorForValue(truncatedToInteger(value.toDouble()), yMax_, LatencyColors::UseStoredValue));
    text.append({QStringLiteral("\u03BC") + a->indexAsFormattedString(index), color, 11, true, {}});
    return text;
}

void KTGraphView::renderDetailOverlayText(qint64 index)
{
    QSize size = detailPanelSize_;
    textOverlayDetail_->setText(valuesAttributedStringForIndex(index).toHtml());
    const QSize natural = textOverlayDetail_->sizeHint();
    size.setWidth(natural.width() + 16);
    detailOverlay_->resize(size);
    const int x0 = int(std::lround(size.width() / 2.0 - natural.width() / 2.0));
    // The label is 32 wider than its text and the panel 16, both about the same centre: a text 100
    // wide gives a panel of 116 and a label from -8 to 124.
    textOverlayDetail_->setGeometry(x0 - 16, (size.height() - natural.height()) / 2, natural.width() + 32, natural.height());
    const QRectF visible = scrollView_ ? scrollView_->documentVisibleRect() : QRectF(0, 0, width(), height());
    // Centred on the mouse, then pushed back into the visible part. The right edge is tested last,
    // so it wins if the panel is wider than the view.
    double x = mousePoint_.x() - size.width() / 2.0;
    if (x < visible.x())
        x = visible.x();
    if (x + size.width() > visible.x() + visible.width())
        x = visible.x() + visible.width() - size.width();
    x = std::round(x);
    // Hangs from the top of the visible area.
    ViewAnimator::moveTo(detailOverlay_, QRect(int(x), 0, size.width(), size.height()));
}

void KTGraphView::drawOverlayMarks(qint64)
{
    const QRectF g = graphRect();
    detailMarkRect_ = QRectF(mousePoint_.x() - 1, g.y(), 2, g.height());
}

void KTGraphView::showDetailOverlay()
{
    // The slide and the colours belong to the change from hidden to shown, not to each mouse move
    // during the hover. Since the colours are taken here, a changed palette reaches the panel at
    // its next showing.
    if (!isDetailOverlayShown_) {
        const QColor background = ViewPalette::textBackgroundColor();
        detailOverlay_->setFillColor(background);
        detailMarkColor_ = withAlpha(background, 0.8);
        detailOverlay_->show();
        detailOverlay_->raise();
        ViewAdditions::slideDown(detailOverlay_, this);
    }
    ViewAnimator::fadeTo(detailOverlay_, 1.0);
    isDetailOverlayShown_ = true;
}

void KTGraphView::hideDetailOverlay()
{
    if (isDetailOverlayShown_) {
        ViewAdditions::slideUp(detailOverlay_, this);
        ViewAnimator::fadeTo(detailOverlay_, 0.0);
    }
    isDetailOverlayShown_ = false;
}
