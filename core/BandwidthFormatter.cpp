#include "BandwidthFormatter.h"

// Interim: plain numbers until the unit tables land.
QString BandwidthFormatter::formatInteger(qint64 value, quint64) { return QString::number(value); }
