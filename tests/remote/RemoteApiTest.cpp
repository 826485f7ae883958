/*
 * Checks the JSON documents of the remote server against snapshots the tests make. Most tests
 * build targets with known samples, publish them to the fixture's store, start the server and
 * compare the answers to real HTTP requests key by key; one asks the document builder directly.
 * Settings are the second input, written through Configuration in the same process. The last test
 * keeps adding samples and publishing while curl sends requests in parallel.
 */
#include "RemoteDocuments.h"
#include "RemoteServerFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"

#include "MonotonicClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSysInfo>
#include <atomic>
#include <cmath>
#include <thread>

namespace {
const QString RouterUuid = QStringLiteral("1A1B1C1D-2222-4333-8444-55555555555E");
const QString LocalUuid = QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const QString PingUuid = QStringLiteral("0F0F0F0F-1E1E-4D2D-8C3C-4B4B4B4B4B4B");
// The names describe only some of the uses: this one is a hidden target in one test, a target
// nobody published in another and one with a single sample in a third.
const QString HiddenUuid = QStringLiteral("99999999-8888-4777-8666-555555555555");

// Compared as sets, so the order of keys does not matter but a missing key and an extra one both
// fail.
QSet<QString> keysOf(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> set(std::initializer_list<const char *> names)
{
    QSet<QString> result;
    for (const char *name : names)
        result.insert(QString::fromLatin1(name));
    return result;
}
} // namespace

class RemoteApi : public RemoteServerFixture
{
protected:
    // Uses EXPECT because the fatal ASSERT forms cannot stand in a function that returns a value.
    // After a failure the caller goes on, with an empty object if the body was not JSON. The check
    // for 200 holds for unknown targets too.
    QJsonObject document(const QString &path)
    {
        const auto answer = get(path);
        EXPECT_EQ(answer.status, 200) << path.toStdString();
        EXPECT_TRUE(answer.isJsonObject()) << answer.body.toStdString();
        return answer.json();
    }
};

TEST_F(RemoteApi, MetadataNamesTheProgramAndTheHost)
{
    startServer();
    const QJsonObject metadata = document(QStringLiteral("/api/v1/metadata"));
    EXPECT_EQ(keysOf(metadata), set({"corvaneVersion", "corvaneBuild", "corvaneHostname"}));
    // The test program sets no application version.
    EXPECT_EQ(metadata.value(QStringLiteral("corvaneVersion")).toString(), QStringLiteral("Unknown"));
    // The build text is not fixed by the test, so it only has to be there.
    EXPECT_FALSE(metadata.value(QStringLiteral("corvaneBuild")).toString().isEmpty());
    EXPECT_EQ(metadata.value(QStringLiteral("corvaneHostname")).toString(), QSysInfo::machineHostName());
}

TEST_F(RemoteApi, ConfigurationListsTheVisibleTargetsInDisplayOrder)
{
    Configuration::set(Keys::RefreshInterval, qint64(1500));
    Configuration::set(Keys::GraphUnits, qint64(1));
    startServer();

    // Nothing is published yet: the list must still be there as an empty array, not be left out.
    QJsonObject empty = document(QStringLiteral("/api/v1/configuration"));
    EXPECT_EQ(keysOf(empty), set({"monitoredTargets", "settings"}));
    EXPECT_TRUE(empty.value(QStringLiteral("monitoredTargets")).isArray());
    EXPECT_TRUE(empty.value(QStringLiteral("monitoredTargets")).toArray().isEmpty());

    RemoteSnapshot snapshot;
    snapshot.targets.push_back(bandwidthTarget(RouterUuid, QStringLiteral("Router"), QStringLiteral("snmp")));
    // Placed between visible targets, so the answer must close the gap and keep the order of the
    // rest: four published, three listed.
    RemoteTargetSnapshot hidden = bandwidthTarget(HiddenUuid, QStringLiteral("Hidden"));
    hidden.visible = false;
    snapshot.targets.push_back(hidden);
    snapshot.targets.push_back(latencyTarget(PingUuid, QStringLiteral("Internet")));
    snapshot.targets.push_back(bandwidthTarget(LocalUuid, QStringLiteral("This computer"), QStringLiteral("local")));
    // Published while the server runs; the next request must show the new snapshot.
    store->publish(std::move(snapshot));

    const QJsonObject configuration = document(QStringLiteral("/api/v1/configuration"));
    const QJsonObject settings = configuration.value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(keysOf(settings), set({"refreshInterval", "graphUnits"}));
    EXPECT_EQ(settings.value(QStringLiteral("refreshInterval")).toVariant().toLongLong(), 1500);
    EXPECT_EQ(settings.value(QStringLiteral("graphUnits")).toVariant().toLongLong(), 1);

    const QJsonArray targets = configuration.value(QStringLiteral("monitoredTargets")).toArray();
    // Stops the test here on a wrong count, since the loop below takes exactly three entries.
    ASSERT_EQ(targets.size(), 3);
    struct Expected {
        QString uuid, description, type, protocol;
    };
    // Two values differ from what went in: the protocol "local" is reported as "upnp", and a
    // latency target still has the protocol key, with an empty string.
    const Expected expected[] = {
        {RouterUuid, QStringLiteral("Router"), QStringLiteral("bandwidth"), QStringLiteral("snmp")},
        {PingUuid, QStringLiteral("Internet"), QStringLiteral("connectionquality"), QString()},
        {LocalUuid, QStringLiteral("This computer"), QStringLiteral("bandwidth"), QStringLiteral("upnp")},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject target = targets.at(i).toObject();
        EXPECT_EQ(keysOf(target), set({"description", "uuid", "type", "bandwidthProtocol"}));
        EXPECT_EQ(target.value(QStringLiteral("uuid")).toString(), expected[i].uuid);
        EXPECT_EQ(target.value(QStringLiteral("description")).toString(), expected[i].description);
        EXPECT_EQ(target.value(QStringLiteral("type")).toString(), expected[i].type);
        EXPECT_TRUE(target.value(QStringLiteral("bandwidthProtocol")).isString());
        EXPECT_EQ(target.value(QStringLiteral("bandwidthProtocol")).toString(), expected[i].protocol);
    }
    // Settings outlive a test within the process. An invalid QVariant stands for an absent
    // setting, as in the usage monitor cases below, so later tests do not start with these values.
    Configuration::set(Keys::RefreshInterval, QVariant());
    Configuration::set(Keys::GraphUnits, QVariant());
}

TEST_F(RemoteApi, LatestDetailsOfABandwidthTarget)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot router = bandwidthTarget(RouterUuid, QStringLiteral("Router"));
    // The last sample is the newest and the only one this document reports: 153600 in and 512 out.
    router.inDataArray = series({1000, 2048, 153600});
    router.outDataArray = series({10, 20, 512});
    router.downloadColor = KTColor::rgb(1, 0, 0);
    router.status = 4;
    router.errorMessage = QStringLiteral("Interface appears inactive");
    router.visible = false; // hidden targets are still answered
    snapshot.targets.push_back(router);
    // Given no samples, colours or status, to show what the document falls back to.
    snapshot.targets.push_back(bandwidthTarget(LocalUuid, QStringLiteral("Empty")));
    store->publish(std::move(snapshot));
    startServer();

