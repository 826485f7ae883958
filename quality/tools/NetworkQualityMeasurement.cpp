/*
 * Measures a link in stages, each started from the completion handler of the one before: read the
 * configuration, time three small requests on the quiet link, load each direction, then build the
 * JSON report. A load keeps its flows busy by restarting them while timers sample the bytes moved
 * and launch latency probes. Handlers refer to a Load by reference and check its running flag, so
 * late events add nothing to the figures. done_ marks the single end of the measurement, reached
 * through either fail() or report(), and both emit finished().
 */
#include "NetworkQualityMeasurement.h"

#include "UploadFlow.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace {
constexpr int ConfigurationTimeoutMs = 10000;
// Probes do not wait for earlier ones, so with a 5000 ms limit about 20 rounds can be outstanding
// on a stalled link.
constexpr int ProbeIntervalMs = 250;
constexpr int ProbeTimeoutMs = 5000;
// 1 GiB for each upload request; a flow that gets through it is started again by flowEnded().
constexpr qint64 UploadBodyBytes = qint64(1) << 30;
constexpr int ProgressIntervalMs = 500;

double mean(const QList<double> &values)
{
    // Guards the division below, which would otherwise be zero by zero.
    if (values.isEmpty())
        return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// A load's throughput from its progress (seconds since the start, bytes
// moved by then): what its flows carried after a warm-up (connections
// opening, TCP's slow start) over the time that took. A direction that loses
// to the other one under a shared bottleneck moves in bursts a round trip
// apart, with quiet intervals between them; what it carried over its whole
// active time counts every burst. A load too short for a warm-up gives its
// overall rate.
double carriedThroughput(const QList<std::pair<double, qint64>> &progress)
{
    // One reading spans no time, and an end at zero would make the divisions below fail.
    if (progress.size() < 2 || progress.last().first <= 0)
        return 0;
    const auto &[end, moved] = progress.last();
    // A quarter of the load, at most 2 seconds: a 10 s load skips 2 s, a 4 s load skips 1 s.
    const double warmUp = std::min(2.0, 0.25 * end);
    const auto from = std::find_if(progress.begin(), progress.end(),
                                   [warmUp](const std::pair<double, qint64> &p) { return p.first >= warmUp; });
    // With 10 MB moved at 2 s and 100 MB at 10 s, the result is 90 MB * 8 / 8 s = 90 Mbit/s. If
    // the first reading after the warm-up comes so late that less than half the load remains, as
    // with readings at 0 s and 1 s only, the overall rate is used.
    if (from == progress.end() || end - from->first < 0.5 * end)
        return double(moved) * 8.0 / end;
    return double(moved - from->second) * 8.0 / (end - from->first);
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // A cached answer would time the local machine instead of the network, so caches are bypassed
    // for flows and probes alike.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("corvane-networkquality/1.0"));
    return request;
}

// An absolute http or https URL with a host is required, because probe() also takes the host and
// port from it to open a plain TCP connection.
bool usableUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
} // namespace

// State of one direction's load. Both objects are created together in measureBaseRtt() and kept
// until the measurement is destroyed, because timers and reply handlers hold references to them.
// replies and uploads have one slot per flow, null while that flow is not active, and only the
// list that matches the direction is filled.
struct NetworkQualityMeasurement::Load {
    Direction direction = Direction::Download;
    bool running = false;
    bool ended = false;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::unique_ptr<QNetworkAccessManager> probeManager;
    QList<QNetworkReply *> replies;     // download flows
    QList<UploadFlow *> uploads;         // upload flows
    QElapsedTimer clock;
    // Received (download) or acknowledged by the server (upload): downloads
    // as they arrive, uploads of the flows that ended.
    qint64 bytes = 0;
    QList<std::pair<double, qint64>> progress; // seconds since the start, bytes moved by then
    QList<double> foreignRequest;   // ms
    QList<double> foreignHandshake; // ms
    QList<double> self;             // ms
    QString firstError;
    QTimer *probeTimer = nullptr;
    QTimer *progressTimer = nullptr;
    QTimer *endTimer = nullptr;
    int probeTurn = 0;

