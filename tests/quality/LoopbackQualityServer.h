#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class QObject;
class QTcpServer;

// A small responsiveness server on 127.0.0.1 for the network-quality tool,
// running on a thread of its own: "/config" names "/large" (an endless
// download), "/small" (one byte) and "/upload" (takes any body and answers
// "ok"). It counts what it served.
class LoopbackQualityServer
{
public:
    LoopbackQualityServer();
    ~LoopbackQualityServer();

    quint16 port() const { return port_; }
    QString configurationUrl() const;

    std::atomic<int> largeRequests{0};
    std::atomic<int> openLargeDownloads{0};
    std::atomic<int> mostOpenLargeDownloads{0};
    std::atomic<int> smallRequests{0};
    std::atomic<int> uploads{0};
    std::atomic<qint64> uploadedBytes{0};

private:
    QThread thread_;
    QObject *context_ = nullptr;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
};
