/*
 * Draws a bandwidth target's rates, arrows and totals and places its mini graph. The setters store
 * ready-made texts; layout() works out the parts from the font, the view's size and the
 * configuration, and both paintEvent() and resizeMember() use it, so text and graph agree. Layout
 * rectangles have y upwards and are turned over just before drawing. activityBars() uses none of
 * the texts and reads the target's series directly.
 */
#include "StatusItemBandwidthView.h"

#include "BandwidthMiniGraph.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "MonitoredTarget.h"
#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
// Caps the line pitch so that two lines take at most 19 points, even when the font's own height is
// larger.
constexpr double MaximumLineHeight = 9.5;

// A rectangle given with y upwards in a view of the given height, as the painter's.
QRectF flipped(const QRectF &rect, double height)
{
    // In a view 22 high, a rectangle at y 2 with height 5 ends up at 22 - 2 - 5 = 15 from the top.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// Size of a two-line sample text: the wider line plus the capped line height per line.
QSizeF sampleSize(const QFont &font, const QString &first, const QString &second)
{
    const QFontMetricsF metrics(font);
    const double width = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    const double line = std::min(metrics.height(), MaximumLineHeight);
    return QSizeF(width, 2 * line);
}
} // namespace

StatusItemBandwidthView::StatusItemBandwidthView(const QRectF &frame, const std::shared_ptr<MonitoredTarget> &target)
    : StatusItemView(frame, target)
{
    // A virtual call in a constructor runs this class's version, which is the one wanted here.
    resizeMember();
}

StatusItemBandwidthView::Layout StatusItemBandwidthView::layout() const
{
    Layout l;
    const QRectF b(0, 0, width(), height());
    // Columns are sized from fixed sample texts, not from the current figures, so the parts don't
    // shift as the rates change.
    const QSizeF rateSample = sampleSize(normalFont(), QStringLiteral("0,000 Mb/s"), QStringLiteral("0,000 Mb/s"));
    const QSizeF totalsSample = sampleSize(normalFont(), QStringLiteral("0,000 MB "), QStringLiteral("0,000 MB "));
    const QSizeF rateColumn(rateSample.width() + 2.0, rateSample.height());
    const QSizeF totalsColumn(totalsSample.width() + 2.0, totalsSample.height());
    // Centres the two lines: in a view 22 high with the line capped at 9.5, the text is 19 high
    // and starts at 1.5.
    const double textY = (b.height() - rateSample.height()) / 2;
    l.rateRect = QRectF(QPointF(b.x() + 3.0, textY), rateColumn);
    // The rate column starts at 3, so adding 5 to its width leaves a gap of 2 before the arrows: a
    // column 50 wide ends at 53 and the arrows start at 55.
    const double a = b.x() + rateColumn.width() + 5.0;
    l.arrowRect = QRectF(a, b.y() + 2.0, 5.0, b.y() + b.height() - 2.0);

    const ConfigurationTargetRef config = monitoredTarget() ? monitoredTarget()->configuration() : nullptr;
    const bool totals = totalsEnabled(config.get());
    // Without a graph the totals follow the arrows, after their width of 5 and a gap of 2.
    double totalsX = a + 5.0 + 2.0;
    if (miniGraph()) {
        // The graph gets what the other parts leave over. In a view 160 wide with arrows at 55
        // that is 160 - 62 - 2 = 96; a totals column 50 wide reduces it to 44. The graph then
        // spans 62 to 106 and the totals 108 to 158, with 2 left at the right edge.
        double graphWidth = b.width() - (a + 5.0 + 2.0) - 2.0;
        if (totals)
            graphWidth -= totalsColumn.width() + 2.0;
        l.miniGraphFrame = QRectF(a + 5.0 + 2.0, b.y(), graphWidth, b.height());
        // When no width is left for the graph, the totals keep their place right after the arrows.
        if (graphWidth > 0)
            totalsX = l.miniGraphFrame.x() + graphWidth + 2.0;
    }
    if (totals)
        l.totalsRect = QRectF(QPointF(totalsX, textY), totalsColumn);
    return l;
}

void StatusItemBandwidthView::resizeMember()
{
    if (!miniGraph())
        return;
    const QRectF frame = layout().miniGraphFrame;
    // The computed width can be zero or negative in a narrow view; the graph is then collapsed to
    // nothing.
    if (frame.width() > 0)
        miniGraph()->setGeometry(flipped(frame, height()).toRect());
    else
        miniGraph()->setGeometry(0, 0, 0, 0);
}

QColor StatusItemBandwidthView::textColor() const
{
    // The click is tested first, so a clicked view uses the selection colour even when its target
    // has an error.
    if (clicked())
        return selectedMenuItemTextColor();
    if (targetHasError())
        return disabledControlTextColor();
    return standardTextColor();
}

