/*
 * Runs one attempt at a time to configure and start the agent, and shows its progress and outcome.
 * Displaying the page starts the attempt: the GUI thread hands the settings to the shared
 * configurator, a background block runs the slow start command, and completion() is posted back to
 * update the page. running_ blocks a second attempt meanwhile, and the window's Next and Previous
 * buttons are held back until the outcome allows them.
 */
#include "EnableSnmpViewController.h"

#include "AgentStateView.h"

#include "AssistantImages.h"
#include "DispatchQueue.h"
#include "EnablerPageTitle.h"
#include "SetupSnmpViewController.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "SystemLog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EnableSnmpViewController::EnableSnmpViewController(SnmpEnablerWindowController *windowController,
                                                   SetupSnmpViewController *setupSnmp, QWidget *parent)
    : QWidget(parent), snmpEnablerWindowController_(windowController), setupSnmpViewController_(setupSnmp)
{
    setObjectName(QStringLiteral("enableSnmpViewController"));
    auto *layout = new QHBoxLayout(this);
    imageStatus_ = new QLabel;
    imageStatus_->setObjectName(QStringLiteral("imageStatus"));
    imageStatus_->setFixedSize(40, 40);
    imageStatus_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(imageStatus_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    textStatusHeader_ = EnablerPageTitle::make({}, QStringLiteral("textStatusHeader"));
    textStatusText_ = new QLabel;
    textStatusText_->setObjectName(QStringLiteral("textStatusText"));
    textStatusText_->setWordWrap(true);
    textStatusDetail_ = new QLabel;
    textStatusDetail_->setObjectName(QStringLiteral("textStatusDetail"));
    textStatusDetail_->setWordWrap(true);
    textStatusDetail_->setTextFormat(Qt::PlainText);
    textStatusDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(textStatusHeader_);
    texts->addWidget(textStatusText_);
    texts->addSpacing(8);
    texts->addWidget(textStatusDetail_);
    texts->addSpacing(8);
    agentStateView_ = new AgentStateView;
    agentStateView_->hide(); // until the attempt's outcome
    texts->addWidget(agentStateView_);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
}

// Next is disabled before the attempt begins, and only a successful completion() enables it again.
// Showing the page again therefore always requires a fresh success.
void EnableSnmpViewController::wasDisplayed()
{
    if (snmpEnablerWindowController_)
        snmpEnablerWindowController_->nextFinishButton()->setEnabled(false);
    configureAndEnableSnmp();
}

void EnableSnmpViewController::configureAndEnableSnmp()
{
    // Both pointers clear themselves when their object is deleted, so they are tested before use.
    // A call during an attempt does nothing.
    if (!snmpEnablerWindowController_ || !setupSnmpViewController_ || running_)
        return;
    snmpEnableHasCompleted_ = false;
    succeeded_ = false;
    running_ = true;
    textStatusHeader_->setText(QStringLiteral("Configuring and starting SNMP ..."));
    textStatusText_->setText(QStringLiteral("Note: When prompted, enter the password used to log in to your Mac.\n\n"
                                            "If your Mac doesn't have a password, just press Enter."));
    textStatusDetail_->clear();
    agentStateView_->hide();
    setImage({});
    // The way back waits for the attempt: the configurator is busy meanwhile.
    snmpEnablerWindowController_->previousButton()->setEnabled(false);

    // The block below holds its own reference, so the configurator stays alive until the command
    // returns even if the window is closed.
    const std::shared_ptr<SnmpConfigurator> configurator = snmpEnablerWindowController_->sharedSnmpConfigurator();
    configurator->setCommunity(setupSnmpViewController_->snmpCommunity());
    // Other devices get this machine's own network, never every address.
    configurator->setNonLocalAccessEnabled(setupSnmpViewController_->allowRemoteMonitoring());

    // The page may be deleted while the command runs. The background block only carries this
    // pointer; it is tested in the block posted back, just before the page is used.
    QPointer<EnableSnmpViewController> self(this);
    DispatchQueue::globalAsync([self, configurator] {
        QString error;
        bool ok = false;
        {
            DispatchQueue::BlockingScope waiting;
            ok = configurator->controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error);
        }
        DispatchQueue::mainAsync([self, ok, error] {
            if (self)
                self->completion(ok, error);
        });
    });
}

void EnableSnmpViewController::completion(bool helperSucceeded, const QString &error)
{
    // Cleared ahead of the early return, or the page would refuse any later attempt.
    running_ = false;
    if (!snmpEnablerWindowController_)
        return;
    SnmpConfigurator &configurator = snmpEnablerWindowController_->snmpConfigurator();
    // Reads the installed settings back, so that the checks below rest on what is there now and
    // not on what was requested.
    configurator.readConfiguredSnmpdProperties(true);
    // The community page takes over the value read back, so a later attempt starts from what is
    // installed.
    if (configurator.community() && setupSnmpViewController_)
        setupSnmpViewController_->setSnmpCommunity(*configurator.community());
    // Both conditions are needed: a helper that succeeded with a configuration that does not read
    // back is still a failure. In that case error may be empty, which is why the log and the
    // detail text have their own fallback wording.
    succeeded_ = helperSucceeded && configurator.snmpdConfigured();
    snmpEnableHasCompleted_ = true;
    agentStateView_->showState(configurator);
    agentStateView_->show();
    SystemLog::log(succeeded_ ? QStringLiteral("Corvane Enabler: the agent answers with the new community")
                              : QStringLiteral("Corvane Enabler: setting up the agent failed: ")
                                    + (error.isEmpty() ? QStringLiteral("the configuration does not read back") : error));
    if (succeeded_) {
        snmpEnablerWindowController_->nextFinishButton()->setEnabled(true);
        snmpEnablerWindowController_->previousButton()->setEnabled(true);
        textStatusHeader_->setText(QStringLiteral("SNMP setup completed."));
        textStatusText_->setText(QStringLiteral("Click 'Next' to continue."));
        setImage(QStringLiteral("icon_tick_32"));
    } else {
        // Next stays disabled here; going back and displaying this page again is the way to a new
        // attempt.
        snmpEnablerWindowController_->previousButton()->setEnabled(true);
        textStatusHeader_->setText(QStringLiteral("Something went wrong."));
        textStatusText_->setText(QStringLiteral("Click 'Previous' and try again."));
        textStatusDetail_->setText(error.isEmpty() ? QStringLiteral("The agent's configuration was not installed.")
                                                   : error);
        setImage(QStringLiteral("icon_warn_32"));
    }
    // Emitted last, so that a receiver finds the flags, texts and buttons already in their final
    // state.
    emit snmpEnableCompleted(succeeded_);
}

// Translates the page's image name into the artwork's name: "icon_warn_32" loads "icon_warning" at
// size 32. Any other name, the empty one included, clears the picture.
void EnableSnmpViewController::setImage(const QString &name)
{
    // Records the requested name itself, which the pixmap does not reveal.
    imageStatus_->setProperty("imageName", name);
    const QString artwork = name == QLatin1String("icon_tick_32")   ? QStringLiteral("icon_tick")
                            : name == QLatin1String("icon_warn_32") ? QStringLiteral("icon_warning")
                                                                    : QString();
    imageStatus_->setPixmap(artwork.isEmpty() ? QPixmap()
                                              : AssistantImages::pixmap(artwork, 32, imageStatus_->devicePixelRatioF()));
}
