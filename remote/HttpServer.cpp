/*
 * Runs an embedded HTTP server on libmicrohttpd. start() opens the socket, sets up digest
 * authentication when a realm is given and starts the daemon, whose threads call accessHandler();
 * that hands over to answer(), which checks length, credentials and method before route() picks a
 * handler. Those threads read the routes, options and authenticator pointer without a lock, so
 * these are replaced only while no daemon runs: the route methods do nothing on a running server,
 * and start() stops the old daemon first. The log level and the log's rate window belong to the
 * process and are shared by all servers.
 */
#include "HttpServer.h"

#include "DigestAuthenticator.h"
#include "HttpSharedResponse.h"
#include "SystemLog.h"

#include <QNetworkInterface>
#include <QThread>

#include <microhttpd.h>

#include <mutex>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::atomic<int> serverLogLevel{3};
constexpr int WarningLevel = 3;

// A hostile client can make the server complain at every request: its
// messages are logged at most LoggedMessagesPerMinute a minute, and how many were
// left out is said once the minute is over.
std::mutex logMutex;
// Even a clock that has just started passes the test below: at 5 ms, 5 - (-60000) is 60005, which
// is at least 60000.
qint64 logWindowStart = -60000; // the first message opens a window
int loggedInWindow = 0;
int droppedInWindow = 0;

void logRateLimited(const QString &message)
{
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    int dropped = 0;
    {
        // Only the counters are guarded; the calls to SystemLog come after the lock is released,
        // so a slow log does not hold up other threads here.
        const std::lock_guard<std::mutex> lock(logMutex);
        if (now - logWindowStart >= 60000) {
            // The count is carried out of the lock and reported with the first message of the next
            // window; if no message comes, nothing is reported until one does.
            dropped = droppedInWindow;
            logWindowStart = now;
            loggedInWindow = 0;
            droppedInWindow = 0;
        }
        if (loggedInWindow >= HttpServer::LoggedMessagesPerMinute) {
            ++droppedInWindow;
            return;
        }
        ++loggedInWindow;
    }
    if (dropped > 0)
        SystemLog::log(QStringLiteral("Remote access: %1 more messages of the web server were not logged").arg(dropped));
    SystemLog::log(QStringLiteral("Remote access: ") + message);
}

void logFromServer(void *, const char *format, va_list arguments)
{
    if (serverLogLevel.load() > WarningLevel)
        return;
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    logRateLimited(QString::fromUtf8(buffer).trimmed());
}

// Called with the request target before the library splits its query into
// arguments, each of which takes room in the connection's memory: a target
// too long or with too many arguments would use it all up and leave the
// connection hanging without an answer. Such a request is answered 414 here
// and its connection shut, so the library drops it.
void *checkRequestTarget(void *, const char *uri, MHD_Connection *connection)
{
    const QByteArrayView target(uri ? uri : "");
    const qsizetype question = target.indexOf('?');
    // Counts separators, not real arguments: "/a?x=1&y=2" has one '&' and gives 2, "/a?" gives 1
    // and "/a" gives 0.
    const qsizetype arguments = question < 0 ? 0 : target.sliced(question).count('&') + 1;
    // Null is returned on both paths because the library hands this return value to
    // accessHandler() as the initial *context, where null marks the first call for a request.
    if (target.size() <= HttpServer::MaximumUrlLength && arguments <= HttpServer::MaximumQueryArguments)
        return nullptr;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) {
        // Content-Length 17 counts "414 URI Too Long" and its newline and must follow any change
        // of that text; sizeof answer - 1 leaves out the literal's NUL. The send neither blocks
        // nor raises SIGPIPE when the client is gone.
        static const char answer[] = "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Type: text/plain; "
                                     "charset=utf-8\r\nContent-Length: 17\r\n\r\n414 URI Too Long\n";
        (void)::send(info->connect_fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(info->connect_fd, SHUT_RDWR);
    }
    logRateLimited(QStringLiteral("refused a request target of %1 bytes with %2 query arguments")
                       .arg(target.size())
                       .arg(arguments));
    return nullptr;
}

