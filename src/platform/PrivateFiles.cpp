/*
 * Builds names inside the runtime folder and creates or removes files there. The folder is checked
 * afresh on every call and nothing is remembered, so once it fails the check, path gives an empty
 * string and neither creation nor removal touches the disk.
 */
#include "platform/PrivateFiles.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

QString directory()
{
    const QString folder = AppPaths::runtimeDir();
    struct stat info
    { };
    // lstat: the folder itself must not be a link somewhere else.
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return {};
    // Any group or other permission bit rejects the folder: 0700 & 077 is 0, but 0750 & 077 leaves
    // 050.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

QString path(const QString& name)
{
    const QString folder = directory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

int createExclusive(const QString& name, QString* error)
{
    const QString file = path(name);
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("No private folder for temporary files");
        return -1;
    }
    const QByteArray encoded = QFile::encodeName(file);
    ::unlink(encoded.constData());
    // O_EXCL makes this fail if an entry reappears after the unlink. The caller owns the
    // descriptor and must close it.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return fd;
}

void remove(const QString& name)
{
    const QString file = path(name);
    if (!file.isEmpty())
        ::unlink(QFile::encodeName(file).constData());
}

} // namespace PrivateFiles
