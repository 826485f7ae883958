/*
 * Runs the content of the main window: it builds the header, two tile collections and footer, lays
 * them out by the heights of their tiles, and drives the periodic work on the monitored targets.
 * The target list is read from the application controller through targets();
 * rearrangeArrayControllers splits it into detailed and summary tiles, and layoutViews turns their
 * heights into the content's height. Timers poll targets, refresh system information, do
 * occasional upkeep and tip the history. These ticks, the redraws, a configuration reload and
 * quitting share try-locks, so a tick that finds its lock taken is skipped, except the history
 * tick, which waits. A change of content must reach the collections before layoutViews, since
 * heights are added up from the tiles present.
 */
#include "KTCollectionViewController.h"

#include "ConfigurationAssistantOpener.h"
#include "ConfigurationKeys.h"
#include "HoverButton.h"
#include "ImageAdditions.h"
#include "KTCollectionViewItem.h"
#include "KTGraphView.h"
#include "LookFollower.h"
#include "MaterialBackgroundView.h"
#include "TileDragData.h"
#include "ViewPalette.h"
#include "WindowReport.h"
#include "Configuration.h"
#include "DashboardPanel.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "HistoryTimerSource.h"
#include "HistoryWindowPanel.h"
#include "KTHistory.h"
#include "KTReachability.h"
#include "KTTotals.h"
#include "KTUsageTriggers.h"
#include "MainWindowHost.h"
#include "MainWindowServices.h"
#include "NotificationCenter.h"
#include "PreferencesPanel.h"
#include "SystemLog.h"
#include "TargetArrangement.h"
#include "TargetCollection.h"
#include "TargetTile.h"
#include "UserDefaults.h"
#include "UsageMonitorPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

// An internal consistency failure: logged, never fatal.
void reportInconsistency(const char *text) { SystemLog::log(QString::fromLatin1(text)); }
} // namespace

KTCollectionViewController::KTCollectionViewController(QObject *parent) : QObject(parent) {}

// Tears down in a fixed order: no more notifications, then no more history ticks, then the
// widgets, and the locks last. The history tick calls this object through a raw pointer, so its
// source has to be gone before any member it uses.
KTCollectionViewController::~KTCollectionViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Cancel the history source first: its tick may be waiting for a lock.
    historyTimer_.reset();
    // view_ is a guarded pointer: when a window that took the view as its child has already
    // destroyed it, this deletes nullptr, which does nothing.
    delete view_.data();
    // The locks quitting kept are released only as the controller goes.
    if (quitHoldsRearrangeLock_)
        rearrangeCollectionViewsLock_.unlock();
    // Each flag records whether quit() really got that lock. Only a lock that was taken may be
    // released, so the three are tested one by one.
    if (quitHoldsTargetsLock_)
        monitoredTargetsUpdateLock_.unlock();
    if (quitHoldsSysInfoLock_)
        sysInfoUpdateLock_.unlock();
}

// Returns a list of shared pointers, empty while no application controller is set, so callers can
// loop over it without a check of their own.
MonitoredTarget::TargetList KTCollectionViewController::targets() const
{
    return appController_ ? appController_->monitoredTargets() : MonitoredTarget::TargetList();
}

QWidget *KTCollectionViewController::view() const { return view_.data(); }

// window() gives the view itself while it has no parent, so a view not yet placed in a window is
// judged by its own visibility.
bool KTCollectionViewController::isMainWindowVisible() const
{
    return view_ && view_->window() && view_->window()->isVisible();
}

// ---------------------------------------------------------------- view

void KTCollectionViewController::buildView()
{
    // Only creates and connects the widgets; loadView applies the settings, fills the collections
    // and starts the timers afterwards. Widgets stack from top to bottom in the order they are
    // added to this layout.
    view_ = new QWidget;
    view_->setObjectName(QStringLiteral("KTCollectionViewController"));
    auto *layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    topStackView_ = new QWidget(view_);
    topStackView_->setObjectName(QStringLiteral("topStackView"));
    // Stays empty here. Each layoutViews call fills it with the usage strip, the dashboard and a
    // placeholder, as far as each is to be shown.
    topStackLayout_ = new QVBoxLayout(topStackView_);
    topStackLayout_->setContentsMargins(0, 0, 0, 0);
    topStackLayout_->setSpacing(0);
    layout->addWidget(topStackView_);

    // Both placeholders are made without a parent and left out of the layout. layoutViews puts at
    // most one of them into the top stack and takes it out again at its next run.
    startingView_ = new QWidget;
    startingView_->setObjectName(QStringLiteral("startingView"));
    {
        auto *l = new QVBoxLayout(startingView_);
        auto *spinner = new QProgressBar(startingView_);
        // A range of 0 to 0 turns the progress bar into a busy indicator without an end.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        l->addWidget(new QLabel(tr("Starting…"), startingView_), 0, Qt::AlignHCenter);
        l->addWidget(spinner);
        // The fixed height counts in the layout arithmetic: calculateCollectionViewHeights reads
        // height() from the placeholder before it is shown.
        startingView_->setFixedHeight(80);
    }
    noTargetsView_ = new QWidget;
    noTargetsView_->setObjectName(QStringLiteral("noTargetsView"));
    {
        auto *l = new QVBoxLayout(noTargetsView_);
        l->addWidget(new QLabel(tr("Nothing is being monitored yet."), noTargetsView_), 0, Qt::AlignHCenter);
        auto *buttons = new QHBoxLayout;
        auto *add = new QPushButton(tr("Add Target…"), noTargetsView_);
        add->setObjectName(QStringLiteral("noTargetsAddTargetButton"));
        auto *setup = new QPushButton(tr("First Time Setup…"), noTargetsView_);
        setup->setObjectName(QStringLiteral("noTargetsFirstTimeSetupButton"));
        buttons->addWidget(add);
        buttons->addWidget(setup);
        l->addLayout(buttons);
        noTargetsAddTargetButton_ = add;
        noTargetsFirstTimeSetupButton_ = setup;
        // The button passes itself along because buttonClicked chooses the action by comparing
        // pointers, not by name or text.
        connect(add, &QPushButton::clicked, this, [this, add] { buttonClicked(add); });
        connect(setup, &QPushButton::clicked, this, [this, setup] { buttonClicked(setup); });
        noTargetsView_->setFixedHeight(110);
    }

    monitorsHeaderView_ = new MaterialBackgroundView(view_);
    monitorsHeaderView_->setObjectName(QStringLiteral("monitorsHeaderView"));
    monitorsHeaderView_->setFixedHeight(HeaderHeight);
    {
        // The header's disclosure shows or hides the tiles ("ShowMonitors").
        auto *l = new QHBoxLayout(monitorsHeaderView_);
        l->setContentsMargins(6, 0, 6, 0);
        showMonitorsButton_ = new QToolButton(monitorsHeaderView_);
        showMonitorsButton_->setObjectName(QStringLiteral("showMonitorsButton"));
        showMonitorsButton_->setText(tr("Monitors"));
        showMonitorsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        showMonitorsButton_->setAutoRaise(true);
        showMonitorsButton_->setFocusPolicy(Qt::NoFocus);
        showMonitorsButton_->setIconSize(QSize(10, 10));
        // The lambda reads showMonitors_ at the time of the click, so each click reverses the
        // current state.
        connect(showMonitorsButton_, &QToolButton::clicked, this, [this] { setShowMonitors(!showMonitors_); });
        l->addWidget(showMonitorsButton_);
        l->addStretch(1);
    }
    layout->addWidget(monitorsHeaderView_);

    // The flag tells the two collections apart: true for detailed tiles, false for summary tiles.
    // isDetailed() gives it back below when the scroll areas are named.
    detailedCollection_ = new TargetCollection(true, this);
    summaryCollection_ = new TargetCollection(false, this);
    detailedCollection_->setController(this);
    summaryCollection_->setController(this);
    collectionsSplitView_ = new QSplitter(Qt::Vertical, view_);
    collectionsSplitView_->setObjectName(QStringLiteral("collectionsSplitView"));
    collectionsSplitView_->setChildrenCollapsible(true);
    collectionsSplitView_->setHandleWidth(1);
    // The order matters: the detailed collection becomes splitter widget 0 and the summary
    // collection widget 1, and layoutViews addresses them by these indexes.
    for (TargetCollection *collection : {detailedCollection_, summaryCollection_}) {
        auto *scroll = new QScrollArea(collectionsSplitView_);
        scroll->setObjectName(collection->isDetailed() ? QStringLiteral("detailedScrollView")
                                                       : QStringLiteral("summaryScrollView"));
        // The scroll area stretches the collection's widget to the width of its viewport. With the
        // horizontal bar switched off, tiles can only overflow downwards.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(collection->widget());
        collectionsSplitView_->addWidget(scroll);
    }
    // The splitter is the one item with a stretch factor, so it takes up spare height; header and
    // footer keep their fixed heights.
    layout->addWidget(collectionsSplitView_, 1);

    attachedWindowFooter_ = new MaterialBackgroundView(view_);
    attachedWindowFooter_->setObjectName(QStringLiteral("attachedWindowFooter"));
    attachedWindowFooter_->setFixedHeight(FooterHeight);
    {
        auto *l = new QHBoxLayout(attachedWindowFooter_);
        l->setContentsMargins(6, 2, 6, 2);
        l->setSpacing(4);
        // Makes one footer button, in a uniform size and with its click routed to buttonClicked.
        // The object name identifies the widget only; the action depends on which member the
        // returned pointer is stored in.
        const auto footerButton = [this](const char *name, const QString &image, const QString &toolTip) {
            auto *button = new HoverButton(attachedWindowFooter_);
            button->setObjectName(QString::fromLatin1(name));
            button->setImageNamed(image);
            button->setToolTip(toolTip);
            button->setFixedSize(22, 20);
            connect(button, &QToolButton::clicked, this, [this, button] { buttonClicked(button); });
            return button;
        };
        corvaneIcon_ = footerButton("corvaneIcon", QStringLiteral("gauge"), tr("About Corvane"));
        // Opens the configuration assistant for a new target.
        addTargetButton_ = footerButton("addTargetButton", QStringLiteral("plus"), tr("Add Target… (Alt+A)"));
        addTargetButton_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
        preferencesButton_ = footerButton("preferencesButton", QStringLiteral("gearshape"), tr("Preferences… (Ctrl+,)"));
        preferencesButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        stayOpenButton_ = footerButton("stayOpenButton", QStringLiteral("pin.slash"), tr("Keep the window open"));
        horizScrollLockButton_ = footerButton("horizScrollLockButton",
                                              QStringLiteral("arrowtriangle.left.and.line.vertical.and.arrowtriangle.right"),
                                              tr("Scroll all graphs together"));
        helpButton_ = footerButton("helpButton", QStringLiteral("questionmark.circle"), tr("Help"));
        // No help page ships with Corvane: the button works once one is set.
        if (helpPageUrl().isEmpty()) {
            helpButton_->setEnabled(false);
            helpButton_->setToolTip(tr("Help: set \"%1\" to the address of a help page to use this button.")
                                        .arg(HelpPageUrlKey));
        }
        quitButton_ = footerButton("quitButton", QStringLiteral("power"), tr("Quit Corvane"));
        viewHiddenTargets_ = new QWidget(attachedWindowFooter_);
        viewHiddenTargets_->setObjectName(QStringLiteral("viewHiddenTargets"));
        auto *hidden = new QHBoxLayout(viewHiddenTargets_);
        hidden->setContentsMargins(0, 0, 0, 0);
        hidden->setSpacing(3);
        imageHiddenTargets_ = new QLabel(viewHiddenTargets_);
        imageHiddenTargets_->setObjectName(QStringLiteral("imageHiddenTargets"));
        // The label is captured through a local copy of its pointer, so the callback doesn't
        // depend on this controller.
        LookFollower::follow(imageHiddenTargets_, [image = imageHiddenTargets_] {
            image->setPixmap(QPixmap::fromImage(ImageAdditions::templateImage(
                QStringLiteral("eye.slash"), ViewPalette::iconForegroundColor(), QSize(14, 14))));
        });
        textHiddenTargets_ = new QLabel(viewHiddenTargets_);
        textHiddenTargets_->setObjectName(QStringLiteral("textHiddenTargets"));
        textHiddenTargets_->setTextFormat(Qt::PlainText);
        // In the icons' colour, which follows the look as the icon does.
        LookFollower::follow(textHiddenTargets_, [text = textHiddenTargets_] {
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, ViewPalette::iconForegroundColor());
            text->setPalette(palette);
        });
        hidden->addWidget(imageHiddenTargets_);
        hidden->addWidget(textHiddenTargets_);
        // Hidden until updateHiddenTargetsCount finds at least one hidden target.
        viewHiddenTargets_->hide();
        l->addWidget(corvaneIcon_);
        l->addWidget(addTargetButton_);
        l->addWidget(preferencesButton_);
        l->addWidget(stayOpenButton_);
        l->addWidget(horizScrollLockButton_);
        // This stretch and the equal one after the hidden-targets label share the free width,
        // which places the label between the left and right button groups.
        l->addStretch(1);
        l->addWidget(viewHiddenTargets_);
        l->addStretch(1);
        l->addWidget(helpButton_);
        l->addWidget(quitButton_);
    }
    layout->addWidget(attachedWindowFooter_);
    // A new width can change the tiles per row, and with them the heights.
    view_->installEventFilter(this);
}

