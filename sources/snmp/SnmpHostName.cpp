/*
 * Turns a host text into a UDP peer name with an explicit transport and takes such names apart
 * again. peerName() is the one parser: isValid() asks whether it gave a result, and hostPart() and
 * needsLookup() work on the text it returns. resolvedPeerName() builds on these and asks the
 * resolver only when needsLookup() says so. An invalid text ends as nullopt, or false from the
 * yes/no methods.
 */
#include "SnmpHostName.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <netdb.h>
#include <sys/socket.h>

namespace {
bool isValidPort(const QString &text)
{
    // Five characters hold the largest port, 65535, and keep toInt() far from overflow.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

bool isValidHostName(const QString &name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    // A first character, up to 61 in the middle and a last one: 1 to 63 in all, with no hyphen at
    // either end. An IPv4 address passes too, as four labels of digits.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    // One closing dot, as in "router.", is dropped for the check only; a second one leaves an
    // empty label, which fails.
    QString trimmed = name;
    if (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    const QStringList labels = trimmed.split(QLatin1Char('.'));
    for (const QString &l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

bool isIpv6Literal(const QString &text)
{
    QHostAddress address;
    // A scope, as in "fe80::1%eth0", is refused before parsing; an IPv4 text parses but fails the
    // protocol check.
    return !text.contains(QLatin1Char('%')) && address.setAddress(text)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}
} // namespace

bool SnmpHostName::isValid(const QString &host)
{
    return peerName(host).has_value();
}

std::optional<QString> SnmpHostName::peerName(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString address = host.mid(1, close - 1);
        if (!isIpv6Literal(address))
            return std::nullopt;
        // "[::1]:161" leaves ":161" here and gives "udp6:[::1]:161"; "[::1]:" has an empty port
        // and is refused.
        const QString rest = host.mid(close + 1);
        if (rest.isEmpty())
            return QStringLiteral("udp6:[%1]").arg(address);
        if (!rest.startsWith(QLatin1Char(':')) || !isValidPort(rest.mid(1)))
            return std::nullopt;
        return QStringLiteral("udp6:[%1]:%2").arg(address, rest.mid(1));
    }
    if (host.count(QLatin1Char(':')) > 1) {
        // A bare IPv6 address (no port possible without brackets).
        if (!isIpv6Literal(host))
            return std::nullopt;
        return QStringLiteral("udp6:[%1]").arg(host);
    }
    QString name = host;
    QString port;
    // At most one colon is left here, so it can only part name and port: "tcp:161" becomes
    // "udp:tcp:161", while "tcp:host" fails the port check.
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        name = host.left(colon);
        port = host.mid(colon + 1);
        if (!isValidPort(port))
            return std::nullopt;
    }
    if (!isValidHostName(name))
        return std::nullopt;
    // The explicit transport keeps a host named like a transport ("tcp",
    // "unix") from being read as one.
    return QStringLiteral("udp:") + (port.isEmpty() ? name : name + QLatin1Char(':') + port);
}

std::optional<QString> SnmpHostName::hostPart(const QString &host)
{
    const std::optional<QString> peer = peerName(host);
    if (!peer)
        return std::nullopt;
    if (peer->startsWith(QLatin1String("udp6:["))) {
        // The prefix has 6 characters: in "udp6:[::1]:161" the bracket closes at 9, so 3
        // characters from 6 give "::1".
        const qsizetype close = peer->indexOf(QLatin1Char(']'));
        return peer->mid(6, close - 6);
    }
    QString name = peer->mid(4); // after "udp:"
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        name.truncate(colon);
    return name;
}

bool SnmpHostName::needsLookup(const QString &host)
{
    const std::optional<QString> peer = peerName(host);
    const std::optional<QString> name = hostPart(host);
    // "udp:" does not match "udp6:", so an IPv6 peer needs no lookup; a null QHostAddress means
    // the name is no IPv4 address either.
    return peer && name && peer->startsWith(QLatin1String("udp:")) && QHostAddress(*name).isNull();
}

std::optional<QString> SnmpHostName::resolvedPeerName(const QString &host)
{
    const std::optional<QString> peer = peerName(host);
    if (!peer || !needsLookup(host))
        return peer;
    // needsLookup() was true, so hostPart() has a value and the text holds at most one colon, the
    // one before the port.
    const QString name = *hostPart(host);
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    const QString port = colon >= 0 ? host.mid(colon + 1) : QString();

    // An IPv4 address when the name has one (what the library's "udp:"
    // always took, and where agents listen by default); otherwise its first
    // IPv6 address.
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *found = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    // Holds a copy of the address, so the resolver's list can be freed before the returns below.
    QHostAddress address;
    for (const int family : {AF_INET, AF_INET6})
        for (const struct addrinfo *a = found; a && address.isNull(); a = a->ai_next)
            if (a->ai_family == family)
                address.setAddress(a->ai_addr);
    ::freeaddrinfo(found);
    if (address.isNull())
        return std::nullopt;
    const QString suffix = port.isEmpty() ? QString() : QLatin1Char(':') + port;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("udp6:[%1]").arg(address.toString()) + suffix;
    return QStringLiteral("udp:") + address.toString() + suffix;
}
