#pragma once

#include <QWidget>

// A vertical line along the left edge that shows only in the grid layout
// of the main window ("GraphLayout" 1), read at every drawing.
class KTVerticalDivider : public QWidget
{
    Q_OBJECT
public:
    explicit KTVerticalDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