    const QJsonObject details = document(QStringLiteral("/api/v1/latestDetails/") + RouterUuid);
    EXPECT_EQ(keysOf(details), set({"uuid", "inBytesFormatted", "outBytesFormatted", "downColor", "upColor", "status",
                                    "errorMessage"}));
    EXPECT_EQ(details.value(QStringLiteral("uuid")).toString(), RouterUuid);
    EXPECT_EQ(details.value(QStringLiteral("inBytesFormatted")).toString(), GraphDataArray::numberAsFormattedString(153600, 8));
    EXPECT_EQ(details.value(QStringLiteral("outBytesFormatted")).toString(), GraphDataArray::numberAsFormattedString(512, 8));
    EXPECT_EQ(details.value(QStringLiteral("downColor")).toString(), QStringLiteral("#FF0000"));
    // No upload colour was set, so a colour name comes back instead of a hexadecimal value.
    EXPECT_EQ(details.value(QStringLiteral("upColor")).toString(), QStringLiteral("blue"));
    // toInt() gives 0 for a value that is not a number, so the type is checked on its own.
    EXPECT_TRUE(details.value(QStringLiteral("status")).isDouble());
    EXPECT_EQ(details.value(QStringLiteral("status")).toInt(), 4);
    EXPECT_EQ(details.value(QStringLiteral("errorMessage")).toString(), QStringLiteral("Interface appears inactive"));