// Builds the view once; later calls return at once. The steps build on each other: widgets first,
// then the tiles, then the layout that measures those tiles, then the timers that update them.
void KTCollectionViewController::loadView()
{
    if (view_)
        return;
    buildView();
    // Header and footer: the content material; the footer's lower corners rounded.
    attachedWindowFooter_->setBottomLeftCornerRadius(7.0);
    attachedWindowFooter_->setBottomRightCornerRadius(7.0);
    attachedWindowFooter_->setBackgroundMaterial(MaterialBackgroundView::ContentBackground);
    attachedWindowFooter_->layout();
    monitorsHeaderView_->setBackgroundMaterial(MaterialBackgroundView::ContentBackground);
    monitorsHeaderView_->layout();
    // The collections follow the arranged targets (detailed and summary tiles).
    rearrangeArrayControllers();
    // Passing the stored setting through the setter draws the chevron and runs the first
    // layoutViews. That layout also creates the usage monitor when it is enabled, which is why the
    // controller is tested only afterwards.
    setShowMonitors(Configuration::getBool(Keys::ShowMonitors));
    if (usageMonitorViewController_)
        usageMonitorViewController_->setMouseCanMoveWindow(true);
    startAllTimers();
    // The destructor removes this observer, so the captured pointer is not used after the
    // controller is gone.
    NotificationCenter::defaultCenter().addObserver(Keys::RefreshHistoryWindowsNotification, this,
                                                    [this](const Notification &) { refreshAllHistoryWindows(); });
    // Opens the history windows again that are marked as visible in their target's configuration.
    for (const std::shared_ptr<MonitoredTarget> &target : targets()) {
        const ConfigurationTargetRef config = target->configuration();
        if (config && config->boolValue(Keys::HistoryWindowIsVisible))
            showHistoryWindow(target);
    }
}

// Brings the window's switches in line with the configuration. As the stored pin value is passed
// in, setStayOpen finds no change and posts neither its reopen nor its hide notification.
void KTCollectionViewController::viewWillAppear()
{
    setStayOpen(Configuration::getBool(Keys::MainWindowIsPinned));
    setHorizScrollLock(Configuration::getBool(Keys::HorizScrollLock));
    applyItemSizes();
}

// Chooses the tile sizes for the two collections from the layout setting. It does nothing before
// buildView has made them, and ends with the window's resize steps, which depend on the same
// setting.
void KTCollectionViewController::applyItemSizes()
{
    if (!detailedCollection_)
        return;
    if (Configuration::getInteger(Keys::GraphLayout) == 1) {
        // Grid: columns of the layout width.
        const int width = int(graphLayoutWidth());
        detailedCollection_->setItemSizes(width, width, 99);
    } else {
        // List (and any unknown layout): one column, at least 350 wide.
        detailedCollection_->setItemSizes(350, 0, 1);
    }
    // Summary tiles: one per row, as their heights are added up.
    summaryCollection_->setItemSizes(350, 0, 1);
    applyWindowResizeIncrements();
}

void KTCollectionViewController::applyWindowResizeIncrements()
{
    // The window the content sits in is resized by whole grid columns, in
    // the list by single points; the width around the content is the base
    // (heights go by single points, so their base does not matter).
    QWidget *window = view_ ? view_->window() : nullptr;
    // A view that is its own window has nothing around it, so there is no outer window to set
    // steps on.
    if (!window || window == view_.data())
        return;
    const int column = Configuration::getInteger(Keys::GraphLayout) == 1 ? int(graphLayoutWidth()) : 1;
    window->setSizeIncrement(column, 1);
    // With a size increment set, Qt steps a window's width as base plus a whole number of
    // increments. A window 420 wide around a view 400 wide gives a base of 20, so the steps count
    // columns of content and not the frame around them.
    window->setBaseSize(std::max(0, window->width() - view_->width()), 0);
}

