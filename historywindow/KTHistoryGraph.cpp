/*
 * Draws a target's history as a graph of usage bars, speed curves or connection quality, with
 * hover details and CSV export. Setters and setGraphData change state under graphDrawLock_, the
 * scale and bar widths are derived from the entries, and marked layers are redrawn into cached
 * images at the next paint. Plotting uses model coordinates whose y grows upwards from the bottom,
 * while text and child overlays use widget coordinates. Mouse events turn into a range of entries,
 * which feeds both the hover layer and the sliding detail overlay. Once grabLock has run, setters
 * drop their changes and newly drawn layers stay empty.
 */
#include "KTHistoryGraph.h"

#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "HistoryDateText.h"
#include "KTBandwidthHistoryEntry.h"
#include "KTConnectionQualityHistoryEntry.h"
#include "KTDataLog.h"
#include "KTGraphDetailOverlayView.h"
#include "KTHistoryEntry.h"
#include "KTTotals.h"
#include "LookFollower.h"
#include "MonitoredTarget.h"
#include "SystemLog.h"
#include "ViewAdditions.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Height shared by the header and detail overlays. The plot reserves the detail overlay's height
// at its top, so a change here also changes the scale of the bars and curves.
constexpr double OverlayHeight = 40;

// Replaces the colour's own alpha instead of multiplying it. The colour is taken by value, so the
// caller's copy keeps its alpha.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Gives null for an entry of another kind as well as for a null entry, so callers test the result
// before using it.
std::shared_ptr<KTBandwidthHistoryEntry> asBandwidth(const std::shared_ptr<KTHistoryEntry> &entry)
{
    return std::dynamic_pointer_cast<KTBandwidthHistoryEntry>(entry);
}

std::shared_ptr<KTConnectionQualityHistoryEntry> asQuality(const std::shared_ptr<KTHistoryEntry> &entry)
{
    return std::dynamic_pointer_cast<KTConnectionQualityHistoryEntry>(entry);
}

// Halves away from zero.
double roundHalfAway(double value) { return std::round(value); }

QFont systemFont(double pointSize, bool bold = false)
{
    QFont font;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// The gradient of the speed and loss areas: one colour, more opaque upwards.
QLinearGradient areaGradientFor(const QColor &color, const QRectF &bounds)
{
    // The bounds are in model coordinates, where top() is the smallest y and so the lowest edge on
    // the screen. Stop 0.0 is therefore the palest, at the foot of the area, and full opacity is
    // reached at nine tenths of its height.
    QLinearGradient gradient(QPointF(bounds.center().x(), bounds.top()), QPointF(bounds.center().x(), bounds.bottom()));
    gradient.setColorAt(0.0, withAlpha(color, 0.5));
    gradient.setColorAt(0.5, withAlpha(color, 0.8));
    gradient.setColorAt(0.9, withAlpha(color, 1.0));
    return gradient;
}
} // namespace

KTHistoryGraph::KTHistoryGraph(QWidget *parent) : QWidget(parent)
{
    // Without tracking, move events would arrive only while a button is held, and plain hovering
    // would show nothing.
    setMouseTracking(true);
    // The layer images are partly transparent, so Qt must keep clearing the widget's background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(320, 200);

    detailOverlay_ = new KTGraphDetailOverlayView(this);
    detailOverlay_->setObjectName(QStringLiteral("detailOverlay"));
    // The overlays lie on top of the graph. If they took mouse events, the graph would lose the
    // pointer whenever it passed over them, and the hover state would flicker.
    detailOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    detailOverlay_->setCornerRadius(0, 0, 7, 7);
    textOverlayDetail_ = new HistoryTextField(detailOverlay_);
    textOverlayDetail_->setObjectName(QStringLiteral("textOverlayDetail"));
    textOverlayDetail_->setTextFont(systemFont(11, true));
    textOverlayPeriod_ = new HistoryTextField(detailOverlay_);
    textOverlayPeriod_->setObjectName(QStringLiteral("textOverlayPeriod"));
    textOverlayPeriod_->setTextFont(systemFont(10));

    headerOverlay_ = new KTGraphDetailOverlayView(this);
    headerOverlay_->setObjectName(QStringLiteral("headerOverlay"));
    headerOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerOverlay_->setCornerRadius(0, 0, 7, 0);
    textHeaderTitle_ = new HistoryTextField(headerOverlay_);
    textHeaderTitle_->setObjectName(QStringLiteral("textHeaderTitle"));
    textHeaderTitle_->setTextFont(systemFont(12, true));
    textHeaderTitle_->setCentered(false);
    textHeaderPeriod_ = new HistoryTextField(headerOverlay_);
    textHeaderPeriod_->setObjectName(QStringLiteral("textHeaderPeriod"));
    textHeaderPeriod_->setTextFont(systemFont(10));
    textHeaderTotals_ = new HistoryTextField(headerOverlay_);
    textHeaderTotals_->setObjectName(QStringLiteral("textHeaderTotals"));
    textHeaderTotals_->setTextFont(systemFont(11, true));

    detailOverlaySize_ = QSizeF(160, OverlayHeight);
    // Starts just above the top edge and fully transparent, so the first hover has a hidden place
    // to slide in from.
    detailOverlay_->setGeometry(0, -int(OverlayHeight), 160, int(OverlayHeight));
    ViewAnimator::setAlpha(detailOverlay_, 0.0);
    // Must come before layoutOverlays, which takes its left edge from graphAreaRect_.
    updateGraphAreaRect();
    layoutOverlays();
    // The overlays, the grid and the figures take the look's colours now and
    // at each change of look.
    LookFollower::follow(this, [this] {
        colorAxisLines_ = withAlpha(ViewPalette::systemGrayColor(), 0.2);
        colorScaleLabelText_ = ViewPalette::toQColor(Configuration::controlTextColor());
        setOverlayColors();
        // The cached images hold the old look's colours, so all layers are marked, the background
        // and hover ones included.
        for (LayerImage &layer : layers_)
            layer.needsDisplay = true;
        update();
    });
}

KTHistoryGraph::~KTHistoryGraph()
{
    // A mutex must not be destroyed while locked, so the lock that grabLock kept is released here,
    // which has to happen on the thread that took it.
    if (lockGrabbed_)
        graphDrawLock_.unlock();
}

// Returns the time of clock_ when one is set, else the current UTC time. Rates and date texts take
// the present from here, so a replaced clock governs them together.
QDateTime KTHistoryGraph::now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

// Takes the drawing lock and keeps it until destruction. A second call returns at once instead of
// locking again, and the flag is set only after the lock is held, so the destructor never releases
// a lock this object does not hold.
void KTHistoryGraph::grabLock()
{
    if (lockGrabbed_)
        return;
    graphDrawLock_.lock();
    lockGrabbed_ = true;
}

// ---------------------------------------------------------------- settings and data

void KTHistoryGraph::writeSetting(const QString &key, const QVariant &value)
{
    // Without a target or a configuration the choice lives in the member alone and is not stored.
    if (target_ && target_->configuration())
        target_->configuration()->setValue(key, value);
}

// Quitting holds the drawing lock for good (grabLock, on this thread): a
// change that arrives after it (a fetch finishing, a timer) is dropped
// rather than waiting on a lock this very thread holds.
void KTHistoryGraph::setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target)
{
    if (lockGrabbed_)
        return;
    {
        // The locker's block ends before choicesChanged is emitted, so a slot that calls a setter
        // of this graph does not wait for a lock its own thread holds. The entries and dataMax_
        // are left as they are; setGraphData replaces them.
        QMutexLocker locker(&graphDrawLock_);
        target_ = target;
        const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
        // The default applies only when the key has no value. A stored value that cannot be read
        // as a number becomes 0, since that is what toInt returns.
        const auto number = [&](const QString &key, int absent) {
            const QVariant value = config ? config->value(key) : QVariant();
            return value.isValid() ? value.toInt() : absent;
        };
        // Accepts nothing but a stored QDateTime. Text or a missing key gives an invalid date,
        // which the later code treats as no limit having been set.
        const auto date = [&](const QString &key) {
            const QVariant value = config ? config->value(key) : QVariant();
            return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
        };
        graphLoD_ = number(Keys::HistoryGraphLoD, 0);
        graphPeriod_ = number(Keys::HistoryGraphPeriod, 0);
        graphType_ = number(Keys::HistoryGraphType, 0);
        graphWhat_ = number(Keys::HistoryGraphWhat, 1);
        startDate_ = date(Keys::HistoryGraphStartDate);
        endDate_ = date(Keys::HistoryGraphEndDate);
        // Needs both dates, so it follows their loading; it decides whether axis labels show
        // times.
        setDateFormatterForPeriod();
    }
    emit choicesChanged();
}

// Replaces the entries and derives the scale and bar widths from them under one lock, so drawing
// never pairs new entries with an old scale. No layer is marked here; setGraphLayersNeedDisplay
// does that.
void KTHistoryGraph::setGraphData(const Entries &entries)
{
    if (lockGrabbed_)
        return;
    QMutexLocker locker(&graphDrawLock_);
    graphData_ = entries;
    calculateDataMax();
    calculateBarWidths();
}

