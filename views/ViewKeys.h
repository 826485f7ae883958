/*
 * Defines each configuration key as a string constant whose text equals its identifier, all
 * through one macro.
 */
#pragma once

#include <QString>

// Per-target configuration keys read and written by the views. The value is
// what is stored.
namespace ViewKeys {
// #name turns the identifier into the text, so GraphZoom holds "GraphZoom", and renaming a
// constant also changes the key it stands for. Being inline, each constant is one object shared by
// all sources that include it.
#define CORVANE_VIEW_KEY(name) inline const QString name = QStringLiteral(#name)
CORVANE_VIEW_KEY(GraphZoom);
CORVANE_VIEW_KEY(GraphShowAbsoluteTimes);
CORVANE_VIEW_KEY(GraphLockYScaleToView);
CORVANE_VIEW_KEY(GraphScale);
CORVANE_VIEW_KEY(ConnectionQualityLatencyScale);
CORVANE_VIEW_KEY(InboundBandwidthShowOnGraph);
CORVANE_VIEW_KEY(InboundBandwidthShowLabel);
CORVANE_VIEW_KEY(OutboundBandwidthShowOnGraph);
CORVANE_VIEW_KEY(OutboundBandwidthShowLabel);
CORVANE_VIEW_KEY(MinimumLatencyShowOnGraph);
CORVANE_VIEW_KEY(MinimumLatencyShowLabel);
CORVANE_VIEW_KEY(DownloadColor);
CORVANE_VIEW_KEY(UploadColor);
CORVANE_VIEW_KEY(ConnectionQualityNormalCongestionColor);
CORVANE_VIEW_KEY(ConnectionQualitySlightCongestionColor);
CORVANE_VIEW_KEY(ConnectionQualityHeavyCongestionColor);
CORVANE_VIEW_KEY(ConnectionQualityPacketLossColor);
#undef CORVANE_VIEW_KEY
} // namespace ViewKeys
