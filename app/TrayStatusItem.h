#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class StatusItemPlaceholderView;
class StatusItemSuperview;

// The program's item in the desktop's system tray. Its icon is the row of
// live views (StatusItemSuperview) rendered into a picture, drawn again
// whenever a view changes (after every poll), and its tool tip carries the
// same figures as text. A click shows or hides the main window under the
// item; the context menu opens it, the preferences or the About window, or quits.
//
// Where the desktop has no tray the item still keeps its row of views (its
// picture and tool tip are computed as usual) but shows nothing.
class TrayStatusItem : public QObject
{
public:
    struct Actions {
        std::function<void()> showMainWindow;
        std::function<void()> preferences;
        std::function<void()> about;
        std::function<void()> quit;
    };

    explicit TrayStatusItem(Actions actions, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    // False when the desktop has no system tray.
    static bool isAvailable();
    bool hasTrayIcon() const { return icon_ != nullptr; }
    bool isVisible() const;
    void show();
    void remove();

    StatusItemSuperview *statusItemSuperView() const { return superview_; }
    StatusItemPlaceholderView *placeholderView() const { return placeholder_; }
    QMenu *menu() const { return menu_; }

    // Renders the row and hands picture and tool tip to the tray now.
    void redraw();
    // The last picture and tool tip handed to the tray, and how many so far.
    QImage image() const { return image_; }
    QIcon icon() const { return iconImage_; }
    QString toolTip() const { return toolTip_; }
    quint64 redrawCount() const { return redrawCount_; }

    // A click on the item as the desktop reports it (its position when the
    // tray tells it, else where the pointer is).
    void activate();
    // Where the desktop shows the item (screen coordinates; invalid when unknown).
    QRect geometry() const;
    // The point the main window hangs from: the bottom centre of the item's
    // geometry, or the given fallback when the tray gives no geometry.
    static QPointF anchorPoint(const QRect &trayGeometry, const QPointF &fallback);

    // The tray's picture of a row image: the image itself, and square
    // versions of 22 and 64 pixels (scaled to fit, centred), as desktops ask
    // for square icons of these sizes.
    static QIcon iconForImage(const QImage &image);
    static QImage fittedImage(const QImage &image, int side);

private:
    void scheduleRedraw();

    Actions actions_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    StatusItemSuperview *superview_ = nullptr;
    StatusItemPlaceholderView *placeholder_ = nullptr;
    QTimer *redrawTimer_ = nullptr;
    QImage image_;
    QIcon iconImage_;
    QString toolTip_;
    quint64 redrawCount_ = 0;
};
