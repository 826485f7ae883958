/*
 * Runs the router search page: a timer on the main thread hands network work to a serial queue,
 * and each result is posted back to the main thread, where it is merged into the device list. A
 * change of the list emits foundDevicesArrayChanged, which redraws the rows. Apart from the ticks,
 * two throughput passes decide when rows leave their waiting look and may be selected by the user,
 * and a separate timeout only changes the header and the Search Again button. start() must come
 * first; after that the search can be stopped and resumed.
 */
#include "FirstTimeSetupSearchForRoutersViewController.h"

#include "DispatchQueue.h"
#include "FTSFoundDevicesTableCellView.h"
#include "FirstTimeSetupRouterSource.h"
#include "FirstTimeSetupWindowController.h"
#include "SystemLog.h"
#include "UpnpDeviceDescription.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The router table: the user's clicks and keys select only rows the page allows.
class RouterTable final : public QListWidget
{
public:
    explicit RouterTable(const FirstTimeSetupSearchForRoutersViewController *page, QWidget *parent)
        : QListWidget(parent), page_(page)
    {
    }

protected:
    // Filters selections that come from an input event. NoUpdate leaves the present selection
    // alone, so a click on a refused row does not clear an earlier choice. Calls without an event
    // go to the base class.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        if (event && index.isValid() && !page_->shouldSelectRow(index.row()))
            return QItemSelectionModel::NoUpdate;
        return QListWidget::selectionCommand(index, event);
    }

private:
    const FirstTimeSetupSearchForRoutersViewController *page_;
};

// Gives an empty string for a device without a description, so such devices compare equal when the
// list is checked for duplicates.
QString udnOf(const VQUPnPDevice &device)
{
    const auto description = device.controlPointDevice();
    return description ? description->udn() : QString();
}

const QString SearchingHeader = QStringLiteral("Searching for your Internet router…");

QString friendlyNameOf(const VQUPnPDevice &device)
{
    const auto description = device.controlPointDevice();
    return description ? description->friendlyName() : QString();
}

} // namespace

FirstTimeSetupSearchForRoutersViewController::FirstTimeSetupSearchForRoutersViewController(
    std::shared_ptr<FirstTimeSetupRouterSource> source, QWidget *parent)
    : QWidget(parent),
      source_(std::move(source)),
      searchingHeaderTextfield_(new QLabel(SearchingHeader, this)),
      reportingDevicesCountTextfield_(new QLabel(countText(0, 0), this)),
      foundDevicesTableView_(new RouterTable(this, this)),
      searchAgainButton_(new QPushButton(QStringLiteral("Search Again"), this)),
      queue_(std::make_unique<DispatchQueue>(QStringLiteral("first-time setup router search")))
{
    setObjectName(QStringLiteral("searchingForRouters"));
    searchingHeaderTextfield_->setObjectName(QStringLiteral("searchingHeaderTextfield"));
    reportingDevicesCountTextfield_->setObjectName(QStringLiteral("reportingDevicesCountTextfield"));
    foundDevicesTableView_->setObjectName(QStringLiteral("foundDevicesTableView"));
    searchAgainButton_->setObjectName(QStringLiteral("searchAgainButton"));
    searchAgainButton_->setEnabled(false);
    connect(searchAgainButton_, &QPushButton::clicked, this, &FirstTimeSetupSearchForRoutersViewController::searchAgain);
    for (QLabel *l : {searchingHeaderTextfield_, reportingDevicesCountTextfield_})
        l->setTextFormat(Qt::PlainText);
    QFont header = searchingHeaderTextfield_->font();
    header.setPointSizeF(header.pointSizeF() * 1.3);
    header.setBold(true);
    searchingHeaderTextfield_->setFont(header);
    auto *explanation = new QLabel(
        QStringLiteral("Corvane looks for routers that share their traffic counters over UPnP. "
                       "Choose the router that connects you to the Internet."),
        this);
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::PlainText);
    foundDevicesTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(searchingHeaderTextfield_);
    layout->addWidget(explanation);
    layout->addWidget(foundDevicesTableView_, 1);
    auto *footer = new QHBoxLayout;
    footer->addWidget(reportingDevicesCountTextfield_, 1);
    footer->addWidget(searchAgainButton_);
    layout->addLayout(footer);
    // Every selection change, by the user or by selectRow(), leaves the page as its own signal.
    connect(foundDevicesTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FirstTimeSetupSearchForRoutersViewController::selectedInternetDeviceDescriptionChanged);
    connect(this, &FirstTimeSetupSearchForRoutersViewController::selectedInternetDeviceDescriptionChanged, this, [this] {
        SystemLog::log(QStringLiteral("First-time setup: selected router %1")
                           .arg(selectedInternetDeviceDescription().value_or(QStringLiteral("(none)"))));
    });
    connect(foundDevicesTableView_, &QListWidget::itemDoubleClicked, this, [this] {
        if (windowController_)
            windowController_->pageNext();
    });
    // Within one thread this connection is direct, so the rows already exist when the emit
    // returns. reportingInternetDevicesCount() relies on that when it selects a row right after
    // adding a device.
    connect(this, &FirstTimeSetupSearchForRoutersViewController::foundDevicesArrayChanged, this,
            &FirstTimeSetupSearchForRoutersViewController::reloadRows);
}

