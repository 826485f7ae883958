#pragma once

#include <QIODevice>

// An upload body of a given size made of zero bytes, produced as it is read
// (random access, so the network layer streams it instead of buffering it).
class ZeroUploadDevice : public QIODevice
{
public:
    explicit ZeroUploadDevice(qint64 size, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool atEnd() const override { return pos() >= size_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 size_;
};
