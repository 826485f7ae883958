/*
 * Runs a small HTTP server on its own event-loop thread and counts what it serves. The
 * constructor, the destructor and paceDownloads() hand their work to context_ with blocking calls,
 * so sockets and timers are used on that thread alone and the caller must be on another one. Bytes
 * from a connection collect in its Connection, from which requests are parsed one at a time; a
 * large download then keeps its connection until it closes. Its data comes from pump, refilled as
 * the socket drains, or from the pacing timer.
 */
#include "LoopbackQualityServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
const QByteArray Zeros(256 * 1024, '\0');

struct Connection {
    QByteArray buffer;
    // -1 means no upload is in progress; 0 is a finished body whose answer is still due.
    qint64 bodyLeft = -1; // an upload's body still to come
    bool streaming = false;
};
} // namespace

LoopbackQualityServer::LoopbackQualityServer() : LoopbackQualityServer(QString(), QHostAddress(QHostAddress::LocalHost)) {}

LoopbackQualityServer::LoopbackQualityServer(const QString &netns, const QHostAddress &address) : address_(address)
{
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // Blocking here means port_ is settled before the constructor returns, so port() needs no
    // lock. Each early return leaves it 0.
    QMetaObject::invokeMethod(context_, [this, netns] {
        if (!netns.isEmpty()) {
            // setns() moves the calling thread only: the server's sockets live in that namespace.
            const int fd = ::open(QByteArray("/run/netns/" + netns.toUtf8()).constData(), O_RDONLY | O_CLOEXEC);
            const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!entered)
                return;
        }
        // Created after setns(), because a socket belongs to the namespace its thread is in when
        // it is opened.
        server_ = new QTcpServer(context_);
        if (!server_->listen(address_, 0))
            return;
        port_ = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, context_, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection()) {
                // Shared by the socket's handlers, so it lives until the last of them is destroyed
                // with the socket.
                auto state = std::make_shared<Connection>();
                const auto respond = [socket](const QByteArray &status, const QByteArray &body) {
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nContent-Type: application/octet-stream\r\n\r\n" + body);
                };
                const auto pump = [this, socket, state] {
                    // Keeps about 1 MiB queued: four 256 KiB blocks on an empty queue, then more
                    // whenever bytesWritten shows it has drained. Without the limit this loop
                    // would fill memory and never return to the event loop.
                    while (!paced_ && state->streaming && socket->state() == QAbstractSocket::ConnectedState
                           && socket->bytesToWrite() < 1024 * 1024)
                        socket->write(Zeros);
                };
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, state] {
                    if (state->streaming)
                        --openLargeDownloads;
                    state->streaming = false;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state, respond, pump] {
                    state->buffer += socket->readAll();
                    for (;;) {
                        if (state->bodyLeft >= 0) {
                            // With a length of 100 and 30 bytes here, 30 are taken and 70 wait for
                            // the next readyRead. Bytes beyond the body stay in the buffer as the
                            // next request.
                            const qint64 take = std::min<qint64>(state->bodyLeft, state->buffer.size());
                            state->buffer.remove(0, take);
                            state->bodyLeft -= take;
                            uploadedBytes += take;
                            if (state->bodyLeft > 0)
                                return;
                            state->bodyLeft = -1;
                            respond("200 OK", "ok");
                            continue;
                        }
                        const qsizetype end = state->buffer.indexOf("\r\n\r\n");
                        // A streaming connection takes no further requests, since another answer
                        // would land inside the download's body.
                        if (end < 0 || state->streaming)
                            return;
                        const QList<QByteArray> lines = state->buffer.left(end).split('\n');
                        state->buffer.remove(0, end + 4);
                        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
                        const QByteArray method = requestLine.value(0);
                        const QByteArray path = requestLine.value(1);
                        qint64 length = 0;
                        for (const QByteArray &line : lines)
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        if (method == "POST" && path == "/upload") {
                            ++uploads;
                            // A length of 0 also enters the body branch on the next pass and is
                            // answered at once.
                            state->bodyLeft = length;
                        } else if (method == "GET" && path == "/config") {
                            respond("200 OK", "{\"version\":1,\"urls\":{\"large_https_download_url\":\"/large\","
                                              "\"small_https_download_url\":\"/small\",\"https_upload_url\":\"/upload\"}}");
                        } else if (method == "GET" && path == "/small") {
                            ++smallRequests;
                            respond("200 OK", "x");
                        } else if (method == "GET" && path == "/large") {
                            ++largeRequests;
                            const int open = ++openLargeDownloads;
                            // Raises the peak without ever lowering it: a failed exchange reloads
                            // seen, and the loop ends once the peak is at least open.
                            for (int seen = mostOpenLargeDownloads; open > seen && !mostOpenLargeDownloads.compare_exchange_weak(seen, open);) {
                            }
                            // The announced length is 16 GiB, so a client sees no end to the body
                            // during a short measurement.
                            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 17179869184\r\n"
                                          "Content-Type: application/octet-stream\r\n\r\n");
                            state->streaming = true;
                            downloads_.append(socket);
                            pump();
                        } else {
                            respond("404 Not Found", "");
                        }
                    }
                });
            }
        });
    }, Qt::BlockingQueuedConnection);
}

LoopbackQualityServer::~LoopbackQualityServer()
{
    // Deletes the server and the pacing timer, both children of context_, on the thread they
    // belong to, while its event loop still runs.
    QMetaObject::invokeMethod(context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void LoopbackQualityServer::paceDownloads(qint64 burstBytes, int periodMs)
{
    // Stops pump first, so that only the timer adds data; what is already queued still goes out.
    paced_ = true;
    QMetaObject::invokeMethod(context_, [this, burstBytes, periodMs] {
        auto *pacer = new QTimer(context_);
        pacer->setTimerType(Qt::PreciseTimer);
        QObject::connect(pacer, &QTimer::timeout, context_, [this, burstBytes] {
            downloads_.removeIf([](const QPointer<QTcpSocket> &s) { return !s || s->state() != QAbstractSocket::ConnectedState; });
            if (downloads_.isEmpty())
                return;
            ++downloadBursts;
            // Integer division drops the remainder: 1000000 bytes over 3 downloads gives 333333
            // each, written as 262144 and then 71189.
            const qint64 share = burstBytes / downloads_.size();
            for (const QPointer<QTcpSocket> &socket : downloads_)
                for (qint64 left = share; left > 0; left -= Zeros.size())
                    socket->write(Zeros.constData(), std::min<qint64>(left, Zeros.size()));
        });
        pacer->start(periodMs);
    }, Qt::BlockingQueuedConnection);
}

QString LoopbackQualityServer::configurationUrl() const
{
    return QStringLiteral("http://%1:%2/config").arg(address_.toString()).arg(port_);
}
