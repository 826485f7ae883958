// Hostile clients that open many connections and send little or nothing
// must not keep a normal client from being served.
#include "LogCapture.h"
#include "RawHttpConnection.h"
#include "HttpServer.h"
#include "RemoteServerFixture.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// The flood comes from another loopback address than the normal client's.
constexpr quint32 FloodSource = 0x7f000002; // 127.0.0.2

// Non-blocking connections from FloodSource, each sending the start of a
// request when asked to, one byte at a time.
class Flood
{
public:
    // Stops at the first descriptor, bind or connect that fails and keeps the connections made so
    // far, so a caller must compare size() with the count it asked for.
    Flood(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(FloodSource);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(port);
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The source address has to be bound before connecting. Its port stays 0, so the
            // system picks one for each socket. EINPROGRESS is the usual result of a non-blocking
            // connect; waitConnected() sees it through.
            if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
                (::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
                ::close(fd);
                break;
            }
            fds_.push_back(fd);
        }
    }
    ~Flood()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    int size() const { return int(fds_.size()); }
    // Waits until every connection has been set up or refused.
    bool waitConnected(int timeoutMilliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        std::vector<pollfd> pending;
        for (const int fd : fds_)
            pending.push_back({fd, POLLOUT, 0});
        while (!pending.empty() && timer.elapsed() < timeoutMilliseconds) {
            // Each wait is cut at 100 ms so that the deadline is checked again. An interrupted
            // poll is just repeated.
            if (::poll(pending.data(), nfds_t(pending.size()), 100) < 0 && errno != EINTR)
                return false;
            // A refused connection reports an error event instead of POLLOUT, so a nonzero revents
            // means settled, not necessarily connected.
            std::erase_if(pending, [](const pollfd &p) { return p.revents != 0; });
        }
        return pending.empty();
    }
    // Sends the next byte of a request's header on every connection.
    void trickle()
    {
        // The text ends inside a header value and has no blank line, so the request stays
        // incomplete. Once position_ passes the last index, the closing space is sent again and
        // again, which only lengthens that value.
        static const QByteArray header = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (const int fd : fds_)
            (void)::send(fd, header.constData() + qMin(position_, header.size() - 1), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ++position_;
    }

private:
    // Owned here: filled by the constructor and closed by the destructor. The vector does not
    // change in between, so trickle() may read it from another thread.
    std::vector<int> fds_;
    qsizetype position_ = 0;
};

class RemoteFlood : public RemoteServerFixture
{
protected:
    // The base class resets the settings first, and the descriptor limit is raised before the
    // server starts and the flood opens its sockets.
    void SetUp() override
    {
        RemoteServerFixture::SetUp();
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Both ends of a connection live in this process, so 2000 connections can take about 4000
        // descriptors. The hard limit caps the raise: a soft limit of 1024 under a hard one of
        // 4096 becomes 4096. If getrlimit fails, both values stay 0 and nothing is changed.
        if (limit.rlim_cur < 8192 && limit.rlim_max > limit.rlim_cur) {
            limit.rlim_cur = qMin<rlim_t>(limit.rlim_max, 8192);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        startServer();
    }

    // A normal client's requests, each on a connection of its own: every
    // one answered, each within a second.
    void expectNormalClientServed(const char *flood)
    {
        for (int i = 0; i < 5; ++i) {
            RawHttpConnection client(server->webServer().port());
            QElapsedTimer timer;
            timer.start();
            const auto answer = client.request("GET", "/index.html");
            const qint64 took = timer.elapsed();
            // A failed ASSERT leaves only this function, so the calling test still runs on and can
            // join its thread.
            ASSERT_TRUE(answer) << flood << ": request " << i << " got no answer after " << took << " ms";
            EXPECT_EQ(answer->status, 200) << flood;
            EXPECT_LT(took, 1000) << flood << ": request " << i;
        }
    }
};
} // namespace