// Shared by the four choice setters. The member, passed by reference, and the stored setting
// change together under the lock, and the signal follows after its release. Neither the scale nor
// a layer is refreshed here.
void KTHistoryGraph::setChoice(int &field, const QString &key, int value)
{
    if (lockGrabbed_)
        return;
    {
        QMutexLocker locker(&graphDrawLock_);
        field = value;
        writeSetting(key, value);
    }
    emit choicesChanged();
}

void KTHistoryGraph::setGraphLoD(int lod) { setChoice(graphLoD_, Keys::HistoryGraphLoD, lod); }
void KTHistoryGraph::setGraphPeriod(int period) { setChoice(graphPeriod_, Keys::HistoryGraphPeriod, period); }
void KTHistoryGraph::setGraphType(int type) { setChoice(graphType_, Keys::HistoryGraphType, type); }
void KTHistoryGraph::setGraphWhat(int what) { setChoice(graphWhat_, Keys::HistoryGraphWhat, what); }

// Start and end arrive in separate calls, so after the first one the period briefly mixes a new
// date with an old one. Each call recomputes the label styles and emits choicesChanged.
void KTHistoryGraph::setDate(QDateTime &field, const QString &key, const QDateTime &date)
{
    if (lockGrabbed_)
        return;
    {
        QMutexLocker locker(&graphDrawLock_);
        field = date;
        // An invalid date is passed on as an empty QVariant, which setMonitoredTarget would read
        // back as no date.
        writeSetting(key, date.isValid() ? QVariant(date) : QVariant());
        setDateFormatterForPeriod();
    }
    emit choicesChanged();
}

void KTHistoryGraph::setStartDate(const QDateTime &date) { setDate(startDate_, Keys::HistoryGraphStartDate, date); }
void KTHistoryGraph::setEndDate(const QDateTime &date) { setDate(endDate_, Keys::HistoryGraphEndDate, date); }

// ---------------------------------------------------------------- geometry

void KTHistoryGraph::updateGraphAreaRect()
{
    // In model coordinates the rectangle's y is its lower edge, so BottomInset is its origin and
    // TopInset is what remains above it. The step width depends on this width, hence the
    // recalculation that follows.
    graphAreaRect_ = QRectF(LeftInset, BottomInset, width() - LeftInset - RightInset, height() - BottomInset - TopInset);
    calculateBarWidths();
}

void KTHistoryGraph::calculateBarWidths()
{
    barGapWidth_ = graphData_.isEmpty() ? 0.0f : float(graphAreaRect_.width()) / float(graphData_.size());
    barWidth_ = 0.9f * barGapWidth_;
    barMarginWidth_ = (barGapWidth_ - barWidth_) / 2.0f;
}

// Left edge of an entry's bar. With steps of 25 and margins of 1.25, index 2 lies 51.25 right of
// the plot's left edge. The index is not checked against the number of entries.
float KTHistoryGraph::getBarXForIndex(quint64 index) const
{
    if (index == NotFound)
        return float(NotFound);
    return float(graphAreaRect_.x()) + float(index) * barGapWidth_ + barMarginWidth_;
}

// Centre of an entry's step, where the curves have their points. With steps of 25, index 2 gives
// 62.5 right of the plot's left edge.
float KTHistoryGraph::getAreaXForIndex(quint64 index) const
{
    if (index == NotFound)
        return float(NotFound);
    return float(graphAreaRect_.x()) + float(index) * barGapWidth_ + barGapWidth_ / 2.0f;
}

// Inverse of the step layout: with steps of 25, a point 60 into the plot gives 2.4 and so index 2.
// Points left of the plot, or a graph without entries, give 0. There is no upper limit, so a point
// right of the plot can give an index past the last entry, which updateHoverState cuts off.
quint64 KTHistoryGraph::getIndexForX(float x) const
{
    const float d = x - float(graphAreaRect_.x());
    if (d > 0 && barGapWidth_ > 0)
        return quint64(d / barGapWidth_);
    return 0;
}

// Snaps a mouse position to the left edge of the bar whose step holds it.
float KTHistoryGraph::getBarMidpointForMouseX(float x) const { return getBarXForIndex(getIndexForX(x)); }

double KTHistoryGraph::detailOverlayHeight() const { return detailOverlay_ ? detailOverlay_->height() : 0.0; }

namespace {
// Height that the full scale may fill, leaving the detail overlay's strip free and a gap of 5.
// With a plot 300 high and an overlay of 40, a stacked graph gets 255 and each half of a split one
// gets 125.
double usableHeight(const QRectF &area, double overlayHeight, int type)
{
    if (type == KTHistoryGraph::Stacked)
        return area.height() - overlayHeight - 5;
    return (area.height() - overlayHeight) / 2 - 5;
}
} // namespace

// Returns a height above some baseline, not a position; callers add the baseline. With dataMax_
// 1000 and 255 usable units, 500 gives 127.5. A scale below 1 gives 0 and so avoids dividing by
// zero. Values above the scale are not cut here, so the drawing code clips them.
float KTHistoryGraph::getYForDouble(double value) const
{
    if (dataMax_ < 1 || (graphType_ != Stacked && graphType_ != Split))
        return 0;
    return float(usableHeight(graphAreaRect_, detailOverlayHeight(), graphType_) * (value / double(float(dataMax_))));
}

// Same mapping as getYForDouble, with the ratio computed in float; the latency curve uses it.
float KTHistoryGraph::getYForLongLong(qint64 value) const
{
    if (dataMax_ < 1 || (graphType_ != Stacked && graphType_ != Split))
        return 0;
    const float ratio = float(value) / float(dataMax_);
    return float(usableHeight(graphAreaRect_, detailOverlayHeight(), graphType_)) * ratio;
}

// Divides by 100, which the packet loss curve makes up for by multiplying the result by 100. The
// latency scale does not enter the result, but without one (dataMax_ below 1) the height is 0 as
// well.
float KTHistoryGraph::getYForPacketLoss(float fraction) const
{
    if (dataMax_ < 1 || (graphType_ != Stacked && graphType_ != Split))
        return 0;
    return float(usableHeight(graphAreaRect_, detailOverlayHeight(), graphType_) * (fraction / 100.0));
}

// Baseline of the upper half of a split graph. With a plot 300 high and an overlay of 40 it lies
// 130 above the plot's bottom, 5 above the tallest curve or bar that fits the scale of the lower
// half.
double KTHistoryGraph::getSplitMidY() const
{
    return graphAreaRect_.y() + (graphAreaRect_.height() - detailOverlayHeight()) / 2;
}

bool KTHistoryGraph::isBandwidthTarget() const { return target_ && target_->isBandwidthMonitorTarget(); }

// Sets the value at full height: bytes for usage bars, bytes per second for speeds, response time
// for connection quality. A scale setting of 0 takes it from the entries. It stays 0 without a
// target or usable data, which makes heights 0 and axis labels "--". It depends on the entries and
// on graphType_ and graphWhat_.
void KTHistoryGraph::calculateDataMax()
{
    dataMax_ = 0;
    if (!target_)
        return;
    const ConfigurationTargetRef config = target_->configuration();
    if (isBandwidthTarget()) {
        const double s = Configuration::getDropdownObjectDoubleValue(Keys::GraphScale, config);
        if (s == 0) {
            // One time for the whole pass, so that all rates are measured against the same moment.
            const QDateTime current = now();
            for (const std::shared_ptr<KTHistoryEntry> &base : std::as_const(graphData_)) {
                const auto entry = asBandwidth(base);
                if (!entry)
                    continue;
                if (graphType_ == Split && graphWhat_ != UsageBars) {
                    // In a split graph the directions have a half each, so the larger single rate
                    // sets the scale: 300 in and 200 out need 300. Fractions are cut off, so rates
                    // below 1 leave the maximum at 0.
                    dataMax_ = std::max({dataMax_, qint64(entry->inBytesSec(current)), qint64(entry->outBytesSec(current))});
                } else if (graphType_ == Split) {
                    dataMax_ = std::max({dataMax_, qint64(entry->sumBytesIn()), qint64(entry->sumBytesOut())});
                } else if (graphWhat_ != UsageBars) {
                    // Outside a split graph both directions of an entry count together: 300 in and
                    // 200 out give a scale of at least 500.
                    dataMax_ = std::max(dataMax_, qint64(entry->inBytesSec(current) + entry->outBytesSec(current)));
                } else {
                    // The sum is unsigned and dataMax_ is signed, so the comparison is made
                    // unsigned and the result capped at the largest signed value; a plain
                    // conversion could turn a huge sum negative.
                    const quint64 sum = entry->sumBytesIn() + entry->sumBytesOut();
                    if (sum > quint64(dataMax_))
                        dataMax_ = qint64(std::min<quint64>(sum, quint64(std::numeric_limits<qint64>::max())));
                }
            }
        } else if (s == 1) {
            // Leaves 5 % of headroom above the target's maximum: 1000 becomes 1050.
            const double maximum = double(target_->maxBandwidth());
            dataMax_ = qint64(maximum * 0.05 + maximum);
        } else {
            // A fixed scale is the setting divided by 8, so 8000 gives 1000.
            dataMax_ = qint64(s / 8);
        }
    } else if (target_->isConnectionQualityTarget()) {
        const double s = Configuration::getDropdownObjectDoubleValue(Keys::ConnectionQualityLatencyScale, config);
        if (s == 0) {
            for (const std::shared_ptr<KTHistoryEntry> &base : std::as_const(graphData_))
                if (const auto entry = asQuality(base))
                    dataMax_ = std::max(dataMax_, entry->averageResponseTime());
        } else {
            dataMax_ = qint64(s / 8);
        }
    }
}

