/*
 * Renders the outcome of one echo request as a single line of text.
 */
#include "IcmpPingSummary.h"

QString IcmpPingSummary::statusText(Status status)
{
    switch (status) {
    case Status::Pending:
        return QStringLiteral("pending");
    case Status::Success:
        return QStringLiteral("success");
    case Status::Timeout:
        return QStringLiteral("timeout");
    case Status::Failed:
        return QStringLiteral("failed");
    case Status::Unexpected:
        return QStringLiteral("unexpected");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a status left out above.
    return QString();
}

QString IcmpPingSummary::description() const
{
    QString text = QStringLiteral("host=%1 id=%2 seq=%3 status=%4")
                       .arg(host)
                       .arg(identifier)
                       .arg(sequenceNumber)
                       .arg(statusText(status));
    // Other outcomes have no round trip to show; 0.0123 seconds reads "rtt=12.300 ms".
    if (status == Status::Success)
        text += QStringLiteral(" rtt=%1 ms").arg(rtt * 1000.0, 0, 'f', 3);
    return text;
}
