/*
 * Accepts an address when it parses as an IP literal without a scope or matches the host name
 * pattern.
 */
#include "MonitorAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

bool MonitorAddress::isValid(const QString &address)
{
    if (address.isEmpty() || address.size() > 253 || address.startsWith(QLatin1Char('-')))
        return false;
    QHostAddress literal;
    if (literal.setAddress(address) && !address.contains(QLatin1Char('%')))
        return true;
    // Labels have 1 to 63 characters (1 + 61 + 1); one final dot is allowed.
    static const QRegularExpression hostName(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return hostName.match(address).hasMatch();
}
