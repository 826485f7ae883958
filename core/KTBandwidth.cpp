/*
 * Builds the rows of the three pop-up menus in the constructor. Label and rate pairs go through
 * rateRows(), which has row() turn each into a dictionary. The same label can stand for different
 * rates from list to list, so the number, not the label, tells what was chosen.
 */
#include "KTBandwidth.h"

#include "ConfigurationKeys.h"

#include <QVariantMap>

#include <initializer_list>
#include <utility>

namespace {
// The value keeps the type it comes with: a double stays a double, which the scale list relies on
// for its first two rows.
QVariantMap row(const char *label, const QVariant &value)
{
    return QVariantMap{{Keys::ChoiceLabel, QString::fromUtf8(label)}, {Keys::ChoiceValue, value}};
}

// Takes the rates as qint64 because 10Gbps, 10000000000, is beyond a 32-bit integer.
QVariantList rateRows(std::initializer_list<std::pair<const char *, qint64>> rows)
{
    QVariantList list;
    for (const auto &[label, value] : rows)
        list.append(row(label, QVariant::fromValue<qint64>(value)));
    return list;
}
} // namespace

KTBandwidth::KTBandwidth()
{
    inBandwidthChoices_ = rateRows({
        {"Automatic", 0},
        {"Custom...", 1},
        {"56Kbps", 56000},
        {"256Kbps", 262144},
        {"512Kbps", 524288},
        {"1Mbps", 1048576},
        {"2Mbps", 2097152},
        {"4Mbps", 4194304},
        {"8Mbps", 8388608},
        {"10Mbps", 10240000},
        {"12Mbps", 12288000},
        {"16Mbps", 16392000},
        {"24Mbps", 24576000},
        {"36Mbps", 36000000},
        {"50Mbps", 50000000},
        {"75Mbps", 75000000},
        {"100Mbps", 100000000},
        {"200Mbps", 200000000},
        {"350Mbps", 350000000},
        {"500Mbps", 500000000},
        {"1Gbps", 1000000000},
        {"10Gbps", 10000000000LL},
    });

    // This list has rows the download list lacks, such as 128Kbps and 768Kbps, so row numbers do
    // not carry over: 1Mbps is at index 5 there and 7 here. Rates differ too: 10Mbps is 10240000
    // there and 10000000 here.
    outBandwidthChoices_ = rateRows({
        {"Automatic", 0},
        {"Custom...", 1},
        {"56Kbps", 56000},
        {"128Kbps", 128000},
        {"256Kbps", 262144},
        {"512Kbps", 524288},
        {"768Kbps", 768000},
        {"1Mbps", 1048576},
        {"1.5Mbps", 1536000},
        {"2Mbps", 2097152},
        {"3Mbps", 3072000},
        {"4Mbps", 4194304},
        {"5Mbps", 5000000},
        {"8Mbps", 8388608},
        {"10Mbps", 10000000},
        {"12Mbps", 12000000},
        {"16Mbps", 16384000},
        {"24Mbps", 24000000},
        {"36Mbps", 36000000},
        {"50Mbps", 50000000},
        {"75Mbps", 75000000},
        {"100Mbps", 102400000},
        {"200Mbps", 204800000},
        {"350Mbps", 350000000},
        {"500Mbps", 500000000},
        {"1Gbps", 1024000000},
        {"10Gbps", 10240000000LL},
    });

    // The first two scale values are reals, the rest whole numbers.
    graphScalingChoices_ = {row("Automatic", 0.0), row("Available bandwidth", 1.0)};
    // Appends the rates one by one after the two rows above, which must stay first; 1Mbps is
    // 1024000 here, against 1048576 in the other two lists.
    graphScalingChoices_ += rateRows({
        {"56Kbps", 56000},
        {"128Kbps", 128000},
        {"256Kbps", 256000},
        {"512Kbps", 512000},
        {"768Kbps", 768000},
        {"1Mbps", 1024000},
        {"1.5Mbps", 1500000},
        {"2Mbps", 2048000},
        {"3Mbps", 3072000},
        {"4Mbps", 4096000},
        {"5Mbps", 5000000},
        {"8Mbps", 8196000},
        {"10Mbps", 10000000},
        {"12Mbps", 12000000},
        {"16Mbps", 16000000},
        {"24Mbps", 24000000},
        {"36Mbps", 36000000},
        {"50Mbps", 50000000},
        {"75Mbps", 75000000},
        {"100Mbps", 100000000},
        {"200Mbps", 200000000},
        {"350Mbps", 350000000},
        {"500Mbps", 500000000},
        {"1Gbps", 1000000000},
        {"10Gbps", 10000000000LL},
    });
}
