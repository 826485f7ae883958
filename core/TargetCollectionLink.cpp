/*
 * Answers of a collection without a window: not visible, no targets, and no tile at any index.
 */
#include "TargetCollectionLink.h"

#include "TargetTileLink.h"

TargetCollectionLink::~TargetCollectionLink() = default;
bool TargetCollectionLink::isWindowVisible() const { return false; }
QList<const MonitoredTarget *> TargetCollectionLink::content() const { return {}; }
TargetTileLink *TargetCollectionLink::itemAtIndex(qint64) const { return nullptr; }
