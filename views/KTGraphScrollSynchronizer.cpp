/*
 * Passes a scroll of one graph on to the other graphs of the group while the lock is on. A graph
 * reports its moved scroll view, the graph that owns it is looked up, and the rest scroll to that
 * position with its zoom factor as reference. Graphs are held weakly, and destroyed ones are
 * skipped.
 */
#include "KTGraphScrollSynchronizer.h"

#include "KTGraphView.h"
#include "OverlayScrollView.h"

KTGraphScrollSynchronizer::KTGraphScrollSynchronizer(QObject *parent) : QObject(parent) {}

void KTGraphScrollSynchronizer::setGraphs(const QList<KTGraphView *> &graphs)
{
    graphs_.clear();
    for (KTGraphView *graph : graphs)
        addGraph(graph);
}

void KTGraphScrollSynchronizer::addGraph(KTGraphView *graph)
{
    if (!graph || graphs().contains(graph))
        return;
    graphs_.append(graph);
    graph->setScrollSynchronizer(this);
}

void KTGraphScrollSynchronizer::removeGraph(KTGraphView *graph)
{
    // Entries of destroyed graphs are dropped in the same sweep.
    graphs_.removeIf([graph](const QPointer<KTGraphView> &g) { return !g || g == graph; });
    if (graph)
        graph->setScrollSynchronizer(nullptr);
}

QList<KTGraphView *> KTGraphScrollSynchronizer::graphs() const
{
    QList<KTGraphView *> list;
    for (const QPointer<KTGraphView> &g : graphs_)
        if (g)
            list.append(g);
    return list;
}

void KTGraphScrollSynchronizer::synchronizeScrolling(OverlayScrollView *moved)
{
    // The graphs scrolled here report their own scroll back; those echoes
    // are the same moment and are not passed on again.
    if (!lock_ || !moved || synchronizing_)
        return;
    KTGraphView *source = nullptr;
    for (KTGraphView *graph : graphs())
        if (graph->scrollView() == moved)
            source = graph;
    // A scroll view of no graph in the group moves nothing.
    if (!source)
        return;
    synchronizing_ = true;
    const float zoom = source->zoomFactor();
    for (KTGraphView *graph : graphs())
        if (graph != source)
            graph->scrollTo(moved, zoom);
    synchronizing_ = false;
}
