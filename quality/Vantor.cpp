/*
 * Pings one IPv4 host and reports each step to a delegate. start() resolves the name if needed and
 * openSocket() then opens the socket and watches it; once the delegate hears of the start,
 * sendPingWithData() can be used, and readCallback() sorts what comes back. Errors in starting or
 * receiving go through failWithError(), which stops the pinger first, whereas a failed send is
 * only reported and leaves the socket open.
 */
#include "Vantor.h"

#include "DispatchQueue.h"
#include "IcmpPacket.h"
#include "MonotonicClock.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>

std::shared_ptr<Vantor> Vantor::vantorWithHostName(const QString &hostName)
{
    // Shared ownership is required: start() reaches the object through weak_from_this(), and a
    // lookup result is dropped if that pointer is empty.
    return std::make_shared<Vantor>(hostName, QByteArray());
}

std::shared_ptr<Vantor> Vantor::vantorWithHostAddress(const QByteArray &hostAddress)
{
    return std::make_shared<Vantor>(QString(), hostAddress);
}

Vantor::Vantor(const QString &hostName, const QByteArray &hostAddress)
    : hostName_(hostName), hostAddress_(hostAddress)
{
    // Exactly one of the two is given. An empty hostName_ later tells stop() that the address came
    // from the caller and must be kept.
    Q_ASSERT(hostName.isEmpty() != hostAddress.isEmpty());
    identifier_ = quint16(QRandomGenerator::global()->generate() & 0xffff);
}

Vantor::~Vantor() { stop(); }

void Vantor::start()
{
    // With a known address everything happens inside this call, so the delegate may be called
    // before start() returns.
    if (!hostAddress_.isEmpty()) {
        openSocket();
        return;
    }
    // Resolution always runs on the main thread's event loop.
    resolveContext_ = new QObject;
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        resolveContext_->moveToThread(QCoreApplication::instance()->thread());
    // The lookup doesn't keep the pinger alive; if it is gone by then, the result is ignored.
    std::weak_ptr<Vantor> weakSelf = weak_from_this();
    QObject *context = resolveContext_;
    QHostInfo::lookupHost(hostName_, context, [weakSelf, context](const QHostInfo &info) {
        auto self = weakSelf.lock();
        // A different context means that stop() ended this lookup, perhaps followed by a new
        // start(). The pointer is only compared, never dereferenced.
        if (!self || self->resolveContext_ != context)
            return;
        QList<QByteArray> addresses;
        for (const QHostAddress &address : info.addresses()) {
            sockaddr_in sin{};
            bool ok = false;
            const quint32 v4 = address.toIPv4Address(&ok);
            // The protocol is checked as well because toIPv4Address() also succeeds for
            // IPv4-mapped IPv6 addresses.
            if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            sin.sin_family = AF_INET;
            sin.sin_addr.s_addr = htonl(v4);
            addresses.append(QByteArray(reinterpret_cast<const char *>(&sin), sizeof sin));
        }
        self->resolutionDone(addresses, int(info.error()), info.errorString());
    });
}

void Vantor::resolutionDone(const QList<QByteArray> &addresses, int lookupError, const QString &lookupErrorText)
{
    if (resolveContext_) {
        resolveContext_->deleteLater();
        resolveContext_ = nullptr;
    }
    // HostNotFound passes through, so an unknown name and a name without IPv4 addresses both end
    // in the same "could not be found" error below.
    if (lookupError != QHostInfo::NoError && lookupError != QHostInfo::HostNotFound) {
        QVariantMap info{{QualityError::AddressInfoFailureKey, lookupError}};
        failWithError(QualityError(QualityError::NetworkDomain, QualityError::HostUnknownError, lookupErrorText, info));
        return;
    }
    // The first IPv4 address wins; the others aren't tried if it fails.
    for (const QByteArray &candidate : addresses) {
        if (candidate.size() >= qsizetype(sizeof(sockaddr_in))
            && reinterpret_cast<const sockaddr_in *>(candidate.constData())->sin_family == AF_INET) {
            hostAddress_ = candidate;
            break;
        }
    }
    if (hostAddress_.isEmpty()) {
        failWithError(QualityError(QualityError::NetworkDomain, QualityError::HostNotFound,
                                   QStringLiteral("The host \u201c%1\u201d could not be found.").arg(hostName_)));
        return;
    }
    openSocket();
}

void Vantor::openSocket()
{
    const auto *sin = reinterpret_cast<const sockaddr_in *>(hostAddress_.constData());
    // The size is tested first, so the family is never read from a buffer that is too short.
    if (hostAddress_.size() < qsizetype(sizeof(sockaddr_in)) || sin->sin_family != AF_INET) {
        failWithError(QualityError::posix(EPROTONOSUPPORT));
        return;
    }
    auto socket = std::make_unique<IcmpSocket>();
    if (!socket->open(socketMode_)) {
        // Permission refusals keep the socket's own explanation; other codes get the system's
        // text.
        const int code = socket->errorCode();
        failWithError(code == EACCES || code == EPERM ? QualityError::posix(code, socket->errorText())
                                                      : QualityError::posix(code));
        return;
    }
    // The kernel stamps its own identifier on requests of a datagram socket.
    if (socket->kind() == IcmpSocket::Kind::Datagram)
        identifier_ = socket->kernelIdentifier();
    socket_ = std::move(socket);
    notifier_ = std::make_unique<QSocketNotifier>(socket_->descriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readCallback(); });
    // Comes last, when the socket and its notifier are in place, so the delegate can send the
    // first ping from inside this callback.
    if (auto d = delegate())
        d->vantorDidStartWithAddress(this, hostAddress_);
}

