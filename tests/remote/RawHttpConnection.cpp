/*
 * Speaks HTTP/1.1 over one blocking loopback socket. request() opens the socket if needed, sends
 * the text, reads up to the blank line and then as many body bytes as Content-Length names; what
 * arrived beyond them stays in buffer_ for the next answer. A failure on the way closes the socket
 * and gives no answer, so the next request connects anew and raises connects_.
 */
#include "RawHttpConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

RawHttpConnection::RawHttpConnection(quint16 port, quint32 sourceAddress) : port_(port), sourceAddress_(sourceAddress) {}

RawHttpConnection::~RawHttpConnection() { close(); }

bool RawHttpConnection::open()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Bounds each single send and receive to 20 s, so a silent server makes the request fail
    // instead of hanging the test.
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The port stays 0, so the system picks a free one and only the address is fixed.
    if (sourceAddress_ != 0) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(sourceAddress_);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
            close();
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    ++connects_;
    // Bytes left from an earlier connection would otherwise be read as the start of the next
    // answer.
    buffer_.clear();
    return true;
}

void RawHttpConnection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RawHttpConnection::readMore()
{
    char chunk[65536];
    ssize_t n;
    do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    // Zero means the server closed the connection, a negative count an error or the timeout. The
    // socket is left for the caller to close.
    if (n <= 0)
        return false;
    buffer_.append(chunk, qsizetype(n));
    return true;
}

std::optional<RawHttpConnection::Answer> RawHttpConnection::request(const QByteArray &method, const QByteArray &path,
                                                                     const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (fd_ < 0 && !open())
        return std::nullopt;
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\r\n";
    text += "\r\n";
    // The kernel may take only part of the text at a time. MSG_NOSIGNAL turns a connection closed
    // by the peer into an error here instead of a SIGPIPE that ends the test program.
    for (qsizetype sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd_, text.constData() + sent, size_t(text.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            close();
            return std::nullopt;
        }
        sent += n;
    }

    qsizetype end;
    while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
        if (!readMore()) {
            close();
            return std::nullopt;
        }
    }
    Answer answer;
    // Trimming removes the carriage return left by the split. "HTTP/1.1 404 Not Found" gives 404;
    // a line without a second word gives 0.
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    buffer_.remove(0, end + 4);
    // An answer to HEAD, or a 304, may name the length of a body it does not carry; waiting for
    // those bytes would last until the timeout.
    const bool bodiless = method == "HEAD" || answer.status == 304 || answer.status == 204 || answer.status / 100 == 1;
    const qsizetype length = bodiless ? 0 : answer.header("content-length").toLongLong();
    while (buffer_.size() < length) {
        if (!readMore()) {
            close();
            return std::nullopt;
        }
    }
    answer.body = buffer_.left(length);
    buffer_.remove(0, length);
    // Closing here makes isOpen() false at once and lets the next request reconnect instead of
    // writing to a dying socket.
    if (answer.header("connection").compare("close", Qt::CaseInsensitive) == 0)
        close();
    return answer;
}