QString StatusItemBandwidthView::toolTipText() const
{
    // The placeholder replaces null texts only; an empty but non-null text is shown as it is. All
    // three values go in with one arg() call, so a "%2" inside the description is not taken for a
    // marker.
    QString text = QStringLiteral("%1: ↑ %2  ↓ %3")
                       .arg(targetDescription(), outRateText_.isNull() ? QStringLiteral("-.-") : outRateText_,
                            inRateText_.isNull() ? QStringLiteral("-.-") : inRateText_);
    const ConfigurationTargetRef config = monitoredTarget() ? monitoredTarget()->configuration() : nullptr;
    if (totalsEnabled(config.get()) && !outTotalText_.isNull() && !inTotalText_.isNull())
        text += QStringLiteral("  (↑ %1  ↓ %2)").arg(outTotalText_, inTotalText_);
    return text;
}

void StatusItemBandwidthView::drawTwoLines(QPainter &painter, const QRectF &rect, const QString &upper,
                                           const QString &lower, const QColor &color) const
{
    const QFontMetricsF metrics(normalFont());
    const double line = std::min(metrics.height(), MaximumLineHeight);
    const QRectF r = flipped(rect, height());
    painter.setFont(normalFont());
    painter.setPen(color);
    const QString lines[2] = {upper, lower};
    for (int i = 0; i < 2; ++i) {
        // Right aligned, cut at the tail when too wide.
        const QString shown = metrics.elidedText(lines[i], Qt::ElideRight, r.width());
        // Measured after the text is cut, so a shortened text also ends at the right edge.
        const double x = r.x() + r.width() - metrics.horizontalAdvance(shown);
        const double baseline = r.y() + i * line + metrics.ascent() - (metrics.height() - line) / 2;
        painter.drawText(QPointF(x, baseline), shown);
    }
}

void StatusItemBandwidthView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Layout l = layout();
    const QColor color = textColor();
    // The rates are shown as a pair: if one is null, both lines become placeholders, whereas the
    // tool tip decides for each one separately.
    const bool rates = !outRateText_.isNull() && !inRateText_.isNull();
    drawTwoLines(painter, l.rateRect, rates ? outRateText_ : QStringLiteral("-.-"),
                 rates ? inRateText_ : QStringLiteral("-.-"), color);
    drawUpDownArrows(painter, l.arrowRect, color, color, height());
    // The graph is only told the current state here; its drawing is not part of this method.
    if (miniGraph()) {
        miniGraph()->setSelected(clicked());
        miniGraph()->setIsError(targetHasError());
    }
    // An empty rectangle is how layout() reports that totals are switched off.
    if (!l.totalsRect.isEmpty()) {
        const bool totals = !outTotalText_.isNull() && !inTotalText_.isNull();
        drawTwoLines(painter, l.totalsRect, totals ? outTotalText_ : QStringLiteral("-.- MB"),
                     totals ? inTotalText_ : QStringLiteral("-.- MB"), color);
    }
}

void StatusItemBandwidthView::drawUpDownArrows(QPainter &painter, const QRectF &rect, const QColor &up,
                                               const QColor &down, double height)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Each arrow gets half the height less 3. For a rectangle from 2 to 22 the up arrow spans 12
    // to 19 and the down arrow 3 to 10, so they never touch.
    drawArrow(painter, QRectF(x, y + h / 2, w, h / 2 - 3), 0, up, height);
    drawArrow(painter, QRectF(x, y + 1, w, h / 2 - 3), 1, down, height);
}

void StatusItemBandwidthView::drawArrow(QPainter &painter, const QRectF &rect, int orientation, const QColor &color,
                                        double height)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double mid = x + w / 2;
    // The arrow is computed with y upwards; this turns each point over for the painter.
    const auto at = [height](double px, double py) { return QPointF(px, height - py); };
    painter.save();
    QPen pen(color, 1.5);
    // Flat caps end the shaft exactly at its end points, so it doesn't stick out past the tip.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(at(mid, y), at(mid, y + h));
    QPainterPath triangle;
    // The tip lies on the rectangle's lower edge for 1 and on the upper edge otherwise, with the
    // base 4 points behind it.
    if (orientation == 1) {
        triangle.moveTo(at(mid, y));
        triangle.lineTo(at(x, y + 4));
        triangle.lineTo(at(x + w, y + 4));
    } else {
        triangle.moveTo(at(mid, y + h));
        triangle.lineTo(at(x, y + h - 4));
        triangle.lineTo(at(x + w, y + h - 4));
    }
    triangle.closeSubpath();
    painter.setBrush(color);
    painter.drawPath(triangle);
    painter.restore();
}

TrayActivityIcon::Group StatusItemBandwidthView::activityBars() const
{
    const std::shared_ptr<MonitoredTarget> target = monitoredTarget();
    if (!target)
        return {};
    // A missing series or an invalid latest value counts as a rate of 0, so both bars remain in
    // place; a missing target gives no bars at all.
    const auto level = [](const std::shared_ptr<GraphDataArray> &series, qint64 top) {
        const QVariant latest = series ? series->latestAsNumber() : QVariant();
        return TrayActivityIcon::rateLevel(latest.isValid() ? latest.toDouble() : 0.0, double(top));
    };
    const bool error = target->hasError();
    return {{level(target->outDataArray(), target->outboundMaxBandwidth()), ViewPalette::toQColor(target->uploadColor()),
             error},
            {level(target->inDataArray(), target->inboundMaxBandwidth()), ViewPalette::toQColor(target->downloadColor()),
             error}};
}