void Vantor::sendPingWithData(const QByteArray &data)
{
    const quint16 sequence = nextSequenceNumber_;
    const QByteArray payload = data.isEmpty() ? IcmpPacket::defaultPayload(sequence) : data;
    const QByteArray packet = IcmpPacket::echoRequest(identifier_, sequence, payload);

    int error = 0;
    qint64 sent = -1;
    // Sending before the start or after stop() isn't fatal: the delegate gets EBADF as a send
    // failure.
    if (!socket_) {
        error = EBADF;
    } else {
        sent = socket_->sendTo(packet, *reinterpret_cast<const sockaddr_in *>(hostAddress_.constData()));
        if (sent < 0)
            error = errno;
    }
    if (sent > 0 && sent == packet.size()) {
        // Taken after the send has returned and only if the whole packet went out, so the measured
        // time excludes the send call.
        pingStartTimeNano_ = MonotonicClock::nowNanoseconds();
        if (auto d = delegate())
            d->vantorDidSendPacket(this, packet);
    } else {
        // A send that returned zero or too few bytes sets no errno, so it is reported as ENOBUFS.
        if (error == 0)
            error = ENOBUFS;
        if (auto d = delegate())
            d->vantorDidFailToSendPacket(this, packet, QualityError::posix(error));
    }
    // Failed sends use up a number too. The counter moves after the delegate call, so inside that
    // call it still equals the sequence just used.
    nextSequenceNumber_ = quint16(nextSequenceNumber_ + 1);
}

void Vantor::readCallback()
{
    // Read before anything else, so allocating, receiving and checking the packet don't add to the
    // latency.
    pongReceivedTimeNano_ = MonotonicClock::nowNanoseconds();
    // 65535 bytes is the largest possible IPv4 datagram, so a reply is never truncated.
    std::unique_ptr<char[]> buffer(new char[65535]);
    const qint64 received = socket_ ? socket_->receive(buffer.get(), 65535) : -1;
    if (received < 0) {
        const int error = socket_ ? errno : EBADF;
        // The descriptor is non-blocking: a wake-up without a datagram is no failure.
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        failWithError(QualityError::posix(error));
        return;
    }
    if (received == 0) {
        failWithError(QualityError::posix(EPIPE));
        return;
    }
    const QByteArray packet(buffer.get(), qsizetype(received));
    auto d = delegate();
    if (isValidPingResponsePacket(packet)) {
        if (d)
            d->vantorDidReceivePingResponsePacket(this, packet, pongReceivedTimeNano_ - pingStartTimeNano_);
    } else if (d) {
        // Not an error, and the pinger keeps running: a raw ICMP socket also receives traffic
        // meant for other programs.
        d->vantorDidReceiveUnexpectedPacket(this, packet);
    }
}

bool Vantor::isValidPingResponsePacket(const QByteArray &packet) const
{
    // Whether the packet starts with an IP header depends on the socket kind, so the ICMP offset
    // has to be found before any field is read. Without a socket a header is assumed.
    const bool headerIncluded = socket_ ? socket_->ipHeaderIncluded() : true;
    const qsizetype offset = IcmpPacket::icmpHeaderOffset(packet, headerIncluded);
    if (offset == IcmpPacket::NotFound)
        return false;
    if (!IcmpPacket::checksumHolds(packet, offset))
        return false;
    if (IcmpPacket::type(packet, offset) != IcmpPacket::TypeEchoReply || IcmpPacket::code(packet, offset) != 0)
        return false;
    // Must equal the identifier in use, which openSocket() replaces with the kernel's for a
    // datagram socket.
    if (IcmpPacket::identifier(packet, offset) != identifier_)
        return false;
    // Only sequences already used can be answered: with the counter at 5, a reply numbered 4
    // passes and one numbered 5 doesn't.
    return IcmpPacket::sequence(packet, offset) < nextSequenceNumber_;
}

void Vantor::failWithError(const QualityError &error)
{
    // Keep this pinger alive until the current event-loop turn has ended, so
    // the delegate may release it from inside the callback.
    if (auto self = weak_from_this().lock()) {
        // The empty callback exists only for its captured pointer, which is released when the
        // timer fires. Without an event dispatcher the timer could never fire, so none is started.
        if (QThread::currentThread()->eventDispatcher())
            QTimer::singleShot(0, [self] {});
    }
    // Stopping before the report means the delegate sees a pinger without a socket, and a restart
    // from inside the callback isn't undone afterwards.
    stop();
    if (auto d = delegate())
        d->vantorDidFailWithError(this, error);
}

// Also run by the destructor and by failWithError(). Each part is cleared as it is released, so
// repeated calls find nothing more to do. The notifier is disabled before the socket is closed, so
// it never watches a closed descriptor.
void Vantor::stop()
{
    if (resolveContext_) {
        resolveContext_->deleteLater();
        resolveContext_ = nullptr;
    }
    if (notifier_) {
        // Possibly inside the notifier's own signal: disarm it now, delete it later.
        notifier_->setEnabled(false);
        QObject::disconnect(notifier_.get(), nullptr, nullptr, nullptr);
        notifier_.release()->deleteLater();
    }
    socket_.reset();
    // A resolved address is forgotten so that the next start() looks the name up again; an address
    // supplied by the caller stays.
    if (!hostName_.isEmpty())
        hostAddress_.clear();
}

qsizetype Vantor::icmpHeaderOffsetInPacket(const QByteArray &packet)
{
    return IcmpPacket::icmpHeaderOffsetInPacket(packet);
}

QByteArray Vantor::icmpInPacket(const QByteArray &packet)
{
    // Returns an empty array if no ICMP header is found; otherwise a copy from that header to the
    // end of the packet.
    const qsizetype offset = IcmpPacket::icmpHeaderOffsetInPacket(packet);
    return offset == IcmpPacket::NotFound ? QByteArray() : packet.mid(offset);
}
