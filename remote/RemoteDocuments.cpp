/*
 * Turns a snapshot into the JSON documents of the API and then into ready responses. serialise()
 * calls the getters; each getter passes its object through answer(), which puts the error document
 * in place of one that holds an unwritable value, and serialised() makes the bytes and headers.
 * Bandwidth targets and the others take separate branches with different fields. Graph samples are
 * copied with GraphDataArray::snapshotOf() before use, so the values and timestamps of one series
 * belong together. Settings are read from Configuration while the documents are built, not from
 * the snapshot.
 */
#include "RemoteDocuments.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "MonotonicClock.h"
#include "RemoteKeys.h"
#include "Utility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <cmath>

namespace {
// Declared ahead because arrays and values are checked by functions that call each other.
bool valueIsWritable(const QJsonValue &value);

bool arrayIsWritable(const QJsonArray &array)
{
    for (const QJsonValue &v : array)
        if (!valueIsWritable(v))
            return false;
    return true;
}

// Follows nested arrays and objects down to their leaves; one unwritable leaf makes the whole
// value unwritable.
bool valueIsWritable(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // JSON has no form for NaN or infinity. Integers report the type Double as well and pass
        // this test.
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        return arrayIsWritable(value.toArray());
    case QJsonValue::Object:
        return RemoteDocuments::canBeWrittenAsJson(value.toObject());
    // Null counts as unwritable at any depth, so a getter must leave a missing value out or give
    // it a default rather than insert null.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    default:
        return true;
    }
}

// Takes anything with a truth test and "->", so it serves both a target's own series and an
// optional copy. The format is used only for the zero text of a missing series; an existing series
// formats its latest sample itself.
template <typename Series>
QString formattedLatest(const Series &series, quint64 format)
{
    if (!series)
        return GraphDataArray::numberAsFormattedString(0, format);
    return series->latestAsFormattedString();
}

// Age in whole seconds of a monotonic nanosecond timestamp; the clock is read anew each time.
qint64 ageOf(double timestamp)
{
    const quint64 now = Utility::machTimeToNanoseconds(MonotonicClock::ticks());
    // Zero, negative and NaN timestamps all become 0 here, because converting a negative or NaN
    // double to an unsigned integer is undefined.
    const quint64 stamp = timestamp > 0 ? quint64(timestamp) : 0;
    // A stamp at or ahead of the clock gives 0, where the unsigned subtraction would wrap round to
    // a huge age. The division drops the fraction: 2.9 seconds becomes 2.
    return stamp >= now ? 0 : qint64((now - stamp) / 1000000000ull);
}

const KTColor DarkGrey = KTColor::grey(1.0 / 3.0);
} // namespace

// The empty object depends on no snapshot, so the one response made here is shared by every set
// that serialise() builds.
RemoteDocuments::RemoteDocuments(QString applicationVersion, QString applicationBuild)
    : applicationVersion_(std::move(applicationVersion)), applicationBuild_(std::move(applicationBuild)),
      emptyObject_(serialised(QJsonObject()))
{
}

// QJsonObject keeps its keys sorted, so equal documents give equal bytes and therefore equal
// entity tags. A client can thus still get a 304 after a new publish that left the document
// unchanged.
std::shared_ptr<const HttpSharedResponse> RemoteDocuments::serialised(const QJsonObject &document)
{
    return std::make_shared<const HttpSharedResponse>(
        QByteArray("application/json"), QJsonDocument(document).toJson(QJsonDocument::Compact),
        HttpSharedResponse::Headers{{QByteArray("Cache-Control"), QByteArray("no-cache")}});
}

std::shared_ptr<const RemoteDocumentSet> RemoteDocuments::serialise(const RemoteSnapshot &snapshot,
                                                                    std::shared_ptr<const HttpSharedResponse> metadata,
                                                                    quint64 version) const
{
    RemoteDocumentSet::Documents documents;
    documents.version = version;
    // A metadata response handed in again keeps the gzip form it may already have, so that is not
    // compressed anew at each publish.
    documents.metadata = metadata ? std::move(metadata) : serialised(getMetadata());
    documents.configuration = serialised(getConfiguration(snapshot));
    documents.usageMonitorData = serialised(getUsageMonitorData(snapshot));
    documents.emptyObject = emptyObject_;
    documents.targets.reserve(qsizetype(snapshot.targets.size()));
    for (const RemoteTargetSnapshot &target : snapshot.targets) {
        // Lookups find the first target of a UUID, as the snapshot's own lookup does.
        if (target.uuid.isEmpty() || documents.targets.contains(target.uuid))
            continue;
        // Each getter reads the series for itself, so a sample that arrives between the two calls
        // can be in the graph data and yet be missing from the details.
        documents.targets.insert(target.uuid, RemoteDocumentSet::TargetDocuments{serialised(getLatestDetails(&target)),
                                                                                 serialised(getLatestGraphData(&target))});
    }
    return std::make_shared<const RemoteDocumentSet>(std::move(documents));
}

