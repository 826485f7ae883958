/*
 * Runs the wait for the local agent as a chain of hops between the GUI thread and workers: a timer
 * tick starts the keychain read, its result returns to the GUI thread, a second worker sends one
 * SNMP query, and the verdict returns the same way. checkInFlight_ is set when the chain starts
 * and cleared at whichever step ends it. The workers hold copies and a QPointer and leave the
 * page's members to the GUI thread. stop() ends the wait for good, while pause() can be undone by
 * resume().
 */
#include "SetupSnmpMasViewController.h"

#include "CorvaneEnablerProgram.h"
#include "DispatchQueue.h"
#include "EnablerPageTitle.h"
#include "SetupSnmpViewController.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpSysInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {
// Flushes after the line because C buffers stdout by the block when it is a pipe or a file, and
// the message would otherwise show up late.
void printLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

SetupSnmpMasViewController::SetupSnmpMasViewController(SnmpEnablerWindowController *windowController, QWidget *parent)
    : QWidget(parent), snmpEnablerWindowController_(windowController)
{
    setObjectName(QStringLiteral("setupSnmpMasViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        EnablerPageTitle::make(QStringLiteral("Waiting for this computer's SNMP agent"), QStringLiteral("title")));
    auto *text = new QLabel(QStringLiteral(
        "Corvane monitors this computer through its own SNMP agent (snmpd). This page goes on as soon as the agent "
        "answers with the community that the Corvane Enabler set up.\n\n"
        "If you have not set up the agent yet, open the Corvane Enabler: it asks for an administrator's password "
        "once, configures snmpd and starts it."));
    text->setObjectName(QStringLiteral("explanation"));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(12);
    enablerButton_ = new QPushButton(QStringLiteral("Open Corvane Enabler…"));
    enablerButton_->setObjectName(QStringLiteral("getCorvaneEnablerButton"));
    // Push buttons in a QDialog are auto-default, so without this the Return key could start the
    // enabler.
    enablerButton_->setAutoDefault(false);
    layout->addWidget(enablerButton_, 0, Qt::AlignLeft);
    layout->addSpacing(12);
    statusText_ = new QLabel(QStringLiteral("Checking the agent…"));
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    layout->addWidget(statusText_);
    layout->addStretch(1);
    connect(enablerButton_, &QPushButton::clicked, this, &SetupSnmpMasViewController::getCorvaneEnablerButtonClicked);
}

void SetupSnmpMasViewController::viewDidLoad()
{
    // The sheet calls this on every return to the page; without the guard each visit would add
    // another timer.
    if (viewLoaded_)
        return;
    viewLoaded_ = true;
    // After stop() no timer is made, which is why the other methods test the pointer before they
    // use it.
    if (!stopped_) {
        setupSnmpMasCheckTimer_ = new QTimer(this);
        setupSnmpMasCheckTimer_->setInterval(CheckIntervalMs);
        connect(setupSnmpMasCheckTimer_, &QTimer::timeout, this, &SetupSnmpMasViewController::initSetupSnmpMas);
        setupSnmpMasCheckTimer_->start();
    }
    if (snmpEnablerWindowController_)
        snmpEnablerWindowController_->updateNextFinishEnabled();
}

void SetupSnmpMasViewController::wasDisplayed() { initSetupSnmpMas(); }

bool SetupSnmpMasViewController::isChecking() const
{
    return setupSnmpMasCheckTimer_ && setupSnmpMasCheckTimer_->isActive();
}

void SetupSnmpMasViewController::stop()
{
    // Nothing resets this flag, and results still on their way are dropped when communityRead() or
    // checkDone() sees it.
    stopped_ = true;
    if (setupSnmpMasCheckTimer_)
        setupSnmpMasCheckTimer_->stop();
}

void SetupSnmpMasViewController::pause()
{
    // A check already under way is not cut short; its result still reaches checkDone().
    if (setupSnmpMasCheckTimer_)
        setupSnmpMasCheckTimer_->stop();
}

void SetupSnmpMasViewController::resume()
{
    if (!stopped_ && !answered_ && setupSnmpMasCheckTimer_)
        setupSnmpMasCheckTimer_->start();
}

void SetupSnmpMasViewController::initSetupSnmpMas()
{
    if (stopped_ || checkInFlight_)
        return; // a check still waits for the keychain or the agent: this tick is skipped
    if (!snmpEnablerWindowController_) {
        printLine("couldn't retrieve SNMP community from shared defaults");
        return;
    }
    // The shared community is in the keychain, a D-Bus round trip away:
    // read on a worker, like the check itself.
    checkInFlight_ = true;
    // Copied here on the GUI thread, so the worker need not reach into a window that may be gone
    // by then.
    const SnmpConfigurator::Environment environment = snmpEnablerWindowController_->snmpConfigurator().environment();
    // The page can be deleted while a worker waits; the pointer is tested back on the main thread,
    // just before the call.
    QPointer<SetupSnmpMasViewController> self(this);
    DispatchQueue::globalAsync([self, environment] {
        std::optional<QString> community;
        {
            DispatchQueue::BlockingScope waiting;
            community = SnmpConfigurator::readCommunityFromSharedDefaults(environment);
        }
        DispatchQueue::mainAsync([self, community] {
            if (self)
                self->communityRead(community);
        });
    });
}

void SetupSnmpMasViewController::communityRead(const std::optional<QString> &community)
{
    if (stopped_ || !snmpEnablerWindowController_) {
        // Each early way out has to clear the flag, or initSetupSnmpMas() would skip every later
        // tick.
        checkInFlight_ = false;
        return;
    }
    if (!community) {
        checkInFlight_ = false;
        printLine("couldn't retrieve SNMP community from shared defaults");
        statusText_->setText(QStringLiteral("The SNMP agent has not been set up for Corvane yet."));
        return;
    }
    // Counts queries, not ticks: a tick that found no community has returned above.
    ++checksSent_;
    const QString host = snmpEnablerWindowController_->localAgentHost();
    QPointer<SetupSnmpMasViewController> self(this);
    const QString shared = *community;
    DispatchQueue::globalAsync([self, host, shared] {
        bool answered = false;
        {
            DispatchQueue::BlockingScope waiting;
            SnmpSysInfo probe;
            // The timeout of 0.5 s is half the 1000 ms tick.
            probe.initWithSnmpVersion(Snmp::V2c, host, shared, Snmp::NoAuthNoPriv, 0, 0, {}, {}, {},
                                      CheckTimeoutSeconds);
            probe.setInterfaceIndex(-1); // the system group alone
            probe.query();
            answered = !probe.hasError();
        }
        // Passes on the very string that was tested, so a keychain change in the meantime cannot
        // mix up verdict and community.
        DispatchQueue::mainAsync([self, answered, shared] {
            if (self)
                self->checkDone(answered, shared);
        });
    });
}

void SetupSnmpMasViewController::checkDone(bool answered, const QString &community)
{
    checkInFlight_ = false;
    // A closed sheet takes no hand-over.
    if (stopped_ || !snmpEnablerWindowController_)
        return;
    // Sent for both outcomes and before answered_ changes, so a directly connected listener still
    // finds hasAnswered() false on the first success.
    emit checkFinished(answered);
    if (!answered) {
        statusText_->setText(QStringLiteral("The agent on this computer does not answer yet; checking every second."));
        return;
    }
    statusText_->setText(QStringLiteral("The agent answered."));
    // Must be set before updateNextFinishEnabled(), which reads it through hasAnswered(); it also
    // keeps resume() from starting the timer again.
    answered_ = true;
    // Handed over before nextPage(), because the interface page is displayed within that call.
    if (SetupSnmpViewController *communityPage = snmpEnablerWindowController_->setupSnmpViewController())
        communityPage->setSnmpCommunity(community);
    if (setupSnmpMasCheckTimer_)
        setupSnmpMasCheckTimer_->stop();
    snmpEnablerWindowController_->bringAppToFront();
    snmpEnablerWindowController_->updateNextFinishEnabled();
    // Does nothing on the last page, so a late answer that arrives after the user moved on leaves
    // the sheet where it is.
    snmpEnablerWindowController_->nextPage();
}

void SetupSnmpMasViewController::getCorvaneEnablerButtonClicked()
{
    // A successful start needs no message, as the running checks notice the agent; the failure
    // text stays until a check writes its own status.
    if (!CorvaneEnablerProgram::start())
        statusText_->setText(QStringLiteral("The Corvane Enabler (corvane-enabler) could not be started."));
}
