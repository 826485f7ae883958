/*
 * Drives a real web server over loopback HTTP through starting and stopping, its static and API
 * routes, and its digest account. A test writes settings or publishes a snapshot first, then
 * starts the server and compares status, headers and body. The settings are shared by the whole
 * process, so each test sets the ones it depends on or leaves them to the fixture's SetUp(). Tests
 * that expect a failed start build the server themselves, because startServer() asserts success.
 */
#include "RemoteServerFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace {
// Counts "WebServerStatusHasChanged" posts and remembers their sender.
class StatusPosts
{
public:
    StatusPosts()
    {
        // The callback writes through this, so the object must stay where it is for as long as the
        // observer is registered.
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("WebServerStatusHasChanged"), nullptr, [this](const Notification &n) {
                ++count;
                sender = n.object.data();
                userInfo = n.userInfo;
            });
    }
    // Without the removal a later post would write into a destroyed object.
    ~StatusPosts() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    // Kept only to compare addresses; it owns nothing.
    QObject *sender = nullptr;
    QVariantMap userInfo;

private:
    NotificationCenter::Token token;
};

// Written in upper case on purpose: the API test also asks for the lower-case form, which must not
// match.
const QString Uuid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
} // namespace

using RemoteServerLifecycle = RemoteServerFixture;

TEST_F(RemoteServerLifecycle, StartAndStopReportTheirStateOncePerCall)
{
    // Both watchers have to exist before startServer(), or they would miss what the start logs and
    // posts.
    LogCapture log;
    StatusPosts posts;
    startServer();
    EXPECT_TRUE(server->started());
    // errorString() has three states: no value before the first start, an empty string after a
    // good start, and the reason after a failed one. This comparison holds only for the second,
    // since an optional without a value does not equal an empty string.
    EXPECT_EQ(server->errorString(), QString());
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(posts.sender, server.get());
    EXPECT_TRUE(posts.userInfo.isEmpty());
    const QString expected = QStringLiteral("Visit http://127.0.0.1:%1/ in your web browser").arg(server->webServer().port());
    // Comparing the whole list also proves that nothing else was printed.
    EXPECT_EQ(log.standardOutputLines(), QStringList{expected});
    ASSERT_TRUE(server->webServer().serverURL().has_value());
    EXPECT_EQ(server->webServer().serverURL()->toString(), url(QStringLiteral("/")));

    server->stop();
    EXPECT_FALSE(server->started());
    EXPECT_EQ(posts.count, 2);
    EXPECT_EQ(server->errorString(), QString());
    // The URL exists only while the server runs, whereas the error string keeps its value across
    // stop().
    EXPECT_FALSE(server->webServer().serverURL().has_value());
    // Stopping a stopped server still reports.
    server->stop();
    EXPECT_EQ(posts.count, 3);
}

TEST_F(RemoteServerLifecycle, PortInUseFailsWithTheReasonUntilTheNextGoodStart)
{
    // Holding the port with a listening socket makes the bind fail for certain.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    Configuration::set(Keys::RemotePort, qint64(occupant.serverPort()));
    VQWebServer::Environment environment;
    environment.webRoot = makeTestWebRoot();
    environment.bindAddress = QHostAddress::LocalHost;
    // Stored in the fixture's member, so TearDown() stops it even if an ASSERT ends the test
    // early.
    server = std::make_unique<VQWebServer>(store, environment);
    // No start has been tried yet, so there is no value at all, not even an empty string.
    EXPECT_FALSE(server->errorString().has_value());

    LogCapture log;
    StatusPosts posts;
    server->start();
    EXPECT_FALSE(server->started());
    ASSERT_TRUE(server->errorString().has_value());
    EXPECT_TRUE(server->errorString()->contains(QStringLiteral("Address already in use"))) << server->errorString()->toStdString();
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(log.standardOutputLines(), QStringList{QStringLiteral("Error starting webserver: ") + *server->errorString()});

    // Stopping must not wipe the reason, so that it can still be shown afterwards; only the next
    // good start replaces it.
    const QString failure = *server->errorString();
    server->stop();
    EXPECT_EQ(server->errorString(), failure);

    // Once the port is free the same server object can be started again, with no need to make a
    // new one.
    occupant.close();
    server->start();
    EXPECT_TRUE(server->started());
    EXPECT_EQ(server->errorString(), QString());
}

