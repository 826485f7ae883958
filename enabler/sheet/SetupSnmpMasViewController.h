#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class SnmpEnablerWindowController;

// The sheet's first page: waits until the agent on this machine answers with
// the community the enabler shared, then hands the community to the sheet
// and moves on to the interface page. Checks once a second; a tick is
// skipped while a check is still waiting for the keychain or the agent, and
// the sheet stops the checks when it closes, is cancelled or finishes.
class SetupSnmpMasViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int CheckIntervalMs = 1000;
    static constexpr float CheckTimeoutSeconds = 0.5f;

    explicit SetupSnmpMasViewController(SnmpEnablerWindowController *windowController, QWidget *parent = nullptr);

    // Once, when the sheet first shows the page: starts the check timer and
    // disables Next until the agent answers.
    void viewDidLoad();
    bool isViewLoaded() const { return viewLoaded_; }
    // After every change to this page: one check at once.
    void wasDisplayed();
    // One check (also the timer's action).
    void initSetupSnmpMas();
    void stop();
    // While another page is shown the timer rests; back on this page it
    // checks again until the agent answers.
    void pause();
    void resume();

    bool isChecking() const;
    bool checkInFlight() const { return checkInFlight_; }
    bool hasAnswered() const { return answered_; }
    // How many checks were sent to the agent (for the page's status line).
    int checksSent() const { return checksSent_; }

    // Starts the enabler program, which configures the agent.
    void getCorvaneEnablerButtonClicked();

    QLabel *statusText() const { return statusText_; }
    QPushButton *enablerButton() const { return enablerButton_; }

signals:
    void checkFinished(bool answered);

private:
    // On the GUI thread once a worker read the shared community.
    void communityRead(const std::optional<QString> &community);
    void checkDone(bool answered, const QString &community);

    QPointer<SnmpEnablerWindowController> snmpEnablerWindowController_;
    QTimer *setupSnmpMasCheckTimer_ = nullptr;
    bool viewLoaded_ = false;
    bool stopped_ = false;
    bool checkInFlight_ = false;
    bool answered_ = false;
    int checksSent_ = 0;
    QLabel *statusText_ = nullptr;
    QPushButton *enablerButton_ = nullptr;
};
