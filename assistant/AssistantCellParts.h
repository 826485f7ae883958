#pragma once

class AttributedTextLabel;
class BandwidthMiniGraph;
class QLabel;
class QWidget;

// The views both assistant cells share: the live mini graph, the two rate
// texts and a plain-text label, made the same way for each.
class AssistantCellParts
{
public:
    AssistantCellParts() = delete;

    static BandwidthMiniGraph *miniGraph(QWidget *cell);
    static AttributedTextLabel *rate(QWidget *cell, const char *name);
    static QLabel *plainLabel(QWidget *cell, const char *name);
};