// Lays out again when a resize changes the number of tiles per row. Other resizes leave the
// heights as they are and need nothing. The event is passed on in every case.
bool KTCollectionViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_.data() && event->type() == QEvent::Resize && !relayoutQueued_) {
        const double windowWidth = view_->window() ? view_->window()->width() : 0;
        if (tilesPerRow(windowWidth) != previousDetailedCollectionViewsPerRow_) {
            // Marks that a layout is waiting, so a stream of resize events during a drag queues
            // only one. The flag is cleared just before that layout runs.
            relayoutQueued_ = true;
            QPointer<KTCollectionViewController> self(this);
            // The layout is queued and not run here because layoutViews may resize this very view,
            // which would start a second resize inside the first. The guarded pointer covers a
            // controller destroyed in the meantime.
            DispatchQueue::mainAsync([self] {
                if (!self)
                    return;
                self->relayoutQueued_ = false;
                self->layoutViews();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- switches

void KTCollectionViewController::setShowMonitors(bool show)
{
    SystemLog::log(QStringLiteral("setShowMonitors: %1").arg(int(show)));
    // Set before the layout, because both the height calculation and the choice of placeholder
    // read this member.
    showMonitors_ = show;
    if (QToolButton *button = showMonitorsButton_)
        LookFollower::follow(button, [button, show] {
            button->setIcon(QIcon(QPixmap::fromImage(ImageAdditions::templateImage(
                show ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), ViewPalette::secondaryLabelColor(),
                QSize(10, 10)))));
        });
    // The tiles are rearranged from the completion, which layoutViews calls after placing the
    // parts and before it resizes the view.
    layoutViews([this] { rearrangeArrayControllers(); }, true);
    Configuration::set(Keys::ShowMonitors, show);
}

// Switches the pinned state. With remember false only the pin icon, the footer's corners and the
// layout change; the stored setting stays as it is and no notification is posted.
void KTCollectionViewController::setStayOpen(bool stayOpen, bool remember)
{
    stayOpen_ = stayOpen;
    if (stayOpenButton_)
        stayOpenButton_->setImageNamed(stayOpen ? QStringLiteral("pin") : QStringLiteral("pin.slash"));
    if (attachedWindowFooter_) {
        const double radius = stayOpen ? 4.0 : 7.0;
        attachedWindowFooter_->setBottomLeftCornerRadius(radius);
        attachedWindowFooter_->setBottomRightCornerRadius(radius);
        attachedWindowFooter_->layout();
    }
    // stayOpen_ has to be set by now, since the layout reads it for the usage strip's top corners
    // and for whether the dashboard may move the window.
    layoutViews([this] { rearrangeArrayControllers(); }, true);
    if (!remember)
        return;
    // Compared with the stored value before the last line overwrites it, so the notifications go
    // out only on a real change. Stored false and a new value of true, for example, releases the
    // status item and asks for the window to be reopened; the reverse forces it to hide.
    if (stayOpen != Configuration::getBool(Keys::MainWindowIsPinned)) {
        if (stayOpen) {
            if (appController_)
                appController_->unclickStatusItem();
            NotificationCenter::defaultCenter().post(ReopenAttachedWindowIfPinnedNotification, this);
        } else {
            NotificationCenter::defaultCenter().post(ForceHideAttachedWindowNotification, this);
        }
    }
    Configuration::set(Keys::MainWindowIsPinned, stayOpen);
}

// Keeps the lock in three places in step: the member that synchronizeScrolling tests, the
// synchronizer itself and the stored setting. The icon shows the current state.
void KTCollectionViewController::setHorizScrollLock(bool lock)
{
    horizScrollLock_ = lock;
    scrollSynchronizer_.setHorizontalScrollLock(lock);
    if (horizScrollLockButton_)
        horizScrollLockButton_->setImageNamed(
            lock ? QStringLiteral("arrowtriangle.right.and.line.vertical.and.arrowtriangle.left")
                 : QStringLiteral("arrowtriangle.left.and.line.vertical.and.arrowtriangle.right"));
    Configuration::set(Keys::HorizScrollLock, lock);
}

// Single entry point for the buttons of the footer and of the empty-list placeholder. A sender
// that matches none of them is ignored.
void KTCollectionViewController::buttonClicked(QObject *sender)
{
    if (!sender)
        return;
    if (sender == noTargetsAddTargetButton_ || sender == addTargetButton_) {
        // When the assistant does not take the request, the preferences window opens with action 0
        // in its place.
        if (!ConfigurationAssistantOpener::addTarget())
            showPreferencesPanel(nullptr, 0);
    } else if (sender == noTargetsFirstTimeSetupButton_) {
        if (appController_)
            appController_->firstTimeSetup();
    } else if (sender == preferencesButton_) {
        // An action of -1 opens the window without starting anything in it.
        showPreferencesPanel(nullptr, -1);
    } else if (sender == corvaneIcon_) {
        showAboutPanel();
    } else if (sender == quitButton_) {
        quit();
    } else if (sender == horizScrollLockButton_) {
        setHorizScrollLock(!horizScrollLock_);
    } else if (sender == stayOpenButton_) {
        // Unpinning also asks for the window to be hidden, so one click both releases and closes
        // it. Pinning goes through setStayOpen alone.
        if (stayOpen_) {
            setStayOpen(false);
            NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification, this);
        } else {
            setStayOpen(true);
        }
    } else if (sender == helpButton_) {
        if (const QUrl help = helpPageUrl(); help.isValid() && !help.isEmpty())
            QDesktopServices::openUrl(help);
    }
}

// The trim makes a setting of nothing but spaces count as unset. buildView uses an empty result to
// disable the help button, and buttonClicked tests it again before opening anything.
QUrl KTCollectionViewController::helpPageUrl()
{
    // Empty when none is set: Corvane ships no service address.
    return QUrl(Configuration::getString(HelpPageUrlKey).trimmed());
}

void KTCollectionViewController::showAboutPanel()
{
    NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification, this);
    if (appController_)
        appController_->showAboutPanel();
}

// Passes one graph's scrolling on to the others, and only while the scroll lock is on.
void KTCollectionViewController::synchronizeScrolling(OverlayScrollView *scrollView)
{
    if (horizScrollLock_)
        scrollSynchronizer_.synchronizeScrolling(scrollView);
}

// Searches the collection tile by tile. The cast passes over tiles of another class, and a null
// collection or an unknown scroll view gives nullptr.
KTCollectionViewItem *KTCollectionViewController::collectionViewItemForScrollView(OverlayScrollView *scrollView,
                                                                                 TargetCollection *collection)
{
    for (qint64 i = 0; collection && i < collection->count(); ++i)
        if (auto *item = qobject_cast<KTCollectionViewItem *>(collection->tileAt(i)))
            if (item->scrollView() == scrollView)
                return item;
    return nullptr;
}

// ---------------------------------------------------------------- reordering and view modes

QMimeData *KTCollectionViewController::writeItemsAtIndexes(TargetCollection *collection, const QList<qint64> &indexes)
{
    // Starts a tile drag by packing the positions together with a source mark, 1 for the summary
    // and 0 for the detailed collection. acceptDrop reads the same mark to find where the
    // positions belong.
    if (collection != detailedCollection_ && collection != summaryCollection_) {
        SystemLog::log(QStringLiteral("Unknown collectionView"));
        return nullptr;
    }
    return TileDragData::write(indexes, collection == summaryCollection_ ? 1 : 0);
}

// Moves one dragged tile within a collection or across to the other. The checks come first and
// leave everything unchanged: a known destination, readable data, a drag that belongs to the
// collection it names, and a position that holds a tile.
bool KTCollectionViewController::acceptDrop(TargetCollection *destination, const QMimeData *data, qint64 proposedIndex,
                                            const QObject *dragSource)
{
    if (destination != detailedCollection_ && destination != summaryCollection_)
        return false;
    const std::optional<TileDragData::Contents> contents = TileDragData::read(data);
    if (!contents) {
        SystemLog::log(QStringLiteral("Corvane: refused a tile drop whose data is not a tile drag"));
        return false;
    }
    TargetCollection *source = contents->source == 1 ? summaryCollection_ : detailedCollection_;
    // Only a drag that started in the collection it names: not another
    // application's, not one claiming the other collection.
    if (!source->owns(dragSource)) {
        SystemLog::log(QStringLiteral("Corvane: refused a tile drop from an unknown source"));
        return false;
    }
    // Only the first position is used, so a drop moves a single tile.
    const qint64 first = contents->indexes.first();
    const std::shared_ptr<MonitoredTarget> dragged = source->targetAt(first);
    if (!dragged || first >= source->count()) {
        SystemLog::log(QStringLiteral("Corvane: refused a tile drop of a position that has no tile"));
        return false;
    }
    // The tile's position as the destination counts it. Within one collection that is simply the
    // dragged position.
    qint64 d = first;
    if (source != destination) {
        // The view mode decides which collection shows a target: 1 for detailed, 0 for summary.
        // The collections are refilled right away so that the tile has a position in the
        // destination that can be looked up.
        if (const ConfigurationTargetRef config = dragged->configuration())
            config->setValue(Keys::ViewMode, qint64(destination == detailedCollection_ ? 1 : 0));
        rearrangeArrayControllers();
        d = destination->targets().indexOf(dragged);
        if (d < 0)
            return false; // not shown in the destination (not visible)
    }
    MonitoredTarget::TargetList arranged = destination->targets();
    const qint64 p = TileDragData::destinationIndex(d, proposedIndex, arranged.size());
    // Both lists are taken without the dragged target, so p can be used directly as the place to
    // insert it.
    arranged.removeAll(dragged);
    MonitoredTarget::TargetList all = targets();
    all.removeAll(dragged);
    // Translates a place in the shown list into one in the full list, leaving the other targets in
    // their relative order. With A, X, B, C in full and A, B, C shown, moving C to place 1 finds B
    // there; C goes in front of B and the result is A, X, C, B. A place behind the last shown tile
    // puts the target at the very end.
    if (p < arranged.size())
        all.insert(all.indexOf(arranged.at(p)), dragged);
    else
        all.append(dragged);
    if (appController_ && !appController_->setMonitoredTargetsOrder(all))
        SystemLog::log(QStringLiteral("Corvane: the target list changed under a tile drop; order kept"));
    // The collections still hold the old order here. They are refilled before the redraw, which
    // measures the tiles and saves the configuration.
    rearrangeArrayControllers();
    redrawAllAndSaveConfiguration();
    SystemLog::log(QStringLiteral("Corvane: tile '%1' moved to place %2 of the %3 list; order saved")
                       .arg(dragged->description())
                       .arg(p)
                       .arg(destination == detailedCollection_ ? QStringLiteral("detailed") : QStringLiteral("summary")));
    return true;
}

// Moves a target between the collections: 1 for detailed, 0 for summary. A null target, one
// without configuration or any other mode is ignored.
void KTCollectionViewController::setMonitoredTargetViewMode(const std::shared_ptr<MonitoredTarget> &target,
                                                            qint64 viewMode)
{
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    if (!config || (viewMode != 0 && viewMode != 1))
        return;
    config->setValue(Keys::ViewMode, viewMode);
    rearrangeArrayControllers();
    redrawAllAndSaveConfiguration();
}

void KTCollectionViewController::showInMenubarStateChanged()
{
    redrawAllAndSaveConfiguration();
    NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification, this);
    NotificationCenter::defaultCenter().post(Keys::StatusItemChangedNotification, this);
}

// Unlike a change of what the menu bar shows, this leaves the window open.
void KTCollectionViewController::enabledStateChanged()
{
    redrawAllAndSaveConfiguration();
    NotificationCenter::defaultCenter().post(Keys::StatusItemChangedNotification, this);
}

// ---------------------------------------------------------------- layout