bool RemoteDocuments::canBeWrittenAsJson(const QJsonObject &document)
{
    // Stops at the first unwritable member; an empty object passes.
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (!valueIsWritable(it.value()))
            return false;
    return true;
}

QJsonObject RemoteDocuments::errorDocument()
{
    return QJsonObject{{QStringLiteral("errorCode"), 101}, {QStringLiteral("errorDescription"), QStringLiteral("Invalid JSON object")}};
}

// The document is replaced as a whole, never in part: a single infinite value in one graph row
// costs all the rows and colours. Once serialised, the error document is sent like any other, with
// status 200, so clients must look for errorCode in the body.
QJsonObject RemoteDocuments::answer(QJsonObject document)
{
    if (!canBeWrittenAsJson(document))
        return errorDocument();
    return document;
}

QString RemoteDocuments::colorText(const std::optional<KTColor> &color, const QString &fallback)
{
    return color ? color->hexString() : fallback;
}

std::optional<KTColor> RemoteDocuments::getColorFromConfiguration(const RemoteTargetSnapshot &target, const QString &key)
{
    if (key == RemoteKeys::DownloadColor)
        return target.downloadColor;
    if (key == RemoteKeys::UploadColor)
        return target.uploadColor;
    if (key == RemoteKeys::ConnectionQualityNormalCongestionColor)
        return target.normalCongestionColor;
    // An unknown key gives the same result as a colour that is not set, so callers use their
    // fallback for both.
    return std::nullopt;
}

QString RemoteDocuments::uuidInPath(const QString &path)
{
    // The first part of the path that has the form of a UUID, in any letter case.
    static const QRegularExpression uuidExpression = [] {
        // Built once, on the first call; optimize() compiles the pattern there instead of leaving
        // that to a later match.
        QRegularExpression expression(UUID_REGEX, QRegularExpression::CaseInsensitiveOption);
        expression.optimize();
        return expression;
    }();
    const QRegularExpressionMatch match = uuidExpression.match(path);
    // The piece keeps the letter case of the path. Since targets are compared exactly, an
    // upper-case spelling of a lower-case UUID passes the pattern but finds no target.
    return match.hasMatch() ? match.captured(0) : QString();
}

const RemoteTargetSnapshot *RemoteDocuments::targetForPath(const RemoteSnapshot &snapshot, const QString &path)
{
    return snapshot.targetForUuid(uuidInPath(path));
}

QJsonObject RemoteDocuments::getMetadata() const
{
    // Keeps all three fields present and non-empty, whatever the application or the system
    // reports.
    auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("Unknown") : text; };
    QJsonObject document;
    document.insert(QStringLiteral("corvaneVersion"), orUnknown(applicationVersion_));
    document.insert(QStringLiteral("corvaneBuild"), orUnknown(applicationBuild_));
    document.insert(QStringLiteral("corvaneHostname"), orUnknown(QSysInfo::machineHostName()));
    return answer(document);
}

QJsonObject RemoteDocuments::getConfiguration(const RemoteSnapshot &snapshot) const
{
    QJsonArray targets;
    for (const RemoteTargetSnapshot &target : snapshot.targets) {
        // Visibility affects this list alone; serialise() writes details and graph data for hidden
        // targets too.
        if (!target.visible)
            continue;
        targets.append(QJsonObject{{QStringLiteral("description"), target.description},
                                   {QStringLiteral("uuid"), target.uuid},
                                   {QStringLiteral("type"), target.typeText()},
                                   {QStringLiteral("bandwidthProtocol"), target.bandwidthProtocol()}});
    }
    const QJsonObject settings{{QStringLiteral("refreshInterval"), Configuration::getInteger(Keys::RefreshInterval)},
                               {QStringLiteral("graphUnits"), Configuration::getInteger(Keys::GraphUnits)}};
    QJsonObject document;
    document.insert(QStringLiteral("monitoredTargets"), targets);
    document.insert(QStringLiteral("settings"), settings);
    return answer(document);
}

