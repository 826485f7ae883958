/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake, and holds a delay lock between
 * sleeps. start() subscribes first and then asks for the lock; after that prepareForSleep() drives
 * the cycle, with asleep_ remembering the last announced state. The lock is a file descriptor kept
 * in inhibitor_, and closing it tells logind to go on. It is requested asynchronously, so it can
 * be absent for a moment after start() or a wake.
 */
#include "SleepWakeMonitor.h"

#include "SystemLog.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>

namespace {
const QString Login1Service = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString Login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

QDBusConnection connectBus()
{
    const QString address = SleepWakeMonitor::busAddressOverride();
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("corvane-sleep-wake"));
}
} // namespace

SleepWakeMonitor::SleepWakeMonitor(QObject *parent) : QObject(parent), bus_(connectBus()) {}

SleepWakeMonitor::~SleepWakeMonitor()
{
    releaseInhibitor();
    // Only the override opens a connection under this name; the shared system bus connection is
    // left open for its other users.
    if (!busAddressOverride().isEmpty())
        QDBusConnection::disconnectFromBus(QStringLiteral("corvane-sleep-wake"));
}

QString SleepWakeMonitor::busAddressOverride() { return qEnvironmentVariable("CORVANE_SYSTEM_BUS_ADDRESS"); }

bool SleepWakeMonitor::start()
{
    if (started_)
        return true;
    if (!bus_.isConnected()) {
        SystemLog::log(QStringLiteral("Sleep and wake are not followed: the system bus is not reachable (%1)")
                           .arg(bus_.lastError().message()));
        return false;
    }
    started_ = bus_.connect(Login1Service, Login1Path, Login1Manager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
    if (!started_) {
        SystemLog::log(QStringLiteral("Sleep and wake are not followed: cannot subscribe to logind (%1)")
                           .arg(bus_.lastError().message()));
        return false;
    }
    takeInhibitor();
    return true;
}

void SleepWakeMonitor::takeInhibitor()
{
    // A descriptor already held is enough; a second one would delay sleep until both were closed.
    if (inhibitor_.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Login1Service, Login1Path, Login1Manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Corvane")
         << QStringLiteral("Recording the sleep state of the monitored targets") << QStringLiteral("delay");
    // Asynchronous: the GUI thread never waits for a bus answer.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            SystemLog::log(QStringLiteral("No sleep delay lock from logind: %1").arg(reply.error().message()));
            return;
        }
        if (asleep_)
            return; // the answer came after the machine went to sleep: let it go
        inhibitor_ = reply.value();
    });
}

void SleepWakeMonitor::releaseInhibitor() { inhibitor_ = QDBusUnixFileDescriptor(); }

void SleepWakeMonitor::prepareForSleep(bool sleeping)
{
    // A repeated announcement changes nothing: asleep_ starts as false, so a first signal of false
    // emits no didWake.
    if (sleeping == asleep_)
        return;
    asleep_ = sleeping;
    if (sleeping) {
        // Directly connected handlers finish before emit returns, so the lock goes only after
        // their work. Releasing it first would let the machine sleep under them; queued handlers
        // are not waited for.
        emit willSleep();
        releaseInhibitor();
    } else {
        emit didWake();
        takeInhibitor();
    }
}