// ---------------------------------------------------------------- colours and labels

QColor KTHistoryGraph::targetColor(const QString &key, const QColor &fallback) const
{
    const ConfigurationTargetRef config = target_ ? target_->configuration() : nullptr;
    if (!config)
        return fallback;
    // A missing or undecodable colour has no colour of its own; the default
    // one stands in, as in the target's real-time graph.
    const QVariant stored = config->value(key);
    if (!stored.isValid() || stored.isNull())
        return fallback;
    const std::optional<KTColor> color = Configuration::getColor(stored);
    return color ? ViewPalette::toQColor(*color) : fallback;
}

// Reloads the colours from the target. drawGraphLayer calls it with the lock held and before
// plotting, and the hover badges and trail lines reuse the colours it leaves. Without a target the
// previous colours stay.
void KTHistoryGraph::refreshColors()
{
    if (!target_)
        return;
    if (target_->isConnectionQualityTarget()) {
        // The colours and gradient depend on dataMax_, so the scale has to be calculated before
        // this runs.
        const TargetGraphColors colors = target_->graphColors(dataMax_, -1);
        areaColor_ = ViewPalette::toQColor(colors.graphColor);
        lineColor_ = ViewPalette::toQColor(colors.lineColor);
        areaFillColor_ = ViewPalette::toQColor(colors.areaFillColor);
        // The stops are appended below, so the old ones have to go first or they would pile up at
        // each redraw.
        areaGradient_.clear();
        for (const auto &[location, color] : colors.areaGradient)
            areaGradient_.emplace_back(location, ViewPalette::toQColor(color));
        gradientScaleFactor_ = colors.gradientScaleFactor;
    } else {
        // The two colour members change meaning with the target: here the line colour is for
        // upload and the area colour for download, while for connection quality they serve packet
        // loss and latency.
        lineColor_ = targetColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor()));
        areaColor_ = targetColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()));
    }
}

// Picks the axis label styles from the length of the chosen period: up to 7 whole days show time
// and date, longer periods the date alone. A missing start or end counts as 0 days and so shows
// times.
void KTHistoryGraph::setDateFormatterForPeriod()
{
    qint64 days = 0;
    if (startDate_.isValid() && endDate_.isValid()) {
        // Whole days of the calendar difference; the hours are split off.
        const QDateTime start = startDate_.toLocalTime();
        const QDateTime end = endDate_.toLocalTime();
        // daysTo ignores the time of day, so a last day that is not complete is taken off again.
        // From the 1st at 18:00 to the 9th at 09:00 is 8 calendar days but 7 whole ones, and times
        // are still shown. The other branch does the same for a reversed period.
        days = start.date().daysTo(end.date());
        if (days > 0 && end.time() < start.time())
            --days;
        else if (days < 0 && end.time() > start.time())
            ++days;
    }
    dateStyle_ = HistoryDateText::Short;
    timeStyle_ = days <= 7 ? HistoryDateText::Short : HistoryDateText::None;
}

// With both styles the label has two lines, the time above the date; the code that measures and
// draws it must cope with the line break.
QString KTHistoryGraph::labelForDate(const QDateTime &date) const
{
    const QString time = timeStyle_ ? HistoryDateText::shortTime(date) : QString();
    const QString day = dateStyle_ ? HistoryDateText::shortDate(date) : QString();
    if (timeStyle_ && dateStyle_)
        return time + QLatin1Char('\n') + day;
    if (dateStyle_)
        return day;
    return time;
}

// The target chooses the number format; 8 is passed when there is no target.
QString KTHistoryGraph::rateText(qint64 value) const
{
    return GraphDataArray::numberAsFormattedString(value, quint64(target_ ? target_->numberFormat() : 8));
}

// Words a value for the scale that starts at yOrigin, since the two halves of a split quality
// graph use different units. The case without a scale comes first, which also keeps the division
// below from meeting a zero.
QString KTHistoryGraph::axisLabelText(double value, double yOrigin) const
{
    if (dataMax_ == 0)
        return QStringLiteral("--");
    if (graphWhat_ == UsageBars)
        return KTTotals::totalAsFormattedString(value);
    // The exact comparison works because callers pass the result of getSplitMidY itself. The upper
    // half reads as a share of the full scale: with dataMax_ 40000, a value of 10000 gives
    // "25.0%".
    if (graphWhat_ == ConnectionQuality && yOrigin == getSplitMidY())
        return QString::asprintf("%.1f%%", value / double(dataMax_) * 100);
    return rateText(qint64(value));
}

// ---------------------------------------------------------------- layers

void KTHistoryGraph::setLayerNeedsDisplay(Layer layer)
{
    // Marks only; the drawing happens in renderLayersNow at the next paint, so several marks in a
    // row cost one redraw.
    layers_[layer].needsDisplay = true;
    update();
}

// To be called after the entries or choices have changed. The background and hover images are
// kept.
void KTHistoryGraph::setGraphLayersNeedDisplay()
{
    layers_[GraphLayer].needsDisplay = true;
    layers_[LabelsLayer].needsDisplay = true;
    layers_[AxisLayer].needsDisplay = true;
    update();
}

// Besides marked layers, it redraws those whose image no longer matches the widget's size in
// device pixels. That covers the first paint and a move to a screen with another pixel ratio.
void KTHistoryGraph::renderLayersNow()
{
    for (int i = 0; i < LayerCount; ++i)
        if (layers_[i].needsDisplay || layers_[i].image.size() != size() * devicePixelRatioF())
            drawLayer(Layer(i));
}

// The images are painted in array order, so a later layer covers an earlier one. They carry the
// device pixel ratio and thus appear at the widget's logical size.
void KTHistoryGraph::paintEvent(QPaintEvent *)
{
    renderLayersNow();
    QPainter painter(this);
    for (const LayerImage &layer : layers_)
        painter.drawImage(QPointF(0, 0), layer.image);
}

void KTHistoryGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The labels layer is not redrawn on a size change; the others are.
    for (Layer layer : {BackgroundLayer, AxisLayer, HoverLayer, GraphLayer})
        layers_[layer].needsDisplay = true;
    // The plot rectangle comes first because layoutOverlays reads its left edge.
    updateGraphAreaRect();
    layoutOverlays();
}

// Fits both overlays to the current width without disturbing their vertical place, so an overlay
// that has slid out of view stays out after a resize. Target geometries are read rather than
// current ones, because a slide may still be under way.
void KTHistoryGraph::layoutOverlays()
{
    const int h = int(OverlayHeight);
    const int left = int(graphAreaRect_.x());
    const int width = std::max(0, this->width() - left);
    // Through the animator, so that a later slide starts from the new frame.
    const QRect header = ViewAnimator::targetGeometry(headerOverlay_);
    ViewAnimator::moveTo(headerOverlay_, QRect(left, header.isValid() ? header.y() : 0, width, h), 0);
    // Keeps 8 units free at either side. Title and period share the rest: 401 gives 200 and 201,
    // the period taking the odd unit so that none is lost.
    const int inner = std::max(0, width - 16);
    // Two lines as tall as their fonts need, centred in the header.
    const int titleHeight = std::max(textHeaderTitle_->naturalSize().height(), textHeaderPeriod_->naturalSize().height());
    const int totalsHeight = textHeaderTotals_->naturalSize().height();
    // Centres the two lines together: heights of 15 and 14 in 40 leave 11, so the first starts at
    // 5. Lines taller than the header start at 0.
    const int top = std::max(0, (h - titleHeight - totalsHeight) / 2);
    textHeaderTitle_->setGeometry(8, top, inner / 2, titleHeight);
    textHeaderPeriod_->setGeometry(8 + inner / 2, top, inner - inner / 2, titleHeight);
    textHeaderTotals_->setGeometry(8, top + titleHeight, inner, totalsHeight);
    const QRect detail = ViewAnimator::targetGeometry(detailOverlay_);
    ViewAnimator::moveTo(detailOverlay_,
                         QRect(detail.x(), detail.isValid() ? detail.y() : -h, detail.isValid() ? detail.width() : 160, h), 0);
}

