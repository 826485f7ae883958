/*
 * Answers for a store that holds nothing, while setValues() is built on the virtual set() and
 * revision(), so a derived store that overrides those two gets a working setValues() as well.
 */
#include "KTMetadataController.h"

KTMetadataController::~KTMetadataController() = default;

QVariant KTMetadataController::get(const QString &, const ConfigurationTargetRef &) { return QVariant(); }

void KTMetadataController::set(const QString &, const QVariant &, const ConfigurationTargetRef &, bool) {}

void KTMetadataController::cleanupWithConfigurationTargets(const ConfigurationTargetList &) {}

// Nothing is held, so having nothing to write counts as success.
bool KTMetadataController::write() { return true; }

quint64 KTMetadataController::revision(const ConfigurationTargetRef &) { return 0; }

quint64 KTMetadataController::setValues(const QHash<QString, QVariant> &values,
                                        const ConfigurationTargetRef &configurationTarget)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        set(it.key(), it.value(), configurationTarget, false);
    // Asked after the last set(), so the answer covers all the values.
    return revision(configurationTarget);
}

void KTMetadataController::holdImmediateWrites(bool) {}
