#pragma once

#include <QHostAddress>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

#include <QList>
#include <QPointer>
#include <QTcpSocket>

class QObject;
class QTcpServer;

// A small responsiveness server for the network-quality tool, running on a
// thread of its own: "/config" names "/large" (an endless download),
// "/small" (one byte) and "/upload" (takes any body and answers "ok"). It
// counts what it served. By default it listens on 127.0.0.1; given a network
// namespace (one the test made, under /run/netns) its thread moves there
// first and it listens on the given address of that namespace.
class LoopbackQualityServer
{
public:
    LoopbackQualityServer();
    LoopbackQualityServer(const QString &netns, const QHostAddress &address);
    ~LoopbackQualityServer();

    // From now on "/large" comes in bursts: every periodMs the open downloads
    // get burstBytes between them (and nothing in between), so they carry
    // burstBytes per period on a path with room for a burst.
    void paceDownloads(qint64 burstBytes, int periodMs);

    // 0 when the server could not listen.
    quint16 port() const { return port_; }
    QString configurationUrl() const;

    std::atomic<int> largeRequests{0};
    std::atomic<int> openLargeDownloads{0};
    std::atomic<int> mostOpenLargeDownloads{0};
    std::atomic<int> smallRequests{0};
    std::atomic<int> uploads{0};
    std::atomic<qint64> uploadedBytes{0};
    std::atomic<int> downloadBursts{0};

private:
    QThread thread_;
    QObject *context_ = nullptr;
    QTcpServer *server_ = nullptr;
    std::atomic<bool> paced_{false};
    QList<QPointer<QTcpSocket>> downloads_; // on the server's thread
    QHostAddress address_ = QHostAddress(QHostAddress::LocalHost);
    quint16 port_ = 0;
};