    QString name() const { return direction == Direction::Download ? QStringLiteral("download") : QStringLiteral("upload"); }
    // Finished upload flows are already in bytes and live ones are added here. A flow's slot is
    // cleared before its count goes into bytes, so no flow is counted twice.
    qint64 movedBytes() const
    {
        qint64 moved = bytes;
        for (UploadFlow *flow : uploads)
            if (flow)
                moved += flow->acknowledgedBytes();
        return moved;
    }
    // The moment is the middle of the reading, so a reading held up (a busy
    // machine) moves neither end of a load's window by all of the delay.
    void noteProgress()
    {
        const qint64 before = clock.nsecsElapsed();
        const qint64 moved = movedBytes();
        const qint64 after = clock.nsecsElapsed();
        // Averages two nanosecond readings and converts to seconds in one division: 1.0e9 and
        // 1.2e9 give 1.1 s.
        progress.append({double(before + after) / 2e9, moved});
    }
    qint64 totalBytes() const { return progress.isEmpty() ? 0 : progress.last().second; }
    double throughputBitsPerSecond() const { return carriedThroughput(progress); }
    // Handshakes and foreign requests are averaged separately first, so each kind weighs the same
    // however many samples it has. Handshakes of 20 ms and requests of 40 ms give 30 ms foreign;
    // with 90 ms self the round trip is 60 ms, or 1000 per minute. If one side has no samples the
    // other stands alone, and with none at all the result is 0.
    double responsiveness() const
    {
        QList<double> foreign;
        if (!foreignHandshake.isEmpty())
            foreign.append(mean(foreignHandshake));
        if (!foreignRequest.isEmpty())
            foreign.append(mean(foreignRequest));
        double roundTrip = 0;
        if (!foreign.isEmpty() && !self.isEmpty())
            roundTrip = 0.5 * mean(foreign) + 0.5 * mean(self);
        else if (!foreign.isEmpty())
            roundTrip = mean(foreign);
        else if (!self.isEmpty())
            roundTrip = mean(self);
        if (foreign.isEmpty() && self.isEmpty())
            return 0;
        // Sub-millisecond loopback round trips still give a finite figure.
        return 60000.0 / std::max(roundTrip, 0.001);
    }
};

std::optional<NetworkQualityMeasurement::ServerUrls>
NetworkQualityMeasurement::parseConfiguration(const QByteArray &json, const QUrl &base, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("the server configuration is not a JSON object");
        return std::nullopt;
    }
    // A missing or mistyped "urls" member yields an empty object, so the loop below rejects it at
    // its first key.
    const QJsonObject urls = document.object().value(QLatin1String("urls")).toObject();
    ServerUrls result;
    // Pairs each key with the member it fills. result is returned only after all three URLs pass,
    // so callers never see a partly filled set.
    const struct {
        const char *key;
        QUrl *target;
    } fields[] = {{"large_https_download_url", &result.large},
                  {"small_https_download_url", &result.small},
                  {"https_upload_url", &result.upload}};
    for (const auto &field : fields) {
        const QJsonValue value = urls.value(QLatin1String(field.key));
        // A relative value takes its scheme and host from base. A value that is not a string
        // becomes an empty URL, which usableUrl() refuses.
        const QUrl url = value.isString() ? base.resolved(QUrl(value.toString())) : QUrl();
        if (!usableUrl(url)) {
            if (error)
                *error = QStringLiteral("the server configuration has no usable \"%1\"").arg(QLatin1String(field.key));
            return std::nullopt;
        }
        *field.target = url;
    }
    return result;
}

NetworkQualityMeasurement::NetworkQualityMeasurement(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    // At least one flow is needed, as probe() takes its turn number modulo the number of managers.
    options_.flows = std::clamp(options_.flows, 1, 16);
    options_.loadSeconds = std::clamp(options_.loadSeconds, 1, 60);
}

// Defined here because the unique_ptr members need the complete Load type to delete it, and the
// header only declares it.
NetworkQualityMeasurement::~NetworkQualityMeasurement() = default;