// Redraws one layer's image from scratch. It sets up the flipped coordinate system and refreshes
// the bar widths before handing the painter to the layer's own method.
void KTHistoryGraph::drawLayer(Layer layer)
{
    LayerImage &target = layers_[layer];
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels, while its pixel ratio lets the painter go on working in
    // logical units: 400 by 300 at ratio 2 is an image of 800 by 600.
    target.image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    target.image.setDevicePixelRatio(ratio);
    target.image.fill(Qt::transparent);
    // Cleared before the early returns below, so a layer left empty stays so until it is marked
    // again or its size changes.
    target.needsDisplay = false;
    if (width() <= 0 || height() <= 0)
        return;

    QPainter painter(&target.image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the bottom left and turns y upwards. In a widget 300 high, model y 30
    // then lands at widget y 270.
    painter.translate(0, height());
    painter.scale(1, -1);

    // A busy lock (the application is quitting) leaves the layer empty.
    if (!graphDrawLock_.tryLock())
        return;
    calculateBarWidths();
    // Released before the switch, because drawAxisLayer and drawGraphLayer take the same lock
    // themselves.
    graphDrawLock_.unlock();

    switch (layer) {
    case BackgroundLayer:
        drawBackgroundLayer(painter);
        break;
    case AxisLayer:
        drawAxisLayer(painter);
        break;
    case LabelsLayer:
        // Nothing is drawn here: the axis labels belong to the axis layer, together with their
        // lines.
        break;
    case HoverLayer:
        drawHoverLayer(painter);
        break;
    case GraphLayer:
        drawGraphLayer(painter);
        break;
    default:
        break;
    }
}

// Draws text placed by a model rectangle and returns the widget rectangle it occupies. In a widget
// 300 high, a rectangle at model y 20 with height 10 comes out at widget y 270.
QRectF KTHistoryGraph::drawModelText(QPainter &painter, const QRectF &modelRect, const QString &text, const QFont &font,
                                     const QColor &color, int flags) const
{
    painter.save();
    // Text drawn through the flipped transform would stand upside down, so it is drawn in plain
    // widget coordinates; save and restore bring the flip back for the caller.
    painter.resetTransform();
    painter.setFont(font);
    painter.setPen(color);
    const QRectF widgetRect(modelRect.x(), height() - modelRect.y() - modelRect.height(), modelRect.width(),
                            modelRect.height());
    painter.drawText(widgetRect, flags, text);
    painter.restore();
    return widgetRect;
}

void KTHistoryGraph::drawBackgroundLayer(QPainter &painter)
{
    // With vibrancy on, the layer stays transparent and what lies behind the graph shows through.
    if (Configuration::getBool(Keys::EnableVibrancy))
        return;
    const bool dark = Configuration::isDarkMode();
    const auto grey = [](double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); };
    // From the top down.
    QLinearGradient gradient(QPointF(0, height()), QPointF(0, 0));
    gradient.setColorAt(0.0, grey(dark ? 0.0 : 1.0));
    gradient.setColorAt(0.9, grey(dark ? 0.02 : 0.98));
    gradient.setColorAt(1.0, grey(dark ? 0.05 : 0.95));
    painter.fillRect(QRectF(0, 0, width(), height()), gradient);
}

void KTHistoryGraph::drawAxisLayer(QPainter &painter)
{
    QMutexLocker locker(&graphDrawLock_);
    // Collected anew at each redraw by both the scale labels and the date labels; without
    // clearing, old texts would remain in the list.
    axisTexts_.clear();
    // Straight one-unit lines look crisp without smoothing, which drawLayer has switched on.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colorAxisLines_, 1));
    const QRectF &area = graphAreaRect_;
    painter.drawLine(QPointF(area.x(), area.y()), QPointF(area.x(), area.y() + area.height()));
    if (graphType_ == Split) {
        // Each half gets its own scale, starting from its own baseline; the second baseline is
        // also what tells axisLabelText to write percentages for connection quality.
        drawHorizontalAxisAndLabels(painter, area.y(), getSplitMidY());
        drawHorizontalAxisAndLabels(painter, getSplitMidY(), getSplitMidY());
    } else {
        drawHorizontalAxisAndLabels(painter, area.y(), area.y() + area.height());
    }
    drawVerticalAxisAndLabels(painter);
}

// Draws a grid line every 30 units from base and labels the lines above the first. The number of
// lines comes from limit alone: 150 gives 5 lines, at 0 to 120 above base.
void KTHistoryGraph::drawHorizontalAxisAndLabels(QPainter &painter, double base, double limit)
{
    const int n = int(limit) / 30;
    const QRectF &area = graphAreaRect_;
    painter.setPen(QPen(colorAxisLines_, 1));
    for (int i = 0; i < n; ++i) {
        const double y = base + 30.0 * i;
        painter.drawLine(QPointF(area.x(), y), QPointF(area.x() + area.width(), y));
    }
    const float full = getYForDouble(double(dataMax_));
    // Inverse of getYForDouble: with dataMax_ 1000 at a height of 255, the line at 60 stands for
    // about 235. Without a scale all values are 0 and all texts "--", so a single label is left,
    // and it sits on the baseline.
    const auto valueAt = [&](int i) { return full > 0 ? double(float(dataMax_)) / double(full) * (30.0 * i) : 0.0; };
    // A small scale gives several lines the same rounded figure ("0.5 KB/s"
    // twice): each figure is labelled once, at its lowest line.
    QStringList texts;
    QList<int> lines;
    for (int i = 1; i < n; ++i) {
        const QString text = axisLabelText(valueAt(i), base);
        // Comparing with the last text is enough, because values rise from line to line and equal
        // texts are therefore neighbours.
        if (!texts.isEmpty() && text == texts.last())
            continue;
        texts.append(text);
        lines.append(i);
    }
    // One face for the whole scale, narrow enough for its widest figure.
    const QFont font = fittedAxisFont(systemFont(8), texts);
    for (int i : lines)
        drawHorizontalAxisLabel(painter, valueAt(i), colorScaleLabelText_, base, false, 8, false, std::nullopt, &font);
}