// Defined here because the header only declares DispatchQueue, and the unique_ptr needs the full
// type to delete it.
FirstTimeSetupSearchForRoutersViewController::~FirstTimeSetupSearchForRoutersViewController() = default;

void FirstTimeSetupSearchForRoutersViewController::start(const Timing &timing)
{
    if (started_)
        return;
    started_ = true;
    timing_ = timing;
    foundDevicesTableView_->clearSelection();
    // Queued before the first tick, so the priming pass runs ahead of any search on the serial
    // queue.
    initUpnpThroughputData();
    reportingDevicesUpdateTimer_ = new QTimer(this);
    reportingDevicesUpdateTimer_->setInterval(timing_.tickMs);
    connect(reportingDevicesUpdateTimer_, &QTimer::timeout, this,
            &FirstTimeSetupSearchForRoutersViewController::updateReportingDevices);
    searching_->store(true);
    // The first tick comes one interval after the start, not at once; with the default timing that
    // is 1000 ms.
    reportingDevicesUpdateTimer_->start();
    startTimeout();
}

// Starts a new wait for the header and makes older ones void, since a pending single shot is not
// cancelled. Say the search starts at 0 s with a 15 s timeout, is stopped, and is resumed at 5 s:
// the first wait fires at 15 s, finds generation 2 instead of 1 and returns, and the second
// changes the header at 20 s. The ticks go on after the timeout.
void FirstTimeSetupSearchForRoutersViewController::startTimeout()
{
    const int generation = ++timeoutGeneration_;
    QTimer::singleShot(timing_.timeoutMs, this, [this, generation] {
        if (generation != timeoutGeneration_)
            return;
        upnpRefreshTimedOut_ = true;
        searchingHeaderTextfield_->setText(QStringLiteral("Search complete"));
        searchingHeaderTextfield_->adjustSize();
        updateSearchAgainButton();
        SystemLog::log(QStringLiteral("First-time setup: header \"Search complete\""));
    });
    updateSearchAgainButton();
}

void FirstTimeSetupSearchForRoutersViewController::stopUpdatingDevices()
{
    // Cleared first, so a tick still waiting in the queue skips its network calls.
    searching_->store(false);
    if (reportingDevicesUpdateTimer_) {
        reportingDevicesUpdateTimer_->stop();
        reportingDevicesUpdateTimer_->deleteLater();
        // The null pointer is what marks the search as stopped: isUpdating(), the button and the
        // end of a running tick all test it. It also makes a second call harmless.
        reportingDevicesUpdateTimer_ = nullptr;
        SystemLog::log(QStringLiteral("First-time setup: search stopped"));
    }
    updateSearchAgainButton();
}

