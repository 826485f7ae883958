#pragma once

#include "GraphDataArray.h"

#include <memory>

// The pair of bandwidth series behind a small live graph of one interface row:
// the inbound series and the outbound series. The drawing widget, when there
// is one, reads them; the series themselves know nothing of it.
class MiniGraphSeries
{
public:
    MiniGraphSeries();
    MiniGraphSeries(const MiniGraphSeries &) = delete;
    MiniGraphSeries &operator=(const MiniGraphSeries &) = delete;

    GraphDataArray &inDataArray() { return *inbound; }
    GraphDataArray &outDataArray() { return *outbound; }
    const GraphDataArray &inDataArray() const { return *inbound; }
    const GraphDataArray &outDataArray() const { return *outbound; }

private:
    std::unique_ptr<GraphDataArray> inbound;
    std::unique_ptr<GraphDataArray> outbound;
};
