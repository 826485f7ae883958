/*
 * Runs the history window of one monitored target, from the controls through the fetch to the
 * drawn graph. The graph holds the chosen period, level, type, dates and data; the controls write
 * to it and are set back from it. A refresh first works out the dates, then reads entries on a
 * background queue and returns to the main thread to draw them. A generation number drops results
 * that a later fetch has overtaken. The target is held weakly, so each use locks it and copes with
 * null. Export and image saving work from what the graph currently holds.
 */
#include "KTHistoryWindowController.h"

#include "AtomicFileWrite.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "HistoryDateText.h"
#include "KTHistoryCustomDatesWindowController.h"
#include "KTHistoryEntry.h"
#include "KTHistoryGraphWaitingOverlay.h"
#include "KTHistoryStore.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "SystemLog.h"
#include "UsageCalendar.h"
#include "UsageKeys.h"
#include "ViewAdditions.h"
#include "ViewPalette.h"
#include "ui_KTHistoryWindow.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

// The order matters: windowDidLoad() uses the widgets, actions and overlay that buildWindow()
// creates.
KTHistoryWindowController::KTHistoryWindowController(const std::shared_ptr<MonitoredTarget> &target, Host host)
    : target_(target), host_(std::move(host)), ui_(std::make_unique<Ui::KTHistoryWindow>())
{
    buildWindow();
    windowDidLoad();
}

// The observer goes first so that no further notification is delivered for this controller. The
// custom dates sheet was opened on the window, so it is released before the window. The window has
// no parent, which is why it is deleted here; deleting a null pointer does nothing.
KTHistoryWindowController::~KTHistoryWindowController()
{
    if (tipObserver_)
        NotificationCenter::defaultCenter().removeObserver(tipObserver_);
    customDates_.reset();
    delete window_.data();
}

// ---------------------------------------------------------------- parts

KTHistoryGraph *KTHistoryWindowController::historyGraph() const { return window_ ? ui_->historyGraph : nullptr; }
// Unlike historyGraph(), these accessors do not look at window_. The widgets belong to the
// window's content, so the pointers hold only while the window exists.
QComboBox *KTHistoryWindowController::popupPeriod() const { return ui_->popupPeriod; }
QComboBox *KTHistoryWindowController::popupLevelOfDetail() const { return ui_->popupLevelOfDetail; }
QWidget *KTHistoryWindowController::segmentBarType() const { return ui_->segmentBarType; }
QWidget *KTHistoryWindowController::segmentBarWhat() const { return ui_->segmentBarWhat; }
QToolButton *KTHistoryWindowController::buttonRefresh() const { return ui_->buttonRefresh; }
QToolButton *KTHistoryWindowController::buttonShare() const { return ui_->buttonShare; }

// Every date calculation here goes through this method, so a host that supplies a clock controls
// what "current" means for the periods.
QDateTime KTHistoryWindowController::now() const
{
    return host_.clock ? host_.clock() : QDateTime::currentDateTime();
}

