/*
 * Pins the texts that two formatting functions give for rates and latencies:
 * numberAsFormattedString, which takes a double and enums, and formatInteger, which takes a whole
 * number and numeric codes. One table runs through both, and separate tests cover the top of the
 * scale, where their results part, and odd inputs. Further tests drive formatInteger through the
 * unit choice kept in Configuration and check how attributedString splits such a text into styled
 * runs. Configuration and SymbolCatalog outlive a single test, so the tests that change them also
 * reset them.
 */
#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "SymbolCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using Formats = BandwidthFormatter::NumberFormats;
using Units = BandwidthFormatter::BandwidthUnits;

// Rows sit on both sides of a step because the unit is picked before rounding: 1048575 / 1024 is
// 1023.999 and prints as 1024.0 KB/s, while one more byte gives 1.0 MB/s. The low end is cut, not
// rounded: 127 / 1024 is 0.124 but must read 0.0, and 128 is the first value to read 0.1.
struct TextCase {
    // Bytes per second for rates, microseconds for latency, so 12345 reads 12.3 ms. The value -1
    // is a marker that gives dashes instead of digits.
    double value;
    Formats format;
    // Choices 0 and 1 scale from KB and Kb upwards; 2 and 3 start at MB and Mb, so 500000 bytes
    // under 2 reads 0.5 MB/s. The dashes for -1 keep the small unit even under 2 and 3.
    int units; // -1: any (latency)
    const char *text;
};

// Translates the enum into the numeric code formatInteger expects, so that one table row can drive
// both functions.
quint64 formatCode(Formats format)
{
    switch (format) {
    case Formats::Rate1024:
        return 8;
    case Formats::Rate1000:
        return 10;
    case Formats::Latency:
        return 1;
    }
    // Reached only by a value outside the three enumerators. Leaving default out of the switch
    // lets the compiler warn when a new enumerator has no code here.
    return 0;
}

// Texts both formatters give.
const TextCase sharedTexts[] = {
    {0, Formats::Rate1024, 0, "0.0 KB/s"},
    {127, Formats::Rate1024, 0, "0.0 KB/s"},
    {128, Formats::Rate1024, 0, "0.1 KB/s"},
    {200, Formats::Rate1024, 0, "0.2 KB/s"},
    {1536, Formats::Rate1024, 0, "1.5 KB/s"},
    {1048575, Formats::Rate1024, 0, "1024.0 KB/s"},
    {1048576, Formats::Rate1024, 0, "1.0 MB/s"},
    {1073741824, Formats::Rate1024, 0, "1.0 GB/s"},
    {1099511627776.0, Formats::Rate1024, 0, "1.0 TB/s"},
    {-1, Formats::Rate1024, 0, "-.- KB/s"},
    {99, Formats::Rate1000, 0, "0.0 KB/s"},
    {100, Formats::Rate1000, 0, "0.1 KB/s"},
    {1000000, Formats::Rate1000, 0, "1.0 MB/s"},
    {-1, Formats::Rate1000, 0, "-.- KB/s"},
    {128, Formats::Rate1024, 1, "1.0 Kb/s"},
    {127, Formats::Rate1024, 1, "0.0 Kb/s"},
    {1024, Formats::Rate1024, 1, "8.0 Kb/s"},
    {131072, Formats::Rate1024, 1, "1.0 Mb/s"},
    {134217728, Formats::Rate1024, 1, "1.0 Gb/s"},
    {137438953472.0, Formats::Rate1024, 1, "1.0 Tb/s"},
    {-1, Formats::Rate1024, 1, "-.- Kb/s"},
    // Decimal bit rates count kilobits in 125 bytes per second.
    {1000, Formats::Rate1000, 1, "8.0 Kb/s"},
    {124, Formats::Rate1000, 1, "0.0 Kb/s"},
    {125, Formats::Rate1000, 1, "1.0 Kb/s"},
    {125000, Formats::Rate1000, 1, "1.0 Mb/s"},
    {125000000, Formats::Rate1000, 1, "1.0 Gb/s"},
    {125000000000.0, Formats::Rate1000, 1, "1.0 Tb/s"},
    {-1, Formats::Rate1000, 1, "-.- Kb/s"},
    {100, Formats::Rate1024, 2, "0.0 MB/s"},
    {500000, Formats::Rate1024, 2, "0.5 MB/s"},
    {1073741824, Formats::Rate1024, 2, "1.0 GB/s"},
    {-1, Formats::Rate1024, 2, "-.- KB/s"},
    {99, Formats::Rate1000, 2, "0.0 MB/s"},
    {500000, Formats::Rate1000, 2, "0.5 MB/s"},
    {65536, Formats::Rate1024, 3, "0.5 Mb/s"},
    {131072, Formats::Rate1024, 3, "1.0 Mb/s"},
    {134217728, Formats::Rate1024, 3, "1.0 Gb/s"},
    {-1, Formats::Rate1024, 3, "-.- Kb/s"},
    {62500, Formats::Rate1000, 3, "0.5 Mb/s"},
    {124, Formats::Rate1000, 3, "0.0 Mb/s"},
    {125000000, Formats::Rate1000, 3, "1.0 Gb/s"},
    {12345, Formats::Latency, -1, "12.3 ms"},
    {999990, Formats::Latency, -1, "1000.0 ms"},
    {1500000, Formats::Latency, -1, "1.5 s"},
    {60000000, Formats::Latency, -1, "60.0 s"},
    {90000000, Formats::Latency, -1, "1.5 m"},
    {-1, Formats::Latency, -1, "-.- s"},
};

