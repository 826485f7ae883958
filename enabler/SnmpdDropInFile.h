#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

// The drop-in's name inside snmpd's include folder, written by root without
// ever following a link: the folder is opened with O_DIRECTORY|O_NOFOLLOW
// (a link in its place is refused), the new contents go to a temporary file
// made with openat(O_EXCL|O_NOFOLLOW) in that folder, and renameat puts it
// in place, replacing whatever is at the name (a link included) instead of
// writing through it. What was there can be kept and put back.
class SnmpdDropInFile
{
public:
    // What is at the name: nothing, a file (its bytes, mode and owner), or
    // a link (its target, never followed).
    struct Previous {
        enum class Kind { none, file, link } kind = Kind::none;
        QByteArray bytes;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
    };
    // Sets up the new file's descriptor before any byte is written (owner,
    // mode); false with a reason stops the write.
    using Prepare = std::function<bool(int fd, QString *reason)>;

    SnmpdDropInFile(const QString &directory, const QString &fileName);
    ~SnmpdDropInFile();
    SnmpdDropInFile(const SnmpdDropInFile &) = delete;
    SnmpdDropInFile &operator=(const SnmpdDropInFile &) = delete;

    bool open(QString *error);
    QString path() const;

    bool keepPrevious(Previous *previous, QString *error) const;
    // Atomically replaces the name with bytes (written, flushed, renamed,
    // folder flushed); nothing is left behind on failure.
    bool write(const QByteArray &bytes, const Prepare &prepare, QString *error) const;
    // Puts back what keepPrevious saw.
    bool restore(const Previous &previous, QString *error) const;

    // Bytes of the largest file kept (a drop-in is small).
    static constexpr qint64 MaximumPreviousBytes = 1024 * 1024;

private:
    // Makes the temporary file under the given name: 0, or the errno.
    using Make = std::function<int(const QByteArray &temporaryName, QString *reason)>;
    bool replaceWith(const Make &make, QString *error) const;

    QString directory_;
    QString fileName_;
    int directoryFd_ = -1;
};
