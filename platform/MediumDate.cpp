#include "MediumDate.h"

#include <QRegularExpression>

QString MediumDate::formatFor(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday (ddd or dddd, never the day's d or dd) with the comma and
    // blanks that join it to the rest, before or after it.
    static const QRegularExpression leading(QStringLiteral("(?<!d)d{3,4}(?!d)[,\u060C]?\\s*"));
    static const QRegularExpression trailing(QStringLiteral("[,\u060C]?\\s*(?<!d)d{3,4}(?!d)"));
    format.remove(leading.match(format).capturedStart() == 0 ? leading : trailing);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString MediumDate::toString(const QDate &date, const QLocale &locale)
{
    return locale.toString(date, formatFor(locale));
}
