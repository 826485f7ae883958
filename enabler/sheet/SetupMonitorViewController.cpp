/*
 * Lists the interfaces an SNMP agent reports, ranks them, and refreshes their speeds on a timer so
 * that one can be chosen. Slow queries run on a serial queue, which works on a Shared block and
 * posts results back to the GUI thread; a mutex covers the two lists both sides reach. Displaying
 * the page builds the list, listBuilt() starts the timer, and each tick runs a refresh that ends
 * in refreshDone(). A generation number marks each build, so results that belong to an earlier one
 * are dropped.
 */
#include "SetupMonitorViewController.h"

#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"
#include "CAInterfaceDisplay.h"
#include "CAInterfaceRanking.h"
#include "CAInterfaceTableCellView.h"
#include "Configuration.h"
#include "DictionaryAdditions.h"
#include "DispatchQueue.h"
#include "NetworkInfo.h"
#include "SetupSnmpViewController.h"
#include "SnmpCAInterfaceRow.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpSysInfo.h"
#include "TargetKeys.h"
#include "ViewPalette.h"

#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// What the page's serial queue works on; it outlives the page, so blocks
// still queued when the sheet closes touch only this.
struct SetupMonitorViewController::Shared {
    QMutex snmpInterfacesLock; // guards rows and snmpRows
    SnmpSysInfo snmpSysInfo;   // used only on the serial queue
    CAInterfaceList rows;
    // Filled together with rows and equal in length, but only rows is sorted by score. An index
    // into one list therefore does not fit the other.
    SnmpSysInfo::Rows snmpRows;
};

namespace {
// HexArgb writes the alpha first: opaque black gives "color: #ff000000;".
QString colorCss(const QColor &color) { return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)); }
} // namespace

// Builds the widgets and the queue but asks the agent nothing; the first query waits for
// wasDisplayed().
SetupMonitorViewController::SetupMonitorViewController(SnmpEnablerWindowController *windowController, QWidget *parent)
    : QWidget(parent),
      snmpEnablerWindowController_(windowController),
      shared_(std::make_shared<Shared>()),
      interfacesUpdateQueue_(std::make_unique<DispatchQueue>(QStringLiteral("com.ostrel.corvane.snmpInterfacesUpdateQueue")))
{
    // The interface list builds chooser rows (as the SNMP kind's registration does).
    SnmpCAInterfaceRow::install();
    setObjectName(QStringLiteral("setupMonitorViewController"));
    auto *layout = new QVBoxLayout(this);
    headerTextField_ = new QLabel;
    headerTextField_->setObjectName(QStringLiteral("headerTextField"));
    headerTextField_->setTextFormat(Qt::PlainText);
    headerTextField_->setWordWrap(true);
    layout->addWidget(headerTextField_);
    interfacesTableView_ = new QListWidget;
    interfacesTableView_->setObjectName(QStringLiteral("interfacesTableView"));
    interfacesTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(interfacesTableView_, 1);
    commsErrorContainerView_ = new QWidget;
    commsErrorContainerView_->setObjectName(QStringLiteral("commsErrorContainerView"));
    auto *errorLayout = new QVBoxLayout(commsErrorContainerView_);
    commsErrorMessage_ = new QLabel;
    commsErrorMessage_->setObjectName(QStringLiteral("commsErrorMessage"));
    commsErrorMessage_->setTextFormat(Qt::PlainText);
    commsErrorMessage_->setWordWrap(true);
    errorLayout->addWidget(commsErrorMessage_);
    layout->addWidget(commsErrorContainerView_);

    // Covers changes made by the user. selectRow() blocks this signal and calls the slot itself.
    connect(interfacesTableView_, &QListWidget::itemSelectionChanged, this,
            &SetupMonitorViewController::tableViewSelectionDidChange);
    connect(interfacesTableView_, &QListWidget::itemDoubleClicked, this, [this] {
        if (selectedInterface())
            emit rowActivated();
    });
}

// A block still queued holds its own reference to the shared data and finds its page pointer null,
// so it can finish after this.
SetupMonitorViewController::~SetupMonitorViewController() { stop(); }

// Takes effect once; later calls return at the flag and leave the header and error view as they
// are.
void SetupMonitorViewController::viewDidLoad()
{
    if (viewLoaded_)
        return;
    viewLoaded_ = true;
    // The device mode writes its own prompt for the other machine first.
    if (headerTextField_->text().isEmpty())
        headerTextField_->setText(QStringLiteral("Choose the interface on this Mac you wish to monitor:"));
    hideCommsErrorView();
}

void SetupMonitorViewController::wasDisplayed()
{
    if (snmpEnablerWindowController_)
        snmpEnablerWindowController_->nextFinishButton()->setText(QStringLiteral("Finish"));
    initialiseSnmpInterfacesTable();
    interfacesTableView_->setFocus();
}

