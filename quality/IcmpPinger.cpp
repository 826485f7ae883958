#include "IcmpPinger.h"

#include "EchoEventLoop.h"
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

namespace {
// The one thread every echo stream of the process runs on: it waits on every
// stream's socket and next moment at once. It lives as long as the process.
EchoEventLoop &echoLoop() { return EchoEventLoop::shared(); }

// Raw sockets see every echo reply of the host: the streams of this process
// take identifiers in turn from a random start, so no two of them share one.
quint16 nextRawIdentifier()
{
    static std::atomic<quint32> next{QRandomGenerator::global()->generate()};
    return quint16(next.fetch_add(1, std::memory_order_relaxed) & 0xffff);
}
} // namespace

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
    bool running = false;
    // One flag per stream, so a stream stopped from its own callback cannot
    // be revived by a start that follows at once.
    std::shared_ptr<std::atomic<bool>> stopFlag;

    struct Stream;
    // The running stream; touched on the echo thread only.
    std::shared_ptr<Stream> stream;

    void begin(const std::shared_ptr<Core> &self, std::shared_ptr<std::atomic<bool>> flag,
               std::shared_ptr<IcmpSocket> socket);
    void end(const std::shared_ptr<std::atomic<bool>> &flag);
    template<typename F> void notify(const std::atomic<bool> &stopped, F &&call);
};

// One running stream: its requests under way and its pace. Lives on the echo
// thread, which calls it through a weak reference when its socket has
// replies waiting and when its next request or time-out check is due.
struct IcmpPinger::Core::Stream : EchoEventLoop::Client, std::enable_shared_from_this<Stream> {
    using Status = IcmpPingSummary::Status;
    struct Outstanding {
        quint64 sentAt;
        quint64 deadline;
    };

    Core *core = nullptr; // kept alive by the Core's own reference while the stream runs
    std::shared_ptr<Core> coreHolder;
    std::shared_ptr<std::atomic<bool>> stopFlag;
    std::shared_ptr<IcmpSocket> socket;
    quint64 timeoutNs = 0, periodNs = 0;
    sockaddr_in destination{};
    quint16 identifier = 0;
    int payloadSize = 0;
    QString host;
    bool headerIncluded = false;

    using OutstandingMap = std::map<quint16, Outstanding>;
    OutstandingMap outstanding;
    // The node of the last answered request, for the next one: a stream whose
    // requests are answered allocates nothing per echo.
    OutstandingMap::node_type spareNode;
    quint16 nextSequence = 0;
    quint64 nextSend = 0;
    QByteArray request; // written over for every echo
    // When the waiting requests are next looked at for time-outs (0: none waiting).
    quint64 deadlineCheck = 0;
    // The stream's place on the echo thread; 0 once released.
    EchoEventLoop::Handle handle = 0;

    bool stopped() const { return stopFlag->load(std::memory_order_acquire); }
    IcmpPingSummary summaryFor(quint16 sequence, Status status, double rtt = 0) const
    {
        IcmpPingSummary s;
        s.sequenceNumber = sequence;
        s.identifier = identifier;
        s.host = host;
        s.status = status;
        s.rtt = rtt;
        return s;
    }

    bool live() const { return handle != 0 && !stopped(); }
    // False when the socket cannot be watched.
    bool start();
    void readable() override;
    // One received datagram: a reply of this stream or not.
    void take(const char *data, qint64 length, quint64 receivedAt);
    void wake() override;
    // What is due at `now`: the next request, the time-out check.
    void due(quint64 now);
    void sendOne();
    void expireDue();
    void armDeadline();
    void scheduleWake();
    // Leaves the echo thread's watch: no further call comes.
    void release();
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

void IcmpPinger::Core::begin(const std::shared_ptr<Core> &self, std::shared_ptr<std::atomic<bool>> flag,
                             std::shared_ptr<IcmpSocket> socketHolder)
{
    if (flag->load(std::memory_order_acquire))
        return; // stopped before it began
    auto s = std::make_shared<Stream>();
    s->core = this;
    s->coreHolder = self;
    s->stopFlag = std::move(flag);
    s->socket = std::move(socketHolder);
    {
        std::lock_guard<std::mutex> locker(mutex);
        s->timeoutNs = quint64(timeout * 1e9);
        s->periodNs = quint64(period * 1e9);
        s->destination = destination;
        s->identifier = identifier;
        s->payloadSize = payloadSize;
        s->host = host;
    }
    s->headerIncluded = s->socket->ipHeaderIncluded();
    if (stream)
        stream->release();
    stream = s;
    if (s->start())
        return;
    const QualityError error = QualityError::posix(errno);
    stream.reset();
    notify(*s->stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) { d->pingDidFailWithError(p, error); });
    std::lock_guard<std::mutex> locker(mutex);
    if (stopFlag == s->stopFlag)
        running = false;
}

