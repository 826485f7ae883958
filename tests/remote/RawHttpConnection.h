#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <optional>

// One HTTP/1.1 connection to 127.0.0.1 that stays open across requests, so
// a test can see whether the server keeps it alive and can share a digest
// nonce between connections as it likes. Blocking; one thread per connection.
class RawHttpConnection
{
public:
    struct Answer {
        int status = 0;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    // sourceAddress: the local IPv4 address to connect from (host order);
    // 0 lets the system choose.
    explicit RawHttpConnection(quint16 port, quint32 sourceAddress = 0);
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection &) = delete;
    RawHttpConnection &operator=(const RawHttpConnection &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Sends the request and reads its answer; none when the connection
    // fails or the server closes it. Reconnects first when it is closed.
    std::optional<Answer> request(const QByteArray &method, const QByteArray &path,
                                  const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // How many times the connection was opened (1 while it stays alive).
    int connects() const { return connects_; }

private:
    bool open();
    void close();
    bool readMore();

    quint16 port_;
    quint32 sourceAddress_;
    int fd_ = -1;
    int connects_ = 0;
    QByteArray buffer_;
};