TEST_F(RemoteServerLifecycle, RefusesToStartWithoutACompleteAccountOrAValidPort)
{
    struct Case {
        const char *name;
        QVariant port;
        bool authentication;
        QVariant user;
        QVariant password;
        const char *errorPart;
    };
    // Each row has one fault only: the account rows use a free port, and the port rows switch
    // authentication off. Null and empty values are listed separately because both must count as
    // missing.
    const Case cases[] = {
        {"no user name", qint64(freePort()), true, QVariant(), QStringLiteral("secret"), "account is incomplete"},
        {"empty user name", qint64(freePort()), true, QString(), QStringLiteral("secret"), "account is incomplete"},
        {"no password", qint64(freePort()), true, QStringLiteral("alice"), QVariant(), "account is incomplete"},
        {"empty password", qint64(freePort()), true, QStringLiteral("alice"), QString(), "account is incomplete"},
        {"negative port", qint64(-1), false, QVariant(), QVariant(), "not a valid port"},
        {"port too large", qint64(65536), false, QVariant(), QVariant(), "not a valid port"},
    };
    VQWebServer::Environment environment;
    environment.webRoot = makeTestWebRoot();
    environment.bindAddress = QHostAddress::LocalHost;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::set(Keys::RemotePort, c.port);
        Configuration::set(Keys::RemoteAuthenticationEnabled, c.authentication);
        Configuration::set(Keys::RemoteAuthenticationUsername, c.user);
        Configuration::set(Keys::RemoteAuthenticationPassword, c.password);
        // A fresh server for each row, made after its settings are written, so no error text
        // carries over from the row before.
        VQWebServer candidate(store, environment);
        LogCapture log;
        StatusPosts posts;
        candidate.start();
        EXPECT_FALSE(candidate.started());
        EXPECT_FALSE(candidate.webServer().isRunning());
        // Stops the test before the next line would read an optional that has no value.
        ASSERT_TRUE(candidate.errorString().has_value());
        EXPECT_TRUE(candidate.errorString()->contains(QLatin1String(c.errorPart))) << candidate.errorString()->toStdString();
        // A start that is refused still posts its status once, just like one that works.
        EXPECT_EQ(posts.count, 1);
        // The password never reaches a log line.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("secret")));
    }
}

TEST_F(RemoteServerLifecycle, MissingFrontEndFolderIsReported)
{
    Configuration::set(Keys::RemotePort, qint64(freePort()));
    VQWebServer::Environment environment;
    // The build folder is never created, so the web root does not exist when the server starts.
    environment.webRoot = TestSupport::tempPath(QStringLiteral("nothing")) + QStringLiteral("/build");
    environment.bindAddress = QHostAddress::LocalHost;
    VQWebServer candidate(store, environment);
    candidate.start();
    EXPECT_FALSE(candidate.started());
    EXPECT_TRUE(candidate.errorString().value_or(QString()).contains(QStringLiteral("missing")));
}

// Ports 1 and 65535 are the ends of the accepted range and 0 stands for 8000. The range must be
// checked before narrowing: 65536 cut to 16 bits would be 0 and would pass for the default.
TEST(RemoteServerPort, SettingZeroMeansTheDefaultPort)
{
    EXPECT_EQ(VQWebServer::portForSetting(0), quint16(8000));
    EXPECT_EQ(VQWebServer::portForSetting(8080), quint16(8080));
    EXPECT_EQ(VQWebServer::portForSetting(1), quint16(1));
    EXPECT_EQ(VQWebServer::portForSetting(65535), quint16(65535));
    EXPECT_FALSE(VQWebServer::portForSetting(-5).has_value());
    EXPECT_FALSE(VQWebServer::portForSetting(65536).has_value());
}

