/*
 * Builds the choice lists and translates between a combo box row and the stored setting. choice()
 * makes one dictionary, list() strings them together, fill() puts them into a combo box, and
 * indexForStored() and choiceAt() go from stored value to row and back. Rows follow list order, so
 * the same list must be used for filling and for both lookups.
 */
#include "PreferenceChoices.h"

#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"

#include <QComboBox>

QVariantMap PreferenceChoices::choice(qint64 value, const QString &label)
{
    return QVariantMap{{Keys::ChoiceLabel, label}, {Keys::ChoiceValue, value}};
}

QVariantList PreferenceChoices::list(const QList<QPair<qint64, QString>> &entries)
{
    QVariantList out;
    for (const auto &entry : entries)
        out << choice(entry.first, entry.second);
    return out;
}

QVariantList PreferenceChoices::graphHistoryLengthChoices()
{
    return list({{15, QStringLiteral("15 minutes")},
                 {30, QStringLiteral("30 minutes")},
                 {60, QStringLiteral("1 hour")},
                 {180, QStringLiteral("3 hours")},
                 {360, QStringLiteral("6 hours")}});
}

// Here the value equals the row. The numbers are codes and not minutes: row 2 stores 2 for "15
// minutes".
QVariantList PreferenceChoices::loggingWriteFrequencyChoices()
{
    return list({{0, QStringLiteral("1 minute")},
                 {1, QStringLiteral("5 minutes")},
                 {2, QStringLiteral("15 minutes")},
                 {3, QStringLiteral("30 minutes")},
                 {4, QStringLiteral("1 hour")}});
}

QVariantList PreferenceChoices::loggingRotateFrequencyChoices()
{
    return list({{0, QStringLiteral("Never")},
                 {1, QStringLiteral("Hourly")},
                 {2, QStringLiteral("Daily")},
                 {3, QStringLiteral("Weekly")},
                 {4, QStringLiteral("Monthly")},
                 {5, QStringLiteral("Yearly")}});
}

QVariantList PreferenceChoices::refreshIntervalChoices()
{
    return list({{250, QStringLiteral("0.25 seconds")},
                 {500, QStringLiteral("0.5 seconds")},
                 {1000, QStringLiteral("1 second")},
                 {2000, QStringLiteral("2 seconds")},
                 {3000, QStringLiteral("3 seconds")},
                 {5000, QStringLiteral("5 seconds")},
                 {10000, QStringLiteral("10 seconds")}});
}

QVariantList PreferenceChoices::graphUnitsChoices()
{
    return list({{0, QStringLiteral("Bytes per second (KB/s)")},
                 {1, QStringLiteral("Bits per second (Kb/s)")},
                 {2, QStringLiteral("Megabytes per second (MB/s)")},
                 {3, QStringLiteral("Megabits per second (Mb/s)")}});
}

QVariantList PreferenceChoices::interfaceModeChoices()
{
    return list({{0, QStringLiteral("Follow the desktop")}, {1, QStringLiteral("Light")}, {2, QStringLiteral("Dark")}});
}

// Signals are blocked because clearing and refilling moves the current index, which a connected
// handler could take for a change.
void PreferenceChoices::fill(QComboBox *combo, const QVariantList &choices)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const QVariant &c : choices)
        combo->addItem(c.toMap().value(Keys::ChoiceLabel).toString(), c);
}

// Accepts a choice dictionary, a bare number or a number written as text, so "60" finds the row
// whose value is 60. Text that does not parse, or a value that holds no number, gives -1.
int PreferenceChoices::indexForStored(const QVariantList &choices, const QVariant &stored)
{
    QVariant value = stored.typeId() == QMetaType::QVariantMap ? stored.toMap().value(Keys::ChoiceValue) : stored;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().toDouble(&ok);
        if (!ok)
            return -1;
        value = d;
    }
    if (!ConfigurationTarget::holdsNumber(value))
        return -1;
    // Both sides are compared as doubles, so an integer in the list matches a stored 60.0. The
    // first match wins.
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).toMap().value(Keys::ChoiceValue).toDouble() == value.toDouble())
            return i;
    return -1;
}

// An index outside the list, such as -1, gives an empty map; a caller that takes the number out of
// it then gets 0.
QVariantMap PreferenceChoices::choiceAt(const QVariantList &choices, int index)
{
    return index >= 0 && index < choices.size() ? choices.at(index).toMap() : QVariantMap();
}
