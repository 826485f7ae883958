/*
 * Exercises the Utility helpers for tick conversion, delayed calls, regular expression matching,
 * model identifiers and reachability. Several tests are tables of inputs and expected results fed
 * straight to the functions. Two pieces of shared state need care: the clock's timebase, which the
 * UtilityTime fixture resets after each test, and the main queue, whose delayed work is waited for
 * with waitUntil(). In the matching tests LogCapture shows what a good and a bad pattern print.
 */
#include "DispatchQueue.h"
#include "LogCapture.h"
#include "MonotonicClock.h"
#include "Utility.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

class UtilityTime : public ::testing::Test
{
protected:
    // The timebase is global, so a test that stops half way must not leave its ratio to the next
    // one; TearDown() runs even after a failed assertion.
    void TearDown() override { MonotonicClock::resetTimebase(); }
};

TEST_F(UtilityTime, ConversionsFollowTheTimebase)
{
    struct Case {
        quint32 numer, denom;
        quint64 ticks, precise, coarse;
    };
    // The precise result multiplies before dividing, the coarse one divides first: at 125/3, three
    // ticks give 375 / 3 = 125 against 3 * 41 = 123. A zero denominator returns the ticks
    // unchanged, and a result too large for 64 bits stops at the maximum instead of wrapping.
    const Case cases[] = {
        {1, 1, 0, 0, 0},
        {1, 1, 123456789012345ull, 123456789012345ull, 123456789012345ull},
        {3, 2, 0, 0, 0},
        {3, 2, 1000, 1500, 1000},
        {125, 3, 3, 125, 123},
        {1, 0, 42, 42, 42},
        {4, 1, std::numeric_limits<quint64>::max() / 2, std::numeric_limits<quint64>::max(),
         std::numeric_limits<quint64>::max()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numer << "/" << c.denom << " ticks " << c.ticks);
        MonotonicClock::setTimebaseForTesting({c.numer, c.denom});
        EXPECT_EQ(Utility::machTimeToNanoseconds(c.ticks), c.precise);
        EXPECT_EQ(Utility::machTimeToNanosecondsWithMachTime(c.ticks), c.precise);
        EXPECT_EQ(Utility::absoluteToNanoSeconds(c.ticks), c.coarse);
    }
    MonotonicClock::resetTimebase();
    const quint64 now = MonotonicClock::ticks();
    EXPECT_EQ(Utility::machTimeToNanoseconds(now), now);
}

TEST(UtilityDelay, RunsOnTheMainQueueAfterTheCallReturns)
{
    // The order is the proof: had delay() run a zero or negative wait inside the call, its entry
    // would come before caller. A negative wait does not overtake the zero one queued before it.
    std::vector<QString> order;
    std::atomic<bool> onMainThread{true};
    QElapsedTimer timer;
    timer.start();
    qint64 lateElapsed = -1;
    Utility::delay(500, [&] {
        onMainThread = onMainThread && DispatchQueue::isMainThread();
        lateElapsed = timer.elapsed();
        order.push_back(QStringLiteral("500"));
    });
    Utility::delay(0, [&] {
        onMainThread = onMainThread && DispatchQueue::isMainThread();
        order.push_back(QStringLiteral("0"));
    });
    Utility::delay(-20, [&] { order.push_back(QStringLiteral("negative")); });
    order.push_back(QStringLiteral("caller"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return order.size() == 4; }, 5000));
    EXPECT_EQ(order, (std::vector<QString>{"caller", "0", "negative", "500"}));
    EXPECT_GE(lateElapsed, 500);
    EXPECT_TRUE(onMainThread);

    // From a background thread the work still lands on the main thread.
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    DispatchQueue::globalAsync([&] {
        Utility::delay(10, [&] {
            // Stored before ran is set, because the waiting thread looks at ranOnMain as soon as
            // ran turns true.
            ranOnMain = DispatchQueue::isMainThread();
            ran = true;
        });
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load(); }, 5000));
    EXPECT_TRUE(ranOnMain);
}