// Gives -1 for anything else, the terminating NUL included, which unescape() relies on to stop at
// the end of the text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of the request target. "%00" stays as it is, so that a
// decoded path never ends early at a NUL byte.
size_t unescape(void *, MHD_Connection *, char *text)
{
    // Decoding shrinks the text or keeps its length, so out never passes in and the text can be
    // rewritten in place.
    char *out = text;
    for (const char *in = text; *in;) {
        // The tests stop at the first failure, so a "%" or "%4" at the end of the text is copied
        // as it is and nothing past the NUL is read. Decoded text is not read again: "%2541"
        // becomes "%41", not "A".
        if (in[0] == '%' && hexValue(in[1]) >= 0 && hexValue(in[2]) >= 0) {
            const char decoded = char(hexValue(in[1]) * 16 + hexValue(in[2]));
            if (decoded != '\0') {
                *out++ = decoded;
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    return size_t(out - text);
}

// A decoded copy of part of a digest "uri"; the text itself is never written to.
QByteArray unescaped(MHD_Connection *connection, QByteArrayView text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray copy(text.data(), text.size());
    copy.truncate(qsizetype(unescape(nullptr, connection, copy.data())));
    return copy;
}

const char *lookupHeader(const void *connection, const char *name)
{
    return MHD_lookup_connection_value(static_cast<MHD_Connection *>(const_cast<void *>(connection)), MHD_HEADER_KIND,
                                       name);
}

// The time handed to the authenticator. It counts from an arbitrary start and does not jump when
// the system clock is set, so it is only good for differences.
qint64 monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the "uri" of a digest header names this request: its path, decoded
// as the server decodes request paths, and the same query arguments.
bool uriNamesRequest(MHD_Connection *connection, QByteArrayView uri, QByteArrayView decodedPath)
{
    // The split comes before decoding, so an encoded "%3F" stays part of the path: "/a%3Fb?x=1"
    // has the path "/a?b".
    const qsizetype question = uri.indexOf('?');
    if (unescaped(connection, question < 0 ? uri : uri.first(question)) != decodedPath)
        return false;
    const int arguments = MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, nullptr, nullptr);
    if (question < 0)
        return arguments == 0;
    int count = 0;
    // Pairs too are split first and decoded afterwards, so "%26" and "%3D" inside a value do not
    // act as separators. The order of the pairs does not matter, as each is looked up by name.
    for (const QByteArrayView pair : uri.sliced(question + 1).toByteArray().split('&')) {
        if (pair.isEmpty())
            continue;
        ++count;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = unescaped(connection, equals < 0 ? pair : pair.first(equals));
        const QByteArray value = unescaped(connection, equals < 0 ? QByteArrayView() : pair.sliced(equals + 1));
        const char *actual = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, key.constData());
        if (QByteArrayView(actual ? actual : "") != QByteArrayView(value))
            return false;
    }
    // The counts must agree as well, so a uri that leaves out an argument of the real request is
    // turned down: "x=1" against "x=1&y=2" gives 1 against 2.
    return count == arguments;
}

bool isWildcard(const QHostAddress &address)
{
    return address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
           address.isNull();
}

// A listening socket of our own, so a failure to bind reports its reason.
int openListeningSocket(const QHostAddress &address, quint16 port, bool *isIPv6, QString *error)
{
    auto fail = [&](int fd, const QString &what) {
        // errno is read before anything else, since close() may overwrite it. The -1 lets the
        // callers below return the result straight on.
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("%1 port %2: %3").arg(what).arg(port).arg(QString::fromLocal8Bit(std::strerror(code)));
        return -1;
    };
    const int one = 1;
    const int zero = 0;
    int fd = -1;
    // A wildcard other than AnyIPv4 tries one IPv6 socket with IPV6_V6ONLY off, which takes IPv4
    // clients as well. Only a system without IPv6 (EAFNOSUPPORT) goes on to the IPv4 branch below;
    // other failures end here.
    if (isWildcard(address) && address != QHostAddress::AnyIPv4) {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_any;
            sa.sin6_port = htons(port);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
                return fail(fd, QStringLiteral("Could not listen on"));
            *isIPv6 = true;
        } else if (errno != EAFNOSUPPORT) {
            return fail(fd, QStringLiteral("Could not listen on"));
        }
    }
    if (fd < 0 && (isWildcard(address) || address.protocol() == QAbstractSocket::IPv4Protocol)) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(fd, QStringLiteral("Could not listen on"));
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = isWildcard(address) ? htonl(INADDR_ANY) : htonl(address.toIPv4Address());
        sa.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            return fail(fd, QStringLiteral("Could not listen on"));
        *isIPv6 = false;
    } else if (fd < 0) {
        // What is left is one particular IPv6 address; IPV6_V6ONLY is on here, so IPv4 clients are
        // not taken.
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail(fd, QStringLiteral("Could not listen on"));
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&sa.sin6_addr, &raw, sizeof raw);
        sa.sin6_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            return fail(fd, QStringLiteral("Could not listen on"));
        *isIPv6 = true;
    }
    if (::listen(fd, SOMAXCONN) != 0)
        return fail(fd, QStringLiteral("Could not listen on"));
    return fd;
}

