/*
 * Builds, parses and recognises the text of Corvane's snmpd drop-in. stockText is the template,
 * rewrite puts values into its com2sec lines, and read gets them back out. isCorvaneDropIn closes
 * the circle: it reads a text, validates the values, generates the drop-in again through
 * forCommunity and accepts only an identical result. The spacing in the shared line prefixes is
 * therefore part of the format, and changing it makes drop-ins already written unrecognisable.
 * Neither read nor rewrite validates values; the isValid functions do that.
 */
#include "SnmpdDropIn.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Security names of Corvane's own: a name an existing configuration already
// maps to another group (Debian's examples use "local" and "mynetwork", some
// with write access) would give the community that group's rights, since
// the main file's lines are read first.
const QString localName = QLatin1String(SnmpdDropIn::LocalSecurityName);
const QString networkName = QLatin1String(SnmpdDropIn::NetworkSecurityName);
// Must stay below localName: globals in one source file are initialised in order of definition, so
// an earlier place would join an unset string.
const QString localLinePrefix = QStringLiteral("com2sec ") + localName + QStringLiteral("     localhost       ");
const QString networkLinePrefix = QStringLiteral("com2sec ") + networkName + QLatin1Char(' ');
const QString sevenBlanks = QStringLiteral("       ");
const QString agentAddressPrefix = QStringLiteral("agentaddress udp:");
const QString agentAddressSuffix = QStringLiteral(":161");

// The names of the local and the network line: Corvane's, and those an
// earlier drop-in used (read, and rewritten to Corvane's).
bool isLocalName(const QString &word) { return word == localName || word == QLatin1String("local"); }
bool isNetworkName(const QString &word) { return word == networkName || word == QLatin1String("mynetwork"); }

// "udp:A.B.C.D:161", the only listening address a drop-in adds.
std::optional<QString> listenAddressOf(const QString &value)
{
    if (!value.startsWith(QLatin1String("udp:")) || !value.endsWith(agentAddressSuffix))
        return std::nullopt;
    return value.mid(4, value.size() - 4 - agentAddressSuffix.size());
}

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
    // The com2sec lines come from the same pieces that rewrite uses, so rewriting this text
    // without a community or network gives it back unchanged. The last three words of the access
    // line are the read, write and notify views: corvaneView can be read, nothing can be written.
    return QStringLiteral(
        "# Corvane: read-only access to this computer's agent for Corvane's monitoring.\n"
        "# Written by corvane-agent-helper; changes made here are replaced.\n")
        + localLinePrefix + QLatin1String(PlaceholderCommunity) + QLatin1Char('\n')
        + placeholderNetworkLine() + QLatin1Char('\n')
        + QStringLiteral(
              "group   corvaneGroup v1         corvaneLocal\n"
              "group   corvaneGroup v2c        corvaneLocal\n"
              "group   corvaneGroup v1         corvaneNetwork\n"
              "group   corvaneGroup v2c        corvaneNetwork\n"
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
        if (t.size() == 2 && t[0] == QLatin1String("agentaddress")) {
            // An address in another form yields no value and so also clears one found on an
            // earlier line.
            lines.listenAddress = listenAddressOf(t[1]);
            continue;
        }
        if (t.size() < 4 || t[0] != QLatin1String("com2sec"))
            continue; // a shorter line names no community: ignored
        // The local name counts only with the source "localhost"; the network name is taken with
        // whatever source it has. Placeholders come back like other values, so callers compare
        // with the constants.
        if (isLocalName(t[1]) && t[2] == QLatin1String("localhost")) {
            lines.community = t[3];
        } else if (isNetworkName(t[1])) {
            lines.publicNetwork = t[2];
            lines.publicCommunity = t[3];
        }
    }
    return lines;
}

