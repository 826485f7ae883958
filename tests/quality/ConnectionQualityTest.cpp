/*
 * Checks value logic by direct calls, with no ping sent: turning error texts into kinds, raw
 * settings into a monitor configuration, and latency samples into an average and a jitter. Samples
 * are whole microseconds, with -1 standing for a lost one, and the tables fix how that marker
 * enters each calculation. The configuration tests fix the defaults and which fields matter when
 * two configurations are compared.
 */
#include "ConnectionQuality.h"
#include "ConnectionQualityMonitorConfig.h"
#include "PingError.h"
#include "QualityKeys.h"

#include <gtest/gtest.h>

using What = ConnectionQualityMonitorWhatOptions;

TEST(PingError, TextsMapToTheirCases)
{
    struct Case { QString text; PingError::Kind kind; QString simple; };
    // The match is on exact text. The two "No route to host" rows differ only in the apostrophe:
    // U+2019 gives NoRouteToHost, the ASCII one falls through to UnknownError, whose simple
    // description is the text itself.
    const Case cases[] = {
        {QString(), PingError::Kind::NoError, QString()},
        {QStringLiteral("Please check the hostname or the address"), PingError::Kind::Unreachable, QStringLiteral("Unreachable")},
        {QStringLiteral("Hostname or address not reachable, or network is powered off"), PingError::Kind::Unreachable,
         QStringLiteral("Unreachable")},
        {QStringLiteral("The operation couldn\u2019t be completed. No route to host"), PingError::Kind::NoRouteToHost,
         QStringLiteral("No route to host")},
        {QStringLiteral("The operation couldn't be completed. No route to host"), PingError::Kind::UnknownError,
         QStringLiteral("The operation couldn't be completed. No route to host")},
        {QStringLiteral("Timeout"), PingError::Kind::UnknownError, QStringLiteral("Timeout")},
    };
    for (const Case &c : cases) {
        const PingError e = PingError::fromString(c.text);
        EXPECT_EQ(e.kind(), c.kind) << c.text.toStdString();
        EXPECT_EQ(e.simpleDescription(), c.simple) << c.text.toStdString();
    }
    // The Timeout kind exists, but the text "Timeout" does not lead to it: the table above parses
    // that as UnknownError. Both print the same word.
    EXPECT_EQ(PingError(PingError::Kind::Timeout).simpleDescription(), QStringLiteral("Timeout"));
    EXPECT_EQ(PingError::unknown("a"), PingError::unknown("a"));
    EXPECT_NE(PingError::unknown("a"), PingError::unknown("b"));
}

TEST(ConnectionQualityMonitorConfig, ReadsRawValuesWithDefaults)
{
    const ConnectionQualityMonitorConfig none{QVariant(), QVariant(), QVariant()};
    EXPECT_EQ(none.what, What::LocalNetwork);
    EXPECT_EQ(none.hopNumber, 2);
    EXPECT_FALSE(none.monitorAddress);
    EXPECT_EQ(none.description(), QStringLiteral("what: Local Network hopNumber: 2 monitorAddress: (unknown)"));

    // 7 names no known option, so the default is used. QVariant could convert the text "3" to a
    // number, so this row requires a check of the stored type, not a conversion.
    const ConnectionQualityMonitorConfig outOfRange{qint64(7), QStringLiteral("3"), qint64(5)};
    EXPECT_EQ(outOfRange.what, What::LocalNetwork);
    EXPECT_EQ(outOfRange.hopNumber, 2) << "a text is not a number";
    EXPECT_FALSE(outOfRange.monitorAddress) << "a number is not an address";

    ConfigurationTarget target({{QualityKeys::ConnectionQualityMonitorWhat, 2},
                                {QualityKeys::ConnectionQualityMonitorAddress, QStringLiteral("192.0.2.1")},
                                {QualityKeys::ConnectionQualityMonitorWhat2, 1},
                                {QualityKeys::ConnectionQualityNthHop2, 4}});
    // Each key set falls back to its own defaults: the second gets no address, although the first
    // has one.
    const auto first = ConnectionQualityMonitorConfig::fromTarget(target);
    const auto second = ConnectionQualityMonitorConfig::fromTarget(target, true);
    EXPECT_EQ(first.description(), QStringLiteral("what: Internet hopNumber: 2 monitorAddress: 192.0.2.1"));
    EXPECT_EQ(second.description(), QStringLiteral("what: ISP hopNumber: 4 monitorAddress: (unknown)"));
}

TEST(ConnectionQualityMonitorConfig, EqualityDecidesSharing)
{
    auto c = [](int what, int hop, std::optional<QString> address) {
        return ConnectionQualityMonitorConfig(what, hop, address ? QVariant(*address) : QVariant());
    };
    // With what 1 the hop number counts and the address does not. With what 2 it is the other way
    // round, and a missing address equals only another missing one.
    EXPECT_EQ(c(1, 2, "A"), c(1, 2, "B"));
    EXPECT_EQ(c(2, 1, "A"), c(2, 3, "A"));
    EXPECT_NE(c(2, 1, "A"), c(2, 1, std::nullopt));
    EXPECT_EQ(c(2, 1, std::nullopt), c(2, 5, std::nullopt));
    EXPECT_NE(c(0, 1, std::nullopt), c(0, 2, std::nullopt));
    EXPECT_NE(c(0, 2, std::nullopt), c(1, 2, std::nullopt));
}

TEST(ConnectionQuality, AverageLeavesOutLostSamples)
{
    struct Case { std::vector<qint64> values; qint64 expected; };
    // A lost sample leaves both the sum and the count: 3000 / 2 is 1500. The division truncates,
    // so {1, 2} gives 1. Only -1 marks a loss: -2 is counted, and (-2 + 4) / 2 is 1.
    const Case cases[] = {{{}, 0}, {{-1, -1}, 0}, {{1000, -1, 2000}, 1500}, {{1, 2}, 1}, {{-2, 4}, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(ConnectionQuality::average(c.values), c.expected);
}

TEST(ConnectionQuality, JitterCountsPairsAfterAnAnswer)
{
    struct Case { std::vector<qint64> values; qint64 expected; };
    // A pair counts when its earlier sample is an answer; if the later one is lost, it adds 0 but
    // still divides. So {1000, 3000, -1} gives 2000 / 2 = 1000, while {-1, 1000, 3000} gives 2000
    // / 1.
    const Case cases[] = {{{}, 0},           {{500}, 0},           {{1000, 3000, 2000}, 1500},
                          {{1000, -1, 2000}, 0}, {{1000, 3000, -1}, 1000}, {{-1, 1000, 3000}, 2000}};
    for (const Case &c : cases)
        EXPECT_EQ(ConnectionQuality::jitter(c.values), c.expected);
}

TEST(ConnectionQuality, SampleConversionTruncatesToMicroseconds)
{
    EXPECT_EQ(ConnectionQuality::microsecondsFromMilliseconds(0.4), 400);
    EXPECT_EQ(ConnectionQuality::microsecondsFromMilliseconds(2.0005), 2000);
    EXPECT_EQ(ConnectionQuality::microsecondsFromMilliseconds(12.3), 12300);
    // The loss marker passes through unscaled, not as -1000, and infinity becomes the same marker.
    EXPECT_EQ(ConnectionQuality::microsecondsFromMilliseconds(-1), -1);
    EXPECT_EQ(ConnectionQuality::microsecondsFromMilliseconds(std::numeric_limits<double>::infinity()), -1);
}
