#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <memory>

// The part of systemd-logind that Corvane uses: the Manager's Inhibit
// method (a pipe's end as the lock) and its PrepareForSleep signal.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(QDBusConnection bus);
    ~FakeLogind() override;

    bool registerOnBus();
    // Starts the private bus, puts a logind on it and points Corvane's
    // system-bus setting (CORVANE_SYSTEM_BUS_ADDRESS) there; null with a reason.
    static std::unique_ptr<FakeLogind> startAsSystemLogind(class PrivateBus &bus, QString *error);
    void prepareForSleep(bool sleeping);
    // Inhibitor locks handed out, and whether the last one is still held
    // (its other end is open in the client).
    int inhibitCalls() const { return inhibitCalls_; }
    bool lastLockHeld() const;
    QString lastMode() const { return lastMode_; }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    QDBusConnection bus_;
    int inhibitCalls_ = 0;
    int readEnd_ = -1;
    QString lastMode_;
};
