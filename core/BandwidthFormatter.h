#pragma once

#include <QString>

// Rate and latency texts.
class BandwidthFormatter
{
public:
    static QString formatInteger(qint64 value, quint64 formatCode);
};
