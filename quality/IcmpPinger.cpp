#include "IcmpPinger.h"

#include "IcmpPacket.h"
#include "MonotonicClock.h"

#include <QRandomGenerator>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

struct IcmpPinger::Core {
    mutable std::mutex mutex;
    std::weak_ptr<IcmpPingerDelegate> delegate;
    IcmpPinger *owner = nullptr;
    double timeout = 1.0;
    double period = 1.0;
    QString host;
    IcmpSocket::Mode socketMode = IcmpSocket::Mode::Automatic;
    int payloadSize = IcmpPacket::DefaultPayloadLength;

    // Set up state.
    bool ready = false;
    bool startWanted = false;
    sockaddr_in destination{};
    std::shared_ptr<IcmpSocket> socket;
    quint16 identifier = 0;

    // Stream state.
    std::thread thread;
    std::thread::id threadId;
    bool running = false;
    // One flag per stream, so a stream stopped from its own callback cannot
    // be revived by a start that follows at once.
    std::shared_ptr<std::atomic<bool>> stopFlag;
    int wakeFd = -1;

    ~Core()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void run(std::shared_ptr<std::atomic<bool>> stopFlag, std::shared_ptr<IcmpSocket> socket);
    template<typename F> void notify(const std::atomic<bool> &stopped, F &&call);
};

template<typename F> void IcmpPinger::Core::notify(const std::atomic<bool> &stopped, F &&call)
{
    if (stopped.load(std::memory_order_acquire))
        return;
    std::shared_ptr<IcmpPingerDelegate> d;
    IcmpPinger *pinger;
    {
        std::lock_guard<std::mutex> locker(mutex);
        d = delegate.lock();
        pinger = owner;
    }
    if (d && pinger)
        call(d.get(), pinger);
}

IcmpPinger::IcmpPinger() : core_(std::make_shared<Core>())
{
    core_->owner = this;
    core_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

IcmpPinger::~IcmpPinger()
{
    stop();
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->owner = nullptr;
}

void IcmpPinger::setDelegate(std::weak_ptr<IcmpPingerDelegate> delegate)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->delegate = std::move(delegate);
}

void IcmpPinger::setTimeout(double seconds)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->timeout = seconds > 0 ? seconds : 1.0;
}

double IcmpPinger::timeout() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return core_->timeout;
}

void IcmpPinger::setPingPeriod(double seconds)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->period = seconds > 0.001 ? seconds : 0.001;
}

double IcmpPinger::pingPeriod() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return core_->period;
}

void IcmpPinger::setHost(const QString &host)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->host = host;
    core_->ready = false;
}

QString IcmpPinger::host() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return core_->host;
}

void IcmpPinger::setSocketMode(IcmpSocket::Mode mode)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->socketMode = mode;
}

void IcmpPinger::setPayloadSize(int bytes)
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->payloadSize = qBound(0, bytes, 65507 - IcmpPacket::HeaderLength);
}

quint16 IcmpPinger::identifier() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return core_->identifier;
}

IcmpSocket::Kind IcmpPinger::socketKind() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return core_->socket ? core_->socket->kind() : IcmpSocket::Kind::None;
}

