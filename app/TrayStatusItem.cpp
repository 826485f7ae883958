#include "TrayStatusItem.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {
QIcon trayIcon()
{
    const QIcon own(QStringLiteral(":/icons/corvane.svg"));
    if (!own.isNull() && !own.availableSizes().isEmpty())
        return own;
    const QIcon themed = QIcon::fromTheme(QStringLiteral("corvane"));
    if (!themed.isNull())
        return themed;
    // A plain drawn glyph when the theme has none: two bars, down and up.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x3b, 0x82, 0xf6));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(4, 6, 6, 14, 2, 2);
    painter.setBrush(QColor(0x22, 0xc5, 0x5e));
    painter.drawRoundedRect(12, 2, 6, 18, 2, 2);
    return QIcon(pixmap);
}
} // namespace

TrayStatusItem::TrayStatusItem(Actions actions, QObject *parent) : QObject(parent), actions_(std::move(actions))
{
    menu_ = new QMenu;
    QAction *open = menu_->addAction(tr("Open Corvane"));
    connect(open, &QAction::triggered, this, [this] {
        if (actions_.showMainWindow)
            actions_.showMainWindow();
    });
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
    if (isAvailable()) {
        icon_ = new QSystemTrayIcon(trayIcon(), this);
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && actions_.toggleMainWindow)
                actions_.toggleMainWindow();
        });
    }
}

TrayStatusItem::~TrayStatusItem()
{
    remove();
    delete menu_;
}

bool TrayStatusItem::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayStatusItem::isVisible() const { return icon_ && icon_->isVisible(); }

void TrayStatusItem::rebuild(const MonitoredTarget::TargetList &menuBarTargets)
{
    QStringList names;
    for (const std::shared_ptr<MonitoredTarget> &target : menuBarTargets)
        names << target->description();
    const QString tip = names.isEmpty() ? QStringLiteral("Corvane")
                                        : QStringLiteral("Corvane — %1").arg(names.join(QStringLiteral(", ")));
    if (icon_) {
        icon_->setToolTip(tip);
        icon_->show();
    }
    menu_->setToolTip(tip);
}

void TrayStatusItem::remove()
{
    if (icon_)
        icon_->hide();
}

QString TrayStatusItem::toolTip() const { return icon_ ? icon_->toolTip() : menu_->toolTip(); }

QRect TrayStatusItem::geometry() const { return icon_ ? icon_->geometry() : QRect(); }
