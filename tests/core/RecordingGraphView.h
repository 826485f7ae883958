/*
 * Turns the display, layout, resize and scroll calls made on a graph view into text lines, so a
 * test can compare what was called and in which order. The state queries answer from public fields
 * and leave no line.
 */
#pragma once

#include "GraphViewLink.h"

#include <QStringList>

// A graph view that writes every call it gets into a shared list of lines.
class RecordingGraphView : public GraphViewLink
{
public:
    // The list belongs to the caller and has to outlive the view; sharing one list between several
    // recorders keeps their calls in one common order.
    explicit RecordingGraphView(QStringList *calls) : calls(calls) {}
    bool zooming = false;
    bool resizing = false;
    bool scaleNeedsRefresh = false;
    bool isZooming() const override { return zooming; }
    bool isResizing() const override { return resizing; }
    void markForDisplay() override { calls->append("graph display"); }
    void markForLayout() override { calls->append("graph layout"); }
    void markGraphLayerForDisplay() override { calls->append("graph layer display"); }
    void markGraphLayerForLayout() override { calls->append("graph layer layout"); }
    void markMaximumsLayerForDisplay() override { calls->append("maximums layer display"); }
    void markMaximumsLayerForLayout() override { calls->append("maximums layer layout"); }
    void markLabelsLayerForDisplay() override { calls->append("labels layer display"); }
    bool scaleViewNeedsRefresh() const override { return scaleNeedsRefresh; }
    void markScaleViewForDisplay() override { calls->append("scale display"); }
    void markScaleViewForLayout() override { calls->append("scale layout"); }
    // The two texts differ, so a test can tell an animated resize from a plain one.
    void resize(bool animate) override { calls->append(animate ? "resize animated" : "resize"); }
    void scrollToHome() override { calls->append("scroll home"); }

private:
    QStringList *calls;
};
