/*
 * Checks that usage triggers fire at the right usage, stay quiet until the usage is reset, and
 * carry out their action: a desktop notification, an e-mail posted over HTTP or a script. A test
 * stores triggers in the global configuration, builds a usage-monitor target from it, sets the
 * totals and calls checkAllTriggers, then reads the fired flag back. Two small servers inside the
 * test, one on the session bus and one on the loopback interface, receive what is sent. Results
 * can arrive after the check has returned, so they are waited for with a time limit. The
 * configuration, alert presenter and script time limit are shared between tests, so the fixture
 * sets them up or puts them back.
 */
#include "UsageFixture.h"

#include "DesktopNotifications.h"
#include "Keychain.h"
#include "UsageAccountingKeys.h"
#include "UsageKeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

// The desktop's notification service, played by the test on its private session bus.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString application, summary, body;
        QVariantMap hints;
    };
    QList<Received> received;

public slots:
    // QtDBus picks the slot by its argument types, so they have to match the Notify method of the
    // notification interface exactly; the arguments the tests don't look at stay unnamed but
    // cannot be left out.
    uint Notify(const QString &application, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        received.append({application, summary, body, hints});
        // The list size after the append serves as the notification's id, so ids start at 1; 0 is
        // not a valid id in this protocol.
        return uint(received.size());
    }
};

// An HTTP server on 127.0.0.1 that records each request and answers with a set status.
class RecordingHttpServer
{
public:
    struct Request {
        QByteArray method, path;
        // Keys are stored in lower case, so lookups have to use lower case as well.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    QList<Request> requests;
    // The status and answer are read when a request is complete, so a test can change them between
    // two requests to the same server.
    int status = 200;
    QByteArray answer = R"({"ErrorCode":0,"Message":"OK"})";

    RecordingHttpServer()
    {
        // Port 0 lets the system choose a free port, which address() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // TCP may deliver a request in pieces, so each connection collects its bytes in a
                // buffer of its own, which the readyRead handler keeps alive.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    // The blank line that ends the headers has not arrived yet; the next readyRead
                    // tries again with more data.
                    if (end < 0)
                        return;
                    Request request;
                    // Splitting at the newline leaves a carriage return on each line, which the
                    // trimmed() calls below remove.
                    const QList<QByteArray> headerLines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = headerLines.at(0).trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    for (int i = 1; i < headerLines.size(); ++i) {
                        const int colon = headerLines.at(i).indexOf(':');
                        request.headers.insert(headerLines.at(i).left(colon).trimmed().toLower(),
                                               headerLines.at(i).mid(colon + 1).trimmed());
                    }
                    const int length = request.headers.value("content-length").toInt();
                    // The body begins 4 bytes after end, past the blank line. With end = 200 and a
                    // length of 50 the request is complete at 254 bytes; until then nothing is
                    // recorded and the parsing starts over on the next data. A missing length
                    // counts as 0.
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    requests.append(request);
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n"
                                  + answer);
                    // Closes once the answer has been sent, so one connection carries one request,
                    // as the Connection header announces.
                    socket->disconnectFromHost();
                });
                // The signal comes from the socket itself, so it must not be deleted directly
                // inside the handler.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Ends in a slash, and the e-mail test expects the request path "/email", so the two must be
    // joined without doubling it.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }

private:
    QTcpServer server;
};

