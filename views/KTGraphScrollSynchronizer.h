#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class KTGraphView;
class OverlayScrollView;

// Keeps the graphs of several tiles scrolled to the same moment while the
// horizontal scroll lock is on: when one graph scrolls, every other graph
// scrolls to the same time, scaled by the ratio of the zoom factors.
class KTGraphScrollSynchronizer : public QObject
{
    Q_OBJECT
public:
    explicit KTGraphScrollSynchronizer(QObject *parent = nullptr);

    void setGraphs(const QList<KTGraphView *> &graphs);
    void addGraph(KTGraphView *graph);
    void removeGraph(KTGraphView *graph);
    QList<KTGraphView *> graphs() const;

    bool horizontalScrollLock() const { return lock_; }
    void setHorizontalScrollLock(bool lock) { lock_ = lock; }

    void synchronizeScrolling(OverlayScrollView *moved);

private:
    QList<QPointer<KTGraphView>> graphs_;
    bool lock_ = false;
    bool synchronizing_ = false;
};
