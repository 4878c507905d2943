#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex s_mutex;
AppPaths::Folders s_folders;

QString standardConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Sayloren");
}

QString standardDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sayloren");
}

QString standardRuntimeDir()
{
    // Qt makes sure the runtime location exists and is owner-only.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/sayloren");
}

// The chosen folder, or the standard one (looked up only then: the runtime location warns when the
// environment names none).
QString chosenOr(QString AppPaths::Folders::*folder, QString (*standard)())
{
    {
        QMutexLocker lock(&s_mutex);
        if (s_folders != AppPaths::Folders {})
            return s_folders.*folder;
    }
    return standard();
}
} // namespace

namespace AppPaths {

void setFolders(const Folders& folders)
{
    QMutexLocker lock(&s_mutex);
    s_folders = folders;
}

QString configDir()
{
    return chosenOr(&Folders::config, standardConfigDir);
}

QString dataDir()
{
    return chosenOr(&Folders::data, standardDataDir);
}

QString recordingsDir()
{
    return dataDir() + QStringLiteral("/Recordings");
}

QString runtimeDir()
{
    const QString path = chosenOr(&Folders::runtime, standardRuntimeDir);
    if (ensureDirectory(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool ensureDirectory(const QString& path)
{
    return QDir().mkpath(path);
}

} // namespace AppPaths
