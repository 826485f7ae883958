/*
 * Swaps one file in a folder for new contents, and can record what held the name before and put it
 * back. open() has to succeed first, because the later system calls on the name go through the
 * folder descriptor it stores, not through the path again. write() and the file and link cases of
 * restore() share replaceWith(), which lets a callback make a temporary entry and then renames it
 * over the name. Failures come back as false with a message for the user.
 */
#include "SnmpdDropInFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Loops because write() may take only part of the data: of 10 bytes with 6 taken, the next call
// starts at offset 6 and asks for 4. A call interrupted by a signal is repeated.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

SnmpdDropInFile::SnmpdDropInFile(const QString &directory, const QString &fileName)
    : directory_(directory), fileName_(fileName)
{
}

SnmpdDropInFile::~SnmpdDropInFile()
{
    // -1 means open() has not succeeded, so there is nothing to close.
    if (directoryFd_ >= 0)
        ::close(directoryFd_);
}

QString SnmpdDropInFile::path() const { return QDir(directory_).filePath(fileName_); }

bool SnmpdDropInFile::open(QString *error)
{
    directoryFd_ = ::open(QFile::encodeName(directory_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd_ >= 0)
        return true;
    const int openError = errno;
    if (openError == ELOOP || openError == ENOTDIR)
        *error = QStringLiteral("'%1' is not a folder (a link is not followed); nothing was changed.").arg(directory_);
    else if (openError == ENOENT)
        *error = QStringLiteral("The folder '%1' does not exist; nothing was changed.").arg(directory_);
    else
        *error = QStringLiteral("Cannot open the folder '%1': %2").arg(directory_, systemError(openError));
    return false;
}

bool SnmpdDropInFile::keepPrevious(Previous *previous, QString *error) const
{
    *previous = Previous{};
    const QByteArray name = QFile::encodeName(fileName_);
    struct stat info {};
    if (::fstatat(directoryFd_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is a valid answer: the kind stays none, and restore() then removes
        // whatever was put there since.
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("Cannot look at '%1': %2").arg(path(), systemError(errno));
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(directoryFd_, name.constData(), target.data(), size_t(target.size()));
        if (n < 0) {
            *error = QStringLiteral("Cannot read the link '%1': %2").arg(path(), systemError(errno));
            return false;
        }
        target.truncate(n);
        previous->kind = Previous::Kind::link;
        previous->bytes = target;
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("'%1' is not a regular file; nothing was changed.").arg(path());
        return false;
    }
    // O_NOFOLLOW and O_NONBLOCK cover a name that changed after the lookup above: a link is
    // refused, and a FIFO does not make the open wait.
    const int fd = ::openat(directoryFd_, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("Cannot read '%1': %2").arg(path(), systemError(errno));
        return false;
    }
    struct stat opened {};
    QByteArray bytes;
    // The type is checked again on the descriptor that is really read, since the name may have
    // changed after fstatat.
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= MaximumPreviousBytes;
    while (ok) {
        char buffer[8192];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, n);
        // The file can grow while it is read, so the total is checked after each chunk too:
        // 1,048,576 bytes pass, one more fails.
        ok = bytes.size() <= MaximumPreviousBytes;
    }
    ::close(fd);
    if (!ok) {
        *error = QStringLiteral("Cannot keep a copy of '%1'; nothing was changed.").arg(path());
        return false;
    }
    previous->kind = Previous::Kind::file;
    previous->bytes = bytes;
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    previous->mode = opened.st_mode & 07777;
    previous->owner = opened.st_uid;
    previous->group = opened.st_gid;
    return true;
}

bool SnmpdDropInFile::replaceWith(const Make &make, QString *error) const
{
    const QByteArray name = QFile::encodeName(fileName_);
    QByteArray temporary;
    QString reason;
    // Starts as EEXIST so that the loop runs at least once; after 16 clashes it is still EEXIST
    // and counts as a failure.
    int failure = EEXIST;
    // A name clash (EEXIST) takes another name; any other failure ends it.
    for (int attempt = 0; attempt < 16 && failure == EEXIST; ++attempt) {
        temporary = "." + name + "." + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
        reason.clear();
        failure = make(temporary, &reason);
    }
    if (failure != 0) {
        *error = QStringLiteral("Cannot write '%1': %2").arg(path(), reason);
        return false;
    }
    // The temporary entry is in the same folder, so the rename stays on one file system and a
    // reader finds either the old entry or the new one.
    if (::renameat(directoryFd_, temporary.constData(), directoryFd_, name.constData()) != 0) {
        // Saved first, because unlinkat may change errno.
        const int renameError = errno;
        ::unlinkat(directoryFd_, temporary.constData(), 0);
        *error = QStringLiteral("Cannot write '%1': %2").arg(path(), systemError(renameError));
        return false;
    }
    ::fsync(directoryFd_);
    return true;
}

bool SnmpdDropInFile::write(const QByteArray &bytes, const Prepare &prepare, QString *error) const
{
    return replaceWith(
        [&](const QByteArray &temporary, QString *reason) {
            // Private from its first byte; prepare then gives it its mode.
            const int fd = ::openat(directoryFd_, temporary.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                const int openError = errno;
                *reason = systemError(openError);
                return openError;
            }
            // An empty prepare is allowed; the file then keeps the mode it was created with.
            bool ok = !prepare || prepare(fd, reason);
            // Flushed before the rename, or a crash could leave the final name on incomplete
            // contents.
            if (ok && !(writeAll(fd, bytes) && ::fsync(fd) == 0)) {
                *reason = systemError(errno);
                ok = false;
            }
            // A close error is reported only when nothing failed earlier, so the first reason is
            // kept.
            if (::close(fd) != 0 && ok) {
                *reason = systemError(errno);
                ok = false;
            }
            if (!ok)
                ::unlinkat(directoryFd_, temporary.constData(), 0);
            // EIO stands for any failure after the creation. Handing on an errno that happened to
            // be EEXIST would make replaceWith() try again.
            return ok ? 0 : EIO;
        },
        error);
}

bool SnmpdDropInFile::restore(const Previous &previous, QString *error) const
{
    switch (previous.kind) {
    case Previous::Kind::none:
        // An already missing name is the wanted state. unlinkat removes a link itself, not its
        // target.
        if (::unlinkat(directoryFd_, QFile::encodeName(fileName_).constData(), 0) != 0 && errno != ENOENT) {
            *error = QStringLiteral("Cannot remove '%1': %2").arg(path(), systemError(errno));
            return false;
        }
        ::fsync(directoryFd_);
        return true;
    case Previous::Kind::link:
        return replaceWith(
            [&](const QByteArray &temporary, QString *reason) {
                if (::symlinkat(previous.bytes.constData(), directoryFd_, temporary.constData()) == 0)
                    return 0;
                const int linkError = errno;
                *reason = systemError(linkError);
                return linkError;
            },
            error);
    case Previous::Kind::file:
        return write(
            previous.bytes,
            [&](int fd, QString *reason) {
                // The owner comes first: changing it can clear the set-id bits, so the mode has to
                // be set last.
                if (::fchown(fd, previous.owner, previous.group) == 0 && ::fchmod(fd, previous.mode) == 0)
                    return true;
                *reason = systemError(errno);
                return false;
            },
            error);
    }
    return false;
}