TEST_F(RemoteFlood, ANormalClientIsServedWhileSixHundredConnectionsSendTheirHeadersSlowly)
{
    Flood flood(server->webServer().port(), 600);
    // Fewer connections than asked for would make the test pass under a lighter load than its name
    // promises.
    ASSERT_EQ(flood.size(), 600);
    ASSERT_TRUE(flood.waitConnected(20000)) << "the flood's connections were not set up within 20 s";
    // One byte a second on every connection while the client polls, for a bounded time.
    std::atomic<bool> done{false};
    // From here to join() the test body must not return early: destroying a thread that is still
    // joinable ends the process. That is why the checks that can abort the test come before this
    // line. The thread also borrows flood and done by reference.
    std::thread trickler([&] {
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 30000) {
            flood.trickle();
            // The second between bytes is split into ten naps, so the thread notices done within
            // about 100 ms and join() does not hold up the test.
            for (int i = 0; i < 10 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    expectNormalClientServed("slow headers");
    // And again once the slow senders have had a few seconds more.
    QElapsedTimer timer;
    timer.start();
    // Whole rounds of five requests are repeated until 3 s have passed, so the last round may end
    // later than that.
    while (timer.elapsed() < 3000)
        expectNormalClientServed("slow headers, later");
    done = true;
    trickler.join();
}

// No byte is ever sent here, so the connections only occupy the server. They are closed when flood
// goes out of scope, before TearDown stops the server.
TEST_F(RemoteFlood, ANormalClientIsServedWhileTwoThousandConnectionsStayIdle)
{
    Flood flood(server->webServer().port(), 2000);
    ASSERT_EQ(flood.size(), 2000);
    ASSERT_TRUE(flood.waitConnected(20000)) << "the flood's connections were not set up within 20 s";
    expectNormalClientServed("idle connections");
}

TEST_F(RemoteFlood, ARequestWithFiveHundredQueryArgumentsIsAnsweredAndTheServerGoesOn)
{
    QByteArray query;
    for (int i = 0; i < 500; ++i)
        query += (i ? "&" : "?") + QByteArray("a") + QByteArray::number(i) + "=1";
    QByteArray many;
    for (int i = 0; i < 3000; ++i)
        many += (i ? "&" : "?") + QByteArray("a=1");
    // The paths vary what is excessive: distinct names, an API route, 499 bare separators in a URL
    // of only 511 bytes, one name repeated 3000 times, and empty names and values.
    for (const QByteArray &path : {"/index.html" + query, "/api/v1/metadata" + query, "/index.html?" + QByteArray(499, '&'),
                                   "/index.html" + many, "/index.html?" + QByteArray(10000, '&'),
                                   "/index.html?" + QByteArray("=&").repeated(4000)}) {
        RawHttpConnection connection(server->webServer().port());
        QElapsedTimer timer;
        timer.start();
        const auto answer = connection.request("GET", path);
        ASSERT_TRUE(answer) << "no answer after " << timer.elapsed() << " ms for " << path.left(40).toStdString();
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(answer->status, 414);
        EXPECT_FALSE(connection.isOpen()) << "and its connection is closed";
        // A new connection is needed because the refused one has been closed; its 200 shows that
        // the refusal did not harm the server.
        RawHttpConnection after(server->webServer().port());
        const auto next = after.request("GET", "/index.html");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
    }
}

// The accepted side of the limit: exactly the maximum number of arguments still gets the page.
TEST_F(RemoteFlood, ARequestWithAsManyQueryArgumentsAsAllowedIsServed)
{
    QByteArray query;
    for (int i = 0; i < HttpServer::MaximumQueryArguments; ++i)
        query += (i ? "&" : "?") + QByteArray("a") + QByteArray::number(i) + "=1";
    // 11 is the length of "/index.html". Without this check a URL that is too long could be
    // refused for its length and hide what the argument limit does.
    ASSERT_LE(query.size() + 11, HttpServer::MaximumUrlLength);
    RawHttpConnection connection(server->webServer().port());
    const auto answer = connection.request("GET", "/index.html" + query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(RemoteFlood, RefusedRequestsAreLoggedAtMostTwentyTimesAMinute)
{
    // The log budget is shared by the whole process, so refusals logged by earlier tests would
    // otherwise count against this one.
    HttpServer::resetLogRateForTesting();
    LogCapture log;
    const QByteArray huge(40 * 1024, 'x'); // more than a connection's memory: refused with 431
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        RawHttpConnection connection(server->webServer().port());
        const auto answer = connection.request("GET", "/index.html", {{"X-Huge", huge}});
        // Integer division groups the statuses: 431 / 100 is 4. A request that gets no answer at
        // all is not counted, which is why the check below asks for more than zero and not for a
        // hundred.
        if (answer && answer->status / 100 == 4)
            ++answered;
    }
    EXPECT_GT(answered, 0) << "the oversized requests are refused";
    const qsizetype lines = log.lines().filter(QStringLiteral("Remote access:")).size();
    EXPECT_GE(lines, 1) << "a refusal is logged";
    EXPECT_LE(lines, HttpServer::LoggedMessagesPerMinute) << "but not a line for each of a hundred";
    RawHttpConnection client(server->webServer().port());
    const auto normal = client.request("GET", "/index.html");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200);
}
