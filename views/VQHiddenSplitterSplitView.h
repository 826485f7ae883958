#pragma once

#include <QSplitter>

// A split view whose panes touch: the divider is 0 points thick, so it can
// be neither seen nor dragged.
class VQHiddenSplitterSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit VQHiddenSplitterSplitView(QWidget *parent = nullptr);
    explicit VQHiddenSplitterSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    int dividerThickness() const { return handleWidth(); }
};