void KTCollectionViewController::layoutViews(const std::function<void()> &completion, bool)
{
    // Rebuilds the stack of parts from scratch: it empties the top stack, creates the strips,
    // works out the heights, applies them, then calls the completion and resizes the content.
    // Without a view it returns before the completion too.
    if (!view_)
        return;
    // Cleared because the steps below set a height only for a part they really show. A height left
    // from the last run would still be counted for a strip that has gone.
    placeholderViewHeight_ = 0;
    dashboardViewHeight_ = 0;
    usageMonitorViewHeight_ = 0;
    topStackViews_.clear();
    // Taking away a placeholder's parent also takes it out of the top stack's layout, so it can't
    // stay behind when another part replaces it.
    for (QWidget *placeholder : {noTargetsView_, startingView_}) {
        placeholder->hide();
        placeholder->setParent(nullptr);
    }
    placeholderProxyView_ = nullptr;

    // The usage strip and the dashboard come before the height calculation, because it adds their
    // heights to the fixed part. The order of these calls is also their order on the screen: usage
    // above dashboard.
    createUsageMonitorView();
    createInternetDashboardView();
    calculateCollectionViewHeights();

    QWidget *detailedArea = collectionsSplitView_->widget(0);
    QWidget *summaryArea = collectionsSplitView_->widget(1);
    if (detailedCollectionViewHeight_ + summaryCollectionViewHeight_ > 0 && showMonitors_) {
        disableRedrawForAllTargets();
        detailedArea->setFixedHeight(int(detailedCollectionViewHeight_));
        summaryArea->setFixedHeight(int(summaryCollectionViewHeight_));
        // The extra point is the splitter's handle, which buildView sets to a width of 1.
        // calculateCollectionViewHeights counts the same point.
        collectionsSplitView_->setFixedHeight(int(detailedCollectionViewHeight_ + summaryCollectionViewHeight_) + 1);
        collectionsSplitView_->show();
        enableRedrawForAllTargets();
    } else {
        detailedArea->setFixedHeight(0);
        summaryArea->setFixedHeight(0);
        collectionsSplitView_->setFixedHeight(0);
        collectionsSplitView_->hide();
        // With no tile height to show, this asks for the same placeholder that the height
        // calculation has already counted, so the content's height fits what appears. It is
        // appended last and thus stands below the strips.
        QWidget *placeholder = placeholderFor(0);
        if (placeholder) {
            topStackViews_.append(placeholder);
            placeholderViewHeight_ = placeholder->height();
            placeholderProxyView_ = placeholder;
        }
        updateHiddenTargetsCount();
    }

    // Adding a widget to the layout gives it topStackView_ as its parent again, and a widget that
    // changed parent stays hidden until it is shown.
    for (QWidget *v : std::as_const(topStackViews_)) {
        topStackLayout_->addWidget(v);
        v->show();
    }
    topStackView_->setFixedHeight(int(placeholderViewHeight_ + dashboardViewHeight_ + usageMonitorViewHeight_));

    if (usageMonitorViewController_) {
        // The strip's top corners are square while the window is pinned and rounded otherwise.
        usageMonitorViewController_->setTopCornerRadius(stayOpen_ ? 0.0 : 7.0);
        usageMonitorViewController_->setMouseCanMoveWindow(true);
    }
    addVibrancyToCollectionViews();
    if (dashboardViewController_) {
        const bool dashboardShown = topStackViews_.contains(dashboardViewController_->view());
        // The divider separates the dashboard from a usage strip above it, so it is drawn only
        // when that strip takes up height.
        if (dashboardShown)
            dashboardViewController_->setShowTopDivider(usageMonitorViewController_ != nullptr
                                                        && usageMonitorViewHeight_ > 0);
    }

    // Called once all parts have their heights, but before the view itself is resized.
    if (completion)
        completion();

    // The content takes its height; the window around it follows (the
    // attached window re-derives its frame, margins and arrow included, from
    // its content's size). Never above the screen's top edge.
    const int height = int(allViewsHeight_);
    if (height > 0 && view_->height() != height)
        view_->resize(view_->width(), height);
    QWidget *window = view_->window();
    if (window && window != view_.data() && window->y() < 0)
        window->move(window->x(), 0);
    // The layout has just applied the heights, so the request noted by
    // calculateCollectionViewHeights is settled.
    windowVerticalResizeNeeded_ = false;
}

bool KTCollectionViewController::usageMonitorRuns()
{
    return Configuration::getBool(Keys::UsageMonitorEnabled)
           && (Configuration::getBool(Keys::UsageMonitorShowInMainView)
               || Configuration::getBool(Keys::UsageMonitorShowInMenuBar));
}

// Makes the usage monitor anew at each layout, so changes to its settings take effect. The old
// view is first taken out of the stack, then its controller is released.
void KTCollectionViewController::createUsageMonitorView()
{
    if (usageMonitorViewController_) {
        if (QWidget *v = usageMonitorViewController_->view())
            v->setParent(nullptr);
        usageMonitorViewController_.reset();
    }
    // The usage monitor also keeps the tray's usage view in step, so it runs
    // while either the window's strip or the tray shows the usage.
    if (!usageMonitorRuns())
        return;
    // Any quota type other than 1 counts as 0.
    const int quotaType = Configuration::getInteger(Keys::UsageMonitorQuotaType) == 1 ? 1 : 0;
    usageMonitorViewController_ = MainWindowServices::makeUsageMonitor(quotaType);
    if (!usageMonitorViewController_)
        return;
    usageMonitorViewController_->setQuotaType(quotaType);
    usageMonitorViewController_->setCollectionViewController(this);
    QWidget *v = usageMonitorViewController_->view();
    const double height = v ? v->height() : 0;
    const std::shared_ptr<MonitoredTarget> target =
        appController_ ? appController_->getInternetGatewayMonitoredTarget() : nullptr;
    // The target may be null when there is no application controller or no gateway target. The
    // strip is then left out of the window further down.
    usageMonitorViewController_->setMonitoredTarget(target);
    // Shown only in the tray, the monitor is refreshed but gets no place in the window, so its
    // height stays 0.
    if (!Configuration::getBool(Keys::UsageMonitorShowInMainView)) {
        // In the window the strip needs a target that is reachable and visible; otherwise it is
        // not added and takes no height.
        usageMonitorViewController_->refresh();
    } else if (target && !target->isUnreachable() && target->isVisible() && v) {
        topStackViews_.append(v);
        usageMonitorViewHeight_ = height;
        usageMonitorViewController_->refresh();
    }
}

// Creates the dashboard on the first call and keeps it, unlike the usage monitor. Later calls only
// decide whether it is shown in this layout.
void KTCollectionViewController::createInternetDashboardView()
{
    if (!dashboardViewController_) {
        dashboardViewController_ = MainWindowServices::makeDashboard();
        if (!dashboardViewController_)
            return;
        dashboardViewController_->setCollectionViewController(this);
        // The height is taken once, from the freshly made view, so later resizing by the layout
        // doesn't feed back into the arithmetic.
        dashboardViewFixedHeight_ = dashboardViewController_->view() ? dashboardViewController_->view()->height() : 0;
    }
    QWidget *v = dashboardViewController_->view();
    // Left out while the application is starting, even when enabled. The first system information
    // tick ends that phase and asks for a new arrangement.
    if (Configuration::getBool(Keys::DashboardEnabled) && !isStarting_ && v) {
        topStackViews_.append(v);
        dashboardViewHeight_ = dashboardViewFixedHeight_;
        dashboardViewController_->refresh();
        dashboardViewController_->setMouseCanMoveWindow(stayOpen_);
    } else if (v) {
        v->hide();
        v->setParent(nullptr);
    }
}

// Takes the screen the window is on, or the primary one if there is none. Without any screen it
// returns 0; the height limit then becomes -10, which calculateCollectionViewHeights treats as no
// limit.
double KTCollectionViewController::getCurrentScreenHeight() const
{
    QScreen *screen = nullptr;
    if (view_ && view_->window())
        screen = view_->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0.0;
}

// Returns the width of a grid column, or 0 for the list. tilesPerRow and applyItemSizes rely on
// the same value, which keeps the counted rows in step with the drawn ones.
quint64 KTCollectionViewController::graphLayoutWidth() const
{
    // Only the grid has columns; a "GraphLayout" other than 0 or 1 counts as
    // the list, so the heights and the tiles' places always agree.
    if (Configuration::getInteger(Keys::GraphLayout) != 1)
        return 0;
    // Grid columns of 1, 1.5 or 2 default widths ("GraphLayoutGridWidth" 0, 1, 2) plus the tile margin.
    switch (Configuration::getInteger(Keys::GraphLayoutGridWidth)) {
    // With a default width of 600, the settings 0, 1 and 2 give 350, 600 and 700. A setting
    // outside this range counts as 1.
    case 0:
        return defaultGraphLayoutWidth() / 2 + 50;
    case 2:
        return defaultGraphLayoutWidth() + 100;
    default:
        return defaultGraphLayoutWidth();
    }
}

// Counts the whole columns that fit. For the list the width is divided by itself, giving 1. In the
// grid, 1000 wide with columns of 350 is 2.86, cut to 2. A window narrower than one column gives
// 0, which the caller must handle before dividing by it.
quint64 KTCollectionViewController::tilesPerRow(double windowWidth) const
{
    if (windowWidth <= 0)
        return 1;
    const quint64 layoutWidth = graphLayoutWidth();
    return quint64(windowWidth / double(layoutWidth == 0 ? windowWidth : layoutWidth));
}