void KTHistoryWindowController::buildWindow()
{
    window_ = new QMainWindow();
    window_->setObjectName(QStringLiteral("KTHistoryWindow"));
    // Closing merely hides the window. The pointers in ui_ therefore stay valid, and showWindow()
    // can bring the same window back.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *content = new QWidget(window_);
    ui_->setupUi(content);
    window_->setCentralWidget(content);
    window_->installEventFilter(this);

    // Row numbers and period numbers must coincide: the activated handler passes the row to
    // setGraphPeriod(), and applyChoicesToControls() passes the period back as a row. The
    // separators take up rows too, so adding or reordering an entry means changing the
    // HistoryPeriods constants with it. The level pop-up relies on the same match.
    QComboBox *period = ui_->popupPeriod;
    for (int p = 0; p <= HistoryPeriods::LastYear; ++p)
        period->addItem(HistoryPeriods::title(p));
    period->insertSeparator(HistoryPeriods::Separator1);
    period->addItem(HistoryPeriods::title(HistoryPeriods::UsagePeriod));
    period->insertSeparator(HistoryPeriods::Separator2);
    period->addItem(QStringLiteral("Custom…"));
    for (int level = 0; level < HistoryPeriods::LevelCount; ++level)
        ui_->popupLevelOfDetail->addItem(HistoryPeriods::levelTitle(level));

    menuItemRefresh_ = new QAction(QStringLiteral("Refresh"), window_);
    menuItemRefresh_->setObjectName(QStringLiteral("menuItemRefresh"));
    menuItemRefresh_->setShortcut(QKeySequence::Refresh);
    menuItemExportToCsv_ = new QAction(QStringLiteral("Export to CSV…"), window_);
    menuItemExportToCsv_->setObjectName(QStringLiteral("menuItemExportToCsv"));
    menuItemExportToCsv_->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    menuItemCopyImage_ = new QAction(QStringLiteral("Copy Image"), window_);
    menuItemCopyImage_->setObjectName(QStringLiteral("menuItemCopyImage"));
    menuItemCopyImage_->setShortcut(QKeySequence::Copy);
    menuItemSaveImage_ = new QAction(QStringLiteral("Save Image…"), window_);
    menuItemSaveImage_->setObjectName(QStringLiteral("menuItemSaveImage"));
    menuItemSaveImage_->setShortcut(QKeySequence::Save);
    QMenu *history = window_->menuBar()->addMenu(QStringLiteral("&History"));
    history->addAction(menuItemRefresh_);
    history->addSeparator();
    history->addAction(menuItemExportToCsv_);
    history->addAction(menuItemCopyImage_);
    history->addAction(menuItemSaveImage_);
    // The share menu holds the same action objects as the History menu, so a shortcut, state or
    // handler needs setting up just once.
    auto *share = new QMenu(ui_->buttonShare);
    share->setObjectName(QStringLiteral("shareMenu"));
    share->addAction(menuItemCopyImage_);
    share->addAction(menuItemSaveImage_);
    share->addAction(menuItemExportToCsv_);
    ui_->buttonShare->setMenu(share);

    connect(menuItemRefresh_, &QAction::triggered, this, [this] { popupSelected(menuItemRefresh_); });
    connect(menuItemExportToCsv_, &QAction::triggered, this, [this] { popupSelected(menuItemExportToCsv_); });
    connect(menuItemCopyImage_, &QAction::triggered, this, [this] { copyImage(); });
    connect(menuItemSaveImage_, &QAction::triggered, this, [this] { saveImage(); });
    connect(ui_->buttonRefresh, &QToolButton::clicked, this, [this] { buttonClicked(ui_->buttonRefresh); });

    // What the bindings of the pop-ups and segments do: the choice goes to the graph.
    connect(period, &QComboBox::activated, this, [this](int index) {
        // Cancelling the custom dates goes back to the period shown before.
        if (index == HistoryPeriods::Custom && historyGraph()->graphPeriod() != HistoryPeriods::Custom)
            periodBeforeCustom_ = historyGraph()->graphPeriod();
        // The graph must have the new period before popupSelected() runs, because the refresh
        // reads the period from the graph and not from the pop-up. The activated signal comes from
        // user choices and not from setCurrentIndex(), so setting the pop-up in code does not come
        // back here.
        historyGraph()->setGraphPeriod(index);
        popupSelected(ui_->popupPeriod);
    });
    connect(ui_->popupLevelOfDetail, &QComboBox::activated, this, [this](int index) {
        historyGraph()->setGraphLoD(index);
        popupSelected(ui_->popupLevelOfDetail);
    });
    // Wires one segment button. It reports the bar that holds it, not itself, because
    // buttonClicked() compares its sender with the bars. The choice is captured by value, since
    // the click comes long after this function has returned.
    const auto segment = [this](QToolButton *button, QWidget *bar, const std::function<void()> &choose) {
        connect(button, &QToolButton::clicked, this, [this, bar, choose] {
            choose();
            buttonClicked(bar);
        });
    };
    segment(ui_->typeStacked, ui_->segmentBarType, [this] { historyGraph()->setGraphType(KTHistoryGraph::Stacked); });
    segment(ui_->typeSplit, ui_->segmentBarType, [this] { historyGraph()->setGraphType(KTHistoryGraph::Split); });
    segment(ui_->whatUsage, ui_->segmentBarWhat, [this] { historyGraph()->setGraphWhat(KTHistoryGraph::UsageBars); });
    segment(ui_->whatSpeed, ui_->segmentBarWhat, [this] { historyGraph()->setGraphWhat(KTHistoryGraph::AverageSpeeds); });
    // Brings the controls back in line when the graph's choices change by some other route, such
    // as a level clamped during a refresh.
    connect(ui_->historyGraph, &KTHistoryGraph::choicesChanged, this, [this] { applyChoicesToControls(); });

    // The overlay is a child of the graph but sits in no layout, so the event filter has to resize
    // it along with the graph.
    waitingOverlay_ = new KTHistoryGraphWaitingOverlay(ui_->historyGraph);
    ui_->historyGraph->installEventFilter(this);
}