namespace {
// Starts from the defaults of a new trigger; extra goes in last and so wins over the three
// arguments. Units are 0 for gigabytes, 1 for megabytes and 2 for percent of the quota; actions
// are 0 for a notification, 1 for an e-mail and 2 for a script.
QVariantMap trigger(double value, qint64 unit, qint64 action, QVariantMap extra = {})
{
    QVariantMap t = Configuration::newUsageMonitorTrigger();
    t.insert(Keys::UsageTriggerThresholdValue, value);
    t.insert(Keys::UsageTriggerThresholdUnit, unit);
    t.insert(Keys::UsageTriggerAction, action);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        t.insert(it.key(), it.value());
    return t;
}

// Reads the target's own list, where the index follows the order in which the triggers were
// configured. The copy in the configuration is compared separately in the threshold test.
bool hasFired(const MonitoredTarget &target, int index)
{
    const auto triggers = std::dynamic_pointer_cast<KTPlanUsageTriggers>(target.usageTriggers());
    return triggers->triggers().at(index).toMap().value(Keys::UsageTriggerHasFired).toBool();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Expected in the request header, and searched for in the log and the settings file, where it must
// not appear.
const QString token = QStringLiteral("0f9a51c4-7d2e-4b8f-9c61-3a5e2d7b8c90");
} // namespace

class Triggers : public UsageFixture
{
protected:
    void SetUp() override
    {
        UsageFixture::SetUp();
        if (IsSkipped())
            return;
        Configuration::set(Keys::UsageMonitorAnytimeQuota, QStringLiteral("100"));
        KTPlanUsageTriggers::setAlertPresenter({});
    }
    void TearDown() override
    {
        // A presenter may hold references to a test's local variables, so it must not stay in
        // place for the next test.
        KTPlanUsageTriggers::setAlertPresenter({});
        KTPlanUsageTriggers::setScriptTimeLimitMs(10 * 60 * 1000);
        UsageFixture::TearDown();
    }

