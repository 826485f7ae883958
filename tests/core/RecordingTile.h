#pragma once

#include "TargetTileLink.h"

#include <QStringList>

class GraphViewLink;

// A tile that writes its refreshes into a shared list of lines.
class RecordingTile : public TargetTileLink
{
public:
    RecordingTile(QStringList *calls, GraphViewLink *graph) : calls(calls), graph(graph) {}
    GraphViewLink *graphView() const override { return graph; }
    void refresh() override { calls->append("tile refresh"); }

private:
    QStringList *calls;
    GraphViewLink *graph;
};
