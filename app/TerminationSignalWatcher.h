#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C) into an orderly quit
// on the main thread.
class TerminationSignalWatcher : public QObject
{
public:
    explicit TerminationSignalWatcher(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignalWatcher() override;

    // Whether one of the signals arrived (set in the handler itself), so that
    // long work on the main thread, such as start-up, can stop early.
    static bool signalled();

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
};
