/*
 * Turns rates and latencies into short texts, and such texts into styled runs. For a rate,
 * stepTable builds the thresholds for the step size and unit choice, and rateText picks the first
 * step whose bound lies above the value. The public entry points differ mainly in how they take
 * the unit choice and in what they return beyond the last step. attributedString works on the
 * finished text and relies on the blank between number and unit.
 */
#include "BandwidthFormatter.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "SymbolCatalog.h"

#include <array>
#include <cmath>

namespace {
// One display range: a rate below upperBound that no earlier step took is shown divided by
// divisor.
struct Step {
    double upperBound; // exclusive
    double divisor;
    const char *unit;
};

// The array has four slots for each unit choice; stepCount tells how many are filled, so the empty
// last slot of the mega choices is never consulted.
struct StepTable {
    double zeroBelow;
    const char *zeroUnit;
    std::array<Step, 4> steps;
    int stepCount;
    const char *errorUnit;
};

// Steps of 1024 start at 128 bytes per second for every unit choice, and 128
// bytes per second is one kilobit per second. With steps of 1000 the byte
// units start at 100 bytes per second (0.1 KB/s), while the bit units start
// at, and count kilobits in, 125 bytes per second (1000 bits).
StepTable stepTable(bool decimal, BandwidthFormatter::BandwidthUnits units)
{
    const double s = decimal ? 1000.0 : 1024.0;
    const double byteStart = decimal ? 100.0 : 128.0;
    const double kilobit = decimal ? 125.0 : 128.0;
    const double s2 = s * s, s3 = s2 * s, s4 = s3 * s, s5 = s4 * s;
    using U = BandwidthFormatter::BandwidthUnits;
    switch (units) {
    case U::Bytes:
        return {byteStart, "KB/s", {{{s2, s, "KB/s"}, {s3, s2, "MB/s"}, {s4, s3, "GB/s"}, {s5, s4, "TB/s"}}}, 4,
                "KB/s"};
    case U::Bits:
        // Bounds and divisors are in bytes per second although the text counts bits. With steps of
        // 1000, 125,000 bytes per second reaches the first bound (1000 * 125), moves on to the
        // second step and prints as "1.0 Mb/s".
        return {kilobit,
                "Kb/s",
                {{{s * kilobit, kilobit, "Kb/s"},
                  {s2 * kilobit, s * kilobit, "Mb/s"},
                  {s3 * kilobit, s2 * kilobit, "Gb/s"},
                  {s4 * kilobit, s3 * kilobit, "Tb/s"}}},
                4,
                "Kb/s"};
    case U::MegaBytes:
        // The first step also covers rates far below one megabyte: with steps of 1024, 524,288
        // bytes per second prints as "0.5 MB/s" and 2,048 as "0.0 MB/s".
        return {byteStart, "MB/s", {{{s3, s2, "MB/s"}, {s4, s3, "GB/s"}, {s5, s4, "TB/s"}, {}}}, 3, "KB/s"};
    case U::MegaBits:
        return {kilobit,
                "Mb/s",
                {{{s2 * kilobit, s * kilobit, "Mb/s"},
                  {s3 * kilobit, s2 * kilobit, "Gb/s"},
                  {s4 * kilobit, s3 * kilobit, "Tb/s"},
                  {}}},
                3,
                "Kb/s"};
    }
    return {};
}

// An empty optional beyond the last step.
std::optional<QString> rateText(double rate, bool decimal, BandwidthFormatter::BandwidthUnits units)
{
    const StepTable table = stepTable(decimal, units);
    // Must come before the zero test, which would otherwise take -1 as well. Other negative rates
    // do end up in the zero form.
    if (rate == -1.0)
        return QStringLiteral("-.- %1").arg(QLatin1String(table.errorUnit));
    // Written so that a value that is not a number lands on the zero form.
    if (!(rate >= table.zeroBelow))
        return QStringLiteral("0.0 %1").arg(QLatin1String(table.zeroUnit));
    // Relies on ascending bounds. With steps of 1024 and bytes, 1536 is below 1,048,576 and gives
    // 1536 / 1024 = "1.5 KB/s". The choice is made before rounding, so 1,048,575 still prints as
    // "1024.0 KB/s".
    for (int i = 0; i < table.stepCount; ++i) {
        const Step &step = table.steps[size_t(i)];
        if (rate < step.upperBound)
            return QString::asprintf("%1.1f %s", rate / step.divisor, step.unit);
    }
    return std::nullopt;
}

QString latencyText(double microseconds)
{
    // Not-a-number counts as an error here, whereas rateText shows it as zero.
    if (microseconds == -1.0 || std::isnan(microseconds))
        return QStringLiteral("-.- s");
    // Thresholds are in milliseconds: 12,300 microseconds give "12.3 ms", 1,500,000 give 1500 ms
    // and so "1.5 s", and 90,000,000 give 90,000 ms and so "1.5 m".
    const double ms = microseconds / 1000.0;
    if (ms <= 999.99)
        return QString::asprintf("%0.1f ms", ms);
    if (ms <= 60000.0)
        return QString::asprintf("%0.1f s", ms / 1000.0);
    return QString::asprintf("%0.1f m", ms / 1000.0 / 60.0);
}
} // namespace