class SharedTexts : public ::testing::TestWithParam<TextCase>
{
};

// Runs once per table row and holds both functions to the same text.
TEST_P(SharedTexts, BothFormattersAgree)
{
    const TextCase &c = GetParam();
    const QString expected = QString::fromUtf8(c.text);
    // A latency row is tried with each of the four unit choices, which proves that the choice has
    // no influence on it.
    const QList<int> unitChoices = c.units < 0 ? QList<int>{0, 1, 2, 3} : QList<int>{c.units};
    for (int units : unitChoices) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " units " << units);
        EXPECT_EQ(BandwidthFormatter::numberAsFormattedString(c.value, c.format, Units(units)), expected);
        // The cast drops fractions, so table values must be whole numbers for both calls to see
        // the same input.
        EXPECT_EQ(BandwidthFormatter::formatInteger(qint64(c.value), formatCode(c.format), units), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SharedTexts, ::testing::ValuesIn(sharedTexts));

// Kept apart from TextCase because the two functions may differ here; the text is the one
// numberAsFormattedString must give.
struct BeyondCase {
    double value;
    Formats format;
    int units;
    const char *formatterText; // the class formatter always gives an empty text
};

// The limits follow from the largest unit: 1024 TB is 2^50 = 1125899906842624 bytes, and 1024 Tb
// is an eighth of that, 2^47 = 140737488355328 bytes. In decimal, 1000 Tb is 1.25e14 bytes. Among
// these rows only unit choice 0 gives !TooBig!; the other choices give an empty text.
TEST(BandwidthFormatter, BeyondTheLastStep)
{
    const BeyondCase cases[] = {
        {1125899906842624.0, Formats::Rate1024, 0, "!TooBig!"},
        {1125899906842623.0, Formats::Rate1024, 0, "1024.0 TB/s"},
        {1e15, Formats::Rate1000, 0, "!TooBig!"},
        {140737488355328.0, Formats::Rate1024, 1, ""},
        {1.25e14, Formats::Rate1000, 1, ""},
        {1125899906842624.0, Formats::Rate1024, 2, ""},
        {140737488355328.0, Formats::Rate1024, 3, ""},
    };
    for (const BeyondCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " units " << c.units);
        const QString expected = QString::fromUtf8(c.formatterText);
        EXPECT_EQ(BandwidthFormatter::numberAsFormattedString(c.value, c.format, Units(c.units)), expected);
        const QString classText = BandwidthFormatter::formatInteger(qint64(c.value), formatCode(c.format), c.units);
        // Both overflow forms become an empty text in formatInteger. Qt compares a null and an
        // empty QString as equal, so this does not tell the two apart.
        if (expected == QLatin1String("!TooBig!") || expected.isEmpty())
            EXPECT_EQ(classText, QString());
        else
            EXPECT_EQ(classText, expected);
    }
}

