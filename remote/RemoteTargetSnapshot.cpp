/*
 * Builds one target's entry from its configuration map and run-time values, and derives the type
 * and protocol texts of the documents from the stored kind and SNMP flag. A uuid or colour of an
 * unexpected type counts as missing rather than being converted.
 */
#include "RemoteTargetSnapshot.h"

#include "RemoteKeys.h"

QString RemoteTargetSnapshot::typeText() const
{
    return isBandwidthMonitorTarget() ? QStringLiteral("bandwidth") : QStringLiteral("connectionquality");
}

QString RemoteTargetSnapshot::bandwidthProtocol() const
{
    if (!isBandwidthMonitorTarget())
        return QString();
    // Only the SNMP flag is kept of the original type, so a "local" target also reads "upnp" here.
    return isSnmp ? QStringLiteral("snmp") : QStringLiteral("upnp");
}

RemoteTargetSnapshot RemoteTargetSnapshot::fromConfiguration(const QVariantMap &configuration,
                                                             const QString &description, quint64 status,
                                                             const QString &errorMessage, bool visible,
                                                             std::shared_ptr<GraphDataArray> inDataArray,
                                                             std::shared_ptr<GraphDataArray> outDataArray,
                                                             std::shared_ptr<GraphDataArray> connectionQualityDataArray,
                                                             std::optional<KTColor> latestLatencyColor)
{
    RemoteTargetSnapshot entry;
    const QVariant uuid = configuration.value(RemoteKeys::TargetUuid);
    // Any other value type gives the empty uuid, which targetForUuid() never finds.
    entry.uuid = uuid.typeId() == QMetaType::QString ? uuid.toString() : QString();
    entry.description = description;
    const QString type = configuration.value(RemoteKeys::TargetType).toString();
    // A missing type reads as the empty text and so makes a connection-quality entry.
    const bool bandwidth = type == QLatin1String("upnp") || type == QLatin1String("snmp") || type == QLatin1String("local");
    entry.kind = bandwidth ? Kind::Bandwidth : Kind::ConnectionQuality;
    entry.isSnmp = type == QLatin1String("snmp");
    entry.visible = visible;
    entry.status = status;
    entry.errorMessage = errorMessage;
    entry.downloadColor = colorFromConfiguration(configuration, RemoteKeys::DownloadColor);
    entry.uploadColor = colorFromConfiguration(configuration, RemoteKeys::UploadColor);
    entry.normalCongestionColor = colorFromConfiguration(configuration, RemoteKeys::ConnectionQualityNormalCongestionColor);
    entry.latestLatencyColor = latestLatencyColor;
    // Only the pointers move: the entry shares the series and copies no samples.
    entry.inDataArray = std::move(inDataArray);
    entry.outDataArray = std::move(outDataArray);
    entry.connectionQualityDataArray = std::move(connectionQualityDataArray);
    return entry;
}

std::optional<KTColor> RemoteTargetSnapshot::colorFromConfiguration(const QVariantMap &configuration, const QString &key)
{
    const QVariant value = configuration.value(key);
    // toByteArray() would also convert a string, so the type is checked before the bytes go to
    // unarchive().
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return KTColor::unarchive(value.toByteArray());
}
