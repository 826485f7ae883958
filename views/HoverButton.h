#pragma once

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>

// A borderless button whose title brightens while the mouse is over it. The
// image never changes on hover; the owner may swap it (setImageNamed).
class HoverButton : public QToolButton
{
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);

    // Loads a named symbol tinted for the current theme and records its name.
    void setImageNamed(const QString &name, const QSize &size = QSize(16, 16));
    QString imageName() const { return imageName_; }

    bool mouseInTrackingRect() const { return mouseInTrackingRect_; }
    void mouseEntered();
    void mouseExited();
    void forceMouseExit();
    void setButtonImage();
    void setHoverImage();
    void setNormalImage();
    // Gives the button the text as its title in the colour, centred.
    static void setButtonTitleFor(HoverButton *button, const QString &text, const QColor &color);
    QColor titleColor() const { return titleColor_; }

    QMenu *popupMenu() const { return popupMenu_; }
    void setPopupMenu(QMenu *menu) { popupMenu_ = menu; }
    QWidget *containingView() const { return containingView_; }
    void setContainingView(QWidget *view) { containingView_ = view; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // A new application palette (light, dark) tints the image and title anew.
    bool event(QEvent *event) override;

private:
    bool mouseInTrackingRect_ = false;
    QString imageName_;
    QSize imageSize_{16, 16};
    QColor titleColor_;
    bool retinting_ = false;
    QPointer<QMenu> popupMenu_;
    QPointer<QWidget> containingView_;
};
