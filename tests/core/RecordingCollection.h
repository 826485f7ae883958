/*
 * Answers collection queries from public fields, so a test can change visibility, targets or tiles
 * between calls.
 */
#pragma once

#include "TargetCollectionLink.h"

// A tile collection whose content and tiles the test sets.
class RecordingCollection : public TargetCollectionLink
{
public:
    bool visible = true;
    QList<const MonitoredTarget *> targets;
    QList<TargetTileLink *> tiles;
    bool isWindowVisible() const override { return visible; }
    QList<const MonitoredTarget *> content() const override { return targets; }
    // An index below zero or past the end gives null.
    TargetTileLink *itemAtIndex(qint64 index) const override
    {
        return index >= 0 && index < tiles.size() ? tiles.at(index) : nullptr;
    }
};
