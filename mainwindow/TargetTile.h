#pragma once

#include "TargetTileLink.h"

#include <memory>

class MonitoredTarget;
class QWidget;

// A tile of the main window: the detailed tile (graph and summary strip) or
// the summary tile (the strip alone). The tile widget owns this object; the
// tile holds its target without owning it.
class TargetTile : public TargetTileLink
{
public:
    using TargetTileLink::TargetTileLink;

    virtual QWidget *widget() const = 0;
    // The tile's height in the collection (its height constraint), points.
    virtual int itemHeight() const = 0;
    virtual std::shared_ptr<MonitoredTarget> monitoredTarget() const = 0;
    virtual void setTextFieldTransparencies();
    virtual void handleMouseover(bool inside);
};
