#pragma once

#include "CAInterface.h"

#include <QColor>
#include <QVariant>
#include <optional>

// The ranking of an interface chooser's rows: a score per row from its
// address, traffic and status, rescaled so the best row gets 50, and the sort
// that puts the automatic entry first and then the best-scored rows. Callers
// hold their list lock around these.
class CAInterfaceRanking
{
public:
    CAInterfaceRanking() = delete;

    static void scoreInterfacesList(const CAInterfaceList &rows, const std::optional<QString> &internetIpAddress);
    static void sortInterfacesByScore(CAInterfaceList &rows);
    // The first-pass score of one row (before rescaling).
    static qint64 firstPassScore(const CAInterface &row, const std::optional<QString> &internetIpAddress);
    // A grey, darker for a higher score.
    static QColor textColorForScore(double score);
    // The row's whole-number score (0 without one).
    static qint64 wholeScore(const CAInterface &row);
    // The leading decimal number of a text (0 when there is none); a number gives its value.
    static double leadingNumber(const QVariant &value);
};