void KTHistoryWindowController::windowDidLoad()
{
    KTHistoryGraph *graph = historyGraph();
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    graph->setMonitoredTarget(target);
    // The graph gets the host's time converted to UTC, while now() hands it out unconverted. The
    // clock is copied into the lambda, so the graph does not depend on this controller for it.
    if (host_.clock)
        graph->setClock([clock = host_.clock] { return clock().toUTC(); });
    restoreFrame();
    // The flag is set before the save that follows, so that the save already includes it. The
    // Close branch of eventFilter() clears it again.
    if (target && target->configuration())
        target->configuration()->setValue(Keys::HistoryWindowIsVisible, true);
    saveMonitoredTargetConfiguration();
    // Text that is not a number converts to 0, so the usage period can be picked only when the
    // setting reads as 1.
    usagePeriodEnabled_ = Configuration::getString(Keys::UsageMonitorEnabled).toInt() == 1;
    if (auto *model = qobject_cast<QStandardItemModel *>(ui_->popupPeriod->model()))
        if (QStandardItem *item = model->item(HistoryPeriods::UsagePeriod))
            item->setEnabled(usagePeriodEnabled_);
    // A target that has already gone counts as an ordinary one and gets the speed graph.
    const bool quality = target && target->isConnectionQualityTarget();
    graph->setGraphWhat(quality ? KTHistoryGraph::ConnectionQuality : KTHistoryGraph::AverageSpeeds);
    ui_->segmentBarType->setVisible(!quality);
    // A latency graph has no usage bars or speeds to choose between.
    ui_->segmentBarWhat->setVisible(!quality);
    window_->setWindowTitle(QStringLiteral("History"));
    graph->updateGraphAreaRect();
    graph->setGraphLayersNeedDisplay();
    applyChoicesToControls();

    if (target) {
        // The identifier is copied into the observer, so matching a notification needs no live
        // target. With an empty identifier the observer ignores every notification.
        const QString uuid = target->configuration() ? target->configuration()->stringValue(Keys::TargetUuid) : QString();
        QPointer<KTHistoryWindowController> self(this);
        tipObserver_ = NotificationCenter::defaultCenter().addObserver(
            UsageKeys::HistoryFineGrainedTipNotification, nullptr, [self, uuid](const Notification &note) {
                if (uuid.isEmpty() || note.userInfo.value(Keys::TargetUuid).toString() != uuid)
                    return;
                // The refresh is posted to the main queue, and self is checked there, because the
                // controller may be destroyed between the notification and the refresh. It counts
                // as automatic, so the render time limit in updateGraph() applies to it.
                DispatchQueue::mainAsync([self] {
                    if (self && self->hasWindow())
                        self->updateGraph(true);
                });
            });
    }

    graph->updateGraphAreaRect();
    // The first fetch is posted instead of run here, so loading the window does not wait for it.
    // The overlay is shown at once, without the usual delay, and stays until applyFetchedData()
    // hides it.
    QPointer<KTHistoryWindowController> self(this);
    DispatchQueue::mainAsync([self] {
        if (self)
            self->updateGraph(false);
    });
    waitingOverlay_->show();
}

void KTHistoryWindowController::applyChoicesToControls()
{
    // The flag stops re-entry, should setting a control make the graph report its choices again.
    // For a connection quality graph both what-buttons end up unchecked, as neither comparison
    // holds.
    if (applyingChoices_ || !window_)
        return;
    applyingChoices_ = true;
    KTHistoryGraph *graph = historyGraph();
    ui_->popupPeriod->setCurrentIndex(graph->graphPeriod());
    ui_->popupLevelOfDetail->setCurrentIndex(graph->graphLoD());
    ui_->typeStacked->setChecked(graph->graphType() == KTHistoryGraph::Stacked);
    ui_->typeSplit->setChecked(graph->graphType() == KTHistoryGraph::Split);
    ui_->whatUsage->setChecked(graph->graphWhat() == KTHistoryGraph::UsageBars);
    ui_->whatSpeed->setChecked(graph->graphWhat() == KTHistoryGraph::AverageSpeeds);
    applyingChoices_ = false;
}

