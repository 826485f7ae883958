#include "KTMetadataController.h"

KTMetadataController::~KTMetadataController() = default;

QVariant KTMetadataController::get(const QString &, const ConfigurationTargetRef &) { return QVariant(); }

void KTMetadataController::set(const QString &, const QVariant &, const ConfigurationTargetRef &, bool) {}

void KTMetadataController::cleanupWithConfigurationTargets(const ConfigurationTargetList &) {}

bool KTMetadataController::write() { return true; }

quint64 KTMetadataController::revision(const ConfigurationTargetRef &) { return 0; }

void KTMetadataController::holdImmediateWrites(bool) {}