std::optional<BandwidthFormatter::NumberFormats> BandwidthFormatter::numberFormatsFromRaw(qint64 raw)
{
    // The range is checked on the 64-bit value, before the cast to int could fold a large number
    // onto a valid choice.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return NumberFormats(int(raw));
}

std::optional<BandwidthFormatter::BandwidthUnits> BandwidthFormatter::bandwidthUnitsFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return BandwidthUnits(int(raw));
}

BandwidthFormatter::BandwidthUnits BandwidthFormatter::bandwidthUnitsForStoredChoice(qint64 stored)
{
    return bandwidthUnitsFromRaw(stored).value_or(BandwidthUnits::Bytes);
}

bool BandwidthFormatter::storedChoiceIsBits(qint64 stored)
{
    // Goes through the same fallback as the display choice, so a number outside the range counts
    // as bytes and yields false.
    const BandwidthUnits units = bandwidthUnitsForStoredChoice(stored);
    return units == BandwidthUnits::Bits || units == BandwidthUnits::MegaBits;
}

QString BandwidthFormatter::numberAsFormattedString(double value, NumberFormats format, BandwidthUnits units)
{
    if (format == NumberFormats::Latency)
        return latencyText(value);
    const std::optional<QString> text = rateText(value, format == NumberFormats::Rate1000, units);
    if (text)
        return *text;
    return units == BandwidthUnits::Bytes ? QStringLiteral("!TooBig!") : QString();
}

QString BandwidthFormatter::formatInteger(qint64 value, quint64 formatCode)
{
    if (formatCode == 1)
        return latencyText(double(value));
    // Unknown codes leave here, before the settings store is read.
    if (formatCode != 8 && formatCode != 10)
        return QString();
    return formatInteger(value, formatCode, Configuration::getInteger(Keys::GraphUnits));
}

QString BandwidthFormatter::formatInteger(qint64 value, quint64 formatCode, qint64 unitChoice)
{
    if (formatCode == 1)
        return latencyText(double(value));
    if (formatCode != 8 && formatCode != 10)
        return QString();
    // Stricter than bandwidthUnitsForStoredChoice: an unknown choice gives an empty text instead
    // of falling back to bytes.
    const std::optional<BandwidthUnits> units = bandwidthUnitsFromRaw(unitChoice);
    if (!units)
        return QString();
    // An integer -1 converts exactly to -1.0, so error samples keep their "-.-" form.
    return rateText(double(value), formatCode == 10, *units).value_or(QString());
}

FormattedText::Alignment BandwidthFormatter::alignmentFromText(const std::optional<QString> &alignment)
{
    if (!alignment)
        return FormattedText::Alignment::Left;
    if (*alignment == QLatin1String("center"))
        return FormattedText::Alignment::Center;
    if (*alignment == QLatin1String("right"))
        return FormattedText::Alignment::Right;
    if (*alignment == QLatin1String("left"))
        return FormattedText::Alignment::Left;
    return FormattedText::Alignment::Natural;
}

FormattedText BandwidthFormatter::attributedString(const QString &formattedText, const KTColor &formattedTextColor,
                                                   double formattedTextSize, double formattedSuffixSize,
                                                   const std::optional<QString> &prefixString,
                                                   const std::optional<QString> &prefixGlyph,
                                                   const std::optional<QString> &suffix,
                                                   const KTColor &suffixTextColor, double suffixTextSize,
                                                   const std::optional<QString> &alignment)
{
    FormattedText result;
    result.alignment = alignmentFromText(alignment);
    result.truncatesTail = true;

    auto valueRun = [&](const QString &text) {
        return FormattedText::Run{text, formattedTextSize, true, formattedTextColor, QString()};
    };

    if (prefixString)
        result.append(valueRun(*prefixString));

    // An unknown glyph name adds no run at all, so the text never holds a placeholder character
    // without a symbol to draw for it.
    if (prefixGlyph && SymbolCatalog::isKnown(*prefixGlyph))
        result.append(FormattedText::Run{QString(QChar(FormattedText::GlyphCharacter)), formattedTextSize, true,
                                         formattedTextColor, *prefixGlyph});

    // Splits at the first blank and leaves the blank with the unit: "1.5 KB/s" becomes "1.5" and "
    // KB/s". A text without a blank, such as "!TooBig!", stays one bold run.
    const qsizetype blank = formattedText.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        result.append(valueRun(formattedText));
    } else {
        result.append(valueRun(formattedText.left(blank)));
        result.append(FormattedText::Run{formattedText.mid(blank), formattedSuffixSize, false, formattedTextColor,
                                         QString()});
    }

    if (suffix)
        result.append(FormattedText::Run{*suffix, suffixTextSize, false, suffixTextColor, QString()});

    return result;
}
