#pragma once

#include "HttpServer.h"
#include "RemoteDocuments.h"
#include "RemoteSnapshotStore.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The remote-access server: serves the web front end from its "build"
// folder, redirects "/" to "index.html" and answers the read-only JSON API
// under "/api/v1/" from the snapshots the main queue publishes. While it
// runs, each publish writes every document once (and a start writes them
// from the latest snapshot); requests send those bytes and read nothing
// else. Takes the port and the optional digest account from the settings at
// each start.
// start() and stop() run on the main queue; each posts
// "WebServerStatusHasChanged" with the server as sender.
class VQWebServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 DATA_POINTS = RemoteDocuments::DATA_POINTS;
    static inline const QString UUID_REGEX = RemoteDocuments::UUID_REGEX;
    static constexpr quint16 DEFAULT_PORT = 8000;

    struct Environment {
        // The folder of the web front end; empty: defaultWebRoot().
        QString webRoot;
        // Any: every interface (IPv4 and IPv6).
        QHostAddress bindAddress = QHostAddress::Any;
        // Empty: the application's version and the build number of this build.
        QString applicationVersion;
        QString applicationBuild;
        // Request threads; 0 chooses from the processor count.
        int threads = 0;
    };

    explicit VQWebServer(std::shared_ptr<RemoteSnapshotStore> snapshots, QObject *parent = nullptr);
    VQWebServer(std::shared_ptr<RemoteSnapshotStore> snapshots, Environment environment, QObject *parent = nullptr);
    ~VQWebServer() override;

    // The installed front end, else the one in the source tree.
    static QString defaultWebRoot();
    // "RemotePort" as the port to listen on: 0 means DEFAULT_PORT; none outside 1 to 65535.
    static std::optional<quint16> portForSetting(qint64 remotePort);

    bool started() const { return started_; }
    std::optional<QString> errorString() const { return errorString_; }

    void start();
    void stop();
    // start() when "RemoteEnabled" is set; the application calls this at launch.
    void startIfEnabled();

    // An activity token per API request, for exactly the time its document is built.
    quint64 startActivity();
    void endActivity(quint64 token);
    int activeRequests() const { return activeRequests_.load(); }

    HttpResponse getMetadata(const HttpRequest &request) const;
    HttpResponse getConfiguration(const HttpRequest &request) const;
    HttpResponse getLatestDetails(const HttpRequest &request) const;
    HttpResponse getLatestGraphData(const HttpRequest &request) const;
    HttpResponse getUsageMonitorData(const HttpRequest &request) const;

    // The documents the requests are answered from: those of the latest
    // publish while the server runs; written for the call while it does not.
    std::shared_ptr<const RemoteDocumentSet> documents() const;

    HttpServer &webServer() { return webServer_; }
    const HttpServer &webServer() const { return webServer_; }
    const Environment &environment() const { return environment_; }
    const std::shared_ptr<RemoteSnapshotStore> &snapshots() const { return snapshots_; }

private:
    void registerRoutes(const QString &webRoot);
    void finishStart(bool success, const QString &error);
    // Starts or stops writing the documents at every publish.
    void setServing(bool serving);
    void snapshotPublished(const std::shared_ptr<const RemoteSnapshot> &snapshot);

    std::shared_ptr<RemoteSnapshotStore> snapshots_;
    Environment environment_;
    RemoteDocuments builder_;
    std::mutex servingMutex_; // publishes and starts take turns
    bool serving_ = false;
    quint64 publishes_ = 0;
    std::shared_ptr<const HttpSharedResponse> metadata_;
    std::atomic<std::shared_ptr<const RemoteDocumentSet>> documents_;
    HttpServer webServer_;
    bool started_ = false;
    std::optional<QString> errorString_;
    std::atomic<quint64> nextActivity_{1};
    std::atomic<int> activeRequests_{0};
};
