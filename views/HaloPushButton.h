#pragma once

#include <QPushButton>

// A push button that draws a rounded ring (the halo) around itself while it
// is on (checked), with its content inset by padding. A button made from an
// interface file also sends its action when the mouse goes down; every
// button sends it once more after a click has been tracked.
class HaloPushButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(double haloThickness READ haloThickness WRITE setHaloThickness)
    Q_PROPERTY(double verticalImagePadding READ verticalImagePadding WRITE setVerticalImagePadding)
    Q_PROPERTY(double horizontalImagePadding READ horizontalImagePadding WRITE setHorizontalImagePadding)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    enum SendOn { SendOnMouseUp = 1, SendOnMouseDown = 2 };

    explicit HaloPushButton(QWidget *parent = nullptr);
    // As placed by an interface file: the action goes out on mouse down and mouse up.
    static HaloPushButton *fromInterfaceFile(QWidget *parent = nullptr);

    double haloThickness() const { return haloThickness_; }
    void setHaloThickness(double v) { haloThickness_ = v; }
    double verticalImagePadding() const { return verticalImagePadding_; }
    void setVerticalImagePadding(double v) { verticalImagePadding_ = v; }
    double horizontalImagePadding() const { return horizontalImagePadding_; }
    void setHorizontalImagePadding(double v) { horizontalImagePadding_ = v; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double v) { cornerRadius_ = v; }
    bool isMouseDown() const { return mouseDown_; }
    int sendActionOn() const { return sendActionOn_; }
    void setSendActionOn(int mask) { sendActionOn_ = mask; }

    // The rectangle the halo is stroked on: the bounds inset by half the thickness.
    QRectF haloRect() const;
    // The area the content is drawn in.
    QRect contentRect() const;

signals:
    // The button's action (its target/action pair).
    void action(HaloPushButton *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double haloThickness_ = 0;
    double verticalImagePadding_ = 0;
    double horizontalImagePadding_ = 0;
    double cornerRadius_ = 0;
    bool mouseDown_ = false;
    int sendActionOn_ = SendOnMouseUp;
};