    // Without samples the figures are formatted as zero, and the document is otherwise answered as
    // usual.
    const QJsonObject empty = document(QStringLiteral("/api/v1/latestDetails/") + LocalUuid);
    EXPECT_EQ(empty.value(QStringLiteral("inBytesFormatted")).toString(), GraphDataArray::numberAsFormattedString(0, 8));
    EXPECT_EQ(empty.value(QStringLiteral("downColor")).toString(), QStringLiteral("green"));
    EXPECT_EQ(empty.value(QStringLiteral("errorMessage")).toString(), QString());

    // An unknown identifier gives status 200 and an empty object, not an error status. The match
    // is case sensitive: the router's own identifier in lower case counts as unknown.
    EXPECT_TRUE(document(QStringLiteral("/api/v1/latestDetails/") + HiddenUuid).isEmpty());
    EXPECT_TRUE(document(QStringLiteral("/api/v1/latestDetails/") + RouterUuid.toLower()).isEmpty());
}

TEST_F(RemoteApi, LatestDetailsOfALatencyTarget)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot ping = latencyTarget(PingUuid, QStringLiteral("Internet"));
    // Again the last value is the one reported, 25000 here.
    ping.connectionQualityDataArray = series({12000, 25000}, GraphDataArray::Latency);
    ping.latestLatencyColor = KTColor::rgb(1, 0.5, 0);
    ping.status = 0;
    snapshot.targets.push_back(ping);
    RemoteTargetSnapshot quiet = latencyTarget(LocalUuid, QStringLiteral("Router hop"));
    quiet.latestLatencyColor = KTColor::rgb(1, 0, 0); // not used while the series is empty
    snapshot.targets.push_back(quiet);
    store->publish(std::move(snapshot));
    startServer();

    const QJsonObject details = document(QStringLiteral("/api/v1/latestDetails/") + PingUuid);
    EXPECT_EQ(keysOf(details), set({"uuid", "responseTimeFormatted", "latencyColor", "status", "errorMessage"}));
    EXPECT_EQ(details.value(QStringLiteral("responseTimeFormatted")).toString(), GraphDataArray::numberAsFormattedString(25000, 1));
    // Half of 255 is 127.5, rounded up to 128, which is 80 in hexadecimal.
    EXPECT_EQ(details.value(QStringLiteral("latencyColor")).toString(), QStringLiteral("#FF8000"));
    EXPECT_EQ(details.value(QStringLiteral("status")).toInt(), 0);

    const QJsonObject empty = document(QStringLiteral("/api/v1/latestDetails/") + LocalUuid);
    // The red set above must not appear: with no samples the colour is this fixed grey.
    EXPECT_EQ(empty.value(QStringLiteral("latencyColor")).toString(), QStringLiteral("#555555"));
    EXPECT_EQ(empty.value(QStringLiteral("responseTimeFormatted")).toString(), GraphDataArray::numberAsFormattedString(0, 1));
}

