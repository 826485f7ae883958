#pragma once

#include <QString>

// The rate texts the program shows ("203.5 KB/s", "0 B/s"), read back by the desktop tests.
class RateText
{
public:
    RateText() = delete;

    // Bytes per second (binary multiples); -1 for a text that is no rate.
    static double bytesPerSecond(const QString &text);
};