// Shrinks the font until the widest text fits the margin left of the plot. It stops at 6 points
// even if a text is still too wide, and an empty list leaves the font unchanged.
QFont KTHistoryGraph::fittedAxisFont(QFont font, const QStringList &texts) const
{
    const double room = graphAreaRect_.x() - 2;
    // Measures with the current state of font, captured by reference, so each change below is seen
    // by the next test.
    const auto widest = [&] {
        double w = 0;
        for (const QString &text : texts)
            w = std::max(w, QFontMetricsF(font).horizontalAdvance(text));
        return w;
    };
    // A narrower face, then a smaller size, when a figure is wide ("397.5 KB/s").
    if (widest() > room)
        font.setStretch(QFont::Condensed);
    // Goes down in half points; from 8 points there are at most four steps to the limit of 6.
    while (widest() > room && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    return font;
}

// Draws one label in the left margin, plain for the scale or as a filled badge for hovering. It
// returns the label's centre in model coordinates, also when the text is left out, so that a
// second badge can keep clear of it.
double KTHistoryGraph::drawHorizontalAxisLabel(QPainter &painter, double value, const QColor &color, double yOrigin,
                                               bool bold, double fontSize, bool inverse,
                                               std::optional<double> stayAwayFromY, const QFont *scaleFont)
{
    const QString text = axisLabelText(value, yOrigin);
    // The label fits the margin left of the plot.
    const QFont font = scaleFont ? *scaleFont : fittedAxisFont(systemFont(fontSize, bold), {text});
    const QFontMetricsF metrics(font);
    const double textHeight = metrics.height();
    const double textWidth = metrics.horizontalAdvance(text);
    QRectF frame(0, yOrigin + getYForDouble(value) - textHeight / 2, graphAreaRect_.x(), textHeight);
    if (stayAwayFromY) {
        // Pushes the label up when it would overlap the one centred at stayAwayFromY. With a text
        // height of 12 and a centre of 100, a frame starting at 98 is within 12 of 94, so it moves
        // to 107, one unit clear of the other's upper edge.
        const double u = *stayAwayFromY - textHeight / 2;
        if (std::abs(frame.y() - u) < textHeight)
            frame.moveTop(u + textHeight + 1);
    }
    if (inverse)
        painter.fillRect(frame, withAlpha(color, 0.6));
    const QRectF textRect(frame.x() + (frame.width() - textWidth) / 2, frame.y() + (frame.height() - textHeight) / 2 + 1,
                          textWidth, textHeight);
    // A label the widget's top or bottom edge would cut is left out.
    if (textRect.y() < 0 || textRect.y() + textRect.height() > height())
        return frame.center().y();
    const QRectF drawn = drawModelText(painter, textRect, text, font, inverse ? QColor(Qt::white) : color, Qt::AlignCenter);
    // Two lists, because the axis and hover layers are redrawn at different times and each clears
    // its own.
    if (!inverse)
        axisTexts_.append({text, drawn});
    else
        hoverBadges_.append(drawn);
    return frame.center().y();
}

// Labels the time axis in three steps: count how many labels fit, widen their spacing to a round
// span if one suits, then draw a line and a label for each mark. The spacing is derived from the
// first two entries, so it presumes steps of equal length.
void KTHistoryGraph::drawVerticalAxisAndLabels(QPainter &painter)
{
    if (graphData_.isEmpty())
        return;
    const QFont font = systemFont(8);
    const QFontMetricsF metrics(font);
    // The rectangle form of boundingRect measures labels of two lines, which a plain text width
    // would not.
    const auto measure = [&](const QString &text) { return metrics.boundingRect(QRectF(), Qt::AlignCenter, text).size(); };
    quint64 widest = 0;
    // The 16 extra units keep neighbouring labels apart, and they make the width non-zero even for
    // an empty label.
    for (const std::shared_ptr<KTHistoryEntry> &entry : std::as_const(graphData_))
        widest = std::max(widest, quint64(measure(labelForDate(entry->startDate())).width() + 16));
    if (widest == 0)
        return;
    // With a plot 600 wide and labels needing 60, 10 labels fit; 48 entries then give a step of
    // 4.8, rounded to a mark every 5 entries.
    const qint64 slotCount = std::max<qint64>(1, qint64(graphAreaRect_.width() / double(widest)));
    const float step = float(graphData_.size()) / float(slotCount);
    if (step == 0)
        return;
    qint64 n = std::max<qint64>(1, qint64(roundHalfAway(step)));
    // Marks at round times (every 15 minutes, 3 hours, a day...), never closer
    // than the labels allow: the least round span that holds n steps.
    qint64 roundSpan = 0;
    qint64 stepSeconds = 0;
    if (graphData_.size() > 1) {
        stepSeconds = graphData_.at(0)->startDate().secsTo(graphData_.at(1)->startDate());
        static const qint64 roundSpans[] = {60,    300,   600,   900,    1800,   3600,   7200,    10800,   21600,
                                            43200, 86400, 172800, 604800, 1209600, 2419200, 4838400, 7257600};
        if (stepSeconds > 0)
            for (const qint64 span : roundSpans)
                if (span >= n * stepSeconds && span % stepSeconds == 0) {
                    // The spans are in seconds and ascending, so the first match is the least.
                    // With n at 5 and steps of 1800 seconds, 9000 are needed; 10800 is the first
                    // span that is long enough and a multiple of the step, so n becomes 6. Without
                    // a match n stays as it was.
                    roundSpan = span;
                    n = span / stepSeconds;
                    break;
                }
    }
    // Within a day a mark stands at each round local time, inside the step
    // that holds it (steps need not start at round times: "the last 24 hours"
    // starts now); longer spans mark every n-th step.
    const bool marksRoundTimes = roundSpan > 0 && roundSpan < 86400;
    const QRectF &area = graphAreaRect_;
    for (qint64 k = 0; k < graphData_.size(); ++k) {
        QDateTime at = graphData_.at(k)->startDate();
        double offset = 0; // of the mark into its step, in steps
        if (marksRoundTimes) {
            // Seconds since the last round local time, then those until the next. For a step at
            // 11:50 with a span of 10800, 42600 leaves 10200, so the mark is 600 ahead, at 12:00.
            // The second remainder makes a step that starts on a round time give 0 instead of a
            // whole span.
            const qint64 into = QTime(0, 0).secsTo(at.toLocalTime().time()) % roundSpan;
            const qint64 ahead = (roundSpan - into) % roundSpan;
            // The round time falls into a later step, which will draw it; this keeps a mark from
            // appearing twice.
            if (ahead >= stepSeconds)
                continue;
            at = at.addSecs(ahead);
            // A fraction of the step: 600 seconds into one of 1800 put the mark a third of the way
            // along.
            offset = double(ahead) / double(stepSeconds);
        } else if (k % n != 0) {
            continue;
        }
        const QString text = labelForDate(at);
        const QSizeF size = measure(text);
        // Taking off the bar's margin gives the left edge of the step, which stands for its start
        // time.
        const double x = getBarXForIndex(quint64(k)) - barMarginWidth_ + offset * barGapWidth_;
        // Centred under its mark, kept inside the widget at either end.
        const double left = std::clamp(x - size.width() / 2, 0.0, std::max(0.0, double(width()) - size.width()));
        const QRectF drawn = drawModelText(painter, QRectF(left, area.y() - size.height() - 2, size.width(), size.height()),
                                           text, font, colorScaleLabelText_, Qt::AlignCenter);
        axisTexts_.append({text, drawn});
        painter.setPen(QPen(colorAxisLines_, 1));
        painter.drawLine(QPointF(x, area.y()), QPointF(x, area.y() + area.height()));
    }
}

// ---------------------------------------------------------------- plotting

void KTHistoryGraph::drawGraphLayer(QPainter &painter)
{
    // Held during the whole plot, since the entries, scale and colours must not change between the
    // first bar or point and the last.
    QMutexLocker locker(&graphDrawLock_);
    refreshColors();
    switch (graphWhat_) {
    case UsageBars:
        drawUsageGraphAsBars(painter, areaColor_, lineColor_);
        break;
    case AverageSpeeds:
        drawGraphSpeedAsArea(painter, areaColor_, lineColor_);
        break;
    case ConnectionQuality:
        drawConnectionQualityAsArea(painter, lineColor_);
        break;
    default:
        break;
    }
}

void KTHistoryGraph::drawUsageGraphAsBars(QPainter &painter, const QColor &downColor, const QColor &upColor)
{
    // An entry that holds no bandwidth data type is skipped but keeps its place, so later bars
    // stay under their dates.
    for (qint64 k = 0; k < graphData_.size(); ++k)
        if (const auto entry = asBandwidth(graphData_.at(k)))
            drawBarAtPoint(painter, QPointF(getBarXForIndex(quint64(k)), graphAreaRect_.y()), *entry, upColor, downColor);
}

void KTHistoryGraph::drawBarAtPoint(QPainter &painter, const QPointF &point, const KTBandwidthHistoryEntry &entry,
                                    const QColor &upColor, const QColor &downColor)
{
    const double bottom = graphAreaRect_.y();
    // Stays at the bottom when nothing was received, so the sent bar then starts there instead of
    // floating.
    double downTop = bottom;
    if (entry.sumBytesIn() != 0) {
        const QRectF bar(point.x(), bottom, barWidth_, getYForDouble(double(entry.sumBytesIn())));
        // The lower bar is rounded only in a split graph; in a stack the sent bar would leave gaps
        // at rounded corners.
        drawRoundedGradientBar(painter, bar, downColor, graphType_ == Split);
        downTop = bar.y() + bar.height();
    }
    if (entry.sumBytesOut() != 0) {
        const double base = graphType_ == Split ? getSplitMidY() : downTop;
        const QRectF bar(point.x(), base, barWidth_, getYForDouble(double(entry.sumBytesOut())));
        drawRoundedGradientBar(painter, bar, upColor, true);
    }
}

namespace {
// A bar outline from its lower-left corner; with a rounded top the two top
// corners are rounded by the corner size, the bottom ones stay square.
QPainterPath barOutline(const QRectF &rect, double ovalWidth, double ovalHeight, bool roundedTop)
{
    QPainterPath path;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (roundedTop && ovalWidth != 0 && ovalHeight != 0) {
        const float fw = float(w / ovalWidth);
        const float fh = float(h / ovalHeight);
        if (fw > 0 && fh > 0) {
            // Shrinks the corners when the bar is too small for two of them. With a corner of 1, a
            // bar 1 high gives 0.5, so the corner is halved; a bar 20 by 20 keeps the full size. A
            // bar without height never gets here and has an empty outline.
            const double k = std::min({1.0, double(fw) / 2, double(fh) / 2});
            const double rx = ovalWidth * k, ry = ovalHeight * k;
            path.moveTo(x + w, y + h / 2);
            path.lineTo(x + w, y + h - ry);
            path.quadTo(x + w, y + h, x + w - rx, y + h);
            path.lineTo(x + rx, y + h);
            path.quadTo(x, y + h, x, y + h - ry);
            path.lineTo(x, y);
            path.lineTo(x + w, y);
            path.closeSubpath();
        }
        return path;
    }
    path.moveTo(x, y);
    path.lineTo(x + w, y);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    return path;
}
} // namespace

// Fills a bar whose shade depends on the height above its base, not on the bar's own length: the
// gradient spans the full scale, so a bar a quarter of that height ends at opacity 0.85 and equal
// heights look alike.
void KTHistoryGraph::drawRoundedGradientBar(QPainter &painter, const QRectF &rect, const QColor &color, bool roundedTop)
{
    const double r = 0.05 * rect.width();
    const double fullScale = getYForDouble(double(dataMax_));
    QLinearGradient gradient(QPointF(rect.center().x(), rect.y()), QPointF(rect.center().x(), rect.y() + fullScale));
    const QColor rgb = color.toRgb();
    gradient.setColorAt(0.0, withAlpha(rgb, 0.7));
    gradient.setColorAt(0.25, withAlpha(rgb, 0.85));
    gradient.setColorAt(1.0, withAlpha(rgb, 1.0));
    painter.save();
    QPainterPath clip = barOutline(rect, r, r, roundedTop);
    // The gradient does not extend beyond its end: above the full scale nothing is drawn.
    QPainterPath span;
    span.addRect(QRectF(rect.x(), rect.y(), rect.width(), fullScale));
    clip = clip.intersected(span);
    painter.setClipPath(clip);
    painter.fillRect(rect, gradient);
    painter.restore();
}

// Plots both rates as filled curves, received bytes from the bottom and sent bytes from the bottom
// or the middle. The outlines run outside the clip at their lower edge, so that only the upper
// line of each curve is visible as a stroke.
void KTHistoryGraph::drawGraphSpeedAsArea(QPainter &painter, const QColor &downColor, const QColor &upColor)
{
    const QRectF &area = graphAreaRect_;
    const double bottom = area.y();
    const double upBase = graphType_ == Split ? getSplitMidY() : bottom;
    downBezierPath_ = QPainterPath(QPointF(area.x(), bottom));
    upBezierPath_ = QPainterPath(QPointF(area.x(), bottom));
    const QDateTime current = now();
    // Remembers the last point, from which the curve drops straight down; without entries it stays
    // at the left edge.
    double lastX = area.x();
    for (qint64 k = 0; k < graphData_.size(); ++k) {
        const auto entry = asBandwidth(graphData_.at(k));
        const double x = getAreaXForIndex(quint64(k));
        lastX = x;
        const bool data = entry && entry->haveData();
        // An entry without data puts its point one unit below the baseline, where the clip hides
        // it, instead of drawing a line at zero.
        downBezierPath_.lineTo(x, data ? bottom + getYForDouble(entry->inBytesSec(current)) : bottom - 1);
        upBezierPath_.lineTo(x, data ? upBase + getYForDouble(entry->outBytesSec(current)) : upBase - 1);
    }
    const double right = area.x() + area.width();

    downBezierPath_.lineTo(lastX, bottom - 1);
    downBezierPath_.lineTo(right, bottom - 1);
    downBezierPath_.closeSubpath();
    painter.save();
    painter.setClipRect(area);
    painter.fillPath(downBezierPath_, areaGradientFor(downColor, downBezierPath_.boundingRect()));
    painter.strokePath(downBezierPath_, QPen(downColor, 1.5));
    painter.restore();

    painter.save();
    // In a split graph the upper curve may paint only from the middle upwards, which also hides
    // the part of its outline that starts at the plot's bottom.
    const QRectF clip = graphType_ == Split ? QRectF(area.x(), getSplitMidY(), area.width(), area.y() + area.height() - getSplitMidY())
                                            : area;
    painter.setClipRect(clip);
    upBezierPath_.lineTo(lastX, clip.y() - 1);
    upBezierPath_.lineTo(clip.x() + clip.width(), clip.y() - 1);
    upBezierPath_.closeSubpath();
    painter.fillPath(upBezierPath_, areaGradientFor(upColor, upBezierPath_.boundingRect()));
    painter.strokePath(upBezierPath_, QPen(upColor, 1.5));
    painter.restore();
}

// Plots response time as an area filled by the target's gradient and packet loss as a curve like
// the speeds. The latency outline serves as a clip for the fills and is not stroked. It relies on
// refreshColors having set the gradient and its factor.
void KTHistoryGraph::drawConnectionQualityAsArea(QPainter &painter, const QColor &packetLossColor)
{
    const QRectF &area = graphAreaRect_;
    const double bottom = area.y();
    const QRectF gradientRect(area.x(), area.y(), area.width(), area.height() * gradientScaleFactor_);
    const double lossBase = graphType_ == Split ? getSplitMidY() : bottom;
    latencyBezierPath_ = QPainterPath(QPointF(area.x(), bottom));
    packetLossBezierPath_ = QPainterPath(QPointF(area.x(), bottom));
    double lastX = area.x();
    for (qint64 k = 0; k < graphData_.size(); ++k) {
        const auto entry = asQuality(graphData_.at(k));
        const double x = getAreaXForIndex(quint64(k));
        lastX = x;
        const bool data = entry && entry->haveData();
        latencyBezierPath_.lineTo(x, data ? bottom + getYForLongLong(entry->averageResponseTime()) : bottom - 1);
        // The 100 makes up for the division in getYForPacketLoss: with 255 usable units, a
        // fraction of 0.02 gives 0.051 and then a height of 5.1, which is 2 % of the full scale.
        packetLossBezierPath_.lineTo(x, data ? lossBase + 100 * getYForPacketLoss(entry->packetLossPercentage())
                                             : lossBase - 1);
    }
    const double right = area.x() + area.width();

    painter.save();
    painter.setClipRect(area);
    if (latencyBezierPath_.elementCount() > 0) {
        latencyBezierPath_.lineTo(lastX, bottom - 1);
        latencyBezierPath_.lineTo(right, bottom - 1);
        latencyBezierPath_.closeSubpath();
        painter.setClipPath(latencyBezierPath_, Qt::IntersectClip);
        QLinearGradient gradient(QPointF(gradientRect.x(), gradientRect.y()),
                                 QPointF(gradientRect.x(), gradientRect.y() + gradientRect.height()));
        // QGradient accepts stops from 0 to 1 only, so locations outside are moved to the nearest
        // end.
        for (const auto &[location, color] : areaGradient_)
            gradient.setColorAt(std::clamp(location, 0.0, 1.0), color);
        // A single stop makes a plain fill; with no stop at all QGradient would fall back to black
        // and white.
        if (areaGradient_.empty())
            gradient.setColorAt(0.0, areaColor_);
        painter.fillRect(gradientRect, gradient);
        const double areaTop = area.y() + area.height();
        const double gradientTop = gradientRect.y() + gradientRect.height();
        // A factor below 1 ends the gradient below the plot's top: with a height of 300 and a
        // factor of 0.8 it ends at 240, and the 60 above get a flat colour within the same clip.
        if (areaTop > gradientTop) {
            SystemLog::log(QStringLiteral("filling area above gradient"));
            painter.fillRect(QRectF(area.x(), gradientTop, area.width(), areaTop - gradientTop), areaFillColor_);
        }
    }
    painter.restore();

    painter.save();
    const QRectF clip = graphType_ == Split ? QRectF(area.x(), getSplitMidY(), area.width(), area.y() + area.height() - getSplitMidY())
                                            : area;
    painter.setClipRect(clip);
    packetLossBezierPath_.lineTo(lastX, clip.y() - 1);
    packetLossBezierPath_.lineTo(clip.x() + clip.width(), clip.y() - 1);
    packetLossBezierPath_.closeSubpath();
    painter.fillPath(packetLossBezierPath_, areaGradientFor(packetLossColor, packetLossBezierPath_.boundingRect()));
    painter.strokePath(packetLossBezierPath_, QPen(packetLossColor, 1.5));
    painter.restore();
}

// ---------------------------------------------------------------- hover

QPointF KTHistoryGraph::toModel(const QPointF &widgetPoint) const
{
    // Turns a widget position into model coordinates, so it can be compared with graphAreaRect_.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

void KTHistoryGraph::enterEvent(QEnterEvent *event)
{
    currentMousePt_ = toModel(event->position());
    mouseChanged();
}

void KTHistoryGraph::leaveEvent(QEvent *)
{
    // The null point stands for no pointer; updateHoverState takes a zero in either coordinate
    // that way.
    currentMousePt_ = QPointF();
    mouseChanged();
}

void KTHistoryGraph::mouseMoveEvent(QMouseEvent *event)
{
    currentMousePt_ = toModel(event->position());
    if (!(event->buttons() & Qt::LeftButton)) // a drag keeps its anchor
        startingMousePt_ = currentMousePt_;
    mouseChanged();
}

void KTHistoryGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    isMouseDown_ = true;
    // The anchor is where the button went down (the last move's position).
    startingMousePt_ = currentMousePt_ = toModel(event->position());
    mouseChanged();
}

void KTHistoryGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // With the button up the hover range shrinks back to the single step under the pointer.
    isMouseDown_ = false;
    currentMousePt_ = toModel(event->position());
    mouseChanged();
}

