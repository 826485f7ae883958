/*
 * Scores interface rows and sorts them by the result. Scoring takes two passes, because the scale
 * depends on the highest first-pass score: the first stores raw points in each row, the second
 * multiplies them so that the highest becomes 50. Sorting only reads the stored scores, so
 * scoreInterfacesList() has to run first for the order to reflect the rows' current values.
 */
#include "CAInterfaceRanking.h"

#include "SnmpSysInfo.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
bool containsUp(const QVariant &value)
{
    return value.toString().contains(QLatin1String("up"), Qt::CaseInsensitive);
}
} // namespace

double CAInterfaceRanking::leadingNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (value.typeId() != QMetaType::QString && value.canConvert<double>())
        return value.toDouble();
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+(\\.\\d*)?|\\.\\d+))"));
    const QRegularExpressionMatch match = number.match(value.toString());
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

qint64 CAInterfaceRanking::firstPassScore(const CAInterface &row, const std::optional<QString> &internetIpAddress)
{
    qint64 score = 0;
    const QString ip = row.ipAddress();
    const bool hasIp = !ip.isNull();
    if (hasIp)
        score += 10;
    if (hasIp && !SnmpSysInfo::isRfc1918(ip) && !ip.startsWith(QLatin1String("127.0.0"))
        && !ip.startsWith(QLatin1String("0.0.0.0")) && !ip.startsWith(QLatin1String("169.254.")))
        score += 10;
    if (internetIpAddress && hasIp && ip == *internetIpAddress)
        score += 10;
    if (row.ifInOctets().value_or(0) != 0 && row.ifOutOctets().value_or(0) != 0)
        score += 10;
    if (row.totalBytesIn().value_or(0) != 0 && row.totalBytesOut().value_or(0) != 0)
        score += 10;
    // A row that is not up in both respects loses 10 and does not gain 10, a difference of 20
    // points.
    if (containsUp(row.ifOperStatus()) && containsUp(row.ifAdminStatus()))
        score += 10;
    else
        score -= 10;
    const QString descr = row.ifDescr();
    if (descr.contains(QLatin1String("ppp")) || descr.contains(QLatin1String("wlan")))
        score += 10;
    // This must follow the additions, since it replaces whatever a loopback address has earned.
    if (!ip.isEmpty() && ip.startsWith(QLatin1String("127.0.0.")))
        score = 10;
    // A row with no address, no traffic and a down status reaches -10 and is lifted to 10, so a
    // scored row is always above zero.
    if (score < 10)
        score = 10;
    return score;
}

qint64 CAInterfaceRanking::wholeScore(const CAInterface &row)
{
    return qint64(std::trunc(row.interfaceScore().value_or(0)));
}

void CAInterfaceRanking::scoreInterfacesList(const CAInterfaceList &rows, const std::optional<QString> &internetIpAddress)
{
    if (rows.isEmpty())
        return;
    qint64 highest = 0;
    for (const CAInterfaceRef &row : rows) {
        if (!row)
            continue;
        row->setInternetFacingIpAddress(internetIpAddress);
        const qint64 score = firstPassScore(*row, internetIpAddress);
        row->setInterfaceScore(double(score));
        highest = std::max(highest, score);
    }
    // Only a list of null entries gets here with 0; returning avoids the division by zero below.
    if (highest <= 0)
        return;
    // With first-pass scores of 40, 20 and 10 the factor is 1.25, which gives 50, 25 and 12.5;
    // wholeScore() reads the last as 12.
    const float factor = float(50.0 / double(highest));
    for (const CAInterfaceRef &row : rows) {
        if (row)
            row->setInterfaceScore(double(float(wholeScore(*row)) * factor));
    }
}

void CAInterfaceRanking::sortInterfacesByScore(CAInterfaceList &rows)
{
    // The stable sort keeps rows with equal scores in their earlier order, so they do not swap
    // places on a refresh.
    std::stable_sort(rows.begin(), rows.end(), [](const CAInterfaceRef &a, const CAInterfaceRef &b) {
        const bool aAuto = a && a->interfaceType() == CAInterface::AutomaticRow;
        const bool bAuto = b && b->interfaceType() == CAInterface::AutomaticRow;
        if (aAuto != bAuto)
            return aAuto;
        // Two automatic rows must compare as equal, because the sort requires that neither comes
        // before the other.
        if (aAuto)
            return false;
        const qint64 sa = a ? wholeScore(*a) : 0;
        const qint64 sb = b ? wholeScore(*b) : 0;
        return sa > sb;
    });
}

QColor CAInterfaceRanking::textColorForScore(double score)
{
    // A score of 0 gives 0.8, 25 gives 0.3, and from 40 upwards the result is black. The clamp
    // keeps the value in the range that fromRgbF() accepts.
    const float grey = std::clamp(0.8f - float(score) / 50.0f, 0.0f, 1.0f);
    return QColor::fromRgbF(grey, grey, grey, 1.0f);
}
