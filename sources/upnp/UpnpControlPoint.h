#pragma once

#include "UpnpConstants.h"

#include <QHostAddress>
#include <QString>
#include <atomic>
#include <memory>

class DispatchQueue;
class QUdpSocket;
class UpnpDeviceDatabase;

// The UPnP control point: two SSDP sockets on their own thread (one sends the
// searches and receives their answers, one listens for announcements on the
// SSDP port), and the device database that the answers feed. The program has
// one (shared()); tests make their own with addresses of their choosing.
class UpnpControlPoint
{
public:
    struct Options {
        QHostAddress searchAddress = QHostAddress(QStringLiteral("239.255.255.250"));
        quint16 searchPort = 1900;
        // The announcement socket: bound to this address and port; joins the
        // SSDP group when joinMulticastGroup is set.
        QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 listenPort = 1900;
        bool joinMulticastGroup = true;
        int searchMx = 3;
        int descriptionTimeoutMs = 3000;

        // Everything on loopback: searches to searchPort there, the
        // announcement socket on an ephemeral port, no multicast group.
        static Options loopback(quint16 searchPort);
    };

    explicit UpnpControlPoint(const Options &options);
    ~UpnpControlPoint();
    UpnpControlPoint(const UpnpControlPoint &) = delete;
    UpnpControlPoint &operator=(const UpnpControlPoint &) = delete;

    // The process's control point, made with the standard SSDP addresses on first use.
    static UpnpControlPoint &shared();

    UpnpDeviceDatabase &deviceDatabase() { return *database_; }
    // 1 when both SSDP sockets are open, else 0.
    int ssdpState() const { return socketsOpen_.load() ? 1 : 0; }
    // Sends one search for all devices; answers are collected in the background.
    void search(const QString &searchTarget = UpnpConstants::SsdpSearchTarget);

    // The words of the SSDP user agent ("<os> UPnP/1.1 <product>"), process-wide.
    static void setUserAgentProduct(const QString &product);
    static void setUserAgentOperatingSystem(const QString &operatingSystem);
    static QString userAgent();

private:
    void openSockets();
    void readPending(QUdpSocket *socket);

    const Options options_;
    std::unique_ptr<UpnpDeviceDatabase> database_;
    std::unique_ptr<DispatchQueue> socketQueue_;
    QUdpSocket *searchSocket_ = nullptr; // live on the socket queue's thread
    QUdpSocket *listenSocket_ = nullptr;
    std::atomic<bool> socketsOpen_{false};
};
