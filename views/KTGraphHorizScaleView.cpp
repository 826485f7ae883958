/*
 * Paints the values of a graph's horizontal grid lines in a strip and offers a button back to the
 * newest data. Each paint reads the scale, line spacing and line count that the graph worked out
 * in its own drawing, so the graph has to draw first for the figures to match. Mouse moves over
 * the strip are passed to the toolbar with the graph's own threshold, so strip and graph reveal it
 * alike. The graph, the toolbar and the figures are held weakly and checked before use.
 */
#include "KTGraphHorizScaleView.h"

#include "GraphDataArray.h"
#include "GraphTargetFigures.h"
#include "HoverButton.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

KTGraphHorizScaleView::KTGraphHorizScaleView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    buttonBackToNow_ = new HoverButton(this);
    buttonBackToNow_->setImageNamed(QStringLiteral("arrow.right.to.line"), QSize(12, 12));
    buttonBackToNow_->setToolTip(tr("Back to now"));
    buttonBackToNow_->resize(18, 18);
    ViewAnimator::setAlpha(buttonBackToNow_, 0.0);
}

QFont KTGraphHorizScaleView::labelFont()
{
    QFont font;
    font.setPixelSize(8);
    font.setStretch(QFont::Condensed);
    return font;
}

void KTGraphHorizScaleView::setAssociatedGraphView(KTGraphView *graph)
{
    // Without this, the button would go on scrolling the former graph as well.
    if (graph_)
        disconnect(buttonBackToNow_, nullptr, graph_, nullptr);
    graph_ = graph;
    if (graph)
        connect(buttonBackToNow_, &QToolButton::clicked, graph, &KTGraphView::scrollToHome);
}

bool KTGraphHorizScaleView::needsRefresh()
{
    const double yMax = graph_ ? double(graph_->yMax()) : 0.0;
    const bool changed = yMax != lastYmax_ || bottomYOffset_ != lastBottomYOffset_;
    lastYmax_ = yMax;
    lastBottomYOffset_ = bottomYOffset_;
    return changed;
}

void KTGraphHorizScaleView::paintEvent(QPaintEvent *)
{
    labels_.clear();
    if (!graph_)
        return;
    bottomYOffset_ = graph_->horizScrollerHeight() > 0 ? graph_->horizScrollerHeight() : 0;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(ViewPalette::labelColor());
    const std::shared_ptr<GraphTargetFigures> figures = figures_.lock();
    const bool inError = figures && figures->hasError();
    const quint64 format = figures ? figures->numberFormat() : (graph_->graphType() == 1 ? 1 : 8);
    const qint64 yMax = graph_->yMax();
    const float top = float(yMax);
    const double graphHeight = graph_->graphRect().height();
    const int interval = graph_->horizontalInterval();
    QString previous;
    for (int i = 1; i <= graph_->horizontalLinesCount(); ++i) {
        QString text = QStringLiteral("--");
        if (yMax != 0 && !inError && graphHeight > 0) {
            const double v = (double(top) + 0.23 * double(top)) / graphHeight * double(i * interval);
            text = GraphDataArray::numberAsFormattedString(qint64(v), format);
            // A scale below the format's first step gives the same text for
            // several lines: each figure is shown once, at its lowest line.
            if (text == previous)
                continue;
            previous = text;
        }
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        const double x = 0 + (width() - size.width()) / 2;
        const double y = i * interval - size.height() / 2 + 10 + 1 + bottomYOffset_ + (12 - size.height()) / 2;
        painter.drawText(QRectF(QPointF(x, height() - y - size.height()), size), Qt::AlignLeft | Qt::AlignTop, text);
        labels_.append({text, QRectF(QPointF(x, y), size)});
    }
}

void KTGraphHorizScaleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    buttonBackToNow_->move((width() - buttonBackToNow_->width()) / 2, height() - buttonBackToNow_->height() - 2);
}

void KTGraphHorizScaleView::mouseMovedTo(const QPointF &widgetPoint)
{
    if (!toolbar_ || !graph_)
        return;
    // The threshold counts upward from the bottom edge, widget points count downward from the top.
    const double y = height() - widgetPoint.y();
    toolbar_->mouseIsOverToolbar(y > graph_->graphToolbarVerticalMouseoverBounds());
}

void KTGraphHorizScaleView::mouseExitedView()
{
    if (toolbar_)
        toolbar_->mouseIsOverToolbar(false);
}

void KTGraphHorizScaleView::mouseMoveEvent(QMouseEvent *event)
{
    mouseMovedTo(event->position());
    QWidget::mouseMoveEvent(event);
}

void KTGraphHorizScaleView::leaveEvent(QEvent *event)
{
    mouseExitedView();
    QWidget::leaveEvent(event);
}
