/*
 * Turns changes in the row of views into a picture and tool tip for the system tray. A view's
 * change starts a short timer, whose end calls redraw(); that reads the bars, paints them at each
 * side in iconSides() and passes on only what differs from the last time. Clicks go the other way,
 * from the tray icon to the row as a mouse press at the item's anchor point. Without a tray icon
 * the same work is done, and only the calls on the icon are skipped.
 */
#include "TrayStatusItem.h"

#include "ConfigurationAssistantOpener.h"
#include "StatusItemPlaceholderView.h"
#include "StatusItemSuperview.h"
#include "TrayAppearance.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

TrayStatusItem::TrayStatusItem(Actions actions, QObject *parent) : QObject(parent), actions_(std::move(actions))
{
    // The row, the placeholder and the menu get no parent here, so the destructor deletes them;
    // the timer and the tray icon are children of this object.
    superview_ = new StatusItemSuperview;
    placeholder_ = new StatusItemPlaceholderView;
    superview_->setPlaceholderView(placeholder_);

    // The changes of one poll tick give one redraw: the targets' polls end on
    // the pool one after another and each tells its view on its own turn.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, &TrayStatusItem::redraw);
    connect(superview_, &StatusItemSuperview::needsDisplay, this, &TrayStatusItem::scheduleRedraw);
    appearance_ = std::make_unique<TrayAppearance>();

    menu_ = new QMenu;
    QAction *open = menu_->addAction(tr("Open Corvane"));
    // Each callback may be left empty, and calling an empty std::function would throw, hence the
    // test in each menu action.
    connect(open, &QAction::triggered, this, [this] {
        if (actions_.showMainWindow)
            actions_.showMainWindow();
    });
    QAction *addTarget = menu_->addAction(tr("Add Target…"));
    addTarget->setObjectName(QStringLiteral("addTargetAction"));
    connect(addTarget, &QAction::triggered, this, [] { ConfigurationAssistantOpener::addTarget(); });
    QAction *preferences = menu_->addAction(tr("Preferences…"));
    connect(preferences, &QAction::triggered, this, [this] {
        if (actions_.preferences)
            actions_.preferences();
    });
    QAction *about = menu_->addAction(tr("About Corvane"));
    connect(about, &QAction::triggered, this, [this] {
        if (actions_.about)
            actions_.about();
    });
    menu_->addSeparator();
    QAction *quit = menu_->addAction(tr("Quit Corvane"));
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
    // Decided once, at construction: without a tray icon_ stays null, and each later use tests it.
    if (isAvailable()) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is the plain click; other reasons, such as a double click or the request for
            // the context menu, are ignored here.
            if (reason == QSystemTrayIcon::Trigger)
                activate();
        });
    }
}

TrayStatusItem::~TrayStatusItem()
{
    // Stops the timer and hides the icon first, while the row and the menu that they use still
    // exist.
    remove();
    delete superview_;
    delete placeholder_;
    delete menu_;
}

bool TrayStatusItem::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayStatusItem::isVisible() const { return icon_ && icon_->isVisible(); }

void TrayStatusItem::show()
{
    // Draws first, so that the icon already has its picture when it appears.
    redraw();
    if (icon_)
        icon_->show();
}

void TrayStatusItem::remove()
{
    redrawTimer_->stop();
    if (icon_)
        icon_->hide();
}

void TrayStatusItem::scheduleRedraw()
{
    // A press or release of the item shows at once; figures wait for the
    // rest of their tick.
    const bool pressed = superview_->isClicked() != drawnClicked_;
    const int delay = pressed ? 0 : CoalesceMs;
    // A pending redraw that comes soon enough is kept, so a stream of changes cannot put it off. A
    // figure at 0 ms starts 50 ms; another at 20 ms finds 30 left and changes nothing. A press at
    // 20 ms wants 0, which is less than 30, so the timer is started anew.
    if (redrawTimer_->isActive() && redrawTimer_->remainingTime() <= delay)
        return;
    redrawTimer_->start(delay);
}