    // The usage-monitor target with the given triggers and anytime download usage.
    std::shared_ptr<FakeCounterTarget> monitorWith(const QVariantList &triggers, double usage,
                                                   const QString &description = QStringLiteral("Home Router"))
    {
        // Stored before the target is built, so that the target starts out with these triggers.
        Configuration::set(Keys::UsageTriggers, triggers);
        const auto target = makeUsageMonitor({{Keys::TargetDescription, description}});
        // The usage is counted as anytime download bytes and is measured against the quota of 100
        // GB from SetUp unless a test sets another.
        totalsOf(*target)->setAnytimeInBytes(usage);
        return target;
    }
};

TEST_F(Triggers, ThresholdsFireOnceUntilTheUsageReset)
{
    // Unknown action numbers fire without an action, so every case here is silent.
    const qint64 silent = 9;
    struct Case {
        const char *name;
        QVariantMap trigger;
        double usage;
        const char *quota;
        bool fires;
    };
    // The comparison is strict: exactly 50 GB does not fire, one byte more does. With a quota of
    // 100 GB, 90 percent is 90 GB, so 91 GB fires and 89 GB does not. With a quota of 0 there is
    // no percentage to compare, so 91 GB does not fire even at a threshold of 0.5.
    const Case cases[] = {
        {"exactly the threshold", trigger(50, 0, silent), 50 * GB, "100", false},
        {"one byte over", trigger(50, 0, silent), 50 * GB + 1, "100", true},
        {"megabytes", trigger(500, 1, silent), 600 * MB, "100", true},
        {"percent of the quota", trigger(90, 2, silent), 91 * GB, "100", true},
        {"percent under", trigger(90, 2, silent), 89 * GB, "100", false},
        {"percent of no quota", trigger(0.5, 2, silent), 91 * GB, "0", false},
        {"unknown unit", trigger(1, 7, silent), 91 * GB, "100", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::set(Keys::UsageMonitorAnytimeQuota, QString::fromLatin1(c.quota));
        const auto target = monitorWith({c.trigger}, c.usage);
        const auto triggers = triggersOf(*target);
        triggers->checkAllTriggers(*target);
        EXPECT_EQ(hasFired(*target, 0), c.fires);
        // The flag must reach the stored list as well, because a target built later starts from
        // there.
        EXPECT_EQ(Configuration::getObject(Keys::UsageTriggers).toList().at(0).toMap().value(Keys::UsageTriggerHasFired).toBool(),
                  c.fires);
    }

    // Fired once, then quiet until the usage is reset; then again.
    Configuration::set(Keys::UsageMonitorAnytimeQuota, QStringLiteral("100"));
    const auto target = monitorWith({trigger(50, 0, silent)}, 60 * GB);
    const auto triggers = triggersOf(*target);
    int fired = 0;
    for (int i = 0; i < 3; ++i) {
        const bool before = hasFired(*target, 0);
        triggers->checkAllTriggers(*target);
        // Counts changes from not fired to fired, so three checks above the threshold add up to 1.
        fired += !before && hasFired(*target, 0);
    }
    EXPECT_EQ(fired, 1);
    // The reset itself clears the flag, before another check runs; the usage is then set again so
    // that the trigger has a reason to fire.
    totalsOf(*target)->resetUsage();
    EXPECT_FALSE(hasFired(*target, 0));
    totalsOf(*target)->setAnytimeInBytes(60 * GB);
    triggers->checkAllTriggers(*target);
    EXPECT_TRUE(hasFired(*target, 0));
}

TEST_F(Triggers, APeakTriggerComparesThePeakUsage)
{
    // Type 1 splits the quota into a peak and an off-peak part, here 10 GB and 100 GB.
    Configuration::set(Keys::UsageMonitorQuotaType, 1);
    Configuration::set(Keys::UsageMonitorPeakQuota, QStringLiteral("10"));
    Configuration::set(Keys::UsageMonitorOffPeakQuota, QStringLiteral("100"));
    Configuration::set(Keys::UsageMonitorOffPeakStartTime, QStringLiteral("23"));
    Configuration::set(Keys::UsageMonitorOffPeakEndTime, QStringLiteral("07"));
    // 02:00 lies in the off-peak span, which runs from 23 over midnight to 07. The peak trigger
    // must still fire, because its period comes from the trigger and not from the clock.
    setNow(at(2024, 5, 15, 2)); // off-peak hours
    const auto target = monitorWith({trigger(5, 0, 9, {{Keys::UsageTriggerPeriod, 0}}),
                                     trigger(50, 2, 9, {{Keys::UsageTriggerPeriod, 1}})},
                                    0);
    const auto totals = totalsOf(*target);
    // 6 GB is over the 5 GB peak threshold, while 40 GB is 40% of the off-peak quota and stays
    // under the 50% threshold.
    totals->setPeakInBytes(6 * GB);
    totals->setOffPeakInBytes(40 * GB);
    const auto triggers = triggersOf(*target);
    const QVariantMap peak = triggers->triggers().at(0).toMap();
    const QVariantMap offPeak = triggers->triggers().at(1).toMap();
    EXPECT_DOUBLE_EQ(KTPlanUsageTriggers::currentUsageBytes(peak, *target), 6 * GB);
    EXPECT_DOUBLE_EQ(KTPlanUsageTriggers::maximumUsageBytes(peak), 10 * GB);
    EXPECT_DOUBLE_EQ(KTPlanUsageTriggers::currentUsagePercent(offPeak, *target), 40);
    triggers->checkAllTriggers(*target);
    EXPECT_TRUE(hasFired(*target, 0));
    EXPECT_FALSE(hasFired(*target, 1));
    // The title states the threshold and the period, the text the actual usage against the quota.
    // Both are built from a trigger and a target alone, so they work for a trigger that has not
    // fired, like the off-peak one.
    EXPECT_EQ(KTPlanUsageTriggers::notificationTitle(peak, *target), QStringLiteral("Home Router Usage >5GB (Peak)"));
    EXPECT_EQ(KTPlanUsageTriggers::notificationText(offPeak, *target),
              QStringLiteral("Home Router usage reached 40.0 GB / 100.0 GB or 40.0% of Off-Peak quota."));
}

TEST_F(Triggers, NotificationsReachTheDesktopService)
{
    FakeNotificationServer server;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                   QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so a caller that finds the service also
    // finds the object behind it.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    const auto target = monitorWith({trigger(50, 0, 0)}, 51.2 * GB);
    triggersOf(*target)->checkAllTriggers(*target);
    // The call may be delivered after the check has returned, so the count is taken once something
    // has arrived.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !server.received.isEmpty(); }));
    ASSERT_EQ(server.received.size(), 1);
    EXPECT_EQ(server.received.at(0).application, QStringLiteral("Corvane"));
    EXPECT_EQ(server.received.at(0).summary, QStringLiteral("Home Router Usage >50GB"));
    EXPECT_EQ(server.received.at(0).body, QStringLiteral("Home Router usage reached 51.2 GB / 100.0 GB or 51.2% of quota."));
    EXPECT_TRUE(server.received.at(0).hints.contains(QStringLiteral("sound-name")));
    EXPECT_TRUE(hasFired(*target, 0));

    // No description: the texts start with "Usage".
    const auto nameless = monitorWith({trigger(10, 1, 0)}, 20 * MB, QString());
    triggersOf(*nameless)->checkAllTriggers(*nameless);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.received.size() == 2; }));
    EXPECT_EQ(server.received.at(1).summary, QStringLiteral("Usage >10MB"));
    EXPECT_TRUE(server.received.at(1).body.startsWith(QStringLiteral("usage reached 20.0 MB / ")));

    // Gives the name back before the local server object goes away, and leaves the bus without a
    // notification service, which the next test depends on.
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

