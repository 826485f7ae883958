#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// The medium date style of a locale ("Jan 5, 2024", "5 janv. 2024"), which
// QLocale does not name: its long date format without the weekday, with the
// month abbreviated.
class MediumDate
{
public:
    MediumDate() = delete;

    static QString formatFor(const QLocale &locale);
    static QString toString(const QDate &date, const QLocale &locale = QLocale());
};
