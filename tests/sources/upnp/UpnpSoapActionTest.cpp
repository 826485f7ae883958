/*
 * Runs UpnpSoapAction against a FakeGateway whose mode decides how it answers: normally, with an
 * error status, with garbage or not at all. Each test points an action at a control URL, calls a
 * counter getter and checks the integer result, the output string and the error report. Zero means
 * success, and the failures tested here give distinct non-zero codes. The last test shares one
 * action between threads to check that waiting callers do not queue behind each other.
 */
#include "FakeGateway.h"
#include "UpnpConstants.h"
#include "UpnpSoapAction.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The URL is built from the running server's base address, so the gateway must exist before the
// action and stay alive for as long as calls are made.
std::shared_ptr<UpnpSoapAction> counterAction(const FakeGateway &gateway)
{
    return std::make_shared<UpnpSoapAction>(UpnpConstants::WanCommonInterfaceConfig1,
                                            QUrl(QString::fromLatin1(gateway.server().baseUrl() + "/ctl/CmnIfCfg")));
}
} // namespace

TEST(UpnpSoapAction, CallsActionsWithNamedOutputs)
{
    FakeGateway gateway;
    // The first value does not fit in 32 bits (the unsigned maximum is 4294967295), so a counter
    // narrowed on its way to the string would show up.
    gateway.setCounters(123456789012, 42);
    const auto action = counterAction(gateway);
    QString received, sent;
    EXPECT_EQ(action->getTotalBytesReceived(received), 0);
    EXPECT_EQ(action->getTotalBytesSent(sent), 0);
    EXPECT_EQ(received, QStringLiteral("123456789012"));
    EXPECT_EQ(sent, QStringLiteral("42"));
    EXPECT_FALSE(action->hasErrorReport());

    QString type, up, down, link;
    EXPECT_EQ(action->getCommonLinkProperties(type, up, down, link), 0);
    EXPECT_EQ(type, QStringLiteral("Cable"));
    EXPECT_EQ(down, QStringLiteral("50000000"));

    // The received counter was asked for first, so the first recorded request must carry that
    // action's name in its header.
    const QByteArray request = gateway.server().requests().first();
    EXPECT_TRUE(request.startsWith("POST /ctl/CmnIfCfg HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("SOAPACTION: \"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1#GetTotalBytesReceived\""));
    EXPECT_TRUE(request.contains("USER-AGENT: OSX UPnP/1.1 Corvane/4.0"));
}

TEST(UpnpSoapAction, EveryFailureIsANonZeroResultWithAReport)
{
    struct Case {
        const char *what;
        FakeGateway::Mode mode;
        int expected;
    } cases[] = {
        {"error status", FakeGateway::Mode::ErrorStatus, -500},
        {"unreadable answer", FakeGateway::Mode::Garbage, UpnpSoapAction::UnreadableAnswer},
        {"silent device", FakeGateway::Mode::Silent, UpnpSoapAction::NoAnswer},
    };
    for (const Case &c : cases) {
        FakeGateway gateway;
        gateway.setMode(c.mode);
        const auto action = counterAction(gateway);
        action->setTimeoutMs(300);
        // A recognisable starting value shows that a failed call leaves the caller's string alone.
        QString value = QStringLiteral("untouched");
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(action->getTotalBytesReceived(value), c.expected) << c.what;
        EXPECT_LT(timer.elapsed(), 800) << c.what;
        EXPECT_EQ(value, QStringLiteral("untouched")) << c.what;
        ASSERT_TRUE(action->hasErrorReport()) << c.what;
        // The same action is used again, so this also checks that an earlier failure does not
        // stick.
        gateway.setMode(FakeGateway::Mode::Normal);
        EXPECT_EQ(action->getTotalBytesReceived(value), 0) << c.what;
        EXPECT_FALSE(action->hasErrorReport()) << c.what << ": a success clears the report";
    }
    // A success answer that lacks the output argument cannot be read either.
    FakeGateway gateway;
    const auto action = counterAction(gateway);
    QMap<QString, QString> outputs;
    EXPECT_EQ(action->call(QStringLiteral("GetTotalBytesReceived"), {}, {QStringLiteral("NewSomethingElse")}, &outputs),
              UpnpSoapAction::UnreadableAnswer);
}

TEST(UpnpSoapAction, RefusedConnectionAndMissingUrlFailAtOnce)
{
    UpnpSoapAction nowhere(UpnpConstants::WanCommonInterfaceConfig1, QUrl(QStringLiteral("http://127.0.0.1:1/ctl")));
    QString value;
    EXPECT_EQ(nowhere.getTotalBytesReceived(value), UpnpSoapAction::NotConnected);
    UpnpSoapAction noUrl(UpnpConstants::WanCommonInterfaceConfig1, QUrl());
    EXPECT_EQ(noUrl.getTotalBytesReceived(value), UpnpSoapAction::NotConnected);
    EXPECT_TRUE(noUrl.hasErrorReport());
    UpnpSoapAction named(UpnpConstants::WanCommonInterfaceConfig1, QUrl(QStringLiteral("http://gateway.example/ctl")));
    EXPECT_EQ(named.getTotalBytesReceived(value), UpnpSoapAction::NotConnected) << "no name lookups";
}

TEST(UpnpSoapAction, ConcurrentCallersOnAFrozenDeviceEachReturnWithinTheTimeOut)
{
    FakeGateway gateway;
    gateway.setMode(FakeGateway::Mode::Silent);
    const auto action = counterAction(gateway);
    // With 400 ms per call, callers served one after another would end near 400, 800, 1200 and
    // 1600 ms, and three would break the 700 ms limit below.
    action->setTimeoutMs(400);
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed as long as the vectors never grow.
    std::vector<qint64> elapsed(4);
    std::vector<int> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            QElapsedTimer timer;
            timer.start();
            QString value;
            results[size_t(i)] = action->getTotalBytesReceived(value);
            elapsed[size_t(i)] = timer.elapsed();
        });
    // Joining comes first, because the results may only be read once their writers have finished.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[size_t(i)], UpnpSoapAction::NoAnswer);
        EXPECT_LT(elapsed[size_t(i)], 700);
    }
}