// Adds up the tiles' heights and limits the result to the screen. It leaves the height of each
// collection and of the whole content in members, which layoutViews then applies. The strips must
// have been created first, as their heights are part of the sum.
void KTCollectionViewController::calculateCollectionViewHeights()
{
    detailedCollectionViewHeight_ = 0;
    summaryCollectionViewHeight_ = 0;
    // The available geometry already leaves out the desktop's panels.
    maximumWindowHeight_ = getCurrentScreenHeight() - 10;

    const double windowWidth = view_ && view_->window() ? view_->window()->width() : 0;
    const quint64 perRow = tilesPerRow(windowWidth);
    if (showMonitors_ && detailedCollection_) {
        for (qint64 i = 0; i < detailedCollection_->count(); ++i) {
            TargetTile *tile = detailedCollection_->tileAt(i);
            // Only the first tile of each row adds its height. Five tiles at two per row count at
            // positions 0, 2 and 4, so three rows. The test for 0 comes first, because a remainder
            // by zero is not allowed.
            if (tile && (perRow == 0 || quint64(i) % perRow == 0))
                detailedCollectionViewHeight_ += tile->itemHeight();
        }
    }
    if (perRow != previousDetailedCollectionViewsPerRow_)
        windowVerticalResizeNeeded_ = true;
    // Stored for the event filter, which compares it with the count for the new width to tell
    // whether a resize needs a layout.
    previousDetailedCollectionViewsPerRow_ = perRow;
    // Summary tiles stand one to a row, so each of them adds its height.
    if (showMonitors_ && summaryCollection_) {
        for (qint64 i = 0; i < summaryCollection_->count(); ++i)
            if (TargetTile *tile = summaryCollection_->tileAt(i))
                summaryCollectionViewHeight_ += tile->itemHeight();
    }
    if (usageMonitorRuns()) {
        const std::shared_ptr<MonitoredTarget> target =
            appController_ ? appController_->getInternetGatewayMonitoredTarget() : nullptr;
        if (usageMonitorViewController_)
            usageMonitorViewController_->setMonitoredTarget(target);
        // Holds only for a gateway target that exists, is reachable and is visible, the same
        // conditions under which createUsageMonitorView shows the strip.
        usageMonitorEnabled_ = target && !target->isUnreachable() && target->isVisible();
    } else {
        // Switched off or shown nowhere: nothing to report.
        usageMonitorEnabled_ = false;
    }

    // The content is exactly as tall as its parts: the top stack (with the
    // placeholder the layout will show), the header, the tiles with the
    // split view's handle, and the footer. Whatever stands around it in the
    // window (the bubble's margins and arrow, a title bar) comes off the
    // screen's height first, so the whole window fits.
    const double collections = detailedCollectionViewHeight_ + summaryCollectionViewHeight_;
    const QWidget *placeholder = placeholderFor(collections);
    const double fixed = (placeholder ? placeholder->height() : 0) + dashboardViewHeight_ + usageMonitorViewHeight_
                         + HeaderHeight + FooterHeight;
    // The splitter's handle counts only when there are tiles, as the splitter is hidden without
    // them.
    const double handle = collections > 0 ? 1 : 0;
    const double total = collections + handle + fixed;
    const double maximum = maximumWindowHeight_ - windowChromeHeight();
    // A limit of 0 or less means that no screen height is known, so the content keeps its full
    // height.
    if (total <= maximum || maximumWindowHeight_ <= 0) {
        allViewsHeight_ = total;
    } else {
        // The taller collection gives up what does not fit and scrolls; on a
        // screen too small even for that the other one gives up the rest.
        // Each keeps a point, so the tiles stay laid out (and reachable).
        double excess = total - maximum;
        const bool detailedTaller = detailedCollectionViewHeight_ > summaryCollectionViewHeight_;
        // References to the members themselves, so the cuts made in the loop are what layoutViews
        // later applies.
        double &taller = detailedTaller ? detailedCollectionViewHeight_ : summaryCollectionViewHeight_;
        double &other = detailedTaller ? summaryCollectionViewHeight_ : detailedCollectionViewHeight_;
        for (double *collection : {&taller, &other}) {
            // With 900 and 200 high collections and 1000 too much, the taller gives 899 and keeps
            // 1, the other gives the remaining 101 and keeps 99. An empty collection gives
            // nothing, as its -1 is raised to 0. The excess never drops below 0, so the bounds
            // stay in order for std::clamp.
            const double given = std::clamp(*collection - 1, 0.0, excess);
            *collection -= given;
            excess -= given;
        }
        // Added up again from the reduced heights; when both are down to their last point, the
        // total can still exceed the limit.
        allViewsHeight_ = detailedCollectionViewHeight_ + summaryCollectionViewHeight_ + handle + fixed;
    }
    footerViewHeight_ = attachedWindowFooter_ ? attachedWindowFooter_->height() : 0;
}

// Decides which placeholder stands in for the tiles, or nullptr for none. The starting view takes
// precedence, even with the tiles switched off; after the start, switched-off tiles leave no
// placeholder. The height calculation and the layout both ask here, so they agree.
QWidget *KTCollectionViewController::placeholderFor(double collectionsHeight) const
{
    if (collectionsHeight > 0 && showMonitors_)
        return nullptr;
    if (isStarting_)
        return startingView_;
    return showMonitors_ ? noTargetsView_ : nullptr;
}

// Measures what the window adds around the content, so that the content's limit leaves room for
// it. The result is 0 for a view that is its own window.
double KTCollectionViewController::windowChromeHeight() const
{
    const QWidget *window = view_ ? view_->window() : nullptr;
    if (!window || window == view_.data())
        return 0;
    // The window's outer height (title bar included once the window manager
    // framed it) beyond the content's. A bubble's arrow may stand on a side
    // edge for now; it is counted all the same, so the content's height does
    // not depend on where the arrow is (and the bubble fits below its point).
    const bool framed = !(window->windowFlags() & Qt::FramelessWindowHint);
    int chrome = window->frameGeometry().height() - view_->height();
    // Takes the larger of the two differences for a frameless window. If it is 20 higher but 32
    // wider than the content because the arrow stands at the side, 32 is counted.
    if (!framed)
        chrome = std::max(chrome, window->width() - view_->width());
    // Until the window manager has added a frame, both geometries are equal and the title bar is
    // missing from the difference, so the style's title bar height is used as an estimate.
    if (framed && window->frameGeometry() == window->geometry())
        chrome += window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window); // not framed yet
    return std::max(0, chrome);
}

void KTCollectionViewController::addVibrancyToCollectionViews()
{
    // No behind-window blur on this platform: "EnableVibrancy" gives the
    // collections a transparent background over the window's tint.
    const bool translucent = Configuration::getBool(Keys::EnableVibrancy);
    for (TargetCollection *collection : {detailedCollection_, summaryCollection_})
        if (collection && collection->widget())
            collection->widget()->setAttribute(Qt::WA_TranslucentBackground, translucent);
}

void KTCollectionViewController::associateCollectionViewsWithItems()
{
    if (!detailedCollection_ || !summaryCollection_)
        return;
    // Collects the graphs in the order of their tiles and hands the synchronizer the complete
    // list, since refilling a collection can change which graphs there are. Tiles of another class
    // or without a graph are passed over.
    QList<KTGraphView *> graphs;
    for (qint64 i = 0; i < detailedCollection_->count(); ++i)
        if (auto *item = qobject_cast<KTCollectionViewItem *>(detailedCollection_->tileAt(i)))
            if (item->ktGraphView())
                graphs.append(item->ktGraphView());
    scrollSynchronizer_.setGraphs(graphs);
    // Tells each target which collection now holds it and fits its graph view to its data. This
    // has to follow every refill, as a target may have moved to the other collection.
    for (const std::shared_ptr<MonitoredTarget> &target : detailedCollection_->targets()) {
        target->setParentCollectionView(detailedCollection_);
        target->resizeGraphViewToGraphDataArray();
    }
    for (const std::shared_ptr<MonitoredTarget> &target : summaryCollection_->targets()) {
        target->setParentCollectionView(summaryCollection_);
        target->resizeGraphViewToGraphDataArray();
    }
}

// Puts each tile into its state for a pointer that is elsewhere, wherever the pointer really is.
// It is used after tiles were rearranged or redrawn.
void KTCollectionViewController::resetMouseOverForAllCollectionViews()
{
    for (TargetCollection *collection : {detailedCollection_, summaryCollection_}) {
        for (qint64 i = 0; collection && i < collection->count(); ++i) {
            if (TargetTile *tile = collection->tileAt(i)) {
                tile->setTextFieldTransparencies();
                tile->handleMouseover(false);
            }
        }
    }
}

// Common end of an operation that changed the targets or their order. The redraw and the saving
// sit in the layout's completion, so they see the new arrangement; without a view that completion
// isn't called and nothing is saved.
void KTCollectionViewController::redrawAllAndSaveConfiguration()
{
    associateCollectionViewsWithItems();
    layoutViews([this] {
        resetMouseOverForAllCollectionViews();
        if (view_)
            view_->update();
        redrawAllTargets();
        if (dashboardViewController_)
            dashboardViewController_->occasionalRefresh();
        if (appController_)
            appController_->saveAllMonitoredTargets();
    });
}

// Refills both collections from one snapshot of the targets, so a list that changes in between
// can't make them disagree. It does not lay anything out: callers follow with layoutViews when
// heights may have changed.
void KTCollectionViewController::rearrangeArrayControllers()
{
    if (!detailedCollection_)
        return;
    const MonitoredTarget::TargetList all = targets();
    detailedCollection_->setContent(TargetArrangement::detailed(all));
    summaryCollection_->setContent(TargetArrangement::summary(all));
    associateCollectionViewsWithItems();
}

// Reports a change and takes note of it in the same call, so asking again right away gives false.
// The label with the hidden count is brought up to date on the way.
bool KTCollectionViewController::numberofVisibleTargetsHasChanged()
{
    const quint64 count = quint64(TargetArrangement::visible(targets()).size());
    if (count == visibleTargetsCount_)
        return false;
    updateHiddenTargetsCount();
    return true;
}

void KTCollectionViewController::updateHiddenTargetsCount()
{
    const MonitoredTarget::TargetList all = targets();
    visibleTargetsCount_ = quint64(TargetArrangement::visible(all).size());
    disabledTargetsCount_ = quint64(TargetArrangement::disabled(all).size());
    // What is neither visible nor disabled counts as hidden: 8 targets with 5 visible and 1
    // disabled leave 2. The signed types let the difference drop below zero without wrapping
    // round, and the test below then hides the label.
    const qint64 hidden = qint64(all.size()) - qint64(visibleTargetsCount_) - qint64(disabledTargetsCount_);
    if (!viewHiddenTargets_)
        return;
    if (hidden <= 0) {
        viewHiddenTargets_->hide();
        return;
    }
    const QString tip = QStringLiteral(
        "Some targets are hidden because they are disabled or unreachable. You can see the status of all Targets in "
        "Preferences.\nIf you don't want unreachable targets to be automatically hidden, turn off the 'Hide on "
        "Unreachable' option.");
    textHiddenTargets_->setToolTip(tip);
    imageHiddenTargets_->setToolTip(tip);
    textHiddenTargets_->setText(QStringLiteral("%1 hidden").arg(hidden));
    viewHiddenTargets_->show();
}

