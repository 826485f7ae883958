#pragma once

#include <QColor>
#include <QWidget>

// A bar filled with a settable colour. Setting the colour does not redraw;
// the owner marks the view for redisplay when it wants the change shown.
class DividerView : public QWidget
{
    Q_OBJECT
public:
    explicit DividerView(QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color) { color_ = color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};
