/*
 * Serves reads by zero-filling the caller's buffer, limited to what lies between pos() and the
 * fixed size, then returns -1.
 */
#include "ZeroUploadDevice.h"

#include <algorithm>
#include <cstring>

ZeroUploadDevice::ZeroUploadDevice(qint64 size, QObject *parent) : QIODevice(parent), size_(size) {}

qint64 ZeroUploadDevice::readData(char *data, qint64 maxSize)
{
    const qint64 left = size_ - pos();
    if (left <= 0)
        return -1;
    const qint64 n = std::min(left, maxSize);
    std::memset(data, 0, size_t(n));
    return n;
}
