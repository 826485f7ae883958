#pragma once

#include <QString>
#include <QtGlobal>

// What the echo stream knows about one request when it reports on it.
class IcmpPingSummary
{
public:
    enum class Status { Pending, Success, Timeout, Failed, Unexpected };

    quint16 sequenceNumber = 0;
    quint16 identifier = 0;
    QString host;
    double rtt = 0;   // round trip in seconds, for a reply
    Status status = Status::Pending;

    static QString statusText(Status status);
    // "host=… seq=… status=… rtt=… ms"
    QString description() const;
};
