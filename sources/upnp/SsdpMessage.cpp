/*
 * Turns a received SSDP datagram into a kind and a list of headers, and builds the search request
 * that goes out. parse() takes the kind from the start line and splits the rest at the first colon
 * of each line; the accessors then search that list. Size limits bound the work done for one
 * datagram.
 */
#include "SsdpMessage.h"

namespace {
constexpr int MaxHeaderLines = 64;
constexpr qsizetype MaxValueLength = 1024;
}

SsdpMessage SsdpMessage::parse(const QByteArray &datagram)
{
    SsdpMessage message;
    if (datagram.isEmpty() || datagram.size() > MaxDatagramBytes)
        return message;
    const QList<QByteArray> lines = datagram.split('\n');
    if (lines.size() > MaxHeaderLines + 2)
        return message;
    const QByteArray first = lines.first().trimmed();
    Kind kind = Kind::Invalid;
    // In "HTTP/1.1 200 OK" the text after the first space starts with "200". Without a space,
    // indexOf() gives -1 and the whole line is compared, which fails.
    if (first.startsWith("HTTP/1.") && first.mid(first.indexOf(' ') + 1).startsWith("200"))
        kind = Kind::SearchResponse;
    else if (first.startsWith("NOTIFY * HTTP/1."))
        kind = Kind::Notify;
    else if (first.startsWith("M-SEARCH * HTTP/1."))
        kind = Kind::Search;
    else
        return message;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (value.size() > MaxValueLength)
            return message;
        message.headers_.append({QString::fromLatin1(line.left(colon).trimmed()).toLower(), QString::fromUtf8(value)});
    }
    // Set last, so a message given up halfway stays Invalid even if it holds some headers.
    message.kind_ = kind;
    return message;
}

QByteArray SsdpMessage::searchRequest(const QString &hostAndPort, int mx, const QString &searchTarget,
                                      const QString &userAgent)
{
    QByteArray request = "M-SEARCH * HTTP/1.1\r\n";
    request += "HOST: " + hostAndPort.toLatin1() + "\r\n";
    request += "MAN: \"ssdp:discover\"\r\n";
    request += "MX: " + QByteArray::number(mx) + "\r\n";
    request += "ST: " + searchTarget.toLatin1() + "\r\n";
    request += "USER-AGENT: " + userAgent.toUtf8() + "\r\n";
    request += "\r\n";
    return request;
}

// The first of several equal headers wins.
QString SsdpMessage::header(const QString &name) const
{
    const QString lower = name.toLower();
    for (const auto &h : headers_)
        if (h.first == lower)
            return h.second;
    return QString();
}

QString SsdpMessage::target() const
{
    return header(kind_ == Kind::Notify ? QStringLiteral("nt") : QStringLiteral("st"));
}

bool SsdpMessage::isByeBye() const
{
    return kind_ == Kind::Notify && header(QStringLiteral("nts")).compare(QLatin1String("ssdp:byebye"), Qt::CaseInsensitive) == 0;
}

// "uuid:abc::upnp:rootdevice" gives "uuid:abc"; a USN without "::" is returned whole.
QString SsdpMessage::udn() const
{
    const QString value = usn();
    if (!value.startsWith(QLatin1String("uuid:"), Qt::CaseInsensitive))
        return QString();
    const qsizetype separator = value.indexOf(QLatin1String("::"));
    return separator < 0 ? value : value.left(separator);
}
