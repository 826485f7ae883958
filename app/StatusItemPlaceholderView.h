#pragma once

#include "StatusItemMemberView.h"

#include <QImage>

// What the tray item shows when no target is chosen for it: the program's
// icon, as drawn ("Menu Bar Icon Black") or tinted in the text colour like
// the tray's own symbols.
class StatusItemPlaceholderView : public StatusItemMemberView
{
    Q_OBJECT
public:
    explicit StatusItemPlaceholderView(QWidget *parent = nullptr);

    void setBwIcon();
    void setColorIcon();
    bool isTemplateIcon() const { return template_; }
    // The icon as stored: black bars on a clear ground.
    static QImage menuBarIconBlack(int size);

    QString toolTipText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool template_ = false;
};
