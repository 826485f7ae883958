#pragma once

#include "ConfigurationTarget.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class HoverButton;
class KTGraphView;

// The hover toolbar of a real-time graph: zoom in, zoom out, lock the scale
// to the view, clock times, history and share. It fades in while the mouse
// is in the top band of the graph or of its value-label strip. Its
// background is a tab hanging from the top, rounded at its lower corners.
class KTGraphToolbarView : public QWidget
{
    Q_OBJECT
public:
    explicit KTGraphToolbarView(QWidget *parent = nullptr);

    HoverButton *buttonZoomIn() const { return buttonZoomIn_; }
    HoverButton *buttonZoomOut() const { return buttonZoomOut_; }
    HoverButton *buttonLockScaleToView() const { return buttonLockScaleToView_; }
    HoverButton *buttonShowAbsoluteTimes() const { return buttonShowAbsoluteTimes_; }
    HoverButton *buttonShowHistory() const { return buttonShowHistory_; }
    HoverButton *buttonShare() const { return buttonShare_; }

    // The target's configuration record chooses two of the images (held weakly).
    void setConfiguration(const ConfigurationTargetRef &configuration) { configuration_ = configuration; }
    QWidget *parentKtCollectionViewItem() const { return parentItem_; }
    void setParentKtCollectionViewItem(QWidget *item) { parentItem_ = item; }
    bool mouseIsInGraphView() const { return mouseIsInGraphView_; }
    bool mouseIsInHorizScaleView() const { return mouseIsInHorizScaleView_; }
    void setMouseIsInHorizScaleView(bool value) { mouseIsInHorizScaleView_ = value; }

    // Once placed in its superview: fades out and slides above the top edge.
    void awakeFromNib();
    void fadeIn();
    void fadeOut();
    void mouseIsOverToolbar(bool over);
    void setToolbarVisibility();
    void setupHoverButtons();
    bool isShownByMouse() const { return mouseIsInGraphView_ || mouseIsInHorizScaleView_; }

    // Connects zoom, lock and clock-time buttons to the graph (the buttons
    // that only change the graph); history and share are signalled.
    void routeButtonsToGraph(KTGraphView *graph);

signals:
    void showHistoryRequested();
    void shareRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HoverButton *buttonZoomIn_ = nullptr;
    HoverButton *buttonZoomOut_ = nullptr;
    HoverButton *buttonLockScaleToView_ = nullptr;
    HoverButton *buttonShowAbsoluteTimes_ = nullptr;
    HoverButton *buttonShowHistory_ = nullptr;
    HoverButton *buttonShare_ = nullptr;
    std::weak_ptr<ConfigurationTarget> configuration_;
    QPointer<QWidget> parentItem_;
    bool mouseIsInGraphView_ = false;
    bool mouseIsInHorizScaleView_ = false;
};
