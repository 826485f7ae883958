#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

// The end of every atomic file write: the temporary file replaces the old
// one only when every byte reached the disk. QSaveFile::commit() alone
// renames the temporary file into place even when writing out its buffer
// failed (a full disk), which leaves a short or empty file where the old
// one was.
class AtomicFileWrite
{
public:
    AtomicFileWrite() = delete;

    // `written` says whether the caller's own writes all succeeded. Flushes,
    // syncs and commits; on any failure the old file stays, the temporary
    // one is dropped and `error` (when given) gets the reason.
    static bool finish(QSaveFile &file, bool written, QString *error = nullptr);

    // The whole write of a file: opens it, lets `write` fill it (true when
    // all of it was written) and finishes as above. `error` also gets the
    // reason the file could not be opened.
    static bool write(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error = nullptr);
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);
};
