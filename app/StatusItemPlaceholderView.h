#pragma once

#include "StatusItemMemberView.h"

#include <QImage>

// What the tray item shows when no target is chosen for it: the program's
// own icon (resources/icons/corvane.svg), in its colours or, with
// "BlackAndWhiteMenuBarColors", in shades of grey.
class StatusItemPlaceholderView : public StatusItemMemberView
{
    Q_OBJECT
public:
    explicit StatusItemPlaceholderView(QWidget *parent = nullptr);

    void setBwIcon();
    void setColorIcon();
    bool isBlackAndWhiteIcon() const { return blackAndWhite_; }
    // The application icon at a size, in colour or in grey with its own alpha.
    static QImage applicationIcon(int size, bool blackAndWhite);

    QString toolTipText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool blackAndWhite_ = false;
};