TEST(RemoteServerSettings, RemoteAccessIsOffUntilTheUserTurnsItOn)
{
    // Null values clear both keys, so the checks below read the built-in defaults.
    Configuration::set(Keys::RemoteEnabled, QVariant());
    Configuration::set(Keys::RemotePort, QVariant());
    EXPECT_FALSE(Configuration::getBool(Keys::RemoteEnabled));
    EXPECT_EQ(Configuration::getInteger(Keys::RemotePort), 8000);
    VQWebServer idle(std::make_shared<RemoteSnapshotStore>());
    idle.startIfEnabled();
    EXPECT_FALSE(idle.started());
    // No value here means that no start was attempted; a start that failed would have left a
    // reason.
    EXPECT_FALSE(idle.errorString().has_value());
}

using RemoteServerRoutes = RemoteServerFixture;

TEST_F(RemoteServerRoutes, RootRedirectsToTheIndexPageOnTheSameHostAndPort)
{
    startServer();
    const auto redirect = get(QStringLiteral("/"));
    EXPECT_EQ(redirect.status, 302);
    // The Location header is a full URL that includes the port; without it a client would be sent
    // to the default HTTP port.
    EXPECT_EQ(redirect.header("location"), url(QStringLiteral("/index.html")).toUtf8());

    // The same request with curl told to follow the redirect, which ends at the page itself.
    const auto followed = get(QStringLiteral("/"), {QStringLiteral("--location")});
    EXPECT_EQ(followed.status, 200);
    EXPECT_TRUE(followed.body.contains("test page"));
}

