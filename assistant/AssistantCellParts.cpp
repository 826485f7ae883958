/*
 * Builds preconfigured child views, each owned by the cell passed in and carrying an object name;
 * layout and content are left to the caller.
 */
#include "AssistantCellParts.h"

#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"

#include <QLabel>

BandwidthMiniGraph *AssistantCellParts::miniGraph(QWidget *cell)
{
    auto *graph = new BandwidthMiniGraph(cell);
    graph->setObjectName(QStringLiteral("miniGraph"));
    graph->setFixedSize(80, 30);
    return graph;
}

AttributedTextLabel *AssistantCellParts::rate(QWidget *cell, const char *name)
{
    auto *label = new AttributedTextLabel(cell);
    label->setObjectName(QLatin1String(name));
    label->setFixedWidth(112);
    return label;
}

QLabel *AssistantCellParts::plainLabel(QWidget *cell, const char *name)
{
    auto *label = new QLabel(cell);
    label->setObjectName(QLatin1String(name));
    // Device texts must show literally; QLabel would otherwise guess and could render them as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    // Lets a layout squeeze the label below its text width.
    label->setMinimumWidth(10);
    return label;
}
