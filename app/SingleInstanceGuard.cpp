/*
 * Passes one-line requests between processes over a local socket whose name both sides work out
 * with socketName(). The sender connects, writes its line and waits for an "ok"; the listener
 * reads the line, answers, runs the matching callback and disconnects. A launch should try
 * handOverToRunningInstance() before listen(), because listen() removes an existing socket of that
 * name when it can't take it at once.
 */
#include "SingleInstanceGuard.h"

#include "SystemLog.h"
#include "UserDefaults.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {
const QByteArray ActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray EnablerCompleteRequest = QByteArrayLiteral("enabler-complete\n");
}

SingleInstanceGuard::SingleInstanceGuard(QObject *parent) : QObject(parent) {}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (server_)
        server_->close();
}

QString SingleInstanceGuard::socketName()
{
    // Hashing turns a folder path of any length or characters into 12 hex digits, which keeps the
    // socket name short. Both processes must see the same settings folder to meet.
    const QByteArray digest =
        QCryptographicHash::hash(UserDefaults::configDirectory().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("Corvane-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(digest));
}

bool SingleInstanceGuard::handOverToRunningInstance(int timeoutMs) { return send(ActivateRequest, timeoutMs); }

bool SingleInstanceGuard::signalEnablerComplete(int timeoutMs) { return send(EnablerCompleteRequest, timeoutMs); }

bool SingleInstanceGuard::send(const QByteArray &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    // The timeout applies to each of the three waits separately, so with 1000 ms a call can block
    // for about three seconds.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the request.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    // A request the listener doesn't know is closed without an answer and so counts as not taken.
    return socket.readAll().startsWith("ok");
}

bool SingleInstanceGuard::listen(std::function<void()> onActivate, std::function<void()> onEnablerComplete)
{
    onActivate_ = std::move(onActivate);
    onEnablerComplete_ = std::move(onEnablerComplete);
    server_ = new QLocalServer(this);
    // The option takes effect only when set before listen(); it limits the socket to the current
    // user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName();
    if (!server_->listen(name)) {
        // A socket left behind by an instance that did not end cleanly.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) {
            SystemLog::log(QStringLiteral("Corvane: cannot listen for other launches: %1").arg(server_->errorString()));
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Data may arrive in pieces. This waits for a whole line, or for 17 bytes, the
                // length of the longest request; that many bytes without a line end match no
                // request and need no further waiting.
                if (!socket->canReadLine() && socket->bytesAvailable() < EnablerCompleteRequest.size())
                    return;
                // readLine() keeps the line end, which is why the request constants include it.
                const QByteArray request = socket->readLine(64);
                if (request == ActivateRequest) {
                    // The answer is sent before the callback runs, so that a slow callback doesn't
                    // use up the sender's timeout.
                    socket->write("ok\n");
                    socket->flush();
                    SystemLog::log(QStringLiteral("Corvane: another launch asked for the main window"));
                    if (onActivate_)
                        onActivate_();
                } else if (request == EnablerCompleteRequest) {
                    socket->write("ok\n");
                    socket->flush();
                    SystemLog::log(QStringLiteral("Corvane: the Corvane Enabler has configured this computer's agent"));
                    if (onEnablerComplete_)
                        onEnablerComplete_();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}