void KTHistoryGraph::mouseChanged()
{
    // The pointing hand over the plotting area.
    const bool overArea = graphAreaRect_.contains(currentMousePt_);
    // Sets the cursor at a change only, not at each mouse move.
    if (overArea != (cursor().shape() == Qt::PointingHandCursor))
        setCursor(overArea ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // While an update is under way the position is still recorded, but the hover range and overlay
    // stay as they are.
    if (isUpdating_)
        return;
    updateHoverState();
    setLayerNeedsDisplay(HoverLayer);
}

// Turns the pointer, and during a drag its anchor, into a range of entries for the hover layer and
// the detail overlay. A pointer left of the plot counts as being on the first entry.
void KTHistoryGraph::updateHoverState()
{
    const bool present = currentMousePt_.x() != 0 && currentMousePt_.y() != 0;
    if (!present) {
        hoverRange_ = Range{0, 0};
        hoverEntries_.clear();
        updateDetailOverlay(nullptr, Range{NotFound, 0});
        return;
    }
    const quint64 count = quint64(graphData_.size());
    const quint64 i = getIndexForX(float(currentMousePt_.x()));
    Range range{i, 1};
    if (isMouseDown_) {
        const quint64 a = getIndexForX(float(startingMousePt_.x()));
        // Works for drags in either direction and includes both ends: from 7 back to 4 gives
        // location 4 and length 4.
        range = Range{std::min(i, a), (i > a ? i - a : a - i) + 1};
    }
    // Cuts the range at the last entry: with 24 entries, location 22 and length 4 become length 2.
    // A range that starts past the end gets length 0.
    if (range.location + range.length > count)
        range.length = range.location >= count ? 0 : count - range.location;
    Entries collected;
    for (quint64 k = range.location; k < std::min(range.location + range.length, count); ++k)
        collected.append(graphData_.at(qsizetype(k)));
    // Past the last entry the highlight goes, while the detail overlay is not touched and keeps
    // its last text and place.
    if (collected.isEmpty()) {
        hoverRange_ = Range{0, 0};
        hoverEntries_.clear();
        return;
    }
    hoverRange_ = range;
    // The list shares ownership of its entries, so they stay valid for the hover layer even if
    // setGraphData replaces the graph's own list.
    hoverEntries_ = collected;
    updateDetailOverlay(&collected, range);
}

void KTHistoryGraph::drawHoverLayer(QPainter &painter)
{
    hoverBadges_.clear();
    if (hoverEntries_.isEmpty() || hoverRange_.length == 0)
        return;
    drawOverlayMarks(painter, hoverEntries_, hoverRange_);
}

// Tints the whole step rather than just the bar, so that a selected range forms one unbroken band;
// steps without data stay untinted. Trail lines and badges appear for a single step only.
void KTHistoryGraph::drawOverlayMarks(QPainter &painter, const Entries &entries, Range range)
{
    const QRectF &area = graphAreaRect_;
    for (qsizetype n = 0; n < entries.size(); ++n) {
        if (!entries.at(n)->haveData())
            continue;
        const quint64 k = range.location + quint64(n);
        painter.fillRect(QRectF(getBarXForIndex(k) - barMarginWidth_, area.y(), barGapWidth_,
                                area.height() - detailOverlayHeight()),
                         detailOverlayColor_);
    }
    if (range.length == 1)
        drawTrailLines(painter, entries, range);
}

void KTHistoryGraph::drawTrailLines(QPainter &painter, const Entries &entries, Range range)
{
    if (entries.isEmpty() || !entries.first()->haveData())
        return;
    const std::shared_ptr<KTHistoryEntry> &entry = entries.first();
    const QRectF &area = graphAreaRect_;
    double y0 = graphType_ == Split ? getSplitMidY() : area.y();
    // The lines end at the left edge of a bar, but at the curve's point for the other graphs: the
    // step's centre is where they start from, and half a bar is taken off for bars.
    const double endOffset = graphWhat_ == UsageBars ? barWidth_ / 2 : 0;
    double first = 0, second = 0;
    bool hasSecond = true;
    if (graphWhat_ == ConnectionQuality) {
        const auto quality = asQuality(entry);
        first = quality ? double(quality->averageResponseTime()) : 0;
        // Connection quality has a line and a badge for the response time only, none for packet
        // loss.
        hasSecond = false;
    } else if (const auto bandwidth = asBandwidth(entry)) {
        if (graphWhat_ == UsageBars) {
            first = double(bandwidth->sumBytesIn());
            second = double(bandwidth->sumBytesOut());
        } else {
            first = bandwidth->inBytesSec(now());
            second = bandwidth->outBytesSec(now());
        }
    }
    const double h1 = getYForDouble(first);
    const double h2 = hasSecond ? getYForDouble(second) : 0;
    // In a stack the second bar starts at the top of the first, so its line and badge are measured
    // from there.
    if (graphWhat_ == UsageBars && graphType_ == Stacked)
        y0 = area.y() + h1;
    const double x = getAreaXForIndex(range.location) - endOffset;
    // The path members are reused for the lines, so after hovering they no longer hold the curves.
    // The plotting methods build them anew at each redraw.
    downBezierPath_ = QPainterPath(QPointF(area.x(), area.y() + h1));
    downBezierPath_.lineTo(x, area.y() + h1);
    painter.strokePath(downBezierPath_, QPen(withAlpha(areaColor_, 0.3), 1));
    upBezierPath_ = QPainterPath();
    if (hasSecond) {
        upBezierPath_.moveTo(area.x(), y0 + h2);
        upBezierPath_.lineTo(x, y0 + h2);
        painter.strokePath(upBezierPath_, QPen(withAlpha(lineColor_, 0.3), 1));
    }
    // The second badge keeps clear of the first: in a stack above it, in a
    // split graph where the two halves meet.
    const double firstCentre = drawHorizontalAxisLabel(painter, first, areaColor_, area.y(), true, 9, true);
    if (hasSecond)
        drawHorizontalAxisLabel(painter, second, lineColor_, y0, true, 9, true, firstCentre);
}

// Shows the detail overlay when the range holds at least one entry with data, and hides it
// otherwise.
void KTHistoryGraph::updateDetailOverlay(const Entries *entries, Range range)
{
    bool anyData = false;
    if (entries)
        for (const std::shared_ptr<KTHistoryEntry> &entry : *entries)
            anyData = anyData || entry->haveData();
    if (range.length != 0 && anyData) {
        // Moves within the same range skip the costly text and the repositioning; the previous
        // range is remembered for that test.
        if (!(range == previousHighlightedBars_) && entries)
            renderDetailOverlayText(*entries, range);
        previousHighlightedBars_ = range;
        // Tests the alpha being aimed at, so a fade-in already under way is not started again by
        // the next mouse move.
        if (ViewAnimator::targetAlpha(detailOverlay_) < 1)
            showDetailOverlay();
        return;
    }
    hideDetailOverlay();
    ViewAnimator::fadeTo(detailOverlay_, 0.0);
}

// Fills the overlay with totals and dates, fits its width to the wider of the two and centres it
// over the selected bars.
void KTHistoryGraph::renderDetailOverlayText(const Entries &entries, Range range)
{
    if (entries.isEmpty())
        return;
    const QString dateText =
        detailDateStringForDate(entries.first()->startDate(), entries.last()->endDate(), startDate_, endDate_);
    textOverlayDetail_->setRuns(totalsAttributedStringForEntries(entries, range));
    textOverlayPeriod_->setText(dateText, ViewPalette::toQColor(Configuration::controlTextColor()));
    const QSize totals = textOverlayDetail_->naturalSize();
    const QSize period = textOverlayPeriod_->naturalSize();
    const double w = std::max(totals.width(), period.width()) + 4;
    const double h = OverlayHeight;
    detailOverlaySize_ = QSizeF(w, h);
    QRect frame = detailOverlay_->geometry();
    frame.setSize(QSize(int(w), int(h)));
    // The size changes at once, and the animator then moves an overlay that already fits its new
    // text.
    detailOverlay_->resize(frame.size());
    textOverlayDetail_->setGeometry(int(roundHalfAway(w / 2 - totals.width() / 2.0)), 4, totals.width() + 8,
                                    totals.height());
    textOverlayPeriod_->setGeometry(int(roundHalfAway(w / 2 - period.width() / 2.0)), 21, period.width() + 4,
                                    period.height());

    const double left = getBarXForIndex(range.location);
    const double right = getBarXForIndex(range.location + range.length - 1);
    // Centres on the bars from the first one's left edge to the last one's right edge. With left
    // edges at 100 and 175, bars of 22.5 and an overlay of 160, x is 100 + 37.5 + 11.25 - 80 =
    // 68.75.
    double x = right - left <= 0 ? left + barWidth_ / 2 - w / 2 : left + (right - left) / 2 + barWidth_ / 2 - w / 2;
    const QRectF &area = graphAreaRect_;
    // The right edge is tested last and so wins when the overlay is wider than the plot.
    if (x < area.x())
        x = area.x();
    if (x + w > area.x() + area.width())
        x = area.x() + area.width() - w;
    // Hanging from the top of the plotting area (model y = top − height).
    const double modelY = area.y() + area.height() - h;
    const int widgetY = int(height() - modelY - h);
    ViewAnimator::moveTo(detailOverlay_, QRect(int(roundHalfAway(x)), widgetY, int(w), int(h)));
}

// Builds two coloured runs, latency and loss or received and sent, as averages or sums over the
// range. An unknown graphWhat_ gives no runs.
HistoryTextField::Runs KTHistoryGraph::totalsAttributedStringForEntries(const Entries &entries, Range) const
{
    QString first, second;
    QColor firstColor, secondColor;
    if (graphWhat_ == ConnectionQuality) {
        KTConnectionQualityHistoryEntry::List quality;
        for (const std::shared_ptr<KTHistoryEntry> &entry : entries)
            if (const auto q = asQuality(entry))
                quality.append(q);
        const qint64 average = KTConnectionQualityHistoryEntry::averageResponseTimes(quality);
        const float loss = KTConnectionQualityHistoryEntry::averagePacketLossPercentages(quality);
        first = QStringLiteral("μ%1").arg(rateText(average));
        // The loss is a fraction, so 0.015 reads "1.5% loss".
        second = QString::asprintf("%.1f%% loss", double(loss) * 100);
        firstColor = target_ ? ViewPalette::toQColor(target_->colorForValue(average, target_->maximumLatencyMicroseconds(), -1))
                             : colorScaleLabelText_;
        secondColor = targetColor(Keys::ConnectionQualityPacketLossColor,
                                  ViewPalette::toQColor(Configuration::defaultPacketLossColor()));
    } else if (graphWhat_ == UsageBars || graphWhat_ == AverageSpeeds) {
        KTBandwidthHistoryEntry::List bandwidth;
        bool estimated = false;
        for (const std::shared_ptr<KTHistoryEntry> &entry : entries)
            if (const auto b = asBandwidth(entry)) {
                bandwidth.append(b);
                // A single estimated entry is enough to mark both figures with "~".
                estimated = estimated || b->estimated();
            }
        const QString estimate = estimated ? QStringLiteral("~") : QString();
        if (graphWhat_ == UsageBars) {
            // The sum sign appears only when several entries are added up.
            const QString sum = entries.size() > 1 ? QStringLiteral("Σ") : QString();
            first = estimate + sum + QStringLiteral("↓")
                + KTTotals::totalAsFormattedString(double(KTBandwidthHistoryEntry::sumBytesIn(bandwidth)));
            second = estimate + sum + QStringLiteral("↑")
                + KTTotals::totalAsFormattedString(double(KTBandwidthHistoryEntry::sumBytesOut(bandwidth)));
        } else {
            const QDateTime current = now();
            first = estimate + QStringLiteral("λ↓") + rateText(qint64(KTBandwidthHistoryEntry::avgInBytesSec(bandwidth, current)));
            second = estimate + QStringLiteral("λ↑") + rateText(qint64(KTBandwidthHistoryEntry::avgOutBytesSec(bandwidth, current)));
        }
        firstColor = targetColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()));
        secondColor = targetColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor()));
    } else {
        return {};
    }
    return {HistoryTextField::Run{first + QLatin1Char(' '), firstColor}, HistoryTextField::Run{second, secondColor}};
}

