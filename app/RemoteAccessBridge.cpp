/*
 * Connects the targets, which belong to the main thread, with the web server that answers
 * requests. The server and this class share one snapshot store: publish() copies the targets'
 * figures into a new snapshot and hands it to the store. start() asks the application for a first
 * publish through the callback kept in the base class.
 */
#include "RemoteAccessBridge.h"

#include "GraphDataArray.h"
#include "RemoteSnapshot.h"
#include "RemoteSnapshotStore.h"
#include "VQWebServer.h"

// The store has to exist before the server that receives it, which the order of the member
// declarations ensures.
RemoteAccessBridge::RemoteAccessBridge()
    : snapshots_(std::make_shared<RemoteSnapshotStore>()), server_(std::make_unique<VQWebServer>(snapshots_))
{
}

RemoteAccessBridge::~RemoteAccessBridge() = default;

void RemoteAccessBridge::start()
{
    server_->start();
    // Asked for only after a successful start, since publish() drops its figures while the server
    // is not started.
    if (server_->started())
        requestPublish();
}

void RemoteAccessBridge::stop() { server_->stop(); }

bool RemoteAccessBridge::started() const { return server_->started(); }

QString RemoteAccessBridge::errorString() const { return server_->errorString().value_or(QString()); }

namespace {
std::optional<KTColor> latestLatencyColor(const MonitoredTarget &target)
{
    const std::shared_ptr<GraphDataArray> series = target.connectionQualityDataArray();
    if (!series)
        return std::nullopt;
    // Without a series or a valid latest value there is no colour, instead of the colour of a
    // made-up zero.
    const QVariant latest = series->latestAsNumber();
    if (!latest.isValid())
        return std::nullopt;
    return target.colorForValue(qint64(latest.toDouble()), target.maximumLatencyMicroseconds(), -1);
}
} // namespace

void RemoteAccessBridge::publish(const MonitoredTarget::TargetList &targets,
                                 const std::optional<UsageMonitorFigures> &usageMonitor)
{
    // Nothing is copied, read or written while remote access is off.
    if (!server_->started())
        return;
    RemoteSnapshot snapshot;
    snapshot.targets.reserve(targets.size());
    for (const std::shared_ptr<MonitoredTarget> &target : targets) {
        // Null entries are left out, so the snapshot can hold fewer targets than were reserved.
        if (!target)
            continue;
        // A target without a configuration is still listed, with an empty map.
        const ConfigurationTargetRef configuration = target->configuration();
        snapshot.targets.push_back(RemoteTargetSnapshot::fromConfiguration(
            configuration ? configuration->toMap() : QVariantMap(), target->description(), target->status(),
            target->errorMessage(), target->isVisible(), target->inDataArray(), target->outDataArray(),
            target->connectionQualityDataArray(), latestLatencyColor(*target)));
    }
    snapshot.usageMonitor = usageMonitor;
    // Writes every document once, here on the main thread; requests send those bytes.
    snapshots_->publish(std::move(snapshot));
}