// Every manager keeps its own connections, so giving each flow and the idle probe a separate one
// stops them from sharing a connection.
std::unique_ptr<QNetworkAccessManager> NetworkQualityMeasurement::newManager()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setProxy(QNetworkProxy::NoProxy);
    return manager;
}

void NetworkQualityMeasurement::start()
{
    startDate_ = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    control_ = newManager();
    fetchConfiguration();
}

void NetworkQualityMeasurement::fail(const QString &text)
{
    if (done_)
        return;
    // Set before anything else so that a second failure, or a load ending later, cannot emit
    // finished() again.
    done_ = true;
    errorText_ = text;
    // Both pointers are still null if the failure comes before the loads are created.
    for (Load *load : {download_.get(), upload_.get()})
        if (load && load->running)
            endLoad(*load);
    emit finished(false);
}

void NetworkQualityMeasurement::fetchConfiguration()
{
    QNetworkRequest request = requestFor(options_.configurationUrl);
    request.setTransferTimeout(ConfigurationTimeoutMs);
    QNetworkReply *reply = control_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            fail(QStringLiteral("cannot read the server configuration %1: %2")
                     .arg(options_.configurationUrl.toString(), reply->errorString()));
            return;
        }
        QString reason;
        const auto urls = parseConfiguration(reply->readAll(), options_.configurationUrl, &reason);
        if (!urls) {
            fail(QStringLiteral("%1 (%2)").arg(reason, options_.configurationUrl.toString()));
            return;
        }
        urls_ = *urls;
        measureBaseRtt(3);
    });
}

// Sends its requests strictly one after another: each reply calls this again with remaining
// reduced by one, and 0 moves on to the loads. Nothing else is running yet, so the samples show
// the unloaded link.
void NetworkQualityMeasurement::measureBaseRtt(int remaining)
{
    if (remaining == 0) {
        download_ = std::make_unique<Load>();
        download_->direction = Direction::Download;
        upload_ = std::make_unique<Load>();
        upload_->direction = Direction::Upload;
        startLoad(*download_);
        if (!options_.sequential)
            startLoad(*upload_);
        return;
    }
    // Shared with the handler, which runs after this function has returned.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    QNetworkRequest request = requestFor(urls_.small);
    request.setTransferTimeout(ProbeTimeoutMs);
    QNetworkReply *reply = control_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, timer, remaining] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            fail(QStringLiteral("cannot fetch the small object %1: %2").arg(urls_.small.toString(), reply->errorString()));
            return;
        }
        reply->readAll();
        baseRtts_.append(elapsedMs(*timer));
        measureBaseRtt(remaining - 1);
    });
}

void NetworkQualityMeasurement::startLoad(Load &load)
{
    load.running = true;
    // Started before the flows, so the time spent opening connections falls inside the warm-up.
    load.clock.start();
    // All slots must exist before the first startFlow(), which indexes into them.
    for (int i = 0; i < options_.flows; ++i) {
        load.managers.push_back(newManager());
        load.replies.append(nullptr);
        load.uploads.append(nullptr);
    }
    load.probeManager = newManager();
    for (int i = 0; i < options_.flows; ++i)
        startFlow(load, i);

    load.probeTimer = new QTimer(this);
    connect(load.probeTimer, &QTimer::timeout, this, [this, &load] { probe(load); });
    load.probeTimer->start(ProbeIntervalMs);
    // Gives the series a reading near time zero, ahead of the first timer tick.
    load.noteProgress();
    load.progressTimer = new QTimer(this);
    connect(load.progressTimer, &QTimer::timeout, this, [&load] {
        if (load.running)
            load.noteProgress();
    });
    load.progressTimer->start(ProgressIntervalMs);
    load.endTimer = new QTimer(this);
    load.endTimer->setSingleShot(true);
    // Only this natural end goes on to loadEnded(); fail() calls endLoad() directly, so a failed
    // run does not start the next load or report.
    connect(load.endTimer, &QTimer::timeout, this, [this, &load] {
        endLoad(load);
        loadEnded();
    });
    load.endTimer->start(options_.loadSeconds * 1000);
}

