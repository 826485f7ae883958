/*
 * Serves HTTP on a loopback port with a single thread around poll(). The constructor has the port
 * before that thread starts, so baseUrl() is usable at once. run() collects bytes per connection
 * until a request is complete, records it and hands it to the handler, which runs on the same
 * thread and so holds up the other connections while it works.
 */
#include "FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listenFd_, 16);
    // The address was bound with port 0, so the kernel chose one; this asks which.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    stop_.store(true);
    // Join before closing: run() still polls the listening socket until it sees the flag, at most
    // about 20 ms later when idle.
    thread_.join();
    ::close(listenFd_);
}

QByteArray FakeHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(port_);
}

QList<QByteArray> FakeHttpServer::requests() const
{
    QMutexLocker locker(&mutex_);
    return requests_;
}

QByteArray FakeHttpServer::answer(int status, const QByteArray &body, const QByteArray &contentType)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void FakeHttpServer::run()
{
    struct Connection {
        int fd;
        QByteArray received;
        bool answered = false;
    };
    std::vector<Connection> connections;
    while (!stop_.load()) {
        std::vector<pollfd> fds;
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto &c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                connections.push_back({fd, {}, false});
        }
        // Slot 0 is the listener, so slot i belongs to connection i - 1. A connection accepted
        // just above has no slot yet and waits for the next round.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection &c = connections[i - 1];
            char buffer[8192];
            const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(c.fd);
                // Only marked here: erasing now would shift the indices that the slots rely on.
                c.fd = -1;
                continue;
            }
            c.received.append(buffer, n);
            const qsizetype headerEnd = c.received.indexOf("\r\n\r\n");
            // One answer per connection; later bytes are still read, so that the peer's close is
            // noticed.
            if (c.answered || headerEnd < 0)
                continue;
            qsizetype length = 0;
            for (const QByteArray &line : c.received.left(headerEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // With the header ending at 100 and a Content-Length of 50, the request is complete at
            // 154 bytes. Without that header the body counts as empty.
            if (c.received.size() < headerEnd + 4 + length)
                continue;
            {
                QMutexLocker locker(&mutex_);
                requests_.append(c.received);
            }
            c.answered = true;
            const std::optional<QByteArray> reply = handler_(c.received);
            if (reply) {
                qsizetype sent = 0;
                while (sent < reply->size()) {
                    // MSG_NOSIGNAL turns a client that has hung up into an error return instead of
                    // a SIGPIPE that would end the test process.
                    const ssize_t w = ::send(c.fd, reply->constData() + sent, size_t(reply->size() - sent), MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    sent += w;
                }
                ::shutdown(c.fd, SHUT_WR);
            }
        }
        std::erase_if(connections, [](const Connection &c) { return c.fd < 0; });
    }
    for (const auto &c : connections)
        ::close(c.fd);
}
