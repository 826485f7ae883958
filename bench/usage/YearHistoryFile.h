#pragma once

#include "HistoryDatabase.h"
#include "ReferenceDate.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstdio>

// A bandwidth history file holding a year of rows for one target (105,120
// 5-minute, 8,760 hourly and 365 daily rows, every level tipped at the end of
// the year), as a year of monitoring leaves it.
namespace YearHistoryFile {
inline const QDateTime yearStart(QDate(2023, 1, 1), QTime(0, 0), QTimeZone::utc());
inline const QDateTime yearEnd = yearStart.addDays(365);

inline bool write(const QString &path)
{
    HistoryDatabase db(path);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    const double start = ReferenceDate::toSeconds(yearStart);
    return db.transaction([&] {
        for (qint64 i = 0; i < 105120; ++i)
            db.insertRow(QStringLiteral("FineGrainedStore"), {start + double(i * 300 + 299), 1000000 + i, 90000 + i, false});
        for (qint64 i = 0; i < 8760; ++i)
            db.insertRow(QStringLiteral("MediumGrainedStore"), {start + double(i * 3600 + 3599), 12000000 + i, 1080000, false});
        for (qint64 i = 0; i < 365; ++i)
            db.insertRow(QStringLiteral("CoarseGrainedStore"), {start + double(i * 86400 + 86399), 288000000 + i, 25920000, false});
        for (const char *meta : {"FineGrainedMetadata", "MediumGrainedMetadata", "CoarseGrainedMetadata"})
            db.setLastTipTime(QString::fromLatin1(meta), start + 365.0 * 86400 - 1);
        return true;
    });
}
} // namespace YearHistoryFile