// Asks the socket rather than the options, because port 0 lets the system choose one and only the
// bound socket knows which. Gives 0 when it cannot be read.
quint16 boundPort(int fd)
{
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return 0;
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // goes on from what is filled. Any other failure gives an empty array, on which start() gives
    // up.
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, size_t(count - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return QByteArray();
        }
        filled += n;
    }
    return bytes;
}

MHD_Response *toServerResponse(HttpResponse &response)
{
    MHD_Response *result = nullptr;
    if (response.isFile()) {
        const quint64 length = response.fileLength();
        const quint64 offset = response.fileOffset();
        // Ownership moves from the response to the library, which closes the descriptor with its
        // response object; when creation fails nobody else has it, so it is closed here.
        const int fd = response.takeFileDescriptor();
        result = MHD_create_response_from_fd_at_offset64(length, fd, offset);
        if (!result)
            ::close(fd);
    } else {
        // The library may still be sending after the HttpResponse is gone, so it must hold its own
        // copy of the body.
        const QByteArray &body = response.body();
        result = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()),
                                                 MHD_RESPMEM_MUST_COPY);
    }
    if (!result)
        return nullptr;
    for (const auto &header : response.headers())
        MHD_add_response_header(result, header.first.constData(), header.second.constData());
    return result;
}

// The body of every refusal for want of credentials.
const char UnauthorizedText[] = "401 Unauthorized\n";
} // namespace

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

void HttpServer::setLogLevel(int level) { serverLogLevel = level; }

int HttpServer::logLevel() { return serverLogLevel; }

void HttpServer::resetLogRateForTesting()
{
    const std::lock_guard<std::mutex> lock(logMutex);
    logWindowStart = -60000;
    loggedInWindow = 0;
    droppedInWindow = 0;
}

void HttpServer::removeAllRoutes()
{
    if (!daemon_)
        routes_.clear();
}

void HttpServer::addStaticFileRoute(const QString &basePath, const QString &folder,
                                    const std::optional<QString> &indexFileName, int cacheAgeSeconds,
                                    bool allowRangeRequests)
{
    if (daemon_)
        return;
    Route route{Route::Kind::Static, QStringLiteral("GET"), basePath, {}, {}, {}};
    route.files = std::make_shared<StaticFileHandler>(basePath, folder, indexFileName, cacheAgeSeconds, allowRangeRequests);
    routes_.push_back(std::move(route));
}

void HttpServer::addHandler(const QString &method, const QString &path, Handler handler)
{
    if (daemon_)
        return;
    routes_.push_back(Route{Route::Kind::Exact, method, path, {}, {}, std::move(handler)});
}

void HttpServer::addHandlerForPattern(const QString &method, const QString &pattern, Handler handler)
{
    if (daemon_)
        return;
    // The group keeps the anchors around the whole pattern: for "a|b" a plain "^a|b$" would also
    // match "ax". Matching ignores letter case, unlike the exact routes.
    QRegularExpression expression(QStringLiteral("^(?:") + pattern + QStringLiteral(")$"),
                                  QRegularExpression::CaseInsensitiveOption);
    expression.optimize();
    routes_.push_back(Route{Route::Kind::Pattern, method, pattern, std::move(expression), {}, std::move(handler)});
}