void KTHistoryWindowController::enableLevelItems()
{
    auto *model = qobject_cast<QStandardItemModel *>(ui_->popupLevelOfDetail->model());
    if (!model)
        return;
    // Uses allowedLevels_ as updateDatesForPeriod() last set it, so it has to run after that
    // assignment.
    for (int level = 0; level < HistoryPeriods::LevelCount; ++level)
        if (QStandardItem *item = model->item(level))
            item->setEnabled(allowedLevels_.allows(level));
}

// ---------------------------------------------------------------- window

bool KTHistoryWindowController::hasWindow() const { return window_ != nullptr; }

void KTHistoryWindowController::showWindow()
{
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Without the filter, the Close branch of eventFilter() does not run, so saveFrame() is not called
// and the visibility flag keeps its value. The filter must therefore be removed before close().
void KTHistoryWindowController::closeWindow()
{
    if (!window_)
        return;
    // The target is going away: neither its frame nor its visibility is kept.
    window_->removeEventFilter(this);
    window_->close();
}

void KTHistoryWindowController::grabDrawingLock()
{
    if (KTHistoryGraph *graph = historyGraph())
        graph->grabLock();
}

// Gives each target its own stored frame. The key is empty when the target has gone or has no
// identifier; saveFrame() then stores nothing and restoreFrame() keeps the default size.
QString KTHistoryWindowController::frameKey() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const QString uuid = target && target->configuration() ? target->configuration()->stringValue(Keys::TargetUuid)
                                                           : QString();
    return uuid.isEmpty() ? QString() : QStringLiteral("NSWindow Frame %1").arg(uuid);
}

void KTHistoryWindowController::saveFrame()
{
    const QString key = frameKey();
    if (key.isEmpty() || !window_)
        return;
    // Stored as x, y, width and height separated by spaces, for example "40 60 760 420".
    // restoreFrame() reads the numbers in this order and applies them with setGeometry(), the
    // counterpart of geometry().
    const QRect frame = window_->geometry();
    Configuration::set(key, QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void KTHistoryWindowController::restoreFrame()
{
    // The default size is set first, so that every early return below leaves a usable window.
    window_->resize(760, 420);
    const QString key = frameKey();
    if (key.isEmpty())
        return;
    const QStringList parts = Configuration::getString(key).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return;
    bool ok[4] = {};
    const int values[4] = {parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3])};
    // All four parts must be whole numbers and the size at least 200 by 150. "40 60 760 420" is
    // applied, while "40 60 100 420" is refused because its width of 100 is too small, and the
    // default size stays.
    if (ok[0] && ok[1] && ok[2] && ok[3] && values[2] >= 200 && values[3] >= 150)
        window_->setGeometry(values[0], values[1], values[2], values[3]);
}

bool KTHistoryWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Close) {
            saveFrame();
            // When the whole application is closing, the flag is left as it is, so a window open
            // at that moment is still recorded as visible. The frame is saved in both cases.
            const bool closing = host_.applicationIsClosing && host_.applicationIsClosing();
            const std::shared_ptr<MonitoredTarget> target = target_.lock();
            if (!closing && target && target->configuration()) {
                target->configuration()->setValue(Keys::HistoryWindowIsVisible, false);
                if (host_.saveAllMonitoredTargets)
                    host_.saveAllMonitoredTargets();
            }
        } else if (event->type() == QEvent::Resize && window_->isVisible()) {
            KTHistoryGraph *graph = historyGraph();
            graph->updateGraphAreaRect();
            graph->hideAllOverlays();
        }
    } else if (watched == ui_->historyGraph && event->type() == QEvent::Resize && waitingOverlay_) {
        waitingOverlay_->setGeometry(ui_->historyGraph->rect());
    }
    // The base class returns false, so the window and the graph still handle the events seen here.
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- actions

void KTHistoryWindowController::popupSelected(QObject *sender)
{
    QPointer<KTHistoryWindowController> self(this);
    // The refresh runs at 100 ms and the save at 200 ms, so the save normally finds the dates set
    // and the level clamped. Both timers have this controller as context and are dropped if it is
    // destroyed first.
    if (sender == ui_->popupPeriod || sender == ui_->popupLevelOfDetail) {
        QTimer::singleShot(100, this, [this] { updateGraphWithCustomDatePopup(); });
        QTimer::singleShot(200, this, [this] { saveMonitoredTargetConfiguration(); });
    } else if (sender == menuItemRefresh_) {
        updateGraph(false);
    } else if (sender == menuItemExportToCsv_) {
        exportToCsv();
    }
}

