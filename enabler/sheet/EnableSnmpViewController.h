#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AgentStateView;
class QLabel;
class SetupSnmpViewController;
class SnmpEnablerWindowController;

// The enabler's enable page: hands the chosen community and network choice
// to the agent configurator, runs the root helper (through pkexec) in the
// background and reports the outcome. It succeeds only when the helper
// exited 0, the agent answered a GET with the new community and the
// installed configuration reads back as configured.
class EnableSnmpViewController : public QWidget
{
    Q_OBJECT
public:
    EnableSnmpViewController(SnmpEnablerWindowController *windowController, SetupSnmpViewController *setupSnmp,
                             QWidget *parent = nullptr);

    bool snmpEnableHasCompleted() const { return snmpEnableHasCompleted_; }
    bool lastAttemptSucceeded() const { return succeeded_; }
    bool isRunning() const { return running_; }

    void wasDisplayed();
    void configureAndEnableSnmp();

    QLabel *textStatusHeader() const { return textStatusHeader_; }
    QLabel *textStatusText() const { return textStatusText_; }
    QLabel *textStatusDetail() const { return textStatusDetail_; }
    QLabel *imageStatus() const { return imageStatus_; }
    AgentStateView *agentStateView() const { return agentStateView_; }

signals:
    void snmpEnableCompleted(bool succeeded);

private:
    void completion(bool helperSucceeded, const QString &error);
    void setImage(const QString &name);

    QPointer<SnmpEnablerWindowController> snmpEnablerWindowController_;
    QPointer<SetupSnmpViewController> setupSnmpViewController_;
    bool snmpEnableHasCompleted_ = false;
    bool succeeded_ = false;
    bool running_ = false;
    QLabel *textStatusHeader_ = nullptr;
    QLabel *textStatusText_ = nullptr;
    QLabel *textStatusDetail_ = nullptr;
    QLabel *imageStatus_ = nullptr;
    AgentStateView *agentStateView_ = nullptr;
};