// ---------------------------------------------------------------- timers

QTimer *KTCollectionViewController::makeRepeatingTimer(int intervalMs, Qt::TimerType type,
                                                       void (KTCollectionViewController::*handler)())
{
    // The timer belongs to this object and first fires after a full interval. A caller that wants
    // a tick sooner has to arrange it itself, as the polling and system information timers do.
    auto *timer = new QTimer(this);
    timer->setTimerType(type);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, handler);
    timer->start();
    return timer;
}

// Returns the polling interval in milliseconds, or 0 while polling is stopped.
int KTCollectionViewController::monitoredTargetsTimerInterval() const
{
    if (!ifOctetTimer_)
        return 0;
    return ifOctetTimer_->interval();
}

void KTCollectionViewController::startAllTimers()
{
    startMonitoredTargetsTimer();
    startSysInfoTimer();
    startOccasionalTimer();
    startHistoryTimer();
}

void KTCollectionViewController::stopAllTimers()
{
    stopMonitoredTargetsTimer();
    stopSysInfoTimer();
    stopOccasionalTimer();
    stopHistoryTimer();
}

// Starts polling unless it already runs. A changed refresh interval therefore takes effect only
// after stopMonitoredTargetsTimer, as a configuration reload does it.
void KTCollectionViewController::startMonitoredTargetsTimer()
{
    if (ifOctetTimer_)
        return;
    associateCollectionViewsWithItems();
    redrawAllTargets();
    // The interval in single precision, as the setting is read everywhere.
    const float seconds = Configuration::getFloat(Keys::RefreshInterval) / 1000.0f;
    // Adding 0.5 before the cut rounds to the nearest millisecond: 1500 becomes 1.5 seconds and
    // then 1500 again. The lower bound of 1 matters because a QTimer with interval 0 fires
    // whenever the event loop is idle.
    const int intervalMs = std::max(1, int(double(seconds) * 1000.0 + 0.5));
    ifOctetTimer_ = makeRepeatingTimer(intervalMs, Qt::PreciseTimer, &KTCollectionViewController::updateMonitoredTargets);
    // The timer fires only after its first interval, so this gives the targets their first poll
    // without that wait.
    updateMonitoredTargets();
}

// Clearing the pointer is what lets startMonitoredTargetsTimer create a new timer, since it tests
// for one. The old object is deleted from the event loop and so may be stopped from its own
// timeout.
void KTCollectionViewController::stopMonitoredTargetsTimer()
{
    if (!ifOctetTimer_)
        return;
    ifOctetTimer_->stop();
    ifOctetTimer_->deleteLater();
    ifOctetTimer_ = nullptr;
}

void KTCollectionViewController::startSysInfoTimer()
{
    if (sysInfoTimer_)
        return;
    sysInfoTimer_ = makeRepeatingTimer(sysInfoIntervalMs_, Qt::CoarseTimer, &KTCollectionViewController::updateSysInfo);
    QPointer<KTCollectionViewController> self(this);
    // An early first tick, so the starting phase ends after about a quarter of a second and not
    // after a whole interval.
    DispatchQueue::mainAsyncAfter(250, [self] {
        if (self)
            self->updateSysInfo();
    });
}

void KTCollectionViewController::stopSysInfoTimer()
{
    if (!sysInfoTimer_)
        return;
    sysInfoTimer_->stop();
    sysInfoTimer_->deleteLater();
    sysInfoTimer_ = nullptr;
}

void KTCollectionViewController::startOccasionalTimer()
{
    if (occasionalTimer_)
        return;
    occasionalTimer_ =
        makeRepeatingTimer(occasionalIntervalMs_, Qt::CoarseTimer, &KTCollectionViewController::updateOccasionalTimer);
}

void KTCollectionViewController::stopOccasionalTimer()
{
    if (!occasionalTimer_)
        return;
    occasionalTimer_->stop();
    occasionalTimer_->deleteLater();
    occasionalTimer_ = nullptr;
}

void KTCollectionViewController::startHistoryTimer()
{
    // Creates the history source from the main queue, so the member is set there. A second start
    // finds the source in place and keeps it.
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self)
            return;
        QMutexLocker locker(&self->historyTimerLock_);
        if (!self->historyTimer_) {
            // Without an override the first tick is timed from the current clock time by
            // firstFireDelayMs; later ones follow at the fixed interval.
            const qint64 first = self->historyFirstMsOverride_ > 0
                                     ? self->historyFirstMsOverride_
                                     : HistoryTimerSource::firstFireDelayMs(QDateTime::currentMSecsSinceEpoch());
            // A plain pointer is enough here: destroying the source waits for a running tick, and
            // the destructor of this class does that before anything else the tick uses goes away.
            KTCollectionViewController *controller = self.data();
            self->historyTimer_ = std::make_unique<HistoryTimerSource>(
                [controller](const HistoryTimerSource::CancelCheck &cancelled) {
                    controller->updateHistoryTimer(cancelled);
                },
                first, self->historyIntervalMs_);
            if (!self->historyTimer_)
                reportInconsistency("Failed to create historyTimer");
        }
        locker.unlock();
        if (!self->historyTimer_)
            reportInconsistency("startHistoryTimer: History timer should be set but is not");
    });
}

void KTCollectionViewController::stopHistoryTimer()
{
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self)
            return;
        // The source is moved out under the lock but destroyed after it is released. Its
        // destruction may wait for a tick, and isHistoryTimerRunning would be blocked on the lock
        // for that long.
        std::unique_ptr<HistoryTimerSource> source;
        {
            QMutexLocker locker(&self->historyTimerLock_);
            source = std::move(self->historyTimer_);
        }
        // Destroying the source waits for a running tick, which gives up
        // its wait for the monitored-targets lock once cancelled.
        source.reset();
        if (self->historyTimer_)
            reportInconsistency("stopHistoryTimer: History timer should be nil but is not");
    });
}

// The cast is needed because locking changes the mutex, which a const method may not do directly.
bool KTCollectionViewController::isHistoryTimerRunning() const
{
    auto *self = const_cast<KTCollectionViewController *>(this);
    QMutexLocker locker(&self->historyTimerLock_);
    return historyTimer_ != nullptr;
}

// Values of 0 or less select the regular intervals of 60, 3 and 30 seconds, and for the first
// history tick the computed delay. Only timers started afterwards use the new values.
void KTCollectionViewController::setTimerScheduleForTesting(qint64 historyFirstMs, qint64 historyIntervalMs,
                                                            int sysInfoMs, int occasionalMs)
{
    historyFirstMsOverride_ = historyFirstMs;
    historyIntervalMs_ = historyIntervalMs > 0 ? historyIntervalMs : 60000;
    sysInfoIntervalMs_ = sysInfoMs > 0 ? sysInfoMs : 3000;
    occasionalIntervalMs_ = occasionalMs > 0 ? occasionalMs : 30000;
}

// ---------------------------------------------------------------- ticks

void KTCollectionViewController::updateMonitoredTargets()
{
    // Queued, so that a poll starts from the event loop and not inside the caller, such as
    // startMonitoredTargetsTimer in the middle of a reload's end.
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (self)
            self->pollTick();
    });
}

// One polling tick. If a reload, quitting, a history tick or a queued redraw holds the lock, the
// tick is dropped and the next one does the work. The lock covers handing out the polls.
void KTCollectionViewController::pollTick()
{
    if (!monitoredTargetsUpdateLock_.tryLock())
        return;
    // The preferences tables are refreshed only while their window can be seen.
    if (prefsController_ && prefsController_->isWindowVisible()) {
        prefsController_->updateBandwidthTabUi();
        prefsController_->updateConfigurationTargetsTableView();
        prefsController_->updateTotalsTabUi();
    }
    if (dashboardViewController_) {
        if (isMainWindowVisible())
            dashboardViewController_->refresh();
        else
            dashboardViewController_->backgroundRefresh();
    }
    {
        // The tick's polls go to the pool together: one wake-up for all.
        const DispatchQueue::SubmissionBatch batch;
        for (const std::shared_ptr<MonitoredTarget> &target : targets()) {
            if (!target->isEnabled())
                continue;
            // Checked before the poll and also for targets with an error, so a due reset doesn't
            // depend on the target answering.
            if (const std::shared_ptr<KTTotals> totals = target->totals())
                totals->checkForTotalsAutoReset();
            // A target with an error is left out of polling. updateSysInfo tries it again at its
            // slower pace.
            if (!target->hasError())
                target->update();
        }
    }
    monitoredTargetsUpdateLock_.unlock();
    // Called after the unlock, so the application controller may use methods that take this lock
    // themselves.
    if (appController_)
        appController_->pollTickDidFinish();
    writeWindowReportWhenAsked();
}