// Ends the page's activity: with stopped_ set, no list build or refresh is started, and results
// still on their way are dropped when they arrive.
void SetupMonitorViewController::stop()
{
    stopped_ = true;
    if (interfacesRefreshTimer_)
        interfacesRefreshTimer_->stop();
}

bool SetupMonitorViewController::isRefreshing() const
{
    return interfacesRefreshTimer_ && interfacesRefreshTimer_->isActive();
}

// Chooses between three wordings. "Timeout" from "localhost" gives the advice about this Mac;
// "Timeout" from "router" names the host and the error; a missing error, or a host that is not a
// string, gives the general text without an error.
QString SetupMonitorViewController::communicationErrorMessage(const std::optional<QString> &error, const QVariant &host)
{
    const bool hostIsText = host.typeId() == QMetaType::QString;
    if (error && hostIsText) {
        if (*error == QLatin1String("Timeout") && host.toString() == QLatin1String("localhost"))
            return QStringLiteral("Couldn't communicate with SNMP on this Mac.\n\nClick 'Previous' to try setting up "
                                  "Monitor This Mac again.");
        return QStringLiteral("An error occured communicating with ") + host.toString() + QStringLiteral(": ") + *error
            + QStringLiteral(".\n\nCheck it is switched on and reachable.");
    }
    return QStringLiteral("An error occured communicating with ") + host.toString()
        + QStringLiteral(".\n\nCheck it is switched on and reachable or try enabling SNMP again.");
}

void SetupMonitorViewController::initialiseSnmpInterfacesTable()
{
    if (!snmpEnablerWindowController_ || stopped_)
        return;
    const ConfigurationTargetRef target = snmpEnablerWindowController_->configurationTarget();
    // Outside the device mode the community typed on the earlier page goes into the target. In the
    // device mode the target keeps the one it has.
    if (!snmpEnablerWindowController_->icloudDeviceMode()) {
        if (SetupSnmpViewController *communityPage = snmpEnablerWindowController_->setupSnmpViewController())
            target->setValue(Keys::SnmpCommunity, communityPage->snmpCommunity());
    }
    // The queue works on this copy, not on the window's target. listBuilt() takes the host name
    // for its message from the same copy, so the message names the host that was asked.
    targetSnapshot_ = target->copy();
    // If the page is displayed twice quickly, the first build carries 1 and the second 2; when the
    // first result arrives, listBuilt() sees 1 against 2 and ignores it.
    const quint64 generation = ++generation_;
    const std::shared_ptr<Shared> shared = shared_;
    const ConfigurationTargetRef snapshot = targetSnapshot_;
    const QString internet = internetFacingIpAddress_;
    QPointer<SetupMonitorViewController> self(this);
    interfacesUpdateQueue_->async([self, shared, snapshot, generation, internet] {
        DispatchQueue::BlockingScope waiting;
        SnmpSysInfo &probe = shared->snmpSysInfo;
        probe.initWithConfigurationTarget(*snapshot);
        probe.setInterfaceIndex(-1); // the system group alone
        probe.query();
        // The small system query decides whether the agent answers, before the longer interface
        // walk is tried.
        const bool answered = !probe.hasError();
        const std::optional<QString> error = probe.errorMessage();
        QMap<QString, QString> friendlyNames;
        if (answered) {
            probe.setUpdateInterval();
            SnmpSysInfo::Rows snmpRows = probe.getInterfacesListWithConfigurationTarget(*snapshot, nullptr);
            CAInterfaceList rows = SnmpCAInterfaceRow::caInterfacesOf(snmpRows);
            // The lists are kept only as a matching pair. If 5 SNMP rows gave 4 interface rows,
            // both are emptied and the page shows an empty list.
            if (rows.size() != snmpRows.size()) {
                rows.clear();
                snmpRows.clear();
            }
            friendlyNames = NetworkInfo::getLocalInterfaces();
            // Scores come first, since the sort orders by them.
            CAInterfaceRanking::scoreInterfacesList(rows, internet);
            CAInterfaceRanking::sortInterfacesByScore(rows);
            // Taken only to publish the finished lists, both under one lock, so that a reader
            // never gets an old list with a new one.
            QMutexLocker locker(&shared->snmpInterfacesLock);
            shared->rows = rows;
            shared->snmpRows = snmpRows;
        }
        DispatchQueue::mainAsync([self, generation, answered, error, friendlyNames] {
            if (self)
                self->listBuilt(generation, answered, error, friendlyNames);
        });
    });
}