void FirstTimeSetupSearchForRoutersViewController::searchAgain()
{
    // Before start() there is no search to resume, and the timing has not been handed over yet.
    if (!started_)
        return;
    // The timer is missing only after a stop. When just the header has timed out, the old one is
    // still ticking and is kept.
    if (!reportingDevicesUpdateTimer_) {
        reportingDevicesUpdateTimer_ = new QTimer(this);
        reportingDevicesUpdateTimer_->setInterval(timing_.tickMs);
        connect(reportingDevicesUpdateTimer_, &QTimer::timeout, this,
                &FirstTimeSetupSearchForRoutersViewController::updateReportingDevices);
        reportingDevicesUpdateTimer_->start();
    }
    searching_->store(true);
    // Must be reset before startTimeout(), which refreshes the button from this flag; otherwise
    // the button would stay enabled during the new search.
    upnpRefreshTimedOut_ = false;
    searchingHeaderTextfield_->setText(SearchingHeader);
    searchingHeaderTextfield_->adjustSize();
    SystemLog::log(QStringLiteral("First-time setup: searching again"));
    startTimeout();
    // Searches at once instead of waiting for the next interval. If an earlier tick is still out,
    // this call does nothing and the timer brings the next one.
    updateReportingDevices();
}

void FirstTimeSetupSearchForRoutersViewController::updateSearchAgainButton()
{
    // A new search can be asked for once the ticks have stopped or the header has timed out,
    // whichever comes first.
    searchAgainButton_->setEnabled(!reportingDevicesUpdateTimer_ || upnpRefreshTimedOut_);
}

bool FirstTimeSetupSearchForRoutersViewController::isUpdating() const { return reportingDevicesUpdateTimer_; }

// Chains two throughput passes: queue, main thread, delayed queue, main thread. The page pointer
// is tested only on the main thread, where the page lives, while the shared source is kept alive
// by the jobs themselves. Without a source both passes are skipped, but the page still ends up
// refreshed.
void FirstTimeSetupSearchForRoutersViewController::initUpnpThroughputData()
{
    // The first pass only primes the rates; the second, a wait after the
    // first has come back, gives them.
    QPointer<FirstTimeSetupSearchForRoutersViewController> self(this);
    std::shared_ptr<FirstTimeSetupRouterSource> source = source_;
    queue_->async([self, source] {
        if (source) {
            const DispatchQueue::BlockingScope waiting;
            source->refreshThroughputForDevices();
        }
        DispatchQueue::mainAsync([self, source] {
            if (!self)
                return;
            // The wait is counted from the return of the first pass, so a slow network cannot
            // shorten the gap between the two.
            self->queue_->asyncAfter(self->timing_.refreshWaitMs, [self, source] {
                if (source) {
                    const DispatchQueue::BlockingScope waiting;
                    source->refreshThroughputForDevices();
                }
                DispatchQueue::mainAsync([self] {
                    if (!self)
                        return;
                    // Set before the emit, because reloadRows() reads it to enable the table and
                    // to replace the waiting look.
                    self->haveRefreshedUpnpDevices_ = true;
                    emit self->foundDevicesArrayChanged();
                });
            });
        });
    });
}