void KTHistoryWindowController::buttonClicked(QObject *sender)
{
    // A segment choice uses updateGraph(), which keeps existing custom dates, so switching the
    // bars does not open the dates sheet again.
    if (sender == ui_->segmentBarType || sender == ui_->segmentBarWhat) {
        QTimer::singleShot(100, this, [this] { updateGraph(false); });
        QTimer::singleShot(200, this, [this] { saveMonitoredTargetConfiguration(); });
    } else if (sender == ui_->buttonRefresh) {
        updateGraph(false);
    } else if (sender == ui_->buttonShare) {
        ui_->buttonShare->showMenu();
    }
}

void KTHistoryWindowController::saveMonitoredTargetConfiguration()
{
    if (host_.saveAllMonitoredTargets)
        host_.saveAllMonitoredTargets();
}

// ---------------------------------------------------------------- refresh

void KTHistoryWindowController::followReloadedTarget()
{
    // A reload of the configuration builds new targets; the window follows
    // the one that carries its target's "TargetUuid".
    const std::shared_ptr<MonitoredTarget> shown = target_.lock();
    const ConfigurationTargetRef config = shown ? shown->configuration() : nullptr;
    const QString uuid = config ? config->stringValue(Keys::TargetUuid) : QString();
    // Without a live target or an identifier there is nothing to look up, and the graph keeps the
    // target it has.
    if (uuid.isEmpty())
        return;
    const std::shared_ptr<MonitoredTarget> current = MonitoredTarget::getMonitoredTargetForUuid(uuid);
    // In the usual case the same target is found and nothing is touched, which makes it cheap to
    // call this before each updateGraph() refresh.
    if (!current || current == shown)
        return;
    target_ = current;
    KTHistoryGraph *graph = historyGraph();
    graph->setMonitoredTarget(current);
    // The graph's content changes only if the new target's kind demands it. A quality target
    // forces the quality graph, and leaving that kind selects average speeds. Otherwise the user's
    // choice between usage and speeds survives the reload.
    const bool quality = current->isConnectionQualityTarget();
    if (quality)
        graph->setGraphWhat(KTHistoryGraph::ConnectionQuality);
    else if (graph->graphWhat() == KTHistoryGraph::ConnectionQuality)
        graph->setGraphWhat(KTHistoryGraph::AverageSpeeds);
    ui_->segmentBarType->setVisible(!quality);
    ui_->segmentBarWhat->setVisible(!quality);
}

void KTHistoryWindowController::updateGraph(bool automatic)
{
    if (!window_)
        return;
    followReloadedTarget();
    // The time is that of the last completed fetch together with its drawing, in seconds. After
    // one of 12 s, automatic refreshes are logged and skipped, but a manual one still runs. If
    // that takes 3 s, automatic refreshes work again.
    if (automatic && graphRenderTime_ >= 10.0) {
        const std::shared_ptr<MonitoredTarget> target = target_.lock();
        SystemLog::log(QStringLiteral("History auto-refresh disabled for '%1'; excessively long render time (%2 s)")
                           .arg(target ? target->description() : QString(), QString::asprintf("%f", graphRenderTime_)));
        return;
    }
    fetchIsAutomatic_ = automatic;
    if (updateDatesForPeriod(false))
        getDataAndDrawGraph();
}

// The one caller that passes true, so the custom dates sheet can open only from a pop-up choice
// and not from a refresh.
void KTHistoryWindowController::updateGraphWithCustomDatePopup()
{
    fetchIsAutomatic_ = false;
    if (updateDatesForPeriod(true))
        getDataAndDrawGraph();
}

