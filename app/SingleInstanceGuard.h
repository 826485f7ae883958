#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// One running monitor per user: the first instance listens on a local socket
// named per user (and settings folder); a later launch connects, asks the
// running instance to open its main window and ends. corvane-enabler uses
// the same channel to say it has configured the machine's agent.
class SingleInstanceGuard : public QObject
{
public:
    explicit SingleInstanceGuard(QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // "Corvane-<uid>-<digest of the settings folder>".
    static QString socketName();
    // True when a running instance took the request (this one should end).
    static bool handOverToRunningInstance(int timeoutMs = 1000);
    // True when a running instance took the enabler's completion message.
    static bool signalEnablerComplete(int timeoutMs = 1000);
    // Starts listening; onActivate runs on the main thread for every
    // activation request, onEnablerComplete for every completion message.
    bool listen(std::function<void()> onActivate, std::function<void()> onEnablerComplete = {});

private:
    static bool send(const QByteArray &request, int timeoutMs);

    QLocalServer *server_ = nullptr;
    std::function<void()> onActivate_;
    std::function<void()> onEnablerComplete_;
};
