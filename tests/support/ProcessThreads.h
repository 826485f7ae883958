#pragma once

#include <QByteArray>
#include <QFile>

namespace TestSupport {
// How many threads this process runs now (the kernel's count), -1 when it
// cannot be read.
inline int processThreads()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}
} // namespace TestSupport
