/*
 * Drops the samples, resets and ticks it is given; logger() answers null, so callers must test it
 * before use.
 */
#include "KTHistory.h"

#include "KTLogger.h"

KTHistory::~KTHistory() = default;

void KTHistory::addDeltas(std::optional<quint64>, std::optional<quint64>, double, qint64) {}

void KTHistory::add(qint64, qint64) {}

void KTHistory::reset() {}

void KTHistory::performTip() {}

void KTHistory::tipAllBuckets() {}

void KTHistory::addMissingUsage(double, double, bool) {}

std::shared_ptr<KTLogger> KTHistory::logger() const { return nullptr; }