// Tries targets with errors again, resets plan usage when due and notices targets that appeared or
// vanished. It has its own lock, so it can run while the history tick holds the polling lock.
void KTCollectionViewController::updateSysInfo()
{
    if (!sysInfoUpdateLock_.tryLock())
        return;
    // The exchange returns the old value, so only the first tick that gets this far sees true.
    // From then on the starting placeholder is no longer chosen.
    const bool firstTick = isStarting_.exchange(false);
    for (const std::shared_ptr<MonitoredTarget> &target : targets()) {
        if (!target->isEnabled())
            continue;
        if (target->isSnmp()) {
            QString sysDesc;
            // An SNMP target whose system information isn't ready is passed over completely for
            // this tick, usage reset included.
            if (!MainWindowServices::snmpSysInfoInitialised(*target, sysDesc)) {
                SystemLog::log(QStringLiteral("snmpSysInfo not initted: %1").arg(sysDesc));
                continue;
            }
        }
        if (target->hasError()) {
            const std::shared_ptr<KTReachability> watcher = target->reachability();
            const qint64 status = watcher ? watcher->currentReachabilityStatus() : 0;
            // A non-zero reachability status is needed before trying again; a missing watcher
            // counts as 0. Connection quality and local targets are tried whatever the status
            // says.
            if (status != 0 || target->isConnectionQualityTarget() || target->isLocal())
                target->updateSysInfo();
        }
        // The usage monitor's target resets its plan usage when due, whether
        // or not the main window shows the usage strip.
        if (const std::shared_ptr<KTTotals> totals = target->totals())
            if (totals->isUsageMonitorTarget())
                totals->checkForUsageAutoReset();
    }
    if (usageMonitorViewController_ && isMainWindowVisible())
        usageMonitorViewController_->refreshUsage();
    if (usageMonitorViewController_ && appController_ && appController_->hasStatusItemUsageView())
        usageMonitorViewController_->refreshStatusItem();
    // The count is asked first on purpose: it also records the new numbers, which the
    // short-circuit would skip if firstTick stood in front. The first tick asks for an arrangement
    // even when the count is unchanged, so the starting view gets replaced.
    if (numberofVisibleTargetsHasChanged() || firstTick)
        startRearrangeCollectionViewsTimer();
    sysInfoUpdateLock_.unlock();
}

// Slow upkeep under the polling lock: triggers, trimming of the graph data, time labels and open
// history windows. It covers disabled targets as well, and is dropped when the lock is taken.
void KTCollectionViewController::updateOccasionalTimer()
{
    if (!monitoredTargetsUpdateLock_.tryLock())
        return;
    if (usageMonitorViewController_)
        usageMonitorViewController_->refreshTime();
    if (dashboardViewController_)
        dashboardViewController_->occasionalRefresh();
    for (const std::shared_ptr<MonitoredTarget> &target : targets()) {
        if (const std::shared_ptr<KTUsageTriggers> triggers = target->usageTriggers())
            triggers->checkAllTriggers(*target);
        if (const std::shared_ptr<GraphDataArray> in = target->dataArray(Keys::DataArrayInbound))
            in->trimToSize();
        if (const std::shared_ptr<GraphDataArray> out = target->dataArray(Keys::DataArrayOutbound))
            out->trimToSize();
        target->redrawGraphTimeScaleLabels();
        const auto entry = historyWindows_.constFind(historyWindowKey(target.get()));
        if (entry != historyWindows_.constEnd() && entry->panel && entry->panel->hasWindow()) {
            // The queued call holds its own share of the panel, so a history window closed in the
            // meantime stays valid until the update has run.
            const std::shared_ptr<HistoryWindowPanel> panel = entry->panel;
            DispatchQueue::mainAsync([panel] { panel->updateGraph(true); });
        }
    }
    monitoredTargetsUpdateLock_.unlock();
}

void KTCollectionViewController::updateHistoryTimer(const std::function<bool()> &giveUp)
{
    // The only tick that waits for the lock; a cancelled timer stops waiting.
    while (!monitoredTargetsUpdateLock_.tryLock(20)) {
        if (giveUp && giveUp())
            return;
    }
    // A snapshot with shared ownership: a reload cannot free a target under us.
    const MonitoredTarget::TargetList snapshot = targets();
    for (const std::shared_ptr<MonitoredTarget> &target : snapshot) {
        const std::shared_ptr<KTTotals> totals = target->totals();
        // A visible target whose missing usage has yet to be checked and that has not been polled
        // successfully is left out this time. Tipping its history now would move the last tip time
        // before the gap was accounted for.
        if (totals && totals->checkForMissingUsage() && !target->hasPolledTargetSucccess() && target->isVisible()) {
            SystemLog::log(QStringLiteral("Warning: was going to performTip for '%1' before checkForMissingUsage had "
                                          "run - would have corrupted lastTipTime. Target may not currently be "
                                          "responding.")
                               .arg(target->description()));
            continue;
        }
        if (const std::shared_ptr<KTHistory> history = target->history())
            history->performTip();
    }
    monitoredTargetsUpdateLock_.unlock();
}

// ---------------------------------------------------------------- whole-set operations

void KTCollectionViewController::redrawAllTargets()
{
    // Queues a full redraw of targets, usage, dashboard and preferences status on the main thread.
    // Because it is queued, a caller may hold the polling lock; if the lock is taken when the work
    // runs, the redraw is skipped.
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self || !self->monitoredTargetsUpdateLock_.tryLock())
            return;
        for (const std::shared_ptr<MonitoredTarget> &target : self->targets())
            target->redraw(true, true, true);
        if (self->usageMonitorViewController_) {
            self->usageMonitorViewController_->refreshUsage();
            if (self->appController_ && self->appController_->hasStatusItemUsageView())
                self->usageMonitorViewController_->refreshStatusItem();
        }
        if (self->dashboardViewController_)
            self->dashboardViewController_->refresh();
        if (self->prefsController_)
            self->prefsController_->refreshConfigurationTargetStatus();
        self->monitoredTargetsUpdateLock_.unlock();
    });
}

void KTCollectionViewController::disableRedrawForAllTargets()
{
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self || !self->monitoredTargetsUpdateLock_.tryLock())
            return;
        for (const std::shared_ptr<MonitoredTarget> &target : self->targets())
            target->disableGraphRedraw();
        self->monitoredTargetsUpdateLock_.unlock();
    });
}

void KTCollectionViewController::enableRedrawForAllTargets()
{
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self || !self->monitoredTargetsUpdateLock_.tryLock())
            return;
        for (const std::shared_ptr<MonitoredTarget> &target : self->targets())
            target->enableGraphRedraw();
        self->monitoredTargetsUpdateLock_.unlock();
    });
}

// Queued and guarded by the polling lock in the same way as redrawAllTargets.
void KTCollectionViewController::hideGraphToolbars()
{
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self || !self->monitoredTargetsUpdateLock_.tryLock())
            return;
        for (const std::shared_ptr<MonitoredTarget> &target : self->targets())
            target->hideGraphToolbar();
        self->monitoredTargetsUpdateLock_.unlock();
    });
}

// Sets the mark that updateHistoryTimer tests before it tips a target's history.
void KTCollectionViewController::checkForMissingUsageOnNextRefresh()
{
    for (const std::shared_ptr<MonitoredTarget> &target : targets())
        if (const std::shared_ptr<KTTotals> totals = target->totals())
            totals->setCheckForMissingUsage(true);
}

void KTCollectionViewController::reset()
{
    for (const std::shared_ptr<MonitoredTarget> &target : targets())
        target->reset();
}

// Collects requests: each new one replaces the waiting timer, so a burst leads to one
// rearrangement 500 ms after the last. Requests at 0 and 300 ms run once, at about 800 ms.
void KTCollectionViewController::startRearrangeCollectionViewsTimer()
{
    if (rearrangeCollectionViewsTimer_) {
        rearrangeCollectionViewsTimer_->stop();
        rearrangeCollectionViewsTimer_->deleteLater();
    }
    rearrangeCollectionViewsTimer_ = new QTimer(this);
    rearrangeCollectionViewsTimer_->setSingleShot(true);
    rearrangeCollectionViewsTimer_->setTimerType(Qt::CoarseTimer);
    connect(rearrangeCollectionViewsTimer_, &QTimer::timeout, this, &KTCollectionViewController::rearrangeCollectionViews);
    rearrangeCollectionViewsTimer_->start(500);
}

// Brings the tiles, the layout and everything that lists targets up to date. quit() keeps this
// lock, so no rearrangement starts once the application is closing.
void KTCollectionViewController::rearrangeCollectionViews()
{
    if (!rearrangeCollectionViewsLock_.tryLock())
        return;
    // The collections are refilled before the layout, which adds up the heights of the tiles they
    // hold.
    rearrangeArrayControllers();
    layoutViews({}, true);
    resetMouseOverForAllCollectionViews();
    redrawAllTargets();
    NotificationCenter::defaultCenter().post(Keys::StatusItemChangedNotification, this);
    if (usageMonitorViewController_)
        usageMonitorViewController_->refreshUsage();
    if (dashboardViewController_)
        dashboardViewController_->populateMonitoredTargets();
    if (usageMonitorViewController_ && appController_ && appController_->hasStatusItemUsageView())
        usageMonitorViewController_->refreshStatusItem();
    if (prefsController_)
        prefsController_->refreshConfigurationTargetStatus();
    // This usually runs inside the timer's own timeout, so the timer is left for the event loop to
    // delete. The pointer is cleared so the next request doesn't touch the old one.
    if (rearrangeCollectionViewsTimer_) {
        rearrangeCollectionViewsTimer_->deleteLater();
        rearrangeCollectionViewsTimer_ = nullptr;
    }
    rearrangeCollectionViewsLock_.unlock();
}

void KTCollectionViewController::refreshAllHistoryWindows()
{
    // Posted from a target's update queue too: hop to the main thread
    // without holding any lock; the one-shot is only touched there.
    QPointer<KTCollectionViewController> self(this);
    DispatchQueue::mainAsync([self] {
        if (!self)
            return;
        QMutexLocker locker(&self->refreshHistoryWindowsTimerLock_);
        // A waiting refresh is replaced, so several notifications within 100 ms of each other
        // update the windows once.
        if (self->refreshHistoryWindowsTimer_) {
            self->refreshHistoryWindowsTimer_->stop();
            self->refreshHistoryWindowsTimer_->deleteLater();
        }
        auto *timer = new QTimer(self.data());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, self.data(), &KTCollectionViewController::refreshAllHistoryWindowsAfterTimer);
        timer->start(100);
        self->refreshHistoryWindowsTimer_ = timer;
    });
}

