// The network-quality tool over a shaped link: two namespaces the test makes,
// joined by a veth whose both ends a token bucket holds to 20 Mbit/s, the
// tool in one and a responsiveness server in the other.
#include "Configuration.h"
#include "LoopbackQualityServer.h"
#include "QualityKeys.h"
#include "VethNamespaces.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <algorithm>
#include <unistd.h>

namespace {
using VethTest::inNs;
using VethTest::run;

const QString ToolNs = QStringLiteral("nqtool");
const QString ServerNs = QStringLiteral("nqserver");
const QString ServerAddress = QStringLiteral("10.77.0.2");
// Low enough that a busy machine still fills it: the figures then measure
// the tool, not how much processor time the two ends were given.
constexpr double LinkBitsPerSecond = 20e6;
// What TCP can carry on the link: 1448 payload bytes in each 1514-byte frame
// the bucket counts (1500-byte MTU, timestamps on).
constexpr double PayloadBitsPerSecond = LinkBitsPerSecond * 1448.0 / 1514.0;
// A short load: what sits in the send buffers at its end is then a visible
// part of what was handed to the sockets. Long enough for the tool's whole
// warm-up of 2 s: the first connections to a new peer leave slow start with
// losses, and while those are repaired the data behind them waits in the
// kernel; read in a burst just after a shorter warm-up, it counted as carried
// inside the window, up to 11 % over the link.
constexpr int LoadSeconds = 8;

struct Figures {
    double down = 0; // bits per second
    double up = 0;
    QString failure;
};
} // namespace

class NetworkQualityTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to create network namespaces";
        link = std::make_unique<VethTest::VethNamespaces>(VethTest::VethNamespaces::End{ToolNs, "nqv0", "10.77.0.1"},
                                                          VethTest::VethNamespaces::End{ServerNs, "nqv1", ServerAddress});
        QString failure;
        ASSERT_TRUE(link->make(&failure)) << failure.toStdString();
        for (const auto &[ns, dev] : {std::pair{ToolNs, QStringLiteral("nqv0")}, std::pair{ServerNs, QStringLiteral("nqv1")}}) {
            const VethTest::Result shaped =
                run(inNs(ns, {"tc", "qdisc", "add", "dev", dev, "root", "tbf", "rate", "20mbit", "burst", "32kbit",
                              "latency", "50ms"}));
            ASSERT_EQ(shaped.code, 0) << shaped.output.toStdString();
        }
        server = std::make_unique<LoopbackQualityServer>(ServerNs, QHostAddress(ServerAddress));
        ASSERT_NE(server->port(), 0) << "the server listens in its namespace";
        // The tool reads the settings file this process writes.
        Configuration::set(QualityKeys::NetworkQualityLoadSeconds, qint64(LoadSeconds));
    }
    void TearDown() override { Configuration::set(QualityKeys::NetworkQualityLoadSeconds, QVariant()); }

    // One run of the tool in its namespace against the server.
    Figures measure(bool sequential)
    {
        QStringList arguments{"-c", "-C", server->configurationUrl()};
        if (sequential)
            arguments.prepend("-s");
        const VethTest::Result r = run(inNs(ToolNs, QStringList{CORVANE_NETWORKQUALITY_TOOL} + arguments), 120000);
        Figures figures;
        if (r.code != 0) {
            figures.failure = r.output;
            return figures;
        }
        const QJsonObject o = QJsonDocument::fromJson(r.output.toUtf8()).object();
        figures.down = o.value(QLatin1String("dl_throughput")).toDouble();
        figures.up = o.value(QLatin1String("ul_throughput")).toDouble();
        if (figures.down <= 0 || figures.up <= 0)
            figures.failure = r.output;
        return figures;
    }

    std::unique_ptr<VethTest::VethNamespaces> link;
    std::unique_ptr<LoopbackQualityServer> server;
};

TEST_F(NetworkQualityTool, ReportsWhatThePeerReceivedAndRepeatedRunsAgree)
{
    struct Mode {
        const char *name;
        bool sequential;
        int runs;
    } modes[] = {{"one direction after the other", true, 2}, {"both directions at once", false, 3}};
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<double> downs, ups;
        for (int i = 0; i < mode.runs; ++i) {
            const Figures f = measure(mode.sequential);
            ASSERT_TRUE(f.failure.isEmpty()) << f.failure.toStdString();
            std::printf("%s: down %.2f Mbit/s, up %.2f Mbit/s\n", mode.name, f.down / 1e6, f.up / 1e6);
            // Never more than the link can deliver to the peer; close to it on
            // a path with nothing else on it. The margins are what a busy
            // machine's timing gives either way (a figure 2 % over the link
            // when the end of the load was read late, 25 % under it when the
            // ends were starved for a while). The download is counted as the
            // tool reads it: a tool held up at the start of its window reads
            // what the kernel held for it by then inside the window. The
            // upload is what the kernel saw acknowledged, whenever the tool
            // asks.
            EXPECT_LE(f.up, PayloadBitsPerSecond * 1.03);
            EXPECT_LE(f.down, PayloadBitsPerSecond * 1.05);
            EXPECT_GE(f.up, PayloadBitsPerSecond * 0.7);
            EXPECT_GE(f.down, PayloadBitsPerSecond * 0.7);
            downs.push_back(f.down);
            ups.push_back(f.up);
        }
        for (const auto &[direction, figures] : {std::pair{"down", downs}, std::pair{"up", ups}}) {
            const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
            EXPECT_LE(*high, *low * 1.25) << direction << ": repeated runs agree within 25 %";
        }
    }
}

// Both directions at once, the download coming in bursts 1.5 s apart (the
// way a direction that loses to the other one moves, a queue's round trip
// apart): most of its half-second intervals carry nothing, and still the
// figure is what the bursts carried over the load.
TEST_F(NetworkQualityTool, ADirectionThatMovesInBurstsReportsWhatItCarried)
{
    constexpr qint64 BurstBytes = 1500000;
    constexpr int BurstPeriodMs = 1500;
    constexpr double PacedBitsPerSecond = BurstBytes * 8.0 * 1000.0 / BurstPeriodMs; // 8 Mbit/s
    // A load long enough for several bursts after the warm-up.
    Configuration::set(QualityKeys::NetworkQualityLoadSeconds, qint64(10));
    server->paceDownloads(BurstBytes, BurstPeriodMs);
    const Figures f = measure(false);
    ASSERT_TRUE(f.failure.isEmpty()) << f.failure.toStdString();
    std::printf("bursts: down %.2f Mbit/s (paced at %.2f), up %.2f Mbit/s\n", f.down / 1e6, PacedBitsPerSecond / 1e6,
                f.up / 1e6);
    EXPECT_GE(server->downloadBursts.load(), 6);
    // Within a burst either way: the load's window holds five or six of them.
    EXPECT_GE(f.down, PacedBitsPerSecond * 0.8);
    EXPECT_LE(f.down, PacedBitsPerSecond * 1.25);
    EXPECT_GE(f.up, PayloadBitsPerSecond * 0.8);
    EXPECT_LE(f.up, PayloadBitsPerSecond * 1.01);
}
