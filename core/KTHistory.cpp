#include "KTHistory.h"

#include "KTLogger.h"

KTHistory::~KTHistory() = default;

void KTHistory::add(qint64, qint64, double, qint64) {}

void KTHistory::add(qint64, qint64) {}

void KTHistory::reset() {}

std::shared_ptr<KTLogger> KTHistory::logger() const { return nullptr; }
