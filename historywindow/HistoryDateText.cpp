/*
 * Converts every date to the user's local zone before printing or comparing it, so a UTC value
 * near midnight shows under its local day.
 */
#include "HistoryDateText.h"

#include <QLocale>

QString HistoryDateText::shortDate(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

QString HistoryDateText::shortTime(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

QString HistoryDateText::format(const QDateTime &date, int dateStyle, int timeStyle, bool relative, const QDateTime &now)
{
    if (!date.isValid())
        return QString();
    QString datePart;
    if (dateStyle != None) {
        datePart = shortDate(date);
        if (relative) {
            // Counts calendar days, not elapsed hours: 23:50 seen at 00:10 gives -1 and reads
            // "Yesterday" after only 20 minutes. Two days or more either way keep the short date.
            const qint64 days = now.toLocalTime().date().daysTo(date.toLocalTime().date());
            if (days == 0)
                datePart = QStringLiteral("Today");
            else if (days == -1)
                datePart = QStringLiteral("Yesterday");
            else if (days == 1)
                datePart = QStringLiteral("Tomorrow");
        }
    }
    const QString timePart = timeStyle != None ? shortTime(date) : QString();
    if (datePart.isEmpty())
        return timePart;
    if (timePart.isEmpty())
        return datePart;
    return datePart + QStringLiteral(", ") + timePart;
}
