#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// One running monitor per user: the first instance listens on a local socket
// named per user (and settings folder); a later launch connects, asks the
// running instance to open its main window and ends.
class SingleInstanceGuard : public QObject
{
public:
    explicit SingleInstanceGuard(QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // "Corvane-<uid>-<digest of the settings folder>".
    static QString socketName();
    // True when a running instance took the request (this one should end).
    static bool handOverToRunningInstance(int timeoutMs = 1000);
    // Starts listening; onActivate runs on the main thread for every request.
    bool listen(std::function<void()> onActivate);

private:
    QLocalServer *server_ = nullptr;
    std::function<void()> onActivate_;
};
