/*
 * Keeps the community and the two choices in plain members and treats the widgets as a view of
 * them. User input and the setters write the members, and refreshControls() copies them to the
 * widgets in a way that triggers no handler. When the page is displayed, initSetupSnmp() fills the
 * members from the window's configurator or draws a random community. Each change of the community
 * is emitted even if the text is not valid, so a listener has to ask communityIsValid() before it
 * uses the value.
 */
#include "SetupSnmpViewController.h"

#include "AgentStateView.h"

#include "EnablerPageTitle.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpdDropIn.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The field's validator accepts all 62 characters, so a generated community can also be edited by
// hand.
const QString Alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

SetupSnmpViewController::SetupSnmpViewController(SnmpEnablerWindowController *windowController, QWidget *parent)
    : QWidget(parent), snmpEnablerWindowController_(windowController)
{
    setObjectName(QStringLiteral("setupSnmpViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(EnablerPageTitle::make(QStringLiteral("Set up this computer's SNMP agent"), QStringLiteral("title")));
    auto *intro = new QLabel(QStringLiteral(
        "Corvane monitors this computer through its SNMP agent (snmpd). Choose the community the agent answers to; "
        "only programs that know it can read the agent."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Community:")));
    snmpCommunityTextField_ = new QLineEdit;
    snmpCommunityTextField_->setObjectName(QStringLiteral("snmpCommunityTextField"));
    snmpCommunityTextField_->setMaxLength(SnmpdDropIn::MaximumCommunityLength);
    // The pattern admits zero characters so that the user can clear the field while typing;
    // whether the text will do is decided by communityIsValid().
    snmpCommunityTextField_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9._~-]{0,64}")), snmpCommunityTextField_));
    layout->addWidget(snmpCommunityTextField_);
    communityProblem_ = new QLabel(
        QStringLiteral("A community is 1 to 64 of the characters A-Z, a-z, 0-9, '.', '_', '~' and '-'."));
    communityProblem_->setObjectName(QStringLiteral("communityProblem"));
    communityProblem_->setWordWrap(true);
    layout->addWidget(communityProblem_);
    autoGenerateCheckBox_ = new QCheckBox(QStringLiteral("Generate a random community"));
    autoGenerateCheckBox_->setObjectName(QStringLiteral("autoGenerateSnmpCommunity"));
    layout->addWidget(autoGenerateCheckBox_);
    remoteMonitoringCheckBox_ = new QCheckBox;
    remoteMonitoringCheckBox_->setObjectName(QStringLiteral("allowRemoteMonitoring"));
    layout->addWidget(remoteMonitoringCheckBox_);
    layout->addSpacing(8);
    agentStateView_ = new AgentStateView;
    layout->addWidget(agentStateView_);
    layout->addStretch(1);

    // textEdited fires for user input alone, unlike textChanged, so the setText() in
    // refreshControls() does not come back here.
    connect(snmpCommunityTextField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        snmpCommunity_ = text;
        refreshControls();
        emit snmpCommunityChanged(snmpCommunity_);
    });
    connect(autoGenerateCheckBox_, &QCheckBox::toggled, this, [this](bool on) {
        // A toggle that merely mirrors the member must not draw a new community over the current
        // one.
        if (on == autoGenerateSnmpCommunity_)
            return;
        autoGenerateSnmpCommunity_ = on;
        toggleAutoGenerateSnmpCommunity();
    });
    connect(remoteMonitoringCheckBox_, &QCheckBox::toggled, this, [this](bool on) { allowRemoteMonitoring_ = on; });
    // Already asks the window's configurator for the network, so the window must own its
    // configurator before it creates this page.
    refreshControls();
}

void SetupSnmpViewController::setSnmpCommunity(const QString &community)
{
    // Stored before the signal goes out, because the window answers it by calling
    // communityIsValid(), which reads the member.
    snmpCommunity_ = community;
    refreshControls();
    emit snmpCommunityChanged(snmpCommunity_);
}

void SetupSnmpViewController::setAutoGenerateSnmpCommunity(bool generate)
{
    // Draws no community, unlike a click on the box: the refresh sets the box with its signals
    // blocked.
    autoGenerateSnmpCommunity_ = generate;
    refreshControls();
}

void SetupSnmpViewController::setAllowRemoteMonitoring(bool allow)
{
    allowRemoteMonitoring_ = allow;
    refreshControls();
}

bool SetupSnmpViewController::communityIsValid() const { return SnmpdDropIn::isValidCommunity(snmpCommunity_); }

void SetupSnmpViewController::wasDisplayed() { initSetupSnmp(); }

void SetupSnmpViewController::initSetupSnmp()
{
    if (!snmpEnablerWindowController_)
        return;
    const SnmpConfigurator &configurator = snmpEnablerWindowController_->snmpConfigurator();
    agentStateView_->showState(configurator);
    const std::optional<QString> community = configurator.community();
    // A placeholder community counts as none, so the page offers a random one instead of showing
    // it.
    if (!community || *community == QLatin1String(SnmpdDropIn::PlaceholderCommunity)) {
        generateRandomSnmpCommunity();
        return;
    }
    // Switched off because the community comes from the agent's configuration; this also makes the
    // field editable.
    setAutoGenerateSnmpCommunity(false);
    setSnmpCommunity(*community);
    setAllowRemoteMonitoring(configurator.isNonLocalAccessEnabled());
}

void SetupSnmpViewController::toggleAutoGenerateSnmpCommunity()
{
    // The handler has already stored the new state. Switching off keeps the generated text and
    // just unlocks the field.
    if (autoGenerateSnmpCommunity_)
        generateRandomSnmpCommunity();
    else
        refreshControls();
}

void SetupSnmpViewController::generateRandomSnmpCommunity()
{
    // 12 characters out of 62 give 62^12 combinations, about 71 bits.
    setSnmpCommunity(randomStringWithLength(GeneratedCommunityLength));
}

QString SetupSnmpViewController::randomStringWithLength(int n)
{
    QString text;
    text.reserve(qMax(n, 0));
    // bounded(62) yields 0 to 61, so the index stays in range: 0 gives 'a', 26 gives 'A', 61 gives
    // '9'. With n zero or negative the loop does not run and the result is empty.
    for (int i = 0; i < n; ++i)
        text.append(Alphabet.at(int(QRandomGenerator::system()->bounded(quint32(Alphabet.size())))));
    return text;
}

void SetupSnmpViewController::refreshControls()
{
    // setText() moves the cursor to the end, so the field is left alone when it already matches,
    // as it does while the user types in the middle.
    if (snmpCommunityTextField_->text() != snmpCommunity_)
        snmpCommunityTextField_->setText(snmpCommunity_);
    snmpCommunityTextField_->setReadOnly(autoGenerateSnmpCommunity_);
    communityProblem_->setVisible(!communityIsValid());
    {
        const QSignalBlocker blocker(autoGenerateCheckBox_);
        autoGenerateCheckBox_->setChecked(autoGenerateSnmpCommunity_);
    }
    // Asked anew at each refresh; stays empty without a window or a network, and the box is then
    // disabled.
    std::optional<QString> network;
    if (snmpEnablerWindowController_)
        network = snmpEnablerWindowController_->snmpConfigurator().networkAddrAndSubnetBits();
    remoteMonitoringCheckBox_->setText(
        network ? QStringLiteral("Allow other devices on this computer's network (%1) to monitor it").arg(*network)
                : QStringLiteral("Allow other devices to monitor this computer (no network is connected)"));
    remoteMonitoringCheckBox_->setEnabled(network.has_value());
    // Without the blocker, unticking the box for lack of a network would run its handler and
    // overwrite the user's choice. With allowRemoteMonitoring_ true and no network the box shows
    // no tick, yet the member stays true and the tick returns once a refresh finds a network.
    const QSignalBlocker blocker(remoteMonitoringCheckBox_);
    remoteMonitoringCheckBox_->setChecked(allowRemoteMonitoring_ && network);
}