TEST(BandwidthFormatter, OddInputs)
{
    // Not a number compares false with every bound: the zero form.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(BandwidthFormatter::numberAsFormattedString(nan, Formats::Rate1024, Units::Bytes), "0.0 KB/s");
    EXPECT_EQ(BandwidthFormatter::numberAsFormattedString(nan, Formats::Rate1000, Units::MegaBits), "0.0 Mb/s");
    // Latency differs from the rates: not a number gives the same dashes as -1.
    EXPECT_EQ(BandwidthFormatter::numberAsFormattedString(nan, Formats::Latency, Units::Bytes), "-.- s");
    // Other negative rates show the zero form.
    EXPECT_EQ(BandwidthFormatter::formatInteger(-5, 8, 0), "0.0 KB/s");
    // Unknown format codes and unit choices.
    EXPECT_EQ(BandwidthFormatter::formatInteger(1536, 5, 0), QString());
    EXPECT_EQ(BandwidthFormatter::formatInteger(1536, 8, 4), QString());
    // The invalid unit choice wins over the -1 marker, so no dashes appear.
    EXPECT_EQ(BandwidthFormatter::formatInteger(-1, 10, -1), QString());
    // Latency ignores the unit argument, so even 7 is accepted.
    EXPECT_EQ(BandwidthFormatter::formatInteger(12345, 1, 7), "12.3 ms");

    EXPECT_FALSE(BandwidthFormatter::bandwidthUnitsFromRaw(4).has_value());
    EXPECT_FALSE(BandwidthFormatter::bandwidthUnitsFromRaw(-1).has_value());
    // Comparing an optional with a plain value also fails when the optional is empty, so presence
    // needs no separate check.
    EXPECT_EQ(BandwidthFormatter::bandwidthUnitsFromRaw(3), Units::MegaBits);
    EXPECT_FALSE(BandwidthFormatter::numberFormatsFromRaw(3).has_value());
    EXPECT_EQ(BandwidthFormatter::numberFormatsFromRaw(2), Formats::Latency);
    // Unlike bandwidthUnitsFromRaw, this conversion has a fallback: an unknown choice becomes
    // Bytes.
    EXPECT_EQ(BandwidthFormatter::bandwidthUnitsForStoredChoice(9), Units::Bytes);
    EXPECT_EQ(BandwidthFormatter::bandwidthUnitsForStoredChoice(2), Units::MegaBytes);
}

// Changes the setting between calls without recreating anything, so a cached unit choice would
// fail here. The 1024 bytes are 8192 bits, hence 8.0 Kb/s once the choice is 1.
TEST(BandwidthFormatter, ClassFormatterReadsTheStoredUnitChoiceEveryCall)
{
    Configuration::set(Keys::GraphUnits, QVariant());
    EXPECT_EQ(BandwidthFormatter::formatInteger(1024, 8), "1.0 KB/s"); // nothing set: bytes
    Configuration::set(Keys::GraphUnits, qint64(1));
    EXPECT_EQ(BandwidthFormatter::formatInteger(1024, 8), "8.0 Kb/s");
    EXPECT_EQ(BandwidthFormatter::formatInteger(1000, 10), "8.0 Kb/s");
    Configuration::set(Keys::GraphUnits, qint64(3));
    EXPECT_EQ(BandwidthFormatter::formatInteger(131072, 8), "1.0 Mb/s");
    Configuration::set(Keys::GraphUnits, qint64(6));
    // An unknown stored choice gives an empty rate here, not the Bytes fallback of
    // bandwidthUnitsForStoredChoice; latency still works.
    EXPECT_EQ(BandwidthFormatter::formatInteger(131072, 8), QString());
    EXPECT_EQ(BandwidthFormatter::formatInteger(1500000, 1), "1.5 s");
    // Clears the choice for later tests. A failed EXPECT does not end the test, so this line is
    // still reached.
    Configuration::set(Keys::GraphUnits, QVariant());
}

// Empties the symbol catalog around each test, since a glyph registered by one test would
// otherwise add a run in another.
class AttributedText : public ::testing::Test
{
protected:
    void SetUp() override { SymbolCatalog::clear(); }
    void TearDown() override { SymbolCatalog::clear(); }