void TrayStatusItem::redraw()
{
    // A direct call also covers the changes that were waiting for the timer.
    redrawTimer_->stop();
    ++redrawCount_;
    // Kept so that scheduleRedraw() can tell a press or release from a change of figures.
    drawnClicked_ = superview_->isClicked();
    const TrayActivityIcon::Look look = appearance_->look();
    // The figures are read once and drawn at every side.
    const QList<TrayActivityIcon::Group> groups = superview_->activityBarGroups();
    // The same bars in the same look are the same pictures: nothing to draw
    // and nothing new for the tray, which would otherwise fetch and decode
    // every size of the picture again.
    const bool sameBars = !groups.isEmpty() && groups == drawnGroups_ && look == drawnLook_ && !pictures_.isEmpty();
    bool newPicture = false;
    // With no bars the pictures are rendered each time, since equal empty groups say nothing about
    // the placeholder's look. The pixel comparison below still keeps an unchanged picture from the
    // tray.
    if (!sameBars) {
        QList<QImage> pictures;
        for (int side : iconSides())
            pictures.append(pictureOfGroups(*superview_, groups, side, look));
        if (pictures != pictures_) {
            pictures_ = pictures;
            // The pictures stand in the order of iconSides(), so the index of 22 there finds the
            // 22-pixel one.
            image_ = pictures_.value(iconSides().indexOf(22));
            QIcon icon;
            for (const QImage &picture : std::as_const(pictures_))
                icon.addPixmap(QPixmap::fromImage(picture));
            iconImage_ = icon;
            newPicture = true;
        }
        // Stored even when the pixels came out equal, so that the next redraw with these bars can
        // skip the painting.
        drawnGroups_ = groups;
        drawnLook_ = look;
    }
    const QString toolTip = superview_->toolTipText();
    const bool newToolTip = toolTip != toolTip_;
    toolTip_ = toolTip;
    // The first redraw always has a new picture: none was drawn before.
    if (newPicture) {
        ++iconHandOffs_;
        if (icon_)
            icon_->setIcon(iconImage_);
    }
    if (newToolTip) {
        ++toolTipHandOffs_;
        if (icon_)
            icon_->setToolTip(toolTip_);
    }
}

QRect TrayStatusItem::geometry() const { return icon_ ? icon_->geometry() : QRect(); }

void TrayStatusItem::activate() { superview_->mouseDownAtPoint(anchorPoint(geometry(), QCursor::pos())); }

QPointF TrayStatusItem::anchorPoint(const QRect &trayGeometry, const QPointF &fallback)
{
    if (!trayGeometry.isValid() || trayGeometry.isEmpty())
        return fallback;
    // An item at (100, 0) of 24 by 24 gives (112, 24). Adding the height gives the edge just below
    // the item, where QRect::bottom() would give 23.
    return QPointF(trayGeometry.x() + trayGeometry.width() * 0.5, trayGeometry.y() + trayGeometry.height());
}

QImage TrayStatusItem::fittedImage(const QImage &image, int side)
{
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    if (image.isNull())
        return square;
    // Keeps the proportions and leaves the rest transparent: 44 by 22 into side 22 becomes 22 by
    // 11, drawn at (0, 5).
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return square;
}

QList<int> TrayStatusItem::iconSides() { return {22, 32, 48, 64}; }

QImage TrayStatusItem::pictureOfRow(const StatusItemSuperview &row, int side, const TrayActivityIcon::Look &look)
{
    return pictureOfGroups(row, row.activityBarGroups(), side, look);
}

QImage TrayStatusItem::pictureOfGroups(const StatusItemSuperview &row, const QList<TrayActivityIcon::Group> &groups,
                                       int side, const TrayActivityIcon::Look &look)
{
    if (!groups.isEmpty())
        return TrayActivityIcon::paint(groups, side, look);
    // The row is rendered at a scale relative to 22 pixels, about 1.45 for side 32, so that larger
    // sides are not just enlarged small pictures.
    QImage plain = row.renderImage(side / 22.0);
    // The fitting counts in real pixels; with another ratio the painter would draw the picture at
    // a different size than its width() says.
    plain.setDevicePixelRatio(1.0);
    return fittedImage(plain, side);
}
