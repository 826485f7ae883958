#pragma once

#include <QSaveFile>
#include <QString>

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
};
