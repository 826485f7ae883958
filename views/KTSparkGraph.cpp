/*
 * Strokes a line of recent latency samples with a vertical gradient as the pen's brush. Each paint
 * first runs drawGradientLayer(), which settles the scale, fills the gradient stops and lets
 * plotMaskLayer() rebuild the line. The scale must come first, because colours and line are both
 * computed from maximumMicroseconds_. Target and series are reached through weak links that are
 * locked again on each use, so they can vanish between two passes.
 */
#include "KTSparkGraph.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DrawingAdditions.h"
#include "GraphDataArray.h"
#include "LatencyColors.h"
#include "MonitoredTargetLink.h"
#include "MonotonicClock.h"
#include "SparkGraphHopLink.h"
#include "ViewPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

KTSparkGraph::KTSparkGraph(QWidget *parent) : QWidget(parent), clock_([] { return MonotonicClock::nowNanoseconds(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    graphRect_ = modelBounds().adjusted(Constants::DrawingAreaInset, Constants::DrawingAreaInset,
                                        -Constants::DrawingAreaInset, -Constants::DrawingAreaInset);
}

void KTSparkGraph::setMonitoredTarget(const std::shared_ptr<MonitoredTargetLink> &target) { monitoredTarget_ = target; }

// A live hop decides alone: if it has no target the result is null, and the target set directly is
// not tried. That one is used again once the hop has expired.
std::shared_ptr<MonitoredTargetLink> KTSparkGraph::monitoredTarget() const
{
    if (const std::shared_ptr<SparkGraphHopLink> hop = dashboardTarget_.lock())
        return hop->monitoredTarget();
    return monitoredTarget_.lock();
}

void KTSparkGraph::setDashboardTarget(const std::shared_ptr<SparkGraphHopLink> &hop) { dashboardTarget_ = hop; }

std::shared_ptr<GraphDataArray> KTSparkGraph::dataArray() const
{
    if (const std::shared_ptr<SparkGraphHopLink> hop = dashboardTarget_.lock())
        return hop->dataArray();
    if (const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget_.lock())
        return target->connectionQualityDataArray();
    return {};
}

void KTSparkGraph::setClock(std::function<quint64()> clock) { clock_ = std::move(clock); }

qint64 KTSparkGraph::automaticYmax() const
{
    const std::shared_ptr<GraphDataArray> series = dataArray();
    if (!series)
        return 0;
    return series->maxForSize(quint64(double(width()) / Constants::GraphResolution));
}

void KTSparkGraph::updateYScale(const QRectF &bounds)
{
    // With a shared scale the value given to setMaximumMicroseconds() must survive the drawing
    // pass.
    if (sharedYmax_)
        return;
    const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
    if (!target) {
        // Nothing to read a scale from: the floor of an empty automatic scale.
        maximumMicroseconds_ = 30;
        return;
    }
    // 0 picks the scale from the series, 1 takes the target's maximum plus 5 percent, and other
    // values are divided by 8. Fractions are cut off: a maximum of 1010 gives 1010 + 50 = 1060, a
    // choice of 8000 gives 1000.
    const double choice = Configuration::getDropdownObjectDoubleValue(Keys::GraphScale, target->configuration());
    if (choice == 0) {
        const std::shared_ptr<GraphDataArray> series = target->connectionQualityDataArray();
        maximumMicroseconds_ = series ? series->maxForSize(quint64(bounds.width() / Constants::GraphResolution)) : 30;
    } else if (choice == 1) {
        const double m = target->maxBandwidth();
        maximumMicroseconds_ = qint64(m) + qint64(m * 0.05);
    } else {
        maximumMicroseconds_ = qint64(choice / 8);
    }
}

void KTSparkGraph::plotMaskLayer(const GraphDataArray &live, const QRectF &rect)
{
    const GraphDataArray shown = live.snapshot(); // the poll adds samples meanwhile
    const GraphDataArray *series = &shown;
    const double rx = rect.x(), ry = rect.y(), rw = rect.width(), rh = rect.height();
    const quint64 now = clock_();
    const qint64 count = qint64(series->count());
    // The inset of 3 on both sides makes this negative for a widget narrower than 6 points.
    // Leaving here also keeps a negative quotient out of the unsigned cast below.
    if (rw < 0)
        return; // the line keeps its previous shape
    const qint64 first = series->earliestDatapointForTimespan(quint64(rw / Constants::GraphResolution));
    // If no sample index is found, n is one slot per second of width and may exceed the sample
    // count. With a width of 100 and 40 samples, j runs from -60 to 39 and the first 60 rounds
    // plot nothing. If the index is 250 of 300 samples, n is 50 and j runs from 250 to 299.
    const qint64 n = first == GraphDataArray::NotFound ? qint64(rw / Constants::GraphResolution) : count - first;

    paths_.clear();
    bool gap = false;
    // A maximum of 0 gives no finite scale; the isfinite() test below then drops the points.
    const double scale = rh / double(maximumMicroseconds_);
    for (qint64 i = 0; i < n; ++i) {
        bool valid = false;
        QPointF point;
        const qint64 j = count - n + i;
        if (j >= 0) {
            const QVariant timestamp = series->timestampAtIndex(quint64(j));
            const QVariant value = timestamp.isValid() ? series->numberAtIndex(quint64(j)) : QVariant();
            if (timestamp.isValid() && value.isValid()) {
                const quint64 t = quint64(timestamp.toDouble());
                // A sample newer than the pass's own "now" counts as brand new.
                const quint64 age = t >= now ? 0 : (now - t) / 1000000000ull;
                // Age is in whole seconds: with rx 3 and rw 100, a sample 2.9 seconds old has age
                // 2 and lands at x = 101.
                const double x = (rx + rw) - double(age) * Constants::GraphResolution;
                if (x >= 0) {
                    const double v = value.toDouble();
                    // The value -1 marks a lost sample. It only raises the flag, while samples
                    // that are invalid or too far left are skipped without breaking the line.
                    if (qint64(v) == -1) {
                        gap = true;
                    } else {
                        const double y = ry + scale * v;
                        valid = std::isfinite(y);
                        point = QPointF(x, y);
                    }
                }
            }
        }
        // The flag stays up until a valid point is plotted. Since addNewPath() does nothing while
        // the latest segment is empty, a run of lost samples makes a single break.
        if (gap)
            paths_.addNewPath();
        if (valid) {
            paths_.addPointToCurrentPath(point);
            gap = false;
        }
    }
    // Tails come after the last point, because a circle is appended to its segment and further
    // points would continue from the circle.
    paths_.addTails(rect);
    maskPath_ = DrawingAdditions::cgPath(paths_.combine());
}

void KTSparkGraph::drawGradientLayer()
{
    const QRectF bounds = modelBounds();
    graphRect_ = bounds.adjusted(Constants::DrawingAreaInset, Constants::DrawingAreaInset,
                                 -Constants::DrawingAreaInset, -Constants::DrawingAreaInset);
    updateYScale(bounds);

    gradientColors_.clear();
    gradientLocations_.clear();
    // A clicked graph gets one flat colour over its full height, whatever the latency.
    if (isClicked_) {
        gradientColors_ = {ViewPalette::secondaryLabelColor(), ViewPalette::secondaryLabelColor()};
        gradientLocations_ = {0.0f, 1.0f};
        gradientHeight_ = bounds.height();
    } else {
        double factor = 0;
        const std::shared_ptr<SparkGraphHopLink> hop = dashboardTarget_.lock();
        const qint64 minimum = hop ? hop->minimumLatencyMicroseconds() : LatencyColors::UseStoredValue;
        const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
        const LatencyColors *colors = target ? target->latencyColors() : nullptr;
        if (colors) {
            const LatencyColors::ColorsAndPositions set = colors->colorsAndPositions(maximumMicroseconds_, minimum);
            gradientColors_ = {ViewPalette::toQColor(set.normalColor.value_or(KTColor{})),
                               ViewPalette::toQColor(set.slightColor.value_or(KTColor{})),
                               ViewPalette::toQColor(set.heavyColor.value_or(KTColor{}))};
            gradientLocations_ = {float(set.normalPosition), float(set.slightPosition), float(set.heavyPosition)};
            factor = set.gradientScaleFactor;
        } else {
            // Nothing to colour the line with: an invisible gradient.
            const QColor text = ViewPalette::labelColor();
            gradientColors_ = {text, text, text};
            gradientLocations_ = {0.0f, 0.0f, 0.0f};
        }
        // A factor left at 0 gives height 0, which paintEvent() takes as nothing to draw. A factor
        // of 0.5 on a 40-point widget ends the gradient at 20.
        gradientHeight_ = bounds.height() * factor;
    }
    // Without a series maskPath_ keeps the previous line, which is why paintEvent() checks
    // dataArray() again before stroking.
    if (const std::shared_ptr<GraphDataArray> series = dataArray())
        plotMaskLayer(*series, graphRect_);
}

void KTSparkGraph::paintEvent(QPaintEvent *)
{
    drawGradientLayer();
    if (gradientHeight_ <= 0 || gradientColors_.isEmpty() || maskPath_.isEmpty() || !dataArray())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // After these two steps y = 0 is the bottom edge and y = height() the top, as the plotted
    // points expect.
    painter.translate(0, height());
    painter.scale(1, -1);
    // Location 0 at the bottom edge, 1 at the gradient's height; beyond it
    // the last colour continues.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, gradientHeight_));
    // Stops are clamped because QGradient rejects positions outside 0 to 1, which would lose the
    // colour.
    for (qsizetype i = 0; i < gradientColors_.size() && i < gradientLocations_.size(); ++i)
        gradient.setColorAt(std::clamp(double(gradientLocations_[i]), 0.0, 1.0), gradientColors_[i]);
    QPen pen(QBrush(gradient), Constants::LineThickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(maskPath_);
}
