/*
 * Pins the three choice lists that KTBandwidth returns: download speeds, upload speeds and graph
 * scales. Each list holds maps with a label and a numeric value, and the order of the rows is part
 * of what is checked. The tests pass their expected table to expectRows, which compares it entry
 * by entry; the graph test first checks its two leading entries by hand because their values are
 * doubles.
 */
#include "KTBandwidth.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {
struct Row {
    const char *label;
    // Needs 64 bits: the 10Gbps value, 10000000000, does not fit in 32.
    qint64 value;
};

// firstRow is the number of leading entries the caller checks itself. Table row i is compared with
// list entry i + firstRow.
void expectRows(const QVariantList &list, const std::vector<Row> &rows, int firstRow)
{
    // Fatal, because the loop indexes the list by the table's length. It also catches surplus
    // entries at the end.
    ASSERT_EQ(list.size(), qsizetype(rows.size()) + firstRow);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QVariantMap row = list.at(qsizetype(i) + firstRow).toMap();
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(row.size(), 2);
        EXPECT_EQ(row.value(QStringLiteral("label")).toString(), QString::fromUtf8(rows[i].label));
        EXPECT_EQ(row.value(QStringLiteral("value")).toLongLong(), rows[i].value);
        // toLongLong() would also convert a double or a numeric string, so the stored type needs
        // its own check.
        EXPECT_EQ(row.value(QStringLiteral("value")).typeId(), QMetaType::LongLong);
    }
}
} // namespace

TEST(KTBandwidth, DownloadChoices)
{
    expectRows(KTBandwidth().inBandwidthChoices(),
               {{"Automatic", 0},          {"Custom...", 1},          {"56Kbps", 56000},
                {"256Kbps", 262144},       {"512Kbps", 524288},       {"1Mbps", 1048576},
                {"2Mbps", 2097152},        {"4Mbps", 4194304},        {"8Mbps", 8388608},
                {"10Mbps", 10240000},      {"12Mbps", 12288000},      {"16Mbps", 16392000},
                {"24Mbps", 24576000},      {"36Mbps", 36000000},      {"50Mbps", 50000000},
                {"75Mbps", 75000000},      {"100Mbps", 100000000},    {"200Mbps", 200000000},
                {"350Mbps", 350000000},    {"500Mbps", 500000000},    {"1Gbps", 1000000000},
                {"10Gbps", 10000000000LL}},
               0);
}

TEST(KTBandwidth, UploadChoices)
{
    // A label may carry another value than in the download list: 10Mbps is 10000000 here and
    // 10240000 there, so the two tables cannot be merged.
    expectRows(KTBandwidth().outBandwidthChoices(),
               {{"Automatic", 0},         {"Custom...", 1},         {"56Kbps", 56000},
                {"128Kbps", 128000},      {"256Kbps", 262144},      {"512Kbps", 524288},
                {"768Kbps", 768000},      {"1Mbps", 1048576},       {"1.5Mbps", 1536000},
                {"2Mbps", 2097152},       {"3Mbps", 3072000},       {"4Mbps", 4194304},
                {"5Mbps", 5000000},       {"8Mbps", 8388608},       {"10Mbps", 10000000},
                {"12Mbps", 12000000},     {"16Mbps", 16384000},     {"24Mbps", 24000000},
                {"36Mbps", 36000000},     {"50Mbps", 50000000},     {"75Mbps", 75000000},
                {"100Mbps", 102400000},   {"200Mbps", 204800000},   {"350Mbps", 350000000},
                {"500Mbps", 500000000},   {"1Gbps", 1024000000},    {"10Gbps", 10240000000LL}},
               0);
}

TEST(KTBandwidth, GraphScaleChoices)
{
    const QVariantList list = KTBandwidth().graphScalingChoices();
    ASSERT_GE(list.size(), 2);
    const QVariantMap automatic = list.at(0).toMap();
    EXPECT_EQ(automatic.value(QStringLiteral("label")).toString(), "Automatic");
    EXPECT_EQ(automatic.value(QStringLiteral("value")).typeId(), QMetaType::Double);
    EXPECT_EQ(automatic.value(QStringLiteral("value")).toDouble(), 0.0);
    const QVariantMap available = list.at(1).toMap();
    EXPECT_EQ(available.value(QStringLiteral("label")).toString(), "Available bandwidth");
    EXPECT_EQ(available.value(QStringLiteral("value")).typeId(), QMetaType::Double);
    EXPECT_EQ(available.value(QStringLiteral("value")).toDouble(), 1.0);
    // The 25 rows start at entry 2, so the list must hold exactly 27.
    expectRows(list,
               {{"56Kbps", 56000},       {"128Kbps", 128000},     {"256Kbps", 256000},     {"512Kbps", 512000},
                {"768Kbps", 768000},     {"1Mbps", 1024000},      {"1.5Mbps", 1500000},    {"2Mbps", 2048000},
                {"3Mbps", 3072000},      {"4Mbps", 4096000},      {"5Mbps", 5000000},      {"8Mbps", 8196000},
                {"10Mbps", 10000000},    {"12Mbps", 12000000},    {"16Mbps", 16000000},    {"24Mbps", 24000000},
                {"36Mbps", 36000000},    {"50Mbps", 50000000},    {"75Mbps", 75000000},    {"100Mbps", 100000000},
                {"200Mbps", 200000000},  {"350Mbps", 350000000},  {"500Mbps", 500000000},  {"1Gbps", 1000000000},
                {"10Gbps", 10000000000LL}},
               2);
}
