/*
 * Runs a dbus-daemon as a child process and connects to the address it prints. start() must
 * succeed before connection() is used, and the destructor ends both.
 */
#include "PrivateBus.h"

#include <QElapsedTimer>
#include <atomic>

namespace {
// Qt keeps bus connections by name for the whole process, so each instance needs a name of its
// own.
std::atomic<int> serial{0};
}

PrivateBus::PrivateBus() : connectionName_(QStringLiteral("corvane-test-private-bus-%1").arg(++serial)) {}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_ && daemon_->state() != QProcess::NotRunning) {
        // Asks politely first and kills after 3 s.
        daemon_->terminate();
        if (!daemon_->waitForFinished(3000))
            daemon_->kill();
        daemon_->waitForFinished(3000);
    }
}

bool PrivateBus::start(QString *error)
{
    daemon_ = std::make_unique<QProcess>();
    daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon_->waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // The address may arrive in pieces; a newline marks it complete. The loop also ends after 10 s
    // or when the daemon exits.
    while (!out.contains('\n') && clock.elapsed() < 10000 && daemon_->state() == QProcess::Running) {
        daemon_->waitForReadyRead(200);
        out += daemon_->readAllStandardOutput();
    }
    address_ = QString::fromUtf8(out.trimmed());
    if (address_.isEmpty() && error)
        *error = QStringLiteral("dbus-daemon named no address: ") + QString::fromUtf8(daemon_->readAllStandardError());
    return !address_.isEmpty();
}

QDBusConnection PrivateBus::connection() { return QDBusConnection::connectToBus(address_, connectionName_); }
