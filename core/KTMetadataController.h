#pragma once

#include "ConfigurationTarget.h"

#include <QHash>
#include <QString>
#include <QVariant>

// The per-target metadata store (learned maxima, totals, plan usage), keyed
// by the configuration's "TargetUuid". The application owns the one store;
// the usage library provides it. This base keeps nothing: get() answers
// nothing and set() is ignored.
class KTMetadataController
{
public:
    virtual ~KTMetadataController();

    // The stored value of key for the configuration's target, or an invalid QVariant.
    virtual QVariant get(const QString &key, const ConfigurationTargetRef &configurationTarget);
    // Stores value under key, creating the target's entry when missing. With
    // immediateWrite false the file is written later by the store's own timer.
    virtual void set(const QString &key, const QVariant &value, const ConfigurationTargetRef &configurationTarget,
                     bool immediateWrite);
    // Grows whenever the configuration's target entry changes (any writer):
    // a holder of copies compares it to know they are current. 0 (here)
    // means the store keeps no revision: holders read every time.
    virtual quint64 revision(const ConfigurationTargetRef &configurationTarget);
    // Stores several values of one target in one change (written later, as
    // set() without immediateWrite) and answers the entry's revision after
    // it. Here: one set() per value.
    virtual quint64 setValues(const QHash<QString, QVariant> &values, const ConfigurationTargetRef &configurationTarget);
    // Drops the entries of targets that are no longer configured.
    virtual void cleanupWithConfigurationTargets(const ConfigurationTargetList &configurationTargets);
    // Writes the whole store to its file now.
    virtual bool write();
    // While held (start-up builds every target), a set() with immediateWrite
    // only marks the file as due; the release writes it once when it is.
    virtual void holdImmediateWrites(bool hold);
};
