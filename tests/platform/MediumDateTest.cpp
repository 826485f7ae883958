/*
 * Checks which date pattern MediumDate::formatFor gives for six locales and, for three of them,
 * the text toString makes of 5 January 2024.
 */
#include "MediumDate.h"

#include <gtest/gtest.h>

TEST(MediumDate, LongFormatWithoutTheWeekdayAndWithTheMonthAbbreviated)
{
    const struct {
        const char *locale;
        const char *format;
        const char *fifthOfJanuary;
    } cases[] = {
        {"en_US", "MMM d, yyyy", "Jan 5, 2024"},
        {"en_GB", "d MMM yyyy", "5 Jan 2024"},
        {"de_DE", "d. MMM yyyy", nullptr},
        {"fr_FR", "d MMM yyyy", nullptr},
        {"ja_JP", "yyyy年M月d日", "2024年1月5日"},
        {"es_ES", "d 'de' MMM 'de' yyyy", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(MediumDate::formatFor(locale).toStdString(), std::string(c.format));
        // A null text limits the case to its pattern, as for de_DE, fr_FR and es_ES.
        if (c.fifthOfJanuary)
            EXPECT_EQ(MediumDate::toString(QDate(2024, 1, 5), locale).toStdString(), std::string(c.fifthOfJanuary));
    }
}
