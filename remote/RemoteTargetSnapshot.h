#pragma once

#include "GraphDataArray.h"
#include "KTColor.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// What the remote-access documents show of one monitored target, copied on
// the main queue after a poll tick. Immutable once published: the server
// threads read only these values. The sample series are the live target's own
// (shared ownership) and are read under their own locks.
struct RemoteTargetSnapshot {
    enum class Kind { Bandwidth, ConnectionQuality };

    QString uuid;                 // "TargetUuid" as stored (upper case)
    QString description;          // the target's display text
    Kind kind = Kind::Bandwidth;  // Bandwidth for "upnp", "snmp" and "local"
    bool isSnmp = false;          // "TargetType" is "snmp"
    bool visible = false;         // the target's isVisible at the tick
    quint64 status = 3;           // the shared target status code, 0 to 7
    QString errorMessage;         // empty when the target has none

    // Colours decoded from the target's configuration; none when the setting
    // is missing or does not decode.
    std::optional<KTColor> downloadColor;         // "DownloadColor"
    std::optional<KTColor> uploadColor;           // "UploadColor"
    std::optional<KTColor> normalCongestionColor; // "ConnectionQualityNormalCongestionColor"
    // The congestion colour of the newest latency at the tick (connection
    // quality only); none while the target has no latency.
    std::optional<KTColor> latestLatencyColor;

    std::shared_ptr<GraphDataArray> inDataArray;                // bandwidth: download rates
    std::shared_ptr<GraphDataArray> outDataArray;               // bandwidth: upload rates
    std::shared_ptr<GraphDataArray> connectionQualityDataArray; // latency in microseconds

    bool isBandwidthMonitorTarget() const { return kind == Kind::Bandwidth; }
    // "bandwidth" or "connectionquality".
    QString typeText() const;
    // "" for a connection-quality target, "snmp" for an SNMP target, "upnp" for every other.
    QString bandwidthProtocol() const;

    // An entry from the target's configuration dictionary and the run-time
    // values the monitored target reports. "TargetUuid", the kind and the
    // colours come from the configuration; a "TargetType" other than "upnp",
    // "snmp" and "local" makes a connection-quality entry.
    static RemoteTargetSnapshot fromConfiguration(const QVariantMap &configuration, const QString &description,
                                                  quint64 status, const QString &errorMessage, bool visible,
                                                  std::shared_ptr<GraphDataArray> inDataArray,
                                                  std::shared_ptr<GraphDataArray> outDataArray,
                                                  std::shared_ptr<GraphDataArray> connectionQualityDataArray,
                                                  std::optional<KTColor> latestLatencyColor = std::nullopt);

    // The colour archived under the key, or none when there is no value or it
    // is not archived colour data.
    static std::optional<KTColor> colorFromConfiguration(const QVariantMap &configuration, const QString &key);
};