void FirstTimeSetupSearchForRoutersViewController::updateReportingDevices()
{
    // A tick whose network work has not come back yet skips the next one.
    if (tickRunning_ || !source_)
        return;
    tickRunning_ = true;
    QPointer<FirstTimeSetupSearchForRoutersViewController> self(this);
    std::shared_ptr<FirstTimeSetupRouterSource> source = source_;
    // The job holds its own share of the flag, so it can read it on the worker thread without
    // touching the page.
    std::shared_ptr<std::atomic<bool>> searching = searching_;
    queue_->async([self, source, searching] {
        QList<std::shared_ptr<VQUPnPDevice>> devices;
        // After a stop the list stays empty, but the job still returns to the main thread to
        // release tickRunning_.
        if (searching->load()) {
            const DispatchQueue::BlockingScope waiting;
            source->ssdpSearch();
            source->refreshThroughputForDevices();
            devices = source->allWanDevices();
        }
        DispatchQueue::mainAsync([self, devices] {
            if (!self)
                return;
            // Released before the test for a stop. Otherwise a search stopped in mid-tick could
            // never tick again after searchAgain().
            self->tickRunning_ = false;
            if (!self->reportingDevicesUpdateTimer_)
                return; // stopped meanwhile: the list and the text stay as they were
            self->reportingInternetDevicesCount(devices);
            const QString text = countText(self->totalDevicesCount_, self->reportingDevicesCount_);
            // The count is worked out on every tick, but logged only when its text changes.
            if (text != self->loggedCountText_) {
                self->loggedCountText_ = text;
                SystemLog::log(QStringLiteral("First-time setup: count \"%1\"").arg(text));
            }
            self->reportingDevicesCountTextfield_->setText(text);
            self->reportingDevicesCountTextfield_->adjustSize();
            emit self->tickFinished();
        });
    });
}

// Merges the devices into the list, flags those that have begun to report, and recounts. For
// example, two new routers of which one reports in both directions give a total of 2 and a
// reporting count of 1. An empty list changes nothing, as known devices are never removed.
int FirstTimeSetupSearchForRoutersViewController::reportingInternetDevicesCount(
    const QList<std::shared_ptr<VQUPnPDevice>> &devices)
{
    int newlyReporting = 0;
    for (const std::shared_ptr<VQUPnPDevice> &g : devices) {
        if (!g)
            continue;
        const QString udn = udnOf(*g);
        bool listed = false;
        // A device is known by its UDN, and the entry listed first stays in place.
        for (const std::shared_ptr<VQUPnPDevice> &f : foundDevicesArray_)
            listed = listed || udnOf(*f) == udn;
        if (!listed) {
            foundDevicesArray_ << g;
            haveInternetDevice_ = true;
            emit foundDevicesArrayChanged();
        }
        const std::shared_ptr<UpnpThroughput> throughput = g->throughputData();
        // Passes over devices without throughput data, those already flagged, and those that have
        // not yet reported both directions. The flag makes a device count as new only once while
        // it stays set.
        if (!throughput || throughput->isReportingData() || !reportsBandwidth(*g))
            continue;
        // Told once per call, at the first router that starts reporting.
        if (newlyReporting == 0 && windowController_)
            windowController_->setAddRouterMonitor(true);
        ++newlyReporting;
        throughput->setIsReportingData(true);
        emit foundDevicesArrayChanged();
        // Preselects a router only while nothing is selected, so a choice already made is kept
        // when more routers start to report.
        if (!foundDevicesTableView_->selectionModel()->hasSelection()) {
            for (int i = 0; i < foundDevicesArray_.size(); ++i)
                if (foundDevicesArray_.at(i) == g)
                    selectRow(i);
        }
    }
    int reporting = 0;
    for (const std::shared_ptr<VQUPnPDevice> &f : foundDevicesArray_) {
        const auto t = f->throughputData();
        reporting += t && t->isReportingData() ? 1 : 0;
    }
    totalDevicesCount_ = std::max(totalDevicesCount_, int(foundDevicesArray_.size()));
    // Keeps the highest value seen, so the line does not count backwards: after 2, a recount of 1
    // still shows 2.
    reportingDevicesCount_ = std::max(reportingDevicesCount_, reporting);
    return reportingDevicesCount_;
}

