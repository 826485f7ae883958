/*
 * Saves through a QSaveFile temporary: the write overloads open and fill it, and finish() either
 * commits or discards it.
 */
#include "AtomicFileWrite.h"

#include <unistd.h>

bool AtomicFileWrite::finish(QSaveFile &file, bool written, QString *error)
{
    // The order matters: flush() hands Qt's buffer to the descriptor, and fsync() can only sync
    // what has arrived there. The first failure skips the rest.
    const bool onDisk = written && file.flush() && file.error() == QFileDevice::NoError && ::fsync(file.handle()) == 0;
    if (!onDisk) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        file.commit(); // drops the temporary file
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool AtomicFileWrite::write(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return finish(file, write(file), error);
}

bool AtomicFileWrite::write(const QString &path, const QByteArray &bytes, QString *error)
{
    // A short write counts as a failure.
    return write(path, [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); }, error);
}
