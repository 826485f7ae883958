#pragma once

#include <QWidget>

// Fills its whole bounds with the window background colour.
class WindowBackgroundColorView : public QWidget
{
    Q_OBJECT
public:
    explicit WindowBackgroundColorView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
