#include "AtomicFileWrite.h"

#include <unistd.h>

bool AtomicFileWrite::finish(QSaveFile &file, bool written, QString *error)
{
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
