#include "SnmpdDropIn.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString localLinePrefix = QStringLiteral("com2sec local     localhost       ");
const QString networkLinePrefix = QStringLiteral("com2sec mynetwork ");
const QString sevenBlanks = QStringLiteral("       ");

// Splits at every line break: LF, CR and the other Unicode newlines, so a
// CR LF pair yields an empty line between them.
QStringList splitLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

QStringList tokens(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

QString placeholderNetworkLine()
{
    return networkLinePrefix + QLatin1String(SnmpdDropIn::PlaceholderNetwork) + sevenBlanks
        + QLatin1String(SnmpdDropIn::PlaceholderCommunity);
}

} // namespace

QString SnmpdDropIn::stockText()
{
    return QStringLiteral(
        "# Corvane: read-only access to this computer's agent for Corvane's monitoring.\n"
        "# Written by corvane-agent-helper; changes made here are replaced.\n")
        + localLinePrefix + QLatin1String(PlaceholderCommunity) + QLatin1Char('\n')
        + placeholderNetworkLine() + QLatin1Char('\n')
        + QStringLiteral(
              "group   corvaneGroup v1         local\n"
              "group   corvaneGroup v2c        local\n"
              "group   corvaneGroup v1         mynetwork\n"
              "group   corvaneGroup v2c        mynetwork\n"
              "view    corvaneView  included   .1.3.6.1.2.1.1\n"
              "view    corvaneView  included   .1.3.6.1.2.1.2\n"
              "view    corvaneView  included   .1.3.6.1.2.1.4\n"
              "view    corvaneView  included   .1.3.6.1.2.1.25.1\n"
              "view    corvaneView  included   .1.3.6.1.2.1.31\n"
              "access  corvaneGroup \"\" any noauth exact corvaneView none none\n");
}

SnmpdDropIn::CommunityLines SnmpdDropIn::read(const QString &text)
{
    CommunityLines lines;
    for (const QString &line : splitLines(text)) {
        const QStringList t = tokens(line);
        if (t.size() < 4 || t[0] != QLatin1String("com2sec"))
            continue; // a shorter line names no community: ignored
        if (t[1] == QLatin1String("local") && t[2] == QLatin1String("localhost")) {
            lines.community = t[3];
        } else if (t[1] == QLatin1String("mynetwork")) {
            lines.publicNetwork = t[2];
            lines.publicCommunity = t[3];
        }
    }
    return lines;
}

QString SnmpdDropIn::rewrite(const QString &text, const std::optional<QString> &community,
                             const std::optional<QString> &publicNetwork, bool nonLocalAccessEnabled)
{
    QString out;
    for (const QString &line : splitLines(text)) {
        // Words keep their empty pieces: an indented line or one with
        // several blanks between its first two words is not rewritten.
        const QStringList words = line.split(QRegularExpression(QStringLiteral("[ \\t]")));
        QString result = line;
        if (words.size() >= 2 && words[0] == QLatin1String("com2sec")) {
            if (words[1] == QLatin1String("local")) {
                if (community)
                    result = localLinePrefix + *community;
            } else if (words[1] == QLatin1String("mynetwork")) {
                if (nonLocalAccessEnabled && publicNetwork && community)
                    result = networkLinePrefix + *publicNetwork + sevenBlanks + *community;
                else
                    result = placeholderNetworkLine();
            }
        }
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += result;
    }
    return out;
}

QString SnmpdDropIn::forCommunity(const QString &community, const std::optional<QString> &network)
{
    return rewrite(stockText(), community, network, network.has_value());
}

bool SnmpdDropIn::isValidCommunity(const QString &community)
{
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9._~-]{1,64}\\z"));
    return community != QLatin1String(PlaceholderCommunity) && allowed.match(community).hasMatch();
}

bool SnmpdDropIn::isValidNetwork(const QString &network)
{
    static const QRegularExpression form(
        QStringLiteral("\\A(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})/(\\d{1,2})\\z"));
    const QRegularExpressionMatch m = form.match(network);
    if (!m.hasMatch())
        return false;
    quint32 address = 0;
    for (int i = 1; i <= 4; ++i) {
        const int octet = m.captured(i).toInt();
        if (octet > 255 || (m.captured(i).size() > 1 && m.captured(i).startsWith(QLatin1Char('0'))))
            return false;
        address = (address << 8) | quint32(octet);
    }
    const int bits = m.captured(5).toInt();
    if (bits < 1 || bits > 32)
        return false;
    const quint32 hostMask = bits == 32 ? 0u : (0xFFFFFFFFu >> bits);
    return (address & hostMask) == 0;
}

bool SnmpdDropIn::isCorvaneDropIn(const QString &text, QString *community, std::optional<QString> *network)
{
    const CommunityLines lines = read(text);
    if (!lines.community || !isValidCommunity(*lines.community))
        return false;
    std::optional<QString> net;
    if (lines.publicNetwork && *lines.publicNetwork != QLatin1String(PlaceholderNetwork)) {
        if (!isValidNetwork(*lines.publicNetwork))
            return false;
        net = *lines.publicNetwork;
    }
    if (forCommunity(*lines.community, net) != text)
        return false;
    if (community)
        *community = *lines.community;
    if (network)
        *network = net;
    return true;
}

QString SnmpdDropIn::redacted(const QString &text)
{
    static const QRegularExpression com2sec(
        QStringLiteral("^([ \\t]*com2sec[ \\t]+\\S+[ \\t]+\\S+[ \\t]+)\\S+"), QRegularExpression::MultilineOption);
    QString out = text;
    out.replace(com2sec, QStringLiteral("\\1<redacted>"));
    return out;
}
