/*
 * Paints the strip behind a tile's summary as a stack: window colour, status layer, highlight
 * layer and divider line. Two animations, one per layer, write the layer colours step by step and
 * ask for a repaint; painting only reads those colours. Both are started through one helper, which
 * jumps to the end colour when a fade would not be seen. Pointer and show events are handed on to
 * the tile.
 */
#include "KTSummaryBackgroundView.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTCollectionViewItem.h"
#include "ViewPalette.h"

#include <QPainter>

namespace {
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

KTSummaryBackgroundView::KTSummaryBackgroundView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("summaryBackgroundView"));
    // Opaque: it paints the tile's background itself, so a change of the
    // strip repaints nothing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (QVariantAnimation *animation : {&statusFade_, &hoverFade_})
        animation->setEasingCurve(QEasingCurve::Linear);
    connect(&statusFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        backgroundLayerColor_ = value.value<QColor>();
        update();
    });
    connect(&hoverFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        highlightLayerColor_ = value.value<QColor>();
        update();
    });
}

void KTSummaryBackgroundView::setBackgroundLayerColor(const QColor &color)
{
    // Stopped first, even when the colour is already right: a running fade would overwrite it at
    // its next step.
    statusFade_.stop();
    if (backgroundLayerColor_ == color)
        return;
    backgroundLayerColor_ = color;
    update();
}

void KTSummaryBackgroundView::fade(QVariantAnimation &animation, const QColor &from, const QColor &to, int ms)
{
    // A new fade replaces one that still runs.
    animation.stop();
    // Without a duration or while hidden, the end colour is set at once. The animation's address
    // tells which of the two layers it drives.
    if (ms <= 0 || !isVisible()) {
        animation.setStartValue(to);
        animation.setEndValue(to);
        if (&animation == &statusFade_)
            backgroundLayerColor_ = to;
        else
            highlightLayerColor_ = to;
        update();
        return;
    }
    animation.setDuration(ms);
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.start();
}

void KTSummaryBackgroundView::animateBackgroundColor(const QColor &color)
{
    const QColor faint = withAlpha(color, 0.1);
    // The first call shows nothing and only records the faint colour as the start of the next
    // fade. The full colour is kept from the second call on, so until then the dashboard highlight
    // uses the label colour.
    if (!previousBackgroundColor_) {
        statusFade_.stop();
        backgroundLayerColor_ = Qt::transparent;
        lastStatusFadeMs_ = 0;
        update();
    } else {
        // Half a poll interval ("RefreshInterval" is in milliseconds).
        const double seconds = Configuration::getFloat(Keys::RefreshInterval) / 1000.0 / 2.0;
        // Adding 0.5 rounds to the nearest millisecond: an interval of 3000 gives 1.5 s and a fade
        // of 1500 ms.
        lastStatusFadeMs_ = int(seconds * 1000.0 + 0.5);
        fade(statusFade_, *previousBackgroundColor_, faint, lastStatusFadeMs_);
        backgroundColor_ = color;
    }
    previousBackgroundColor_ = faint;
}

void KTSummaryBackgroundView::internetDashboardMouseIn()
{
    // Kept in a member because the fade-out starts from this same colour, even if the status
    // colour has changed meanwhile.
    dashboardHoverColor_ = backgroundColor_ ? withAlpha(*backgroundColor_, 0.2)
                                            : withAlpha(ViewPalette::secondaryLabelColor(), 0.1);
    highlightTarget_ = dashboardHoverColor_;
    fade(hoverFade_, Qt::transparent, dashboardHoverColor_, HoverFadeInMs);
}

void KTSummaryBackgroundView::internetDashboardMouseOut()
{
    highlightTarget_ = Qt::transparent;
    fade(hoverFade_, dashboardHoverColor_, Qt::transparent, HoverFadeOutMs);
}

int KTSummaryBackgroundView::dividerY() const
{
    return Configuration::getBool(Keys::TargetSummaryBarBelowGraph) ? height() - 1 : 0;
}

void KTSummaryBackgroundView::refreshDivider()
{
    if (dividerY() != drawnDividerY_)
        update();
}

void KTSummaryBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawnDividerY_ = dividerY();
    paintBackdrop(painter);
}

void KTSummaryBackgroundView::paintBackdrop(QPainter &painter) const
{
    // Qt clears nothing beneath an opaque widget, so this fill must come first; without it the
    // translucent layers would pile up on old pixels.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (backgroundLayerColor_.alpha() > 0)
        painter.fillRect(rect(), backgroundLayerColor_);
    if (highlightLayerColor_.alpha() > 0)
        painter.fillRect(rect(), highlightLayerColor_);
    // Read at every drawing, so a change of the setting shows at the next refresh.
    QPen pen(withAlpha(ViewPalette::quaternaryLabelColor(), 0.2));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    const int y = dividerY();
    // Half a pixel down centres the one-wide line on its row: at height 60 the lower divider runs
    // at 59.5.
    painter.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
}

void KTSummaryBackgroundView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the strip puts the tile in its not-hovered state. The pointer turns null once the
    // tile is destroyed, hence the test.
    if (parentItem_)
        parentItem_->handleMouseover(false);
}

void KTSummaryBackgroundView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (parentItem_)
        parentItem_->handleMouseover(true);
}

void KTSummaryBackgroundView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (parentItem_)
        parentItem_->handleMouseover(false);
}