TEST_F(Triggers, WithoutANotificationServiceTheFailureIsLogged)
{
    LogCapture log;
    // delivered starts as true, so the failure can be seen only if the callback really reports it.
    bool answered = false, delivered = true;
    DesktopNotifications::notify(QStringLiteral("T"), QStringLiteral("B"), [&](bool ok) {
        answered = true;
        delivered = ok;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answered; }, 15000));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("Unable to show the notification \"T\"")));
}

TEST_F(Triggers, EmailIsPostedToTheServiceAndRetriedAfterAFailure)
{
    RecordingHttpServer http;
    Configuration::set(UsageAccountingKeys::UsageTriggerEmailServiceAddress, http.address());
    Configuration::set(UsageAccountingKeys::UsageTriggerEmailSender, QStringLiteral("alerts@example.test"));
    ASSERT_TRUE(KTPlanUsageTriggers::setEmailServerToken(token));
    LogCapture log;

    // The umlaut tests the encoding, the angle brackets and the ampersand the escaping in the HTML
    // part.
    const QString description = QStringLiteral("Büro <Router> & Co");
    const auto target = monitorWith({trigger(50, 0, 1, {{Keys::UsageTriggerEmailTo, QStringLiteral("me@example.test")}})},
                                    51.2 * GB, description);
    const auto triggers = triggersOf(*target);

    // The log message has to combine both sources: the HTTP status and the error code and message
    // from the JSON answer.
    http.status = 500;
    http.answer = R"({"ErrorCode":300,"Message":"Invalid email request"})";
    triggers->checkAllTriggers(*target);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.containsSubstring(QStringLiteral("was not sent")); }));
    // A failed e-mail is not sent again by itself; the next check does that.
    EXPECT_EQ(http.requests.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Usage trigger e-mail to me@example.test was not sent: HTTP status 500, error code 300 (Invalid email request)")));
    // The flag stays clear after a failure, which is what lets the next check try again.
    EXPECT_FALSE(hasFired(*target, 0));

    http.status = 200;
    http.answer = R"({"ErrorCode":0,"Message":"OK"})";
    triggers->checkAllTriggers(*target);
    // For an e-mail the flag is set when the service has accepted it, not when the request goes
    // out.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hasFired(*target, 0); }));
    ASSERT_EQ(http.requests.size(), 2);
    triggers->checkAllTriggers(*target);
    // A request that should not happen cannot be waited for, so the test lets 100 ms pass and then
    // counts again.
    TestSupport::spin(100);
    EXPECT_EQ(http.requests.size(), 2);

    // Index 1 is the accepted second attempt. The reference points into the server's list, so it
    // is used while no further request comes in.
    const RecordingHttpServer::Request &request = http.requests.at(1);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/email");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("x-postmark-server-token"), token.toUtf8());
    // The length counts bytes, not characters: ü takes two bytes in UTF-8, so a character count
    // would cut the body short.
    EXPECT_EQ(request.headers.value("content-length").toInt(), request.body.size());

    const QJsonObject json = QJsonDocument::fromJson(request.body).object();
    // Two addresses, the subject and two bodies, with nothing further sent along.
    EXPECT_EQ(json.size(), 5);
    EXPECT_EQ(json.value(QStringLiteral("From")).toString(), QStringLiteral("alerts@example.test"));
    EXPECT_EQ(json.value(QStringLiteral("To")).toString(), QStringLiteral("me@example.test"));
    EXPECT_EQ(json.value(QStringLiteral("Subject")).toString(),
              QStringLiteral("Corvane Usage Alert: Büro <Router> & Co Usage >50GB"));
    const QString html = json.value(QStringLiteral("HtmlBody")).toString();
    const QString text = json.value(QStringLiteral("TextBody")).toString();
    // The HTML body must escape the description, while the subject and the text body carry it
    // unchanged.
    EXPECT_TRUE(html.contains(QStringLiteral("Büro &lt;Router&gt; &amp; Co"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<Router>")));
    EXPECT_TRUE(text.contains(description)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("51.2 GB")));
    EXPECT_TRUE(text.contains(QStringLiteral("100.0 GB")));
    EXPECT_TRUE(text.contains(QStringLiteral("51.2%")));
    // UTF-8 on the wire.
    EXPECT_TRUE(request.body.contains("B\xc3\xbcro"));

    // The capture covers the failed and the successful attempt, so the token must be missing from
    // the error message too.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST_F(Triggers, EmailStaysOffUntilTheServiceIsSet)
{
    RecordingHttpServer http;
    // An earlier test may have left a token in the keychain. The address and sender are set below,
    // so the token is the one missing part.
    Keychain::instance().deleteSecret(UsageAccountingKeys::UsageTriggerEmailServerToken);
    Configuration::set(UsageAccountingKeys::UsageTriggerEmailServiceAddress, http.address());
    Configuration::set(UsageAccountingKeys::UsageTriggerEmailSender, QStringLiteral("alerts@example.test"));
    EXPECT_FALSE(KTPlanUsageTriggers::emailService());
    LogCapture log;
    const auto target = monitorWith({trigger(1, 0, 1, {{Keys::UsageTriggerEmailTo, QStringLiteral("me@example.test")}})},
                                    2 * GB);
    // The trigger stays unfired, so both checks reach the e-mail step, yet the message about the
    // missing settings may be logged just once.
    triggersOf(*target)->checkAllTriggers(*target);
    triggersOf(*target)->checkAllTriggers(*target);
    TestSupport::spin(100);
    EXPECT_TRUE(http.requests.isEmpty());
    EXPECT_FALSE(hasFired(*target, 0));
    EXPECT_EQ(log.count(QStringLiteral(
                  "Usage trigger e-mail not sent: the e-mail service's address, sender and token are not all set")),
              1);

    // Once the token is there, the next check sends it.
    ASSERT_TRUE(KTPlanUsageTriggers::setEmailServerToken(token));
    EXPECT_FALSE(UserDefaults::standard().filePath().isEmpty());
    // The token belongs in the keychain, so its text must not turn up in the settings file.
    QFile settings(UserDefaults::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(token.toUtf8()));
    // The same target is used again: its trigger had not fired, so setting the token is enough.
    triggersOf(*target)->checkAllTriggers(*target);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hasFired(*target, 0); }));
    EXPECT_EQ(http.requests.size(), 1);
}