// Words the dates of the hovered range, leaving out what the period in view already tells: the
// date is added only for periods longer than a day, or for coarse steps.
QString KTHistoryGraph::detailDateStringForDate(const QDateTime &start, const QDateTime &end,
                                                const QDateTime &viewStart, const QDateTime &viewEnd) const
{
    const qint64 viewSpan = viewStart.isValid() && viewEnd.isValid() ? viewStart.secsTo(viewEnd) : 0;
    int dateStyle = viewSpan > 86400 ? HistoryDateText::Short : HistoryDateText::None;
    int timeStyle = HistoryDateText::None;
    const qint64 span = start.secsTo(end);
    // One calendar day counts as a day also when daylight saving makes it 23 or 25 hours long.
    const QDateTime localStart = start.toLocalTime(), localEnd = end.toLocalTime();
    const bool oneDay = span == 86400
        || (localStart.time() == QTime(0, 0) && localEnd.time() == QTime(0, 0)
            && localStart.date().addDays(1) == localEnd.date());
    const QDateTime current = now();
    // Captures the styles by reference, so the changes made to them further down take effect when
    // it is called.
    const auto text = [&](const QDateTime &date) { return HistoryDateText::format(date, dateStyle, timeStyle, true, current); };
    if (oneDay) {
        // A full day inside a period of at most a day is the whole view, so no date is needed.
        if (dateStyle == HistoryDateText::None)
            return QString();
        return text(start);
    }
    if (span < 86400) {
        // Ranges shorter than a day need times to tell start from end; in a longer period the date
        // stays in front of them.
        timeStyle = HistoryDateText::Short;
    } else if (graphLoD_ >= 3) {
        // From detail level 3 upwards, ranges longer than a day are told by dates alone, without
        // times.
        dateStyle = HistoryDateText::Short;
    } else {
        timeStyle = HistoryDateText::Short;
    }
    if (dateStyle == HistoryDateText::None && timeStyle == HistoryDateText::None)
        return QString();
    return QStringLiteral("%1 - %2").arg(text(start), text(end));
}