// Starts or restarts the flow in one slot. The running check matters for restarts queued by
// flowEnded() that fire after the load has ended.
void NetworkQualityMeasurement::startFlow(Load &load, int index)
{
    if (!load.running)
        return;
    QNetworkAccessManager *manager = load.managers.at(size_t(index)).get();
    if (load.direction == Direction::Download) {
        QNetworkReply *reply = manager->get(requestFor(urls_.large));
        // Reading at once also empties the reply's buffer, so a large object does not pile up in
        // memory. Bytes that arrive after the end are read but not counted.
        connect(reply, &QNetworkReply::readyRead, this, [&load, reply] {
            const qint64 n = reply->readAll().size();
            if (load.running)
                load.bytes += n;
        });
        load.replies[index] = reply;
        connect(reply, &QNetworkReply::finished, this, [this, &load, reply, index] {
            reply->deleteLater();
            if (load.replies.value(index) == reply)
                load.replies[index] = nullptr;
            flowEnded(load, index, reply->error() != QNetworkReply::NoError, reply->errorString());
        });
        return;
    }
    // Uploads count what the server acknowledged, not what was handed to the socket.
    auto *flow = new UploadFlow(urls_.upload, UploadBodyBytes, this);
    load.uploads[index] = flow;
    connect(flow, &UploadFlow::finished, this, [this, &load, flow, index](bool failed) {
        flow->deleteLater();
        if (load.uploads.value(index) == flow)
            load.uploads[index] = nullptr;
        // Carries the finished flow's count over from movedBytes(), which no longer sees it. After
        // the end this is skipped, because endLoad() has already taken the final reading.
        if (load.running)
            load.bytes += flow->acknowledgedBytes();
        flowEnded(load, index, failed, flow->errorText());
    });
    flow->start();
}

void NetworkQualityMeasurement::flowEnded(Load &load, int index, bool failed, const QString &error)
{
    if (!load.running)
        return;
    // Only the first error is kept, and loadEnded() shows it only if the direction moved no data
    // at all.
    if (failed && load.firstError.isEmpty())
        load.firstError = error;
    // Keep the flow going until the load ends; wait a little after an error.
    QTimer::singleShot(failed ? 100 : 0, this, [this, &load, index] { startFlow(load, index); });
}

void NetworkQualityMeasurement::probe(Load &load)
{
    if (!load.running)
        return;
    // Rotates the self probe over the flows' managers: with four of them, turn 5 uses index 1.
    const int turn = load.probeTurn++;

    // A new connection's handshake.
    auto *socket = new QTcpSocket(this);
    auto handshake = std::make_shared<QElapsedTimer>();
    handshake->start();
    connect(socket, &QTcpSocket::connected, this, [&load, socket, handshake] {
        if (load.running)
            load.foreignHandshake.append(elapsedMs(*handshake));
        // Only the time to connect is wanted, so the connection is dropped without sending
        // anything.
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    // With the socket as context, the timer's handler is cancelled if the socket is deleted first
    // and cannot touch a dead object.
    QTimer::singleShot(ProbeTimeoutMs, socket, [socket] { socket->deleteLater(); });
    const int defaultPort = urls_.small.scheme() == QLatin1String("https") ? 443 : 80;
    socket->connectToHost(urls_.small.host(), quint16(urls_.small.port(defaultPort)));

    // A request on an idle connection of its own, and one among the loaded flows.
    const auto timeRequest = [this, &load](QNetworkAccessManager *manager, QList<double> Load::*samples) {
        // samples selects the list in Load that receives the result. Failed requests, and replies
        // that come after the load has ended, leave no sample.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkRequest request = requestFor(urls_.small);
        request.setTransferTimeout(ProbeTimeoutMs);
        QNetworkReply *reply = manager->get(request);
        connect(reply, &QNetworkReply::finished, this, [&load, reply, timer, samples] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError && load.running)
                (load.*samples).append(elapsedMs(*timer));
        });
    };
    // probeManager carries no flows, so this request meets the busy link but not a busy
    // connection.
    timeRequest(load.probeManager.get(), &Load::foreignRequest);
    timeRequest(load.managers.at(size_t(turn) % load.managers.size()).get(), &Load::self);
}