void IcmpPinger::Core::end(const std::shared_ptr<std::atomic<bool>> &flag)
{
    if (!stream || stream->stopFlag != flag)
        return;
    const std::shared_ptr<Stream> ending = std::move(stream);
    ending->release();
}

bool IcmpPinger::Core::Stream::start()
{
    handle = echoLoop().attach(weak_from_this(), socket->descriptor());
    if (!handle)
        return false;
    nextSend = MonotonicClock::nowNanoseconds();
    due(nextSend);
    return true;
}

void IcmpPinger::Core::Stream::release()
{
    if (handle)
        echoLoop().detach(handle);
    handle = 0;
}

void IcmpPinger::Core::Stream::wake() { due(echoLoop().wokeAt()); }

void IcmpPinger::Core::Stream::due(quint64 now)
{
    // The loop (or begin()) holds the stream while this runs.
    if (!live())
        return;
    if (now >= nextSend) {
        sendOne();
        if (!live())
            return;
    }
    if (deadlineCheck && now >= deadlineCheck) {
        deadlineCheck = 0;
        expireDue();
        if (!live())
            return;
    }
    armDeadline();
    scheduleWake();
}

void IcmpPinger::Core::Stream::scheduleWake()
{
    echoLoop().setWake(handle, deadlineCheck ? std::min(nextSend, deadlineCheck) : nextSend);
}

void IcmpPinger::Core::Stream::sendOne()
{
    const quint16 sequence = nextSequence++;
    IcmpPacket::fillEchoRequest(request, identifier, sequence, payloadSize);
    const qint64 sent = socket->sendTo(request, destination);
    const int sendErrno = errno;
    const quint64 sentAt = MonotonicClock::nowNanoseconds();
    nextSend += periodNs;
    if (nextSend <= sentAt)
        nextSend = sentAt + periodNs; // fell behind: keep the pace from now on
    if (sent == request.size()) {
        const Outstanding waiting{sentAt, sentAt + timeoutNs};
        if (spareNode) {
            spareNode.key() = sequence;
            spareNode.mapped() = waiting;
            auto placed = outstanding.insert(std::move(spareNode));
            if (!placed.inserted)
                placed.position->second = waiting; // the sequence came round again
        } else {
            outstanding[sequence] = waiting;
        }
        core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
            d->pingDidSendPing(p, summaryFor(sequence, Status::Pending));
        });
    } else {
        const QualityError error = QualityError::posix(sent < 0 ? sendErrno : ENOBUFS);
        core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
            d->pingDidFailToSendPing(p, summaryFor(sequence, Status::Failed), error);
        });
    }
}

void IcmpPinger::Core::Stream::armDeadline()
{
    // Every request waits as long, so a new one is never due before those
    // already waiting, and a reply only takes one away: an armed check
    // stays (when it comes, expireDue() runs and the next is armed), rather
    // than being moved at every echo. One that finds nothing due is cheap.
    if (outstanding.empty() || deadlineCheck)
        return;
    quint64 earliest = outstanding.begin()->second.deadline;
    for (const auto &entry : outstanding)
        earliest = std::min(earliest, entry.second.deadline);
    deadlineCheck = earliest;
}

void IcmpPinger::Core::Stream::expireDue()
{
    const quint64 now = MonotonicClock::nowNanoseconds();
    // Requests whose time ran out, oldest first.
    for (auto it = outstanding.begin(); it != outstanding.end() && !stopped();) {
        if (it->second.deadline <= now) {
            const quint16 sequence = it->first;
            it = outstanding.erase(it);
            core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
                d->pingDidTimeout(p, summaryFor(sequence, Status::Timeout));
            });
        } else {
            ++it;
        }
    }
}

