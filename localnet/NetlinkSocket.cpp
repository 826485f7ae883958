/*
 * Talks to the kernel's routing socket either by request and answer or by listening to multicast
 * groups. request() and requestEach() number their messages from the shared sequence counter, send
 * them and read datagrams until the matching answers are in, skipping other numbers. drain() takes
 * whatever has queued up, whatever its number. All reading goes through one buffer allocated on
 * first use, so a message pointer given to a handler is valid only during that call, and a handler
 * must not read from the same socket.
 */
#include "NetlinkSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int ReceiveBufferSize = 64 * 1024;
}

NetlinkSocket::NetlinkSocket(unsigned groups)
{
    // Only a listening socket is non-blocking; a request socket waits in recv() until the kernel
    // answers.
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (groups ? SOCK_NONBLOCK : 0), NETLINK_ROUTE);
    if (fd < 0) {
        error = errno;
        return;
    }
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        // Saved before close(), which may overwrite errno. Setting fd to -1 afterwards makes
        // isValid() false and keeps the destructor from closing the descriptor again.
        error = errno;
        ::close(fd);
        fd = -1;
        return;
    }
    if (groups) {
        // Room for bursts of events between two drains. A refusal is ignored, since the socket
        // still works with its default size and merely overflows sooner.
        int size = 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

char *NetlinkSocket::receiveBuffer()
{
    if (!buffer)
        buffer.reset(new char[ReceiveBufferSize]); // operator new aligns for nlmsghdr
    return buffer.get();
}

NetlinkSocket::~NetlinkSocket()
{
    if (fd >= 0)
        ::close(fd);
}

void NetlinkSocket::appendAttribute(QByteArray &payload, quint16 type, const void *data, int length)
{
    while (payload.size() % NLMSG_ALIGNTO)
        payload.append('\0');
    rtattr attribute {};
    attribute.rta_type = type;
    // The length counts header and data but not the padding. Five bytes of data give 4 + 5 = 9,
    // and the closing loop adds three zero bytes so that the next attribute starts aligned.
    attribute.rta_len = quint16(RTA_LENGTH(length));
    payload.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
    payload.append(static_cast<const char *>(data), length);
    while (payload.size() % RTA_ALIGNTO)
        payload.append('\0');
}

bool NetlinkSocket::request(quint16 type, quint16 flags, const QByteArray &payload, const MessageHandler &handler)
{
    error = 0;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    const quint32 seq = ++sequence;
    QByteArray message(NLMSG_HDRLEN, '\0');
    message.append(payload);
    // This points into message, so nothing may be appended to it from here on.
    auto *header = reinterpret_cast<nlmsghdr *>(message.data());
    header->nlmsg_len = quint32(message.size());
    header->nlmsg_type = type;
    header->nlmsg_flags = quint16(flags | NLM_F_REQUEST);
    header->nlmsg_seq = seq;
    header->nlmsg_pid = 0;

    if (!send(message))
        return false;

    // A dump can span many datagrams and ends with NLMSG_DONE, so the loop goes on receiving; a
    // single reply outside a multipart answer ends the call at once.
    const bool dump = flags & NLM_F_DUMP;
    char *data = receiveBuffer();
    for (;;) {
        const int received = receive();
        if (received < 0)
            return false;
        int remaining = received;
        for (auto *reply = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(reply, remaining);
             reply = NLMSG_NEXT(reply, remaining)) {
            if (reply->nlmsg_seq != seq)
                continue; // a stale answer of an earlier, abandoned request
            if (reply->nlmsg_type == NLMSG_DONE)
                return true;
            if (reply->nlmsg_type == NLMSG_ERROR) {
                if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    error = EPROTO;
                    return false;
                }
                const auto *answer = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
                // The kernel sends negated errno values, so -ENODEV becomes ENODEV. An error of 0
                // is a plain acknowledgement and counts as success.
                error = -answer->error;
                return answer->error == 0;
            }
            handler(reply);
            if (!dump && !(reply->nlmsg_flags & NLM_F_MULTI))
                return true;
        }
    }
}

