/*
 * Runs a web server on a free loopback port for the tests and builds the files and snapshot data
 * it serves. SetUp() resets the shared settings and makes an empty store; startServer() then picks
 * a port, writes it to the settings and starts the server over that store. Settings a test needs,
 * such as an account, go between those two calls. TearDown() stops whatever server the test left
 * behind.
 */
#include "RemoteServerFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "MonotonicClock.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

void RemoteServerFixture::SetUp()
{
    Configuration::set(Keys::RemoteAuthenticationEnabled, false);
    // A null QVariant puts a key back to its default, so values left by an earlier test do not
    // leak into this one.
    Configuration::set(Keys::RemoteAuthenticationUsername, QVariant());
    Configuration::set(Keys::RemoteAuthenticationPassword, QVariant());
    Configuration::set(Keys::UsageMonitorEnabled, QVariant());
    Configuration::set(Keys::UsageMonitorQuotaType, QVariant());
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    store = std::make_shared<RemoteSnapshotStore>();
}

void RemoteServerFixture::TearDown()
{
    // A test may never have made a server, or may have used one of its own, so the pointer can be
    // null here.
    if (server)
        server->stop();
    server.reset();
}

quint16 RemoteServerFixture::freePort()
{
    // Listening on port 0 lets the system choose a free port. The probe is closed again so that
    // the server can bind the same number; 0 is returned when listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QString RemoteServerFixture::makeTestWebRoot()
{
    // The served folder is a subfolder of base, which puts the secret file exactly one level above
    // the web root.
    const QString base = TestSupport::tempPath(QStringLiteral("web"));
    webRoot = base + QStringLiteral("/build");
    QDir().mkpath(webRoot + QStringLiteral("/sub"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write(webRoot + QStringLiteral("/index.html"), "<!DOCTYPE html><title>test page</title>\n");
    // 512 bytes in which the byte at offset n is n % 256, so a test can work out the content of
    // any range.
    QByteArray data;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i)
            data.append(char(i));
    write(webRoot + QStringLiteral("/data.bin"), data);
    write(webRoot + QStringLiteral("/sub/inner.txt"), "inner\n");
    secretPath = base + QStringLiteral("/secret.txt");
    write(secretPath, "TOP-SECRET-CONTENT\n");
    // Three links for three outcomes: to a file outside the folder, to the parent folder, through
    // which /outside/build leads back inside, and to a file inside.
    QFile::link(secretPath, webRoot + QStringLiteral("/secret-link.txt"));
    QFile::link(base, webRoot + QStringLiteral("/outside"));
    QFile::link(webRoot + QStringLiteral("/sub/inner.txt"), webRoot + QStringLiteral("/inner-link.txt"));
    return webRoot;
}

void RemoteServerFixture::startServer(const QString &root)
{
    const QString folder = root.isEmpty() ? makeTestWebRoot() : root;
    const quint16 port = freePort();
    // A failed ASSERT only leaves this function; the calling test goes on.
    ASSERT_NE(port, 0);
    Configuration::set(Keys::RemotePort, qint64(port));
    VQWebServer::Environment environment;
    environment.webRoot = folder;
    environment.bindAddress = QHostAddress::LocalHost;
    environment.threads = 2;
    server = std::make_unique<VQWebServer>(store, environment);
    server->start();
    ASSERT_TRUE(server->started()) << server->errorString().value_or(QString()).toStdString();
}

QString RemoteServerFixture::url(const QString &path) const
{
    // The port must be filled in first. A path may hold escapes such as %2e, which a later arg()
    // call would take for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server->webServer().port()).arg(path);
}

HttpTestClient::Result RemoteServerFixture::get(const QString &path, const QStringList &extraArguments) const
{
    return HttpTestClient::get(url(path), extraArguments);
}

std::shared_ptr<GraphDataArray> RemoteServerFixture::series(const std::vector<double> &values,
                                                            GraphDataArray::DataType type, double newestAgeSeconds)
{
    auto result = std::make_shared<GraphDataArray>(qint64(type));
    const double now = double(MonotonicClock::nowNanoseconds());
    std::vector<double> stamps;
    // With three values and a newest age of 2 s the stamps lie 4, 3 and 2 s before now, in
    // nanoseconds. For an empty list the loop does not run, so the unsigned size() - 1 is never
    // evaluated.
    for (size_t i = 0; i < values.size(); ++i)
        stamps.push_back(now - (newestAgeSeconds + double(values.size() - 1 - i)) * 1e9);
    result->setData(values);
    result->setSmoothedData(values);
    result->setTimestamps(stamps);
    return result;
}

RemoteTargetSnapshot RemoteServerFixture::bandwidthTarget(const QString &uuid, const QString &description,
                                                          const QString &targetType)
{
    const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid}, {QStringLiteral("TargetType"), targetType}};
    // A bandwidth target gets two series and no latency series; latencyTarget() fills the same
    // places the other way round.
    return RemoteTargetSnapshot::fromConfiguration(configuration, description, 0, QString(), true,
                                                   std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)),
                                                   std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)),
                                                   nullptr);
}

RemoteTargetSnapshot RemoteServerFixture::latencyTarget(const QString &uuid, const QString &description)
{
    const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid},
                                    {QStringLiteral("TargetType"), QStringLiteral("connectionquality")}};
    return RemoteTargetSnapshot::fromConfiguration(configuration, description, 0, QString(), true, nullptr, nullptr,
                                                   std::make_shared<GraphDataArray>(qint64(GraphDataArray::Latency)));
}