// Covers the limit on rows, the order, error samples, series of unequal length and a series too
// short to give a row.
TEST_F(RemoteApi, GraphDataOfABandwidthTargetRunsNewestFirst)
{
    std::vector<double> many;
    // Sample i holds i * 100, so a value tells which sample a row came from.
    for (int i = 0; i < 75; ++i)
        many.push_back(i * 100.0);
    many[74] = -1; // an error sample
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot router = bandwidthTarget(RouterUuid, QStringLiteral("Router"));
    router.inDataArray = series(many);
    router.outDataArray = series(many);
    router.uploadColor = KTColor::rgb(0, 0, 1);
    snapshot.targets.push_back(router);

    RemoteTargetSnapshot shortOut = bandwidthTarget(LocalUuid, QStringLiteral("Local"));
    shortOut.inDataArray = series({1, 2, 3, 4, 5});
    shortOut.outDataArray = series({10, 20, 30, 40});
    snapshot.targets.push_back(shortOut);

    RemoteTargetSnapshot single = bandwidthTarget(HiddenUuid, QStringLiteral("One sample"));
    single.inDataArray = series({7});
    single.outDataArray = series({7});
    snapshot.targets.push_back(single);
    store->publish(std::move(snapshot));
    startServer();

    const QJsonObject graph = document(QStringLiteral("/api/v1/latestGraphData/") + RouterUuid);
    EXPECT_EQ(keysOf(graph), set({"uuid", "upColor", "downColor", "graphData"}));
    EXPECT_EQ(graph.value(QStringLiteral("upColor")).toString(), QStringLiteral("#0000FF"));
    EXPECT_EQ(graph.value(QStringLiteral("downColor")).toString(), QStringLiteral("green"));
    const QJsonArray rows = graph.value(QStringLiteral("graphData")).toArray();
    // Of the 75 samples only the newest 60 are sent.
    ASSERT_EQ(rows.size(), 60);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        EXPECT_EQ(keysOf(row), set({"inBandwidth", "outBandwidth", "inTimestamp"}));
        // Row 0 is sample 74, the error, passed on as -1 and not skipped. Row 1 is sample 73 with
        // 7300, and row 59 is sample 15 with 1500.
        const double expected = i == 0 ? -1.0 : (74 - i) * 100.0;
        EXPECT_EQ(row.value(QStringLiteral("inBandwidth")).toDouble(), expected);
        EXPECT_EQ(row.value(QStringLiteral("outBandwidth")).toDouble(), expected);
        // The age in seconds grows with the row: 0 for the newest sample, 59 for the last row.
        EXPECT_EQ(row.value(QStringLiteral("inTimestamp")).toVariant().toLongLong(), i) << "row " << i;
    }
    // toLongLong() above would accept the string "1" as well; the written text shows that the
    // value is a bare number.
    EXPECT_EQ(QJsonDocument(rows.at(1).toObject()).toJson(QJsonDocument::Compact).contains("\"inTimestamp\":1"), true);

    // Five inbound samples give four rows; the outbound list holds three, and the rows stop there.
    const QJsonArray shortRows = document(QStringLiteral("/api/v1/latestGraphData/") + LocalUuid)
                                     .value(QStringLiteral("graphData"))
                                     .toArray();
    ASSERT_EQ(shortRows.size(), 3);
    // The two lists are paired from their newest ends: 5 with 40, 4 with 30, 3 with 20. Pairing
    // from the oldest ends would put 4 beside 40.
    EXPECT_EQ(shortRows.at(0).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 5);
    EXPECT_EQ(shortRows.at(0).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 40);
    EXPECT_EQ(shortRows.at(2).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 3);
    EXPECT_EQ(shortRows.at(2).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 20);

    // The oldest sample is never sent, so a single sample leaves no rows. The document keeps all
    // its keys, unlike that of an unknown target.
    const QJsonObject one = document(QStringLiteral("/api/v1/latestGraphData/") + HiddenUuid);
    EXPECT_EQ(keysOf(one), set({"uuid", "upColor", "downColor", "graphData"}));
    EXPECT_TRUE(one.value(QStringLiteral("graphData")).isArray());
    EXPECT_TRUE(one.value(QStringLiteral("graphData")).toArray().isEmpty());

    // Both identifiers are unknown, one by its case alone, and give an empty object as with
    // latestDetails.
    EXPECT_TRUE(document(QStringLiteral("/api/v1/latestGraphData/") + RouterUuid.toLower()).isEmpty());
    EXPECT_TRUE(document(QStringLiteral("/api/v1/latestGraphData/12345678-1234-4234-8234-123456789ABC")).isEmpty());
}

// The opposite order to the bandwidth rows: a client must not treat the two lists alike.
TEST_F(RemoteApi, GraphDataOfALatencyTargetRunsOldestFirst)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot ping = latencyTarget(PingUuid, QStringLiteral("Internet"));
    ping.connectionQualityDataArray = series({5000, 6000, -1, 8000}, GraphDataArray::Latency);
    ping.normalCongestionColor = KTColor::rgb(0, 1, 0);
    snapshot.targets.push_back(ping);
    RemoteTargetSnapshot empty = latencyTarget(LocalUuid, QStringLiteral("Nothing yet"));
    snapshot.targets.push_back(empty);
    store->publish(std::move(snapshot));
    startServer();

    const QJsonObject graph = document(QStringLiteral("/api/v1/latestGraphData/") + PingUuid);
    EXPECT_EQ(keysOf(graph), set({"uuid", "latencyColor", "graphData"}));
    EXPECT_EQ(graph.value(QStringLiteral("latencyColor")).toString(), QStringLiteral("#00FF00"));
    const QJsonArray rows = graph.value(QStringLiteral("graphData")).toArray();
    // Four samples give three rows: the oldest, 5000, is left out, while the error sample keeps
    // its place as -1. The ages therefore fall from 2 to 0.
    ASSERT_EQ(rows.size(), 3);
    const double latencies[] = {6000, -1, 8000};
    const qint64 ages[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows.at(i).toObject();
        EXPECT_EQ(keysOf(row), set({"latency", "timestamp"}));
        EXPECT_EQ(row.value(QStringLiteral("latency")).toDouble(), latencies[i]);
        EXPECT_EQ(row.value(QStringLiteral("timestamp")).toVariant().toLongLong(), ages[i]);
    }
    // With no samples and no colour set this document says "green", whereas latestDetails gives a
    // grey for an empty latency series.
    const QJsonObject none = document(QStringLiteral("/api/v1/latestGraphData/") + LocalUuid);
    EXPECT_EQ(none.value(QStringLiteral("latencyColor")).toString(), QStringLiteral("green"));
    EXPECT_TRUE(none.value(QStringLiteral("graphData")).toArray().isEmpty());
}