TEST_F(RemoteServerRoutes, StaticFilesCarryTheirTypeCacheAgeAndValidators)
{
    startServer();
    const auto page = get(QStringLiteral("/index.html"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, QByteArray("<!DOCTYPE html><title>test page</title>\n"));
    EXPECT_EQ(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
    EXPECT_EQ(page.header("cache-control"), QByteArray("max-age=3600"));
    EXPECT_EQ(page.header("accept-ranges"), QByteArray("bytes"));
    EXPECT_FALSE(page.header("last-modified").isEmpty());
    ASSERT_FALSE(page.header("etag").isEmpty());

    const auto head = HttpTestClient::head(url(QStringLiteral("/index.html")));
    EXPECT_EQ(head.status, 200);
    EXPECT_FALSE(head.body.contains("test page")); // curl prints only the headers
    // HEAD must announce the length that GET would send, although no body follows.
    EXPECT_EQ(head.header("content-length"), QByteArray::number(page.body.size()));

    // Sending the ETag back shows that the client's copy is current, so the answer is 304 without
    // a body.
    const auto again = get(QStringLiteral("/index.html"),
                           {QStringLiteral("-H"), QStringLiteral("If-None-Match: ") + QString::fromLatin1(page.header("etag"))});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.isEmpty());
    // The date is exactly the file's own, so this checks that an equal time counts as not
    // modified.
    const auto since = get(QStringLiteral("/index.html"), {QStringLiteral("-H"), QStringLiteral("If-Modified-Since: ") +
                                                                                      QString::fromLatin1(page.header("last-modified"))});
    EXPECT_EQ(since.status, 304);

    EXPECT_EQ(get(QStringLiteral("/sub/inner.txt")).body, QByteArray("inner\n"));
    EXPECT_EQ(get(QStringLiteral("/inner-link.txt")).body, QByteArray("inner\n"));
    EXPECT_EQ(get(QStringLiteral("/missing.html")).status, 404);
    // A folder is neither listed nor redirected: with or without the closing slash it is 404.
    EXPECT_EQ(get(QStringLiteral("/sub/")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/sub")).status, 404);
}

TEST_F(RemoteServerRoutes, RangeRequestsAnswerTheAskedBytes)
{
    startServer();
    // Must stay the same as the data.bin that makeTestWebRoot() writes, because the expected
    // slices are cut from it.
    QByteArray data;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i)
            data.append(char(i));
    // first and length give the expected slice of the file. An empty contentRange means that the
    // header must be absent.
    struct Case {
        const char *range;
        int status;
        qsizetype first;
        qsizetype length;
        const char *contentRange;
    };
    // The file ends at offset 511. "-5" means the last five bytes, from 512 - 5 = 507; "-1000" is
    // cut to the whole file; "510-2000" stops at 511 and gives two bytes. A start at 512 or
    // beyond, or a suffix of no bytes, is 416. A backward range, several ranges or another unit is
    // ignored, and the whole file comes with 200.
    const Case cases[] = {
        {"bytes=0-9", 206, 0, 10, "bytes 0-9/512"},
        {"bytes=500-", 206, 500, 12, "bytes 500-511/512"},
        {"bytes=-5", 206, 507, 5, "bytes 507-511/512"},
        {"bytes=-1000", 206, 0, 512, "bytes 0-511/512"},
        {"bytes=510-2000", 206, 510, 2, "bytes 510-511/512"},
        {"bytes=512-", 416, 0, 0, "bytes */512"},
        {"bytes=9000-9999", 416, 0, 0, "bytes */512"},
        {"bytes=-0", 416, 0, 0, "bytes */512"},
        {"bytes=9-2", 200, 0, 512, ""},
        {"bytes=0-1,5-6", 200, 0, 512, ""},
        {"items=0-1", 200, 0, 512, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        const auto answer = get(QStringLiteral("/data.bin"), {QStringLiteral("-H"), QStringLiteral("Range: ") + QLatin1String(c.range)});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("content-range"), QByteArray(c.contentRange));
        // A 416 answer may carry an error text, so its body is not compared.
        if (c.status != 416) {
            EXPECT_EQ(answer.body, data.mid(c.first, c.length));
        }
    }
    // The If-Range value does not match the file's ETag, so the range must be dropped and all 512
    // bytes sent; a part could otherwise be joined to an outdated copy.
    const auto stale = get(QStringLiteral("/data.bin"), {QStringLiteral("-H"), QStringLiteral("Range: bytes=0-9"),
                                                         QStringLiteral("-H"), QStringLiteral("If-Range: \"other\"")});
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body.size(), 512);
}

TEST_F(RemoteServerRoutes, PathsOutOfTheFolderAndOverlongUrlsAreRefused)
{
    startServer();
    // Plain, escaped and mixed-case parent steps, links that leave the folder, an escaped null
    // byte, and a doubly escaped step. Decoded once, %252e is the literal text %2e and not a dot,
    // so that path simply names no file.
    const QStringList refused{
        QStringLiteral("/../secret.txt"),
        QStringLiteral("/sub/../../secret.txt"),
        QStringLiteral("/%2e%2e/secret.txt"),
        QStringLiteral("/sub/%2E%2E/%2e%2E/secret.txt"),
        QStringLiteral("/..%2fsecret.txt"),
        QStringLiteral("/secret-link.txt"),
        QStringLiteral("/outside/secret.txt"),
        QStringLiteral("/index.html%00.txt"),
        QStringLiteral("/%252e%252e/secret.txt"),
    };
    for (const QString &path : refused) {
        SCOPED_TRACE(path.toStdString());
        const auto answer = get(path);
        EXPECT_GE(answer.status, 400);
        EXPECT_LT(answer.status, 500);
        EXPECT_FALSE(answer.body.contains("TOP-SECRET")) << answer.body.toStdString();
        // Catches a name cut off at the null byte: "/index.html%00.txt" would then deliver the
        // index page.
        EXPECT_FALSE(answer.body.contains("test page"));
    }
    // The exact codes differ: a link that leads outside is 403, while a parent step in the path
    // itself is 400.
    EXPECT_EQ(get(QStringLiteral("/secret-link.txt")).status, 403);
    EXPECT_EQ(get(QStringLiteral("/../secret.txt")).status, 400);

    const QString longPath = QStringLiteral("/") + QString(3000, QLatin1Char('a'));
    EXPECT_EQ(get(longPath).status, 414);
    const QString hugePath = QStringLiteral("/") + QString(200000, QLatin1Char('a'));
    const auto huge = get(hugePath);
    // With 200001 characters the server may answer with an error or drop the connection, so a
    // failure reported by the client counts as a refusal too.
    EXPECT_TRUE(huge.status >= 400 || !huge.error.isEmpty()) << huge.status;
    // The server still answers afterwards.
    EXPECT_EQ(get(QStringLiteral("/index.html")).status, 200);
    // A link that leads back into the folder is followed.
    EXPECT_EQ(get(QStringLiteral("/outside/build/index.html")).status, 200);
}

TEST_F(RemoteServerRoutes, OnlyGetAndHeadAreServed)
{
    startServer();
    const auto post = get(QStringLiteral("/api/v1/metadata"), {QStringLiteral("-X"), QStringLiteral("POST"),
                                                               QStringLiteral("--data"), QStringLiteral("x=1")});
    // The path exists and would answer a GET, so the method alone causes the 405, and the Allow
    // header has to name the methods that work.
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow"), QByteArray("GET, HEAD"));
    EXPECT_EQ(get(QStringLiteral("/index.html"), {QStringLiteral("-X"), QStringLiteral("DELETE")}).status, 405);
    EXPECT_EQ(HttpTestClient::head(url(QStringLiteral("/api/v1/metadata"))).status, 200);
}

TEST_F(RemoteServerRoutes, ApiRoutesTakeOnlyTheirPaths)
{
    RemoteSnapshot snapshot;
    snapshot.targets.push_back(bandwidthTarget(Uuid, QStringLiteral("Router")));
    // The snapshot is moved into the store before the server starts, so the first request already
    // finds the target.
    store->publish(std::move(snapshot));
    startServer();

    const auto details = get(QStringLiteral("/api/v1/latestDetails/") + Uuid);
    EXPECT_EQ(details.status, 200);
    EXPECT_EQ(details.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(details.json().value(QStringLiteral("uuid")).toString(), Uuid);
    // The lower-case form is taken by the route but names no target.
    const auto lower = get(QStringLiteral("/api/v1/latestDetails/") + Uuid.toLower());
    // The route accepts either case, but the target lookup compares the text exactly. An unknown
    // target is therefore an empty object with 200, not a 404.
    EXPECT_EQ(lower.status, 200);
    EXPECT_EQ(lower.body, QByteArray("{}"));
    // Text that is not a UUID falls to the static files.
    EXPECT_EQ(get(QStringLiteral("/api/v1/latestDetails/not-a-uuid")).status, 404);
    // An extra path segment, like the trailing slash further down, keeps the API route from
    // matching, and no static file has that name.
    EXPECT_EQ(get(QStringLiteral("/api/v1/latestGraphData/") + Uuid + QStringLiteral("/more")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/api/v1/usageMonitorData")).status, 200);
    EXPECT_EQ(get(QStringLiteral("/api/v1/metadata/")).status, 404);
    // Every answer has been received by now, so a count above zero would mean that a finished
    // request was not taken off it.
    EXPECT_EQ(server->activeRequests(), 0);
}

using RemoteServerAuthentication = RemoteServerFixture;

TEST_F(RemoteServerAuthentication, DigestAccountGuardsEveryRoute)
{
    Configuration::set(Keys::RemoteAuthenticationEnabled, true);
    Configuration::set(Keys::RemoteAuthenticationUsername, QStringLiteral("alice"));
    Configuration::set(Keys::RemoteAuthenticationPassword, QStringLiteral("s3cret pass"));
    startServer();

    // One path for each kind of answer: a static file, an API route and the redirect. A check
    // missing from any one of them would show here.
    for (const QString &path : {QStringLiteral("/index.html"), QStringLiteral("/api/v1/metadata"), QStringLiteral("/")}) {
        SCOPED_TRACE(path.toStdString());
        const auto anonymous = get(path);
        EXPECT_EQ(anonymous.status, 401);
        const QByteArray challenge = anonymous.header("www-authenticate");
        EXPECT_TRUE(challenge.startsWith("Digest ")) << challenge.toStdString();
        EXPECT_EQ(HttpTestClient::digestChallenge(challenge).value(QStringLiteral("realm")), QStringLiteral("Corvane Remote"));
        EXPECT_FALSE(anonymous.body.contains("test page"));

        const auto right = get(path, {QStringLiteral("--digest"), QStringLiteral("--user"), QStringLiteral("alice:s3cret pass")});
        // curl is not told to follow redirects here, so the right account gets the plain 302 for
        // the root path.
        EXPECT_EQ(right.status, path == QLatin1String("/") ? 302 : 200);
        const auto wrong = get(path, {QStringLiteral("--digest"), QStringLiteral("--user"), QStringLiteral("alice:guess")});
        EXPECT_EQ(wrong.status, 401);
        // The password is right but the name is not, so both have to match.
        const auto stranger = get(path, {QStringLiteral("--digest"), QStringLiteral("--user"), QStringLiteral("bob:s3cret pass")});
        EXPECT_EQ(stranger.status, 401);
        // Even the right name and password are refused when sent with the Basic scheme; only
        // Digest is accepted.
        const auto basic = get(path, {QStringLiteral("--basic"), QStringLiteral("--user"), QStringLiteral("alice:s3cret pass")});
        EXPECT_EQ(basic.status, 401);
    }
}

TEST_F(RemoteServerAuthentication, ReplayedNonceCountIsRejected)
{
    Configuration::set(Keys::RemoteAuthenticationEnabled, true);
    Configuration::set(Keys::RemoteAuthenticationUsername, QStringLiteral("alice"));
    Configuration::set(Keys::RemoteAuthenticationPassword, QStringLiteral("pw"));
    startServer();

    const QString path = QStringLiteral("/api/v1/metadata");
    // The challenge is fetched once and reused by every send() below, so all of them share one
    // nonce and differ only in count and password.
    const auto challenge = HttpTestClient::digestChallenge(get(path).header("www-authenticate"));
    ASSERT_FALSE(challenge.value(QStringLiteral("nonce")).isEmpty());
    // The client nonce is fixed, so the same count and password produce the same header again,
    // which is a true replay.
    auto send = [&](quint32 nc, const QString &password) {
        const QString authorization = HttpTestClient::digestAuthorization(challenge, QStringLiteral("alice"), password,
                                                                          QStringLiteral("GET"), path, nc, QStringLiteral("0a4f113b"));
        return get(path, {QStringLiteral("-H"), QStringLiteral("Authorization: ") + authorization});
    };
    EXPECT_EQ(send(1, QStringLiteral("pw")).status, 200);
    EXPECT_EQ(send(1, QStringLiteral("pw")).status, 401); // the same request again
    EXPECT_EQ(send(2, QStringLiteral("pw")).status, 200);
    // Count 3 has not been used yet, so only the wrong password can be the cause of this 401.
    EXPECT_EQ(send(3, QStringLiteral("wrong")).status, 401);

    // A nonce from before a restart is not accepted afterwards.
    server->stop();
    // The port setting is unchanged, so the same server object comes back under the same URL.
    server->start();
    ASSERT_TRUE(server->started());
    // Count 10 is higher than any used before and the password is right, which leaves the old
    // nonce as the only reason to refuse.
    EXPECT_EQ(send(10, QStringLiteral("pw")).status, 401);
}

TEST_F(RemoteServerAuthentication, NoCredentialsNeededWhileAuthenticationIsOff)
{
    // A complete account is stored but the switch is off, so this shows that the switch alone
    // decides whether credentials are asked for.
    Configuration::set(Keys::RemoteAuthenticationEnabled, false);
    Configuration::set(Keys::RemoteAuthenticationUsername, QStringLiteral("alice"));
    Configuration::set(Keys::RemoteAuthenticationPassword, QStringLiteral("pw"));
    startServer();
    EXPECT_EQ(get(QStringLiteral("/index.html")).status, 200);
    EXPECT_EQ(get(QStringLiteral("/api/v1/configuration")).status, 200);
}
