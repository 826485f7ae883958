/*
 * Answers API requests from a document set that is written ahead at every publish and held in one
 * atomic pointer. start() stops the server, checks folder, port and account, writes the first
 * documents and then opens the port; each way out goes through finishStart(), which records the
 * state and posts the notification. Publishes arrive through the store's listener, on the
 * publishing thread, and share servingMutex_ with setServing(). Request handlers do not take that
 * mutex.
 */
#include "VQWebServer.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "NotificationCenter.h"
#include "RemoteKeys.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
VQWebServer::Environment completed(VQWebServer::Environment environment)
{
    if (environment.webRoot.isEmpty())
        environment.webRoot = VQWebServer::defaultWebRoot();
    if (environment.applicationVersion.isEmpty())
        environment.applicationVersion = QCoreApplication::applicationVersion();
    if (environment.applicationBuild.isEmpty())
        environment.applicationBuild = QStringLiteral(CORVANE_BUILD_NUMBER);
    return environment;
}
} // namespace

VQWebServer::VQWebServer(std::shared_ptr<RemoteSnapshotStore> snapshots, QObject *parent)
    : VQWebServer(std::move(snapshots), Environment{}, parent)
{
}

// The member order matters: environment_ is completed before builder_ takes the version texts from
// it. A null store is replaced by an empty one, so snapshots_ is not null afterwards.
VQWebServer::VQWebServer(std::shared_ptr<RemoteSnapshotStore> snapshots, Environment environment, QObject *parent)
    : QObject(parent), snapshots_(snapshots ? std::move(snapshots) : std::make_shared<RemoteSnapshotStore>()),
      environment_(completed(std::move(environment))),
      builder_(environment_.applicationVersion, environment_.applicationBuild)
{
    snapshots_->setListener(this, [this](const std::shared_ptr<const RemoteSnapshot> &snapshot) {
        snapshotPublished(snapshot);
    });
}

VQWebServer::~VQWebServer()
{
    // Removing the listener waits for a running publish, so no callback reaches the object while
    // its members are destroyed.
    snapshots_->setListener(this, nullptr);
    webServer_.stop();
}

void VQWebServer::setServing(bool serving)
{
    const std::lock_guard<std::mutex> guard(servingMutex_);
    serving_ = serving;
    if (serving) {
        // The metadata holds for the whole run; the rest is written at every publish.
        metadata_ = RemoteDocuments::serialised(builder_.getMetadata());
        // current() takes no mutex of the store. Calling publish() or setListener() here could
        // deadlock, because a publish already holds the store's mutex when it asks for
        // servingMutex_. A publish that waits on this lock stores its newer documents afterwards.
        documents_.store(builder_.serialise(*snapshots_->current(), metadata_, ++publishes_));
    } else {
        documents_.store(nullptr);
        metadata_.reset();
    }
}

void VQWebServer::snapshotPublished(const std::shared_ptr<const RemoteSnapshot> &snapshot)
{
    const std::lock_guard<std::mutex> guard(servingMutex_);
    // Checked under the lock, so a publish that comes after a stop cannot put documents back.
    if (serving_)
        documents_.store(builder_.serialise(*snapshot, metadata_, ++publishes_));
}

std::shared_ptr<const RemoteDocumentSet> VQWebServer::documents() const
{
    // One load serves both the test and the result; a second could find the pointer cleared in
    // between.
    if (std::shared_ptr<const RemoteDocumentSet> published = documents_.load())
        return published;
    return builder_.serialise(*snapshots_->current());
}

// Takes the first folder that exists: user and system data folders, the share folder next to the
// binary's own, the installed path. The source path is returned without a check, so start() tests
// the folder again.
QString VQWebServer::defaultWebRoot()
{
    const QString relative = QStringLiteral("corvane/web/build");
    const QString located = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative,
                                                   QStandardPaths::LocateDirectory);
    if (!located.isEmpty())
        return located;
    const QString besideBinary = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + relative;
    // cleanPath() folds the "..": "/opt/x/bin/../share" becomes "/opt/x/share".
    if (QFileInfo(besideBinary).isDir())
        return QDir::cleanPath(besideBinary);
    if (QFileInfo(QStringLiteral(CORVANE_INSTALLED_WEB_ROOT)).isDir())
        return QStringLiteral(CORVANE_INSTALLED_WEB_ROOT);
    return QStringLiteral(CORVANE_SOURCE_WEB_ROOT);
}

std::optional<quint16> VQWebServer::portForSetting(qint64 remotePort)
{
    if (remotePort == 0)
        return DEFAULT_PORT;
    // Checked before the cast to 16 bits, where 65537 would turn into 1.
    if (remotePort < 1 || remotePort > 65535)
        return std::nullopt;
    return quint16(remotePort);
}

quint64 VQWebServer::startActivity()
{
    ++activeRequests_;
    // Counting starts at 1, so 0 is free to mean "no activity", which endActivity() ignores.
    return nextActivity_++;
}

void VQWebServer::endActivity(quint64 token)
{
    if (token != 0)
        --activeRequests_;
}

HttpResponse VQWebServer::getMetadata(const HttpRequest &) const { return HttpResponse::shared(documents()->metadata()); }

HttpResponse VQWebServer::getConfiguration(const HttpRequest &) const
{
    return HttpResponse::shared(documents()->configuration());
}

HttpResponse VQWebServer::getLatestDetails(const HttpRequest &request) const
{
    return HttpResponse::shared(documents()->latestDetails(RemoteDocuments::uuidInPath(request.path())));
}

