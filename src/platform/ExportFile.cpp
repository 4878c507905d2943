#include "platform/ExportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ExportFile {

Expected<void> write(const QString& path, const QByteArray& bytes)
{
    // Beside the chosen name, so that the rename stays on one file system and is atomic. The folder is
    // taken as named, not resolved, and the file's own name is never resolved: a link there is what
    // gets replaced.
    const QFileInfo chosen(path);
    const QString folder = chosen.absolutePath();
    // QTemporaryFile makes its file 0600 and exclusively, so a name planted in the folder is never
    // opened.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".") + chosen.fileName() + QStringLiteral(".XXXXXX")));
    if (!file.open())
        return unexpected(Error(file.errorString()));

    struct stat status
    { };
    if (::fstat(file.handle(), &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return unexpected(Error(QStringLiteral("the file's permissions could not be restricted to its owner")));
    if (file.write(bytes) != bytes.size() || !file.flush())
        return unexpected(Error(file.errorString()));
    // On disk before it takes the place of an earlier export, so a crash cannot leave an empty file.
    if (::fsync(file.handle()) != 0)
        return unexpected(Error(QString::fromLocal8Bit(std::strerror(errno))));
    file.close();

    // rename() replaces the directory entry itself, whatever kind it is, and never follows a link.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return unexpected(Error(QString::fromLocal8Bit(std::strerror(errno))));
    file.setAutoRemove(false);
    return {};
}

} // namespace ExportFile
