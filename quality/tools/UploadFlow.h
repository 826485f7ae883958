#pragma once

#include <QObject>
#include <QUrl>
#include <memory>

class QAbstractSocket;

// One upload flow: an HTTP/1.1 POST of a large body of zero bytes on a TCP
// (or TLS) connection of its own. What it counts is what the peer's TCP
// acknowledged (the kernel's per-connection acknowledged bytes, with the
// segments acknowledged selectively),
// not what was handed to the socket: a send buffer of megabytes would
// otherwise count as uploaded. finished() comes once, when the server has
// answered the whole body or the connection failed.
class UploadFlow : public QObject
{
    Q_OBJECT
public:
    UploadFlow(const QUrl &url, qint64 bodyBytes, QObject *parent = nullptr);
    ~UploadFlow() override;

    void start();
    // Closes the connection; no finished() after it.
    void abort();
    // Body bytes the peer has acknowledged so far (kept after the connection ends).
    qint64 acknowledgedBytes();
    QString errorText() const { return errorText_; }

signals:
    void finished(bool failed);

private:
    void sendRequest();
    void fill();
    void readAnswer();
    void end(bool failed, const QString &error = {});

    QUrl url_;
    qint64 bodyBytes_;
    std::unique_ptr<QAbstractSocket> socket_;
    qint64 headerBytes_ = 0;
    qint64 bodyWritten_ = 0;
    qint64 acknowledged_ = 0;
    QByteArray answer_;
    QString errorText_;
    bool ended_ = false;
};
