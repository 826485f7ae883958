#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "StaticFileHandler.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;
class DigestAuthenticator;

// The embedded HTTP server (libmicrohttpd): routes for static files, exact
// paths and path patterns, optional HTTP digest authentication for one
// account (nonces of its own, each good for every path), several request
// threads, connections kept alive. Answers made once for many requests
// (HttpResponse::shared) are sent as they are, with 304 and gzip handled
// here. Routes are registered while the server is stopped; the
// last-registered route that takes a request answers it. Only GET and HEAD
// are served.
class HttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    struct StartOptions {
        quint16 port = 0;                              // 0: any free port
        QHostAddress bindAddress = QHostAddress::Any;  // Any: every interface, IPv4 and IPv6
        // With a realm, every request needs the account's digest credentials.
        std::optional<QString> authenticationRealm;
        QString username;
        QString password;
        int threads = 0; // 0: chosen from the processor count
    };

    // Requests whose target is longer than this are refused with 414.
    static constexpr int MaximumUrlLength = 2048;
    // And so are those with more query arguments than this (the program reads none).
    static constexpr int MaximumQueryArguments = 100;
    // Connections open at once; more wait in the listening queue.
    static constexpr int ConnectionLimit = 512;
    // Connections open at once from one address; more are closed at once.
    static constexpr int PerAddressConnectionLimit = 128;
    // A connection that sends nothing for this long is closed.
    static constexpr int IdleTimeoutSeconds = 10;
    // Digest nonces held at once (four per connection), and how long each is good.
    static constexpr int NonceCapacity = 4 * ConnectionLimit;
    static constexpr int NonceLifetimeSeconds = 300;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // The server's diagnostics below this level are dropped (0 debug, 1
    // verbose, 2 information, 3 warning, 4 error); class-wide.
    static void setLogLevel(int level);
    static int logLevel();
    // The server's messages are logged at most this many a minute (class-wide).
    static constexpr int LoggedMessagesPerMinute = 20;
    static void resetLogRateForTesting();

    void removeAllRoutes();
    void addStaticFileRoute(const QString &basePath, const QString &folder, const std::optional<QString> &indexFileName,
                            int cacheAgeSeconds, bool allowRangeRequests);
    void addHandler(const QString &method, const QString &path, Handler handler);
    // The pattern must match the whole path, letters compared without regard to case.
    void addHandlerForPattern(const QString &method, const QString &pattern, Handler handler);

    // False with *error set when the server cannot start (the socket cannot
    // be bound, the server cannot be created).
    bool start(const StartOptions &options, QString *error);
    void stop();
    bool isRunning() const;
    // The bound port while running, else 0.
    quint16 port() const;
    // The address to reach the server at from other machines while running.
    std::optional<QUrl> serverURL() const;

private:
    struct Route {
        enum class Kind { Static, Exact, Pattern } kind;
        QString method;
        QString path;
        QRegularExpression pattern;
        std::shared_ptr<StaticFileHandler> files;
        Handler handler;
    };

    static int accessHandler(void *cls, MHD_Connection *connection, const char *url, const char *method,
                             const char *version, const char *uploadData, size_t *uploadDataSize, void **context);
    int answer(MHD_Connection *connection, const char *url, const char *method);
    // A 401 with a new challenge (stale=true when the credentials were right but the nonce no longer holds).
    int refuse(MHD_Connection *connection, bool stale);
    HttpResponse route(const HttpRequest &request) const;

    std::vector<Route> routes_;
    MHD_Daemon *daemon_ = nullptr;
    StartOptions options_;
    QByteArray realm_;
    std::unique_ptr<DigestAuthenticator> authenticator_;
    quint16 port_ = 0;
};
