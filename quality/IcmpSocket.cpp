/*
 * Opens one of two kinds of IPv4 ICMP socket and passes messages through it without blocking.
 * open() tries the datagram socket first and then the raw one, as far as the mode allows, and the
 * one that succeeds leaves its descriptor, kind and identifier in the members that close() resets.
 * Sending and receiving only read the descriptor, so they need a successful open() first and
 * otherwise fail with EBADF.
 */
#include "IcmpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

IcmpSocket::~IcmpSocket() { close(); }

QString IcmpSocket::permissionText()
{
    return QStringLiteral("ICMP sockets are not permitted for this user. Allow unprivileged ICMP echo with the "
                          "sysctl net.ipv4.ping_group_range (for example \"0 2147483647\" in "
                          "/etc/sysctl.d/60-corvane-ping.conf), or give the program CAP_NET_RAW.");
}

bool IcmpSocket::open(Mode mode)
{
    // Releases an earlier descriptor, so the same object can be opened again without leaking it.
    close();
    errorCode_ = 0;
    errorText_.clear();
    if (mode != Mode::RawOnly && openDatagram())
        return true;
    // Kept because a failing openRaw() overwrites errorCode_. It stays 0 in RawOnly mode, where no
    // datagram socket was tried, and the raw socket's own code is then reported.
    const int datagramError = errorCode_;
    if (mode == Mode::DatagramOnly) {
        if (datagramError == EACCES || datagramError == EPERM)
            errorText_ = permissionText();
        return false;
    }
    if (openRaw())
        return true;
    if (errorCode_ == EPERM || errorCode_ == EACCES) {
        // Report the datagram socket's refusal: that is the one the user can allow.
        errorCode_ = datagramError ? datagramError : errorCode_;
        errorText_ = permissionText();
    }
    return false;
}

bool IcmpSocket::openDatagram()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        errorCode_ = errno;
        errorText_ = QString::fromLocal8Bit(std::strerror(errorCode_));
        return false;
    }
    // Binding to port 0 makes the kernel choose the echo identifier now.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        // errno is saved before ::close(), which may change it.
        errorCode_ = errno;
        errorText_ = QString::fromLocal8Bit(std::strerror(errorCode_));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    kind_ = Kind::Datagram;
    kernelIdentifier_ = ntohs(local.sin_port);
    return true;
}

bool IcmpSocket::openRaw()
{
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        errorCode_ = errno;
        errorText_ = QString::fromLocal8Bit(std::strerror(errorCode_));
        return false;
    }
    // Only replies and the error messages that may quote a request.
    icmp_filter filter{};
    // A set bit blocks that ICMP type, hence the complement. Types 0, 3, 11 and 12 make 0x1809, so
    // the mask is 0xFFFFE7F6 and those four bits stay clear.
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED)
                    | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    fd_ = fd;
    kind_ = Kind::Raw;
    kernelIdentifier_ = 0;
    return true;
}

void IcmpSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // With -1 stored, a second close() does nothing, which the destructor and open() rely on.
    fd_ = -1;
    kind_ = Kind::None;
    kernelIdentifier_ = 0;
}

qint64 IcmpSocket::sendTo(const QByteArray &message, const sockaddr_in &destination) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t sent;
    // Only an interruption by a signal is retried; other failures, such as EAGAIN on a full send
    // buffer, go back to the caller.
    do {
        sent = ::sendto(fd_, message.constData(), size_t(message.size()), 0,
                        reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

qint64 IcmpSocket::receive(char *buffer, size_t capacity) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t received;
    do {
        received = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr *>(&from), &length);
    } while (received < 0 && errno == EINTR);
    return received;
}

int IcmpSocket::receiveBatch(char *buffer, size_t slotSize, int capacity, qint64 *lengths) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    constexpr int MostSlots = 64;
    // At least one slot is used even for a capacity of 0, so the buffer and `lengths` must have
    // room for one. A capacity of 100 becomes 64, the size of the stack arrays.
    capacity = std::clamp(capacity, 1, MostSlots);
    iovec vectors[MostSlots];
    mmsghdr messages[MostSlots];
    for (int i = 0; i < capacity; ++i) {
        // Slot i starts at i * slotSize: with 1500-byte slots, slot 2 starts at byte 3000. A
        // longer datagram is cut to its slot.
        vectors[i] = iovec{buffer + size_t(i) * slotSize, slotSize};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int received;
    do {
        received = ::recvmmsg(fd_, messages, unsigned(capacity), MSG_DONTWAIT, nullptr);
    } while (received < 0 && errno == EINTR);
    // After a failure `received` is -1, so the loop is skipped and `lengths` stays untouched.
    for (int i = 0; i < received; ++i)
        lengths[i] = qint64(messages[i].msg_len);
    return received;
}
