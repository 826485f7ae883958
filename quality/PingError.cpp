/*
 * Maps known error sentences to error kinds, and kinds to short texts for display.
 */
#include "PingError.h"

PingError PingError::fromString(const QString &text)
{
    if (text.isEmpty())
        return PingError(Kind::NoError);
    if (text == QStringLiteral("Please check the hostname or the address")
        || text == QStringLiteral("Hostname or address not reachable, or network is powered off"))
        return PingError(Kind::Unreachable);
    if (text == QStringLiteral("The operation couldn\u2019t be completed. No route to host"))
        return PingError(Kind::NoRouteToHost);
    return unknown(text);
}

QString PingError::simpleDescription() const
{
    switch (kind_) {
    case Kind::UnknownError:
        // The only kind described by its stored text rather than a fixed one.
        return text_;
    case Kind::NoError:
        return QString();
    case Kind::UnknownHost:
        return QStringLiteral("Unknown host");
    case Kind::Unreachable:
        return QStringLiteral("Unreachable");
    case Kind::BadInput:
        return QStringLiteral("Bad input");
    case Kind::Timeout:
        return QStringLiteral("Timeout");
    case Kind::NoRouteToHost:
        return QStringLiteral("No route to host");
    case Kind::OperationCouldNotBeCompleted:
        return QStringLiteral("Operation could not be completed");
    }
    return QString();
}