// Sets the graph's dates, the period text and the permitted levels from the chosen period. It
// returns false when no fetch should follow: there is no graph, or the dates sheet has just been
// opened and will start the refresh itself.
bool KTHistoryWindowController::updateDatesForPeriod(bool fromPopup)
{
    KTHistoryGraph *graph = historyGraph();
    if (!graph)
        return false;
    const int period = graph->graphPeriod();
    const QDateTime current = now();
    const bool haveBoth = graph->startDate().isValid() && graph->endDate().isValid();
    const auto apply = [&](const std::pair<QDateTime, QDateTime> &dates) {
        graph->setStartDate(dates.first);
        graph->setEndDate(dates.second);
    };

    if (period >= HistoryPeriods::Last6Hours && period <= HistoryPeriods::LastYear) {
        // The dates are worked out afresh from the current time, so each refresh moves the shown
        // range forward.
        apply(HistoryPeriods::datesForPeriod(period, current));
        periodString_ = HistoryPeriods::title(period);
    } else if (period == HistoryPeriods::UsagePeriod) {
        const auto range = host_.usageDateRange ? host_.usageDateRange() : UsageCalendar::getCurrentUsageDateRange();
        // Without a usage monitor the current month stands in.
        apply(range ? *range : HistoryPeriods::datesForPeriod(period, current));
        periodString_ = HistoryPeriods::title(period);
    } else if (period == HistoryPeriods::Custom) {
        if (fromPopup) {
            // The sheet outlives this call, so a member owns it. The callback reads the dates
            // through the raw pointer, which is valid as long as customDates_ still holds that
            // object. Assigning a new sheet destroys the previous one.
            customDates_ = std::make_unique<KTHistoryCustomDatesWindowController>();
            customDates_->setStartDate(graph->startDate());
            customDates_->setEndDate(graph->endDate());
            KTHistoryCustomDatesWindowController *sheet = customDates_.get();
            QPointer<KTHistoryWindowController> self(this);
            customDates_->beginSheet(window_, [self, sheet](int response) {
                if (!self)
                    return;
                if (response != KTHistoryCustomDatesWindowController::ResponseOK) {
                    // The graph still shows the earlier period: so does the pop-up.
                    if (self->periodBeforeCustom_ >= 0 && self->periodBeforeCustom_ != HistoryPeriods::Custom) {
                        self->historyGraph()->setGraphPeriod(self->periodBeforeCustom_);
                        self->ui_->popupPeriod->setCurrentIndex(self->periodBeforeCustom_);
                        // Saved again here because the save timer started by the pop-up may have
                        // run while the sheet was open, with the custom period still set.
                        self->saveMonitoredTargetConfiguration();
                    }
                    return;
                }
                // The dates must be on the graph before the refresh. updateGraph() passes false,
                // so the custom branch then keeps these dates and goes on to fetch instead of
                // opening another sheet.
                self->historyGraph()->setStartDate(sheet->startDate());
                self->historyGraph()->setEndDate(sheet->endDate());
                self->updateGraph(false);
            });
            return false;
        }
        // Custom dates already on the graph are kept; the default range is used only if either
        // date is invalid.
        if (!haveBoth)
            apply(HistoryPeriods::datesForPeriod(period, current));
        periodString_ = customDateAsString(graph->startDate(), graph->endDate());
    } else {
        apply(HistoryPeriods::datesForPeriod(period, current));
    }

    // The length of the range in seconds decides which levels are permitted. A level chosen for
    // one period may not be permitted for the next, so it is clamped against the same set that
    // enables the pop-up's rows. This has to follow the date changes above.
    const qint64 span = graph->startDate().secsTo(graph->endDate());
    allowedLevels_ = HistoryPeriods::allowedLevels(span);
    enableLevelItems();
    const int level = HistoryPeriods::clampLevel(graph->graphLoD(), allowedLevels_);
    if (level != graph->graphLoD())
        graph->setGraphLoD(level);
    updateTitle();
    return true;
}

