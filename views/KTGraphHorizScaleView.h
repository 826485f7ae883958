#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>

class GraphTargetFigures;
class HoverButton;
class KTGraphToolbarView;
class KTGraphView;

// The strip of value labels beside a real-time graph: one label per
// horizontal grid line (the base line has none) and the back-to-now button.
class KTGraphHorizScaleView : public QWidget
{
    Q_OBJECT
public:
    struct Label {
        QString text;
        QRectF rect; // strip coordinates, y upward from the bottom edge
    };

    explicit KTGraphHorizScaleView(QWidget *parent = nullptr);

    // How far a label reaches above its line, whatever its font: the graph
    // keeps that much room above its top line.
    static constexpr int LabelReachAboveLine = 7;
    // The labels' face: small and narrow, so a figure like "397.5 KB/s" fits the strip.
    static QFont labelFont();

    HoverButton *buttonBackToNow() const { return buttonBackToNow_; }
    KTGraphView *associatedGraphView() const { return graph_; }
    // Also routes the back-to-now button to the graph's scrollToHome.
    void setAssociatedGraphView(KTGraphView *graph);
    void setTargetFigures(const std::shared_ptr<GraphTargetFigures> &figures) { figures_ = figures; }
    KTGraphToolbarView *toolbarView() const { return toolbar_; }
    void setToolbarView(KTGraphToolbarView *toolbar) { toolbar_ = toolbar; }

    double lastYmax() const { return lastYmax_; }
    double lastBottomYOffset() const { return lastBottomYOffset_; }
    double bottomYOffset() const { return bottomYOffset_; }
    // YES when the graph's scale or the scroller offset changed since the last call.
    bool needsRefresh();
    // The labels of the last drawing.
    const QList<Label> &labels() const { return labels_; }

    void mouseMovedTo(const QPointF &widgetPoint);
    void mouseExitedView();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    HoverButton *buttonBackToNow_ = nullptr;
    QPointer<KTGraphView> graph_;
    std::weak_ptr<GraphTargetFigures> figures_;
    QPointer<KTGraphToolbarView> toolbar_;
    double lastYmax_ = -1.0;
    double lastBottomYOffset_ = 0;
    double bottomYOffset_ = 0.0;
    QList<Label> labels_;
};
