#pragma once

#include "ConfigurationTarget.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "QualityTestApp.h"
#include "TargetCollectionLink.h"
#include "TargetKeys.h"
#include "TargetTileLink.h"

#include <QStringList>
#include <QUuid>
#include <atomic>
#include <memory>

// A bandwidth target whose states and samples are the test's.
class FakeBandwidthTarget : public MonitoredTarget
{
public:
    FakeBandwidthTarget() { createBandwidthSeries(false); }

    bool ready = true;
    bool unreachable = false;
    QString name = QStringLiteral("Gateway");

    void update() override {}
    bool isReady() const override { return ready; }
    bool isUnreachable() const override { return unreachable; }
    bool hasError() const override { return false; }
    bool isInitialising() const override { return false; }
    QString description() const override { return name; }
};

// A tile that records the dashboard's hover highlight.
class RecordingTile : public TargetTileLink
{
public:
    // The log belongs to the collection and is shared by its tiles, so the order of events across
    // tiles is kept: "in A", "out A", "in B".
    explicit RecordingTile(QString name, QStringList *log) : name_(std::move(name)), log_(log) {}
    void internetDashboardMouseIn() override { log_->append(QStringLiteral("in ") + name_); }
    void internetDashboardMouseOut() override { log_->append(QStringLiteral("out ") + name_); }

private:
    QString name_;
    QStringList *log_;
};

// The tile collection: one recording tile per target it was given.
class RecordingCollection : public TargetCollectionLink
{
public:
    QList<const MonitoredTarget *> content() const override { return targets; }
    // value() gives null for an index out of range, where at() would assert.
    TargetTileLink *itemAtIndex(qint64 index) const override { return tiles.value(index); }
    // Both lists grow together, so one index finds a target and its tile. The collection becomes
    // the tile's parent and owns it; the target is only borrowed.
    void add(MonitoredTarget &target, const QString &name)
    {
        targets.append(&target);
        tiles.append(new RecordingTile(name, &log));
        tiles.back()->setParent(this);
        target.setParentCollectionView(this);
    }
    QList<const MonitoredTarget *> targets;
    QList<TargetTileLink *> tiles;
    QStringList log;
};

// The running application of the quality tests, with bandwidth targets too.
class DashboardTestApp : public QualityTestApp
{
public:
    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    std::shared_ptr<ConnectionQualityMonitoredTarget> addLatency(const QVariantMap &values) { return add(values); }

    // Only missing keys are filled in, so a test can choose its own type, enabled state or UUID.
    std::shared_ptr<FakeBandwidthTarget> addBandwidth(QVariantMap values)
    {
        if (!values.contains(TargetKeys::TargetType))
            values.insert(TargetKeys::TargetType, TargetKeys::TypeLocal);
        if (!values.contains(TargetKeys::TargetEnabled))
            values.insert(TargetKeys::TargetEnabled, true);
        if (!values.contains(TargetKeys::TargetUuid))
            values.insert(TargetKeys::TargetUuid, newUuid());
        std::shared_ptr<MonitoredTarget> shared = MonitoredTarget::adopt(std::make_unique<FakeBandwidthTarget>());
        shared->setAppController(this);
        shared->setConfiguration(ConfigurationTarget::create(values));
        targets.append(shared);
        // The static cast holds because the object was created as a FakeBandwidthTarget above.
        return std::static_pointer_cast<FakeBandwidthTarget>(shared);
    }

    // The target is destroyed before the list lets go of it. The object itself stays in memory as
    // long as the caller holds its shared pointer.
    void remove(const std::shared_ptr<MonitoredTarget> &target)
    {
        target->destroy();
        targets.removeAll(target);
    }
};
