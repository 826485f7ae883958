/*
 * Opens the two SSDP sockets on a queue with its own thread, sends searches through one of them
 * and hands each valid message received on either to the device database. Callers may search from
 * another thread: the request is built where search() is called and written on the socket queue.
 * The database is created before the sockets and destroyed after them, because the receive path
 * uses it without a check. The user agent words are process-wide and guarded by their own mutex.
 */
#include "UpnpControlPoint.h"

#include "DispatchQueue.h"
#include "SsdpMessage.h"
#include "SystemLog.h"
#include "UpnpConstants.h"
#include "UpnpDeviceDatabase.h"

#include <QMutex>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
// Guards both strings below, so userAgent() never reads one while a setter replaces it.
QMutex userAgentMutex;
QString userAgentProduct = UpnpConstants::UserAgentProduct;
QString userAgentOperatingSystem = UpnpConstants::UserAgentOperatingSystem;
} // namespace

void UpnpControlPoint::setUserAgentProduct(const QString &product)
{
    QMutexLocker locker(&userAgentMutex);
    userAgentProduct = product;
}

void UpnpControlPoint::setUserAgentOperatingSystem(const QString &operatingSystem)
{
    QMutexLocker locker(&userAgentMutex);
    userAgentOperatingSystem = operatingSystem;
}

QString UpnpControlPoint::userAgent()
{
    QMutexLocker locker(&userAgentMutex);
    // With the default words this gives "OSX UPnP/1.1 Corvane/4.0".
    return QString::asprintf("%s UPnP/1.1 %s", qPrintable(userAgentOperatingSystem), qPrintable(userAgentProduct));
}

UpnpControlPoint &UpnpControlPoint::shared()
{
    static UpnpControlPoint *instance = new UpnpControlPoint(Options()); // lives to the end of the process
    return *instance;
}

UpnpControlPoint::UpnpControlPoint(const Options &options)
    : options_(options), socketQueue_(std::make_unique<DispatchQueue>(QStringLiteral("com.ostrel.Corvane.SSDP"), DispatchQueue::Execution::OwnThread))
{
    UpnpDeviceDatabase::Options databaseOptions;
    databaseOptions.descriptionTimeoutMs = options.descriptionTimeoutMs;
    database_ = std::make_unique<UpnpDeviceDatabase>(databaseOptions);
    // The sockets must be created on the thread that will serve their events, hence the queue. It
    // comes last because a datagram may arrive as soon as they are bound, and readPending() needs
    // database_.
    socketQueue_->sync([this] { openSockets(); });
}

UpnpControlPoint::~UpnpControlPoint()
{
    // Sockets must be deleted on the thread they live on. The order then matters: sockets, queue,
    // database, so that no handler can still be running when the database goes.
    socketQueue_->sync([this] {
        delete searchSocket_;
        delete listenSocket_;
        searchSocket_ = listenSocket_ = nullptr;
        socketsOpen_.store(false);
    });
    socketQueue_.reset();
    database_.reset();
}

void UpnpControlPoint::openSockets()
{
    searchSocket_ = new QUdpSocket;
    listenSocket_ = new QUdpSocket;
    // The socket is also the context object, so the handler runs on its thread and the connection
    // ends with it.
    QObject::connect(searchSocket_, &QUdpSocket::readyRead, searchSocket_, [this] { readPending(searchSocket_); });
    QObject::connect(listenSocket_, &QUdpSocket::readyRead, listenSocket_, [this] { readPending(listenSocket_); });

    const bool multicast = options_.searchAddress.isMulticast();
    // With a unicast search address, as from Options::loopback(), the search socket is bound to
    // loopback only.
    const QHostAddress searchBind = multicast ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port; devices send their search answers back to it.
    bool searchOpen = searchSocket_->bind(searchBind, 0);
    if (searchOpen && multicast) {
        // Lets a search cross up to four router hops; the loopback option lets listeners on this
        // same machine hear it too.
        searchSocket_->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
        searchSocket_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }
    // Sharing is asked for because another UPnP program on the machine may already hold the SSDP
    // port.
    bool listenOpen = listenSocket_->bind(options_.listenAddress, options_.listenPort,
                                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    // A bound socket outside the group would miss multicast announcements, so a failed join counts
    // as not open.
    if (listenOpen && options_.joinMulticastGroup && !listenSocket_->joinMulticastGroup(options_.searchAddress))
        listenOpen = false;
    if (!searchOpen)
        SystemLog::logf("UPnP: could not open the SSDP search socket: %s", qPrintable(searchSocket_->errorString()));
    if (!listenOpen)
        SystemLog::logf("UPnP: could not open the SSDP listening socket: %s", qPrintable(listenSocket_->errorString()));
    // Reports both sockets together, yet search() looks only at the search socket: searches still
    // go out when just the listening one failed.
    socketsOpen_.store(searchOpen && listenOpen);
}

void UpnpControlPoint::readPending(QUdpSocket *socket)
{
    // Drains the socket, since one readyRead may stand for several datagrams and is not repeated
    // for those left unread.
    while (socket->hasPendingDatagrams()) {
        // The extra byte makes an oversized datagram show as longer than the limit instead of
        // being cut to exactly the limit.
        const QNetworkDatagram datagram = socket->receiveDatagram(SsdpMessage::MaxDatagramBytes + 1);
        if (!datagram.isValid())
            break;
        const SsdpMessage message = SsdpMessage::parse(datagram.data());
        if (message.isValid())
            database_->handleMessage(message, datagram.senderAddress());
    }
}

void UpnpControlPoint::search(const QString &searchTarget)
{
    const QString host = QStringLiteral("%1:%2").arg(options_.searchAddress.toString()).arg(options_.searchPort);
    const QByteArray request = SsdpMessage::searchRequest(host, options_.searchMx, searchTarget, userAgent());
    socketQueue_->async([this, request] {
        // Skips the send when the socket failed to bind or has been deleted.
        if (!searchSocket_ || searchSocket_->state() != QAbstractSocket::BoundState)
            return;
        if (searchSocket_->writeDatagram(request, options_.searchAddress, options_.searchPort) < 0)
            SystemLog::logf("UPnP: SSDP search failed: %s", qPrintable(searchSocket_->errorString()));
    });
    // One second more than the longest delay MX allows: 4000 ms for the default MX of 3, 2000 ms
    // for loopback's 1. It is called at once on the caller's thread, whether or not the queued
    // send succeeds.
    database_->searchStarted((options_.searchMx + 1) * 1000);
}

UpnpControlPoint::Options UpnpControlPoint::Options::loopback(quint16 searchPort)
{
    // Fields not set below keep their defaults, such as the description time-out.
    Options options;
    options.searchAddress = QHostAddress::LocalHost;
    options.searchPort = searchPort;
    options.listenAddress = QHostAddress::LocalHost;
    options.listenPort = 0;
    options.joinMulticastGroup = false;
    options.searchMx = 1;
    return options;
}
