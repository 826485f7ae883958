#pragma once

#include <QDateTime>
#include <QString>

// Date and time texts of the history window in the user's locale: a short
// date and/or a short time, optionally with "Today", "Yesterday" or
// "Tomorrow" in place of a near date.
class HistoryDateText
{
public:
    HistoryDateText() = delete;

    enum Style { None = 0, Short = 1 };

    // Both parts joined by ", " (date first); empty when both styles are None.
    static QString format(const QDateTime &date, int dateStyle, int timeStyle, bool relative = false,
                          const QDateTime &now = QDateTime::currentDateTime());
    static QString shortDate(const QDateTime &date);
    static QString shortTime(const QDateTime &date);
};
