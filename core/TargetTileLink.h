#pragma once

#include <QObject>

class GraphViewLink;

// What a monitored target asks of its tile in the main window. The tile owns
// this object. Main thread only; every operation does nothing here.
class TargetTileLink : public QObject
{
public:
    using QObject::QObject;
    ~TargetTileLink() override;

    // The tile's graph (with its scale strip), or null for a tile without one.
    virtual GraphViewLink *graphView() const;
    // Re-read the target's texts, status and figures into the tile.
    virtual void refresh();
    // Highlight of the tile's summary background while the pointer is over
    // the matching dashboard item.
    virtual void internetDashboardMouseIn();
    virtual void internetDashboardMouseOut();
};
