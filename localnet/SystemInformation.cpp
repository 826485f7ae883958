/*
 * Turns the kernel's growing tick counts into load percentages. cpuUsage() takes a sample through
 * hostCPULoadInfo(), which reads the file and leaves its text to parseStatText(), and then
 * subtracts the sample kept in previous. That field is the state carried between calls, so a first
 * call has nothing to subtract, and two callers sharing one object shorten each other's interval.
 */
#include "SystemInformation.h"

#include "SystemLog.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cmath>

SystemInformation::SystemInformation(const QString &statPath) : statPath(statPath) {}

std::optional<SystemInformation::CpuLoadInfo> SystemInformation::parseStatText(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        // simplified() folds the double space after "cpu", so the values start at field 1.
        // Per-processor lines such as "cpu0" fail the exact comparison.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields.first() != "cpu")
            continue;
        // cpu user nice system idle [iowait irq softirq steal guest guest_nice]
        if (fields.size() < 5)
            return std::nullopt;
        // Columns an older kernel does not write stay 0. The guest columns past the eighth are
        // left out because the kernel already counts them in user and nice.
        quint64 values[8] = {};
        const int count = int(qMin<qsizetype>(fields.size() - 1, 8));
        for (int i = 0; i < count; ++i) {
            bool ok = false;
            values[i] = fields[i + 1].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        // For "cpu 100 5 40 800 20 1 2 3" this gives user 100, nice 5, system 40+1+2+3 = 46 and
        // idle 800+20 = 820.
        CpuLoadInfo info;
        info.user = values[0];
        info.nice = values[1];
        info.system = values[2] + values[5] + values[6] + values[7];
        info.idle = values[3] + values[4];
        return info;
    }
    return std::nullopt;
}

std::optional<SystemInformation::CpuLoadInfo> SystemInformation::hostCPULoadInfo()
{
    QFile file(statPath);
    int result = 0;
    std::optional<CpuLoadInfo> info;
    if (!file.open(QIODevice::ReadOnly)) {
        result = errno ? errno : ENOENT;
    } else {
        info = parseStatText(file.readAll());
        if (!info)
            result = EINVAL;
    }
    if (!info)
        SystemLog::printf("Error  - %s: %s - kern_result_t = %d", "SystemInformation", "hostCPULoadInfo()", result);
    return info;
}

SystemInformation::CpuUsage SystemInformation::cpuUsage()
{
    const std::optional<CpuLoadInfo> sample = hostCPULoadInfo();
    double user = 0;
    double system = 0;
    double idle = 0;
    double nice = 0;
    if (sample && previous) {
        // A counter below its previous value (the counters were reset) gives
        // no reading for this interval rather than a bogus one.
        if (sample->user >= previous->user && sample->system >= previous->system && sample->idle >= previous->idle &&
            sample->nice >= previous->nice) {
            user = double(sample->user - previous->user);
            system = double(sample->system - previous->system);
            idle = double(sample->idle - previous->idle);
            nice = double(sample->nice - previous->nice);
        }
    }
    // Differences of 30 user, 10 system and 60 idle ticks total 100 and give 30, 10 and 60
    // percent; a total of 0 makes each division 0/0, the not-a-number reading.
    const double total = user + system + idle + nice;
    CpuUsage usage;
    usage.system = system / total * 100;
    usage.user = user / total * 100;
    usage.idle = idle / total * 100;
    usage.nice = nice / total * 100;
    // Stored even when the sample failed or went backwards: after a failure the next call has no
    // reading either, after a reset it measures from the new, lower counters.
    previous = sample;
    return usage;
}