void SetupMonitorViewController::listBuilt(quint64 generation, bool answered, const std::optional<QString> &error,
                                           const QMap<QString, QString> &friendlyNames)
{
    // Drops results for a stopped page or from a build that a newer one has replaced.
    if (stopped_ || generation != generation_)
        return;
    if (!answered) {
        showCommsErrorView(communicationErrorMessage(error, targetSnapshot_->value(Keys::SnmpHostname)));
        emit interfacesListed(false);
        return;
    }
    hideCommsErrorView();
    // The new names win over older ones of the same interface.
    QVariantMap names;
    for (auto it = friendlyNames.cbegin(); it != friendlyNames.cend(); ++it)
        names.insert(it.key(), it.value());
    friendlyIfNames_ += names;
    // The rows get their page before reloadTable() draws them.
    for (const CAInterfaceRef &row : snmpInterfaces())
        row->setViewController(this);
    reloadTable();
    // A newly built list starts without a selection; the call also redraws the rows and updates
    // the window's button.
    selectRow(-1);
    startUpdatingInterfaces();
    emit interfacesListed(true);
}

// Safe to call for every list built: the timer is created once, and while it is active nothing
// more happens. A fresh start refreshes at once instead of waiting for the first interval.
void SetupMonitorViewController::startUpdatingInterfaces()
{
    if (stopped_)
        return;
    if (!interfacesRefreshTimer_) {
        interfacesRefreshTimer_ = new QTimer(this);
        interfacesRefreshTimer_->setInterval(RefreshIntervalMs);
        connect(interfacesRefreshTimer_, &QTimer::timeout, this, &SetupMonitorViewController::updateInterfacesSpeeds);
    }
    if (interfacesRefreshTimer_->isActive())
        return;
    interfacesRefreshTimer_->start();
    updateInterfacesSpeeds();
}

void SetupMonitorViewController::updateInterfacesSpeeds()
{
    if (stopped_ || refreshInFlight_)
        return; // the walk before still runs: this tick is skipped
    // Set here and cleared in refreshDone(), both on the GUI side, so at most one refresh is
    // queued or running at a time.
    refreshInFlight_ = true;
    const std::shared_ptr<Shared> shared = shared_;
    const QString internet = internetFacingIpAddress_;
    const quint64 generation = generation_;
    QPointer<SetupMonitorViewController> self(this);
    interfacesUpdateQueue_->async([self, shared, internet, generation] {
        // Only this queue replaces the list, so the walk can run on a copy
        // without the lock: the GUI thread never waits for the agent.
        CAInterfaceList rows;
        SnmpSysInfo::Rows snmpRows;
        {
            QMutexLocker locker(&shared->snmpInterfacesLock);
            rows = shared->rows;
            snmpRows = shared->snmpRows;
        }
        // With no interfaces there is nothing to ask the agent.
        if (!snmpRows.isEmpty()) {
            DispatchQueue::BlockingScope waiting;
            shared->snmpSysInfo.refreshInterfacesXferSpeeds(snmpRows);
        }
        CAInterfaceRanking::scoreInterfacesList(rows, internet);
        CAInterfaceRanking::sortInterfacesByScore(rows);
        {
            // Only the order of rows has changed, so only rows is written back; snmpRows keeps the
            // order it was built in.
            QMutexLocker locker(&shared->snmpInterfacesLock);
            shared->rows = rows;
        }
        DispatchQueue::mainAsync([self, generation] {
            if (self)
                self->refreshDone(generation);
        });
    });
}

void SetupMonitorViewController::refreshDone(quint64 generation)
{
    // Cleared before the checks, because a dropped result must also let the next tick run.
    // Otherwise one outdated refresh would end all later ones.
    refreshInFlight_ = false;
    if (stopped_ || generation != generation_)
        return;
    ++refreshesDone_;
    // The selection follows the interface, not its position: the sort may
    // have moved the rows.
    const CAInterfaceRef selected = selectedInterface();
    // The selection has to be read before this, since selectedInterface() asks the cells that are
    // reloaded here.
    reloadTable();
    const CAInterfaceList rows = snmpInterfaces();
    // An interface selected at row 2 that the sort moved to row 0 is selected at row 0. One that
    // has left the list gives -1, which clears the selection.
    selectRow(selected ? int(rows.indexOf(selected)) : -1);
    emit interfacesRefreshed();
}

// Returns a copy of the list made under the lock, so callers can go through it while the queue
// publishes a new order.
CAInterfaceList SetupMonitorViewController::snmpInterfaces() const
{
    QMutexLocker locker(&shared_->snmpInterfacesLock);
    return shared_->rows;
}

CAInterfaceTableCellView *SetupMonitorViewController::cellAt(int row) const
{
    return CAInterfaceTableCellView::cellOf(interfacesTableView_, row);
}

// -1 means that nothing is selected.
int SetupMonitorViewController::selectedRow() const
{
    const QList<QListWidgetItem *> selection = interfacesTableView_->selectedItems();
    return selection.isEmpty() ? -1 : interfacesTableView_->row(selection.first());
}