// The detail and header overlays share the strip at the top, so one slides down while the other
// slides up. Both are made visible first, in case hideAllOverlays has hidden them.
void KTHistoryGraph::showDetailOverlay()
{
    detailOverlay_->setVisible(true);
    headerOverlay_->setVisible(true);
    setOverlayColors();
    ViewAdditions::slideDown(detailOverlay_, this);
    ViewAnimator::fadeTo(detailOverlay_, 1.0);
    ViewAdditions::slideUp(headerOverlay_, this);
}

// Swaps the overlays back. The detail overlay stays visible as a widget so that its way out can be
// seen; its fading is started by updateDetailOverlay.
void KTHistoryGraph::hideDetailOverlay()
{
    detailOverlay_->setVisible(true);
    headerOverlay_->setVisible(true);
    ViewAdditions::slideUp(detailOverlay_, this);
    ViewAdditions::slideDown(headerOverlay_, this);
}

void KTHistoryGraph::showAllOverlays()
{
    detailOverlay_->setVisible(true);
    headerOverlay_->setVisible(true);
}

// Hides both at once without animation. The next showDetailOverlay or hideDetailOverlay makes them
// visible again.
void KTHistoryGraph::hideAllOverlays()
{
    detailOverlay_->setVisible(false);
    headerOverlay_->setVisible(false);
}

// Both overlays use one colour, which also tints the highlighted steps in the hover layer.
void KTHistoryGraph::setOverlayColors()
{
    detailOverlayColor_ = ViewPalette::toQColor(Configuration::detailOverlayBackgroundColor());
    headerOverlayColor_ = detailOverlayColor_;
    detailOverlay_->setFillColor(detailOverlayColor_);
    headerOverlay_->setFillColor(headerOverlayColor_);
}

// ---------------------------------------------------------------- CSV

QString KTHistoryGraph::csvDateText(const QDateTime &date)
{
    return HistoryDateText::format(date, HistoryDateText::Short, HistoryDateText::Short, false);
}

// The titles must match the fields of csvRecords in number and order, for both kinds of graph.
QStringList KTHistoryGraph::csvHeader() const
{
    if (graphWhat_ == ConnectionQuality)
        return {QStringLiteral("Period Start"), QStringLiteral("Target"), QStringLiteral("Average Response Time (ms)"),
                QStringLiteral("Average Packet Loss (%)")};
    return QStringList{QStringLiteral("Period Start"),
                       QStringLiteral("Target"),
                       QStringLiteral("Total In Bytes"),
                       QStringLiteral("Total Out Bytes"),
                       QStringLiteral("Total In Bytes (formatted)"),
                       QStringLiteral("Total Out Bytes (formatted)")}
        + KTDataLog::rateColumnTitles();
}

// Gives one record per entry in the graph's order. An entry whose type does not match the graph
// still gets a row, with zeros, so no period is missing from the export.
QList<QStringList> KTHistoryGraph::csvRecords() const
{
    QList<QStringList> records;
    const QString description = target_ ? target_->description() : QString();
    for (const std::shared_ptr<KTHistoryEntry> &entry : graphData_) {
        QStringList fields{csvDateText(entry->startDate()), description};
        if (graphWhat_ == ConnectionQuality) {
            const auto q = asQuality(entry);
            const qint64 response = q ? q->averageResponseTime() : 0;
            const float loss = q ? q->packetLossPercentage() : 0.0f;
            // Response times are divided by 1000 to give milliseconds, so 25300 becomes 25.300000;
            // the loss fraction becomes a percentage, so 0.015 reads 1.500000%.
            fields << QString::asprintf("%f", double(response) / 1000.0) << QString::asprintf("%f%%", double(loss) * 100);
        } else {
            const auto b = asBandwidth(entry);
            const quint64 in = b ? b->sumBytesIn() : 0;
            const quint64 out = b ? b->sumBytesOut() : 0;
            const double seconds = double(entry->startDate().msecsTo(entry->endDate())) / 1000.0;
            const auto rate = [&](quint64 bytes) {
                // Averages over the entry's whole span: 3600000 bytes in an hour give 1000. An
                // entry without length, or with its end before its start, gives 0 instead of a
                // division by zero.
                return seconds > 0 ? qint64(float(bytes) / seconds) : qint64(0);
            };
            fields << QString::number(in) << QString::number(out) << KTTotals::totalAsFormattedString(double(in))
                   << KTTotals::totalAsFormattedString(double(out)) << rateText(rate(in)) << rateText(rate(out));
        }
        records.append(fields);
    }
    return records;
}

// Puts the titles first and then the records, all through the same line writer, so that quoting
// and separators agree.
QByteArray KTHistoryGraph::csvBytes() const
{
    QByteArray bytes = KTDataLog::csvLine(csvHeader());
    for (const QStringList &record : csvRecords())
        bytes += KTDataLog::csvLine(record);
    return bytes;
}
