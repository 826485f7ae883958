#pragma once

#include "TrayActivityIcon.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class StatusItemPlaceholderView;
class StatusItemSuperview;
class TrayAppearance;

// The program's item in the desktop's system tray. It keeps the row of live
// views (StatusItemSuperview); whenever a view changes (after every poll) it
// draws the views' figures as bars into a square picture in the panel's
// colours (TrayActivityIcon, TrayAppearance) and hands the figures as text to
// the tool tip: tray hosts draw an item's picture in a square of their icon
// size and show no text beside it. With no target in the tray the picture is
// the placeholder's icon. QSystemTrayIcon registers the item with a
// StatusNotifierWatcher where there is one and falls back to an XEmbed tray
// icon where there is not. A click shows or hides the main window under the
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
    // Where the picture's colours come from (the AppearanceMonitor's portal scheme).
    TrayAppearance *appearance() const { return appearance_.get(); }
    QMenu *menu() const { return menu_; }

    // Renders the row now and hands the tray what changed: a picture whose
    // pixels differ, a tool tip whose text differs.
    void redraw();
    // How long the figures of one poll tick wait for the rest of the tick
    // before they are drawn (milliseconds).
    static constexpr int CoalesceMs = 50;
    // The last picture (at the usual 22 pixels) and tool tip, how many
    // redraws so far, and how many of them gave the tray a new picture or a
    // new tool tip (without a tray: how many would have).
    QImage image() const { return image_; }
    QIcon icon() const { return iconImage_; }
    QString toolTip() const { return toolTip_; }
    quint64 redrawCount() const { return redrawCount_; }
    quint64 iconHandOffs() const { return iconHandOffs_; }
    quint64 toolTipHandOffs() const { return toolTipHandOffs_; }

    // A click on the item as the desktop reports it (its position when the
    // tray tells it, else where the pointer is).
    void activate();
    // Where the desktop shows the item (screen coordinates; invalid when unknown).
    QRect geometry() const;
    // The point the main window hangs from: the bottom centre of the item's
    // geometry, or the given fallback when the tray gives no geometry.
    static QPointF anchorPoint(const QRect &trayGeometry, const QPointF &fallback);

    // The sides the picture is drawn at (the panel picks the nearest to its icon size).
    static QList<int> iconSides();
    // A picture scaled to fit a square of that side, centred.
    static QImage fittedImage(const QImage &image, int side);
    // The tray's picture of the row at one side: its bars, or, when no member
    // has figures, the row itself (the placeholder) fitted into the square.
    static QImage pictureOfRow(const StatusItemSuperview &row, int side, const TrayActivityIcon::Look &look);
    // The same with the row's bars already read.
    static QImage pictureOfGroups(const StatusItemSuperview &row, const QList<TrayActivityIcon::Group> &groups, int side,
                                  const TrayActivityIcon::Look &look);

private:
    void scheduleRedraw();

    Actions actions_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    StatusItemSuperview *superview_ = nullptr;
    StatusItemPlaceholderView *placeholder_ = nullptr;
    QTimer *redrawTimer_ = nullptr;
    std::unique_ptr<TrayAppearance> appearance_;
    QImage image_;
    QList<QImage> pictures_; // at each of iconSides()
    QList<TrayActivityIcon::Group> drawnGroups_;
    TrayActivityIcon::Look drawnLook_;
    bool drawnClicked_ = false;
    QIcon iconImage_;
    QString toolTip_;
    quint64 redrawCount_ = 0;
    quint64 iconHandOffs_ = 0;
    quint64 toolTipHandOffs_ = 0;
};
