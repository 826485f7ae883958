/*
 * Gives the splitter a handle of zero width and keeps its panes from collapsing; without an
 * orientation they sit side by side.
 */
#include "VQHiddenSplitterSplitView.h"

VQHiddenSplitterSplitView::VQHiddenSplitterSplitView(QWidget *parent) : VQHiddenSplitterSplitView(Qt::Horizontal, parent) {}

VQHiddenSplitterSplitView::VQHiddenSplitterSplitView(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(0);
    setChildrenCollapsible(false);
}
