#include "UploadFlow.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

#include <linux/tcp.h> // struct tcp_info with tcpi_bytes_acked (glibc's copy lacks it)
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
// Enough queued in the socket object to keep the kernel's send buffer full,
// little enough that the object never holds more than a moment's data.
constexpr qint64 QueuedBytes = 128 * 1024;
const QByteArray Zeros(64 * 1024, '\0');

// What the peer's TCP has acknowledged on the connection so far, or -1: the
// bytes acknowledged in order, and the segments acknowledged selectively
// beyond a loss (they have arrived; only the lost ones before them have
// not). Counting the in-order bytes alone would hold the figure back for
// the whole of a loss's recovery and then let it jump.
qint64 kernelAcknowledgedBytes(const QAbstractSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    struct tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < socklen_t(offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked))
        return -1;
    return qint64(info.tcpi_bytes_acked) + qint64(info.tcpi_sacked) * qint64(info.tcpi_snd_mss);
}
} // namespace

UploadFlow::UploadFlow(const QUrl &url, qint64 bodyBytes, QObject *parent)
    : QObject(parent), url_(url), bodyBytes_(bodyBytes)
{
}

UploadFlow::~UploadFlow()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void UploadFlow::start()
{
    const bool tls = url_.scheme() == QLatin1String("https");
    if (tls) {
        auto *socket = new QSslSocket;
        socket_.reset(socket);
        connect(socket, &QSslSocket::encrypted, this, &UploadFlow::sendRequest);
        connect(socket, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { end(true, errors.value(0).errorString()); });
    } else {
        socket_ = std::make_unique<QTcpSocket>();
        connect(socket_.get(), &QAbstractSocket::connected, this, &UploadFlow::sendRequest);
    }
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_.get(), &QAbstractSocket::bytesWritten, this, &UploadFlow::fill);
    connect(socket_.get(), &QAbstractSocket::readyRead, this, &UploadFlow::readAnswer);
    connect(socket_.get(), &QAbstractSocket::errorOccurred, this,
            [this] { end(true, socket_ ? socket_->errorString() : QString()); });
    const quint16 port = quint16(url_.port(tls ? 443 : 80));
    if (tls)
        static_cast<QSslSocket *>(socket_.get())->connectToHostEncrypted(url_.host(), port);
    else
        socket_->connectToHost(url_.host(), port);
}

void UploadFlow::sendRequest()
{
    QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toUtf8();
    const QByteArray host = url_.host(QUrl::FullyEncoded).toUtf8()
                            + (url_.port() > 0 ? ':' + QByteArray::number(url_.port()) : QByteArray());
    const QByteArray header = "POST " + target + " HTTP/1.1\r\nHost: " + host
                              + "\r\nUser-Agent: corvane-networkquality/1.0\r\nContent-Type: application/octet-stream"
                                "\r\nContent-Length: "
                              + QByteArray::number(bodyBytes_) + "\r\n\r\n";
    // Whatever the connection carried before the body (a TLS handshake) and
    // the request's header are not uploaded data.
    headerBytes_ = std::max<qint64>(kernelAcknowledgedBytes(*socket_), 0) + header.size();
    socket_->write(header);
    fill();
}

void UploadFlow::fill()
{
    if (ended_ || !socket_ || headerBytes_ == 0)
        return;
    while (bodyWritten_ < bodyBytes_ && socket_->bytesToWrite() < QueuedBytes) {
        const qint64 n = std::min<qint64>(Zeros.size(), bodyBytes_ - bodyWritten_);
        const qint64 written = socket_->write(Zeros.constData(), n);
        if (written <= 0)
            return;
        bodyWritten_ += written;
    }
}

void UploadFlow::readAnswer()
{
    answer_ += socket_->readAll();
    const qsizetype headerEnd = answer_.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (answer_.size() > 64 * 1024)
            end(true, QStringLiteral("the server's answer has no end of header"));
        return;
    }
    const QList<QByteArray> lines = answer_.left(headerEnd).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    qint64 length = 0;
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (answer_.size() - (headerEnd + 4) < length)
        return;
    const int code = status.value(1).toInt();
    if (code < 200 || code > 299) {
        end(true, QStringLiteral("the server answered %1").arg(QString::fromUtf8(lines.value(0).trimmed())));
        return;
    }
    // An answer to the whole body: every byte of it reached the server.
    acknowledged_ = std::max(acknowledged_, bodyWritten_);
    end(false);
}

qint64 UploadFlow::acknowledgedBytes()
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState && headerBytes_ > 0) {
        const qint64 acked = kernelAcknowledgedBytes(*socket_);
        if (acked >= 0)
            acknowledged_ = std::max(acknowledged_, std::min(acked - headerBytes_, bodyWritten_));
    }
    return acknowledged_;
}

void UploadFlow::end(bool failed, const QString &error)
{
    if (ended_)
        return;
    abort();
    if (failed)
        errorText_ = error.isEmpty() ? QStringLiteral("the upload connection failed") : error;
    emit finished(failed);
}

void UploadFlow::abort()
{
    if (ended_)
        return;
    acknowledgedBytes(); // the last figure, while the connection is there to ask
    ended_ = true;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}