void KTHistoryWindowController::getDataAndDrawGraph()
{
    KTHistoryGraph *graph = historyGraph();
    if (!graph)
        return;
    // Started before the fetch and read after the drawing, so the render time covers the
    // background read, the waiting and the drawing.
    renderClock_.start();
    if (isUpdatingOverlayTimer_)
        isUpdatingOverlayTimer_->deleteLater();
    // The overlay appears only if the fetch is still running after 250 ms. One that takes 100 ms
    // draws without any flicker, while one of 900 ms is covered from about 250 ms on.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(250);
    QPointer<KTHistoryGraphWaitingOverlay> overlay = waitingOverlay_;
    connect(timer, &QTimer::timeout, this, [overlay] {
        if (overlay)
            overlay->show();
    });
    timer->start();
    isUpdatingOverlayTimer_ = timer;
    graph->setIsUpdating(true);
    fetching_ = true;

    // Each fetch takes the next number. If fetch 5 starts while 4 is still running, the result of
    // 4 finds generation_ at 5 and is dropped, and the timer and overlay are left for 5 to clear.
    // The dates and level are copied here so that the background thread does not read the graph.
    const quint64 generation = ++generation_;
    const QDateTime start = graph->startDate();
    const QDateTime end = graph->endDate();
    const int lod = graph->graphLoD();
    QPointer<KTHistoryWindowController> self(this);
    std::function<Entries(const QDateTime &, const QDateTime &, int)> fetch = host_.fetch;
    if (!fetch) {
        // The lambda shares ownership of the store, so the store outlives the read even if the
        // target goes away meanwhile. With no target, or a history of another type, the result is
        // empty and is still drawn, which also ends the waiting state.
        const std::shared_ptr<MonitoredTarget> target = target_.lock();
        const std::shared_ptr<KTHistoryStore> store =
            target ? std::dynamic_pointer_cast<KTHistoryStore>(target->history()) : nullptr;
        fetch = [store](const QDateTime &from, const QDateTime &to, int level) {
            return store ? store->getDataForDateRange(from, to, level) : Entries();
        };
    }
    // The store is read on a background thread; the graph takes the steps on the main thread.
    DispatchQueue::globalAsync([self, fetch, start, end, lod, generation] {
        // The background step works only on captured copies. The controller is checked and used
        // back on the main thread, so its destruction during a fetch merely discards the entries.
        Entries entries = fetch(start, end, lod);
        DispatchQueue::mainAsync([self, entries = std::move(entries), generation] {
            if (self)
                self->applyFetchedData(entries, generation);
        });
    });
}

void KTHistoryWindowController::applyFetchedData(const Entries &entries, quint64 generation)
{
    if (generation != generation_ || !window_)
        return; // a newer fetch is on its way
    KTHistoryGraph *graph = historyGraph();
    graph->setGraphData(entries);
    graph->setGraphLayersNeedDisplay();
    graph->renderLayersNow();
    if (isUpdatingOverlayTimer_) {
        // The timer must be stopped before the overlay is hidden. If it fired after a quick fetch,
        // it would cover the finished graph until another fetch completed.
        isUpdatingOverlayTimer_->stop();
        isUpdatingOverlayTimer_->deleteLater();
    }
    waitingOverlay_->hide();
    graph->setIsUpdating(false);
    fetching_ = false;
    ++completedFetches_;
    // Nanoseconds become seconds, so 2500000000 gives 2.5, which the log line below prints as 2500
    // ms.
    graphRenderTime_ = double(renderClock_.nsecsElapsed()) / 1e9;
    updateTitle();
    // Automatic refreshes are left out of the log, as they can recur for as long as the window
    // exists.
    if (!fetchIsAutomatic_) {
        const std::shared_ptr<MonitoredTarget> target = target_.lock();
        SystemLog::log(QStringLiteral("History window '%1': %2, %3: %4 steps, totals %5 (%6 ms)")
                           .arg(target ? target->description() : QString(), periodString_,
                                HistoryPeriods::levelTitle(graph->graphLoD()))
                           .arg(entries.size())
                           .arg(graph->textHeaderTotals()->text())
                           .arg(qint64(graphRenderTime_ * 1000)));
    }
}

// Runs twice in a refresh. The first call, before the fetch, shows the new period at once with
// totals from the data still held; the second brings the totals up to date. An empty description
// or period leaves the earlier text in place.
void KTHistoryWindowController::updateTitle()
{
    KTHistoryGraph *graph = historyGraph();
    if (!graph)
        return;
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const QColor color = ViewPalette::toQColor(Configuration::controlTextColor());
    const QString description = target ? target->description() : QString();
    if (!description.isEmpty()) {
        window_->setWindowTitle(QStringLiteral("History for %1").arg(description));
        graph->textHeaderTitle()->setText(description, color);
    }
    if (!periodString_.isEmpty())
        graph->textHeaderPeriod()->setText(periodString_, color);
    graph->textHeaderTotals()->setRuns(graph->totalsAttributedStringForEntries(
        graph->graphData(), KTHistoryGraph::Range{0, quint64(graph->graphData().size())}));
}

