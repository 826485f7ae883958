#pragma once

#include "FormattedText.h"
#include "KTColor.h"

#include <QString>
#include <optional>

// Rate and latency texts. Rates are bytes per second, latencies microseconds,
// and -1 marks an error sample. Stateless; callable from any thread.
class BandwidthFormatter
{
public:
    BandwidthFormatter() = delete;

    enum class NumberFormats : int {
        Rate1024 = 0, // rate, steps of 1024
        Rate1000 = 1, // rate, steps of 1000
        Latency = 2,  // latency in microseconds
    };

    // The "GraphUnits" choice.
    enum class BandwidthUnits : int {
        Bytes = 0,     // KB/s, MB/s, GB/s, TB/s
        Bits = 1,      // Kb/s, Mb/s, Gb/s, Tb/s
        MegaBytes = 2, // MB/s, GB/s, TB/s
        MegaBits = 3,  // Mb/s, Gb/s, Tb/s
    };

    // Raw-value constructors: no value outside 0..2 and 0..3.
    static std::optional<NumberFormats> numberFormatsFromRaw(qint64 raw);
    static std::optional<BandwidthUnits> bandwidthUnitsFromRaw(qint64 raw);
    // A stored unit number as the choice to use: bytes when it is outside 0..3.
    static BandwidthUnits bandwidthUnitsForStoredChoice(qint64 stored);
    // Whether the stored unit choice shows rates in bits (1 and 3).
    static bool storedChoiceIsBits(qint64 stored);

    // "1.5 KB/s", "0.0 Kb/s" below the first step, "-.- KB/s" for -1,
    // "!TooBig!" beyond the last step of bytes and an empty text beyond the
    // last step of the other unit choices; "12.3 ms", "1.5 s", "1.5 m", "-.- s"
    // for latencies.
    static QString numberAsFormattedString(double value, NumberFormats format, BandwidthUnits units);

    // The formatter of the sample series: format code 8 (rate, steps of 1024),
    // 10 (rate, steps of 1000) or 1 (latency). Reads "GraphUnits" from the
    // settings store on every call that formats a rate. Empty text for any other code, beyond the
    // last step, and for every rate while the stored unit choice is outside 0..3.
    static QString formatInteger(qint64 value, quint64 formatCode);
    // The same with the unit choice given instead of read.
    static QString formatInteger(qint64 value, quint64 formatCode, qint64 unitChoice);

    // The paragraph alignment named by an alignment text: "center", "right",
    // "left", any other text natural, none left.
    static FormattedText::Alignment alignmentFromText(const std::optional<QString> &alignment);

    // The styled value text: an optional prefix and an optional symbol glyph
    // (only when SymbolCatalog knows its name) in the bold font of
    // formattedTextSize, the value in that bold font up to its first blank and
    // the rest (" KB/s") in the regular font of formattedSuffixSize, then an
    // optional suffix in the regular font of suffixTextSize and suffixTextColor.
    static FormattedText attributedString(const QString &formattedText, const KTColor &formattedTextColor,
                                          double formattedTextSize, double formattedSuffixSize,
                                          const std::optional<QString> &prefixString,
                                          const std::optional<QString> &prefixGlyph,
                                          const std::optional<QString> &suffix, const KTColor &suffixTextColor,
                                          double suffixTextSize, const std::optional<QString> &alignment);
};
