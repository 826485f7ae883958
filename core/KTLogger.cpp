/*
 * Supplies a log that drops what it is given and never has a row due, plus the two tables that
 * turn a state code into its text.
 */
#include "KTLogger.h"

#include <QStringList>

KTLogger::~KTLogger() = default;

void KTLogger::writeBandwidthStateChange(qint64) {}

void KTLogger::writeConnectionQualityStateChange(qint64) {}

void KTLogger::addBytes(qint64, qint64) {}

void KTLogger::addLatencySample(qint64) {}

bool KTLogger::isLogWriteDue() const { return false; }

void KTLogger::writeLog() {}

QString KTLogger::bandwidthStateText(qint64 code)
{
    // The code is the index, so the order is fixed: 3 gives "Target is up". A text inserted in
    // between would shift the meaning of the codes after it.
    static const QStringList texts{
        QString(),
        QStringLiteral("Corvane started"),
        QStringLiteral("Corvane is stopping"),
        QStringLiteral("Target is up"),
        QStringLiteral("Interface is up"),
        QStringLiteral("Target is down"),
        QStringLiteral("Interface is down"),
        QStringLiteral("Target is inactive"),
        QStringLiteral("Target is unreachable"),
        QStringLiteral("Computer is going to sleep"),
        QStringLiteral("Computer woke from sleep"),
    };
    // Both -1 and 11 fall outside the list and give an empty text.
    return code >= 0 && code < texts.size() ? texts.at(code) : QString();
}

QString KTLogger::connectionQualityStateText(qint64 code)
{
    // Numbered apart from the bandwidth list: waking is 3 here and 10 there.
    static const QStringList texts{
        QString(),
        QStringLiteral("Corvane started"),
        QStringLiteral("Corvane stopped"),
        QStringLiteral("Computer woke from sleep"),
        QStringLiteral("Computer went to sleep"),
        QStringLiteral("Destination in unreachable"),
        QStringLiteral("Destination is reachable"),
    };
    return code >= 0 && code < texts.size() ? texts.at(code) : QString();
}
