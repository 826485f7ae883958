#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

// Sleep and wake of the machine as systemd-logind announces them
// (org.freedesktop.login1.Manager.PrepareForSleep on the system bus). While
// awake the monitor holds a "delay" sleep inhibitor, so the machine waits
// for willSleep's handlers before it sleeps; the lock is let go once they ran
// and taken again after the wake.
//
// The bus is the system bus unless CORVANE_SYSTEM_BUS_ADDRESS names another
// (tests run a private bus with a logind of their own there).
class SleepWakeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit SleepWakeMonitor(QObject *parent = nullptr);
    ~SleepWakeMonitor() override;

    // Subscribes to the signal; false (logged) when the bus cannot be reached.
    bool start();
    bool isStarted() const { return started_; }
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

    static QString busAddressOverride();

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
    bool started_ = false;
    bool asleep_ = false;
};