void IcmpPinger::Core::Stream::readable()
{
    // The loop holds the stream while this runs.
    if (!live())
        return;
    // One buffer serves every stream: they all run on this thread. It has
    // room for the largest datagram in every slot; only what arrives is
    // touched.
    constexpr int Slots = 8;
    constexpr size_t SlotSize = 65536;
    static thread_local std::unique_ptr<char[]> buffer(new char[Slots * SlotSize]);
    qint64 lengths[Slots];
    // Every datagram waiting, up to the slots, in one call; the socket's
    // watch calls again while more wait.
    // They had come when the loop woke.
    const quint64 receivedAt = echoLoop().wokeAt();
    const int count = socket->receiveBatch(buffer.get(), SlotSize, Slots, lengths);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        const QualityError error = QualityError::posix(errno);
        core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) { d->pingDidFailWithError(p, error); });
        // Ended by the failure (unless a stop or a new start came meanwhile).
        {
            std::lock_guard<std::mutex> locker(core->mutex);
            if (core->stopFlag == stopFlag)
                core->running = false;
        }
        core->end(stopFlag);
        return;
    }
    for (int i = 0; i < count && live(); ++i)
        take(buffer.get() + i * SlotSize, lengths[i], receivedAt);
    if (live()) {
        armDeadline();
        scheduleWake();
    }
}

void IcmpPinger::Core::Stream::take(const char *data, qint64 length, quint64 receivedAt)
{
    const QByteArray packet = QByteArray::fromRawData(data, qsizetype(length)); // read in place
    const qsizetype offset = IcmpPacket::icmpHeaderOffset(packet, headerIncluded);
    if (offset == IcmpPacket::NotFound)
        return;
    if (IcmpPacket::type(packet, offset) != IcmpPacket::TypeEchoReply
        || IcmpPacket::identifier(packet, offset) != identifier)
        return; // not ours (a raw socket sees every host's ICMP)
    const quint16 sequence = IcmpPacket::sequence(packet, offset);
    auto it = outstanding.find(sequence);
    if (it == outstanding.end() || IcmpPacket::code(packet, offset) != 0
        || !IcmpPacket::checksumHolds(packet, offset)) {
        // A late or duplicate reply, or a damaged one.
        core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
            d->pingDidReceiveUnexpectedReply(p, summaryFor(sequence, Status::Unexpected));
        });
        return;
    }
    const double rtt = receivedAt > it->second.sentAt ? double(receivedAt - it->second.sentAt) / 1e9 : 0.0;
    spareNode = outstanding.extract(it);
    core->notify(*stopFlag, [&](IcmpPingerDelegate *d, IcmpPinger *p) {
        d->pingDidReceiveReply(p, summaryFor(sequence, Status::Success, rtt));
    });
}

IcmpPinger::IcmpPinger() : core_(std::make_shared<Core>())
{
    core_->owner = this;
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
                                : nextRawIdentifier();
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
    std::shared_ptr<std::atomic<bool>> flag;
    std::shared_ptr<IcmpSocket> socket;
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        if (core_->running)
            return;
        if (!core_->ready || !core_->socket) {
            core_->startWanted = true;
            return;
        }
        core_->startWanted = false;
        core_->running = true;
        core_->stopFlag = std::make_shared<std::atomic<bool>>(false);
        flag = core_->stopFlag;
        socket = core_->socket;
    }
    echoLoop().post([core = core_, flag, socket] { core->begin(core, flag, socket); });
}

void IcmpPinger::stop()
{
    std::shared_ptr<std::atomic<bool>> flag;
    {
        std::lock_guard<std::mutex> locker(core_->mutex);
        core_->startWanted = false;
        flag = core_->stopFlag;
        if (flag)
            flag->store(true, std::memory_order_release);
    }
    // Once the echo thread has let go of the stream no callback of it starts;
    // from inside a callback this runs at once.
    if (flag)
        echoLoop().sync([core = core_.get(), &flag] { core->end(flag); });
    std::lock_guard<std::mutex> locker(core_->mutex);
    if (core_->stopFlag == flag)
        core_->running = false;
}

bool IcmpPinger::isStopped() const
{
    std::lock_guard<std::mutex> locker(core_->mutex);
    return !core_->running;
}