void IcmpPinger::setup(SetupCompletion completion)
{
    QString host;
    IcmpSocket::Mode mode;
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        host = core_->host;
        mode = core_->socketMode;
    }
    auto fail = [&](const QualityError &error) {
        if (completion)
            completion(false, error);
    };
    if (host.isEmpty()) {
        fail(QualityError(QualityError::NetworkDomain, QualityError::HostNotFound, QStringLiteral("No host to ping")));
        return;
    }

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    const QByteArray hostBytes = host.toUtf8();
    if (::inet_pton(AF_INET, hostBytes.constData(), &destination.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *result = nullptr;
        const int rc = ::getaddrinfo(hostBytes.constData(), nullptr, &hints, &result);
        if (rc != 0 || !result) {
            fail(QualityError(QualityError::NetworkDomain,
                              rc == EAI_NONAME ? QualityError::HostNotFound : QualityError::HostUnknownError,
                              QString::fromLocal8Bit(::gai_strerror(rc)), {{QualityError::AddressInfoFailureKey, rc}}));
            if (result)
                ::freeaddrinfo(result);
            return;
        }
        destination.sin_addr = reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr;
        ::freeaddrinfo(result);
    }

    auto socket = std::make_unique<IcmpSocket>();
    if (!socket->open(mode)) {
        const int code = socket->errorCode();
        fail(code == EACCES || code == EPERM ? QualityError::posix(code, socket->errorText())
                                             : QualityError::posix(code));
        return;
    }

    bool startNow = false;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        wasRunning = core_->running;
    }
    if (wasRunning)
        stop(); // a new destination starts a new stream
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        core_->destination = destination;
        core_->identifier = socket->kind() == IcmpSocket::Kind::Datagram
                                ? socket->kernelIdentifier()
                                : quint16(QRandomGenerator::global()->generate() & 0xffff);
        core_->socket = std::move(socket);
        core_->ready = true;
        startNow = core_->startWanted || wasRunning;
    }
    if (completion)
        completion(true, std::nullopt);
    if (startNow)
        startPinging();
}

void IcmpPinger::startPinging()
{
    std::unique_lock<std::mutex> locker(core_->mutex);
    if (core_->running)
        return;
    if (!core_->ready || !core_->socket) {
        core_->startWanted = true;
        return;
    }
    core_->startWanted = false;
    if (core_->thread.joinable()) {
        // A stream that ended by itself (receive failure) is collected first.
        std::thread previous = std::move(core_->thread);
        locker.unlock();
        if (previous.get_id() == std::this_thread::get_id())
            previous.detach();
        else
            previous.join();
        locker.lock();
        if (core_->running)
            return;
    }
    core_->running = true;
    core_->stopFlag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Core> core = core_;
    core_->thread = std::thread([core, flag = core_->stopFlag, socket = core_->socket] { core->run(flag, socket); });
    core_->threadId = core_->thread.get_id();
}

void IcmpPinger::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        core_->startWanted = false;
        if (core_->stopFlag)
            core_->stopFlag->store(true, std::memory_order_release);
        thread = std::move(core_->thread);
    }
    if (core_->wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] ssize_t n = ::write(core_->wakeFd, &one, sizeof one);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // from a callback: the loop ends when the callback returns
        else
            thread.join();
    }
    std::lock_guard<std::mutex> locker(core_->mutex);
    core_->running = false;
}

bool IcmpPinger::isStopped() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return !core_->running;
}

