#pragma once

#include <QWidget>

// A horizontal rule centred on the bottom edge, as thick as the view is
// high, so its upper half (half the view's height) shows.
class KTHorizontalDivider : public QWidget
{
    Q_OBJECT
public:
    explicit KTHorizontalDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