HttpResponse VQWebServer::getLatestGraphData(const HttpRequest &request) const
{
    return HttpResponse::shared(documents()->latestGraphData(RemoteDocuments::uuidInPath(request.path())));
}

HttpResponse VQWebServer::getUsageMonitorData(const HttpRequest &) const
{
    return HttpResponse::shared(documents()->usageMonitorData());
}

void VQWebServer::registerRoutes(const QString &webRoot)
{
    // Each start registers again, so the routes of an earlier start are dropped first.
    webServer_.removeAllRoutes();
    webServer_.addStaticFileRoute(QStringLiteral("/"), webRoot, std::nullopt, 3600, true);
    // Resolving against the request's own URL keeps the host and port found there.
    webServer_.addHandler(QStringLiteral("GET"), QStringLiteral("/"), [](const HttpRequest &request) {
        return HttpResponse::redirect(request.url().resolved(QUrl(QStringLiteral("index.html"))).toString(), false);
    });
    // Wraps a member function so that the activity count is raised only while the response is put
    // together. The inner function copies the pointer to the operation, since it outlives this
    // call.
    auto api = [this](HttpResponse (VQWebServer::*operation)(const HttpRequest &) const) {
        return [this, operation](const HttpRequest &request) {
            const quint64 token = startActivity();
            HttpResponse response = (this->*operation)(request);
            endActivity(token);
            return response;
        };
    };
    webServer_.addHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/metadata"), api(&VQWebServer::getMetadata));
    webServer_.addHandler(QStringLiteral("GET"), QStringLiteral("/api/v1/configuration"),
                          api(&VQWebServer::getConfiguration));
    webServer_.addHandlerForPattern(QStringLiteral("GET"), QStringLiteral("/api/v1/latestDetails/") + UUID_REGEX,
                                    api(&VQWebServer::getLatestDetails));
    webServer_.addHandlerForPattern(QStringLiteral("GET"), QStringLiteral("/api/v1/latestGraphData/") + UUID_REGEX,
                                    api(&VQWebServer::getLatestGraphData));
    webServer_.addHandlerForPattern(QStringLiteral("GET"), QStringLiteral("/api/v1/usageMonitorData"),
                                    api(&VQWebServer::getUsageMonitorData));
}

void VQWebServer::start()
{
    // A running server is stopped first: routes and options change only while it is stopped.
    webServer_.stop();
    // Documents of the earlier run go too, so a start that fails in the checks below leaves none
    // behind.
    setServing(false);
    HttpServer::setLogLevel(3);

    const QString webRoot = environment_.webRoot;
    if (!QFileInfo(webRoot).isDir()) {
        finishStart(false, QStringLiteral("The web front end folder %1 is missing.").arg(webRoot));
        return;
    }
    registerRoutes(webRoot);

    const qint64 portSetting = Configuration::getInteger(Keys::RemotePort);
    const std::optional<quint16> port = portForSetting(portSetting);
    if (!port) {
        finishStart(false, QStringLiteral("The port %1 is not a valid port number (1 to 65535).").arg(portSetting));
        return;
    }

    HttpServer::StartOptions options;
    options.port = *port;
    options.bindAddress = environment_.bindAddress;
    options.threads = environment_.threads;
    if (Configuration::getBool(Keys::RemoteAuthenticationEnabled)) {
        const QString username = Configuration::getString(Keys::RemoteAuthenticationUsername);
        const QString password = username.isEmpty() ? QString()
                                                    : Configuration::getString(Keys::RemoteAuthenticationPassword);
        // Incomplete settings refuse the start; the server does not fall back to running without a
        // login.
        if (username.isEmpty() || password.isEmpty()) {
            finishStart(false, QStringLiteral("The remote-access account is incomplete: authentication is on but "
                                              "the user name or the password is not set."));
            return;
        }
        options.authenticationRealm = RemoteKeys::AuthenticationRealm;
        options.username = username;
        options.password = password;
    }

    // The documents exist before the first request can arrive.
    setServing(true);
    QString error;
    const bool success = webServer_.start(options, &error);
    // Without a running server, publishes need not write documents any more.
    if (!success)
        setServing(false);
    finishStart(success, error);
}

void VQWebServer::finishStart(bool success, const QString &error)
{
    if (success) {
        started_ = true;
        // A success leaves an empty text, not an empty optional.
        errorString_ = QString();
        const std::optional<QUrl> url = webServer_.serverURL();
        if (url)
            SystemLog::print(QStringLiteral("Visit ") + url->toString() + QStringLiteral(" in your web browser"));
        else
            SystemLog::print(QStringLiteral("Visit port %1 of this computer in your web browser").arg(webServer_.port()));
    } else {
        errorString_ = error;
        SystemLog::print(QStringLiteral("Error starting webserver: ") + error);
        started_ = false;
    }
    // Posted last, so an observer that asks started() or errorString() sees the new state.
    NotificationCenter::defaultCenter().post(Keys::WebServerStatusHasChangedNotification, this);
}

void VQWebServer::stop()
{
    // The server stops before the documents go; in the other order a late request would find none
    // and write a whole set for itself.
    webServer_.stop();
    setServing(false);
    started_ = false;
    NotificationCenter::defaultCenter().post(Keys::WebServerStatusHasChangedNotification, this);
}

void VQWebServer::startIfEnabled()
{
    if (Configuration::getBool(Keys::RemoteEnabled))
        start();
}