void IcmpPinger::Core::run(std::shared_ptr<std::atomic<bool>> stopFlag, std::shared_ptr<IcmpSocket> socketHolder)
{
    const std::atomic<bool> &stopped = *stopFlag;
    auto shouldStop = [&] { return stopped.load(std::memory_order_acquire); };
    using Status = IcmpPingSummary::Status;
    struct Outstanding {
        quint64 sentAt;
        quint64 deadline;
    };
    std::map<quint16, Outstanding> outstanding;
    quint16 nextSequence = 0;

    quint64 timeoutNs, periodNs;
    sockaddr_in dest;
    quint16 ident;
    int payloadSize;
    QString hostText;
    const IcmpSocket *sock = socketHolder.get();
    {
        std::lock_guard<std::mutex> locker(mutex);
        timeoutNs = quint64(timeout * 1e9);
        periodNs = quint64(period * 1e9);
        dest = destination;
        ident = identifier;
        payloadSize = this->payloadSize;
        hostText = host;
    }
    const bool headerIncluded = sock->ipHeaderIncluded();
    std::unique_ptr<char[]> buffer(new char[65535]);
    quint64 nextSend = MonotonicClock::nowNanoseconds();

    auto summaryFor = [&](quint16 sequence, Status status, double rtt = 0) {
        IcmpPingSummary s;
        s.sequenceNumber = sequence;
        s.identifier = ident;
        s.host = hostText;
        s.status = status;
        s.rtt = rtt;
        return s;
    };

    bool failed = false;
    while (!shouldStop() && !failed) {
        quint64 now = MonotonicClock::nowNanoseconds();
        if (now >= nextSend) {
            const quint16 sequence = nextSequence++;
            QByteArray payload = IcmpPacket::defaultPayload(sequence);
            if (payloadSize != IcmpPacket::DefaultPayloadLength) {
                payload = payload.leftJustified(payloadSize, ' ', true);
            }
            const QByteArray packet = IcmpPacket::echoRequest(ident, sequence, payload);
            const qint64 sent = sock->sendTo(packet, dest);
            const int sendErrno = errno;
            const quint64 sentAt = MonotonicClock::nowNanoseconds();
            if (sent == packet.size()) {
                outstanding[sequence] = Outstanding{sentAt, sentAt + timeoutNs};
                notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) { d->pingDidSendPing(p, summaryFor(sequence, Status::Pending)); });
            } else {
                const QualityError error = QualityError::posix(sent < 0 ? sendErrno : ENOBUFS);
                notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
                    d->pingDidFailToSendPing(p, summaryFor(sequence, Status::Failed), error);
                });
            }
            nextSend += periodNs;
            if (nextSend <= sentAt)
                nextSend = sentAt + periodNs; // fell behind: keep the pace from now on
            continue;
        }

        // Requests whose time ran out, oldest first.
        for (auto it = outstanding.begin(); it != outstanding.end();) {
            if (it->second.deadline <= now) {
                const quint16 sequence = it->first;
                it = outstanding.erase(it);
                notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) { d->pingDidTimeout(p, summaryFor(sequence, Status::Timeout)); });
            } else {
                ++it;
            }
        }
        if (shouldStop())
            break;

        quint64 wakeAt = nextSend;
        for (const auto &entry : outstanding)
            wakeAt = std::min(wakeAt, entry.second.deadline);
        now = MonotonicClock::nowNanoseconds();
        const quint64 waitNs = wakeAt > now ? wakeAt - now : 0;
        pollfd fds[2] = {{sock->descriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        timespec ts{time_t(waitNs / 1000000000ull), long(waitNs % 1000000000ull)};
        const int ready = ::ppoll(fds, 2, &ts, nullptr);
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            quint64 value;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
        }
        if (!(fds[0].revents & (POLLIN | POLLERR)))
            continue;

        // Drain every datagram that is waiting.
        for (;;) {
            const quint64 receivedAt = MonotonicClock::nowNanoseconds();
            const qint64 received = sock->receive(buffer.get(), 65535);
            if (received < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                const QualityError error = QualityError::posix(errno);
                failed = true;
                notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) { d->pingDidFailWithError(p, error); });
                break;
            }
            const QByteArray packet(buffer.get(), qsizetype(received));
            const qsizetype offset = IcmpPacket::icmpHeaderOffset(packet, headerIncluded);
            if (offset == IcmpPacket::NotFound)
                continue;
            if (IcmpPacket::type(packet, offset) != IcmpPacket::TypeEchoReply
                || IcmpPacket::identifier(packet, offset) != ident)
                continue; // not ours (a raw socket sees every host's ICMP)
            const quint16 sequence = IcmpPacket::sequence(packet, offset);
            auto it = outstanding.find(sequence);
            if (it == outstanding.end() || IcmpPacket::code(packet, offset) != 0
                || !IcmpPacket::checksumHolds(packet, offset)) {
                // A late or duplicate reply, or a damaged one.
                notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
                    d->pingDidReceiveUnexpectedReply(p, summaryFor(sequence, Status::Unexpected));
                });
                continue;
            }
            const double rtt = double(receivedAt - it->second.sentAt) / 1e9;
            outstanding.erase(it);
            notify(stopped, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
                d->pingDidReceiveReply(p, summaryFor(sequence, Status::Success, rtt));
            });
            if (shouldStop())
                break;
        }
    }
    std::lock_guard<std::mutex> locker(mutex);
    if (this->stopFlag == stopFlag)
        running = false; // ended by a failure
}