TEST(UtilityMatches, WholeMatchesCaseInsensitive)
{
    LogCapture log;
    // The text's own case is kept, and a pattern with groups yields the whole matches rather than
    // the groups' contents.
    EXPECT_EQ(Utility::matches(QStringLiteral("a"), QStringLiteral("Banana")), (QStringList{"a", "a", "a"}));
    EXPECT_EQ(Utility::matches(QStringLiteral("A"), QStringLiteral("Banana")), (QStringList{"a", "a", "a"}));
    EXPECT_EQ(Utility::matches(QStringLiteral("/api/(targets|usage)/(\\d+)"),
                               QStringLiteral("GET /api/targets/12 and /API/Usage/7")),
              (QStringList{"/api/targets/12", "/API/Usage/7"}));
    EXPECT_TRUE(Utility::matches(QStringLiteral("x"), QStringLiteral("Banana")).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(UtilityMatches, InvalidPatternPrintsOneLine)
{
    LogCapture log;
    EXPECT_TRUE(Utility::matches(QStringLiteral("("), QStringLiteral("Banana")).isEmpty());
    const QStringList printed = log.standardOutputLines();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().startsWith(QStringLiteral("invalid regex: ")));
    // Longer than the bare prefix, so the line must carry some detail after it.
    EXPECT_GT(printed.first().size(), QStringLiteral("invalid regex: ").size());
    EXPECT_TRUE(log.systemLogLines().isEmpty());
}

TEST(UtilityModel, IdentifierFromBytes)
{
    // The explicit length counts the final NUL, nine characters plus one. Control characters go
    // from both ends but spaces stay; invalid UTF-8, or nothing left after trimming, gives no
    // identifier.
    EXPECT_EQ(Utility::modelIdentifierFromBytes(QByteArray("MacPro5,1\0", 10)), QStringLiteral("MacPro5,1"));
    EXPECT_EQ(Utility::modelIdentifierFromBytes("ThinkPad X1 Carbon Gen 9\n"), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    EXPECT_EQ(Utility::modelIdentifierFromBytes("\x01 Board \t"), QStringLiteral(" Board "));
    EXPECT_FALSE(Utility::modelIdentifierFromBytes("\xff\xfe").has_value());
    EXPECT_FALSE(Utility::modelIdentifierFromBytes(QByteArray("\n\0", 2)).has_value());
    EXPECT_FALSE(Utility::modelIdentifierFromBytes(QByteArray()).has_value());
}

TEST(UtilityModel, FirstUsableFileWins)
{
    const QString dir = TestSupport::tempPath(QStringLiteral("dmi"));
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The file
    // closes when the lambda ends, so its bytes are written out before anything reads them.
    auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString empty = write(QStringLiteral("product_name"), "\n");
    const QString board = write(QStringLiteral("board_name"), "Z790 AORUS\n");
    const QString missing = dir + QStringLiteral("/missing");
    EXPECT_EQ(Utility::getMacTypeFromFiles({missing, empty, board}), QStringLiteral("Z790 AORUS"));
    EXPECT_FALSE(Utility::getMacTypeFromFiles({missing, empty}).has_value());

    // This machine: whatever the firmware says, trimmed, or nothing.
    const std::optional<QString> here = Utility::getMacType();
    if (here) {
        EXPECT_FALSE(here->isEmpty());
        EXPECT_FALSE(here->endsWith(QLatin1Char('\n')));
    }
}

TEST(UtilityReachability, Flags)
{
    // Reachable must be set and ConnectionRequired clear: 2 gives true, 2 | 4 = 6 gives false.
    // TransientConnection makes no difference either way.
    struct Case {
        quint32 flags;
        bool reachable;
    };
    const Case cases[] = {
        {Utility::Reachable, true},
        {Utility::Reachable | Utility::ConnectionRequired, false},
        {0, false},
        {Utility::ConnectionRequired, false},
        {Utility::TransientConnection, false},
        {Utility::Reachable | Utility::TransientConnection, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utility::reachableFromFlags(c.flags), c.reachable) << c.flags;
    EXPECT_EQ(quint32(Utility::Reachable), 2u);
    EXPECT_EQ(quint32(Utility::ConnectionRequired), 4u);
}

TEST(UtilityReachability, Loopback)
{
    EXPECT_TRUE(Utility::isReachable(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(Utility::isReachable(QStringLiteral("localhost")));
    EXPECT_EQ(Utility::reachabilityFlagsForHost(QStringLiteral("127.0.0.1")), quint32(Utility::Reachable));
    EXPECT_FALSE(Utility::isReachable(QString()));
    EXPECT_FALSE(Utility::isReachable(QStringLiteral("   ")));
}
