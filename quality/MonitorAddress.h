#pragma once

#include <QString>

// What a latency monitor may be pointed at when the user types its address
// (the dashboard's endpoint names, the assistant's monitor addresses): a
// literal IPv4 or IPv6 address, or a host name of letters, digits, hyphens
// and dots (no label starting or ending with a hyphen, at most 253
// characters). Nothing with blanks, a leading "-" or other characters.
class MonitorAddress
{
public:
    MonitorAddress() = delete;

    static bool isValid(const QString &address);
};
