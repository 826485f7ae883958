/*
 * Converts monotonic ticks, queues delayed work, collects regex matches, reads the machine's model
 * from firmware files and tests whether a host can be reached. The functions keep no state between
 * calls. The model lookup goes from a list of paths through byte decoding, and the first usable
 * file wins. Reachability goes from a name or literal address to a route check per address, then
 * to flags, which isReachable reduces to yes or no.
 */
#include "Utility.h"

#include "DispatchQueue.h"
#include "MonotonicClock.h"
#include "SystemLog.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The products below are formed in 128 bits; clamping keeps an oversized one at the 64-bit
// maximum, where a plain cast would wrap it to a small time.
quint64 saturated(unsigned __int128 value)
{
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    return value > max ? max : quint64(value);
}

// Whether the kernel has a route to the address: connecting a datagram socket
// only selects the route and the source address.
bool hasRouteTo(const QHostAddress &address)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&storage);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(9);
        sin->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        family = AF_INET;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(9);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&sin6->sin6_addr, &bytes, sizeof(bytes));
        bool ok = false;
        const uint scope = address.scopeId().toUInt(&ok);
        // A scope that is not a number, such as an interface name, becomes 0, which means no scope
        // is given.
        sin6->sin6_scope_id = ok ? scope : 0;
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        return false;
    }
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&storage), length) == 0;
    ::close(fd);
    return connected;
}
} // namespace

quint64 Utility::machTimeToNanoseconds(quint64 machTime)
{
    const MonotonicClock::Timebase tb = MonotonicClock::timebase();
    if (tb.denom == 0)
        return machTime;
    // Multiplying before dividing keeps the precision: 10 ticks at 125/3 give 1250/3 = 416.
    return saturated((unsigned __int128)machTime * tb.numer / tb.denom);
}

quint64 Utility::absoluteToNanoSeconds(quint64 ticks)
{
    const MonotonicClock::Timebase tb = MonotonicClock::timebase();
    // Dividing first drops the fraction: at 125/3 the factor is 41, so 10 ticks give 410 where
    // machTimeToNanoseconds gives 416.
    const quint64 factor = tb.denom == 0 ? 1 : tb.numer / tb.denom;
    return saturated((unsigned __int128)ticks * factor);
}

void Utility::delay(qint64 milliseconds, std::function<void()> work)
{
    // An empty function would throw when the queue called it, so it is dropped here.
    if (!work)
        return;
    DispatchQueue::mainAsyncAfter(milliseconds, std::move(work));
}

QStringList Utility::matches(const QString &pattern, const QString &text)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        SystemLog::print(QStringLiteral("invalid regex: ") + expression.errorString());
        return {};
    }
    QStringList found;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured(0));
    return found;
}

std::optional<QString> Utility::getMacType()
{
    return getMacTypeFromFiles({QStringLiteral("/sys/devices/virtual/dmi/id/product_name"),
                                QStringLiteral("/sys/devices/virtual/dmi/id/board_name")});
}

std::optional<QString> Utility::getMacTypeFromFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Firmware strings are short; never read more than a page.
        const std::optional<QString> model = modelIdentifierFromBytes(file.read(4096));
        // A file that is not valid UTF-8 or holds only control characters passes the turn to the
        // next path.
        if (model)
            return model;
    }
    return std::nullopt;
}

std::optional<QString> Utility::modelIdentifierFromBytes(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The newline that ends a firmware value is a control character, so "ABC" plus newline becomes
    // "ABC". Spaces are not control characters and stay.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).category() == QChar::Other_Control)
        ++begin;
    while (end > begin && text.at(end - 1).category() == QChar::Other_Control)
        --end;
    if (begin == end)
        return std::nullopt;
    return text.mid(begin, end - begin);
}

bool Utility::reachableFromFlags(quint32 flags)
{
    return (flags & Reachable) && !(flags & ConnectionRequired);
}

std::optional<quint32> Utility::reachabilityFlagsForHost(const QString &hostName)
{
    const QString name = hostName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // A literal address needs no resolver and so cannot block on one.
    if (literal.setAddress(name)) {
        addresses.append(literal);
    } else {
        const QHostInfo info = QHostInfo::fromName(name);
        if (info.error() != QHostInfo::NoError)
            return std::nullopt;
        addresses = info.addresses();
    }
    if (addresses.isEmpty())
        return std::nullopt;
    quint32 flags = 0;
    for (const QHostAddress &address : addresses) {
        // One routed address is enough. Only Reachable is ever set here, so reachableFromFlags
        // depends on that bit alone for these flags.
        if (hasRouteTo(address)) {
            flags |= Reachable;
            break;
        }
    }
    // Zero means the name resolved but no address has a route; no value means it did not resolve.
    return flags;
}

bool Utility::isReachable(const QString &hostName)
{
    const std::optional<quint32> flags = reachabilityFlagsForHost(hostName);
    // Unresolved and unrouted hosts both come out as false.
    return flags && reachableFromFlags(*flags);
}
