#include "platform/DiskSpace.h"

#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

std::optional<qint64> availableDiskSpace(const QString& path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    // statvfs asks the file system itself; QStorageInfo needs the path in the mount table, which a
    // chroot or a container may not show.
    struct statvfs stats;
    if (::statvfs(QFile::encodeName(existing).constData(), &stats) != 0)
        return std::nullopt;
    return static_cast<qint64>(stats.f_bavail) * static_cast<qint64>(stats.f_frsize);
}