    const KTColor valueColor = KTColor::rgb(0.2, 0.4, 0.6);
    const KTColor suffixColor = KTColor::grey(0.5);
};

TEST_F(AttributedText, UnknownGlyphAddsNothingAndTheUnitIsSmaller)
{
    // The text is split at its blank, and the blank stays with the unit. The value gets size 20
    // and the unit size 11; the unregistered symbol name leaves no run behind.
    const FormattedText t = BandwidthFormatter::attributedString(
        QStringLiteral("12.3 Mb/s"), valueColor, 20, 11, std::nullopt, QStringLiteral("arrow.down.circle"),
        std::nullopt, suffixColor, 9, std::nullopt);
    EXPECT_EQ(t.plainText(), "12.3 Mb/s");
    // Must be fatal, because the lines below index into the runs.
    ASSERT_EQ(t.runs.size(), 2);
    EXPECT_EQ(t.runs[0], (FormattedText::Run{QStringLiteral("12.3"), 20, true, valueColor, QString()}));
    EXPECT_EQ(t.runs[1], (FormattedText::Run{QStringLiteral(" Mb/s"), 11, false, valueColor, QString()}));
    EXPECT_EQ(t.alignment, FormattedText::Alignment::Left);
    EXPECT_TRUE(t.truncatesTail);
}

TEST_F(AttributedText, PrefixGlyphSuffixAndAlignment)
{
    // Registration has to come before the call, as only a known symbol produces a glyph run.
    SymbolCatalog::registerSymbol(QStringLiteral("arrow.down.circle"));
    const FormattedText t = BandwidthFormatter::attributedString(
        QStringLiteral("1.5 KB/s"), valueColor, 18, 10, QStringLiteral("Down "), QStringLiteral("arrow.down.circle"),
        QStringLiteral(" avg"), suffixColor, 9, QStringLiteral("center"));
    // The order is prefix, glyph, value, unit, suffix. The first three share the value's size,
    // while the suffix has its own colour and size.
    ASSERT_EQ(t.runs.size(), 5);
    EXPECT_EQ(t.runs[0], (FormattedText::Run{QStringLiteral("Down "), 18, true, valueColor, QString()}));
    EXPECT_TRUE(t.runs[1].isGlyph());
    // The glyph run's text is a single placeholder character; the symbol name travels in the last
    // field.
    EXPECT_EQ(t.runs[1], (FormattedText::Run{QString(QChar(FormattedText::GlyphCharacter)), 18, true, valueColor,
                                             QStringLiteral("arrow.down.circle")}));
    EXPECT_EQ(t.runs[2].text, "1.5");
    EXPECT_EQ(t.runs[3], (FormattedText::Run{QStringLiteral(" KB/s"), 10, false, valueColor, QString()}));
    EXPECT_EQ(t.runs[4], (FormattedText::Run{QStringLiteral(" avg"), 9, false, suffixColor, QString()}));
    EXPECT_EQ(t.alignment, FormattedText::Alignment::Center);

    // A value text without a blank keeps one font.
    const FormattedText single = BandwidthFormatter::attributedString(
        QStringLiteral("!TooBig!"), valueColor, 18, 10, std::nullopt, std::nullopt, std::nullopt, suffixColor, 9,
        QStringLiteral("right"));
    ASSERT_EQ(single.runs.size(), 1);
    EXPECT_EQ(single.runs[0], (FormattedText::Run{QStringLiteral("!TooBig!"), 18, true, valueColor, QString()}));
    EXPECT_EQ(single.alignment, FormattedText::Alignment::Right);
}

TEST_F(AttributedText, AlignmentTexts)
{
    using A = FormattedText::Alignment;
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(QStringLiteral("center")), A::Center);
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(QStringLiteral("right")), A::Right);
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(QStringLiteral("left")), A::Left);
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(QStringLiteral("justified")), A::Natural);
    // An empty text counts as unrecognised and gives Natural, whereas an absent one gives Left.
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(QStringLiteral("")), A::Natural);
    EXPECT_EQ(BandwidthFormatter::alignmentFromText(std::nullopt), A::Left);
}
} // namespace
