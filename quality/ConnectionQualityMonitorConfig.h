#pragma once

#include "ConfigurationTarget.h"

#include <QString>
#include <QVariant>
#include <optional>

// What a latency monitor measures (stored as "ConnectionQualityMonitorWhat").
enum class ConnectionQualityMonitorWhatOptions : int { LocalNetwork = 0, Isp = 1, Internet = 2 };
// One monitor, or a near and a far one (stored as "ConnectionQualityMonitorMode").
enum class ConnectionQualityMonitorModeOptions : int { Single = 0, Dual = 1 };

// The configuration a latency monitor is built from; equal configurations share one monitor.
class ConnectionQualityMonitorConfig
{
public:
    ConnectionQualityMonitorConfig() = default;
    // Raw values of a target configuration: what and hop number are used when
    // they hold numbers (what only 0 to 2); the address when it is a text.
    ConnectionQualityMonitorConfig(const QVariant &monitorWhat, const QVariant &hopNumber, const QVariant &monitorAddress);
    // The first (or, with second, the far) monitor's three keys of a target.
    static ConnectionQualityMonitorConfig fromTarget(const ConfigurationTarget &target, bool second = false);

    static std::optional<ConnectionQualityMonitorWhatOptions> whatFromInteger(qint64 value);
    static std::optional<ConnectionQualityMonitorModeOptions> modeFromInteger(qint64 value);
    static QString whatText(ConnectionQualityMonitorWhatOptions what);

    ConnectionQualityMonitorWhatOptions what = ConnectionQualityMonitorWhatOptions::LocalNetwork;
    qint64 hopNumber = 2;
    std::optional<QString> monitorAddress;

    bool operator==(const ConnectionQualityMonitorConfig &other) const;
    bool operator!=(const ConnectionQualityMonitorConfig &other) const { return !(*this == other); }
    QString description() const;
};
