// The counter rules of the poll, kind by kind: what a reading adds to the
// series, the totals and the history at wraps, jumps, restarts and zeros.
#include "TargetFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CounterTrack.h"
#include "GraphDataArray.h"
#include "LogCapture.h"

#include <limits>

namespace {
using Width = CounterTrack::Width;
constexpr quint64 R = 1000000; // bytes per second
constexpr quint64 Top64 = std::numeric_limits<quint64>::max();
constexpr quint64 Wrap32 = 0x100000000ull;

struct Profile {
    const char *kind;
    Width width;
    quint64 linkBitsPerSecond;
};
// How each kind reports its counters: SNMP v1 (ifTable, 32 bits) and v2c
// (ifXTable, 64 bits) on a 1 Gbit/s interface, UPnP IGD:1 (ui4) and IGD:2
// (ui8) with a 100 Mbit/s link, and the kernel's 64-bit counters of a local
// interface whose speed says nothing.
const Profile profiles[] = {
    {"SNMP v1", Width::Bits32, 1000000000ull},
    {"SNMP v2c", Width::Bits64, 1000000000ull},
    {"UPnP IGD:1", Width::Bits32, 100000000ull},
    {"UPnP IGD:2", Width::Bits64, 100000000ull},
    {"local", Width::Bits64, 0},
};

quint64 jumpTo(quint64 base) { return base < Wrap32 ? Wrap32 - 3000 : base + (1ull << 40); }

struct Reading {
    std::optional<quint64> value; // nullopt: a failed read
    bool discontinuity = false;
};

struct Case {
    const char *name;
    std::optional<Width> only; // the case applies to counters of this width only
    // Readings one second apart, given the profile's large base value.
    std::function<QList<Reading>(quint64 base)> readings;
    std::vector<double> samples;
    quint64 counted;
    int discontinuityLines;
};
} // namespace

class CounterRulesTest : public TargetFixture
{
};

TEST_F(CounterRulesTest, EveryKindFollowsTheSameRules)
{
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    const QList<Case> cases{
        {"first reading", {}, [](quint64 b) { return QList<Reading>{{b}}; }, {}, 0, 0},
        {"equal readings", {}, [](quint64 b) { return QList<Reading>{{b}, {b}, {b}}; }, {0.0}, 0, 0},
        {"zero is a reading", {}, [](quint64) { return QList<Reading>{{0}, {R}, {2 * R}}; }, {double(R)}, 2 * R, 0},
        {"32-bit wrap", Width::Bits32,
         [](quint64) {
             return QList<Reading>{{Wrap32 - 3 * R / 2}, {Wrap32 - R / 2}, {R / 2}, {3 * R / 2}};
         },
         {double(R), double(R)}, 3 * R, 0},
        {"64-bit wrap", Width::Bits64,
         [](quint64) { return QList<Reading>{{Top64 - 3 * R / 2 + 1}, {Top64 - R / 2 + 1}, {R / 2}, {3 * R / 2}}; },
         {double(R), double(R)}, 3 * R, 0},
        {"64-bit counters above 2^63", Width::Bits64,
         [](quint64) { return QList<Reading>{{(1ull << 63) + 5}, {(1ull << 63) + 5 + R}, {(1ull << 63) + 5 + 2 * R}}; },
         {double(R)}, 2 * R, 0},
        // Growth far above the link's advertised speed is traffic (a burst
        // through a gateway that reports its shaped rates, a long interval).
        {"growth above the link's speed", {},
         [](quint64 b) {
             // To 2^32 - 3000 for 32-bit counters (then a wrap); a terabyte further for 64-bit ones.
             const quint64 j = jumpTo(b);
             return QList<Reading>{{b}, {b + R}, {j}, {(j + R) % (b < Wrap32 ? Wrap32 : Top64)}, {(j + 2 * R) % (b < Wrap32 ? Wrap32 : Top64)}};
         },
         {}, 0, 0},
        {"backwards without a wrap", {},
         [](quint64 b) { return QList<Reading>{{b + 5 * R}, {b + 6 * R}, {b}, {b + R}}; }, {double(R)}, 2 * R, 1},
        {"agent restart (its up time fell)", {},
         [](quint64 b) { return QList<Reading>{{b}, {b + R}, {R / 2, true}, {3 * R / 2}}; }, {double(R)}, 2 * R, 1},
        // The fall is a restart; what the counter then shows it grew by is traffic.
        {"a fall to zero and back", {},
         [](quint64 b) { return QList<Reading>{{b}, {b + R}, {0}, {b + 2 * R}, {b + 3 * R}}; }, {}, 0, 1},
        {"32-bit fall a wrap cannot explain on this link", Width::Bits32,
         [](quint64) { return QList<Reading>{{Wrap32 - 600 * R}, {Wrap32 - 599 * R}, {R}, {2 * R}}; },
         {double(R)}, 2 * R, 1},
        {"64-bit fall of more than half the range", Width::Bits64,
         [](quint64) { return QList<Reading>{{(1ull << 62)}, {(1ull << 62) + R}, {(1ull << 62) - 1}, {(1ull << 62) + R - 1}}; },
         {double(R)}, 2 * R, 1},
        {"failed read", {},
         [](quint64 b) { return QList<Reading>{{b}, {b + R}, {std::nullopt}, {b + 3 * R}, {b + 4 * R}}; },
         {-1.0, double(R)}, 4 * R, 0},
    };
    for (const Profile &profile : profiles) {
        // Large enough that a fall back to it is more than a wrap explains.
        const quint64 base = profile.width == Width::Bits32 ? (1ull << 31) : (1ull << 40);
        for (Case c : cases) {
            // The cases whose figures follow from the base.
            if (std::string(c.name) == "growth above the link's speed") {
                const double jump = double(jumpTo(base) - base - R);
                c.samples = {jump, double(R), double(R)};
                c.counted = jumpTo(base) - base + 2 * R;
            } else if (std::string(c.name) == "a fall to zero and back") {
                c.samples = {double(base + 2 * R), double(R)};
                c.counted = base + 4 * R;
            }
            if (c.only && *c.only != profile.width)
                continue;
            SCOPED_TRACE(std::string(profile.kind) + ": " + c.name);
            const auto target = make({{TargetKeys::LoggingEnabled, true}});
            target->name = QStringLiteral("Router");
            LogCapture log;
            quint64 ms = 1000;
            for (const Reading &r : c.readings(base)) {
                if (!r.value) {
                    target->scriptFailure();
                } else {
                    MonitoredTarget::CounterReading reading{*r.value, *r.value, *r.value / 1000, *r.value / 1000};
                    reading.width = profile.width;
                    reading.inLinkBitsPerSecond = reading.outLinkBitsPerSecond = profile.linkBitsPerSecond;
                    reading.discontinuity = r.discontinuity;
                    target->script(reading);
                }
                pollAt(*target, ms);
                ms += 1000;
            }
            TestSupport::spin(20);
            EXPECT_EQ(target->inDataArray()->data(), c.samples);
            EXPECT_EQ(target->outDataArray()->data(), c.samples);
            quint64 totals = 0;
            for (const CounterDeltas &d : totalsOf(*target)->deltas())
                totals += d.inBytes.value_or(0);
            EXPECT_EQ(totals, c.counted);
            quint64 history = 0;
            for (const RecordingHistory::Added &added : historyOf(*target)->added)
                history += added.in > 0 ? quint64(added.in) : 0;
            EXPECT_EQ(history, c.counted);
            int lines = 0;
            for (const QString &line : log.systemLogLines())
                lines += line.startsWith(QStringLiteral("(Router) Counter discontinuity")) ? 1 : 0;
            EXPECT_EQ(lines, c.discontinuityLines) << log.lines().join('\n').toStdString();
        }
    }
    Configuration::set(Keys::SmoothingIntervals, QVariant());
}

