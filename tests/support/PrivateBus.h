#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <memory>

// A D-Bus daemon of the test's own (the session configuration, a socket in
// the temporary folder), standing in for the system bus so a fake system
// service can be put on it.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    bool start(QString *error = nullptr);
    QString address() const { return address_; }
    // A connection of the test's to the bus (made on first use).
    QDBusConnection connection();

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QString connectionName_;
};
