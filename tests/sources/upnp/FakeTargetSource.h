/*
 * Holds a list of targets that a test sets and hands it out by value, with one mutex around both
 * so they may run on different threads.
 */
#pragma once

#include "UpnpTargetSource.h"

#include <QMutex>

// The application controller's target list, for tests.
class FakeTargetSource : public UpnpTargetSource
{
public:
    void setTargets(const QList<std::shared_ptr<UpnpTargetAssociation>> &targets)
    {
        QMutexLocker l(&mutex_);
        targets_ = targets;
    }
    QList<std::shared_ptr<UpnpTargetAssociation>> upnpTargets() const override
    {
        QMutexLocker l(&mutex_);
        return targets_;
    }

private:
    mutable QMutex mutex_;
    QList<std::shared_ptr<UpnpTargetAssociation>> targets_;
};