// The lock covers only the clearing of the timer and is released before the graphs are drawn, so a
// new request isn't held up by them.
void KTCollectionViewController::refreshAllHistoryWindowsAfterTimer()
{
    {
        QMutexLocker locker(&refreshHistoryWindowsTimerLock_);
        if (refreshHistoryWindowsTimer_) {
            refreshHistoryWindowsTimer_->deleteLater();
            refreshHistoryWindowsTimer_ = nullptr;
        }
    }
    for (const std::shared_ptr<MonitoredTarget> &target : targets()) {
        const auto entry = historyWindows_.constFind(historyWindowKey(target.get()));
        if (entry != historyWindows_.constEnd() && entry->panel)
            entry->panel->updateGraph(false);
    }
}

// ---------------------------------------------------------------- reload, quit, windows

bool KTCollectionViewController::beginConfigurationReload()
{
    // Takes both locks or neither, and never waits. On true the ticks are shut out and the caller
    // must finish with endConfigurationReload; on false nothing has changed and it can try again
    // later.
    if (!monitoredTargetsUpdateLock_.tryLock())
        return false;
    if (!sysInfoUpdateLock_.tryLock()) {
        monitoredTargetsUpdateLock_.unlock();
        return false;
    }
    reloadHoldsLocks_ = true;
    stopMonitoredTargetsTimer();
    stopSysInfoTimer();
    return true;
}

// Releases the locks in reverse order, shows the rebuilt targets and starts the timers again. The
// polling timer is made anew, so it picks up a changed refresh interval.
void KTCollectionViewController::endConfigurationReload()
{
    // The flag makes sure that only locks taken by beginConfigurationReload are released. Without
    // it the rest still works: the tiles are refilled and timers that already run are left alone.
    if (reloadHoldsLocks_) {
        reloadHoldsLocks_ = false;
        sysInfoUpdateLock_.unlock();
        monitoredTargetsUpdateLock_.unlock();
    }
    rearrangeArrayControllers();
    startMonitoredTargetsTimer();
    startSysInfoTimer();
}

// Runs the rebuild with both locks held and the timers stopped, so no tick meets a half-built
// target list. If a lock is taken it tries again after retryMs, as often as needed, and gives up
// only when the application is closing.
void KTCollectionViewController::performConfigurationReload(std::function<void()> rebuild, int retryMs)
{
    if (closing_)
        return;
    if (!beginConfigurationReload()) {
        QPointer<KTCollectionViewController> self(this);
        // The rebuild function travels with the retry by moving. The lambda is mutable because
        // moving out of a captured value changes it.
        DispatchQueue::mainAsyncAfter(retryMs, [self, rebuild = std::move(rebuild), retryMs]() mutable {
            if (self)
                self->performConfigurationReload(std::move(rebuild), retryMs);
        });
        return;
    }
    if (rebuild)
        rebuild();
    endConfigurationReload();
}

// Shuts down in order: announce it, shut out the ticks, stop the timers, store the settings, hide
// the window and terminate. The exchange lets only the first call through, so a second click on
// the quit button has no effect.
void KTCollectionViewController::quit()
{
    if (closing_.exchange(true))
        return;
    if (appController_)
        appController_->setApplicationIsClosing(true);
    // Taken for good: from now on every tick that try-locks them is skipped.
    quitHoldsSysInfoLock_ = sysInfoUpdateLock_.tryLock();
    // A lock that can't be had is only logged and quitting goes on. The flag keeps the destructor
    // from releasing what was never taken.
    if (!quitHoldsSysInfoLock_)
        SystemLog::log(QStringLiteral("Unable to get sysinfoUpdateLock!"));
    quitHoldsTargetsLock_ = monitoredTargetsUpdateLock_.tryLock();
    if (!quitHoldsTargetsLock_)
        SystemLog::log(QStringLiteral("Unable to get monitoredTargetsUpdateLock!"));
    quitHoldsRearrangeLock_ = rearrangeCollectionViewsLock_.tryLock();
    if (!quitHoldsRearrangeLock_)
        SystemLog::log(QStringLiteral("Unable to get rearrangeCollectionViewsLock!"));
    for (const HistoryWindowEntry &entry : std::as_const(historyWindows_))
        if (entry.panel)
            entry.panel->grabDrawingLock();
    stopAllTimers();
    UserDefaults::standard().synchronize();
    NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification, this);
    QPointer<KTCollectionViewController> self(this);
    // The delay lets work queued above run first, such as the stopping of the history source in
    // stopHistoryTimer.
    DispatchQueue::mainAsyncAfter(100, [self] {
        if (self && self->appController_)
            self->appController_->terminate();
    });
}

// Keys a history window by the target's UUID, so it is found again after a reload has built new
// target objects. Without a UUID the key is the object's address in hexadecimal behind a "#", such
// as "#5f10", and a null target gives "#0".
QString KTCollectionViewController::historyWindowKey(const MonitoredTarget *target)
{
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    const QString uuid = config ? config->stringValue(Keys::TargetUuid) : QString();
    // A target without an identity keeps its window only while it lives.
    return uuid.isEmpty() ? QStringLiteral("#%1").arg(quintptr(target), 0, 16) : uuid;
}

// Returns nullptr when the target has no window. The table keeps the ownership, so the pointer is
// good only while the entry exists.
HistoryWindowPanel *KTCollectionViewController::historyWindowFor(const MonitoredTarget *target) const
{
    const auto entry = historyWindows_.constFind(historyWindowKey(target));
    return entry == historyWindows_.constEnd() ? nullptr : entry->panel.get();
}

void KTCollectionViewController::closeHistoryWindow(const MonitoredTarget *target)
{
    const auto entry = historyWindows_.find(historyWindowKey(target));
    if (entry == historyWindows_.end())
        return;
    // Out of the table first: closing may save the targets and come back here.
    const std::shared_ptr<HistoryWindowPanel> panel = entry->panel;
    historyWindows_.erase(entry);
    if (panel)
        panel->closeWindow();
}

// Opens the target's history window or brings back the one it has. The table is tidied first, so
// windows that outlived a reload are matched to their new targets.
void KTCollectionViewController::showHistoryWindow(const std::shared_ptr<MonitoredTarget> &target)
{
    if (!target)
        return;
    // Windows of targets that a reload rebuilt follow the new target; those
    // of targets that are gone are forgotten.
    QHash<QString, std::shared_ptr<MonitoredTarget>> running;
    for (const std::shared_ptr<MonitoredTarget> &t : targets())
        running.insert(historyWindowKey(t.get()), t);
    for (auto it = historyWindows_.begin(); it != historyWindows_.end();) {
        // An expired target means its object was freed. If a running target has the same key the
        // entry is pointed at it; if not it is still expired and the next line erases it. erase
        // returns the following entry, which keeps the loop valid.
        if (it->target.expired() && running.contains(it.key()))
            it->target = running.value(it.key());
        it = it->target.expired() ? historyWindows_.erase(it) : std::next(it);
    }
    target->hideGraphToolbar();
    const QString key = historyWindowKey(target.get());
    // Looked up after the loop, because erasing entries could have made an earlier iterator
    // invalid.
    auto entry = historyWindows_.find(key);
    const bool existed = entry != historyWindows_.end() && entry->panel;
    if (!existed) {
        std::shared_ptr<HistoryWindowPanel> panel = MainWindowServices::makeHistoryWindow(target);
        if (!panel) {
            SystemLog::log(QStringLiteral("Corvane: no history window in this build for '%1'").arg(target->description()));
            return;
        }
        // Stored before the window is shown, so a lookup made while it opens already finds the
        // panel.
        entry = historyWindows_.insert(key, HistoryWindowEntry{target, panel});
    } else {
        entry->target = target;
    }
    entry->panel->showWindow();
    if (existed)
        entry->panel->updateGraph(false);
}

// Opens the preferences, with the given target selected if there is one, and may start an action
// there. Its position is found by UUID in the current list; -1 means none, and the selection is
// then left alone.
void KTCollectionViewController::showPreferencesPanel(const std::shared_ptr<MonitoredTarget> &target, int initialAction)
{
    int position = -1;
    if (target && target->configuration()) {
        const QString uuid = target->configuration()->stringValue(Keys::TargetUuid);
        const MonitoredTarget::TargetList all = targets();
        for (int i = 0; i < all.size(); ++i) {
            const ConfigurationTargetRef config = all.at(i)->configuration();
            if (config && config->stringValue(Keys::TargetUuid) == uuid)
                position = i;
        }
    }
    if (!prefsController_) {
        prefsController_ = MainWindowServices::makePreferences();
        if (!prefsController_) {
            SystemLog::log(QStringLiteral("Corvane: no preferences window in this build"));
            return;
        }
        // A new window gets its selection before it is shown. One that exists already is told
        // after showWindow instead, by the call below, which also runs for a new one.
        if (position != -1)
            prefsController_->setInitialSelectionIndex(position);
    }
    prefsController_->showWindow();
    if (position != -1)
        prefsController_->setSelectedConfigurationTargetIndex(position);
    // Only these values start something. Any other, such as the -1 passed by the preferences
    // button, just opens the window.
    if (initialAction == 0 || initialAction == 2 || initialAction == 3 || initialAction == 4)
        prefsController_->startAction(initialAction);
}

// Releases the window's controller; the next showPreferencesPanel makes a new one.
void KTCollectionViewController::closePreferences() { prefsController_.reset(); }

QWidget *KTCollectionViewController::footerView() const { return attachedWindowFooter_; }

QWidget *KTCollectionViewController::headerView() const { return monitorsHeaderView_; }

void KTCollectionViewController::writeWindowReportWhenAsked()
{
    // The path is determined once per run. Without one, the call at the end of each polling tick
    // costs only this test.
    static const QString path = WindowReport::requestedPath();
    if (path.isEmpty() || !view_)
        return;
    WindowReport::write(*this, path);
}
