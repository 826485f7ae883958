/*
 * Draws the usage text in a rounded outline and turns the same target's usage into one bar for the
 * square tray picture. The setters only store values, so whoever fills the view in calls
 * setNeedsDisplay afterwards. The warning and initialised flags steer both the outline and the
 * bar.
 */
#include "StatusItemUsageView.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTUsageTotals.h"
#include "MonitoredTarget.h"

#include <QFontMetricsF>
#include <QPainter>

// A frame of 50 by 22 leaves a rectangle of 46 by 18 at 2, 2.
StatusItemUsageView::StatusItemUsageView(const QRectF &frame)
    : StatusItemMemberView(frame), usageFont_(systemFont(10.0)), usageSuffixFont_(systemFont(8.0)),
      usageDrawRect_(2.0, 2.0, frame.width() - 4.0, frame.height() - 4.0)
{
}

// The order matters: a warning wins over missing figures and over a target in error.
QColor StatusItemUsageView::outlineColor() const
{
    if (usageWarning_)
        return QColor::fromRgbF(0.367f, 0.0f, 0.0f, 1.0f);
    if (!isInitialised_ || (monitoredTarget_ && monitoredTarget_->hasError()))
        return QColor::fromRgbF(0.489f, 0.489f, 0.489f, 1.0f);
    return standardTextColor();
}

QString StatusItemUsageView::toolTipText() const
{
    return usageText_.isEmpty() ? QString() : QStringLiteral("Usage: %1").arg(usageText_);
}

void StatusItemUsageView::paintEvent(QPaintEvent *)
{
    if (usageText_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The rectangle is given with y upwards.
    const QRectF r(usageDrawRect_.x(), height() - usageDrawRect_.y() - usageDrawRect_.height(), usageDrawRect_.width(),
                   usageDrawRect_.height());
    painter.setPen(QPen(outlineColor(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, 4.0, 4.0);

    // The unit follows the first space; the shown text has no spaces.
    const qsizetype space = usageText_.indexOf(QLatin1Char(' '));
    QString shown = usageText_;
    shown.remove(QLatin1Char(' '));
    // For "12.3 GB" the space is at 4 and the shown text is "12.3GB", so the split gives "12.3"
    // and "GB". The index still fits because nothing before the first space was removed.
    const QString number = space < 0 ? shown : shown.left(space);
    const QString suffix = space < 0 ? QString() : shown.mid(space);
    const QFontMetricsF numberMetrics(usageFont_);
    const QFontMetricsF suffixMetrics(usageSuffixFont_);
    const double total = numberMetrics.horizontalAdvance(number) + suffixMetrics.horizontalAdvance(suffix);
    // Number and unit are centred as one piece and share a baseline taken from the larger font, so
    // the smaller unit does not float upwards.
    const QRectF textRect = r.translated(1.0, 3.0);
    double x = textRect.x() + (textRect.width() - total) / 2;
    const double baseline = textRect.y() + numberMetrics.ascent();
    painter.setPen(standardTextColor());
    painter.setFont(usageFont_);
    painter.drawText(QPointF(x, baseline), number);
    x += numberMetrics.horizontalAdvance(number);
    painter.setFont(usageSuffixFont_);
    painter.drawText(QPointF(x, baseline), suffix);
}

TrayActivityIcon::Group StatusItemUsageView::activityBars() const
{
    const MonitoredTarget *target = monitoredTarget_.get();
    // Without a target or real figures the bar is empty, with the flag set that otherwise carries
    // the target's error state.
    if (!target || !isInitialised_)
        return {{0.0, QColor(), true}};
    double used = target->currentAnytimeUsageBytes();
    double quota = target->maximumAnytimeQuotaBytes();
    // With the setting at 1 the bar follows the current period; a target without totals counts as
    // off-peak.
    if (Configuration::getInteger(Keys::UsageMonitorQuotaType) == 1) {
        const std::shared_ptr<KTUsageTotals> totals = KTUsageTotals::from(target->totals());
        const bool peak = totals && totals->currentUsagePeriod() == 1;
        used = peak ? target->currentPeakUsageBytes() : target->currentOffPeakUsageBytes();
        quota = peak ? target->maximumPeakQuotaBytes() : target->maximumOffPeakQuotaBytes();
    }
    // A quota of zero gives an empty bar instead of a division by zero. The share is not capped
    // here: 150 used of 100 gives 1.5.
    const double share = quota > 0 ? used / quota : 0.0;
    // Excessive usage in the dark red of the usage view's outline.
    const QColor colour = usageWarning_ ? QColor::fromRgbF(0.75f, 0.1f, 0.1f) : QColor();
    return {{share, colour, target->hasError()}};
}
