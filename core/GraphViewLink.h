#pragma once

#include <QObject>
#include <optional>

// What a monitored target asks of a real-time graph view: the graph of its
// tile or the assistant's preview graph, together with the graph's scale
// strip. A view owns one of these (as a child object, so a target's weak
// link to it clears when the view goes). Main thread only. Every operation
// does nothing here; the views override what they draw.
class GraphViewLink : public QObject
{
public:
    using QObject::QObject;
    ~GraphViewLink() override;

    virtual bool isZooming() const;
    virtual bool isResizing() const;
    // Marking takes effect at the next drawing pass of the main loop.
    virtual void markForDisplay();
    virtual void markForLayout();
    virtual void markGraphLayerForDisplay();
    virtual void markGraphLayerForLayout();
    virtual void markMaximumsLayerForDisplay();
    virtual void markMaximumsLayerForLayout();
    virtual void markLabelsLayerForDisplay();
    // The scale strip beside the graph.
    virtual bool scaleViewNeedsRefresh() const;
    virtual void markScaleViewForDisplay();
    virtual void markScaleViewForLayout();
    // Fit the graph to its series (animated or not), scroll to the newest sample.
    virtual void resize(bool animate);
    virtual void scrollToHome();
    virtual void disableGraphRedraw();
    virtual void enableGraphRedraw();
    virtual void hideToolbar();
    virtual void redrawAbsoluteTimeScaleLabels();
    // The top of the graph's value scale (a latency graph: microseconds);
    // nullopt while the view has none.
    virtual std::optional<qint64> yMax() const;
};
