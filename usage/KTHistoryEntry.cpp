/*
 * Builds a step of history from its two bounds, its data flag left unset, and renders those bounds
 * as text.
 */
#include "KTHistoryEntry.h"

#include "ReferenceDate.h"

KTHistoryEntry::KTHistoryEntry(QDateTime startDate, QDateTime endDate)
    : startDate_(std::move(startDate)), endDate_(std::move(endDate))
{
}

KTHistoryEntry::~KTHistoryEntry() = default;

QString KTHistoryEntry::description() const
{
    return QStringLiteral("startDate: %1 endDate: %2")
        .arg(ReferenceDate::describe(startDate_), ReferenceDate::describe(endDate_));
}