QJsonObject RemoteDocuments::getLatestDetails(const RemoteTargetSnapshot *target) const
{
    // An empty object has nothing unwritable in it, so answer() returns it unchanged and the
    // client gets "{}".
    if (!target)
        return answer(QJsonObject());

    QJsonObject document;
    document.insert(QStringLiteral("uuid"), target->uuid);
    if (target->isBandwidthMonitorTarget()) {
        // The two texts are read one after the other, with no lock over both, so they need not
        // come from the same moment.
        document.insert(QStringLiteral("inBytesFormatted"), formattedLatest(target->inDataArray, 8));
        document.insert(QStringLiteral("outBytesFormatted"), formattedLatest(target->outDataArray, 8));
        document.insert(QStringLiteral("downColor"),
                        colorText(getColorFromConfiguration(*target, RemoteKeys::DownloadColor), QStringLiteral("green")));
        document.insert(QStringLiteral("upColor"),
                        colorText(getColorFromConfiguration(*target, RemoteKeys::UploadColor), QStringLiteral("blue")));
    } else {
        // The colour and the text of the same sample.
        const std::optional<GraphDataArray> latency = GraphDataArray::snapshotOf(target->connectionQualityDataArray, 1);
        // Grey stays unless a series exists, its latest sample is valid and a latest colour is
        // known. The series is tested first because an empty optional must not be dereferenced.
        KTColor latencyColor = DarkGrey;
        if (latency && latency->latestAsNumber().isValid() && target->latestLatencyColor)
            latencyColor = *target->latestLatencyColor;
        document.insert(QStringLiteral("responseTimeFormatted"), formattedLatest(latency, 1));
        document.insert(QStringLiteral("latencyColor"), latencyColor.hexString());
    }
    document.insert(QStringLiteral("status"), qint64(target->status));
    document.insert(QStringLiteral("errorMessage"), target->errorMessage);
    return answer(document);
}

// Builds one row per sample, at most DATA_POINTS of them. Bandwidth rows reverse the order that
// latestDataInRange() gives and latency rows keep it, so the two kinds of target list their
// samples in opposite directions.
QJsonObject RemoteDocuments::getLatestGraphData(const RemoteTargetSnapshot *target) const
{
    if (!target)
        return answer(QJsonObject());

    QJsonObject document;
    QJsonArray rows;
    if (target->isBandwidthMonitorTarget()) {
        std::vector<double> inValues, outValues;
        std::vector<qint64> ages;
        {
            // Copies of what is sent: values and their timestamps from the
            // same moment (a run leaves out the oldest sample it is given).
            const std::optional<GraphDataArray> in = GraphDataArray::snapshotOf(target->inDataArray, DATA_POINTS + 1);
            const std::optional<GraphDataArray> out = GraphDataArray::snapshotOf(target->outDataArray, DATA_POINTS + 1);
            if (in) {
                inValues = in->latestDataInRange(0, DATA_POINTS);
                // Only the in series supplies timestamps; out values are matched to them by
                // position.
                const std::vector<double> stamps = in->latestTimestampsInRange(0, DATA_POINTS);
                ages.reserve(stamps.size());
                // Ages are fixed when the document is written: a client that fetches it some
                // seconds later gets the same numbers until the next publish.
                for (double stamp : stamps)
                    ages.push_back(ageOf(stamp));
            }
            if (out)
                outValues = out->latestDataInRange(0, DATA_POINTS);
            // All three lists are turned round together; leaving one out would pair values with
            // the ages of other samples.
            std::reverse(inValues.begin(), inValues.end());
            std::reverse(outValues.begin(), outValues.end());
            std::reverse(ages.begin(), ages.end());
        }
        // Rows stop at the shorter list when one series holds a sample fewer.
        const size_t count = std::min({inValues.size(), outValues.size(), ages.size()});
        // A missing series leaves its list empty, so the count is 0 and graphData is written as an
        // empty array.
        for (size_t i = 0; i < count; ++i)
            rows.append(QJsonObject{{QStringLiteral("inBandwidth"), inValues[i]},
                                    {QStringLiteral("outBandwidth"), outValues[i]},
                                    {QStringLiteral("inTimestamp"), ages[i]}});
        document.insert(QStringLiteral("uuid"), target->uuid);
        document.insert(QStringLiteral("upColor"),
                        colorText(getColorFromConfiguration(*target, RemoteKeys::UploadColor), QStringLiteral("blue")));
        document.insert(QStringLiteral("downColor"),
                        colorText(getColorFromConfiguration(*target, RemoteKeys::DownloadColor), QStringLiteral("green")));
    } else {
        std::vector<double> values;
        std::vector<qint64> ages;
        {
            const std::optional<GraphDataArray> latency =
                GraphDataArray::snapshotOf(target->connectionQualityDataArray, DATA_POINTS + 1);
            if (latency) {
                values = latency->latestDataInRange(0, DATA_POINTS);
                const std::vector<double> stamps = latency->latestTimestampsInRange(0, DATA_POINTS);
                ages.reserve(stamps.size());
                for (double stamp : stamps)
                    ages.push_back(ageOf(stamp));
            }
        }
        // Both lists come from the same copy; the smaller size keeps the index inside each of
        // them.
        const size_t count = std::min(values.size(), ages.size());
        for (size_t i = 0; i < count; ++i)
            rows.append(QJsonObject{{QStringLiteral("latency"), values[i]}, {QStringLiteral("timestamp"), ages[i]}});
        document.insert(QStringLiteral("uuid"), target->uuid);
        // This is the target's normal congestion colour, one for the whole graph, whereas
        // getLatestDetails() sends the colour of the latest sample under the same key.
        document.insert(QStringLiteral("latencyColor"),
                        colorText(getColorFromConfiguration(*target, RemoteKeys::ConnectionQualityNormalCongestionColor),
                                  QStringLiteral("green")));
    }
    document.insert(QStringLiteral("graphData"), rows);
    return answer(document);
}

