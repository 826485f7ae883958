#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AgentStateView;
class QCheckBox;
class QLabel;
class QLineEdit;
class SnmpEnablerWindowController;

// The enabler's community page: the community the agent is to answer to
// (a generated one by default) and whether devices on this machine's own
// network may query it (off by default). The "Monitor this Mac" sheet holds
// one, never shown, to carry the community the waiting page found.
class SetupSnmpViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int GeneratedCommunityLength = 12;

    explicit SetupSnmpViewController(SnmpEnablerWindowController *windowController, QWidget *parent = nullptr);

    QString snmpCommunity() const { return snmpCommunity_; }
    void setSnmpCommunity(const QString &community);
    bool autoGenerateSnmpCommunity() const { return autoGenerateSnmpCommunity_; }
    void setAutoGenerateSnmpCommunity(bool generate);
    bool allowRemoteMonitoring() const { return allowRemoteMonitoring_; }
    void setAllowRemoteMonitoring(bool allow);
    // Whether the community may be written into the agent's configuration.
    bool communityIsValid() const;

    void wasDisplayed();
    void initSetupSnmp();
    void toggleAutoGenerateSnmpCommunity();
    void generateRandomSnmpCommunity();
    // n characters of [a-zA-Z0-9], each drawn from the system's secure generator.
    static QString randomStringWithLength(int n);

    QLineEdit *snmpCommunityTextField() const { return snmpCommunityTextField_; }
    QCheckBox *autoGenerateCheckBox() const { return autoGenerateCheckBox_; }
    QCheckBox *remoteMonitoringCheckBox() const { return remoteMonitoringCheckBox_; }
    // The agent's state when the page was shown.
    AgentStateView *agentStateView() const { return agentStateView_; }

signals:
    void snmpCommunityChanged(const QString &community);

private:
    void refreshControls();

    QPointer<SnmpEnablerWindowController> snmpEnablerWindowController_;
    QString snmpCommunity_;
    bool autoGenerateSnmpCommunity_ = true;
    bool allowRemoteMonitoring_ = false;
    QLineEdit *snmpCommunityTextField_ = nullptr;
    QCheckBox *autoGenerateCheckBox_ = nullptr;
    QCheckBox *remoteMonitoringCheckBox_ = nullptr;
    QLabel *communityProblem_ = nullptr;
    AgentStateView *agentStateView_ = nullptr;
};