bool NetlinkSocket::send(const QByteArray &messages)
{
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    // EINTR means that a signal arrived before anything was sent, so repeating the call does not
    // send the message twice.
    do {
        sent = ::sendto(fd, messages.constData(), size_t(messages.size()), 0, reinterpret_cast<sockaddr *>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = errno;
        return false;
    }
    return true;
}

int NetlinkSocket::receive()
{
    ssize_t received;
    do {
        received = ::recv(fd, receiveBuffer(), ReceiveBufferSize, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        error = errno;
        return -1;
    }
    // An empty read sets no errno, so EPIPE gives lastError() something to report.
    if (received == 0) {
        error = EPIPE;
        return -1;
    }
    return int(received);
}

bool NetlinkSocket::requestEach(quint16 type, const QList<QByteArray> &payloads, const IndexedHandler &handler,
                                const RefusalHandler &refused)
{
    error = 0;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    // In slices: the answers of one slice must fit the socket's receive queue.
    constexpr int Slice = 64;
    for (int first = 0; first < payloads.size(); first += Slice) {
        const int count = std::min<int>(Slice, int(payloads.size()) - first);
        // Each request in the slice gets its own number, by which its answer is traced back. On a
        // fresh socket the first full slice uses 1 to 64 and the second starts at 65, so an answer
        // numbered 67 belongs to request 64 + (67 - 65) = 66.
        const quint32 base = sequence + 1;
        sequence += quint32(count);
        QByteArray messages;
        for (int i = 0; i < count; ++i) {
            const QByteArray &payload = payloads.at(first + i);
            nlmsghdr header {};
            // The length leaves out the padding added below, which only puts the next header on an
            // aligned position.
            header.nlmsg_len = quint32(NLMSG_HDRLEN + payload.size());
            header.nlmsg_type = type;
            header.nlmsg_flags = NLM_F_REQUEST;
            header.nlmsg_seq = base + quint32(i);
            QByteArray message(NLMSG_HDRLEN, '\0');
            std::memcpy(message.data(), &header, sizeof header);
            message.append(payload);
            message.append(QByteArray(int(NLMSG_ALIGN(message.size()) - message.size()), '\0'));
            messages.append(message);
        }
        if (!send(messages))
            return false;
        // Answers and refusals both count, and the slice is finished when there are as many as
        // requests. A dump, with several messages to one request, would end the loop too early.
        int answered = 0;
        while (answered < count) {
            const int received = receive();
            if (received < 0)
                return false;
            int remaining = received;
            for (auto *reply = reinterpret_cast<const nlmsghdr *>(receiveBuffer()); NLMSG_OK(reply, remaining);
                 reply = NLMSG_NEXT(reply, remaining)) {
                if (reply->nlmsg_seq < base || reply->nlmsg_seq >= base + quint32(count))
                    continue; // a stale answer of an earlier, abandoned request
                const int request = first + int(reply->nlmsg_seq - base);
                ++answered;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    // A refusal settles just this one request and the rest of the slice carries
                    // on. An error message too short to hold a code is reported as EPROTO.
                    const int code = reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                                         ? -static_cast<const nlmsgerr *>(NLMSG_DATA(reply))->error
                                         : EPROTO;
                    if (refused)
                        refused(request, code);
                    continue;
                }
                handler(request, reply);
            }
        }
    }
    return true;
}

int NetlinkSocket::drain(const MessageHandler &handler)
{
    if (fd < 0)
        return -1;
    char *data = receiveBuffer();
    int count = 0;
    for (;;) {
        // MSG_DONTWAIT makes the call return at once even on a request socket, which otherwise
        // blocks.
        const ssize_t received = ::recv(fd, data, ReceiveBufferSize, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return count;
            // The loss is counted like a message, so the result is not 0 even if nothing else is
            // waiting.
            if (errno == ENOBUFS) {
                // Events were lost; the caller re-reads the whole state anyway.
                ++count;
                continue;
            }
            error = errno;
            // Messages handed over before the failure are still reported by their count; -1 means
            // that nothing had been counted.
            return count ? count : -1;
        }
        int remaining = int(received);
        for (auto *message = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            ++count;
            handler(message);
        }
    }
}