TEST_F(Triggers, ScriptsRunInTheBackgroundWithTheirArguments)
{
    const QString folder = TestSupport::tempPath(QStringLiteral("scripts"));
    QDir().mkpath(folder);
    const QString output = QDir(folder).filePath(QStringLiteral("arguments.txt"));
    const QString script = QDir(folder).filePath(QStringLiteral("notify.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes one argument per line to the output file, a different word to each output
    // stream, and exits with 3, so the three results can be told apart. arg() replaces %1 with the
    // output path and leaves the %s of printf alone.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho finished\necho careful >&2\nexit 3\n")
                   .arg(output)
                   .toUtf8());
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    LogCapture log;
    // The command is one string that is split into the program and its arguments, high and 90.
    const QString command = script + QStringLiteral(" high 90");
    const auto target = monitorWith({trigger(1, 0, 2, {{Keys::UsageTriggerScriptFilename, command}})}, 2 * GB);
    triggersOf(*target)->checkAllTriggers(*target);
    // Unlike an e-mail trigger, a script trigger counts as fired as soon as the check has run,
    // before the exit status is known.
    EXPECT_TRUE(hasFired(*target, 0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("Usage Trigger exit status: 3")); }));
    EXPECT_EQ(readAll(output), QByteArray("high\n90\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("Executed command '%1'").arg(command)));
    EXPECT_TRUE(log.contains(QStringLiteral("Usage Trigger result: finished\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Usage Trigger error: careful\n")));
}

TEST_F(Triggers, AScriptThatCannotStartRaisesTheAlertAndASlowOneIsKilled)
{
    QStringList alerts;
    // One alert adds two strings to the list, so the size of 2 awaited below means a single alert.
    KTPlanUsageTriggers::setAlertPresenter(
        [&](const QString &message, const QString &informative) { alerts << message << informative; });
    LogCapture log;
    const auto target =
        monitorWith({trigger(1, 0, 2, {{Keys::UsageTriggerScriptFilename, QStringLiteral("/nonexistent/alert.sh now")}}),
                     trigger(1, 0, 2, {{Keys::UsageTriggerScriptFilename, QStringLiteral("/bin/sleep 30")}})},
                    2 * GB);
    // Cuts the 30 s sleep short; it is set before the check that starts the scripts.
    KTPlanUsageTriggers::setScriptTimeLimitMs(300);
    QElapsedTimer timer;
    timer.start();
    triggersOf(*target)->checkAllTriggers(*target);
    // 250 ms is less than the 300 ms limit, so a check that waited for the slow script to be
    // killed would fail here.
    EXPECT_LT(timer.elapsed(), 250); // neither script holds up the check
    // Even the script that cannot start counts as fired, so it is not tried again at the next
    // check.
    EXPECT_TRUE(hasFired(*target, 0));
    EXPECT_TRUE(hasFired(*target, 1));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts.at(0), QStringLiteral("Usage Trigger Script error."));
    EXPECT_TRUE(alerts.at(1).startsWith(QStringLiteral("Your usage trigger script returned an error.\n\n")));
    EXPECT_TRUE(alerts.at(1).contains(QStringLiteral("/nonexistent/alert.sh")));
    EXPECT_TRUE(alerts.at(1).endsWith(QStringLiteral("For more information, see ") + UsageAccountingKeys::SupportSiteAddress
                                      + QLatin1Char('.')));
    // The command is logged although the program could not be started, so this line is no proof
    // that a script ran.
    EXPECT_TRUE(log.contains(QStringLiteral("Executed command '/nonexistent/alert.sh now'")));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return log.contains(QStringLiteral("Usage Trigger script killed after 300 ms")); }, 5000));
}

#include "KTPlanUsageTriggersTest.moc"