TEST(CounterTrack, CeilingFollowsTheLinkSpeedAndTheElapsedTime)
{
    // Twice the link's speed, never less than one second's worth.
    EXPECT_EQ(CounterTrack::ceilingBytes(1000000000ull, 1000000000ull), 250000000ull);
    EXPECT_EQ(CounterTrack::ceilingBytes(2000000000ull, 1000000000ull), 500000000ull);
    EXPECT_EQ(CounterTrack::ceilingBytes(100000000ull, 1000000000ull), 250000000ull);
    EXPECT_EQ(CounterTrack::ceilingBytes(1000000000ull, 0), CounterTrack::UnknownSpeedCeilingBytesPerSecond);

    // Each direction is primed on its own; reset() primes again.
    CounterTrack track;
    EXPECT_FALSE(track.isPrimed());
    EXPECT_EQ(track.next(0, 1, Width::Bits64, 0, false).outcome, CounterTrack::Outcome::Primed);
    EXPECT_TRUE(track.isPrimed());
    const CounterTrack::Step step = track.next(500, 1000000001, Width::Bits64, 0, false);
    EXPECT_EQ(step.outcome, CounterTrack::Outcome::Counted);
    EXPECT_EQ(step.delta, 500u);
    EXPECT_EQ(step.elapsedNs, 1000000000u);
    track.reset();
    EXPECT_EQ(track.next(900, 2000000001, Width::Bits64, 0, false).outcome, CounterTrack::Outcome::Primed);

    // A source taken for 32 bits (a gateway that does not say) whose counter
    // passes 2^32 and is then read as 64 bits: every step counts what moved.
    CounterTrack gateway;
    gateway.next(Wrap32 - 1000, 0, Width::Bits32, 0, false);
    const CounterTrack::Step past = gateway.next(Wrap32 + 500, 1000000000, Width::Bits64, 0, false);
    EXPECT_EQ(past.outcome, CounterTrack::Outcome::Counted);
    EXPECT_EQ(past.delta, 1500u);
    const CounterTrack::Step next = gateway.next(Wrap32 + 2500, 2000000000, Width::Bits64, 0, false);
    EXPECT_EQ(next.delta, 2000u);
}
