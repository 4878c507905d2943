#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex s_mutex;
QString s_root;

QString root()
{
    QMutexLocker lock(&s_mutex);
    return s_root;
}
} // namespace

namespace AppPaths {

QString configDir()
{
    const QString testRoot = root();
    if (!testRoot.isEmpty())
        return testRoot + QStringLiteral("/config");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Sayloren");
}

QString dataDir()
{
    const QString testRoot = root();
    if (!testRoot.isEmpty())
        return testRoot + QStringLiteral("/data");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Sayloren");
}

QString recordingsDir()
{
    return dataDir() + QStringLiteral("/Recordings");
}

QString runtimeDir()
{
    const QString testRoot = root();
    QString path;
    if (!testRoot.isEmpty()) {
        path = testRoot + QStringLiteral("/runtime");
    } else {
        // Qt makes sure the runtime location exists and is owner-only.
        path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/sayloren");
    }
    if (ensureDirectory(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void setRootForTesting(const QString& newRoot)
{
    QMutexLocker lock(&s_mutex);
    s_root = newRoot;
}

QString rootForTesting()
{
    return root();
}

bool ensureDirectory(const QString& path)
{
    return QDir().mkpath(path);
}

} // namespace AppPaths
