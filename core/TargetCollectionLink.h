#pragma once

#include <QList>
#include <QObject>

class MonitoredTarget;
class TargetTileLink;

// What a monitored target asks of the main window's tile collection. The
// collection owns this object. Main thread only.
class TargetCollectionLink : public QObject
{
public:
    using QObject::QObject;
    ~TargetCollectionLink() override;

    // Whether the window showing the collection is visible.
    virtual bool isWindowVisible() const;
    // The targets in tile order (for identity only; never dereferenced by the target).
    virtual QList<const MonitoredTarget *> content() const;
    // The tile at a position, or null.
    virtual TargetTileLink *itemAtIndex(qint64 index) const;
};
