#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QComboBox;

// The constant choice lists of the preferences window's pop-ups, as
// {"label", "value"} dictionaries (the form in which choice settings are
// stored), and the helpers that put them into a combo box and find the
// stored choice again.
class PreferenceChoices
{
public:
    PreferenceChoices() = delete;

    static QVariantMap choice(qint64 value, const QString &label);
    static QVariantList list(const QList<QPair<qint64, QString>> &entries);

    // Minutes of graph history: 15, 30, 60, 180, 360.
    static QVariantList graphHistoryLengthChoices();
    // Data-log write interval: 0 "1 minute" ... 4 "1 hour".
    static QVariantList loggingWriteFrequencyChoices();
    // Data-log rotation: 0 "Never" ... 5 "Yearly".
    static QVariantList loggingRotateFrequencyChoices();
    // The poll interval pop-up: the value is the tag in milliseconds.
    static QVariantList refreshIntervalChoices();
    // Units of the graphs' rate texts ("GraphUnits").
    static QVariantList graphUnitsChoices();
    static QVariantList interfaceModeChoices();

    // Fills the combo box: the label as text, the whole choice as item data.
    static void fill(QComboBox *combo, const QVariantList &choices);
    // The row whose choice has the value of the stored choice (a dictionary,
    // or a bare number); -1 (nothing selected) when none has.
    static int indexForStored(const QVariantList &choices, const QVariant &stored);
    // The stored form of row index: the choice dictionary.
    static QVariantMap choiceAt(const QVariantList &choices, int index);
};