TEST_F(RemoteApi, AgesAreWholeSecondsRoundedDown)
{
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot ping = latencyTarget(PingUuid, QStringLiteral("Internet"));
    // Three samples: 2.7 s, 1.7 s and 0.7 s old; the oldest is never sent.
    ping.connectionQualityDataArray = series({1, 2, 3}, GraphDataArray::Latency, 0.7);
    snapshot.targets.push_back(ping);
    // Asked directly, without the server and curl, because the ages depend on the time that
    // passes: 1.7 s has less than 0.3 s to spare before it would count as 2.
    const RemoteDocuments documents{QString(), QString()};
    const QJsonArray rows =
        documents.getLatestGraphData(RemoteDocuments::targetForPath(snapshot, QStringLiteral("/api/v1/latestGraphData/") + PingUuid))
            .value(QStringLiteral("graphData"))
            .toArray();
    ASSERT_EQ(rows.size(), 2);
    // Rounding to the nearest second would give 2 and 1 here.
    EXPECT_EQ(rows.at(0).toObject().value(QStringLiteral("timestamp")).toInt(), 1);
    EXPECT_EQ(rows.at(1).toObject().value(QStringLiteral("timestamp")).toInt(), 0);
}

TEST_F(RemoteApi, NumbersThatAreNotFiniteGiveTheErrorDocument)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot router = bandwidthTarget(RouterUuid, QStringLiteral("Router"));
    // The bad value sits in the middle: it is not the oldest sample, so it falls among the graph
    // rows, and the newest stays a finite 3 for the last check of this test.
    router.inDataArray = series({1, std::nan(""), 3});
    router.outDataArray = series({1, 2, 3});
    snapshot.targets.push_back(router);
    UsageMonitorFigures usage;
    usage.targetDescription = QStringLiteral("Router");
    usage.currentAnytimeUsageDownloadBytes = INFINITY;
    snapshot.usageMonitor = usage;
    store->publish(std::move(snapshot));
    // Both settings are needed to reach the infinite figure: with the monitor off the document
    // holds only its flag, and quota type 0 selects the anytime figures, where the infinity is.
    Configuration::set(Keys::UsageMonitorEnabled, true);
    Configuration::set(Keys::UsageMonitorQuotaType, qint64(0));
    startServer();

    // JSON has no form for NaN or infinity, so this object replaces the whole document, not just
    // the bad number. The HTTP status stays 200.
    const QJsonObject error{{QStringLiteral("errorCode"), 101}, {QStringLiteral("errorDescription"), QStringLiteral("Invalid JSON object")}};
    for (const QString &path : {QStringLiteral("/api/v1/latestGraphData/") + RouterUuid, QStringLiteral("/api/v1/usageMonitorData")}) {
        SCOPED_TRACE(path.toStdString());
        const auto answer = get(path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json(), error);
        EXPECT_EQ(keysOf(answer.json()), set({"errorCode", "errorDescription"}));
    }
    // The latest values are finite, so that document is still answered.
    EXPECT_EQ(document(QStringLiteral("/api/v1/latestDetails/") + RouterUuid).value(QStringLiteral("uuid")).toString(), RouterUuid);
}

