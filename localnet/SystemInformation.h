#pragma once

#include <QString>
#include <optional>

// Samples the processor's cumulative tick counters (all processors together)
// and reports how the ticks since the previous sample divide between system,
// user, idle and nice time, in percent. One thread at a time.
class SystemInformation
{
public:
    // Tick counters by state: user, system, idle, nice.
    struct CpuLoadInfo {
        quint64 user = 0;
        quint64 system = 0;
        quint64 idle = 0;
        quint64 nice = 0;
    };
    struct CpuUsage {
        double system = 0;
        double user = 0;
        double idle = 0;
        double nice = 0;
    };

    // statPath: the kernel's statistics file (tests give a fixture).
    explicit SystemInformation(const QString &statPath = QStringLiteral("/proc/stat"));

    std::optional<CpuLoadInfo> loadPrevious() const { return previous; }
    void setLoadPrevious(std::optional<CpuLoadInfo> sample) { previous = sample; }

    // Takes a new sample and compares it with the previous one. Without two
    // samples, or when no tick passed, every figure is not-a-number: that
    // means no reading, never a load.
    CpuUsage cpuUsage();
    // One sample, or none when the statistics cannot be read (a line goes to
    // standard output).
    std::optional<CpuLoadInfo> hostCPULoadInfo();

    // The aggregate "cpu" line of a statistics text; none when it is missing
    // or malformed. Interrupt and steal time count as system time, I/O wait
    // as idle time.
    static std::optional<CpuLoadInfo> parseStatText(const QByteArray &text);

private:
    QString statPath;
    std::optional<CpuLoadInfo> previous;
};