// Asks the displayed cell instead of indexing the shared list: the queue may already have
// published a new order that the table does not show yet, and the same row number would then mean
// another interface.
CAInterfaceRef SetupMonitorViewController::selectedInterface() const
{
    const int row = selectedRow();
    const CAInterfaceTableCellView *cell = row >= 0 ? cellAt(row) : nullptr;
    return cell ? cell->objectValue() : nullptr;
}

// Any row outside the list, such as -1, clears the selection.
void SetupMonitorViewController::selectRow(int row)
{
    {
        // Changing the selection and the current row could each emit a signal. They are blocked so
        // that the slot below runs exactly once.
        const QSignalBlocker blocker(interfacesTableView_);
        if (row < 0 || row >= interfacesTableView_->count()) {
            interfacesTableView_->clearSelection();
            // NoUpdate moves the current row without touching the selection that was just cleared.
            interfacesTableView_->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
        } else {
            interfacesTableView_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        }
    }
    // Called even when the selection is the same as before, because the rows may be new and still
    // need their colours.
    tableViewSelectionDidChange();
}

void SetupMonitorViewController::reloadTable()
{
    CAInterfaceTableCellView::reloadList(interfacesTableView_, snmpInterfaces(),
                                         [this](CAInterfaceTableCellView *cell, int row) {
                                             updateSnmpInterfacesTableRow(cell, row);
                                         });
}

void SetupMonitorViewController::tableViewSelectionDidChange()
{
    // Every row is redrawn, since the row that lost the selection needs its normal colours back as
    // much as the new one needs the selected ones.
    for (int row = 0; row < interfacesTableView_->count(); ++row)
        updateSnmpInterfacesTableRow(cellAt(row), row);
    if (snmpEnablerWindowController_)
        snmpEnablerWindowController_->updateNextFinishEnabled();
    emit selectionChanged();
}

void SetupMonitorViewController::updateSnmpInterfacesTableRow(CAInterfaceTableCellView *cell, int row)
{
    // A row without a cell or without an interface is left alone, so callers can pass what
    // cellAt() returns unchecked.
    const CAInterfaceRef i = cell ? cell->objectValue() : nullptr;
    if (!i)
        return;
    const std::optional<quint64> in = i->totalBytesIn();
    const std::optional<quint64> out = i->totalBytesOut();
    // Both totals must be known and at least one above zero: 0 in and 512 out counts as traffic,
    // while an unknown total on either side does not.
    const bool traffic = in && out && (*in > 0 || *out > 0);
    BandwidthMiniGraph *graph = cell->miniGraph();
    graph->setSeries(i->miniGraph());
    graph->setPixelMultiplier(1.0f);
    graph->setFitDataArrayToSize(true);
    graph->setDrawInColor(traffic);
    if (snmpEnablerWindowController_)
        graph->setConfigurationTarget(snmpEnablerWindowController_->configurationTarget());
    QListWidgetItem *item = interfacesTableView_->item(row);
    const bool selected = item && item->isSelected();
    i->setIsSelected(selected);
    graph->setSelected(selected);
    graph->update();
    // The selection outranks traffic: a selected row uses the control text colour throughout.
    // Otherwise the rates get the down and up colours when there is traffic, and the disabled
    // colour when there is none.
    if (selected) {
        const QColor control = ViewPalette::toQColor(Configuration::controlTextColor());
        cell->textSecondary()->setStyleSheet(colorCss(control));
        cell->textInboundRate()->setDefaultColor(control);
        cell->textOutboundRate()->setDefaultColor(control);
    } else {
        const QColor disabled = ViewPalette::toQColor(Configuration::disabledControlTextColor());
        cell->textSecondary()->setStyleSheet(colorCss(disabled));
        cell->textInboundRate()->setDefaultColor(traffic ? ViewPalette::toQColor(Configuration::defaultDownColor())
                                                         : disabled);
        cell->textOutboundRate()->setDefaultColor(traffic ? ViewPalette::toQColor(Configuration::defaultUpColor())
                                                          : disabled);
    }
    cell->textPrimary()->setAttributedText(CAInterfaceDisplay::primaryText(*i));
}

void SetupMonitorViewController::showCommsErrorView(const QString &message)
{
    // The flag records the intended state by itself, because a Qt widget also reports itself as
    // not visible while its page is hidden.
    commsErrorContainerViewHidden_ = false;
    commsErrorMessageText_ = message;
    commsErrorMessage_->setText(message);
    commsErrorContainerView_->setVisible(true);
}

void SetupMonitorViewController::hideCommsErrorView()
{
    // Only the view is hidden; the last message stays stored until the next error replaces it.
    commsErrorContainerViewHidden_ = true;
    commsErrorContainerView_->setVisible(false);
}