void NetworkQualityMeasurement::endLoad(Load &load)
{
    if (!load.running)
        return;
    // Cleared before the aborts below, whose finished handlers would otherwise add bytes and queue
    // new flows.
    load.running = false;
    load.ended = true;
    // The last reading must precede the aborts: a flow that finishes while being aborted clears
    // its slot, and its acknowledged bytes would be missing from the total.
    load.noteProgress();
    for (QTimer *timer : {load.probeTimer, load.progressTimer})
        if (timer)
            timer->stop();
    if (load.endTimer)
        load.endTimer->stop();
    for (QNetworkReply *reply : load.replies)
        if (reply)
            reply->abort();
    for (UploadFlow *flow : load.uploads)
        if (flow)
            flow->abort();
}

void NetworkQualityMeasurement::loadEnded()
{
    if (done_)
        return;
    // Both loads exist by now, since they are created before any end timer. A direction that moved
    // nothing fails the whole measurement, and fail() then stops the other one if it is still
    // running.
    for (Load *load : {download_.get(), upload_.get()}) {
        if (load->ended && load->totalBytes() == 0) {
            fail(QStringLiteral("%1 measurement failed: %2")
                     .arg(load->name(), load->firstError.isEmpty() ? QStringLiteral("no data was transferred") : load->firstError));
            return;
        }
    }
    // In sequential mode the end of the download starts the upload, whose own end comes back here
    // and reaches report(). When both run at once, the first to end falls through and the second
    // one reports.
    if (options_.sequential && download_->ended && !upload_->ended && !upload_->running) {
        startLoad(*upload_);
        return;
    }
    if (download_->ended && upload_->ended)
        report();
}

void NetworkQualityMeasurement::report()
{
    const auto integers = [](const QList<double> &values) {
        QJsonArray array;
        for (double v : values)
            array.append(qint64(v + 0.5));
        return array;
    };
    const auto numbers = [](const QList<double> &values) {
        QJsonArray array;
        for (double v : values)
            array.append(double(float(v)));
        return array;
    };
    // Each direction's figure is computed once here and used again for the combined value, their
    // plain average: 1000 and 600 give 800.
    const double dlResponsiveness = download_->responsiveness();
    const double ulResponsiveness = upload_->responsiveness();
    QJsonObject o;
    o.insert(QStringLiteral("dl_flows"), options_.flows);
    o.insert(QStringLiteral("dl_responsiveness"), dlResponsiveness);
    o.insert(QStringLiteral("dl_throughput"), download_->throughputBitsPerSecond());
    o.insert(QStringLiteral("lud_foreign_dl_h2_req_resp"), integers(download_->foreignRequest));
    o.insert(QStringLiteral("lud_foreign_dl_tcp_handshake_443"), integers(download_->foreignHandshake));
    o.insert(QStringLiteral("lud_foreign_ul_h2_req_resp"), integers(upload_->foreignRequest));
    o.insert(QStringLiteral("lud_foreign_ul_tcp_handshake_443"), integers(upload_->foreignHandshake));
    o.insert(QStringLiteral("lud_self_dl_h2_req_resp"), numbers(download_->self));
    o.insert(QStringLiteral("lud_self_ul_h2_req_resp"), numbers(upload_->self));
    o.insert(QStringLiteral("ul_flows"), options_.flows);
    o.insert(QStringLiteral("ul_responsiveness"), ulResponsiveness);
    o.insert(QStringLiteral("ul_throughput"), upload_->throughputBitsPerSecond());
    o.insert(QStringLiteral("responsiveness"), (dlResponsiveness + ulResponsiveness) / 2.0);
    // The smallest sample is the one least disturbed by opening a connection or by passing delays.
    o.insert(QStringLiteral("base_rtt"), baseRtts_.isEmpty() ? 0.0 : *std::min_element(baseRtts_.begin(), baseRtts_.end()));
    o.insert(QStringLiteral("test_endpoint"), urls_.large.host());
    o.insert(QStringLiteral("start_date"), startDate_);
    o.insert(QStringLiteral("end_date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // result_ and done_ are set before the signal, so a receiver can read result() straight from
    // its handler.
    result_ = o;
    done_ = true;
    emit finished(true);
}
