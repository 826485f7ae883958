/*
 * Finds which router answers at one given TTL by sending UDP datagrams and reading the ICMP errors
 * they provoke from the socket's error queue. tracerouteToHost() stores the handlers and runs
 * doTraceRoute() on the calling thread; its exits go through finish(), which clears the running
 * flag, releases the process-wide lock if held and then calls the completion. A caller of
 * sharedTracerouteWithMaxTTL() must start its run on the same thread, since the mutex locked there
 * is unlocked in finish().
 */
#include "TRXTraceroute.h"

#include "IcmpPacket.h"
#include "SystemLog.h"

#include <QDateTime>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Held from sharedTracerouteWithMaxTTL() until finish(), so it covers the configuration as well as
// the run.
std::mutex processWideLock;

double wallClockSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool resolveIPv4(const QString &host, in_addr *address)
{
    const QByteArray bytes = host.toUtf8();
    // Dotted addresses are parsed directly, so they need no name lookup.
    if (::inet_pton(AF_INET, bytes.constData(), address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is enough: without it getaddrinfo would list the same address once per type.
    // Only the first result is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (::getaddrinfo(bytes.constData(), nullptr, &hints, &result) != 0 || !result)
        return false;
    *address = reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return true;
}

QString dotted(const in_addr &address)
{
    // s_addr is in network byte order, so reading it byte by byte gives the dotted order on any
    // machine.
    const auto *b = reinterpret_cast<const unsigned char *>(&address.s_addr);
    return QString::asprintf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// Closes the descriptor on every return path. In doTraceRoute() the socket therefore stays open
// until finish() and its completion have returned.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};
} // namespace

TRXTraceroute &TRXTraceroute::sharedTracerouteWithMaxTTL(int maxTTL, double timeout, int maxAttempts, int port)
{
    // Constructed on the first call only, so the settings are assigned again below under the lock.
    // The constructor takes whole seconds: a timeout of 0.5 becomes 0 here and is restored to 0.5
    // by the readTimeout_ assignment.
    static TRXTraceroute instance(maxTTL, int(timeout), maxAttempts, port);
    processWideLock.lock();
    instance.sharedLock_ = &processWideLock;
    instance.sharedLockHeld_ = true;
    instance.maxTTL_ = maxTTL;
    instance.readTimeout_ = timeout;
    instance.maxAttempts_ = maxAttempts;
    instance.udpPort_ = port;
    return instance;
}

TRXTraceroute &TRXTraceroute::sharedTraceroute()
{
    // sharedLock_ stays null for this instance, so finish() has nothing to unlock.
    static TRXTraceroute instance;
    return instance;
}

TRXTraceroute::TRXTraceroute(int maxTTL, int timeout, int maxAttempts, int port)
    : udpPort_(port), maxTTL_(maxTTL), maxAttempts_(maxAttempts), readTimeout_(timeout)
{
}

void TRXTraceroute::tracerouteToHost(const QString &host, ProcessHandler process, CompletionHandler handler)
{
    processHandler_ = std::move(process);
    handler_ = std::move(handler);
    doTraceRoute(host);
}

// Only clears the flag. doTraceRoute() looks at it between attempts, so a wait in progress still
// lasts until its answer or time-out.
void TRXTraceroute::stopTrace()
{
    std::lock_guard<std::mutex> guard(runningSyn_);
    running_ = false;
}

bool TRXTraceroute::isRunning()
{
    std::lock_guard<std::mutex> guard(runningSyn_);
    return running_;
}

QByteArray TRXTraceroute::packEchoPacket() { return packEchoPacketAt(wallClockSeconds()); }

QByteArray TRXTraceroute::packEchoPacketAt(double seconds)
{
    // The time is sent as text: 1.5 becomes "1.500000", eight bytes after the header.
    const QByteArray text = QString::asprintf("%0.06f", seconds).toLatin1();
    QByteArray packet(IcmpPacket::HeaderLength + text.size(), '\0');
    packet[0] = char(IcmpPacket::TypeEchoRequest);
    packet[1] = 0;
    qToBigEndian<quint16>(quint16(identifier_ & 0xffff), packet.data() + 4);
    qToBigEndian<quint16>(quint16(nextSequenceNumber_ & 0xffff), packet.data() + 6);
    std::memcpy(packet.data() + IcmpPacket::HeaderLength, text.constData(), size_t(text.size()));
    // Computed while the checksum field is still zero, as ICMP requires; the result is copied in
    // exactly as checksum() returns it.
    const quint16 sum = IcmpPacket::checksum(packet.constData(), size_t(packet.size()));
    std::memcpy(packet.data() + 2, &sum, 2);
    // Advanced after packing, so the first probe of a run carries 0 and the counter is then 1.
    // doTraceRoute() relies on this to recognise quoted sequences.
    ++nextSequenceNumber_;
    return packet;
}

// Also accepts a host name, which may cost a lookup. Returns false both when the address can't be
// resolved and when no socket can be opened.
bool TRXTraceroute::isRouteAvailable(const QString &address)
{
    in_addr resolved{};
    if (!resolveIPv4(address, &resolved))
        return false;
    Descriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (fd.fd < 0)
        return false;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(DefaultPort);
    destination.sin_addr = resolved;
    // Connecting a UDP socket only looks the route up.
    return ::connect(fd.fd, reinterpret_cast<sockaddr *>(&destination), sizeof destination) == 0;
}

void TRXTraceroute::finish(bool success, const QList<TRXHop> *hops)
{
    {
        std::lock_guard<std::mutex> guard(runningSyn_);
        running_ = false;
    }
    // The list and the handler are copied before the lock is released, because the next run on the
    // shared instance may replace both at once.
    const QList<TRXHop> copy = hops ? *hops : QList<TRXHop>();
    CompletionHandler handler = handler_;
    // Unlocking comes before the completion, so the completion can itself ask for the shared
    // instance without deadlocking. The flag ensures one unlock for each lock.
    if (sharedLockHeld_ && sharedLock_) {
        sharedLockHeld_ = false;
        sharedLock_->unlock();
    }
    // A null list means that the run failed before the TTL was set; a failure to set the TTL
    // passes an empty list instead.
    if (handler)
        handler(success, hops ? &copy : nullptr);
}

void TRXTraceroute::doTraceRoute(const QString &host)
{
    in_addr address{};
    if (!resolveIPv4(host, &address)) {
        finish(false, nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(runningSyn_);
        running_ = true;
    }
    hops_.clear();

    Descriptor udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    const int on = 1;
    // Without IP_RECVERR the kernel doesn't queue ICMP errors with their sender, and no hop could
    // be named.
    if (udp.fd < 0 || ::setsockopt(udp.fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0) {
        finish(false, nullptr);
        return;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(quint16(udpPort_));
    destination.sin_addr = address;

    // maxTTL_ is the one TTL probed, not an upper limit: with 3, every datagram of the run is
    // meant to expire at the third router.
    const int ttl = maxTTL_;
    // Numbering restarts for each run, so a quoted sequence can be compared with the number of
    // probes packed so far.
    identifier_ = 0;
    nextSequenceNumber_ = 0;
    bool answered = false;
    if (::setsockopt(udp.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
        finish(false, &hops_);
        return;
    }

    for (int attempt = 0; attempt < maxAttempts_; ++attempt) {
        const double start = wallClockSeconds();
        const QByteArray probe = packEchoPacket();
        SystemLog::logf("sending UDP packet ttl=%d try=%d", ttl, attempt);
        const ssize_t sent = ::sendto(udp.fd, probe.constData(), size_t(probe.size()), 0,
                                      reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
        if (sent != probe.size()) {
            // A failed send uses up its attempt without waiting. If no attempt gets an answer, the
            // run ends with the "*" hop.
            SystemLog::log(QStringLiteral("WARN in send to...\n"));
            continue;
        }

        bool endRun = false;
        // The deadline uses the steady clock, so setting the system time can't stretch or cut the
        // wait. A time-out of 0.25 becomes 250,000 microseconds.
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::microseconds(qint64(readTimeout_ * 1e6));
        bool gotAnswer = false;
        while (!gotAnswer) {
            // Recomputed on every pass, so interrupted polls and unrelated errors don't extend the
            // wait. Less than a whole millisecond rounds down to 0 and counts as expired.
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
                break;
            // POLLERR, which announces a queued error, is reported without being requested.
            pollfd pfd{udp.fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, int(remaining.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            // Ordinary replies are thrown away; left unread, they would make each following poll
            // return at once.
            if (pfd.revents & POLLIN) {
                char discard[2048];
                while (::recv(udp.fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
                }
            }
            if (!(pfd.revents & POLLERR))
                continue;
            // Reads queued errors until one matches or the queue is empty. Those that don't match
            // are dropped, and an empty queue leads back to poll for the remaining time.
            for (;;) {
                char data[1024];
                char control[512];
                sockaddr_in original{};
                iovec iov{data, sizeof data};
                msghdr msg{};
                // For an error-queue message the name is the destination of the datagram that
                // failed, not the sender of the ICMP error; that one comes from the control data.
                msg.msg_name = &original;
                msg.msg_namelen = sizeof original;
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                const ssize_t length = ::recvmsg(udp.fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
                if (length < 0)
                    break;
                const sock_extended_err *error = nullptr;
                for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
                        error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
                }
                // The queue also carries errors raised by the local system, which name no router.
                if (!error || error->ee_origin != SO_EE_ORIGIN_ICMP)
                    continue;
                const quint8 type = error->ee_type;
                if (type != IcmpPacket::TypeTimeExceeded && type != IcmpPacket::TypeDestinationUnreachable)
                    continue;
                // The error must be about our probe: its destination port and
                // address, and (where quoted) its identifier and sequence.
                if (ntohs(original.sin_port) != quint16(udpPort_) || original.sin_addr.s_addr != address.s_addr)
                    continue;
                quint16 quotedIdentifier = 0;
                quint16 quotedSequence = 0;
                // The quoted data starts with our own probe header. Some routers quote too little
                // to include it; then the port and address check has to suffice. After the first
                // probe the counter is 1, so a quoted sequence of 0 passes and 1 is refused.
                if (length >= IcmpPacket::HeaderLength) {
                    quotedIdentifier = qFromBigEndian<quint16>(data + 4);
                    quotedSequence = qFromBigEndian<quint16>(data + 6);
                    if (quint8(data[0]) != IcmpPacket::TypeEchoRequest || quotedIdentifier != quint16(identifier_ & 0xffff)
                        || quotedSequence >= quint16(nextSequenceNumber_ & 0xffff))
                        continue;
                }
                const auto *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
                if (offender->sin_family != AF_INET)
                    continue;
                const QString source = dotted(offender->sin_addr);
                const double elapsed = wallClockSeconds() - start;
                SystemLog::logf("#%u ICMP type=%u, code=%u, identifier=%u source=%s", unsigned(quotedSequence),
                                unsigned(type), unsigned(error->ee_code), unsigned(quotedIdentifier),
                                source.toUtf8().constData());
                // A time-exceeded answer names the probed hop, and the
                // destination's own port-unreachable says it is that hop.
                // Any other unreachable (a router before the hop with no
                // route, say) names no hop and ends the run, except for
                // the first hop: whatever answers a TTL-1 probe is hop 1.
                TRXHop hop(source, ttl, elapsed);
                if (type == IcmpPacket::TypeDestinationUnreachable && ttl > 1
                    && !(error->ee_code == IcmpPacket::CodePortUnreachable
                         && offender->sin_addr.s_addr == address.s_addr))
                    hop.setUnreachable(true);
                hops_.append(hop);
                // Called on this thread between attempts, with its own copy of the list so far.
                if (processHandler_)
                    processHandler_(hop, QList<TRXHop>(hops_));
                answered = true;
                gotAnswer = true;
                // An unreachable answer ends the run, but a time-exceeded one doesn't: with two
                // attempts, the list can hold two entries for the same TTL.
                if (type == IcmpPacket::TypeDestinationUnreachable)
                    endRun = true;
                break;
            }
        }
        if (endRun)
            break;
        {
            std::lock_guard<std::mutex> guard(runningSyn_);
            if (!running_) {
                // A stopped run isn't a silent hop, so this keeps the "*" entry from being added.
                answered = true;
                break;
            }
        }
    }

    if (!answered) {
        const TRXHop hop(QStringLiteral("*"), ttl, 0);
        hops_.append(hop);
        if (processHandler_)
            processHandler_(hop, QList<TRXHop>(hops_));
    }
    // Silence and stopping both count as success; callers have to look at the hops to tell what
    // happened.
    finish(true, &hops_);
}
