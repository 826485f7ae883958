/*
 * Carries a signal from its handler to the Qt event loop through a socket pair: the handler writes
 * the signal number as one byte, and a notifier on the other end reads it and runs the callback as
 * ordinary code. The pair and the flag are shared by the whole process.
 */
#include "TerminationSignalWatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t received = 0;

// Runs in signal context, so it does only what is allowed there: set a sig_atomic_t and call
// write().
void forwardSignal(int signal)
{
    received = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // The pair is made once and used again by a later watcher. If it cannot be made, no handlers
    // are installed and the signals keep their current effect.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1 && onSignal_)
            onSignal_(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    // From here on the signals end the process again; the socket pair stays open.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool TerminationSignalWatcher::signalled() { return received != 0; }
