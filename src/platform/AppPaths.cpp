#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace AppPaths {

QString configDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Sayloren");
}

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sayloren");
}

QString recordingsDir()
{
    return dataDir() + QStringLiteral("/Recordings");
}

QString runtimeDir()
{
    // Qt makes sure the runtime location exists and is owner-only; our folder in it is too.
    const QString path
        = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/sayloren");
    if (ensureDirectory(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool ensureDirectory(const QString& path)
{
    return QDir().mkpath(path);
}

} // namespace AppPaths