// Goes straight to the selection model, past the table's filter for input events. A reporting
// router can therefore be preselected before the second throughput pass, while shouldSelectRow()
// still refuses the user. A row not yet in the table is ignored.
void FirstTimeSetupSearchForRoutersViewController::selectRow(int row)
{
    QListWidget *t = foundDevicesTableView_;
    if (row < t->count())
        t->selectionModel()->select(t->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void FirstTimeSetupSearchForRoutersViewController::reloadRows()
{
    QListWidget *t = foundDevicesTableView_;
    // Only adds the missing rows at the end: with three devices and one row, two are created. Row
    // r therefore always shows device r, which the selection code depends on.
    while (t->count() < foundDevicesArray_.size()) {
        auto *item = new QListWidgetItem(t);
        auto *cell = new FTSFoundDevicesTableCellView(t);
        item->setSizeHint(cell->sizeHint());
        t->setItemWidget(item, cell);
    }
    // The table takes no input until the second throughput pass is back.
    t->setEnabled(haveRefreshedUpnpDevices_);
    for (int r = 0; r < foundDevicesArray_.size(); ++r) {
        auto *cell = qobject_cast<FTSFoundDevicesTableCellView *>(t->itemWidget(t->item(r)));
        if (!cell)
            continue;
        const VQUPnPDevice &router = *foundDevicesArray_.at(r);
        QString name = friendlyNameOf(router);
        if (name.isEmpty())
            name = QStringLiteral("Unnamed router");
        const bool reporting = reportsBandwidth(router);
        if (haveRefreshedUpnpDevices_)
            cell->showReporting(name, reporting);
        else
            cell->showWaiting(name);
        const QString look = !haveRefreshedUpnpDevices_ ? QStringLiteral("waiting")
                             : reporting ? QStringLiteral("Reporting Bandwidth")
                                         : QStringLiteral("Not Reporting Bandwidth");
        // A row without an entry gives an empty string, which differs from every look, so its
        // first appearance is logged too.
        if (loggedRowLooks_.value(r) != look) {
            loggedRowLooks_.insert(r, look);
            SystemLog::log(QStringLiteral("First-time setup: router row %1: %2, %3").arg(r).arg(name, look));
        }
    }
}

// Maps the lowest selected row to its device, or returns null when nothing is selected.
std::shared_ptr<VQUPnPDevice> FirstTimeSetupSearchForRoutersViewController::selectedInternetDevice() const
{
    const QModelIndexList rows = foundDevicesTableView_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    int first = rows.first().row();
    for (const QModelIndex &i : rows)
        first = std::min(first, i.row());
    return first < foundDevicesArray_.size() ? foundDevicesArray_.at(first) : nullptr;
}

// Has no value both when nothing is selected and when the selected router has no name. To tell
// these apart, use selectedInternetDevice(), as the window controller does when it finishes.
std::optional<QString> FirstTimeSetupSearchForRoutersViewController::selectedInternetDeviceDescription() const
{
    const std::shared_ptr<VQUPnPDevice> device = selectedInternetDevice();
    const QString name = device ? friendlyNameOf(*device) : QString();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

bool FirstTimeSetupSearchForRoutersViewController::shouldSelectRow(int row) const
{
    return haveRefreshedUpnpDevices_ && row >= 0 && row < foundDevicesArray_.size() &&
           reportsBandwidth(*foundDevicesArray_.at(row));
}

bool FirstTimeSetupSearchForRoutersViewController::reportsBandwidth(const VQUPnPDevice &device)
{
    const std::shared_ptr<UpnpThroughput> t = device.throughputData();
    // Both directions are needed; a router that has given only received bytes does not count yet.
    return t && t->hasReportedInBytesReceived() && t->hasReportedOutBytesReceived();
}

// For example, 0 and 0 give "0 routers found.", 1 and 0 give "1 router found, 0 reporting
// bandwidth.", and 3 and 2 give "3 routers found, 2 reporting bandwidth."
QString FirstTimeSetupSearchForRoutersViewController::countText(int total, int reporting)
{
    const QString word = total == 1 ? QStringLiteral("router") : QStringLiteral("routers");
    if (total <= 0)
        return QStringLiteral("%1 %2 found.").arg(total).arg(word);
    return QStringLiteral("%1 %2 found, %3 reporting bandwidth.").arg(total).arg(word).arg(reporting);
}
