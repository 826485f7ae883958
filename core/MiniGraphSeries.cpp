/*
 * Both series exist from construction on, so the accessors can dereference them.
 */
#include "MiniGraphSeries.h"

MiniGraphSeries::MiniGraphSeries()
    : inbound(std::make_unique<GraphDataArray>(qint64(GraphDataArray::Bandwidth))),
      outbound(std::make_unique<GraphDataArray>(qint64(GraphDataArray::Bandwidth)))
{
}
