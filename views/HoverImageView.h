#pragma once

#include <QLabel>

// An image view that fades out while the mouse is over it and back in when
// the mouse leaves.
class HoverImageView : public QLabel
{
    Q_OBJECT
public:
    explicit HoverImageView(QWidget *parent = nullptr);

    void mouseEntered();
    void mouseExited();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