bool HttpServer::start(const StartOptions &options, QString *error)
{
    // The running daemon's threads read options_ and authenticator_, so it must be gone before
    // either is replaced. A failed start therefore leaves the server stopped.
    stop();
    options_ = options;
    bool isIPv6 = false;
    QString reason;
    const int fd = openListeningSocket(options.bindAddress, options.port, &isIPv6, &reason);
    if (fd < 0) {
        if (error)
            *error = reason;
        return false;
    }

    // Without a realm the authenticator stays null, and answer() then asks for no credentials.
    realm_.clear();
    authenticator_.reset();
    if (options.authenticationRealm) {
        realm_ = options.authenticationRealm->toUtf8();
        // Fresh randomness for the nonces and the opaque value at every start.
        const QByteArray secret = randomBytes(32);
        const QByteArray opaque = randomBytes(16).toHex();
        if (secret.isEmpty() || opaque.isEmpty()) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("The system's random source is not available: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // The lifetime is passed in milliseconds, the unit of the times given to check() and
        // challenge().
        authenticator_ = std::make_unique<DigestAuthenticator>(realm_, options.username.toUtf8(),
                                                               options.password.toUtf8(), opaque, NonceCapacity,
                                                               NonceLifetimeSeconds * 1000, secret);
    }

    // Without a set count, the processor's own is kept between 2 and 8: 1 gives 2, 6 gives 6, 16
    // gives 8. A positive count is used as given.
    const int threads = options.threads > 0 ? options.threads : qBound(2, QThread::idealThreadCount(), 8);
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (isIPv6)
        flags |= MHD_USE_IPv6;
    // The logger first: the daemon reports problems with the options that
    // follow through it, not on standard error.
    std::vector<MHD_OptionItem> items{
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&logFromServer), nullptr},
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, nullptr},
        // One address cannot take every slot, so other clients are still served.
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, PerAddressConnectionLimit, nullptr},
        // Up to 32 KiB the library takes a connection's memory from the heap,
        // above it maps it from the system at each connection.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&unescape), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&checkRequestTarget), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };

    MHD_AccessHandlerCallback handler = [](void *cls, MHD_Connection *connection, const char *url, const char *method,
                                           const char *version, const char *uploadData, size_t *uploadDataSize,
                                           void **context) {
        return MHD_Result(accessHandler(cls, connection, url, method, version, uploadData, uploadDataSize, context));
    };
    // The port is 0 because the socket is already bound and passed in the options. The object's
    // address comes back as cls in each call, so it must stay valid until stop().
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, handler, this,
                               MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!daemon_) {
        const int code = errno;
        ::close(fd);
        if (error)
            *error = QStringLiteral("The web server could not be started: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    port_ = boundPort(fd);
    return true;
}

void HttpServer::stop()
{
    if (!daemon_)
        return;
    // A handler must not get here: its own thread is among those waited for.
    MHD_stop_daemon(daemon_); // closes the listening socket and waits for the request threads
    daemon_ = nullptr;
    port_ = 0;
}

bool HttpServer::isRunning() const { return daemon_ != nullptr; }

quint16 HttpServer::port() const { return port_; }

std::optional<QUrl> HttpServer::serverURL() const
{
    if (!daemon_)
        return std::nullopt;
    QString host;
    // A particular address is used as it is. A wildcard is no address to connect to, so the
    // machine's interfaces are searched for one: the first IPv4 address wins, and the first IPv6
    // address that is not link-local serves when there is no IPv4.
    if (!isWildcard(options_.bindAddress)) {
        host = options_.bindAddress.toString();
    } else {
        QString ipv6;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            const auto flags = interface.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
                (flags & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
                const QHostAddress a = entry.ip();
                if (a.protocol() == QAbstractSocket::IPv4Protocol && host.isEmpty())
                    host = a.toString();
                else if (a.protocol() == QAbstractSocket::IPv6Protocol && ipv6.isEmpty() && !a.isLinkLocal())
                    ipv6 = a.toString();
            }
        }
        if (host.isEmpty())
            host = ipv6;
    }
    if (host.isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    // port_ is the port really bound, while options_.port may be 0.
    url.setPort(port_);
    url.setPath(QStringLiteral("/"));
    return url;
}

int HttpServer::accessHandler(void *cls, MHD_Connection *connection, const char *url, const char *method,
                              const char *, const char *, size_t *uploadDataSize, void **context)
{
    auto *server = static_cast<HttpServer *>(cls);
    if (*context == nullptr) {
        // The headers are in; the answer waits for the end of the request.
        // One queued now would make the library throw the rest of the
        // request away and close the connection after the answer.
        *context = server;
        return MHD_YES;
    }
    // The library calls again with each piece of the body; setting the size to 0 reports the piece
    // as used up. The answer is made on the later call that brings size 0.
    if (*uploadDataSize != 0) {
        // A request body is not read.
        *uploadDataSize = 0;
        return MHD_YES;
    }
    return server->answer(connection, url, method);
}

// Needs authenticator_ to be set. A stale refusal tells the client that only its nonce was out of
// date, so it can try again with the new one without asking the user for the password.
int HttpServer::refuse(MHD_Connection *connection, bool stale)
{
    MHD_Response *response =
        MHD_create_response_from_buffer(sizeof UnauthorizedText - 1, const_cast<char *>(UnauthorizedText),
                                        MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
    MHD_add_response_header(response, "WWW-Authenticate",
                            authenticator_->challenge(stale, monotonicMilliseconds()).constData());
    const int result = MHD_queue_response(connection, MHD_HTTP_UNAUTHORIZED, response);
    // Queuing takes a reference of its own; this gives up ours, so that the response is freed once
    // it has been sent.
    MHD_destroy_response(response);
    return result;
}

int HttpServer::answer(MHD_Connection *connection, const char *url, const char *method)
{
    auto queue = [connection](HttpResponse response) {
        if (response.isShared()) {
            // Made once for many requests: queued as it is, never copied.
            const HttpSharedResponse::Selection selected =
                response.sharedResponse()->select(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match"),
                                                  MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept-Encoding"));
            if (!selected.response)
                return int(MHD_NO);
            // There is no MHD_destroy_response() here, unlike below: the response belongs to the
            // shared answer and serves further requests.
            return int(MHD_queue_response(connection, selected.status, selected.response));
        }
        MHD_Response *r = toServerResponse(response);
        if (!r)
            return int(MHD_NO);
        const int result = MHD_queue_response(connection, unsigned(response.status()), r);
        MHD_destroy_response(r);
        return result;
    };

    const QByteArrayView rawPath(url ? url : "");
    if (rawPath.size() > MaximumUrlLength)
        return queue(HttpResponse::text(414, QStringLiteral("414 URI Too Long")));

    const QByteArrayView verb(method ? method : "");
    // Credentials come before the method and the routes, so a client without them does not learn
    // which paths exist.
    if (authenticator_) {
        const char *authorization = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization");
        if (!authorization)
            return refuse(connection, false);
        const auto outcome = authenticator_->check(
            verb, QByteArrayView(authorization),
            [connection, rawPath](QByteArrayView uri) { return uriNamesRequest(connection, uri, rawPath); },
            monotonicMilliseconds());
        if (outcome != DigestAuthenticator::Outcome::Accepted)
            return refuse(connection, outcome == DigestAuthenticator::Outcome::Stale);
    }

    if (verb != QByteArrayView("GET") && verb != QByteArrayView("HEAD")) {
        HttpResponse refused = HttpResponse::text(405, QStringLiteral("405 Method Not Allowed"));
        refused.addHeader("Allow", "GET, HEAD");
        return queue(std::move(refused));
    }

    // The request keeps the connection's pointer and looks headers up in it, so a handler must not
    // keep the request beyond its call. HEAD goes the same way as GET; the library leaves the body
    // out.
    const HttpRequest request(verb == QByteArrayView("GET") ? QStringLiteral("GET") : QStringLiteral("HEAD"),
                              QString::fromUtf8(rawPath), &lookupHeader, connection);
    return queue(route(request));
}

HttpResponse HttpServer::route(const HttpRequest &request) const
{
    const QString &path = request.path();
    // Backwards, so the route added last wins: an exact "/api" added after a static route for "/"
    // is tried first.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        // Requests are GET or HEAD by now, and a GET route serves both.
        if (it->method != QLatin1String("GET"))
            continue;
        switch (it->kind) {
        case Route::Kind::Static:
            if (it->files->takes(path))
                return it->files->handle(request);
            break;
        case Route::Kind::Exact:
            // Handlers run on the library's threads, so one may be called for several requests at
            // once.
            if (path == it->path)
                return it->handler(request);
            break;
        case Route::Kind::Pattern:
            if (it->pattern.match(path).hasMatch())
                return it->handler(request);
            break;
        }
    }
    return HttpResponse::text(404, QStringLiteral("404 Not Found"));
}
