#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One measurement of a connection's capacity and responsiveness against a
// responsiveness server: reads the server's configuration (the URLs of a
// large download object, a small object and an upload target), loads the
// link with several parallel HTTP flows per direction, and meanwhile times
// small requests on separate idle connections (TCP handshakes and
// request/response round trips, "foreign") and on the loaded managers
// ("self"). Throughputs in bits per second; responsiveness in round trips per
// minute; a download counts the bytes received, an upload the bytes the
// server acknowledged, each over its own active time after a warm-up. Runs
// on the calling thread's event loop; finished() ends it.
class NetworkQualityMeasurement : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QUrl configurationUrl;
        bool sequential = true; // download, then upload; otherwise both at once
        int loadSeconds = 10;   // per direction
        int flows = 4;          // parallel flows per direction
    };
    struct ServerUrls {
        QUrl large;
        QUrl small;
        QUrl upload;
    };

    // The three URLs of a server configuration ({"urls": {...}}), resolved
    // against the configuration's own URL; nullopt with a reason otherwise.
    static std::optional<ServerUrls> parseConfiguration(const QByteArray &json, const QUrl &base, QString *error);

    explicit NetworkQualityMeasurement(Options options, QObject *parent = nullptr);
    ~NetworkQualityMeasurement() override;

    void start();
    // The report (valid after a successful finish).
    QJsonObject result() const { return result_; }
    QString errorText() const { return errorText_; }

signals:
    void finished(bool success);

private:
    enum class Direction { Download, Upload };
    struct Load;

    void fetchConfiguration();
    void measureBaseRtt(int remaining);
    void startLoad(Load &load);
    void startFlow(Load &load, int index);
    void flowEnded(Load &load, int index, bool failed, const QString &error);
    void probe(Load &load);
    void endLoad(Load &load);
    void loadEnded();
    void fail(const QString &text);
    void report();
    std::unique_ptr<QNetworkAccessManager> newManager();

    Options options_;
    ServerUrls urls_;
    std::unique_ptr<QNetworkAccessManager> control_;
    std::unique_ptr<Load> download_;
    std::unique_ptr<Load> upload_;
    QList<double> baseRtts_;
    QJsonObject result_;
    QString errorText_;
    QString startDate_;
    bool done_ = false;
};