QString KTHistoryWindowController::customDateAsString(const QDateTime &start, const QDateTime &end) const
{
    const QDateTime current = now();
    return QStringLiteral("%1 - %2").arg(
        HistoryDateText::format(start, HistoryDateText::Short, HistoryDateText::Short, true, current),
        HistoryDateText::format(end, HistoryDateText::Short, HistoryDateText::Short, true, current));
}

// ---------------------------------------------------------------- export and images

void KTHistoryWindowController::showAlert(const QString &message, const QString &informative)
{
    // An installed handler replaces the message box entirely, so failures can be reported without
    // any dialog.
    if (alertHandler_) {
        alertHandler_(message, informative);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, message, message, QMessageBox::Ok, window_);
    box->setInformativeText(informative);
    // open() returns at once, so the box has to live on the heap and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

QString KTHistoryWindowController::suggestedCsvFileName() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    // Runs of white space, including line breaks, shrink to one space before the replacement
    // below. A description "LAN/WAN" with the period text "Day: 1" gives "LAN-WAN Day- 1.csv".
    QString name = QStringLiteral("%1 %2").arg(target ? target->description() : QStringLiteral("History"), periodString_)
                       .simplified();
    // A name, not a path: no folder separators or characters file systems refuse.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("-"));
    // A leading dot would make the file hidden on Unix systems, so ".home" becomes "History.home".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("History"));
    return name + QStringLiteral(".csv");
}

// The check ignores case, so "a.CSV" stays as it is, while "a.txt" becomes "a.txt.csv" and keeps
// the name the user typed. An empty path stays empty.
QString KTHistoryWindowController::withCsvExtension(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".csv");
}

void KTHistoryWindowController::exportToCsv()
{
    // The desktop's own dialog where there is one (a portal or the platform
    // theme's), Qt's otherwise.
    QFileDialog dialog(window_, QStringLiteral("Choose a file to export history information"));
    dialog.setObjectName(QStringLiteral("exportPanel"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV files (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unset or not exist, in which case the dialog starts in the home
    // folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).filePath(suggestedCsvFileName()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog adds its default suffix only to names that have none, so a name with another
    // ending is completed here.
    exportToCsvFile(withCsvExtension(dialog.selectedFiles().constFirst()));
}

bool KTHistoryWindowController::exportToCsvFile(const QString &path)
{
    const QString url = QUrl::fromLocalFile(path).toString();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        SystemLog::log(QStringLiteral("Unable to create CSV export file: %1").arg(url));
        showAlert(QStringLiteral("Error creating the export file"),
                  QStringLiteral("Unable to create the file for export: %1").arg(path));
        return false;
    }
    const QByteArray bytes = historyGraph()->csvBytes();
    QString error;
    // A short write is passed on as failure, so that a truncated file is not taken for a finished
    // export.
    if (!AtomicFileWrite::finish(file, file.write(bytes) == bytes.size(), &error)) {
        SystemLog::log(QStringLiteral("Unable to write CSV export file: %1 (%2)").arg(url, error));
        showAlert(QStringLiteral("Error writing the export file"),
                  QStringLiteral("Unable to write the file for export: %1 (%2)").arg(path, error));
        return false;
    }
    return true;
}

QImage KTHistoryWindowController::graphImage() const
{
    return ViewAdditions::imageWithSubviews(historyGraph());
}

void KTHistoryWindowController::copyImage()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setImage(graphImage());
}

void KTHistoryWindowController::saveImage()
{
    QFileDialog dialog(window_, QStringLiteral("Save an image of the history graph"));
    dialog.setObjectName(QStringLiteral("saveImagePanel"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PNG image (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveImageToFile(dialog.selectedFiles().constFirst());
}

bool KTHistoryWindowController::saveImageToFile(const QString &path)
{
    QString error;
    const QImage image = graphImage();
    // The image is taken before the file is opened, and the encoder's result is returned to the
    // writer, so a failed PNG encoding is reported like a failed write.
    if (!AtomicFileWrite::write(path, [&image](QIODevice &file) { return image.save(&file, "PNG"); }, &error)) {
        SystemLog::log(QStringLiteral("Unable to save the history image: %1 (%2)").arg(path, error));
        showAlert(QStringLiteral("Error saving the image"),
                  QStringLiteral("Unable to save the image to %1 (%2)").arg(path, error));
        return false;
    }
    return true;
}