TEST_F(RemoteApi, UsageMonitorDocumentFollowsTheSettingsAndTheMonitor)
{
    UsageMonitorFigures usage;
    usage.targetDescription = QStringLiteral("Internet gateway");
    // These fractions are exact in binary, so the float values equal the double constants compared
    // below.
    usage.daysRemaining = 12.75f;
    usage.hoursRemaining = 18.0f;
    usage.currentAnytimeUsageDownloadBytes = 1.5e9;
    usage.currentAnytimeUsageUploadBytes = 2.5e8;
    usage.maximumAnytimeQuotaBytes = 1e11;
    // Each figure has its own value, so a mix-up of download and upload or of peak and off-peak
    // would show.
    usage.currentPeakUsageDownloadBytes = 1;
    usage.currentPeakUsageUploadBytes = 2;
    usage.currentOffPeakUsageDownloadBytes = 3;
    usage.currentOffPeakUsageUploadBytes = 4;
    usage.maximumPeakQuotaBytes = 5;
    usage.maximumOffPeakQuotaBytes = 6.5;
    startServer();

    // In every document with the monitor on; the quota type then decides which byte figures join
    // them. The plus signs below form the union of two sets.
    const QSet<QString> common = set({"usageMonitorEnabled", "usageMonitorTargetDescription", "quotaType", "daysRemaining",
                                      "hoursRemaining"});
    const QSet<QString> anytime = common + set({"currentAnytimeUsageDownloadBytes", "currentAnytimeUsageUploadBytes",
                                                "maximumAnytimeQuotaBytes"});
    // The keys spell "Offpeak" where the fields of the figures spell "OffPeak".
    const QSet<QString> peak = common + set({"currentPeakUsageDownloadBytes", "currentPeakUsageUploadBytes",
                                             "currentOffpeakUsageDownloadBytes", "currentOffpeakUsageUploadBytes",
                                             "maximumPeakQuotaBytes", "maximumOffpeakQuotaBytes"});
    // A copy that differs only in its missing description, which alone must be enough to turn the
    // document off.
    UsageMonitorFigures withoutTarget = usage;
    withoutTarget.targetDescription.reset();
    struct Case {
        const char *name;
        QVariant enabled;
        qint64 quotaType;
        std::optional<UsageMonitorFigures> monitor;
        QSet<QString> keys;
    };
    // The full document needs three things: the setting on, a usage monitor in the snapshot and a
    // target description. Each is taken away in turn. Of the quota types only 0 means anytime; 1
    // and 7 give the same keys.
    const Case cases[] = {
        {"setting off", false, 0, usage, set({"usageMonitorEnabled"})},
        {"setting absent", QVariant(), 0, usage, set({"usageMonitorEnabled"})},
        {"no usage monitor shown", true, 0, std::nullopt, set({"usageMonitorEnabled"})},
        {"usage monitor without target", true, 0, withoutTarget, set({"usageMonitorEnabled"})},
        {"anytime", true, 0, usage, anytime},
        {"peak and off-peak", true, 1, usage, peak},
        {"any other quota type", true, 7, usage, peak},
    };
    // One server answers all the cases, so it must take the settings and the snapshot afresh for
    // each request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::set(Keys::UsageMonitorEnabled, c.enabled);
        Configuration::set(Keys::UsageMonitorQuotaType, c.quotaType);
        RemoteSnapshot snapshot;
        snapshot.usageMonitor = c.monitor;
        store->publish(std::move(snapshot));
        const QJsonObject document = this->document(QStringLiteral("/api/v1/usageMonitorData"));
        EXPECT_EQ(keysOf(document), c.keys);
        // An off document has one key, the anytime one 8 and the peak one 11, so the size tells
        // them apart.
        const bool on = c.keys.size() > 1;
        EXPECT_TRUE(document.value(QStringLiteral("usageMonitorEnabled")).isBool());
        EXPECT_EQ(document.value(QStringLiteral("usageMonitorEnabled")).toBool(), on);
        if (!on)
            continue;
        EXPECT_EQ(document.value(QStringLiteral("usageMonitorTargetDescription")).toString(), QStringLiteral("Internet gateway"));
        // Quota type 7 is reported as "peakoffpeak" too.
        EXPECT_EQ(document.value(QStringLiteral("quotaType")).toString(),
                  c.quotaType == 0 ? QStringLiteral("anytime") : QStringLiteral("peakoffpeak"));
        EXPECT_EQ(document.value(QStringLiteral("daysRemaining")).toDouble(), 12.75);
        EXPECT_EQ(document.value(QStringLiteral("hoursRemaining")).toDouble(), 18.0);
        if (c.quotaType == 0) {
            EXPECT_EQ(document.value(QStringLiteral("currentAnytimeUsageDownloadBytes")).toDouble(), 1.5e9);
            EXPECT_EQ(document.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble(), 2.5e8);
            EXPECT_EQ(document.value(QStringLiteral("maximumAnytimeQuotaBytes")).toDouble(), 1e11);
        } else {
            EXPECT_EQ(document.value(QStringLiteral("currentOffpeakUsageDownloadBytes")).toDouble(), 3);
            EXPECT_EQ(document.value(QStringLiteral("currentOffpeakUsageUploadBytes")).toDouble(), 4);
            EXPECT_EQ(document.value(QStringLiteral("maximumOffpeakQuotaBytes")).toDouble(), 6.5);
            EXPECT_EQ(document.value(QStringLiteral("maximumPeakQuotaBytes")).toDouble(), 5);
        }
    }

    // Without automatic reset the days are -1 while the hours remain.
    Configuration::set(Keys::UsageMonitorEnabled, true);
    // Set back because the loop ended with quota type 7.
    Configuration::set(Keys::UsageMonitorQuotaType, qint64(0));
    UsageMonitorFigures noReset = usage;
    // The negative value must come through as it is, neither cut to zero nor dropped with its key.
    noReset.daysRemaining = -1;
    noReset.hoursRemaining = 6;
    RemoteSnapshot snapshot;
    snapshot.usageMonitor = noReset;
    store->publish(std::move(snapshot));
    const QJsonObject document = this->document(QStringLiteral("/api/v1/usageMonitorData"));
    EXPECT_EQ(document.value(QStringLiteral("daysRemaining")).toDouble(), -1);
    EXPECT_EQ(document.value(QStringLiteral("hoursRemaining")).toDouble(), 6);
}

