/*
 * Mounts a 64 KiB tmpfs for the lifetime of the object and fills it on request, through the mount
 * and umount programs. Without root or a successful mount the object stays inert.
 */
#include "FullDisk.h"

#include "Command.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {
bool run(const QStringList &command) { return Command::run(command, 10000).ok(); }
} // namespace

FullDisk::FullDisk(const QString &folder) : folder_(folder)
{
    if (geteuid() != 0 || !QDir().mkpath(folder))
        return;
    mounted_ = run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder});
}

FullDisk::~FullDisk()
{
    if (mounted_)
        run({QStringLiteral("umount"), folder_});
}

bool FullDisk::fill()
{
    QFile filler(folder_ + QStringLiteral("/filler"));
    if (!mounted_ || !filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    // Unbuffered writes report a full disk right here. An empty 64 KiB mount takes at most 16 such
    // blocks.
    while (filler.write(block) == block.size()) {
    }
    return filler.error() != QFileDevice::NoError;
}
