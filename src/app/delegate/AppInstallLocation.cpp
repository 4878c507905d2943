#include "app/delegate/AppInstallLocation.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInstalledCopyWaitArgument = QStringLiteral("--relaunch-wait-pid");

bool hasVolumePrefix(const QString& path, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

// Copies a folder tree: folders, regular files with their permission bits, and symbolic links as
// links. Anything else (a device, a pipe, a socket) has no place in a program folder and fails the copy.
bool copyTree(const QString& from, const QString& to)
{
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    struct stat status;
    if (::lstat(fromName.constData(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(fromName.constData(), target, sizeof(target) - 1);
        if (length < 0)
            return false;
        target[length] = '\0';
        return ::symlink(target, toName.constData()) == 0;
    }
    if (S_ISDIR(status.st_mode)) {
        if (::mkdir(toName.constData(), 0700) != 0)
            return false;
        const QDir dir(from);
        const QStringList names
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (!copyTree(dir.filePath(name), to + QLatin1Char('/') + name))
                return false;
        }
        return ::chmod(toName.constData(), status.st_mode & 07777) == 0;
    }
    if (S_ISREG(status.st_mode))
        return QFile::copy(from, to) && ::chmod(toName.constData(), status.st_mode & 07777) == 0;
    return false;
}

// Removes a file, a link or a folder tree. The copy keeps the folders' permission bits, and a disc's
// folders are read-only: each folder is made the owner's to change before its entries are removed.
void removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        removeItem(dir.filePath(name));
    QDir().rmdir(path);
}

// A sibling of `path` with a name nobody else uses.
QString temporarySibling(const QString& path, const QString& purpose)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + purpose + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Puts `staged` at `destination`, whatever was there before; the earlier item is kept until the
// new one is in its place, and is back in its place when that fails.
bool replaceWith(const QString& staged, const QString& destination)
{
    const QByteArray stagedName = QFile::encodeName(staged);
    const QByteArray destinationName = QFile::encodeName(destination);
    if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink())
        return ::rename(stagedName.constData(), destinationName.constData()) == 0;
    const QString aside = temporarySibling(destination, QStringLiteral("replaced"));
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(destinationName.constData(), asideName.constData()) != 0)
        return false;
    if (::rename(stagedName.constData(), destinationName.constData()) != 0) {
        ::rename(asideName.constData(), destinationName.constData());
        return false;
    }
    removeItem(aside);
    return true;
}

// A move cut short (the program quit or was killed during the copy) leaves its staged copy, and
// perhaps the copy it was replacing, beside the destination; they are removed before a new move.
void removeStaleSiblings(const QString& destination)
{
    const QFileInfo info(destination);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    const QStringList names
        = QDir(info.absolutePath())
              .entryList({ prefix + QStringLiteral("installing-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        removeItem(info.absolutePath() + QLatin1Char('/') + name);
    // The replaced copy is only left over once its successor is in place; without one it is kept.
    if (!QFileInfo::exists(destination))
        return;
    const QStringList replaced
        = QDir(info.absolutePath())
              .entryList({ prefix + QStringLiteral("replaced-*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : replaced)
        removeItem(info.absolutePath() + QLatin1Char('/') + name);
}

} // namespace

AppInstallLocation::Locations AppInstallLocation::defaultLocations()
{
    const QString program = QCoreApplication::applicationFilePath();
    return {
        QFileInfo(program).absolutePath(),
        { QStringLiteral("/media/"), QStringLiteral("/run/media/") },
        QDir::homePath() + QStringLiteral("/Applications/Sayloren"),
        QFileInfo(program).fileName(),
        QCoreApplication::applicationPid(),
        [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        },
        [] { QCoreApplication::quit(); },
    };
}

void AppInstallLocation::logLaunchLocation(const Locations& locations)
{
    qCInfo(permissionsLog, "launch path=%s diskImage=%d", qUtf8Printable(locations.bundlePath),
        int(isRunningFromDiskImage(locations)));
}

bool AppInstallLocation::isRunningFromDiskImage(const Locations& locations)
{
    if (!hasVolumePrefix(locations.bundlePath, locations.volumePrefixes))
        return false;
    const QString parent = QFileInfo(locations.bundlePath).absolutePath();
    return ::access(QFile::encodeName(parent).constData(), W_OK) != 0;
}

bool AppInstallLocation::moveToApplicationsAndRelaunch(const Locations& locations)
{
    const QString destination = QDir::cleanPath(locations.destination);
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        return false;
    removeStaleSiblings(destination);
    // The new copy is made beside the destination first; the copy installed before is replaced only
    // once the new one is complete.
    const QString staged = temporarySibling(destination, QStringLiteral("installing"));
    if (!copyTree(locations.bundlePath, staged) || !replaceWith(staged, destination)) {
        removeItem(staged);
        return false;
    }
    const QString program = destination + QLatin1Char('/') + locations.executableName;
    if (!locations.startDetached
        || !locations.startDetached(program, { kInstalledCopyWaitArgument, QString::number(locations.processId) }))
        return false;
    if (locations.terminate)
        locations.terminate();
    return true;
}

QString appVersion(const QVariantMap& bundleInfo)
{
    const QVariant value = bundleInfo.value(QStringLiteral("CFBundleShortVersionString"));
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("Unknown");
}

QString buildNumber(const QVariantMap& bundleInfo)
{
    const QVariant value = bundleInfo.value(QStringLiteral("CFBundleVersion"));
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("0");
}