TEST_F(RemoteApi, ConcurrentRequestsWhileSamplesArriveAndTicksPublish)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot router = bandwidthTarget(RouterUuid, QStringLiteral("Router"));
    snapshot.targets.push_back(router);
    // Publishes a copy that still refers to the same sample arrays as router, so what the writer
    // adds reaches the documents without a new publish.
    store->publish(snapshot);
    startServer();

    std::atomic<bool> stop{false};
    // Uses the locals of this test by reference, so it must be joined before they go. No ASSERT
    // may stand between here and the join: returning early would destroy a running std::thread,
    // which ends the program.
    std::thread writer([&] {
        quint64 t = MonotonicClock::nowNanoseconds();
        qint64 counter = 0;
        for (int round = 1; !stop; ++round) {
            // Time moves 1 ms per sample, in nanoseconds, however fast the loop turns, and the
            // delta says the same. The counters rise by 1000 in and 500 out each round.
            t += 1000000;
            counter += 1000;
            const quint64 delta = 1000000;
            router.inDataArray->add(counter, true, &delta, &t, 1.0);
            router.outDataArray->add(counter / 2, true, &delta, &t, 1.0);
            if (round % 50 == 0)
                store->publish(snapshot); // a poll tick
        }
    });
    // Each -o belongs to one URL in order. The 40 here are used up by these URLs, so only the one
    // get() appends last writes its body to standard output: 41 requests, up to 8 at a time.
    QStringList arguments;
    for (int i = 0; i < 40; ++i)
        arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << url(QStringLiteral("/api/v1/latestGraphData/") + RouterUuid);
    const auto many = HttpTestClient::get(url(QStringLiteral("/api/v1/latestGraphData/") + RouterUuid),
                                          QStringList{QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("8")} + arguments);
    // The writer runs until curl has finished, so all the parallel requests meet samples still
    // being added.
    stop = true;
    writer.join();
    // The writer has ended, so the last request reads arrays that no longer change.
    store->publish(snapshot);
    const auto last = get(QStringLiteral("/api/v1/latestGraphData/") + RouterUuid);
    // Only the error is looked at: the parallel answers all dump their headers into one file, so
    // the status there belongs to no particular request.
    EXPECT_TRUE(many.error.isEmpty()) << many.error.toStdString();
    EXPECT_EQ(last.status, 200);
    // A full graph of 60 rows takes at least 61 samples, as the oldest is not sent. It shows that
    // the samples added by the thread did arrive.
    EXPECT_EQ(last.json().value(QStringLiteral("graphData")).toArray().size(), 60);
}