QString SnmpdDropIn::rewrite(const QString &text, const std::optional<QString> &community,
                             const std::optional<QString> &publicNetwork, bool nonLocalAccessEnabled,
                             const std::optional<QString> &listenAddress)
{
    QString out;
    auto append = [&out](const QString &line) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        // Splitting "a\n" gives "a" and an empty piece, and joining them again restores the final
        // line break that the exact comparison in isCorvaneDropIn needs.
        out += line;
    };
    for (const QString &line : splitLines(text)) {
        // Words keep their empty pieces: an indented line or one with
        // several blanks between its first two words is not rewritten.
        const QStringList words = line.split(QRegularExpression(QStringLiteral("[ \\t]")));
        if (!words.isEmpty() && words[0] == QLatin1String("agentaddress"))
            continue; // follows the network line, below
        QString result = line;
        std::optional<QString> listenLine;
        if (words.size() >= 2 && words[0] == QLatin1String("com2sec")) {
            if (isLocalName(words[1])) {
                // Without a community the line stays as it was, even under its earlier name
                // "local".
                if (community)
                    result = localLinePrefix + *community;
            } else if (isNetworkName(words[1])) {
                if (nonLocalAccessEnabled && publicNetwork && community) {
                    result = networkLinePrefix + *publicNetwork + sevenBlanks + *community;
                    // Debian's agent listens on loopback only: the other
                    // devices reach it on this machine's own address.
                    if (listenAddress)
                        listenLine = agentAddressPrefix + *listenAddress + agentAddressSuffix;
                } else {
                    // Closing network access also removes the former network and its community
                    // from the text.
                    result = placeholderNetworkLine();
                }
            }
        }
        append(result);
        if (listenLine)
            append(*listenLine);
    }
    return out;
}

QString SnmpdDropIn::forCommunity(const QString &community, const std::optional<QString> &network,
                                  const std::optional<QString> &listenAddress)
{
    // The network's presence doubles as the access switch. A network without a listening address
    // still gives a text, but isCorvaneDropIn refuses it.
    return rewrite(stockText(), community, network, network.has_value(), listenAddress);
}

bool SnmpdDropIn::isValidListenAddress(const QString &address, const QString &network)
{
    // Comes first because parseSubnet accepts looser forms than "a.b.c.d/n".
    if (!isValidNetwork(network))
        return false;
    const QHostAddress host(address);
    // Comparing with the printed form admits one spelling per address, so the text written to the
    // drop-in is the canonical one.
    if (host.protocol() != QHostAddress::IPv4Protocol || host.toString() != address)
        return false;
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(network);
    return host.isInSubnet(subnet) && !host.isLoopback();
}

bool SnmpdDropIn::isValidCommunity(const QString &community)
{
    // A blank or line break in a community would add words or lines to the configuration. \z is
    // used because $ also matches before a final line break. The 64 repeats
    // MaximumCommunityLength, so change both together.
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
        // Leading zeros are refused, since some parsers read "010" as octal 8; a single "0"
        // passes.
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

bool SnmpdDropIn::isCorvaneDropIn(const QString &text, QString *community, std::optional<QString> *network,
                                  std::optional<QString> *listenAddress)
{
    const CommunityLines lines = read(text);
    if (!lines.community || !isValidCommunity(*lines.community))
        return false;
    std::optional<QString> net;
    std::optional<QString> listen;
    if (lines.publicNetwork && *lines.publicNetwork != QLatin1String(PlaceholderNetwork)) {
        // An open network needs this machine's address in it to listen on.
        if (!isValidNetwork(*lines.publicNetwork) || !lines.listenAddress
            || !isValidListenAddress(*lines.listenAddress, *lines.publicNetwork))
            return false;
        net = *lines.publicNetwork;
        listen = *lines.listenAddress;
    }
    // Catches what the checks above don't look at: added lines, altered spacing, earlier security
    // names, or a network community that differs from the local one.
    if (forCommunity(*lines.community, net, listen) != text)
        return false;
    // The out-parameters are written only after every check has passed, so they keep their values
    // when the result is false.
    if (community)
        *community = *lines.community;
    if (network)
        *network = net;
    if (listenAddress)
        *listenAddress = listen;
    return true;
}

QString SnmpdDropIn::redacted(const QString &text)
{
    // The group keeps the first three words with their blanks, and only the fourth is replaced.
    // Without MultilineOption, ^ would match at the start of the text alone and leave communities
    // on later lines readable.
    static const QRegularExpression com2sec(
        QStringLiteral("^([ \\t]*com2sec[ \\t]+\\S+[ \\t]+\\S+[ \\t]+)\\S+"), QRegularExpression::MultilineOption);
    QString out = text;
    out.replace(com2sec, QStringLiteral("\\1<redacted>"));
    return out;
}