QJsonObject RemoteDocuments::getUsageMonitorData(const RemoteSnapshot &snapshot) const
{
    // Read once, so the quotaType text and the set of fields chosen below agree even if the
    // setting changes meanwhile.
    const qint64 quotaType = Configuration::getInteger(Keys::UsageMonitorQuotaType);
    const bool enabled = Configuration::getBool(Keys::UsageMonitorEnabled);
    const std::optional<UsageMonitorFigures> &monitor = snapshot.usageMonitor;

    QJsonObject document;
    // The setting must be on, the snapshot must hold figures, and these must name a target.
    // Failing any of that, the document holds usageMonitorEnabled alone, so clients have to check
    // it before they read another field.
    if (!enabled || !monitor || !monitor->targetDescription) {
        document.insert(QStringLiteral("usageMonitorEnabled"), false);
        return answer(document);
    }
    document.insert(QStringLiteral("usageMonitorEnabled"), true);
    document.insert(QStringLiteral("usageMonitorTargetDescription"), *monitor->targetDescription);
    // Every value other than 0 is reported as peakoffpeak and gets the peak and off-peak fields.
    document.insert(QStringLiteral("quotaType"), quotaType == 0 ? QStringLiteral("anytime") : QStringLiteral("peakoffpeak"));
    document.insert(QStringLiteral("daysRemaining"), double(monitor->daysRemaining));
    document.insert(QStringLiteral("hoursRemaining"), double(monitor->hoursRemaining));
    if (quotaType == 0) {
        document.insert(QStringLiteral("currentAnytimeUsageDownloadBytes"), monitor->currentAnytimeUsageDownloadBytes);
        document.insert(QStringLiteral("currentAnytimeUsageUploadBytes"), monitor->currentAnytimeUsageUploadBytes);
        document.insert(QStringLiteral("maximumAnytimeQuotaBytes"), monitor->maximumAnytimeQuotaBytes);
    } else {
        document.insert(QStringLiteral("currentPeakUsageDownloadBytes"), monitor->currentPeakUsageDownloadBytes);
        document.insert(QStringLiteral("currentPeakUsageUploadBytes"), monitor->currentPeakUsageUploadBytes);
        // The JSON keys write "Offpeak" where the members write "OffPeak"; clients look the keys
        // up by exact spelling, so the two must not be aligned.
        document.insert(QStringLiteral("currentOffpeakUsageDownloadBytes"), monitor->currentOffPeakUsageDownloadBytes);
        document.insert(QStringLiteral("currentOffpeakUsageUploadBytes"), monitor->currentOffPeakUsageUploadBytes);
        document.insert(QStringLiteral("maximumPeakQuotaBytes"), monitor->maximumPeakQuotaBytes);
        document.insert(QStringLiteral("maximumOffpeakQuotaBytes"), monitor->maximumOffPeakQuotaBytes);
    }
    return answer(document);
}
