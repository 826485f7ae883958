/*
 * Draws a latency text with a smaller unit and keeps the optional spark graph to its right. The
 * constructor fixes the text's rectangle from a sample text, and resizeMember() gives the graph
 * the remaining width. setPingText() only stores the text that paintEvent() and the tool tip use,
 * while activityBars() takes its number from the target's series, so the two have separate
 * sources.
 */
#include "StatusItemConnectionQualityView.h"

#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "GraphDataArray.h"
#include "KTSparkGraph.h"
#include "MonitoredTarget.h"
#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QPainter>

StatusItemConnectionQualityView::StatusItemConnectionQualityView(const QRectF &frame,
                                                                 const std::shared_ptr<MonitoredTarget> &target)
    : StatusItemView(frame, target), suffixFont_(systemFont(9.0))
{
    // The font must be set before it is measured, and the rectangle must exist before
    // resizeMember() reads it.
    setNormalFont(systemFont(11.0));
    const QFontMetricsF metrics(normalFont());
    pingTextRect_ = QRectF(2.0, 4.0, metrics.horizontalAdvance(QStringLiteral("000.00 ms")), metrics.height());
    resizeMember();
}

QColor StatusItemConnectionQualityView::textColor() const
{
    // The click comes before the error, so the selection colour wins when both apply.
    if (clicked())
        return selectedMenuItemTextColor();
    if (targetHasError())
        return secondaryLabelColor();
    return standardTextColor();
}

void StatusItemConnectionQualityView::resizeMember()
{
    KTSparkGraph *graph = sparkGraph();
    if (!graph)
        return;
    // The 6 covers the text's left offset of 2 and a right margin of 4: in a view 120 wide with a
    // text 55 wide, the graph is 59 wide and spans 57 to 116.
    const double graphWidth = width() - pingTextRect_.width() - 6.0;
    // The width is held at zero or above, since a narrow view would make it negative.
    graph->setGeometry(QRectF(pingTextRect_.x() + pingTextRect_.width(), 0, std::max(0.0, graphWidth), height()).toRect());
    graph->update();
}

QString StatusItemConnectionQualityView::toolTipText() const
{
    return QStringLiteral("%1: %2").arg(targetDescription(), pingText_);
}

void StatusItemConnectionQualityView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(textColor());
    // The unit: the last two characters, whatever they are.
    const bool withSuffix = pingText_.size() >= 2;
    // "12.34 ms" splits into "12.34 " and "ms". The initial "-.-" is split too, into "-" and ".-",
    // so its last two characters appear in the smaller font.
    const QString main = withSuffix ? pingText_.left(pingText_.size() - 2) : pingText_;
    const QString suffix = withSuffix ? pingText_.right(2) : QString();
    const QFontMetricsF mainMetrics(normalFont());
    const QFontMetricsF suffixMetrics(suffixFont_);
    const double total = mainMetrics.horizontalAdvance(main) + suffixMetrics.horizontalAdvance(suffix);
    // Right aligned in the text's rectangle, which is given with y upwards.
    const QRectF r(pingTextRect_.x(), height() - pingTextRect_.y() - pingTextRect_.height(), pingTextRect_.width(),
                   pingTextRect_.height());
    // The text is not cut: one wider than the rectangle keeps its right edge and extends to the
    // left.
    double x = r.x() + r.width() - total;
    // Both parts use the baseline of the larger font, so the smaller unit stands on the same line
    // as the number.
    const double baseline = r.y() + mainMetrics.ascent();
    painter.setFont(normalFont());
    painter.drawText(QPointF(x, baseline), main);
    x += mainMetrics.horizontalAdvance(main);
    painter.setFont(suffixFont_);
    painter.drawText(QPointF(x, baseline), suffix);
    if (KTSparkGraph *graph = sparkGraph())
        graph->setIsClicked(clicked());
}

TrayActivityIcon::Group StatusItemConnectionQualityView::activityBars() const
{
    const std::shared_ptr<MonitoredTarget> target = monitoredTarget();
    const std::shared_ptr<GraphDataArray> series = target ? target->connectionQualityDataArray() : nullptr;
    // A missing target also ends up here as a null series, so target can be used without a test
    // below.
    if (!series)
        return {};
    const QVariant latest = series->latestAsNumber();
    const ConfigurationTargetRef config = target->configuration();
    double heavyMs = config ? config->doubleValue(Keys::ConnectionQualityHeavyCongestionLatency) : 0.0;
    // Written as a negated comparison so that NaN is replaced as well as zero and negative
    // settings.
    if (!(heavyMs > 0))
        heavyMs = 125.0;
    const double microseconds = latest.isValid() ? latest.toDouble() : 0.0;
    // A lost answer (-1) fills the bar in the packet-loss colour.
    const double level = microseconds < 0 ? 1.0 : microseconds / (heavyMs * 1000.0);
    const KTColor colour = target->colorForValue(qint64(microseconds), target->maximumLatencyMicroseconds(),
                                                 target->minimumLatencyMicroseconds());
    return {{level, ViewPalette::toQColor(colour), target->hasError()}};
}
