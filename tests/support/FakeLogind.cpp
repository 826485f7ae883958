/*
 * Answers as logind on a D-Bus connection and lets a test watch the inhibitor locks it gives out.
 * Each successful Inhibit() makes a pipe, sends the caller the write end and keeps the read end,
 * which lastLockHeld() later probes. startAsSystemLogind() publishes the bus address only once the
 * bus runs and the object is registered.
 */
#include "FakeLogind.h"

#include "PrivateBus.h"

#include <QDBusMessage>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

FakeLogind::FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {}

FakeLogind::~FakeLogind()
{
    if (readEnd_ >= 0)
        ::close(readEnd_);
}

bool FakeLogind::registerOnBus()
{
    // The object comes before the name, so a client that sees the name can already call it.
    return bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots) &&
           bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

std::unique_ptr<FakeLogind> FakeLogind::startAsSystemLogind(PrivateBus &bus, QString *error)
{
    if (!bus.start(error))
        return nullptr;
    auto logind = std::make_unique<FakeLogind>(bus.connection());
    if (!logind->registerOnBus()) {
        if (error)
            *error = QStringLiteral("cannot register org.freedesktop.login1 on the private bus");
        return nullptr;
    }
    qputenv("CORVANE_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    return logind;
}

void FakeLogind::prepareForSleep(bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    bus_.send(signal);
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &, const QString &, const QString &, const QString &mode)
{
    ++inhibitCalls_;
    lastMode_ = mode;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // Only the newest lock is watched; earlier ones are forgotten.
    if (readEnd_ >= 0)
        ::close(readEnd_);
    readEnd_ = fds[0];
    // The local write end is closed after this copy, or the pipe would stay open after the client
    // lets go.
    QDBusUnixFileDescriptor lock(fds[1]); // dup'ed
    ::close(fds[1]);
    return lock;
}

bool FakeLogind::lastLockHeld() const
{
    if (readEnd_ < 0)
        return false;
    // The read end sees end-of-file (POLLHUP) once every write end is closed.
    pollfd p{readEnd_, POLLIN, 0};
    // Nothing is written to the pipe, so 0 means no event and a lock still held. The zero timeout
    // keeps the call from blocking.
    return ::poll(&p, 1, 0) == 0;
}
